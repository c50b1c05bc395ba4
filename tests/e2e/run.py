#!/usr/bin/env python3
"""Entry point of the Wine end-to-end tests.

  run.py boot-template     boot the template prefix that scenarios copy (and start
                           the workaround counts of a test run afresh)
  run.py --list            list scenarios as "ctest name<TAB>unittest id"
  run.py workarounds       print each workaround's count over the scenarios run since
  run.py ID...             run scenarios by unittest id (test_x.Class.test_y) or ctest name
"""

import os
import signal
import sys
import time
import unittest
import shutil
from pathlib import Path

HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE))

import failure_report  # noqa: E402
import harness  # noqa: E402
import workarounds  # noqa: E402

SKIPPED = 77


def scenarios():
    """{ctest name: unittest id} for every test_* method of every test_*.py here."""
    suite = unittest.defaultTestLoader.discover(str(HERE), pattern="test_*.py", top_level_dir=str(HERE))
    found = {}

    def walk(s):
        for t in s:
            if isinstance(t, unittest.TestSuite):
                walk(t)
            elif isinstance(t, unittest.loader._FailedTest):
                raise SystemExit(f"cannot load {t.id()}: {t._exception}")
            else:
                module, _, method = t.id().rpartition(".")
                module = module.split(".")[0]
                name = "e2e." + module.removeprefix("test_") + "." + method.removeprefix("test_")
                found[name] = t.id()

    walk(suite)
    return found


def main(argv):
    if argv == ["boot-template"]:
        cfg = harness.Config.from_env()
        seconds = harness.boot_template(cfg)
        workarounds.clear(cfg.work)
        print(f"template prefix booted in {seconds:.1f} s: {cfg.template}")
        return 0
    if argv == ["workarounds"]:
        counts, runs = workarounds.totals(harness.Config.from_env().work)
        print(workarounds.line(counts, runs))
        return 0
    if argv == ["--list"]:
        for name, test_id in sorted(scenarios().items()):
            print(f"{name}\t{test_id}")
        return 0
    if not argv or argv[0].startswith("-"):
        print(__doc__, file=sys.stderr)
        return 2
    known = scenarios()
    ids = [known.get(a, a) for a in argv]
    cfg = harness.Config.from_env()
    if not cfg.setup_exe.is_file() or not cfg.helpers.is_dir():
        # ctest reads 77 as skipped: a native-only build has no Windows programs.
        print(f"SKIP: {cfg.setup_exe} or {cfg.helpers} is not built (build the win64 preset)")
        return SKIPPED
    failed = 0
    for test_id in ids:
        start = time.monotonic()
        result = unittest.TextTestRunner(verbosity=2, stream=sys.stdout).run(
            unittest.defaultTestLoader.loadTestsFromName(test_id))
        print(f"{test_id}: {time.monotonic() - start:.1f} s")
        if result.wasSuccessful() and result.testsRun and not result.skipped:
            # Passing scenarios give their prefixes back (a few MB each; a kept one
            # holds a whole copy once the next run boots a new template).
            if not os.environ.get("E2E_KEEP"):
                base = harness.work_name(test_id)
                for d in cfg.work.iterdir() if cfg.work.is_dir() else ():
                    if d.name == base or d.name.startswith(base + "."):
                        shutil.rmtree(d, ignore_errors=True)
        else:
            failed += 1
            workarounds.failed(cfg.work, harness.work_name(test_id))
            kept = cfg.work / harness.work_name(test_id)
            print(f"what the run left:\n{failure_report.report(kept)}")
            print(f"kept for inspection: {kept}")
    return 1 if failed else 0


def _terminated(signum, frame):
    # Unwind normally so that every open prefix is cleaned up.
    raise SystemExit(f"terminated by signal {signum}")


if __name__ == "__main__":
    signal.signal(signal.SIGTERM, _terminated)
    sys.exit(main(sys.argv[1:]))
