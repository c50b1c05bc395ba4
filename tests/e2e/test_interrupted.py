"""Runs of setup.exe that end part-way under Wine (setup.exe, msiexec.exe or the
whole run killed at a chosen moment), then the same command again: the retry
must end 0 and leave the machine as one uninterrupted run leaves it.

Moments are either fixed times after setup.exe started or the appearance of
a program the run starts (msiexec.exe, the USB driver's setup program in
TEMPDIR, the port tool, the registry-setting program): the times spread over
a run of about two seconds here, the appearances pin the kill to a step.

Each run prints an OUTCOME line (what the kill hit, both exit codes, what the
interrupted run left) for the before-and-after figures."""

import shutil

from harness import fired
from interrupting import MSIEXEC, SETUP, Moment, after_start, kill_at, report, run_program, settle, starts
from test_install import PROGRAM_DIR, InstallScenario
from test_package_install import (ARBITER_KEY, DRIVERS, PARAMETERS_KEY, PRODUCT_CODE, SERVICE_KEY,
                                  UNINSTALL_KEY, USB_SERVICE_KEY)
from test_uninstall_upgrade import APP_PATHS_KEY, EDITION_KEY, LEGACY_CODE, LEGACY_FOLDER

ARGS = "-s1 -PX:COM3"
RESULT_INSTALL_FAILED = 200


def appears(text, delay=0.0):
    """A moment: the first program whose command line holds TEXT (any case) starts."""
    low = text.lower()
    return Moment(f"{text} appears" + (f" +{delay:g} s" if delay else ""), lambda line: low in line.lower(), delay)


MSIEXEC_STARTS = Moment("msiexec.exe appears", starts(MSIEXEC))
USB_SETUP = appears(PRODUCT_CODE + r"\Setup.exe")
TOOL_INSTALLS_DRIVER = appears("QxAsg.exe -q -i")
REGISTRY_PROGRAM = Moment("registry-setting program appears",
                          lambda line: line.lower().startswith("c:\\users\\") and "\\temp\\msi" in line.lower())
TOOL_ASSIGNS_PORT = appears("QxAsg.exe -q -PX")

# What one uninterrupted `-s1 -PX:COM3` leaves, from a clean machine or over
# an older driver of this major version without a recorded port; the
# Reference tests prove each of these against a run that nothing interrupts.
INSTALLED = {
    "UninstallString": "MsiExec.exe /I" + PRODUCT_CODE,
    "ImagePath": "\\??\\" + DRIVERS + r"\QxSer.sys",
    "driver": "2.0.8.0",
    "QxAsg.exe": True,
    "ZtUsb service": True,
    "PXPort": "0x3",
    "VKPort": None,
    "ComDB": "04" + "00" * 31,
    "setup.msi": False,
    "TEMPDIR": False,
    "setupAllLog.log": False,
}
# After an upgrade of the registered 1.5.0 package: the major version changed.
UPGRADED = dict(INSTALLED)
REMOVED = {
    "UninstallString": None, "ImagePath": None, "driver": None, "QxAsg.exe": False, "ZtUsb service": True,
    "PXPort": None, "VKPort": None, "ComDB": "00" * 32,
    "setup.msi": False, "TEMPDIR": False, "setupAllLog.log": False,
}


class MachineScenario(InstallScenario):
    """Reads the traces a run leaves into one comparable record."""

    def machine(self, p):
        temp = self.temp_dir(p)
        folder = self.install_folder(p)
        comdb = self.value(p, ARBITER_KEY, "ComDB")
        image = self.value(p, SERVICE_KEY, "ImagePath")
        driver = None
        if image and image.startswith("\\??\\C:"):
            driver = self.version_of(p, image[4:])
        return {
            "UninstallString": self.value(p, UNINSTALL_KEY + PRODUCT_CODE, "UninstallString"),
            "ImagePath": image,
            "driver": driver,
            "QxAsg.exe": bool(folder) and p.exists(folder + "QxAsg.exe"),
            "ZtUsb service": self.key_exists(p, USB_SERVICE_KEY),
            "PXPort": self.value(p, PARAMETERS_KEY, "PXPort"),
            "VKPort": self.value(p, PARAMETERS_KEY, "VKPort"),
            "ComDB": comdb,
            "setup.msi": p.exists(temp.rsplit("\\", 1)[0] + r"\setup.msi"),
            "TEMPDIR": p.exists(temp),
            "setupAllLog.log": p.exists(PROGRAM_DIR + r"\setupAllLog.log"),
        }

    def assertMachine(self, p, expected, what):
        got = self.machine(p)
        wrong = {k: (got[k], expected[k]) for k in expected if got[k] != expected[k]}
        self.assertEqual(wrong, {}, f"{what}: (found, expected) differ")

    def interrupt(self, p, args, moment, victim):
        """Runs setup.exe with ARGS, kills VICTIM at MOMENT, lets what the kill
        left running finish; returns (shot, exit code of the run)."""
        p.install_setup(PROGRAM_DIR)
        started = p.start(lambda: p.run_setup(args))
        shot = kill_at(p, moment, victim)
        code = started.wait().code
        # Windows does not end a killed program's children: an installer that
        # was under way goes on, and the retry meets it only if it is slow.
        shot.stuck = settle(p, run_program)
        return shot, code

    # -- starting machines ------------------------------------------------

    def older_driver(self, p):
        """A 2.0.7 driver of this major version behind the service, no port recorded."""
        p.write_bytes(DRIVERS + r"\QxSer.sys", (self.packages / "qxser/2.0.7.0/QxSer.sys").read_bytes())
        p.reg_add(SERVICE_KEY, "ImagePath", "\\??\\" + DRIVERS + r"\QxSer.sys", "REG_EXPAND_SZ")

    def earlier_edition(self, p):
        """The earlier edition: its 1.5.0.0 driver and the traces its own setup program left."""
        p.write_bytes(DRIVERS + r"\QxSer.sys", (self.packages / "qxser/1.5.0.0/QxSer.sys").read_bytes())
        p.reg_add(SERVICE_KEY, "ImagePath", "\\??\\" + DRIVERS + r"\QxSer.sys", "REG_EXPAND_SZ")
        p.write_bytes(LEGACY_FOLDER + r"\QxAsg.exe", b"earlier tool")
        p.write_bytes(LEGACY_FOLDER + r"\ReadMe.txt", b"earlier readme")
        p.reg_add(APP_PATHS_KEY, "Path", LEGACY_FOLDER)
        p.reg_add(EDITION_KEY + r"\Settings", "Port", "3")
        p.reg_add(UNINSTALL_KEY + LEGACY_CODE, "DisplayName", "RAVILINK")

    def assertEarlierEditionGone(self, p):
        left = [key for key in (APP_PATHS_KEY, EDITION_KEY, UNINSTALL_KEY + LEGACY_CODE) if self.key_exists(p, key)]
        self.assertEqual(left, [], "the earlier edition's keys")
        self.assertFalse(p.exists(LEGACY_FOLDER), "the earlier edition's folder")

    def older_package(self, p):
        """The registered 1.5.0 package of the same upgrade code."""
        self.assertEqual(self.install(p, self.put_package(p, "variants/setup-1.5.0.msi")), 0)
        self.assertEqual(self.driver_version(p), "1.5.0.0")
        # Only setup.exe's own runs are under test; the package copy is not one of its traces.
        shutil.rmtree(p.to_unix(r"C:\pkg"))


class ReferenceTests(MachineScenario):
    """The uninterrupted runs whose state every retry must reach."""

    def test_fresh_install(self):
        p = self.prefix()
        self.assertEqual(p.run_setup(ARGS).code, 0)
        self.assertMachine(p, INSTALLED, "uninterrupted install")

    def test_over_an_older_driver_without_a_recorded_port(self):
        p = self.prefix()
        self.older_driver(p)
        code = p.run_setup(ARGS).code
        report("reference-2.0.7", code=code, machine=self.machine(p))
        self.assertEqual(code, 0)
        self.assertMachine(p, INSTALLED, "uninterrupted install over 2.0.7")

    def test_upgrade_of_the_earlier_edition(self):
        p = self.prefix()
        self.earlier_edition(p)
        self.assertEqual(p.run_setup(ARGS).code, 0)
        self.assertMachine(p, UPGRADED, "uninterrupted upgrade of the earlier edition")
        self.assertEarlierEditionGone(p)

    def test_upgrade_of_the_1_5_0_package(self):
        p = self.prefix()
        self.older_package(p)
        self.assertEqual(p.run_setup(ARGS).code, 0)
        self.assertMachine(p, UPGRADED, "uninterrupted upgrade")

    def test_removal(self):
        p = self.prefix()
        self.assertEqual(p.run_setup(ARGS).code, 0)
        self.assertEqual(p.run_setup("-u1").code, 0)
        self.assertMachine(p, REMOVED, "uninterrupted -u1")


class InterruptedInstallTests(MachineScenario):
    """Generated below: one scenario per (starting machine, victim, moment)."""

    def retried(self, name, p, moment, victim, expected):
        shot, first = self.interrupt(p, ARGS, moment, victim)
        left = self.machine(p)
        retry = p.run_setup(ARGS).code
        rolled_back = None
        if retry == RESULT_INSTALL_FAILED and victim is not SETUP_ONLY:
            # Wine's msiexec.exe spends its next run rolling back the install
            # it was killed in, and fails that run: setup.exe says so (200), and
            # the run after it must finish the job.
            rolled_back = retry
            fired("rollback reruns")
            retry = p.run_setup(ARGS).code
        after = self.machine(p)
        report(name, moment=repr(moment.name), hit=shot.hit, at=f"{shot.seconds:.2f}s", stuck=shot.stuck,
               first=first, rolled_back=rolled_back, retry=retry, left=left,
               after_retry_differs={k: after[k] for k in expected if after[k] != expected[k]})
        if victim is MSIEXEC_ONLY:
            # setup.exe lived on and judged the run itself; a killed installer reads as 0 here.
            if first == 0:
                self.assertEqual((left["UninstallString"], left["driver"]),
                                 (expected["UninstallString"], expected["driver"]),
                                 "ended 0 without the package registered and its driver present")
            if first == RESULT_INSTALL_FAILED:
                self.assertEqual((left["setup.msi"], left["setupAllLog.log"]), (True, True),
                                 "a failed install keeps setup.msi for the next run and the installer's log")
        self.assertEqual(retry, 0, "the retry finishes the job")
        self.assertMachine(p, expected, f"retry after the kill at {moment.name}")


SETUP_ONLY = starts(SETUP)
MSIEXEC_ONLY = starts(MSIEXEC)
WHOLE_RUN = run_program


FRESH_MOMENTS = [after_start(0.3), after_start(0.8), after_start(1.5), MSIEXEC_STARTS, USB_SETUP,
                 TOOL_INSTALLS_DRIVER, REGISTRY_PROGRAM, TOOL_ASSIGNS_PORT]
MSIEXEC_MOMENTS = [appears("msiexec.exe", 0.3), USB_SETUP, TOOL_INSTALLS_DRIVER, REGISTRY_PROGRAM]
WHOLE_RUN_MOMENTS = [TOOL_INSTALLS_DRIVER, REGISTRY_PROGRAM]

CASES = (
    [("fresh", "setup_killed", m, SETUP_ONLY) for m in FRESH_MOMENTS]
    + [("fresh", "msiexec_killed", m, MSIEXEC_ONLY) for m in MSIEXEC_MOMENTS]
    + [("fresh", "whole_run_killed", m, WHOLE_RUN) for m in WHOLE_RUN_MOMENTS]
    # Over a driver of this major version the package repairs: no QxAsg.exe -q -i runs.
    + [("over_2_0_7", "setup_killed", m, SETUP_ONLY) for m in (USB_SETUP, TOOL_ASSIGNS_PORT)]
    + [("over_2_0_7", "msiexec_killed", m, MSIEXEC_ONLY) for m in (REGISTRY_PROGRAM,)]
    + [("upgrade_1_5_0", "setup_killed", m, SETUP_ONLY) for m in (MSIEXEC_STARTS, after_start(0.8),
                                                                    TOOL_ASSIGNS_PORT)]
    + [("upgrade_1_5_0", "msiexec_killed", m, MSIEXEC_ONLY) for m in (REGISTRY_PROGRAM,)]
    # The earlier edition's cleanup runs between extraction and msiexec.exe.
    + [("earlier_edition", "setup_killed", m, SETUP_ONLY) for m in (after_start(0.2), MSIEXEC_STARTS)]
)


def _method_name(machine, victim_name, moment):
    words = "".join(c if c.isalnum() else "_" for c in moment.name.lower().replace(PRODUCT_CODE.lower(), "tempdir"))
    return "test_" + "_".join(filter(None, [machine, victim_name, "at"] + words.split("_")))


def _scenario(machine, victim_name, moment, victim):
    def test(self):
        p = self.prefix()
        expected = INSTALLED
        if machine == "over_2_0_7":
            self.older_driver(p)
        elif machine == "upgrade_1_5_0":
            self.older_package(p)
            expected = UPGRADED
        elif machine == "earlier_edition":
            self.earlier_edition(p)
            expected = UPGRADED
        self.retried(f"{machine}/{victim_name}", p, moment, victim, expected)
        if machine == "earlier_edition":
            self.assertEarlierEditionGone(p)
    return test


for _case in CASES:
    setattr(InterruptedInstallTests, _method_name(_case[0], _case[1], _case[2]), _scenario(*_case))


class InterruptedRemovalTests(MachineScenario):

    def removal_retried(self, moment):
        p = self.prefix()
        self.assertEqual(p.run_setup(ARGS).code, 0)
        shot, first = self.interrupt(p, "-u1", moment, SETUP_ONLY)
        left = self.machine(p)
        retry = p.run_setup("-u1").code
        after = self.machine(p)
        report("u1/setup_killed", moment=repr(moment.name), hit=shot.hit, at=f"{shot.seconds:.2f}s",
               stuck=shot.stuck, first=first, retry=retry, left=left,
               after_retry_differs={k: after[k] for k in REMOVED if after[k] != REMOVED[k]})
        self.assertEqual(retry, 0)
        self.assertMachine(p, REMOVED, f"-u1 retried after the kill at {moment.name}")

    def test_removal_killed_when_msiexec_starts(self):
        self.removal_retried(MSIEXEC_STARTS)

    def test_removal_killed_while_msiexec_removes(self):
        self.removal_retried(appears("msiexec.exe", 0.3))

    def test_removal_killed_0_3_s_after_start(self):
        self.removal_retried(after_start(0.3))
