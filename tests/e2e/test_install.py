"""setup.exe installs the real package under Wine: silent and interactive
installs, the newer-driver refusal, port assignment and the clean-up after a run.

Every scenario starts from a fresh prefix; setup.exe lives in C:\\setup and is
started in C:\\start."""

from harness import ScenarioCase
from test_package_install import (ARBITER_KEY, DRIVERS, PARAMETERS_KEY, PRODUCT_CODE, SERVICE_KEY,
                                  UNINSTALL_KEY, PackageScenario)
from texts import CAPTION, ENGLISH, JAPANESE, split_records

JA = {"LC_ALL": "ja_JP.UTF-8"}
PROGRAM_DIR = r"C:\setup"
START_DIR = r"C:\start"


class InstallScenario(PackageScenario):
    needs_setup = True

    def setUp(self):
        ScenarioCase.setUp(self)
        PackageScenario.setUp(self)

    def ports(self, p):
        """(PXPort, VKPort, first four ComDB bytes as hex) after a run."""
        px = self.value(p, PARAMETERS_KEY, "PXPort")
        vk = self.value(p, PARAMETERS_KEY, "VKPort")
        comdb = self.value(p, ARBITER_KEY, "ComDB")
        return px, vk, None if comdb is None else comdb[:8]

    def put_newer_driver(self, p):
        """A driver file of version 2.0.9.0 behind the service key."""
        p.write_bytes(DRIVERS + r"\QxSer.sys", (self.packages / "qxser/2.0.9.0/QxSer.sys").read_bytes())
        p.reg_add(SERVICE_KEY, "ImagePath", "\\??\\" + DRIVERS + r"\QxSer.sys", "REG_EXPAND_SZ")

    def reserve_com9(self, p):
        p.reg_add(ARBITER_KEY, "ComDB", "0001" + "00" * 30, "REG_BINARY")

    def assertCleanAfterSuccess(self, p):
        self.assertIsNone(p.read_bytes(START_DIR + r"\setup.log"), "a successful run writes no record")
        self.assertFalse(p.exists(PROGRAM_DIR + r"\setupAllLog.log"))
        temp = self.temp_dir(p)
        self.assertFalse(p.exists(temp.rsplit("\\", 1)[0] + r"\setup.msi"))
        self.assertFalse(p.exists(temp), "the package's TEMPDIR folder stays")

    def assertInstalled(self, p):
        self.assertEqual(self.driver_version(p), "2.0.8.0")
        self.assertEqual(self.value(p, UNINSTALL_KEY + PRODUCT_CODE, "UninstallString"),
                         "MsiExec.exe /I" + PRODUCT_CODE)


class SilentInstallTests(InstallScenario):

    def test_first_silent_install_assigns_the_px_port(self):
        p = self.prefix()
        self.assertEqual(p.run_setup("-s1 -PX:COM3").code, 0)
        self.assertInstalled(p)
        self.assertEqual(self.ports(p), ("0x3", None, "04000000"))
        self.assertCleanAfterSuccess(p)

    def test_both_families_are_assigned(self):
        p = self.prefix()
        self.assertEqual(p.run_setup("-s1 -PX:COM3 -VK:COM5").code, 0)
        self.assertEqual(self.ports(p), ("0x3", "0x5", "14000000"))
        self.assertCleanAfterSuccess(p)

    def test_reinstall_of_the_same_version_assigns_no_port(self):
        p = self.prefix()
        self.assertEqual(p.run_setup("-s1 -PX:COM3").code, 0)
        self.assertEqual(p.run_setup("-s1 -PX:COM4").code, 0)
        self.assertInstalled(p)
        self.assertEqual(self.ports(p), ("0x3", None, "04000000"))
        self.assertCleanAfterSuccess(p)

    def test_reserved_px_port_ends_with_207(self):
        p = self.prefix()
        self.reserve_com9(p)
        self.assertEqual(p.run_setup("-s1 -PX:COM9").code, 207)
        self.assertInstalled(p)  # the package stays; only the port failed
        self.assertEqual(self.ports(p), (None, None, "00010000"))
        split_records(p.read_bytes(START_DIR + r"\setup.log"),
                      [(207, b"The COM port for PX device is already used.")])

    def test_reserved_vk_port_keeps_the_px_assignment_and_ends_with_208(self):
        p = self.prefix()
        self.reserve_com9(p)
        self.assertEqual(p.run_setup("-s1 -PX:COM3 -VK:COM9").code, 208)
        self.assertEqual(self.ports(p), ("0x3", None, "04010000"))
        split_records(p.read_bytes(START_DIR + r"\setup.log"),
                      [(208, b"The COM port for VK device is already used.")])

    def test_log_switch_off_still_deletes_a_stale_installer_log(self):
        p = self.prefix()
        p.install_setup(PROGRAM_DIR)
        p.write_bytes(PROGRAM_DIR + r"\setupAllLog.log", b"from an earlier run")
        self.assertEqual(p.run_setup("-s1 -l").code, 0)
        self.assertInstalled(p)
        self.assertCleanAfterSuccess(p)


class RestartTests(InstallScenario):

    def test_driver_file_in_use_ends_with_3010_and_finishes_the_install(self):
        p = self.prefix()
        # A driver file left by an earlier install, held open by another program:
        # the Windows Installer can only replace it at the next restart.
        driver = DRIVERS + r"\QxSer.sys"
        p.write_bytes(driver, (self.packages / "qxser/2.0.7.0/QxSer.sys").read_bytes())
        holder = p.hold_file(driver)
        watch = p.watch_boxes(CAPTION, timeout=90)
        code = p.run_setup("-s1 -PX:COM3 -VK:COM5 -m").code
        report = watch.finish()
        self.assertEqual(holder.release(), 0)
        self.assertEqual(code, 3010)
        self.assertEqual(report.boxes, [], "a restart is no failure: no box")
        self.assertEqual(self.value(p, UNINSTALL_KEY + PRODUCT_CODE, "DisplayVersion"), "2.0.8")
        self.assertEqual(self.value(p, SERVICE_KEY, "ImagePath"), "\\??\\" + driver)
        pending = self.value(p, r"HKLM\System\CurrentControlSet\Control\Session Manager",
                             "PendingFileRenameOperations")
        self.assertIn(driver, pending or "", "the new driver file waits for the restart")
        self.assertEqual(self.ports(p), ("0x3", "0x5", "14000000"))
        self.assertCleanAfterSuccess(p)


class NewerDriverTests(InstallScenario):

    def refused(self, p, args, env=None):
        """Runs setup.exe over the newer driver; returns (code, box texts)."""
        watch = p.watch_boxes(CAPTION, timeout=60)
        code = p.run_setup(args, env=env).code
        report = watch.finish()
        return code, [b.text for b in report.boxes]

    def assertNothingInstalled(self, p):
        self.assertFalse(self.key_exists(p, UNINSTALL_KEY + PRODUCT_CODE))
        self.assertFalse(p.exists(PROGRAM_DIR + r"\setupAllLog.log"))
        self.assertFalse(p.exists(self.temp_dir(p).rsplit("\\", 1)[0] + r"\setup.msi"))
        self.assertEqual(self.driver_version(p), "2.0.9.0")

    def test_silent_modes(self):
        p = self.prefix()
        self.put_newer_driver(p)
        self.assertEqual(self.refused(p, "-s1 -PX:COM3"), (108, []))
        self.assertEqual(self.refused(p, "-s2 -PX:COM3"), (0, []))
        self.assertNothingInstalled(p)
        self.assertEqual(self.ports(p), (None, None, None))
        split_records(p.read_bytes(START_DIR + r"\setup.log"), [(108, ENGLISH[108].encode("cp1252"))])

    def test_box_for_108_even_without_the_message_switch(self):
        p = self.prefix()
        self.put_newer_driver(p)
        self.assertEqual(self.refused(p, "-s3"), (108, [ENGLISH[108]]))
        self.assertEqual(self.refused(p, ""), (108, [ENGLISH[108]]))
        self.assertEqual(self.refused(p, "-s3 -m"), (108, [ENGLISH[108]]), "no second box from -m")
        self.assertNothingInstalled(p)

    def test_box_for_108_in_japanese(self):
        p = self.prefix()
        self.put_newer_driver(p)
        self.assertEqual(self.refused(p, "-s3", env=JA), (108, [JAPANESE[108]]))
        self.assertNothingInstalled(p)
