"""The workaround counts: what each scenario saves adds up to the totals that
print at the end of a run, and a count no line names cannot be made."""

import tempfile
import unittest

import workarounds


class WorkaroundCountTests(unittest.TestCase):

    def test_totals_add_up_each_scenarios_counts(self):
        with tempfile.TemporaryDirectory() as work:
            workarounds.save(work, "a", {"click retries": 2, "stuck programs ended": 1})
            workarounds.save(work, "b", {"click retries": 1, "reg retries": 4})
            counts, scenarios = workarounds.totals(work)
            self.assertEqual(scenarios, 2)
            self.assertEqual(dict(counts), {"click retries": 3, "stuck programs ended": 1, "reg retries": 4})
            workarounds.clear(work)
            self.assertEqual(workarounds.totals(work)[1], 0)

    def test_a_line_reads_back_as_its_counts(self):
        # Names of several words: a script's line is read back into a scenario's counts.
        counts = {name: i for i, name in enumerate(workarounds.WORKAROUNDS)}
        self.assertEqual(workarounds.parse(workarounds.line(counts, 3)), counts)
        self.assertEqual(workarounds.parse(workarounds.line(counts)), counts)

    def test_taking_the_counts_starts_them_again(self):
        workarounds.take()
        workarounds.fired("loader teardown")
        workarounds.fired("loader teardown", 2)
        self.assertEqual(workarounds.take()["loader teardown"], 3)
        self.assertEqual(workarounds.take()["loader teardown"], 0)

    def test_only_a_run_after_a_failed_one_counts_as_a_rerun(self):
        with tempfile.TemporaryDirectory() as work:
            workarounds.take()
            workarounds.count_rerun(work, "a")
            workarounds.failed(work, "a")
            workarounds.count_rerun(work, "b")
            self.assertEqual(workarounds.take()["scenario reruns"], 0)
            workarounds.count_rerun(work, "a")
            workarounds.count_rerun(work, "a")
            self.assertEqual(workarounds.take()["scenario reruns"], 1)

    def test_an_unnamed_workaround_cannot_be_counted(self):
        with self.assertRaises(KeyError):
            workarounds.fired("retried quietly")


if __name__ == "__main__":
    unittest.main()
