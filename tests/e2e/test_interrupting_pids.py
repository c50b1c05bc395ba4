"""The harness's process matching when pids come round again: an interrupting
scenario must never see, or kill, a program of another scenario that got the
pid one of its own programs had (CI saw another scenario's port tool and
setup.exe end early)."""

import os
import subprocess
import unittest
from pathlib import Path
from types import SimpleNamespace

import interrupting


def started_time(pid):
    return interrupting._stat(pid)[1]


class ReusedPidTests(unittest.TestCase):

    def setUp(self):
        self.ours = SimpleNamespace(path=Path("/nonexistent/ours/prefix"))
        self.procs = []

    def tearDown(self):
        for proc in self.procs:
            proc.kill()
            proc.wait()
        interrupting._JUDGED.pop(str(self.ours.path), None)

    def sleeper(self, prefix):
        env = dict(os.environ, WINEPREFIX=prefix)
        proc = subprocess.Popen(["sleep", "60"], env=env)
        self.procs.append(proc)
        while not Path(f"/proc/{proc.pid}/environ").read_bytes():
            pass
        return proc

    def test_a_pid_once_ours_now_anothers_is_not_ours(self):
        mine = self.sleeper(str(self.ours.path))
        other = self.sleeper("/nonexistent/other/prefix")
        # An earlier program of ours had the other scenario's pid.
        interrupting._JUDGED[str(self.ours.path)] = {(other.pid, started_time(other.pid) - 1): True}
        found = interrupting.prefix_processes(self.ours)
        self.assertIn(mine.pid, found)
        self.assertNotIn(other.pid, found)

    def test_kill_spares_a_process_that_took_a_reported_pid(self):
        proc = self.sleeper(str(self.ours.path))
        interrupting._STARTED[proc.pid] = started_time(proc.pid) - 1
        interrupting.kill([proc.pid])
        self.assertIsNone(proc.poll(), "a successor under a reported pid was killed")
        self.assertIn(proc.pid, interrupting.prefix_processes(self.ours))
        interrupting.kill([proc.pid])
        self.assertEqual(proc.wait(10), -9)


if __name__ == "__main__":
    unittest.main()
