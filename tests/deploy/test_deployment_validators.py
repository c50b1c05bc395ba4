#!/usr/bin/env python3
"""Runs each engine's own validator over the deployment examples.

The winget manifest against the JSON schema of its manifest version (kept in
docs/deploy/schema/), the Ansible play through `ansible-playbook
--syntax-check` (which resolves every module against the installed
collections) and `ansible-lint`. Each check is also shown to refuse a
damaged copy, so that a validator that accepts anything cannot pass.

    test_deployment_validators.py [--root REPO]
"""
import argparse
import copy
import json
import os
import shutil
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

import jsonschema
import yaml

ROOT = Path(__file__).resolve().parents[2]


class Examples:
    root = ROOT


class WingetSchema(Examples, unittest.TestCase):

    @classmethod
    def setUpClass(cls):
        cls.manifest = yaml.safe_load((cls.root / "docs/deploy/winget-manifest.yaml").read_text(encoding="utf-8"))
        version = cls.manifest["ManifestVersion"]
        schema_file = cls.root / f"docs/deploy/schema/manifest.{cls.manifest['ManifestType']}.{version}.json"
        cls.schema = json.loads(schema_file.read_text(encoding="utf-8"))
        jsonschema.Draft202012Validator.check_schema(cls.schema)
        cls.validator = jsonschema.Draft202012Validator(cls.schema)

    def errors(self, manifest):
        return [f"{'/'.join(map(str, e.absolute_path))}: {e.message}" for e in self.validator.iter_errors(manifest)]

    def test_manifest_is_valid_against_its_schema(self):
        self.assertTrue(self.schema["$id"].endswith(f".{self.manifest['ManifestVersion']}.schema.json"))
        self.assertEqual(self.errors(self.manifest), [])

    def test_schema_refuses_what_winget_refuses(self):
        cases = {
            "0 among the expected codes": lambda m: m["Installers"][0]["ExpectedReturnCodes"].append(
                {"InstallerReturnCode": 0, "ReturnResponse": "custom"}),
            "an unknown response": lambda m: m["Installers"][0]["ExpectedReturnCodes"][0].update(
                ReturnResponse="retryLater"),
            "an unknown install mode": lambda m: m["Installers"][0]["InstallModes"].append("progress"),
            "no installer hash": lambda m: m["Installers"][0].pop("InstallerSha256"),
        }
        for what, damage in cases.items():
            manifest = copy.deepcopy(self.manifest)
            damage(manifest)
            self.assertNotEqual(self.errors(manifest), [], what)


class AnsiblePlay(Examples, unittest.TestCase):
    PLAY = "ansible-win_package.yml"

    def setUp(self):
        # Both tools write caches under HOME and the current folder: a
        # folder of the test's own keeps the repository and the user's home clean.
        self.work = Path(tempfile.mkdtemp(prefix="ansible-check-"))
        self.addCleanup(shutil.rmtree, self.work, ignore_errors=True)
        self.text = (self.root / "docs/deploy" / self.PLAY).read_text(encoding="utf-8")

    def run_tool(self, args, text):
        (self.work / self.PLAY).write_text(text, encoding="utf-8")
        env = dict(os.environ, HOME=str(self.work), ANSIBLE_NOCOLOR="1", NO_COLOR="1")
        return subprocess.run(args + [self.PLAY], cwd=self.work, env=env, capture_output=True, text=True,
                              timeout=300)

    def syntax_check(self, text):
        return self.run_tool(["ansible-playbook", "--syntax-check", "-i", "localhost,"], text)

    def lint(self, text):
        return self.run_tool(["ansible-lint", "--offline", "--nocolor", "-p"], text)

    def test_syntax_check_passes(self):
        result = self.syntax_check(self.text)
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)

    def test_syntax_check_resolves_every_module(self):
        damaged = self.text.replace("ansible.windows.win_package:", "ansible.windows.win_packages:")
        self.assertNotEqual(damaged, self.text)
        result = self.syntax_check(damaged)
        self.assertNotEqual(result.returncode, 0)
        self.assertIn("couldn't resolve module/action", result.stderr)

    def test_lint_passes(self):
        result = self.lint(self.text)
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)

    def test_lint_refuses_an_unnamed_task(self):
        damaged = self.text.replace("- name: Restart to finish the driver install", "-")
        self.assertNotEqual(damaged, self.text)
        result = self.lint(damaged)
        self.assertNotEqual(result.returncode, 0)
        self.assertIn("name[missing]", result.stdout)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--root", type=Path, default=ROOT, help="the repository to check")
    args, rest = parser.parse_known_args()
    Examples.root = args.root.resolve()
    program = unittest.main(argv=[sys.argv[0]] + rest, exit=False, verbosity=1)
    return 0 if program.result.wasSuccessful() else 1


if __name__ == "__main__":
    sys.exit(main())
