"""The test bed checked against probe.exe: if these fail, scenario results mean nothing."""

from harness import HarnessError, ScenarioCase, reg_file_values
from texts import CAPTION, JAPANESE, MUTEX


class HelperTests(ScenarioCase):
    needs_setup = False

    def probe(self, p, *args, **kw):
        return p.run(str(p.to_win(p.cfg.helper("probe.exe"))), args, **kw)

    def test_runexit_reports_full_exit_codes(self):
        p = self.prefix()
        # Wine's own exit status would keep only the low byte of each of these.
        for given, seen in [("0", 0), ("1603", 1603), ("107", 107), ("0x7FFFFFFF", 2147483647),
                            ("-1", -1), ("0xC0000005", -1073741819), ("256", 256)]:
            with self.subTest(code=given):
                self.assertEqual(self.probe(p, "exit", given).code, seen)

    def test_runexit_start_folder_and_verbatim_command_line(self):
        p = self.prefix()
        p.mkdir(r"C:\start")
        run = self.probe(p, "cwd", cwd=r"C:\start")
        self.assertEqual(run.code, 0)
        self.assertIn("C:\\start", run.stderr.splitlines())
        tail = '-s1  -PX:COM3 "a b" -VK:COM'
        run = self.probe(p, cmdline="cmdline " + tail)
        self.assertTrue(run.stderr.rstrip("\n").endswith(" cmdline " + tail), run.stderr)

    def test_holdmutex_holds_until_released(self):
        p = self.prefix()
        holder = p.hold_mutex(MUTEX)
        self.assertEqual(self.probe(p, "mutex", MUTEX).stderr.strip(), "exists")
        self.assertEqual(holder.release(), 0)
        self.assertEqual(self.probe(p, "mutex", MUTEX).stderr.strip(), "new")

    def test_holdcom_shows_a_held_driver_port(self):
        p = self.prefix()
        holder = p.hold_com(5)
        seen = self.probe(p, "com", "5").stderr.splitlines()
        self.assertEqual(seen, ["target \\Device\\QxSer5", "open-error 32"])
        self.assertEqual(holder.release(), 0)
        seen = self.probe(p, "com", "5").stderr.splitlines()
        self.assertEqual(seen, ["target \\Device\\QxSer5", "open-ok"])

    def test_msgwatch_reads_exact_text_and_counts_boxes(self):
        p = self.prefix()
        text = JAPANESE[107] + " \u00e9\u20ac"
        p.write_bytes(r"C:\box.txt", text.encode("utf-16-le"))
        for count, status in [("1", 0), ("2", 2)]:
            with self.subTest(boxes=count):
                watch = p.watch_boxes(CAPTION)
                run = self.probe(p, "box", CAPTION, r"C:\box.txt", count, env={"LC_ALL": "ja_JP.UTF-8"})
                self.assertEqual(run.code, 1)  # IDOK: the watcher pressed OK
                report = watch.finish()
                self.assertEqual(report.status, status, report.stderr)
                self.assertEqual(len(report.boxes), int(count))
                for box in report.boxes:
                    self.assertEqual(box.raw, text.encode("utf-16-le"))
                    self.assertEqual(box.buttons, ["OK"])
        watch = p.watch_boxes(CAPTION)
        self.assertEqual(self.probe(p, "exit", "0").code, 0)
        report = watch.finish()
        self.assertEqual((report.status, report.boxes), (1, []))

    def test_language_and_windows_version_settings(self):
        p = self.prefix()
        self.assertEqual(self.probe(p, "lang").stderr.strip(), "langid 0x0409 acp 1252")
        self.assertEqual(self.probe(p, "lang", env={"LC_ALL": "ja_JP.UTF-8"}).stderr.strip(),
                         "langid 0x0411 acp 932")
        self.assertEqual(self.probe(p, "version").stderr.strip(), "6.1")
        p.set_windows_version("nt40")
        self.assertEqual(self.probe(p, "version").stderr.strip(), "4.0")

    def test_registry_values_reach_the_saved_hive(self):
        p = self.prefix()
        p.reg_add(r"HKLM\Software\E2E Test", "Path", r"C:\Program Files\x")
        p.reg_add(r"HKLM\Software\E2E Test", "Count", 7, kind="REG_DWORD")
        self.assertEqual(p.reg_query(r"HKLM\Software\E2E Test", "Path"), ("REG_SZ", r"C:\Program Files\x"))
        self.assertEqual(p.reg_query(r"HKLM\Software\E2E Test", "Count"), ("REG_DWORD", "0x7"))
        self.assertIsNone(p.reg_query(r"HKLM\Software\E2E Test", "Missing"))
        self.assertIsNone(p.reg_query(r"HKLM\Software\E2E No Such Key", "Path"))
        self.assertTrue(p.reg_key_exists(r"HKLM\Software\E2E Test"))
        self.assertFalse(p.reg_key_exists(r"HKLM\Software\E2E No Such Key"))
        # reg ends with status 1 here too, but says why: that is no absent value.
        with self.assertRaisesRegex(HarnessError, "Invalid system key"):
            p.reg_query(r"HKXX\Software\E2E Test", "Path")
        values = reg_file_values(p.registry_file("system"), r"Software\E2E Test")
        self.assertEqual(values, {"Path": r'"C:\\Program Files\\x"', "Count": "dword:00000007"})
