"""setup.exe with the user's temporary folder on a small volume that fills up
during the run (a tmpfs mounted over the prefix's Temp folder, so needs root):
wherever the space runs out (setup.msi, TEMPDIR, the installer's own files),
the run must not end 0 without the package registered and its driver present,
and once there is room the same command finishes the job."""

import subprocess

from test_bad_inputs import on_disk
from test_interrupted import ARGS, INSTALLED, MachineScenario
from interrupting import report

PROMPT = 60


class FullTempTests(MachineScenario):

    def small_temp(self, p, kib):
        """Mounts a KIB KiB volume over the prefix's Temp folder; skips where mounting is not allowed."""
        temp = on_disk(p, self.temp_dir(p).rsplit("\\", 1)[0])
        temp.mkdir(parents=True, exist_ok=True)
        out = subprocess.run(["mount", "-t", "tmpfs", "-o", f"size={kib}k,mode=0777", "tmpfs", str(temp)],
                             capture_output=True, text=True)
        if out.returncode != 0:
            self.skipTest(f"cannot mount a small volume here ({out.stderr.strip()}); "
                          "the native tier covers a full disk")

        def unmount():
            # Lazy: a Wine process may still hold a file there until the prefix closes.
            subprocess.run(["umount", "-l", str(temp)], capture_output=True)
        self.addCleanup(unmount)
        return unmount


def _case(kib):
    def test(self):
        p = self.prefix()
        unmount = self.small_temp(p, kib)
        code = p.run_setup(ARGS, timeout=PROMPT).code
        left = self.machine(p)
        unmount()
        retry = p.run_setup(ARGS, timeout=PROMPT).code
        report(f"full-temp/{kib}KiB", first=code, left=left, retry=retry)
        if code in (0, 3010):
            # What setup.exe vouches for: the package registered with its driver.
            # The USB driver's setup program runs from TEMPDIR and is the first
            # to miss the space; Wine's msiexec.exe then still answers 0 after
            # short writes, where the Windows Installer fails the install.
            self.assertEqual((left["UninstallString"], left["driver"]),
                             (INSTALLED["UninstallString"], INSTALLED["driver"]),
                             f"ended {code} without the package registered and its driver present")
        self.assertEqual(retry, 0, "with room, the same command finishes the job")
        self.assertMachine(p, INSTALLED, "retry with room")
    return test


# setup.msi alone is 64000 bytes: too small for it, room for it and little
# more, room for it and TEMPDIR but not for all the installer writes.
for _kib in (32, 80, 160, 320):
    setattr(FullTempTests, f"test_{_kib}_kib", _case(_kib))
