"""What the deployment guide (docs/deployment.md) tells an administrator,
done under Wine with the real package: removals with a later edition
installed, and the port change command exactly as the guide writes it."""

import re

from harness import REPO
from test_install import PROGRAM_DIR, START_DIR, InstallScenario
from test_package_install import DRIVERS, PRODUCT_CODE, SERVICE_KEY, UNINSTALL_KEY, USB_SERVICE_KEY

LATER_CODE = "{0123A17A-7273-4720-8664-6125C527D06D}"
GUIDE = REPO / "docs/deployment.md"


def guide_port_commands():
    """{family: command line} of the port tool as the guide's Ports section writes them."""
    section = GUIDE.read_text(encoding="utf-8").split("## Ports", 1)[1].split("\n## ", 1)[0]
    return {m.group(1): m.group(0) for m in re.finditer(r"^\".*QxAsg\.exe\" -q -(PX|VK):COM\d+$", section, re.M)}


class LaterEditionRemovalTests(InstallScenario):

    def later_edition(self, p):
        later = self.put_package(p, "variants/setup-2.0.9.msi")
        self.assertEqual(self.install(p, later), 0)
        self.assertEqual(self.driver_version(p), "2.0.9.0")
        return {
            "later": p.reg_key(UNINSTALL_KEY + LATER_CODE, recursive=True),
            "service": p.reg_key(SERVICE_KEY, recursive=True),
            "usb": p.reg_key(USB_SERVICE_KEY, recursive=True),
            "driver": p.read_bytes(DRIVERS + r"\QxSer.sys"),
        }

    def check_removal_leaves_it(self, option):
        p = self.prefix()
        before = self.later_edition(p)
        self.assertIsNotNone(before["usb"])
        run = p.run_setup(option, text=True)
        self.assertEqual(run.code, 108)
        self.assertIn("Newer RAVILINK Driver is already installed.", run.text)
        after = {
            "later": p.reg_key(UNINSTALL_KEY + LATER_CODE, recursive=True),
            "service": p.reg_key(SERVICE_KEY, recursive=True),
            "usb": p.reg_key(USB_SERVICE_KEY, recursive=True),
            "driver": p.read_bytes(DRIVERS + r"\QxSer.sys"),
        }
        self.assertEqual(after, before, "the later edition is left as it was")
        self.assertFalse(self.key_exists(p, UNINSTALL_KEY + PRODUCT_CODE), "no repair laid this edition down")
        self.assertFalse(p.exists(PROGRAM_DIR + r"\setupAllLog.log"), "no installer log is begun")
        self.assertFalse(p.exists(self.temp_dir(p).rsplit("\\", 1)[0] + r"\setup.msi"))
        self.assertIn(b"ResultCode = 108 \r\n", p.read_bytes(START_DIR + r"\setup.log"))

    def test_u1_runs_nothing_and_ends_with_108(self):
        self.check_removal_leaves_it("-u1")

    def test_u2_runs_nothing_and_ends_with_108(self):
        self.check_removal_leaves_it("-u2")


class PortChangeTests(InstallScenario):

    def run_guide_line(self, p, line, program_files):
        """Runs one line of the guide through cmd, with %ProgramFiles% naming the
        folder the package installs under (on 32-bit Windows, %ProgramFiles%)."""
        p.write_bytes(r"C:\ports\change.cmd",
                      f'@set "ProgramFiles={program_files}"\r\n@{line}\r\n@exit /b %ERRORLEVEL%\r\n'.encode())
        return p.run(r"C:\windows\system32\cmd.exe", cmdline=r"/c C:\ports\change.cmd").code

    def test_the_guides_command_changes_the_ports_of_an_installed_driver(self):
        commands = guide_port_commands()
        self.assertEqual(sorted(commands), ["PX", "VK"])
        p = self.prefix()
        self.assertEqual(p.run_setup("-s2 -PX:COM3 -VK:COM4").code, 0)
        self.assertEqual(self.ports(p), ("0x3", "0x4", "0C000000"))

        # Installed and both ports set: the same install with other ports ends
        # with 0 and moves nothing, as the guide says.
        self.assertEqual(p.run_setup("-s2 -PX:COM7 -VK:COM8").code, 0)
        self.assertEqual(self.ports(p), ("0x3", "0x4", "0C000000"))

        folder = self.install_folder(p)
        self.assertTrue(folder.endswith("\\NORVA\\RAVILINK\\"), folder)
        program_files = folder[:-len("NORVA\\RAVILINK\\")].rstrip("\\")
        self.assertEqual(self.run_guide_line(p, commands["PX"], program_files), 0)
        self.assertEqual(self.run_guide_line(p, commands["VK"], program_files), 0)
        self.assertEqual(self.ports(p), ("0x5", "0x6", "30000000"), "the old ports are released")

        # A port another device reserved: 4, and nothing changes.
        p.reg_add(r"HKLM\SYSTEM\CurrentControlSet\Control\COM Name Arbiter", "ComDB", "3001" + "00" * 30,
                  "REG_BINARY")
        reserved = commands["PX"].replace("COM5", "COM9")
        self.assertNotEqual(reserved, commands["PX"])
        self.assertEqual(self.run_guide_line(p, reserved, program_files), 4)
        self.assertEqual(self.ports(p), ("0x5", "0x6", "30010000"))
