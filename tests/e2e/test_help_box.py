"""setup.exe /? under Wine: the help box, and nothing else happens."""

import threading
import time

from harness import ScenarioCase
from test_package_install import PRODUCT_CODE, UNINSTALL_KEY, PackageScenario
from texts import CAPTION, MUTEX

JA = {"LC_ALL": "ja_JP.UTF-8"}


class HelpTests(PackageScenario):
    needs_setup = True

    def setUp(self):
        ScenarioCase.setUp(self)
        PackageScenario.setUp(self)

    def help_text(self, p, lang):
        """The box text as the program's own string tables give it."""
        parts = []
        for string_id in (12000, 12001):
            _, text, _ = p.wine([p.cfg.helper("runexit.exe"), "--string", r"C:\setup\setup.exe", string_id, lang])
            self.assertTrue(text, f"string {string_id} in language {lang} is empty")
            parts.append(text)
        return "\r\n\r\n".join(parts)

    def assertNothingDone(self, p):
        self.assertFalse(self.key_exists(p, UNINSTALL_KEY + PRODUCT_CODE))
        self.assertIsNone(p.read_bytes(r"C:\start\setup.log"))
        self.assertFalse(p.exists(r"C:\setup\setupAllLog.log"))
        self.assertFalse(p.exists(self.temp_dir(p).rsplit("\\", 1)[0] + r"\setup.msi"))

    def test_help_box_in_english_and_japanese_installs_nothing(self):
        p = self.prefix()
        p.install_setup()
        table = [("/?", None, "0x0409"), ("-s1 -PX:COM3 --help", None, "0x0409"), ("-u2 -m -?", JA, "0x0411"),
                 ("/HELP -s1 -PX:COM3 -VK:COM3", None, "0x0409")]
        for args, env, lang in table:
            with self.subTest(args=args):
                watch = p.watch_boxes(CAPTION, timeout=60)
                code = p.run_setup(args, env=env).code
                report = watch.finish()
                self.assertEqual(code, 0)
                self.assertEqual(report.status, 0, f"not exactly one box: {report.stderr}")
                self.assertEqual(report.boxes[0].text, self.help_text(p, lang))
                self.assertEqual(report.boxes[0].buttons, ["OK"])
        self.assertNothingDone(p)

    def test_help_box_left_open_does_not_block_an_install(self):
        p = self.prefix()
        p.install_setup()
        helped = {}
        helper = threading.Thread(target=lambda: helped.setdefault("run", p.run_setup("/?", start=r"C:\help")))
        helper.start()
        time.sleep(3)  # the help box is up; a copy past the mutex would hold it now
        self.assertEqual(p.run_setup("-s1").code, 0)
        self.assertTrue(self.key_exists(p, UNINSTALL_KEY + PRODUCT_CODE))
        watch = p.watch_boxes(CAPTION, timeout=30)
        helper.join(60)
        report = watch.finish()
        self.assertEqual(report.status, 0, f"the help box was not there: {report.stderr}")
        self.assertEqual(helped["run"].code, 0)

    def test_help_while_another_copy_runs(self):
        p = self.prefix()
        holder = p.hold_mutex(MUTEX)
        watch = p.watch_boxes(CAPTION, timeout=60)
        self.assertEqual(p.run_setup("-s1 /?").code, 0)
        report = watch.finish()
        self.assertEqual(holder.release(), 0)
        self.assertEqual(report.status, 0, report.stderr)
        self.assertNothingDone(p)
