#!/usr/bin/env python3
"""Checks the deployment guide and its examples against the program itself.

The result codes come from src/sys/result_codes.h, their texts from
resources/strings.rc, the product code from src/sys/product.h, the versions
from resources/version.rc and the package authoring. docs/deployment.md
classifies every code (success, restart, retry later, do not retry, already
newer); the winget manifest, the Ansible task and the Intune app under
docs/deploy/ must treat each code as that table says.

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
    text = (root / "src/sys/result_codes.h").read_text()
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


def product_code(root):
    return re.search(r'PackageProductCode(?:\[\])? = L"(\{[0-9A-F-]+\})"', (root / "src/sys/product.h").read_text()).group(1)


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


def same_text(a, b):
    return " ".join(a.split()) == " ".join(b.split())


# ---- the guide --------------------------------------------------------------------

def guide_rows(root):
    """{code: (outcome, message)} of the guide's result code table."""
    text = (root / "docs/deployment.md").read_text(encoding="utf-8")
    section = text.split("## Result codes", 1)[1].split("\n## ", 1)[0]
    rows = {}
    for line in section.splitlines():
        cells = [c.strip() for c in line.strip().strip("|").split("|")]
        if len(cells) == 4 and re.fullmatch(r"-?\d+", cells[0]):
            code = int(cells[0])
            if code in rows:
                raise AssertionError(f"code {code} appears twice in the guide")
            rows[code] = (cells[1], cells[2])
    return rows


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

    def outcome(self, code):
        return self.guide[code][0]

    def codes_with(self, *outcomes):
        return sorted(c for c, (o, _) in self.guide.items() if o in outcomes)

    def assertSilentInstall(self, command_line):
        self.assertIn(run_mode(command_line), (1, 2), f"{command_line!r} is no unattended install")
        for option in ("-m", "-M"):
            self.assertNotIn(option, command_line, "a failure box would wait for a person")


class GuideTable(Sources, unittest.TestCase):

    def test_every_result_code_is_in_the_guide_once(self):
        self.assertEqual(sorted(self.guide), sorted(self.codes.values()))

    def test_outcomes(self):
        for code, (outcome, _) in self.guide.items():
            self.assertIn(outcome, OUTCOMES, f"code {code}")
        self.assertEqual(self.outcome(self.codes["ResultSuccess"]), "success")
        self.assertEqual(self.codes_with("success"), [self.codes["ResultSuccess"]])
        self.assertEqual(self.codes_with("restart"), sorted([self.restart_required, self.restart_started]))

    def test_messages_are_the_programs_english_texts(self):
        for code, (_, message) in self.guide.items():
            with self.subTest(code=code):
                expected = self.english.get(code, "")
                self.assertTrue(same_text(message, expected), f"{message!r} is not {expected!r}")
                if code != 0:
                    self.assertTrue(expected, f"code {code} has no text in the string tables")

    def test_detection_rule_and_platform(self):
        text = (self.root / "docs/deployment.md").read_text(encoding="utf-8")
        rule = " ".join(text.split("## Detection rule", 1)[1].split("\n## ", 1)[0].split())
        self.assertIn(r"CurrentVersion\Uninstall" + "\\" + product_code(self.root), rule)
        self.assertIn(f"version **{product_version(self.root)}** or later", rule)
        self.assertIn(rf"drivers\QxSer.sys` has file version **{file_version(self.root)}** or later", rule)
        self.assertIn("**32-bit Windows**", text)
        self.assertIn(f"ends with **{self.codes['ResultWow64']}**", text)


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
            self.assertFalse(set(listed) - set(self.codes.values()), f"language {language:#06x}")
            self.assertIn(self.restart_required, listed)


class Winget(Sources, unittest.TestCase):
    RESPONSES = {
        "retry later": {"installInProgress", "packageInUse", "packageInUseByApplication", "fileInUse"},
        "already newer": {"downgrade", "alreadyInstalled"},
        "do not retry": {"systemNotSupported", "invalidParameter", "contactSupport", "blockedByPolicy",
                         "missingDependency", "custom"},
    }

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.manifest = yaml.safe_load((cls.root / "docs/deploy/winget-manifest.yaml").read_text(encoding="utf-8"))
        cls.installers = cls.manifest["Installers"]

    def test_one_32_bit_exe_installer_with_silent_switches(self):
        self.assertEqual(len(self.installers), 1)
        installer = self.installers[0]
        self.assertEqual(installer["Architecture"], "x86")
        self.assertEqual(installer["InstallerType"], "exe")
        self.assertEqual(installer["Scope"], "machine")
        for mode in ("Silent", "SilentWithProgress"):
            self.assertSilentInstall(installer["InstallerSwitches"][mode])

    def test_identity(self):
        installer = self.installers[0]
        self.assertEqual(str(self.manifest["PackageVersion"]), product_version(self.root))
        self.assertEqual(installer["ProductCode"], product_code(self.root))
        entry, = installer["AppsAndFeaturesEntries"]
        self.assertEqual(entry["ProductCode"], product_code(self.root))
        self.assertEqual(str(entry["DisplayVersion"]), product_version(self.root))

    def test_expected_return_codes_follow_the_guide(self):
        installer = self.installers[0]
        responses = {}
        for entry in installer["ExpectedReturnCodes"]:
            code = entry["InstallerReturnCode"]
            self.assertNotIn(code, responses, f"{code} twice")
            responses[code] = entry["ReturnResponse"]
        self.assertEqual(sorted(responses), self.codes_with("restart", "retry later", "do not retry", "already newer"))
        self.assertEqual(responses[self.restart_required], "rebootRequiredToFinish")
        self.assertEqual(responses[self.restart_started], "rebootInitiated")
        for code, response in responses.items():
            if self.outcome(code) != "restart":
                self.assertIn(response, self.RESPONSES[self.outcome(code)], f"code {code}")
        self.assertFalse(installer.get("InstallerSuccessCodes"), "only 0 is plain success")


class Ansible(Sources, unittest.TestCase):

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.tasks = yaml.safe_load((cls.root / "docs/deploy/ansible-win_package.yml").read_text(encoding="utf-8"))
        cls.install = next(t for t in cls.tasks if "ansible.windows.win_package" in t)
        cls.package = cls.install["ansible.windows.win_package"]

    def test_silent_install_with_the_detection_rule(self):
        self.assertSilentInstall(self.package["arguments"])
        self.assertEqual(self.package["state"], "present")
        self.assertEqual(self.package["product_id"], product_code(self.root))
        self.assertTrue(self.package["creates_path"].endswith(r"\drivers\QxSer.sys"))
        self.assertEqual(self.package["creates_version"], file_version(self.root))
        self.assertIn("architecture", self.install["when"])

    def test_return_codes_follow_the_guide(self):
        self.assertEqual(sorted(self.package["expected_return_code"]),
                         self.codes_with("success", "restart", "already newer"))
        retried = sorted(int(n) for n in re.findall(r"\d+", self.install["until"].split("not in", 1)[1]))
        self.assertEqual(retried, self.codes_with("retry later"))
        self.assertGreater(self.install["retries"], 0)

    def test_restart_when_one_is_required(self):
        reboot = next(t for t in self.tasks if "ansible.windows.win_reboot" in t)
        self.assertEqual([int(n) for n in re.findall(r"\d+", reboot["when"])], [self.restart_required])


class Intune(Sources, unittest.TestCase):
    TYPES = {"success": "success", "retry later": "retry", "do not retry": "failed", "already newer": "success"}

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.app = json.loads((cls.root / "docs/deploy/intune-win32-app.json").read_text(encoding="utf-8"))

    def test_command_lines_and_architecture(self):
        self.assertSilentInstall(self.app["installCommandLine"])
        self.assertIn(run_mode(self.app["uninstallCommandLine"]), (4, 5))
        self.assertEqual(self.app["applicableArchitectures"], "x86")

    def test_return_codes_follow_the_guide(self):
        types = {}
        for entry in self.app["returnCodes"]:
            self.assertNotIn(entry["returnCode"], types, f"{entry['returnCode']} twice")
            types[entry["returnCode"]] = entry["type"]
        self.assertEqual(sorted(types), sorted(self.guide))
        self.assertEqual(types[self.restart_required], "softReboot")
        self.assertEqual(types[self.restart_started], "hardReboot")
        for code, kind in types.items():
            if self.outcome(code) != "restart":
                self.assertEqual(kind, self.TYPES[self.outcome(code)], f"code {code}")

    def test_detection_rules(self):
        rules = {r["@odata.type"].rsplit(".", 1)[1]: r for r in self.app["detectionRules"]}
        registry, files = rules["win32LobAppRegistryDetection"], rules["win32LobAppFileSystemDetection"]
        self.assertTrue(registry["keyPath"].endswith("\\Uninstall\\" + product_code(self.root)))
        self.assertEqual((registry["valueName"], registry["detectionType"], registry["operator"]),
                         ("DisplayVersion", "version", "greaterThanOrEqual"))
        self.assertEqual(registry["detectionValue"], product_version(self.root))
        self.assertEqual((files["fileOrFolderName"], files["detectionType"], files["operator"]),
                         ("QxSer.sys", "version", "greaterThanOrEqual"))
        self.assertTrue(files["path"].endswith(r"\drivers"))
        self.assertEqual(files["detectionValue"], file_version(self.root))


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--root", type=Path, default=ROOT, help="the repository to check")
    args, rest = parser.parse_known_args()
    Sources.root = args.root.resolve()
    program = unittest.main(argv=[sys.argv[0]] + rest, exit=False, verbosity=1)
    return 0 if program.result.wasSuccessful() else 1


if __name__ == "__main__":
    sys.exit(main())
