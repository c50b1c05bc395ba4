"""setup.exe waits on nothing that may never answer, and briefly for what will.

A service ImagePath that names a device used to hang every run while it read
the driver's version, holding the instance mutex. The device here is a pty of
the host linked as COM7 in the prefix: Wine opens it as a serial port, and a
read waits for bytes nobody sends. Ten failing copies started at once all
write their record to one setup.log, each waiting for the copy that holds it."""

import os
import re

from harness import HarnessError
from test_install import START_DIR, InstallScenario
from test_package_install import DRIVERS, PRODUCT_CODE, SERVICE_KEY, UNINSTALL_KEY
from texts import ENGLISH, record_body

DEVICE = "COM7"
# Longer than a run takes here, far shorter than the harness's own bound.
RUN_BOUND = 60
SAME_PORT = "-s1 -PX:COM3 -VK:COM3"  # 106, or 101 for a copy that finds another holding the mutex
COPIES = 10
ROUNDS = 5
_STAMP = re.compile(rb"\d{2}/\d{2}/\d{4} \d{2}:\d{2}:\d{2}\r\n")


def record_codes(data):
    """The result codes of the whole records DATA consists of, in order; anything
    else (a cut or interleaved record, stray bytes) fails with its position."""
    bodies = {code: record_body(code, ENGLISH[code].encode("cp1252")) for code in (101, 106)}
    codes, pos = [], 0
    while pos < len(data):
        stamp = _STAMP.match(data, pos)
        if not stamp:
            raise AssertionError(f"no timestamp line at byte {pos}: {data[pos:pos + 60]!r}")
        pos = stamp.end()
        code = next((c for c, body in bodies.items() if data.startswith(body, pos)), None)
        if code is None:
            raise AssertionError(f"record {len(codes) + 1} is not whole at byte {pos}: {data[pos:pos + 80]!r}")
        codes.append(code)
        pos += len(bodies[code])
    return codes


class DeviceImagePathTests(InstallScenario):
    """The service's ImagePath names the device COM7 instead of a driver file."""

    def attach_device(self, p):
        """COM7 of the prefix becomes a pty that never sends a byte."""
        master, slave = os.openpty()
        self.addCleanup(os.close, master)
        self.addCleanup(os.close, slave)
        link = p.path / "dosdevices" / DEVICE.lower()
        if link.is_symlink() or link.exists():
            link.unlink()
        link.symlink_to(os.ttyname(slave))

    def run_bounded(self, p, args):
        try:
            return p.run_setup(args, timeout=RUN_BOUND).code
        except HarnessError as e:
            self.fail(f"setup.exe {args} did not end within {RUN_BOUND} s: {e}")

    def point_service_at(self, p, image_path):
        p.reg_add(SERVICE_KEY, "ImagePath", image_path, "REG_EXPAND_SZ")

    def test_bare_device_name_neither_hangs_nor_blocks_the_next_copy(self):
        p = self.prefix()
        self.attach_device(p)
        self.point_service_at(p, "\\??\\" + DEVICE)
        self.assertEqual(self.run_bounded(p, "-u1"), 0)
        self.assertEqual(self.run_bounded(p, "-u1"), 0, "a second copy found the instance still held")
        self.assertIsNone(p.read_bytes(START_DIR + r"\setup.log"))

    def test_device_name_in_the_drivers_folder_installs_as_on_a_clean_machine(self):
        p = self.prefix()
        self.attach_device(p)
        self.point_service_at(p, "\\??\\" + DRIVERS + "\\" + DEVICE + ".sys")
        self.assertEqual(self.run_bounded(p, "-s1 -PX:COM3"), 0)
        self.assertInstalled(p)
        self.assertCleanAfterSuccess(p)

    def test_device_namespace_behind_a_registered_package_is_removed_as_a_missing_driver(self):
        p = self.prefix()
        self.assertEqual(self.run_bounded(p, "-s1 -PX:COM3"), 0)
        self.assertInstalled(p)
        self.attach_device(p)
        self.point_service_at(p, "\\??\\\\\\.\\" + DEVICE)
        self.assertEqual(self.run_bounded(p, "-u1"), 0)
        self.assertFalse(self.key_exists(p, UNINSTALL_KEY + PRODUCT_CODE), "the registered package stayed")


class ConcurrentLogTests(InstallScenario):

    def test_ten_failing_copies_at_once_keep_every_record_whole(self):
        p = self.prefix()
        p.install_setup()
        p.mkdir(START_DIR)
        log = START_DIR + r"\setup.log"
        for round_number in range(1, ROUNDS + 1):
            with self.subTest(round=round_number):
                started = [p.start(lambda: p.run_setup(SAME_PORT)) for _ in range(COPIES)]
                codes = [s.wait().code for s in started]
                self.assertLessEqual(set(codes), {101, 106}, f"exit codes {codes}")
                data = p.read_bytes(log) or b""
                self.assertEqual(sorted(record_codes(data)), sorted(codes),
                                 f"setup.log does not hold one record per copy ({len(data)} bytes)")
            p.to_unix(log).unlink(missing_ok=True)
