"""A person double-clicks setup.exe: the package's wizard, then the COM
Assignment Tool, worked through their windows as a person would, in English
and in Japanese."""

import sys

from harness import REPO
from test_install import PROGRAM_DIR, START_DIR, InstallScenario
from test_package_install import PKG, PRODUCT_CODE, SERVICE_KEY, UNINSTALL_KEY, PackageScenario
from test_package_tool import keys

sys.path.insert(0, str(REPO / "resources/package"))
import wizard  # noqa: E402

PRODUCT = "NORVA RAVILINK Serial Emulation Driver Ver.2.00a"
JA = {"LC_ALL": "ja_JP.UTF-8"}


def page_texts(lang):
    """The wizard's texts in LANG as the windows show them: the product's name
    filled in, no access-key ampersands."""
    return {key: text.replace("[ProductName]", PRODUCT).replace("&", "")
            for key, text in wizard.TEXTS[lang].items()}


EN, JP = page_texts("en"), page_texts("ja")
WIZARD = EN["Setup"]
NEWER_TEXT = {"en": "Unable to install because a newer version of this product is already installed.",
              "ja": "この製品の新しいバージョンが既にインストールされているため、インストールできません。"}
ERROR_BOX = {"en": "Error", "ja": "エラー"}
TOOL = {"en": "COM Assignment Tool", "ja": "COMポート割り当てツール"}
ASSIGNED = {"en": "The COM ports are assigned.", "ja": "COMポートを割り当てました。"}
IDC_PX, IDC_VK, IDC_STATUS = 1001, 1002, 1003


class WizardTests(InstallScenario):

    def test_double_click_install_through_the_wizard_then_the_port_tool(self):
        p = self.prefix()
        run = p.start(lambda: p.run_setup(""))

        welcome, _ = p.controls(WIZARD, within=EN["Accept"], timeout=90)
        self.assertEqual(welcome["Install"], ("Button", False), "Install waits for the licence")
        # The licence is there (its text does not cross processes under Wine;
        # the pictures show it).
        self.assertIn(("RichEdit20W", True), welcome.values())
        p.ui("click", WIZARD, EN["Accept"])
        # The progress page may pass in a moment: a hold waiting for it from
        # before the click stops it there, so it is seen however fast the install.
        progress = p.hold_still(WIZARD, within=EN["Installing"], timeout=90, wait=False)
        p.press(WIZARD, "Install", within=EN["Accept"])
        progress.wait_ready("held", 120)
        self.assertEqual(progress.release(), 0)
        p.ui("wait", WIZARD, within=EN["InstalledTitle"], timeout=120)
        p.press(WIZARD, "Finish", within=EN["InstalledTitle"])

        # After a first install, setup.exe opens the tool, ready for the keyboard:
        # PX COM3, VK COM5, Enter applies, Esc closes.
        self.assertEqual(p.ui("focus", TOOL["en"], timeout=60), [str(IDC_PX)], "the tool has the keyboard focus")
        keys(p, *["Down"] * 3, "Tab", *["Down"] * 5, "Return")
        p.ui("wait", TOOL["en"], within=ASSIGNED["en"])
        items = p.ui("items", TOOL["en"], f"#{IDC_PX}")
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
        p.ui("wait", WIZARD, within=EN["Accept"], timeout=90)
        p.press(WIZARD, "Cancel", within=EN["Accept"], then=EN["AreYouSure"])
        p.press(WIZARD, "No", within=EN["AreYouSure"])
        # Back on the welcome page; this time cancel for good.
        p.press(WIZARD, "Cancel", within=EN["Accept"], then=EN["AreYouSure"])
        p.press(WIZARD, "Yes", within=EN["AreYouSure"], then=EN["CancelledTitle"])
        p.press(WIZARD, "Finish", within=EN["CancelledTitle"])

        self.assertEqual(run.wait().code, 0, "a cancelled install is no failure")
        self.assertFalse(self.key_exists(p, UNINSTALL_KEY + PRODUCT_CODE))
        self.assertFalse(self.key_exists(p, SERVICE_KEY))
        self.assertIsNone(p.read_bytes(START_DIR + r"\setup.log"))
        self.assertFalse(p.exists(PROGRAM_DIR + r"\setupAllLog.log"))
        self.assertFalse(p.exists(r"C:\Program Files\NORVA"), "no file was installed")


class LifeCycleTests(InstallScenario):
    """Install, a second double-click, a removal through the package's own
    dialogs: each page in the person's language says what happens and what
    happened, and nothing of the other language shows."""

    def life_cycle(self, lang, env):
        t, other = (EN, JP) if lang == "en" else (JP, EN)
        title = t["Setup"]
        p = self.prefix()

        def page(within, timeout=90):
            texts, _ = p.controls(title, within=within, timeout=timeout)
            for text in texts:
                self.assertNotIn(text, other.values(), "a text of the other language")
            return texts

        run = p.start(lambda: p.run_setup("", env=env))
        welcome = page(t["Accept"])
        self.assertIn(t["WelcomeTitle"], welcome)
        self.assertEqual(welcome[t["Install"]], ("Button", False))
        p.ui("click", title, t["Accept"])
        progress = p.hold_still(title, within=t["Installing"], timeout=90, wait=False)
        p.press(title, t["Install"], within=t["Accept"])
        progress.wait_ready("held", 120)
        self.assertEqual(progress.release(), 0)
        finish = page(t["InstalledTitle"], timeout=120)
        self.assertIn(t["InstalledBody"], finish)
        p.press(title, t["Finish"], within=t["InstalledTitle"])
        p.ui("click", TOOL[lang], "#1", timeout=60)  # the tool opens after a first install; closed unchanged
        self.assertEqual(run.wait().code, 0)
        self.assertInstalled(p)

        # A second double-click repairs, and promises no tool.
        run = p.start(lambda: p.run_setup("", env=env))
        repair = page(t["RepairTitle"])
        self.assertIn(t["RepairBody"], repair)
        self.assertNotIn(t["Accept"], repair)
        progress = p.hold_still(title, within=t["Repairing"], timeout=90, wait=False)
        p.press(title, t["Repair"], within=t["RepairTitle"])
        progress.wait_ready("held", 120)
        self.assertEqual(progress.release(), 0)
        repaired = page(t["RepairedTitle"], timeout=120)
        self.assertIn(t["RepairedBody"], repaired)
        self.assertNotIn(t["InstalledTitle"], repaired)
        p.press(title, t["Finish"], within=t["RepairedTitle"])
        self.assertEqual(run.wait().code, 0)
        self.assertInstalled(p)

        # Removal with the package's own dialogs, as Programs and Features may start it.
        run = p.start(lambda: p.msiexec(["/x" + PRODUCT_CODE], env=env))
        removed = page(t["RemovedTitle"], timeout=120)
        self.assertIn(t["RemovedBody"], removed)
        self.assertNotIn(t["InstalledTitle"], removed)
        p.press(title, t["Finish"], within=t["RemovedTitle"])
        self.assertEqual(run.wait().code, 0)
        self.assertFalse(self.key_exists(p, UNINSTALL_KEY + PRODUCT_CODE))
        self.assertFalse(self.key_exists(p, SERVICE_KEY))

    def test_english_install_repair_and_removal(self):
        self.life_cycle("en", None)

    def test_japanese_install_repair_and_removal(self):
        self.life_cycle("ja", JA)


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
                    p.ui("click", WIZARD, EN["Accept"], within=EN["Accept"], timeout=90)
                    p.press(WIZARD, "Install", then=EN["InstalledTitle"], timeout=120)
                    p.press(WIZARD, "Finish", within=EN["InstalledTitle"])
                    self.assertEqual(run.wait().code, 0)
                text = p.read_bytes(PKG + "\\" + log).decode("cp1252", errors="replace")
                self.assertIn("Property(S): ProductCode = " + PRODUCT_CODE, text, "the log lists properties")
                self.assertEqual("Property(S): REBOOT = ReallySuppress" in text, suppressed)
                self.assertEqual(self.uninstall(p), 0)

    def refused_install(self, lang, env):
        """The package's error action in a full-UI run: the message in the
        person's language (Wine shows it in a plain box of its own, not in the
        ErrorDialog), then the failure page, then 1603 with the newer
        edition untouched."""
        t = EN if lang == "en" else JP
        p = self.prefix()
        newer = self.put_package(p, "variants/setup-2.0.9.msi")
        self.assertEqual(self.install(p, newer), 0)
        msi = self.put_package(p)
        run = p.start(lambda: p.msiexec((), cwd=PKG, cmdline=f'/i "{msi}"', env=env))
        text = NEWER_TEXT[lang]
        box = ERROR_BOX[lang]
        p.ui("wait", box, within=text, timeout=60)
        p.press(box, "OK", within=text, then=None)
        p.press(t["Setup"], t["Finish"], within=t["FailedTitle"])
        self.assertEqual(run.wait().code, 1603)
        self.assertEqual(self.driver_version(p), "2.0.9.0")
        self.assertFalse(self.key_exists(p, UNINSTALL_KEY + PRODUCT_CODE))

    def test_a_refused_install_ends_on_the_failure_page(self):
        self.refused_install("en", None)

    def test_a_refused_install_says_why_in_japanese(self):
        self.refused_install("ja", JA)

    def test_programs_and_features_entry(self):
        """The uninstall entry carries the product's icon in the sizes the list
        and its views show, its size and its folder."""
        p = self.prefix()
        msi = self.put_package(p)
        self.assertEqual(self.install(p, msi), 0)
        key = UNINSTALL_KEY + PRODUCT_CODE
        folder = self.install_folder(p)
        self.assertEqual(self.value(p, key, "InstallLocation"), folder)
        icon = self.value(p, key, "DisplayIcon")
        self.assertEqual(icon, folder + "RAVILINK.ico")
        data = p.read_bytes(icon)
        count = int.from_bytes(data[4:6], "little")
        self.assertEqual(sorted(data[6 + 16 * i] for i in range(count)), [16, 32, 48])
        # Windows Installer costs EstimatedSize itself; Wine's leaves it 0 and
        # writes the package's ARPSIZE as "Size", in kilobytes.
        size = int(self.value(p, key, "Size"))
        installed = sum(f.stat().st_size for f in p.to_unix(folder).rglob("*") if f.is_file())
        self.assertGreaterEqual(size * 1024, installed, "at least what lies in the install folder")
        self.assertLess(size * 1024, 2 * p.to_unix(msi).stat().st_size)
