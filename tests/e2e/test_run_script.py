"""script/run as a newcomer meets it: no display, a Japanese user, a run that
waits on a window. Each case runs the script on a scenario prefix of its own."""

import fcntl
import os
import subprocess

from harness import REPO, ScenarioCase
from texts import ENGLISH, JAPANESE

# Each run takes about 4 s on a quiet machine (Xvfb, a cold wineserver, the build
# check) and 9 s on a loaded one: twenty stay well inside a scenario's 600 s.
RUNS = 20


class RunScriptTests(ScenarioCase):

    def script(self, p, *args, times=1):
        """Runs script/run TIMES times in a row; the last run's outcome, or with
        TIMES > 1 the list of all."""
        env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY", "WINEPREFIX")}
        env["SCRIPT_RUN_PREFIX"] = str(p.path)
        done = []
        for _ in range(times):
            # The script builds first; two builds of one tree at once would trip over each
            # other. Taken for each run, so other scenarios wait for one run, not for all.
            with open(self.cfg.work / "script-run.lock", "w") as lock:
                fcntl.flock(lock, fcntl.LOCK_EX)
                done.append(subprocess.run([str(REPO / "script/run"), *args], env=env, stdin=subprocess.DEVNULL,
                                           capture_output=True, text=True, timeout=300))
        return done if times > 1 else done[0]

    def test_without_a_display_a_run_gets_its_own(self):
        p = self.prefix()
        done = self.script(p, "-s1", "-PX:COM3", "-VK:COM3")
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertIn("No display", done.stderr)
        self.assertEqual(done.stdout.splitlines()[:2], ["exit code: 106", ENGLISH[106]])

    def test_many_runs_all_end_with_the_programs_code(self):
        """Nothing in the script between the program and its last line (the
        reading of runexit's output, its virtual display, the clean-up) may end
        a run by chance: a refusal that touches nothing, many times over."""
        p = self.prefix()
        runs = self.script(p, "-s1", "-PX:COM3", "-VK:COM3", times=RUNS)
        odd = [(n, done.returncode, done.stdout, done.stderr[-500:]) for n, done in enumerate(runs, 1)
               if done.returncode != 0 or done.stdout.splitlines()[:2] != ["exit code: 106", ENGLISH[106]]]
        self.assertEqual(odd, [], f"{len(odd)} of {RUNS} runs ended otherwise")

    def test_japanese_user(self):
        p = self.prefix()
        done = self.script(p, "--lang", "ja", "-s1", "-VK:COM2")
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertEqual(done.stdout.splitlines()[:3], ["exit code: 107", *JAPANESE[107].split("\r\n")])
        user_reg = (p.path / "user.reg").read_text(encoding="utf-8", errors="replace")
        for font in ("MS UI Gothic", "MS Gothic", "MS PGothic"):
            self.assertIn(f'"{font}"="IPAGothic"', user_reg)

    def test_a_run_waiting_on_a_window_is_stopped_with_a_picture(self):
        p = self.prefix()
        # Long enough for the box to be painted and pictured on a loaded machine;
        # on two busy cores 8 s was not.
        done = self.script(p, "--wait", "20", "/?")
        self.assertEqual(done.returncode, 1, done.stdout + done.stderr)
        self.assertIn("still waited after 20 s", done.stdout)
        picture = p.root / "run" / "screen.png"
        self.assertIn(str(picture), done.stdout)
        # Not a blank screen: the box is there.
        out = subprocess.run(["convert", str(picture), "-format", "%k", "info:"], capture_output=True, text=True)
        self.assertGreater(int(out.stdout), 2, "the picture holds one or two colours only")

    def test_reset_starts_from_a_clean_prefix(self):
        p = self.prefix()
        p.write_bytes(r"C:\start\setup.log", b"from an earlier run")
        done = self.script(p, "--reset", "-s1", "-VK:COM2")
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertIn("Deleting the Wine prefix", done.stderr)
        log = p.read_bytes(r"C:\start\setup.log")
        self.assertNotIn(b"from an earlier run", log)
        self.assertIn(b"ResultCode = 107 ", log)
