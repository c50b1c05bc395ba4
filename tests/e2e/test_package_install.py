"""The x64 driver package under the Windows Installer: install, remove, repair.

The package is run with the command lines setup.exe uses, on a clean prefix
per scenario; the checks read the traces setup.exe relies on afterwards.
E2E_PACKAGE_DIR names the win64 build's package folder (default
build/win64/package).
"""

import os
import struct
from pathlib import Path

from harness import REPO, ScenarioCase

PRODUCT_CODE = "{3B7E52C1-94AF-4D08-B6E2-7C15A9D04F36}"
UNINSTALL_KEY = "HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\"
SERVICE_KEY = r"HKLM\SYSTEM\CurrentControlSet\Services\QxSer"
PARAMETERS_KEY = SERVICE_KEY + r"\Parameters"
USB_SERVICE_KEY = r"HKLM\SYSTEM\CurrentControlSet\Services\ZtUsb"
SETTINGS_KEY = r"HKLM\SOFTWARE\NORVA\RAVILINK\Settings"
ARBITER_KEY = r"HKLM\SYSTEM\CurrentControlSet\Control\COM Name Arbiter"
DRIVERS = r"C:\windows\system32\drivers"
START_MENU = "NORVA RAVILINK Serial Emulation Driver"
PKG = r"C:\pkg"
INSTALL_TAIL = " DISABLEADVTSHORTCUTS=1 /l* setupAllLog.log"
REINSTALL = " REINSTALL=ALL REINSTALLMODE=vemus"


def pe_file_version(data):
    """"a.b.c.d" from a PE file's fixed version information, or None."""
    if not data or data[:2] != b"MZ":
        return None
    at = data.find("VS_VERSION_INFO".encode("utf-16-le"))
    at = data.find(struct.pack("<I", 0xFEEF04BD), at) if at >= 0 else -1
    if at < 0:
        return None
    ms, ls = struct.unpack_from("<II", data, at + 8)
    return "%d.%d.%d.%d" % (ms >> 16, ms & 0xFFFF, ls >> 16, ls & 0xFFFF)


class PackageScenario(ScenarioCase):
    """Runs the built package in a scenario's prefix; no scenarios of its own."""

    needs_setup = False

    def setUp(self):
        super().setUp()
        self.packages = Path(os.environ.get("E2E_PACKAGE_DIR", REPO / "build/win64/package"))
        self.assertTrue((self.packages / "setup.msi").is_file(),
                        f"{self.packages / 'setup.msi'} does not exist: build the win64 preset")

    # -- running the package ---------------------------------------------

    def put_package(self, p, relative="setup.msi"):
        """Copies a built package into C:\\pkg; returns its Windows path."""
        source = self.packages / relative
        self.assertTrue(source.is_file(), f"{source} was not built")
        target = PKG + "\\" + source.name
        p.write_bytes(target, source.read_bytes())
        return target

    def install(self, p, msi, properties=INSTALL_TAIL):
        """setup.exe's install command line; the relative log name puts the log
        into the current folder, C:\\pkg."""
        return p.msiexec((), cwd=PKG, cmdline=f'/i "{msi}" /qn{properties}{REINSTALL}').code

    def uninstall(self, p):
        """The registered uninstall command with "/I" turned into "/x", plus /qn."""
        command = self.value(p, UNINSTALL_KEY + PRODUCT_CODE, "UninstallString")
        self.assertIsNotNone(command, "no UninstallString")
        self.assertIn("/I", command)
        program, _, tail = command.replace("/I", "/x", 1).partition(" ")
        return p.run("C:\\windows\\system32\\" + program, cwd=PKG, cmdline=tail + " /qn").code

    # -- reading traces ---------------------------------------------------

    def value(self, p, key, name):
        found = p.reg_query(key, name)
        return None if found is None else found[1]

    def key_exists(self, p, key):
        return p.reg_key_exists(key)

    def temp_dir(self, p):
        """The package's TEMPDIR: the user's temporary folder and the product code."""
        _, out, _ = p.wine(["cmd", "/c", "echo %TEMP%"])
        return out.strip().rstrip("\\") + "\\" + PRODUCT_CODE

    def version_of(self, p, win_path):
        return pe_file_version(p.read_bytes(win_path))

    def driver_version(self, p):
        """Version of the file the service's ImagePath names, after its first four characters."""
        image = self.value(p, SERVICE_KEY, "ImagePath")
        return None if image is None else self.version_of(p, image[4:])

    def install_folder(self, p):
        return self.value(p, UNINSTALL_KEY + PRODUCT_CODE, "Path")

    def start_menu_folders(self, p):
        drive = p.path / "drive_c"
        return [d for base in (drive / "users", drive / "ProgramData")
                for d in base.rglob(START_MENU) if d.is_dir()]

    def tool(self, p, args):
        return p.run(self.install_folder(p) + "QxAsg.exe", args).code


class PackageInstallTests(PackageScenario):

    def test_install_then_registered_removal(self):
        p = self.prefix()
        msi = self.put_package(p)
        self.assertEqual(self.install(p, msi), 0)
        self.assertTrue(p.exists(PKG + r"\setupAllLog.log"), "relative log name resolves in the current folder")

        image = self.value(p, SERVICE_KEY, "ImagePath")
        self.assertEqual(image, "\\??\\" + DRIVERS + "\\QxSer.sys")
        self.assertEqual(self.driver_version(p), "2.0.8.0")

        arp = UNINSTALL_KEY + PRODUCT_CODE
        self.assertEqual(self.value(p, arp, "UninstallString"), "MsiExec.exe /I" + PRODUCT_CODE)
        folder = self.value(p, arp, "Path")
        self.assertTrue(folder.endswith("\\"), folder)
        self.assertEqual(self.version_of(p, folder + "QxAsg.exe"), "2.0.8.0")
        self.assertEqual(self.value(p, arp, "NoRepair"), "0x1")
        self.assertEqual(self.value(p, arp, "NoModify"), "0x1")

        temp = self.temp_dir(p)
        self.assertEqual(self.version_of(p, temp + r"\Setup.exe"), "3.20.2.0")
        self.assertEqual(self.value(p, USB_SERVICE_KEY, "ImagePath"), r"\SystemRoot\System32\drivers\ztusb.sys")
        self.assertTrue(p.exists(DRIVERS + r"\ztusb.sys"))
        self.assertEqual(self.value(p, SETTINGS_KEY, "LatencyTimer"), "0x10")
        menus = self.start_menu_folders(p)
        self.assertEqual(len(menus), 1)
        self.assertEqual(sorted(f.name for f in menus[0].iterdir()),
                         ["COM Assignment Tool.lnk", "User's Manual.lnk"])

        # A port the tool reserved must be given back by the removal.
        self.assertEqual(self.tool(p, ["-q", "-PX:COM3"]), 0)
        self.assertEqual(self.value(p, ARBITER_KEY, "ComDB")[:2], "04")

        self.assertEqual(self.uninstall(p), 0)
        self.assertFalse(self.key_exists(p, SERVICE_KEY))
        self.assertFalse(self.key_exists(p, arp))
        self.assertFalse(self.key_exists(p, r"HKLM\SOFTWARE\NORVA\RAVILINK"))
        self.assertEqual(self.value(p, ARBITER_KEY, "ComDB")[:2], "00")
        self.assertFalse(p.exists(folder + "QxAsg.exe"))
        self.assertFalse(p.exists(folder), "install folder left behind")
        self.assertFalse(p.exists(DRIVERS + r"\QxSer.sys"))
        self.assertEqual(self.start_menu_folders(p), [])
        # Permanent: the USB driver's setup program, its two icons and its files.
        left = sorted(str(f.relative_to(p.to_unix(temp))) for f in p.to_unix(temp).rglob("*") if f.is_file())
        self.assertEqual(left, ["Setup.exe", "Setup.ico", "USBDrv/DrvPkgInst.exe", "USBDrv/DrvPkgInst.xml",
                                "USBDrv/License_en.txt", "USBDrv/License_ja.txt", "USBDrv/ztusb.cat",
                                "USBDrv/ztusb.inf", "USBDrv/ztusb.sys", "ZENTA.ico"])

        # What setup.exe -u2 does next: the USB driver's own removal.
        self.assertTrue(self.key_exists(p, USB_SERVICE_KEY))
        self.assertEqual(p.run(temp + r"\Setup.exe", ["-u2"]).code, 0)
        self.assertFalse(self.key_exists(p, USB_SERVICE_KEY))
        self.assertFalse(p.exists(DRIVERS + r"\ztusb.sys"))

    def test_without_disableadvtshortcuts_no_driver_is_installed(self):
        p = self.prefix()
        msi = self.put_package(p)
        self.assertEqual(self.install(p, msi, " /l* setupAllLog.log"), 0)
        folder = self.install_folder(p)
        self.assertTrue(p.exists(folder + "QxAsg.exe"))
        self.assertTrue(p.exists(DRIVERS + r"\QxSer.sys"))
        for key in (SERVICE_KEY, USB_SERVICE_KEY, SETTINGS_KEY):
            self.assertFalse(self.key_exists(p, key), key)
        # The tool refuses port runs while no driver is registered.
        self.assertEqual(self.tool(p, ["-q", "-PX:COM3"]), 6)
        self.assertIsNone(self.value(p, ARBITER_KEY, "ComDB"))
        # The removal's tool runs find nothing to undo and succeed.
        self.assertEqual(self.uninstall(p), 0)
        self.assertFalse(self.key_exists(p, UNINSTALL_KEY + PRODUCT_CODE))

    def test_enablerepair_leaves_the_driver_registration_to_setup(self):
        p = self.prefix()
        msi = self.put_package(p)
        self.assertEqual(self.install(p, msi, INSTALL_TAIL + " ENABLEREPAIR=1"), 0)
        self.assertFalse(self.key_exists(p, SERVICE_KEY))
        self.assertTrue(self.key_exists(p, USB_SERVICE_KEY), "the USB driver still installs")
        self.assertTrue(self.key_exists(p, SETTINGS_KEY), "the settings are still written")
        # setup.exe's own "-q -i" run in this case.
        self.assertEqual(self.tool(p, ["-q", "-i"]), 0)
        self.assertEqual(self.driver_version(p), "2.0.8.0")

    def test_repair_restores_the_usb_setup_program(self):
        """setup.exe deletes TEMPDIR after installing; its -u2 repairs first so
        the USB driver's setup program is there again to run."""
        p = self.prefix()
        msi = self.put_package(p)
        self.assertEqual(self.install(p, msi), 0)
        temp = self.temp_dir(p)
        for f in sorted(p.to_unix(temp).rglob("*"), reverse=True):
            f.unlink() if f.is_file() else f.rmdir()
        p.to_unix(temp).rmdir()
        repair = p.msiexec((), cwd=PKG, cmdline=f'/i "{msi}" /qn REINSTALL=ALL REINSTALLMODE=vomus').code
        self.assertEqual(repair, 0)
        self.assertEqual(self.version_of(p, temp + r"\Setup.exe"), "3.20.2.0")
        self.assertTrue(p.exists(temp + r"\USBDrv\ztusb.sys"))
        self.assertEqual(self.driver_version(p), "2.0.8.0")
