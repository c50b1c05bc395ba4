"""The diagnosis of a failing run under Wine, and a run from a read-only
program folder.

A failing run writes its detail log into the user's temporary folder and
reports an Application event log entry. Wine's ReportEventW keeps no event
log; with its "eventlog" debug channel on, it prints what it was given, which
is how these scenarios see the entry. A read-only folder is a tmpfs mounted
over the program folder and remounted read-only (needs root; skipped where
mounting is not allowed, the native tier covers it)."""

import re
import subprocess

from test_bad_inputs import on_disk
from test_install import InstallScenario, PROGRAM_DIR, START_DIR
from test_package_install import PRODUCT_CODE

EVENTLOG = {"WINEDEBUG": "-all,+eventlog"}
PROCESS = {"WINEDEBUG": "-all,+process"}
SHARE = r"C:\share"


class DiagnosisTests(InstallScenario):

    def detail_logs(self, p):
        """{name: text} of the detail logs in the user's temporary folder."""
        temp = on_disk(p, self.temp_dir(p).rsplit("\\", 1)[0])
        return {f.name: f.read_bytes().decode("utf-8-sig") for f in temp.glob("RAVILINK Setup *.log")}

    def test_failing_run_leaves_its_detail_log_and_event_entry(self):
        p = self.prefix()
        run = p.run_setup("-s1 -PX:COM3 -VK:COM3", env=EVENTLOG)
        self.assertEqual(run.code, 106)
        logs = self.detail_logs(p)
        self.assertEqual(len(logs), 1, logs)
        name, text = next(iter(logs.items()))
        self.assertRegex(name, r"^RAVILINK Setup \d{8}-\d{6}-1\.log$")
        lines = text.split("\r\n")
        self.assertRegex(lines[0], r"^RAVILINK setup\.exe 2\.0\.8\.0, run of \d{4}-\d\d-\d\d \d\d:\d\d:\d\d$")
        self.assertEqual(lines[1:8], [
            r"Program: C:\setup\setup.exe",
            "Options: -s1 -PX:COM3 -VK:COM3",
            "Result code: 106 You specified The same COM port for PX and for VK.",
            "Step: port options",
            "Windows error: 0",
            "Path or command line: -s1 -PX:COM3 -VK:COM3",
            "Installer log: none: msiexec.exe did not run",
        ])
        # setup.log keeps its record as before, in the start folder.
        self.assertIn(b"ResultCode = 106 ", p.read_bytes(START_DIR + r"\setup.log"))
        # Wine keeps no event log: its ReportEventW prints each string of an
        # error entry on the "eventlog" channel, in order.
        strings = re.findall(r'err:eventlog:ReportEventW L"(.*)"', run.stderr)
        temp = self.temp_dir(p).rsplit("\\", 1)[0]
        self.assertEqual(strings, [
            "106", "You specified The same COM port for PX and for VK.", "port options", "0",
            "-s1 -PX:COM3 -VK:COM3", "none: msiexec.exe did not run",
            (temp + "\\" + name).replace("\\", "\\\\"), "-s1 -PX:COM3 -VK:COM3"])

    def test_success_leaves_no_detail_log(self):
        p = self.prefix()
        self.assertEqual(p.run_setup("-s1 -PX:COM3").code, 0)
        self.assertEqual(self.detail_logs(p), {})

    def test_installed_package_registers_the_event_source(self):
        p = self.prefix()
        self.assertEqual(p.run_setup("-s1").code, 0)
        key = r"HKLM\SYSTEM\CurrentControlSet\Services\EventLog\Application\RAVILINK Setup"
        tool = self.value(p, "HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\" + PRODUCT_CODE,
                          "Path") + "QxAsg.exe"
        self.assertEqual(self.value(p, key, "EventMessageFile"), tool)
        self.assertEqual(self.value(p, key, "TypesSupported"), "0x7")
        self.assertEqual(p.run_setup("-u1").code, 0)
        self.assertFalse(self.key_exists(p, key), "the source goes with the package")

    def read_only_program_folder(self, p, leftover_log):
        """setup.exe in C:\\share on a medium that takes no writes."""
        folder = on_disk(p, SHARE)
        folder.mkdir(parents=True, exist_ok=True)
        out = subprocess.run(["mount", "-t", "tmpfs", "-o", "size=4m", "tmpfs", str(folder)],
                             capture_output=True, text=True)
        if out.returncode != 0:
            self.skipTest(f"cannot mount a volume here ({out.stderr.strip()}); the native tier covers it")
        self.addCleanup(lambda: subprocess.run(["umount", "-l", str(folder)], capture_output=True))
        p.install_setup(SHARE)
        if leftover_log:
            (folder / "setupAllLog.log").write_bytes(b"an earlier run's log")
        subprocess.run(["mount", "-o", "remount,ro", str(folder)], check=True, capture_output=True)
        return folder

    def test_read_only_program_folder_installs_without_the_installers_log(self):
        for leftover_log in (False, True):
            with self.subTest(leftover_log=leftover_log):
                p = self.prefix()
                folder = self.read_only_program_folder(p, leftover_log)
                run = p.run_setup("-s1 -PX:COM3", program=SHARE + r"\setup.exe", env=PROCESS)
                self.assertEqual(run.code, 0)
                self.assertInstalled(p)
                self.assertEqual(self.ports(p)[0], "0x3")
                # Wine's msiexec.exe would ignore a log it cannot open; the
                # command line shows the run went without one.
                commands = [line for line in run.stderr.splitlines() if "msiexec" in line.lower()]
                self.assertTrue(commands, "no msiexec.exe start was traced")
                self.assertFalse([c for c in commands if "/l*" in c], commands)
                self.assertEqual(sorted(f.name for f in folder.iterdir()),
                                 ["setup.exe"] + (["setupAllLog.log"] if leftover_log else []))
