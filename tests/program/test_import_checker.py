#!/usr/bin/env python3
"""The import check refuses what it must: a small program built here that
imports a Vista function and a DLL outside KnownDLLs, and the same program's
plain imports pass."""
import os
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import test_imports  # noqa: E402
from pe_image import PeImage  # noqa: E402


class ImportCheckerTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.work = tempfile.TemporaryDirectory()
        exe = os.path.join(cls.work.name, "newer.exe")
        subprocess.run(["i686-w64-mingw32-gcc-win32", "-D_WIN32_WINNT=0x0600", "-O1", "-s", "-o", exe,
                        os.path.join(HERE, "fixtures", "newer_imports.c"), "-lversion"], check=True)
        with open(exe, "rb") as f:
            cls.imports = PeImage(f.read()).imports()
        cls.catalogue = test_imports.read_catalogue(os.path.join(HERE, "windows_imports.txt"))

    @classmethod
    def tearDownClass(cls):
        cls.work.cleanup()

    def test_reader_finds_the_imports(self):
        self.assertIn("GetTickCount64", self.imports["KERNEL32.dll"])
        self.assertIn("GetFileVersionInfoSizeW", self.imports["VERSION.dll"])

    def test_newer_function_and_unknown_dll_are_refused(self):
        found = test_imports.problems(self.imports, self.catalogue, (5, 0))
        self.assertIn("KERNEL32.dll!GetTickCount64 needs Windows 6.0: look it up at run time", found)
        self.assertIn("VERSION.dll is not a KnownDLL: load it at run time from the system folder", found)

    def test_a_function_not_in_the_catalogue_is_refused(self):
        found = test_imports.problems({"KERNEL32.dll": ["CloseHandle", "MadeUpFunction"]}, self.catalogue, (5, 0))
        self.assertEqual(found, ["KERNEL32.dll!MadeUpFunction is not in windows_imports.txt"])

    def test_functions_are_not_checked_without_an_oldest_version(self):
        self.assertEqual(test_imports.problems({"kernel32.dll": ["GetTickCount64"]}, self.catalogue, None), [])


if __name__ == "__main__":
    unittest.main()
