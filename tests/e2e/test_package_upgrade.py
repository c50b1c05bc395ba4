"""The package over other editions of itself (same upgrade code): an older one
is removed within the install, a newer one stops the install untouched."""

from test_package_install import (DRIVERS, PKG, PRODUCT_CODE, SERVICE_KEY, UNINSTALL_KEY, USB_SERVICE_KEY,
                                  PackageScenario)

OLDER_CODE = "{6332A446-B227-414B-AF24-414C834520D5}"
NEWER_CODE = "{0123A17A-7273-4720-8664-6125C527D06D}"


class PackageUpgradeTests(PackageScenario):

    def products(self, p):
        """Product codes with an uninstall key."""
        out = p.reg_key(UNINSTALL_KEY.rstrip("\\")) or ""
        return {line.rsplit("\\", 1)[1] for line in out.splitlines() if line.rstrip().endswith("}")}

    def state(self, p):
        """What an install must not touch: registrations, driver, files."""
        files = {}
        for root in (r"C:\Program Files (x86)", r"C:\Program Files", DRIVERS, self.temp_dir(p).rsplit("\\", 1)[0]):
            base = p.to_unix(root)
            for f in base.rglob("*"):
                if f.is_file():
                    files[str(f)] = f.read_bytes()
        return {
            "products": self.products(p),
            "service": p.reg_key(SERVICE_KEY, recursive=True),
            "usb": p.reg_key(USB_SERVICE_KEY, recursive=True),
            "files": files,
        }

    def test_older_edition_is_removed_by_the_install(self):
        p = self.prefix()
        older = self.put_package(p, "variants/setup-1.5.0.msi")
        msi = self.put_package(p)
        self.assertEqual(self.install(p, older), 0)
        self.assertEqual(self.driver_version(p), "1.5.0.0")
        self.assertIn(OLDER_CODE, self.products(p))

        self.assertEqual(self.install(p, msi), 0)
        products = self.products(p)
        self.assertNotIn(OLDER_CODE, products)
        self.assertIn(PRODUCT_CODE, products)
        self.assertEqual(self.driver_version(p), "2.0.8.0")
        self.assertTrue(p.exists(self.install_folder(p) + "QxAsg.exe"))

    def test_newer_edition_stops_the_install_and_nothing_changes(self):
        p = self.prefix()
        newer = self.put_package(p, "variants/setup-2.0.9.msi")
        msi = self.put_package(p)
        self.assertEqual(self.install(p, newer), 0)
        self.assertEqual(self.driver_version(p), "2.0.9.0")
        log = p.to_unix(PKG + r"\setupAllLog.log")
        log.unlink()
        before = self.state(p)

        self.assertEqual(self.install(p, msi), 1603)
        after = self.state(p)
        self.assertEqual(after["products"], before["products"])
        self.assertEqual(after["service"], before["service"])
        self.assertEqual(after["usb"], before["usb"])
        self.assertEqual(sorted(after["files"]), sorted(before["files"]))
        self.assertEqual(after["files"], before["files"])
        self.assertEqual(self.driver_version(p), "2.0.9.0")
        # Stopped by the package's own upgrade rule, before any file action.
        text = log.read_bytes().decode("latin-1")
        self.assertIn("Found application: " + NEWER_CODE, text)
        self.assertIn("NEWERPRODUCTFOUND = " + NEWER_CODE, text)
        self.assertNotIn("InstallFiles", text)
