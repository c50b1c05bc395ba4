"""setup.exe removes the package (-u1, -u2) and upgrades older editions under
Wine, with the real package: what each run leaves behind and takes away."""

from test_install import PROGRAM_DIR, START_DIR, InstallScenario
from test_package_install import (DRIVERS, PRODUCT_CODE, SERVICE_KEY, UNINSTALL_KEY, USB_SERVICE_KEY)

LEGACY_CODE = "{A04D9E7B-2F61-4C3A-9E85-D61B0C7F2A94}"
APP_PATHS_KEY = r"HKLM\SOFTWARE\Microsoft\Windows\CurrentVersion\App Paths\QxAsg.exe"
EDITION_KEY = r"HKLM\SOFTWARE\NORVA\NORVA RAVILINK Serial Emulation Driver"
LEGACY_FOLDER = r"C:\Program Files\NORVA\RAVILINK Serial Emulation Driver"
CACHE_FOLDER = r"C:\Program Files\InstallShield Installation Information" + "\\" + LEGACY_CODE
START_MENU_NAME = "NORVA RAVILINK Serial Emulation Driver"


class UninstallTests(InstallScenario):

    def installed(self, p):
        self.assertEqual(p.run_setup("-s1 -PX:COM3").code, 0)
        self.assertTrue(self.key_exists(p, UNINSTALL_KEY + PRODUCT_CODE))
        return self.install_folder(p)

    def assertPackageGone(self, p, folder):
        self.assertFalse(self.key_exists(p, UNINSTALL_KEY + PRODUCT_CODE))
        self.assertFalse(self.key_exists(p, SERVICE_KEY))
        self.assertFalse(p.exists(DRIVERS + r"\QxSer.sys"))
        self.assertFalse(p.exists(folder + "QxAsg.exe"))
        self.assertFalse(p.exists(self.temp_dir(p)), "the package's TEMPDIR folder stays")
        self.assertFalse(p.exists(PROGRAM_DIR + r"\setupAllLog.log"))
        self.assertIsNone(p.read_bytes(START_DIR + r"\setup.log"))

    def test_u1_removes_the_package_and_keeps_the_zenta_driver(self):
        p = self.prefix()
        folder = self.installed(p)
        self.assertEqual(p.run_setup("-u1").code, 0)
        self.assertPackageGone(p, folder)
        self.assertTrue(self.key_exists(p, USB_SERVICE_KEY))
        self.assertEqual(self.ports(p), (None, None, "00000000"), "the removal gives the reserved port back")

    def test_u2_repairs_then_removes_the_package_and_the_zenta_driver(self):
        p = self.prefix()
        folder = self.installed(p)
        self.assertEqual(p.run_setup("-u2").code, 0)
        self.assertPackageGone(p, folder)
        self.assertFalse(self.key_exists(p, USB_SERVICE_KEY))
        self.assertFalse(p.exists(DRIVERS + r"\ztusb.sys"))
        self.assertFalse(p.exists(self.temp_dir(p).rsplit("\\", 1)[0] + r"\setup.msi"))

    def test_nothing_installed_runs_nothing(self):
        p = self.prefix()
        self.assertEqual(p.run_setup("-u2").code, 0)
        self.assertFalse(p.exists(self.temp_dir(p).rsplit("\\", 1)[0] + r"\setup.msi"), "no repair ran")
        self.assertIsNone(p.read_bytes(START_DIR + r"\setup.log"))


class UpgradeTests(InstallScenario):

    def test_older_package_is_upgraded_and_ports_assigned(self):
        p = self.prefix()
        older = self.put_package(p, "variants/setup-1.5.0.msi")
        self.assertEqual(self.install(p, older), 0)
        self.assertEqual(self.driver_version(p), "1.5.0.0")

        self.assertEqual(p.run_setup("-s1 -PX:COM3 -VK:COM4").code, 0)
        self.assertInstalled(p)
        self.assertEqual(self.ports(p), ("0x3", "0x4", "0C000000"), "the major version went from 1 to 2")
        self.assertCleanAfterSuccess(p)

    def test_earlier_editions_traces_are_removed_before_the_install(self):
        p = self.prefix()
        # The earlier edition: its driver behind the service key and the traces
        # its own setup program left.
        p.write_bytes(DRIVERS + r"\QxSer.sys", (self.packages / "qxser/1.5.0.0/QxSer.sys").read_bytes())
        p.reg_add(SERVICE_KEY, "ImagePath", "\\??\\" + DRIVERS + r"\QxSer.sys", "REG_EXPAND_SZ")
        p.write_bytes(LEGACY_FOLDER + r"\QxAsg.exe", b"earlier tool")
        p.write_bytes(CACHE_FOLDER + r"\setup.ini", b"[cache]")
        p.reg_add(APP_PATHS_KEY, "Path", LEGACY_FOLDER)
        p.reg_add(EDITION_KEY + r"\Settings", "Port", "3")
        p.reg_add(EDITION_KEY + r"\Ports", "PX", "3")
        p.reg_add(UNINSTALL_KEY + LEGACY_CODE, "DisplayName", "RAVILINK")
        kind, common = p.reg_query(r"HKLM\SOFTWARE\Microsoft\Windows\CurrentVersion\Explorer\User Shell Folders",
                                   "Common Programs")
        self.assertEqual(kind, "REG_EXPAND_SZ")
        _, expanded, _ = p.wine(["cmd", "/c", "echo " + common])
        start_menu = expanded.strip() + "\\" + START_MENU_NAME
        p.write_bytes(start_menu + r"\RAVILINK.lnk", b"link")

        self.assertEqual(p.run_setup("-s1").code, 0)
        for key in (APP_PATHS_KEY, EDITION_KEY, UNINSTALL_KEY + LEGACY_CODE):
            self.assertFalse(self.key_exists(p, key), key)
        self.assertTrue(self.key_exists(p, r"HKLM\SOFTWARE\NORVA"), "the maker's key stays")
        for folder in (LEGACY_FOLDER, CACHE_FOLDER, start_menu):
            self.assertFalse(p.exists(folder), folder)
        self.assertInstalled(p)
        self.assertCleanAfterSuccess(p)
