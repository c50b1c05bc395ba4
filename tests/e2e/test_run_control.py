"""setup.exe under Wine: pre-flight checks, port options, message box and setup.log.

Every run starts in C:\\start (or another start folder) while setup.exe lives in
C:\\setup, so a log written beside the program instead of the caller shows up.
None of these runs may reach the package operations."""

from datetime import datetime, timedelta

from harness import ScenarioCase
from texts import CAPTION, ENGLISH, JAPANESE, MUTEX, split_records

JA = {"LC_ALL": "ja_JP.UTF-8"}


def english(*codes):
    return [(c, ENGLISH[c].encode("cp1252")) for c in codes]


class RunControlTests(ScenarioCase):

    def run_table(self, p, table, start=r"C:\start", **kw):
        """Runs each (command line, expected code); returns the codes for the log check."""
        for args, code in table:
            with self.subTest(args=args):
                self.assertEqual(p.run_setup(args, start=start, **kw).code, code)
        return [code for _, code in table]

    def assertLog(self, p, expected, since, start=r"C:\start"):
        """setup.log in START holds exactly EXPECTED, stamped between SINCE and now."""
        data = p.read_bytes(start + r"\setup.log")
        self.assertIsNotNone(data, f"no setup.log in {start}")
        self.assertFalse(p.exists(r"C:\setup\setup.log"), "setup.log written beside the program")
        until = datetime.now()
        for stamp in split_records(data, expected):
            # GetLocalTime and datetime.now read the same clock; a second of slack for truncation.
            self.assertTrue(since.replace(microsecond=0) - timedelta(seconds=1) <= stamp
                            <= until + timedelta(seconds=1), f"timestamp {stamp} outside {since}..{until}")
        return data

    def test_failing_runs_append_records_in_start_folder(self):
        p = self.prefix()
        since = datetime.now()
        self.assertEqual(p.run_setup("-s1 -VK:COM2").code, 107)
        first = self.assertLog(p, english(107), since)
        self.assertEqual(p.run_setup("-s1 -VK:COM2").code, 107)
        both = self.assertLog(p, english(107, 107), since)
        self.assertEqual(both[:len(first)], first)

    def test_log_switch_off_leaves_no_log(self):
        p = self.prefix()
        table = [("-s1 -VK:COM2 -l", 107), ("-L -s1 -VK:COM2", 107), ("-s1 -list -PX:COM3 -VK:COM3", 106)]
        for i, (args, code) in enumerate(table):
            start = rf"C:\start{i}"
            with self.subTest(args=args):
                self.assertEqual(p.run_setup(args, start=start).code, code)
                self.assertFalse(p.exists(start + r"\setup.log"))
                self.assertFalse(p.exists(r"C:\setup\setup.log"))

    def test_message_box_shows_english_text(self):
        p = self.prefix()
        since = datetime.now()
        watch = p.watch_boxes(CAPTION)
        run = p.run_setup("-s1 -VK:COM2 -m", text=True)
        report = watch.finish()
        self.assertEqual(run.code, 107)
        self.assertEqual(run.text, ENGLISH[107])  # setup.exe's own English string table
        self.assertEqual(report.status, 0, f"not exactly one box: {report.stderr}")
        self.assertEqual(report.boxes[0].raw, ENGLISH[107].encode("utf-16-le"))
        self.assertEqual(report.boxes[0].buttons, ["OK"])
        self.assertLog(p, english(107), since)

        # -l silences the log, not the box.
        watch = p.watch_boxes(CAPTION)
        self.assertEqual(p.run_setup("-l -m -s1 -PX:COM4 -VK:COM4", start=r"C:\start2").code, 106)
        report = watch.finish()
        self.assertEqual([b.text for b in report.boxes], [ENGLISH[106]], report.stderr)
        self.assertFalse(p.exists(r"C:\start2\setup.log"))

    def test_message_box_and_log_in_japanese(self):
        p = self.prefix()
        since = datetime.now()
        watch = p.watch_boxes(CAPTION)
        run = p.run_setup("-S1 -M -VK:COM2", env=JA)
        report = watch.finish()
        self.assertEqual(run.code, 107)
        self.assertEqual(report.status, 0, f"not exactly one box: {report.stderr}")
        self.assertEqual(report.boxes[0].raw, JAPANESE[107].encode("utf-16-le"))
        self.assertEqual(report.boxes[0].buttons, ["OK"])
        # The record goes out in the ANSI code page, which is 932 here.
        self.assertLog(p, [(107, JAPANESE[107].encode("cp932"))], since)

    def test_second_copy_while_another_holds_the_mutex(self):
        p = self.prefix()
        holder = p.hold_mutex(MUTEX)
        since = datetime.now()
        # Port option errors replace the pre-flight result.
        codes = self.run_table(p, [("-s1", 101), ("-u1", 101), ("-s1 -VK:COM2", 107),
                                   ("-s1 -PX:COM3 -VK:COM3", 106)])
        self.assertLog(p, english(*codes), since)
        self.assertEqual(holder.release(), 0)

    def test_a_squatted_instance_name_does_not_block_the_run(self):
        # Wine has no private namespaces: the plain name is checked for squatters.
        p = self.prefix()
        p.set_windows_version("nt40")  # a run that gets past the instance check ends with 102
        since = datetime.now()
        codes = []
        for kind in ("mutex", "event", "semaphore"):
            holder = p.hold_mutex(MUTEX, squat=kind)
            codes += self.run_table(p, [("-s1", 102)])
            self.assertEqual(holder.release(), 0)
        self.assertLog(p, english(*codes), since)

    def test_unsupported_windows_version(self):
        p = self.prefix()
        p.set_windows_version("nt40")
        since = datetime.now()
        codes = self.run_table(p, [("-s1", 102), ("-u2", 102), ("-s1 -VK:COM2", 107)])
        # The single-instance check comes first.
        holder = p.hold_mutex(MUTEX)
        codes += self.run_table(p, [("-s1", 101)])
        self.assertEqual(holder.release(), 0)
        self.assertLog(p, english(*codes), since)

    def test_driver_port_held_by_another_program(self):
        p = self.prefix()
        holder = p.hold_com(5)
        since = datetime.now()
        codes = self.run_table(p, [("-s1", 105), ("-u1", 105), ("-s1 -VK:COM2", 107)])
        # The port probe is the last check: an unsupported version wins over it.
        p.set_windows_version("nt40")
        codes += self.run_table(p, [("-s1", 102)])
        self.assertLog(p, english(*codes), since)
        self.assertEqual(holder.release(), 0)

    def test_port_options_rejected(self):
        p = self.prefix()
        since = datetime.now()
        codes = self.run_table(p, [
            ("-s1 -PX:COM3 -VK:COM3", 106),
            ("-S1 -PX:COM07 -VK:COM7", 106),
            ("-s2 -PX:COM12 -VK:COM12", 106),
            ("-s3 -PX:COM3, -VK:COM3", 106),    # the number ends at the comma
            ("-s1 -VK:COM4", 107),
            ("-s1 -PX:COM33 -VK:COM5", 107),    # out of range counts as not given
            ("-s1 -px:com3 -VK:COM3", 107),     # only upper case is recognised
            ("-s1 -PX:COM -VK:COM2", 107),
            ("-u1 -s3 -VK:COM2", 107),          # -s3 outranks -u1, so ports are read
            ("-s10 -VK:COM2", 107),             # -s10 contains -s1
        ])
        self.assertLog(p, english(*codes), since)
