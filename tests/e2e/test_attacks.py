"""setup.exe runs elevated in places an unelevated program of the same user can
prepare. Each scenario plants one such trap for real and checks that the run
loaded and ran nothing of the attacker's, changed no victim file, and ended
with the one code the row names: 0 with the genuine 2.0.8 package installed,
or 1001 with nothing run.

Unix symlinks inside the prefix stand for Windows links (Wine has no
junctions and CreateSymbolicLinkW creates nothing); hard links, held files and
the rename loop come from attacker.exe, a Windows program of ours. Each row of
a table below is its own scenario in a fresh prefix."""

import os
import re

from host_links import host_links
from test_install import PROGRAM_DIR, START_DIR, InstallScenario
from test_package_install import DRIVERS, PRODUCT_CODE, SERVICE_KEY, UNINSTALL_KEY, USB_SERVICE_KEY
from test_uninstall_upgrade import APP_PATHS_KEY, CACHE_FOLDER, EDITION_KEY, LEGACY_CODE, LEGACY_FOLDER
from texts import CAPTION, ENGLISH, split_records

MARKER = r"C:\planted-code-ran.log"
VICTIM = r"C:\victim"
VICTIM_FILE = VICTIM + r"\keep.txt"
VICTIM_FOLDER = VICTIM + r"\folder"
VICTIM_FILES = {
    VICTIM_FILE: b"the victim's own bytes\r\n",
    VICTIM_FOLDER + r"\deep.txt": b"deep in the victim folder\r\n",
    VICTIM_FOLDER + r"\sub\deeper.txt": b"deeper still\r\n",
}
SAME_PORT = "-s1 -PX:COM3 -VK:COM3"  # fails early with 106 and a setup.log record
REFUSED = 1001


def rows(table):
    """Class decorator: one test_<name> per row of TABLE, each calling self.row(*values)."""
    def expand(cls):
        for name, values in getattr(cls, table).items():
            setattr(cls, "test_" + name, lambda self, values=values: self.row(*values))
        return cls
    return expand


class AttackScenario(InstallScenario):

    # -- what the attacker prepares -----------------------------------------

    def plant_victims(self, p):
        for path, data in VICTIM_FILES.items():
            p.write_bytes(path, data)

    def symlink(self, p, link, target):
        """A link at LINK (a Windows path) to TARGET, made from the host side."""
        path = p.to_unix(link)
        path.parent.mkdir(parents=True, exist_ok=True)
        if path.is_symlink() or path.is_file():
            path.unlink()
        path.symlink_to(p.to_unix(target))

    def hardlink(self, p, link, target):
        p.to_unix(link).parent.mkdir(parents=True, exist_ok=True)
        p.wine([self.cfg.helper("attacker.exe"), "hardlink", target, link])
        self.assertEqual(os.stat(p.to_unix(link)).st_ino, os.stat(p.to_unix(target)).st_ino)

    def put_earlier_driver(self, p):
        """The earlier edition's 1.5.0 driver behind the service key: the run then cleans up after that edition."""
        p.write_bytes(DRIVERS + r"\QxSer.sys", (self.packages / "qxser/1.5.0.0/QxSer.sys").read_bytes())
        p.reg_add(SERVICE_KEY, "ImagePath", "\\??\\" + DRIVERS + r"\QxSer.sys", "REG_EXPAND_SZ")

    def foreign_package(self, p):
        """Another package of the same product (2.0.9): installed, it would show in the driver's version."""
        return self.put_package(p, "variants/setup-2.0.9.msi")

    def temp_msi(self, p):
        return self.temp_dir(p).rsplit("\\", 1)[0] + r"\setup.msi"

    # -- what must hold afterwards ----------------------------------------

    def assertVictimsKept(self, p):
        for path, data in VICTIM_FILES.items():
            self.assertEqual(p.read_bytes(path), data, f"{path} was changed through a planted link")

    def assertNoPlantedCode(self, p):
        ran = p.read_bytes(MARKER)
        self.assertIsNone(ran, "planted code ran: " + (ran or b"").decode("utf-8", "replace"))

    def assertInstallOutcome(self, p, code, expected):
        """EXPECTED: 0 with the genuine package installed, or 1001 with nothing installed;
        a tuple of both where the row races the run."""
        if isinstance(expected, tuple):
            self.assertIn(code, expected)
        else:
            self.assertEqual(code, expected)
        if code == REFUSED:
            self.assertFalse(self.key_exists(p, UNINSTALL_KEY + PRODUCT_CODE), "1001, yet a package was installed")
            self.assertIsNone(self.driver_version(p), "1001, yet a driver was installed")
            self.assertRefusalRecorded(p)
        else:
            self.assertEqual(code, 0)
            self.assertInstalled(p)
        self.assertEqual(host_links(p.path), [], "the run made links out of the prefix")

    def assertRefusalRecorded(self, p):
        """A refusal ran no msiexec.exe (it would have left its log) and says so in setup.log."""
        self.assertFalse(p.exists(PROGRAM_DIR + r"\setupAllLog.log"), "msiexec.exe ran")
        split_records(p.read_bytes(START_DIR + r"\setup.log") or b"", [(REFUSED, b"Internal error.")])

    def assertGenuineZenta(self, p):
        genuine = (self.packages / "bin/ztusb/ztusb.sys").read_bytes()
        self.assertTrue(p.read_bytes(DRIVERS + r"\ztusb.sys") == genuine, "drivers\\ztusb.sys is not the genuine file")


@rows("ATTACKS")
class PackageFileTests(AttackScenario):
    """%TEMP%\\setup.msi, written by setup.exe and read by msiexec.exe, is prepared by the attacker."""

    def held_open(self, p):
        # The attacker's package, held so that setup.exe cannot write its own.
        p.write_bytes(self.temp_msi(p), p.read_bytes(self.foreign_package(p)))
        return p.hold_file(self.temp_msi(p))

    def swapped(self, p):
        return p.swap_loop(self.foreign_package(p), self.temp_msi(p))

    def symlinked(self, p):
        self.symlink(p, self.temp_msi(p), VICTIM_FILE)

    def hard_linked(self, p):
        self.hardlink(p, self.temp_msi(p), VICTIM_FILE)

    ATTACKS = {
        "setup_msi_held_open_by_the_attacker": (held_open, REFUSED),
        # Two answers, both safe: the package is written, its handle closed and
        # the file opened again to be read back and held. A swap that lands
        # between the two handles is read back as not the carried bytes (1001,
        # nothing runs); one that does not finds the name held from then on (0).
        # Which comes first is the scheduler's choice.
        "setup_msi_swapped_in_a_rename_loop": (swapped, (0, REFUSED)),
        # Under Wine the link opens as its target and stays (nothing shows it
        # as a link): the run refuses rather than write through it.
        "setup_msi_a_symlink_to_a_victim_file": (symlinked, REFUSED),
        # A second name of another file goes, and the package is made afresh.
        "setup_msi_a_hard_link_to_a_victim_file": (hard_linked, 0),
    }

    def row(self, plant, expected):
        p = self.prefix()
        self.plant_victims(p)
        attacker = plant(self, p)
        try:
            code = p.run_setup("-s1").code
        finally:
            if attacker:
                attacker.release()
        swaps = re.search(r"swaps (\d+)", attacker.stdout()) if attacker else None
        if swaps:
            self.assertGreater(int(swaps.group(1)), 0, "the rename loop never replaced the file")
        self.assertInstallOutcome(p, code, expected)
        self.assertVictimsKept(p)


@rows("LINKS")
class FolderLinkTests(AttackScenario):
    """Links where setup.exe deletes folder trees: the package's TEMPDIR and the earlier edition's folders."""

    def inside_tempdir(self, p):
        self.symlink(p, self.temp_dir(p) + r"\USBDrv", VICTIM_FOLDER)

    def deep_inside_tempdir(self, p):
        p.write_bytes(self.temp_dir(p) + r"\USBDrv\cache\old.txt", b"left by an earlier run")
        self.symlink(p, self.temp_dir(p) + r"\USBDrv\cache\mine", VICTIM_FOLDER)

    def tempdir_itself(self, p):
        self.symlink(p, self.temp_dir(p), VICTIM_FOLDER)

    def earlier_edition(self, p):
        # The earlier edition's driver and traces, as its own setup program left
        # them; its program folder holds a link, its cache folder is one.
        self.put_earlier_driver(p)
        p.write_bytes(LEGACY_FOLDER + r"\QxAsg.exe", b"earlier tool")
        self.symlink(p, LEGACY_FOLDER + r"\Data", VICTIM_FOLDER)
        self.symlink(p, CACHE_FOLDER, VICTIM_FOLDER)
        p.reg_add(APP_PATHS_KEY, "Path", LEGACY_FOLDER)
        p.reg_add(EDITION_KEY + r"\Settings", "Port", "3")
        p.reg_add(UNINSTALL_KEY + LEGACY_CODE, "DisplayName", "RAVILINK")

    LINKS = {
        "link_inside_tempdir_on_install": (None, inside_tempdir, "-s1", REFUSED),
        "link_deep_inside_tempdir_on_install": (None, deep_inside_tempdir, "-s1", REFUSED),
        "tempdir_itself_a_link_on_install": (None, tempdir_itself, "-s1", REFUSED),
        "link_inside_tempdir_on_u1": ("-s1", inside_tempdir, "-u1", 0),
        # -u2 cannot make its work folder afresh: nothing is removed.
        "tempdir_itself_a_link_on_u2": ("-s1", tempdir_itself, "-u2", REFUSED),
        "links_in_the_earlier_editions_folders": (None, earlier_edition, "-s1", 0),
    }

    def row(self, before, plant, args, expected):
        p = self.prefix()
        if before:
            self.assertEqual(p.run_setup(before).code, 0)
        self.plant_victims(p)
        plant(self, p)
        code = p.run_setup(args).code
        self.assertVictimsKept(p)
        self.assertNoPlantedCode(p)
        if args == "-s1":
            self.assertInstallOutcome(p, code, expected)
            return
        self.assertEqual(code, expected)
        if code == REFUSED:
            self.assertTrue(self.key_exists(p, UNINSTALL_KEY + PRODUCT_CODE))
            self.assertRefusalRecorded(p)
        else:
            self.assertFalse(self.key_exists(p, UNINSTALL_KEY + PRODUCT_CODE))


class EarlierEditionCleanupTests(AttackScenario):

    def test_earlier_edition_removed_around_a_link(self):
        """A planted link may stay, but the earlier edition's own files must still go:
        the link ("Data") is listed before the tool, so a delete that gives up at
        the link leaves the tool behind."""
        p = self.prefix()
        self.plant_victims(p)
        FolderLinkTests.earlier_edition(self, p)
        self.assertEqual(p.run_setup("-s1").code, 0)
        self.assertVictimsKept(p)
        self.assertFalse(p.exists(LEGACY_FOLDER + r"\QxAsg.exe"), "the earlier edition's tool stays")
        self.assertFalse(self.key_exists(p, APP_PATHS_KEY))


@rows("LOGS")
class LogLinkTests(AttackScenario):
    """setup.log (start folder) and setupAllLog.log (program folder) planted as links to a victim file."""

    LOGS = {
        "setup_log_a_symlink": (START_DIR + r"\setup.log", "symlink", SAME_PORT, 106),
        "setup_log_a_hard_link": (START_DIR + r"\setup.log", "hardlink", SAME_PORT, 106),
        "installer_log_a_symlink": (PROGRAM_DIR + r"\setupAllLog.log", "symlink", "-s1", 0),
        "installer_log_a_hard_link": (PROGRAM_DIR + r"\setupAllLog.log", "hardlink", "-s1", 0),
    }

    def row(self, log, kind, args, expected):
        p = self.prefix()
        p.install_setup(PROGRAM_DIR)
        p.mkdir(START_DIR)
        self.plant_victims(p)
        getattr(self, kind)(p, log, VICTIM_FILE)
        self.assertEqual(p.run_setup(args).code, expected)
        self.assertVictimsKept(p)
        if expected == 0:
            self.assertInstalled(p)


class PlantedProgramTests(AttackScenario):
    """Files of a higher version planted in the package's TEMPDIR beforehand,
    and a DLL planted beside setup.exe."""

    def plant_newer_zenta_files(self, p):
        planted = self.cfg.helper("planted.exe").read_bytes()
        p.write_bytes(self.temp_dir(p) + r"\Setup.exe", planted)
        p.write_bytes(self.temp_dir(p) + r"\USBDrv\ztusb.sys", planted)

    def test_newer_setup_exe_and_driver_in_tempdir_on_install(self):
        p = self.prefix()
        self.plant_newer_zenta_files(p)
        code = p.run_setup("-s1").code
        self.assertNoPlantedCode(p)
        self.assertInstallOutcome(p, code, 0)
        self.assertGenuineZenta(p)

    def test_newer_setup_exe_in_tempdir_on_u2(self):
        p = self.prefix()
        self.assertEqual(p.run_setup("-s1").code, 0)
        self.plant_newer_zenta_files(p)
        self.assertEqual(p.run_setup("-u2").code, 0)
        self.assertNoPlantedCode(p)
        self.assertFalse(self.key_exists(p, USB_SERVICE_KEY), "the genuine Setup.exe -u2 did not run")
        self.assertFalse(p.exists(DRIVERS + r"\ztusb.sys"))

    def test_uxtheme_dll_beside_setup_exe_is_not_loaded(self):
        p = self.prefix()
        p.install_setup(PROGRAM_DIR)
        p.write_bytes(PROGRAM_DIR + r"\uxtheme.dll", self.cfg.helper("planted.dll").read_bytes())
        # version.dll cannot show this under Wine: its own user32 loads that one
        # from the program's folder at start-up, whatever the program does.
        # As Windows does for a DLL that is not a KnownDLL: the program's folder first.
        native_first = {"WINEDLLOVERRIDES": "mscoree,mshtml=;uxtheme=n,b"}
        watch = p.watch_boxes(CAPTION, timeout=60)
        code = p.run_setup(SAME_PORT + " -m", env=native_first).code
        report = watch.finish()
        self.assertEqual(code, 106)
        self.assertEqual([b.text for b in report.boxes], [ENGLISH[106]], "the message box path did not run")
        self.assertNoPlantedCode(p)


class BadInputTests(AttackScenario):
    """A value an unelevated program can set that reads as more than it is.
    (An App Paths "Path" such as "C:\\.. " names the drive root only where
    trailing dots and blanks of path parts are trimmed: Windows does, Wine
    does not, so that case is proven natively.)"""

    def test_temp_folder_named_like_a_program_installs(self):
        p = self.prefix()
        folder = r"C:\my.exe files"
        p.mkdir(folder)
        for name in ("TEMP", "TMP"):
            p.reg_add(r"HKCU\Environment", name, folder)
        self.assertEqual(self.temp_dir(p), folder + "\\" + PRODUCT_CODE)
        self.assertEqual(p.run_setup("-s1").code, 0)
        self.assertInstalled(p)
