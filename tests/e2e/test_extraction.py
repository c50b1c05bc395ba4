"""setup.exe writes its embedded package to the temporary folder as setup.msi
before every msiexec.exe run: byte for byte, over a stale file, and not over a
file another program holds open."""

from test_install import START_DIR, InstallScenario
from test_package_install import PRODUCT_CODE, UNINSTALL_KEY
from texts import split_records


class ExtractionTests(InstallScenario):

    def temp_msi(self, p):
        return self.temp_dir(p).rsplit("\\", 1)[0] + r"\setup.msi"

    def test_written_file_is_the_package_and_replaces_a_longer_stale_one(self):
        p = self.prefix()
        # A newer edition registered without its driver: the install runs and
        # fails, so the written package stays for inspection.
        newer = self.put_package(p, "variants/setup-2.0.9.msi")
        self.assertEqual(p.msiexec((), cwd=r"C:\pkg", cmdline=f'/i "{newer}" /qn').code, 0)
        stale = b"stale package " * 200000
        p.write_bytes(self.temp_msi(p), stale)

        self.assertEqual(p.run_setup("-s1").code, 200)
        written = p.read_bytes(self.temp_msi(p))
        expected = (self.packages / "setup.msi").read_bytes()
        self.assertLess(len(expected), len(stale))
        self.assertEqual(len(written), len(expected))
        self.assertTrue(written == expected, "setup.msi differs from the embedded package")

    def test_file_held_open_by_another_program_gives_1001_and_stays(self):
        p = self.prefix()
        self.assertEqual(p.run_setup("-s1").code, 0)
        p.write_bytes(self.temp_msi(p), b"old package")
        holder = p.hold_file(self.temp_msi(p))
        try:
            code = p.run_setup("-u2").code  # the full removal repairs from a fresh copy first
        finally:
            holder.release()
        self.assertEqual(code, 1001)
        self.assertEqual(p.read_bytes(self.temp_msi(p)), b"old package")
        self.assertTrue(self.key_exists(p, UNINSTALL_KEY + PRODUCT_CODE), "nothing may be removed")
        split_records(p.read_bytes(START_DIR + r"\setup.log"), [(1001, b"Internal error.")])
