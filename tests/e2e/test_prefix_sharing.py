"""Scenario prefixes share the template's program images by hard link. A file
changed through such a link would change the template, and with it every later
scenario: nothing a scenario does may reach it."""

import hashlib
import os
import stat
import tempfile
from pathlib import Path

import harness
from harness import ScenarioCase, WinePrefix, make_prefix, written_through
from test_install import InstallScenario
from test_package_install import PRODUCT_CODE, SERVICE_KEY, UNINSTALL_KEY

KERNEL = "drive_c/windows/system32/kernel32.dll"
# A shared image no run of the scenario below loads.
OVERWRITTEN = r"C:\windows\system32\xcopy.exe"


def snapshot(root):
    """{relative path: what it is} for everything below ROOT: a link's target; a
    folder's mode and time; a file's mode, size, time and bytes' digest."""
    entries = {}
    for top, dirs, files in os.walk(root):
        for name in dirs + files:
            path = Path(top) / name
            st = os.lstat(path)
            if stat.S_ISLNK(st.st_mode):
                what = ("link", os.readlink(path))
            elif stat.S_ISDIR(st.st_mode):
                what = ("folder", st.st_mode, st.st_mtime_ns)
            else:
                what = ("file", st.st_mode, st.st_size, st.st_mtime_ns,
                        hashlib.sha256(path.read_bytes()).hexdigest())
            entries[str(path.relative_to(root))] = what
    return entries


class SharedTemplateTests(InstallScenario):

    def test_install_upgrade_and_uninstall_leave_the_template_as_it_was(self):
        template = self.cfg.template
        before = snapshot(template)
        p = self.prefix()
        self.assertEqual(os.stat(p.path / KERNEL).st_ino, os.stat(template / KERNEL).st_ino,
                         "the prefix shares nothing with the template: this run shows nothing")
        self.assertNotEqual(os.stat(p.path / "system.reg").st_ino, os.stat(template / "system.reg").st_ino)

        older = self.put_package(p, "variants/setup-1.5.0.msi")
        self.assertEqual(self.install(p, older), 0)
        self.assertEqual(self.driver_version(p), "1.5.0.0")
        self.assertEqual(p.run_setup("-s1 -PX:COM3").code, 0)
        self.assertInstalled(p)
        # A scenario planting a system file over one of the template's.
        p.write_bytes(OVERWRITTEN, b"planted")
        self.assertEqual(p.run_setup("-u2").code, 0)
        self.assertFalse(self.key_exists(p, UNINSTALL_KEY + PRODUCT_CODE))
        self.assertFalse(self.key_exists(p, SERVICE_KEY))

        p.close()
        self.assertNotEqual((p.path / "system.reg").read_bytes(), (template / "system.reg").read_bytes(),
                            "the runs left the prefix's registry as the template's: they wrote nothing")
        self.assertEqual(p.read_bytes(OVERWRITTEN), b"planted")
        after = snapshot(template)
        self.assertEqual(sorted(k for k in before.keys() ^ after.keys()), [])
        self.assertEqual([k for k in before if before[k] != after[k]], [])


class PrefixMakingTests(ScenarioCase):
    """make_prefix and its guard on a small template of their own."""

    needs_setup = False

    def setUp(self):
        super().setUp()
        work = tempfile.TemporaryDirectory()
        self.addCleanup(work.cleanup)
        self.work = Path(work.name)
        self.template = self.work / "template"
        for name, data in (("system.reg", b"WINE REGISTRY"), ("drive_c/windows/win.ini", b"[windows]"),
                           ("drive_c/windows/system32/shared.dll", b"MZ image"),
                           ("drive_c/windows/system32/Note.EXE", b"MZ other image")):
            (self.template / name).parent.mkdir(parents=True, exist_ok=True)
            (self.template / name).write_bytes(data)
        (self.template / "dosdevices").mkdir()
        os.symlink("../drive_c", self.template / "dosdevices/c:")
        os.symlink("/", self.template / "dosdevices/z:")
        cfg = harness.Config(setup_exe=self.work / "setup.exe", helpers=self.work, work=self.work,
                             template=self.template)
        self.p = WinePrefix(cfg, "scenario")
        self.p.root.mkdir()
        self.p.shared = make_prefix(self.template, self.p.path)

    def test_images_are_shared_and_everything_else_is_copied(self):
        self.assertEqual(sorted(self.p.shared),
                         ["drive_c/windows/system32/Note.EXE", "drive_c/windows/system32/shared.dll"])
        for name in self.p.shared:
            self.assertEqual(os.stat(self.p.path / name).st_ino, os.stat(self.template / name).st_ino, name)
        for name in ("system.reg", "drive_c/windows/win.ini"):
            self.assertNotEqual(os.stat(self.p.path / name).st_ino, os.stat(self.template / name).st_ino, name)
            self.assertEqual((self.p.path / name).read_bytes(), (self.template / name).read_bytes(), name)
        self.assertEqual(os.readlink(self.p.path / "dosdevices/c:"), "../drive_c")
        self.assertEqual(os.readlink(self.p.path / "dosdevices/z:"), "/")
        self.assertEqual(written_through(self.template, self.p.shared), [])

    def test_a_write_in_place_through_a_shared_link_is_found(self):
        with open(self.p.path / "drive_c/windows/system32/shared.dll", "r+b") as f:
            f.write(b"PE")
        self.assertEqual(written_through(self.template, self.p.shared), ["drive_c/windows/system32/shared.dll"])
        with self.assertRaises(harness.TemplateWrittenThrough):
            self.p.close()

    def test_the_harness_writes_a_shared_file_as_the_prefixs_own(self):
        self.p.write_bytes(r"C:\windows\system32\shared.dll", b"planted")
        self.assertEqual(self.p.read_bytes(r"C:\windows\system32\shared.dll"), b"planted")
        self.assertEqual((self.template / "drive_c/windows/system32/shared.dll").read_bytes(), b"MZ image")
        self.assertEqual(written_through(self.template, self.p.shared), [])
