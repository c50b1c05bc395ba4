"""Registry values that name the wrong thing, under Wine with the real package:
a service ImagePath that names a device, an earlier edition's program folder
that is a root or someone else's folder, a ComDB of an odd size or type. Each
run must end in bounded time with a code of its own, delete nothing it does
not own, and leave the machine consistent with that code."""

from harness import HarnessError
from test_install import InstallScenario
from test_package_install import ARBITER_KEY, DRIVERS, PARAMETERS_KEY, PRODUCT_CODE, SERVICE_KEY, UNINSTALL_KEY
from test_uninstall_upgrade import APP_PATHS_KEY, EDITION_KEY, LEGACY_CODE, LEGACY_FOLDER

# Bounded well above a normal run (about 2 s) and below the harness's own limit.
PROMPT = 60
# Every code setup.exe documents (1618 included: the installer was busy); anything else
# (0xC0000005 as 3221225477) is a crash.
RESULT_CODES = {0, 101, 102, 103, 104, 105, 106, 107, 108, 200, 206, 207, 208, 305, 306, 1001, 1618, 1641, 3010}
RESULT_ALREADY_RUNNING = 101


def on_disk(p, win_path):
    """The prefix's file for a C: path, matching each part without regard to
    case as Wine does (C:\\Users is drive_c/users)."""
    path = p.path / "drive_c"
    for part in [x for x in win_path[2:].split("\\") if x]:
        found = [c for c in path.iterdir() if c.name.lower() == part.lower()] if path.is_dir() else []
        path = found[0] if found else path / part
    return path


class BadInputScenario(InstallScenario):

    def prompt_run(self, p, args):
        """setup.exe's exit code; a run that does not end within PROMPT s fails the test."""
        try:
            return p.run_setup(args, timeout=PROMPT).code
        except HarnessError as e:
            if "did not end" in str(e):
                self.fail(f"setup.exe {args} hung: {e}")
            raise


def _table(cls, kind, rows, make):
    for name, *row in rows:
        setattr(cls, f"test_{kind}_{name}", make(*row))


class DeviceImagePathTests(BadInputScenario):
    """The service names a device instead of a driver file. COM1 is the prefix's
    serial port (a Linux serial device, where a read waits for data)."""


def _device_case(image):
    def test(self):
        p = self.prefix()
        p.mkdir(r"C:\x")
        p.reg_add(SERVICE_KEY, "ImagePath", image, "REG_EXPAND_SZ")
        self.assertEqual(self.prompt_run(p, "-u1"), 0, "nothing of the package is registered")
        code = self.prompt_run(p, "-s1 -PX:COM3")
        self.assertNotEqual(code, RESULT_ALREADY_RUNNING, "an earlier copy still runs")
        self.assertEqual(code, 0)
        self.assertInstalled(p)
        self.assertEqual(self.ports(p)[0], "0x3")
        # A later copy meets no copy left behind, and removes what was installed.
        self.assertEqual(self.prompt_run(p, "-u1"), 0)
        self.assertFalse(self.key_exists(p, UNINSTALL_KEY + PRODUCT_CODE))
    return test


_table(DeviceImagePathTests, "image_path", [
    ("com1", "\\??\\COM1"),
    ("com1_in_a_folder", "\\??\\C:\\x\\COM1"),
    ("nul", "\\??\\NUL"),
], _device_case)


class EarlierEditionFolderTests(BadInputScenario):
    """The earlier edition's App Paths entry names the folder its cleanup deletes.
    Only a folder of its own (one holding QxAsg.exe, not a root) may go; for
    any other the upgrade goes on and leaves the folder whole."""

    def earlier_edition(self, p, folder):
        p.write_bytes(DRIVERS + r"\QxSer.sys", (self.packages / "qxser/1.5.0.0/QxSer.sys").read_bytes())
        p.reg_add(SERVICE_KEY, "ImagePath", "\\??\\" + DRIVERS + r"\QxSer.sys", "REG_EXPAND_SZ")
        p.reg_add(APP_PATHS_KEY, "Path", folder)
        p.reg_add(EDITION_KEY + r"\Settings", "Port", "3")
        p.reg_add(UNINSTALL_KEY + LEGACY_CODE, "DisplayName", "RAVILINK")

    def plant(self, p, folder):
        """Files of others in FOLDER and below it; returns their host paths."""
        base = on_disk(p, folder)
        planted = [base / "others-keep.txt", base / "others-keep" / "deeper.txt"]
        for path in planted:
            path.parent.mkdir(parents=True, exist_ok=True)
            path.write_bytes(b"not the edition's")
        return planted


def _folder_case(folder, holds_tool, deleted):
    def test(self):
        p = self.prefix()
        self.earlier_edition(p, folder)
        planted = self.plant(p, folder)
        if holds_tool:
            on_disk(p, folder + r"\QxAsg.exe").write_bytes(b"earlier tool")
        code = self.prompt_run(p, "-s1 -PX:COM3")
        # Files first: a deleted system folder leaves nothing that could run the checks after.
        survivors = [str(path) for path in planted if path.exists()]
        if deleted:
            self.assertEqual(survivors, [], "the edition's own folder goes")
        else:
            self.assertEqual(survivors, [str(path) for path in planted], f"files under {folder} were deleted")
        self.assertEqual(code, 0, "the upgrade goes on")
        self.assertInstalled(p)
        self.assertFalse(self.key_exists(p, APP_PATHS_KEY))
    return test


_table(EarlierEditionFolderTests, "edition_folder", [
    ("drive_root", "C:\\", True, False),
    ("windows_folder", r"C:\Windows", True, False),
    ("program_files", r"C:\Program Files", True, False),
    ("profiles_root", r"C:\Users", True, False),
    ("folder_without_the_tool", r"C:\Tools\Serial", False, False),
    ("the_editions_own_folder", LEGACY_FOLDER, True, True),
], _folder_case)


class OddComDbTests(BadInputScenario):
    """ComDB is a bit per port number (COM9: bit 0 of byte 1), as long as
    Windows has grown it; here it is shorter, empty or of another type."""


def reserved_ports(comdb_hex):
    """The port numbers whose bits are set."""
    data = bytes.fromhex(comdb_hex or "")
    return [8 * i + bit + 1 for i, byte in enumerate(data) for bit in range(8) if byte >> bit & 1]


def _comdb_case(kind, data):
    def test(self):
        p = self.prefix()
        p.reg_add(ARBITER_KEY, "ComDB", data, kind)
        self.assertEqual(p.reg_query(ARBITER_KEY, "ComDB"), (kind, data), "the value was laid down as meant")
        code = self.prompt_run(p, "-s1 -PX:COM9")
        px = self.value(p, PARAMETERS_KEY, "PXPort")
        comdb = p.reg_query(ARBITER_KEY, "ComDB")
        print(f"OUTCOME comdb {kind} {len(data) // 2 if kind == 'REG_BINARY' else repr(data)}: code={code} "
              f"PXPort={px} ComDB={comdb}", flush=True)
        self.assertIn(code, RESULT_CODES, "a crash or a code of nobody's")
        self.assertInstalled(p)
        if kind == "REG_BINARY":
            # Zero bits, or none stored: COM9 is free.
            self.assertEqual(code, 0)
        if code == 0:
            self.assertEqual(px, "0x9")
            self.assertEqual(comdb[0], "REG_BINARY")
            # Nothing was reserved before: a text read as bits would reserve ports nobody holds.
            self.assertEqual(reserved_ports(comdb[1]), [9], f"ComDB after the run: {comdb}")
        else:
            self.assertIsNone(px, f"ended {code} but recorded a port")
    return test


_table(OddComDbTests, "comdb", [
    ("empty", "REG_BINARY", ""),
    ("one_byte", "REG_BINARY", "00"),
    ("three_bytes", "REG_BINARY", "000000"),
    ("four_bytes", "REG_BINARY", "00000000"),
    ("thirty_two_bytes", "REG_BINARY", "00" * 32),
    ("text", "REG_SZ", "COM9"),
], _comdb_case)

