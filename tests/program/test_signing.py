#!/usr/bin/env python3
"""Signing: the signed i686 build (builds.py, with a throwaway certificate)
signs its package and then setup.exe (SHA-256); osslsigncode accepts both, the
program carries exactly the signed package as RT_RCDATA 116, and the package
before signing is the unsigned build's package byte for byte.

    test_signing.py WORK UNSIGNED_PACKAGE
"""
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from pe_image import PeImage  # noqa: E402

WORK = UNSIGNED_PACKAGE = None


def verify(path, ca):
    return subprocess.run(["osslsigncode", "verify", "-CAfile", ca, "-in", path],
                          capture_output=True, text=True)


class SignedBuildTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.work = tempfile.mkdtemp(prefix="ravilink-sign-")
        cls.cert = os.path.join(WORK, "cert.pem")
        cls.build = os.path.join(WORK, "another-build-folder")
        cls.exe = os.path.join(cls.build, "setup.exe")
        cls.msi = os.path.join(cls.build, "package", "setup.msi")

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.work, ignore_errors=True)

    def assertVerified(self, path):
        result = verify(path, self.cert)
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        self.assertRegex(result.stdout, r"Message digest algorithm\s*: SHA256")
        self.assertIn("Subject: /CN=RAVILINK test signer", result.stdout)

    def test_program_and_package_are_signed(self):
        self.assertVerified(self.exe)
        self.assertVerified(self.msi)

    def test_program_carries_the_signed_package(self):
        with open(self.exe, "rb") as f:
            carried = PeImage(f.read()).resource(10, 116)
        with open(self.msi, "rb") as f:
            self.assertEqual(carried, f.read())
        extracted = os.path.join(self.work, "carried.msi")
        with open(extracted, "wb") as f:
            f.write(carried)
        self.assertVerified(extracted)

    def test_a_changed_package_fails_verification(self):
        with open(self.msi, "rb") as f:
            data = bytearray(f.read())
        # A byte of the product's name in the string pool: inside a stream the
        # signature covers, wherever the file's free sectors fall.
        at = data.find(b"RAVILINK Serial Emulation Driver")
        self.assertGreater(at, 0)
        data[at] ^= 0xFF
        changed = os.path.join(self.work, "changed.msi")
        with open(changed, "wb") as f:
            f.write(data)
        self.assertNotEqual(verify(changed, self.cert).returncode, 0)

    def test_signing_changes_nothing_else(self):
        with open(self.msi + ".unsigned", "rb") as f, open(UNSIGNED_PACKAGE, "rb") as g:
            self.assertEqual(f.read(), g.read(), "the package before signing differs from the unsigned build's")


if __name__ == "__main__":
    WORK, UNSIGNED_PACKAGE = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    unittest.main(argv=sys.argv[:1])
