"""Which ended helper runs the harness may start again: only one that Wine
ended before the helper's own code ran, never one that said how it ended."""

import unittest

from wine_process import never_ran


class NeverRanTests(unittest.TestCase):

    def test_only_a_silent_status_1_is_a_start_that_never_ran(self):
        cases = [
            ((1, "", ""), True),
            ((1, "\n", " \n"), True),
            ((1, "", "msgwatch: no box titled \"x\"\n"), False),
            ((1, "end 1\n", ""), False),
            ((1, "259\n", ""), False),      # runexit printed the child's code
            ((0, "", ""), False),
            ((2, "", ""), False),
            ((-9, "", ""), False),         # killed: the harness's own doing, not Wine's start
        ]
        for args, expected in cases:
            with self.subTest(args=args):
                self.assertEqual(never_ran(*args), expected)


if __name__ == "__main__":
    unittest.main()
