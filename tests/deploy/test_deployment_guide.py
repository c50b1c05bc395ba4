#!/usr/bin/env python3
"""Checks the deployment guide and its examples against the program itself.

The result codes come from src/sys/result_codes.h, their texts from
resources/strings.rc, the product code from src/package/product.h, the versions
from resources/version.rc and the package authoring. docs/deployment.md
classifies every code (success, restart, retry later, do not retry, already
newer) and says which command lines can end with it; the winget manifest,
the Ansible play and the Intune app under docs/deploy/ must treat each code
their command lines can end with as that table says, and no other.

    test_deployment_guide.py [--root REPO]
"""
import argparse
import json
import re
import sys
import unittest
from pathlib import Path

import yaml

ROOT = Path(__file__).resolve().parents[2]
OUTCOMES = {"success", "restart", "retry later", "do not retry", "already newer"}


# ---- the program's own sources ---------------------------------------------------

def result_codes(root):
    """{constant name: value} of every ResultCode constant."""
    text = (root / "src/sys/result_codes.h").read_text()
    return {name: int(value) for name, value in re.findall(r"constexpr ResultCode (\w+) = (-?\d+);", text)}


def text_ids(root):
    """{constant name: value} of the string ids that are not result codes."""
    text = (root / "src/package/product.h").read_text()
    return {name: int(value) for name, value in re.findall(r"constexpr int (\w+Id) = (\d+);", text)}


def _rc_text(quoted):
    out, i = [], 0
    escapes = {"r": "\r", "n": "\n", "t": "\t", "\\": "\\", '"': '"'}
    while i < len(quoted):
        c = quoted[i]
        if c == "\\" and i + 1 < len(quoted) and quoted[i + 1] in escapes:
            out.append(escapes[quoted[i + 1]])
            i += 2
        elif c == '"' and quoted[i + 1:i + 2] == '"':
            out.append('"')
            i += 2
        else:
            out.append(c)
            i += 1
    return "".join(out)


def string_tables(root):
    """{language id: {string id: text}} of the program's string tables."""
    tables, current = {}, None
    for line in (root / "resources/strings.rc").read_text(encoding="utf-8").splitlines():
        m = re.match(r"LANGUAGE 0x(\w+), 0x(\w+)", line)
        if m:
            current = tables.setdefault(int(m.group(1), 16) | int(m.group(2), 16) << 10, {})
            continue
        m = re.match(r'\s+(\d+) "(.*)"$', line)
        if m and current is not None:
            current[int(m.group(1))] = _rc_text(m.group(2))
    return tables


def upgrade_code(root):
    return re.search(r'^UPGRADE_CODE = "(\{[0-9A-F-]+\})"', (root / "resources/package/authoring.py").read_text(), re.M).group(1)


def product_name(root):
    """The package's ProductName: what its uninstall entry shows as DisplayName."""
    return re.search(r'^PRODUCT_NAME = "(.+)"', (root / "resources/package/authoring.py").read_text(), re.M).group(1)


def tool_port_run_codes(root):
    """The exit codes a port run of the tool (-q -PX:COM<n>) can end with."""
    text = (root / "resources/package/src/qxasg.c").read_text()
    values = {name: int(v) for name, v in re.findall(r"(Tool\w+) = (\d+)", text)}
    codes = {values["ToolBadArguments"]}
    for function in ("ParsePort", "AssignPort"):
        body = text.split(f"static ToolResult {function}(", 1)[1].split("\n}\n", 1)[0]
        codes |= {values[name] for name in re.findall(r"return (Tool\w+);", body)}
    return codes


def product_code(root):
    return re.search(r'PackageProductCode(?:\[\])? = L"(\{[0-9A-F-]+\})"', (root / "src/package/product.h").read_text()).group(1)


def file_version(root):
    m = re.search(r"^FILEVERSION (\d+),(\d+),(\d+),(\d+)", (root / "resources/version.rc").read_text(), re.M)
    return ".".join(m.groups())


def product_version(root):
    m = re.search(r'^PRODUCT_VERSION = "([\d.]+)"', (root / "resources/package/authoring.py").read_text(), re.M)
    return m.group(1)


def run_mode(command_line):
    """The RunMode setup.exe reads from a command line: first of a fixed list, anywhere."""
    for option, mode in (("-s1", 1), ("-S1", 1), ("-s2", 2), ("-S2", 2), ("-s3", 3), ("-S3", 3),
                         ("-u1", 4), ("-U1", 4), ("-u2", 5), ("-U2", 5)):
        if option in command_line:
            return mode
    return 0


def runs_of(command_line):
    """What the guide's "Runs" column calls the runs of a command line."""
    mode = run_mode(command_line)
    kinds = {"every run"}
    if mode in (1, 2, 3):
        kinds.add("installs")
    if mode in (4, 5):
        kinds.add("uninstalls")
    if "-PX" in command_line or "-VK" in command_line:
        kinds.add("`-PX`/`-VK`")
    option = {1: "-s1", 2: "-s2", 3: "-s3", 4: "-u1", 5: "-u2"}.get(mode)
    if option:
        kinds.add(f"`{option}`")
    return kinds


def same_text(a, b):
    return " ".join(a.split()) == " ".join(b.split())


# ---- the guide --------------------------------------------------------------------

def guide_section(root, title):
    text = (root / "docs/deployment.md").read_text(encoding="utf-8")
    return text.split(f"## {title}", 1)[1].split("\n## ", 1)[0]


def table_rows(section, columns):
    """The rows of the tables in a section whose first cell is a number."""
    for line in section.splitlines():
        cells = [c.strip() for c in line.strip().strip("|").split("|")]
        if len(cells) == columns and re.fullmatch(r"-?\d+", cells[0]):
            yield int(cells[0]), cells[1:]


def guide_rows(root):
    """{code: (outcome, message, runs)} of the guide's result code table."""
    rows = {}
    for code, (outcome, runs, message, _) in table_rows(guide_section(root, "Result codes"), 5):
        if code in rows:
            raise AssertionError(f"code {code} appears twice in the guide")
        rows[code] = (outcome, message, {r.strip() for r in runs.split(",")})
    return rows


# Codes that have a text but end no run: the tool's failed driver
# registration (206) happens only over no installed driver, and that install
# turns every failure into 200.
NO_EXIT_CODES = {"ResultDriverInstallFailed"}


class Sources:
    root = ROOT

    @classmethod
    def setUpClass(cls):
        cls.codes = result_codes(cls.root)
        cls.tables = string_tables(cls.root)
        cls.english = cls.tables[0x0409]
        cls.guide = guide_rows(cls.root)
        cls.restart_required = cls.codes["ResultRestartRequired"]
        cls.restart_started = cls.codes["ResultRestartStarted"]
        cls.busy = cls.codes["ResultInstallerBusy"]
        cls.exit_codes = {v for k, v in cls.codes.items() if k not in NO_EXIT_CODES}

    def outcome(self, code):
        return self.guide[code][0]

    def codes_with(self, *outcomes, runs=None):
        """The guide's codes of these outcomes; with RUNS (command lines) only
        those that one of them can end with."""
        kinds = set().union(*(runs_of(r) for r in runs)) if runs else None
        return sorted(c for c, (o, _, r) in self.guide.items()
                      if o in outcomes and (kinds is None or r & kinds))

    def assertSilentInstall(self, command_line):
        self.assertIn(run_mode(command_line), (1, 2), f"{command_line!r} is no unattended install")
        for option in ("-m", "-M"):
            self.assertNotIn(option, command_line, "a failure box would wait for a person")


class GuideTable(Sources, unittest.TestCase):

    def test_every_exit_code_is_in_the_guide_once(self):
        self.assertEqual(sorted(self.guide), sorted(self.exit_codes))

    def test_outcomes(self):
        kinds = {"every run", "installs", "uninstalls", "`-PX`/`-VK`", "`-s1`", "`-s3`", "`-u1`", "`-u2`"}
        for code, (outcome, _, runs) in self.guide.items():
            self.assertIn(outcome, OUTCOMES, f"code {code}")
            self.assertLessEqual(runs, kinds, f"code {code}")
        self.assertEqual(self.outcome(self.codes["ResultSuccess"]), "success")
        self.assertEqual(self.codes_with("success"), [self.codes["ResultSuccess"]])
        self.assertEqual(self.codes_with("restart"), sorted([self.restart_required, self.restart_started]))
        self.assertEqual(self.outcome(self.busy), "retry later")
        self.assertEqual(self.codes_with("already newer", runs=["-s2"]), [], "-s2 takes a newer driver as 0")

    def test_messages_are_the_programs_english_texts(self):
        for code, (_, message, _) in self.guide.items():
            with self.subTest(code=code):
                expected = self.english.get(code, "")
                self.assertTrue(same_text(message, expected), f"{message!r} is not {expected!r}")
                if code != 0:
                    self.assertTrue(expected, f"code {code} has no text in the string tables")

    def test_detection_rule_and_platform(self):
        text = (self.root / "docs/deployment.md").read_text(encoding="utf-8")
        rule = " ".join(guide_section(self.root, "Detection rule").split())
        first = rule.split(". ", 1)[0]
        self.assertIn("this edition or a later one", first)
        self.assertIn(rf"drivers\QxSer.sys` has file version **{file_version(self.root)}** or later", first)
        self.assertNotIn(product_code(self.root), first, "a later edition has a product code of its own")
        self.assertIn(f"upgrade code `{upgrade_code(self.root)}`", rule)
        self.assertIn("**32-bit Windows**", text)
        self.assertIn(f"ends with **{self.codes['ResultWow64']}**", text)

    def test_ports_section_gives_the_tools_commands_and_codes(self):
        section = guide_section(self.root, "Ports")
        commands = re.findall(r"^\"%ProgramFiles%\\NORVA\\RAVILINK\\QxAsg\.exe\" -q -(PX|VK):COM\d+$", section, re.M)
        self.assertEqual(sorted(commands), ["PX", "VK"])
        self.assertEqual({code for code, _ in table_rows(section, 2)}, tool_port_run_codes(self.root))


class HelpBox(Sources, unittest.TestCase):

    def test_help_texts_are_no_result_codes_and_exist_in_both_languages(self):
        help_ids = {v for k, v in text_ids(self.root).items() if k.startswith("Help")}
        self.assertTrue(help_ids)
        self.assertFalse(help_ids & set(self.codes.values()))
        for language, table in self.tables.items():
            for string_id in help_ids:
                self.assertTrue(table.get(string_id), f"string {string_id} missing in language {language:#06x}")

    def test_codes_listed_in_the_help_box_are_result_codes(self):
        codes_id = text_ids(self.root)["HelpCodesTextId"]
        for language, table in self.tables.items():
            listed = [int(n) for line in table[codes_id].split("\r\n")
                      for n in re.findall(r"\d+", line.split("\t")[0]) if "\t" in line]
            self.assertTrue(listed, f"language {language:#06x}")
            self.assertEqual(sorted(listed), sorted(self.exit_codes), f"language {language:#06x}")

    def test_options_say_how_to_change_a_port(self):
        options_id = text_ids(self.root)["HelpOptionsTextId"]
        for language, table in self.tables.items():
            self.assertIn("QxAsg.exe -q -PX:COMn", table[options_id], f"language {language:#06x}")


class Winget(Sources, unittest.TestCase):
    RESPONSES = {
        "retry later": {"installInProgress", "packageInUse", "packageInUseByApplication", "fileInUse"},
        "do not retry": {"systemNotSupported", "invalidParameter", "contactSupport", "blockedByPolicy",
                         "missingDependency", "custom"},
    }

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.manifest = yaml.safe_load((cls.root / "docs/deploy/winget-manifest.yaml").read_text(encoding="utf-8"))
        cls.installers = cls.manifest["Installers"]
        cls.installer = cls.installers[0]

    def test_one_32_bit_exe_installer_with_a_silent_switch_only(self):
        self.assertEqual(len(self.installers), 1)
        self.assertEqual(self.installer["Architecture"], "x86")
        self.assertEqual(self.installer["InstallerType"], "exe")
        self.assertEqual(self.installer["Scope"], "machine")
        self.assertSilentInstall(self.installer["InstallerSwitches"]["Silent"])
        # A silent run shows no progress: offering it would promise a window.
        self.assertEqual(self.installer["InstallModes"], ["silent"])
        self.assertNotIn("SilentWithProgress", self.installer["InstallerSwitches"])
        # Listed OS architectures stop winget before setup.exe can answer 103.
        self.assertNotIn("UnsupportedOSArchitectures", self.installer)
        self.assertNotIn("UnsupportedOSArchitectures", self.manifest)

    def test_identity_as_the_uninstall_entry_shows_it(self):
        self.assertEqual(str(self.manifest["PackageVersion"]), product_version(self.root))
        self.assertEqual(self.installer["ProductCode"], product_code(self.root))
        entry, = self.installer["AppsAndFeaturesEntries"]
        self.assertEqual(entry["DisplayName"], product_name(self.root))
        self.assertEqual(entry["ProductCode"], product_code(self.root))
        self.assertEqual(entry["UpgradeCode"], upgrade_code(self.root))
        self.assertEqual(str(entry["DisplayVersion"]), product_version(self.root))

    def test_expected_return_codes_are_those_the_switch_can_end_with(self):
        responses = {}
        for entry in self.installer["ExpectedReturnCodes"]:
            code = entry["InstallerReturnCode"]
            self.assertNotIn(code, responses, f"{code} twice")
            responses[code] = entry["ReturnResponse"]
        switch = [self.installer["InstallerSwitches"]["Silent"]]
        self.assertEqual(sorted(responses), self.codes_with("restart", "retry later", "do not retry", runs=switch))
        self.assertEqual(responses[self.restart_required], "rebootRequiredToFinish")
        self.assertEqual(responses[self.restart_started], "rebootInitiated")
        self.assertEqual(responses[self.busy], "installInProgress")
        for code, response in responses.items():
            if self.outcome(code) != "restart":
                self.assertIn(response, self.RESPONSES[self.outcome(code)], f"code {code}")
        self.assertFalse(self.installer.get("InstallerSuccessCodes"), "only 0 is plain success")


class Ansible(Sources, unittest.TestCase):

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        plays = yaml.safe_load((cls.root / "docs/deploy/ansible-win_package.yml").read_text(encoding="utf-8"))
        cls.tasks = [task for play in plays for task in play["tasks"]]
        cls.install = next(t for t in cls.tasks if "ansible.windows.win_package" in t)
        cls.package = cls.install["ansible.windows.win_package"]

    def test_installed_means_this_edition_or_a_later_one(self):
        # win_package's creates_path replaces the product_id answer and its
        # creates_version is an equality test: neither may stand in for
        # "this version or later".
        self.assertSilentInstall(self.package["arguments"])
        self.assertEqual(self.package["state"], "present")
        self.assertEqual(self.package["product_id"], product_code(self.root))
        self.assertFalse({"creates_path", "creates_version", "creates_service"} & set(self.package))
        probe = self.tasks[self.tasks.index(self.install) - 1]
        self.assertIn(r"System32\drivers\QxSer.sys", probe["ansible.windows.win_powershell"]["script"])
        guard = [c for c in self.install["when"] if probe["register"] in c]
        self.assertEqual(guard, [f"{probe['register']}.output[0] is version('{file_version(self.root)}', '<')"])
        self.assertTrue(any("architecture" in c for c in self.install["when"]))

    def test_return_codes_follow_the_guide(self):
        runs = [self.package["arguments"]]
        self.assertEqual(sorted(self.package["expected_return_code"]),
                         self.codes_with("success", "restart", "already newer", runs=runs))
        retried = sorted(int(n) for n in re.findall(r"\d+", self.install["until"].split("not in", 1)[1]))
        self.assertEqual(retried, self.codes_with("retry later", runs=runs))
        self.assertGreater(self.install["retries"], 0)

    def test_restart_after_either_restart_code(self):
        # win_package sets reboot_required for 3010 only.
        reboot = next(t for t in self.tasks if "ansible.windows.win_reboot" in t)
        self.assertEqual(sorted(int(n) for n in re.findall(r"\d+", reboot["when"])),
                         sorted([self.restart_required, self.restart_started]))


class Intune(Sources, unittest.TestCase):
    TYPES = {"success": "success", "retry later": "retry", "do not retry": "failed", "already newer": "failed"}
    # Intune's own defaults for a new Win32 app, kept beside the program's.
    DEFAULTS = {0: "success", 1707: "success", 3010: "softReboot", 1641: "hardReboot", 1618: "retry"}

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.app = json.loads((cls.root / "docs/deploy/intune-win32-app.json").read_text(encoding="utf-8"))

    def test_command_lines_and_requirements(self):
        self.assertSilentInstall(self.app["installCommandLine"])
        self.assertIn(run_mode(self.app["uninstallCommandLine"]), (4, 5))
        self.assertEqual(self.app["allowedArchitectures"], "x86")
        self.assertNotIn("applicableArchitectures", self.app, "superseded by allowedArchitectures")
        self.assertRegex(self.app["minimumSupportedWindowsRelease"], r"^\d{4}$|^\d{2}H\d$")

    def test_return_codes_are_intunes_defaults_and_the_guides(self):
        types = {}
        for entry in self.app["returnCodes"]:
            self.assertNotIn(entry["returnCode"], types, f"{entry['returnCode']} twice")
            types[entry["returnCode"]] = entry["type"]
        for code, kind in self.DEFAULTS.items():
            self.assertEqual(types.get(code), kind, f"Intune's default for {code}")
        runs = [self.app["installCommandLine"], self.app["uninstallCommandLine"]]
        ours = {c: k for c, k in types.items() if c in self.guide}
        self.assertEqual(sorted(ours), self.codes_with(*OUTCOMES, runs=runs))
        self.assertEqual(set(types) - set(ours), set(self.DEFAULTS) - set(self.guide))
        for code, kind in ours.items():
            if self.outcome(code) != "restart":
                self.assertEqual(kind, self.TYPES[self.outcome(code)], f"code {code}")

    def test_detection_rule_is_this_edition_or_a_later_one(self):
        rule, = self.app["detectionRules"]
        self.assertEqual(rule["@odata.type"], "#microsoft.graph.win32LobAppFileSystemDetection")
        self.assertEqual((rule["fileOrFolderName"], rule["detectionType"], rule["operator"]),
                         ("QxSer.sys", "version", "greaterThanOrEqual"))
        self.assertTrue(rule["path"].endswith(r"\drivers"))
        self.assertEqual(rule["detectionValue"], file_version(self.root))


class PortNotes(Sources, unittest.TestCase):
    RULE = "set only when the run changed the driver's major version or the family has no port yet"

    def test_each_example_says_when_ports_are_set_and_how_to_change_them(self):
        command, = re.findall(r'^(".*QxAsg\.exe" -q -PX:COM\d+)$', guide_section(self.root, "Ports"), re.M)
        texts = {
            "winget": (self.root / "docs/deploy/winget-manifest.yaml").read_text(encoding="utf-8"),
            "ansible": (self.root / "docs/deploy/ansible-win_package.yml").read_text(encoding="utf-8"),
            "intune": json.loads((self.root / "docs/deploy/intune-win32-app.json").read_text(encoding="utf-8"))["notes"],
        }
        for example, text in texts.items():
            words = " ".join(text.replace("#", " ").split())
            self.assertIn(self.RULE, words, example)
            self.assertIn(command, words, example)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--root", type=Path, default=ROOT, help="the repository to check")
    args, rest = parser.parse_known_args()
    Sources.root = args.root.resolve()
    program = unittest.main(argv=[sys.argv[0]] + rest, exit=False, verbosity=1)
    return 0 if program.result.wasSuccessful() else 1


if __name__ == "__main__":
    sys.exit(main())
