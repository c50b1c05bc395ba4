"""A person double-clicks setup.exe: the package's wizard, then the COM
Assignment Tool, worked through their windows as a person would."""

from test_install import PROGRAM_DIR, START_DIR, InstallScenario
from test_package_install import PKG, PRODUCT_CODE, SERVICE_KEY, UNINSTALL_KEY, PackageScenario
from test_package_tool import keys

WIZARD = "NORVA RAVILINK Serial Emulation Driver Ver.2.00a Setup"
ACCEPT = "I accept the terms of the licence"
PROGRESS = "Installing NORVA RAVILINK Serial Emulation Driver Ver.2.00a"
FINISHED = "NORVA RAVILINK Serial Emulation Driver Ver.2.00a is installed"
CANCELLED = "Setup was cancelled"
FAILED = "Setup failed"
NEWER_TEXT = "Unable to install because a newer version of this product is already installed."
ARE_YOU_SURE = "Are you sure you want to cancel the NORVA RAVILINK Serial Emulation Driver Ver.2.00a installation?"
TOOL = "COM Assignment Tool"
IDC_PX, IDC_VK, IDC_STATUS = 1001, 1002, 1003


class WizardTests(InstallScenario):

    def test_double_click_install_through_the_wizard_then_the_port_tool(self):
        p = self.prefix()
        run = p.start(lambda: p.run_setup(""))

        welcome, _ = p.controls(WIZARD, within=ACCEPT, timeout=90)
        self.assertEqual(welcome["Install"], ("Button", False), "Install waits for the licence")
        # The licence is there (its text does not cross processes under Wine;
        # the pictures show it).
        self.assertIn(("RichEdit20W", True), welcome.values())
        p.ui("click", WIZARD, ACCEPT)
        # The progress page may pass in a moment: a hold waiting for it from
        # before the click stops it there, so it is seen however fast the install.
        progress = p.hold_still(WIZARD, within=PROGRESS, timeout=90, wait=False)
        p.press(WIZARD, "Install", within=ACCEPT)
        progress.wait_ready("held", 120)
        self.assertEqual(progress.release(), 0)
        p.ui("wait", WIZARD, within=FINISHED, timeout=120)
        p.press(WIZARD, "Finish", within=FINISHED)

        # After a first install, setup.exe opens the tool, ready for the keyboard:
        # PX COM3, VK COM5, Enter applies, Esc closes.
        self.assertEqual(p.ui("focus", TOOL, timeout=60), [str(IDC_PX)], "the tool has the keyboard focus")
        keys(p, *["Down"] * 3, "Tab", *["Down"] * 5, "Return")
        p.ui("wait", TOOL, within="The COM ports are assigned.")
        items = p.ui("items", TOOL, f"#{IDC_PX}")
        self.assertIn("*COM3", items)
        self.assertIn("COM5 (VK devices)", items)
        keys(p, "Escape")

        self.assertEqual(run.wait().code, 0)
        self.assertInstalled(p)
        self.assertEqual(self.ports(p), ("0x3", "0x5", "14000000"))
        self.assertCleanAfterSuccess(p)

    def test_cancel_on_the_welcome_page_installs_nothing(self):
        p = self.prefix()
        run = p.start(lambda: p.run_setup(""))
        p.ui("wait", WIZARD, within=ACCEPT, timeout=90)
        p.press(WIZARD, "Cancel", within=ACCEPT, then=ARE_YOU_SURE)
        p.press(WIZARD, "No", within=ARE_YOU_SURE)
        # Back on the welcome page; this time cancel for good.
        p.press(WIZARD, "Cancel", within=ACCEPT, then=ARE_YOU_SURE)
        p.press(WIZARD, "Yes", within=ARE_YOU_SURE, then=CANCELLED)
        p.press(WIZARD, "Finish", within=CANCELLED)

        self.assertEqual(run.wait().code, 0, "a cancelled install is no failure")
        self.assertFalse(self.key_exists(p, UNINSTALL_KEY + PRODUCT_CODE))
        self.assertFalse(self.key_exists(p, SERVICE_KEY))
        self.assertIsNone(p.read_bytes(START_DIR + r"\setup.log"))
        self.assertFalse(p.exists(PROGRAM_DIR + r"\setupAllLog.log"))
        self.assertFalse(p.exists(r"C:\Program Files\NORVA"), "no file was installed")


class WizardPackageTests(PackageScenario):

    def test_only_quiet_runs_suppress_the_restart(self):
        """The package's own rule, seen in the installer's log: /qn and /qb runs
        hold REBOOT=ReallySuppress, a run through the wizard does not."""
        p = self.prefix()
        msi = self.put_package(p)
        for level, suppressed in [("/qn", True), ("/qb", True), ("", False)]:
            with self.subTest(ui=level or "full"):
                log = f"{level[1:] or 'full'}.log"
                command = f'/i "{msi}" {level} DISABLEADVTSHORTCUTS=1 /l* {log}'
                if level:
                    self.assertEqual(p.msiexec((), cwd=PKG, cmdline=command).code, 0)
                else:
                    run = p.start(lambda: p.msiexec((), cwd=PKG, cmdline=command))
                    p.ui("click", WIZARD, ACCEPT, within=ACCEPT, timeout=90)
                    p.press(WIZARD, "Install", then=FINISHED, timeout=120)
                    p.press(WIZARD, "Finish", within=FINISHED)
                    self.assertEqual(run.wait().code, 0)
                text = p.read_bytes(PKG + "\\" + log).decode("cp1252", errors="replace")
                self.assertIn("Property(S): ProductCode = " + PRODUCT_CODE, text, "the log lists properties")
                self.assertEqual("Property(S): REBOOT = ReallySuppress" in text, suppressed)
                self.assertEqual(self.uninstall(p), 0)

    def test_a_refused_install_ends_on_the_failure_page(self):
        """The package's error action in a full-UI run: the message (Wine shows it
        in a plain box titled "Error", not in the ErrorDialog), then the
        failure page, then 1603 with the newer edition untouched."""
        p = self.prefix()
        newer = self.put_package(p, "variants/setup-2.0.9.msi")
        self.assertEqual(self.install(p, newer), 0)
        msi = self.put_package(p)
        run = p.start(lambda: p.msiexec((), cwd=PKG, cmdline=f'/i "{msi}"'))
        p.ui("wait", "Error", within=NEWER_TEXT, timeout=60)
        p.press("Error", "OK", within=NEWER_TEXT, then=None)
        p.press(WIZARD, "Finish", within=FAILED)
        self.assertEqual(run.wait().code, 1603)
        self.assertEqual(self.driver_version(p), "2.0.9.0")
        self.assertFalse(self.key_exists(p, UNINSTALL_KEY + PRODUCT_CODE))
