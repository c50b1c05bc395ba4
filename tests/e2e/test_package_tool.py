"""The installed port assignment tool QxAsg.exe: port runs against ComDB and
its window."""

import os
import subprocess

from test_package_install import ARBITER_KEY, PARAMETERS_KEY, PackageScenario

TOOL = "COM Assignment Tool"
TOOL_JA = "COMポート割り当てツール"
IDC_PX, IDC_VK = 1001, 1002
MESSAGE = "#65535"  # a message box's text
# The question on closing with a choice nobody applied, as uidrive reads it.
ASK_APPLY = {"en": r"The COM ports you chose are not applied yet.\r\nApply them before closing?",
             "ja": r"選択したCOMポートはまだ適用されていません。\r\n閉じる前に適用しますか？"}


def keys(p, *names):
    """Types NAMES (xdotool's key names) on the scenario's display, as a person
    at the keyboard: they reach whatever window has the keyboard focus."""
    env = {"DISPLAY": p.display, "PATH": os.environ.get("PATH", "/usr/bin:/bin")}
    subprocess.run(["xdotool", "key", "--delay", "150", *names], env=env, check=True, timeout=60,
                   stdin=subprocess.DEVNULL, capture_output=True)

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

    def open_window(self, p, args=("-w",), env=None):
        """Starts the tool's window; returns the started run."""
        tool = self.install_folder(p) + "QxAsg.exe"
        return p.start(lambda: p.run(tool, list(args), env=env))

    def test_window_shows_the_ports_in_the_users_language(self):
        p = self.prefix()
        self.assertEqual(self.install(p, self.put_package(p)), 0)
        p.reg_add(ARBITER_KEY, "ComDB", "01" + "00" * 31, kind="REG_BINARY")  # COM1: another device
        self.assertEqual(self.tool(p, ["-q", "-VK:COM12"]), 0)
        # The Start-menu shortcut starts the tool without arguments.
        for args, env, title, close, px_items, vk_items in [
            ((), None, "COM Assignment Tool", "Close",
             ["*(no COM port)", "COM1 (in use)", "COM2", "COM12 (VK devices)"], ["COM1 (in use)", "*COM12"]),
            (("-w",), {"LC_ALL": "ja_JP.UTF-8"}, "COMポート割り当てツール", "閉じる",
             ["*(COMポートなし)", "COM1 (使用中)", "COM2", "COM12 (VKデバイス)"], ["COM1 (使用中)", "*COM12"]),
        ]:
            with self.subTest(args=args, env=env):
                run = self.open_window(p, args, env)
                px = p.ui("items", title, f"#{IDC_PX}", timeout=60)
                vk = p.ui("items", title, f"#{IDC_VK}")
                p.ui("click", title, close)
                self.assertEqual(run.wait().code, 0)
                self.assertEqual(len(px), 33)
                self.assertEqual(len(vk), 32)
                for item in px_items:
                    self.assertIn(item, px)
                for item in vk_items:
                    self.assertIn(item, vk)

    def test_window_refuses_one_port_for_both_families(self):
        p = self.prefix()
        self.assertEqual(self.install(p, self.put_package(p)), 0)
        run = self.open_window(p)
        p.ui("pick", TOOL, f"#{IDC_PX}", "COM4", timeout=60)
        p.ui("pick", TOOL, f"#{IDC_VK}", "COM4")
        p.ui("click", TOOL, "Apply")
        p.ui("wait", TOOL, within="PX devices and VK devices cannot use the same COM port.")
        self.assertEqual(self.ports(p), (None, None, set()), "nothing was written")

        # The choice stays on screen to be corrected; a port another device
        # holds is refused by the same rules as "-q -VK:COM<n>".
        p.reg_add(ARBITER_KEY, "ComDB", "0002" + "00" * 30, kind="REG_BINARY")  # COM10
        p.ui("pick", TOOL, f"#{IDC_VK}", "COM10")
        p.ui("click", TOOL, "Apply")
        p.ui("wait", TOOL, within="The COM port is already reserved by another device.")
        self.assertEqual(self.ports(p), (4, None, {4, 10}), "PX went first and stays")
        # COM10 stays chosen and unapplied: closing asks, and No discards it.
        p.ui("click", TOOL, "Close")
        self.assertEqual(p.controls(TOOL, within=MESSAGE)[1][0xFFFF], ASK_APPLY["en"])
        p.press(TOOL, "No", within="No", then=None)
        self.assertEqual(run.wait().code, 4, "closed after a refused change")
        self.assertEqual(self.ports(p), (4, None, {4, 10}))

    def test_keyboard_alone(self):
        """Enter applies, the window has the focus as it opens, and Esc with a
        choice nobody applied asks first: Esc (Cancel) stays, N discards, Enter
        (Yes) applies."""
        p = self.prefix()
        self.assertEqual(self.install(p, self.put_package(p)), 0)
        run = self.open_window(p)
        self.assertEqual(p.ui("focus", TOOL, timeout=60), [str(IDC_PX)], "the PX list has the focus")
        # PX: "(no COM port)", COM1, COM2, COM3; VK: "(no COM port)", COM1 ... COM5.
        keys(p, *["Down"] * 3, "Tab", *["Down"] * 5, "Return")
        p.ui("wait", TOOL, within="The COM ports are assigned.")
        self.assertEqual(self.ports(p), (3, 5, {3, 5}))

        keys(p, "Down", "Escape")  # VK: COM6, not applied
        self.assertEqual(p.controls(TOOL, within=MESSAGE)[1][0xFFFF], ASK_APPLY["en"])
        keys(p, "Escape")
        p.ui("gone", TOOL, within=MESSAGE)
        p.ui("focus", TOOL)
        keys(p, "Escape")
        p.ui("wait", TOOL, within=MESSAGE)
        keys(p, "n")
        self.assertEqual(run.wait().code, 0, "the last Apply succeeded")
        self.assertEqual(self.ports(p), (3, 5, {3, 5}), "No discards")

        # Japanese: the same question in the user's language; Enter is Yes.
        run = self.open_window(p, env={"LC_ALL": "ja_JP.UTF-8"})
        self.assertEqual(p.ui("focus", TOOL_JA, timeout=60), [str(IDC_PX)])
        keys(p, "Down", "Escape")  # PX: COM4
        self.assertEqual(p.controls(TOOL_JA, within=MESSAGE)[1][0xFFFF], ASK_APPLY["ja"])
        keys(p, "Return")
        self.assertEqual(run.wait().code, 0)
        self.assertEqual(self.ports(p), (4, 5, {4, 5}), "Yes applies before closing")

        # Nothing chosen, nothing asked.
        run = self.open_window(p)
        p.ui("focus", TOOL, timeout=60)
        keys(p, "Escape")
        self.assertEqual(run.wait().code, 0)
