"""What a failed scenario prints: the program's own logs, whatever their
encoding, and helpers' error output without Wine's noise."""

import tempfile
import unittest
from pathlib import Path

import failure_report


class FailureReportTests(unittest.TestCase):

    def test_logs_and_helper_errors_are_printed_noise_left_out(self):
        with tempfile.TemporaryDirectory() as work:
            work = Path(work)
            start = work / "prefix/drive_c/start"
            temp = work / "prefix/drive_c/users/root/AppData/Local/Temp"
            start.mkdir(parents=True)
            temp.mkdir(parents=True)
            (start / "setup.log").write_bytes("\ufeff2026-12-18 207 PX port".encode("utf-16-le"))
            (temp / "RAVILINK Setup 20261218-101010-1.log").write_text("step: port tool, error 5\n")
            (temp / "other.log").write_text("not ours\n")
            (work / "wine3.err").write_text("0024:fixme:ntdll:NtQuerySystemInformation x\n")
            (work / "holdmutex.exe.0.err").write_text("0024:fixme:x\ncannot open mutex: 5\n")
            text = failure_report.report(work)
        self.assertIn("207 PX port", text)
        self.assertIn("step: port tool, error 5", text)
        self.assertIn("cannot open mutex: 5", text)
        self.assertNotIn("not ours", text)
        self.assertNotIn("fixme", text)
        self.assertNotIn("wine3.err", text)

    def test_a_long_log_keeps_its_end(self):
        self.assertEqual(failure_report.tail("a" * 10 + "end", limit=3), "...end")

    def test_nothing_left_says_so(self):
        with tempfile.TemporaryDirectory() as work:
            self.assertIn("no program logs", failure_report.report(work))


if __name__ == "__main__":
    unittest.main()
