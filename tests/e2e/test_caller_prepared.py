"""What the user who starts setup.exe could prepare beforehand, without being
an administrator: names left in the package's TEMPDIR, a temporary folder with
blanks and ".exe " in its path, and an environment whose ProgramData points at
a folder of the user's choosing. Each run still does its job, and only its own
folders are deleted."""

from test_install import START_DIR, InstallScenario
from test_package_install import PRODUCT_CODE, UNINSTALL_KEY, USB_SERVICE_KEY
from test_uninstall_upgrade import (APP_PATHS_KEY, CACHE_FOLDER, EDITION_KEY, LEGACY_CODE, LEGACY_FOLDER,
                                    START_MENU_NAME)
from test_package_install import DRIVERS, SERVICE_KEY

DOT_NAMES = (".x", "..x", ".settings", ". x")
USER_ENVIRONMENT = r"HKCU\Environment"
VICTIM = r"C:\victim"
MACHINE_START_MENU = r"C:\ProgramData\Microsoft\Windows\Start Menu\Programs" + "\\" + START_MENU_NAME


class CallerPreparedTests(InstallScenario):

    def test_dot_named_leftovers_in_tempdir_do_not_stop_the_install(self):
        p = self.prefix()
        temp_dir = self.temp_dir(p)
        for name in DOT_NAMES:
            p.write_bytes(temp_dir + "\\" + name, b"planted")
            p.write_bytes(temp_dir + "\\" + name + "d\\" + name, b"planted")
        self.assertEqual(p.run_setup("-s1 -PX:COM3").code, 0)
        self.assertInstalled(p)
        self.assertCleanAfterSuccess(p)

    def test_u2_from_a_temporary_folder_with_blanks_and_exe_in_its_path(self):
        p = self.prefix()
        folder = r"C:\my.exe files\Local Temp"
        p.mkdir(folder)
        for name in ("TEMP", "TMP"):
            p.reg_add(USER_ENVIRONMENT, name, folder)
        self.assertEqual(self.temp_dir(p), folder + "\\" + PRODUCT_CODE)
        self.assertEqual(p.run_setup("-s1 -PX:COM3").code, 0)
        self.assertTrue(self.key_exists(p, USB_SERVICE_KEY))
        self.assertEqual(p.run_setup("-u2").code, 0)
        self.assertFalse(self.key_exists(p, USB_SERVICE_KEY), "the ZENTA driver stays")
        self.assertFalse(p.exists(DRIVERS + r"\ztusb.sys"))
        self.assertFalse(self.key_exists(p, UNINSTALL_KEY + PRODUCT_CODE))
        self.assertFalse(p.exists(self.temp_dir(p)))

    def test_callers_program_data_does_not_steer_the_earlier_editions_cleanup(self):
        p = self.prefix()
        p.write_bytes(DRIVERS + r"\QxSer.sys", (self.packages / "qxser/1.5.0.0/QxSer.sys").read_bytes())
        p.reg_add(SERVICE_KEY, "ImagePath", "\\??\\" + DRIVERS + r"\QxSer.sys", "REG_EXPAND_SZ")
        p.write_bytes(LEGACY_FOLDER + r"\QxAsg.exe", b"earlier tool")
        p.write_bytes(CACHE_FOLDER + r"\setup.ini", b"[cache]")
        p.reg_add(APP_PATHS_KEY, "Path", LEGACY_FOLDER)
        p.reg_add(EDITION_KEY + r"\Settings", "Port", "3")
        p.reg_add(UNINSTALL_KEY + LEGACY_CODE, "DisplayName", "RAVILINK")
        p.write_bytes(MACHINE_START_MENU + r"\RAVILINK.lnk", b"link")
        victims = {
            VICTIM + r"\Microsoft\Windows\Start Menu\Programs" + "\\" + START_MENU_NAME + r"\keep.txt": b"mine",
            VICTIM + r"\InstallShield Installation Information" + "\\" + LEGACY_CODE + r"\keep.txt": b"mine too",
        }
        for path, data in victims.items():
            p.write_bytes(path, data)
        # Wine sets these for every program it starts itself; a caller of
        # setup.exe hands its own on.
        choose = "&& ".join(f"set {name}={VICTIM}" for name in ("ProgramData", "ALLUSERSPROFILE", "ProgramFiles"))
        _, seen, _ = p.wine(["cmd", "/c", choose + "&& cmd /c set ProgramData"])
        self.assertEqual(seen.strip(), "ProgramData=" + VICTIM, "the caller's environment is not the one planted")
        setup = p.install_setup()
        p.mkdir(START_DIR)
        code = p.run(r"C:\windows\system32\cmd.exe", cwd=START_DIR, cmdline=f'/c "{choose}&& {setup} -s1"').code

        self.assertEqual(code, 0)
        for path, data in victims.items():
            self.assertEqual(p.read_bytes(path), data, path)
        for folder in (LEGACY_FOLDER, CACHE_FOLDER, MACHINE_START_MENU):
            self.assertFalse(p.exists(folder), folder)
        for key in (APP_PATHS_KEY, EDITION_KEY, UNINSTALL_KEY + LEGACY_CODE):
            self.assertFalse(self.key_exists(p, key), key)
        self.assertInstalled(p)
