"""The installed port assignment tool QxAsg.exe: port runs against ComDB and
its window."""

from test_package_install import ARBITER_KEY, PARAMETERS_KEY, PackageScenario

# (arguments, exit code, PX port, VK port, reserved ports afterwards), run in
# order on one machine where another device already holds COM1.
PORT_RUNS = [
    (["-q", "-PX:COM3"], 0, 3, None, {1, 3}),
    (["-q", "-VK:COM3"], 4, 3, None, {1, 3}),          # the PX family holds it
    (["-q", "-VK:COM1"], 4, 3, None, {1, 3}),          # another device holds it
    (["-q", "-VK:COM33"], 3, 3, None, {1, 3}),
    (["-q", "-PX:COM0"], 3, 3, None, {1, 3}),
    (["-q", "-PX:COM"], 1, 3, None, {1, 3}),
    (["-q", "-PX:COM3", "-VK:COM4"], 1, 3, None, {1, 3}),
    (["-q", "-PX:COM3"], 0, 3, None, {1, 3}),          # its own port again
    (["-q", "-VK:COM9"], 0, 3, 9, {1, 3, 9}),
    (["-q", "-PX:COM32"], 0, 32, 9, {1, 9, 32}),       # moving releases COM3
    (["-q", "-d1"], 0, None, None, {1}),
]


class PackageToolTests(PackageScenario):

    def ports(self, p):
        """(PX port, VK port, reserved port numbers) as the registry holds them."""
        recorded = []
        for name in ("PXPort", "VKPort"):
            value = self.value(p, PARAMETERS_KEY, name)
            recorded.append(None if value is None else int(value, 16))
        data = bytes.fromhex(self.value(p, ARBITER_KEY, "ComDB") or "")
        reserved = {i * 8 + bit + 1 for i, byte in enumerate(data) for bit in range(8) if byte >> bit & 1}
        return recorded[0], recorded[1], reserved

    def test_port_runs(self):
        p = self.prefix()
        self.assertEqual(self.install(p, self.put_package(p)), 0)
        p.reg_add(ARBITER_KEY, "ComDB", "01" + "00" * 31, kind="REG_BINARY")
        for args, code, px, vk, reserved in PORT_RUNS:
            with self.subTest(args=" ".join(args)):
                self.assertEqual(self.tool(p, args), code)
                self.assertEqual(self.ports(p), (px, vk, reserved))

    def test_window_shows_the_ports_and_closes_with_0(self):
        p = self.prefix()
        self.assertEqual(self.install(p, self.put_package(p)), 0)
        self.assertEqual(self.tool(p, ["-q", "-VK:COM12"]), 0)
        # The Start-menu shortcut starts the tool without arguments.
        for args in ([], ["-w"]):
            with self.subTest(args=args):
                watch = p.watch_boxes("COM Assignment Tool", timeout=60)
                self.assertEqual(self.tool(p, args), 0)
                report = watch.finish()
                self.assertEqual(report.status, 0, report.stderr)
                self.assertEqual([b.text for b in report.boxes],
                                 ["PX devices: no COM port assigned\r\nVK devices: COM12"], report.stderr)
