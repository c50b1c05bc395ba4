"""Wine test bed for setup.exe.

A template prefix is booted once per test run; every scenario makes a prefix of
its own from it (program images hard-linked, everything else copied), runs under
its own Xvfb display and its own wineserver, and leaves no process behind.
Windows-side helpers (tests/e2e/helpers) read full exit codes, hold a mutex or
a COM port, and read and close message boxes.

The bed is in parts: wine_prefix (the prefix, its display and server, its
files), wine_process (programs run in it and beside the program under test),
wine_window (message boxes, windows and controls), wine_registry (reg.exe and
saved hives) and workarounds (how often each way around Wine's lapses fired).
This module gathers them for the scenarios and holds their base class.

Configuration comes from the environment (ctest sets it):
  E2E_SETUP_EXE    the setup.exe under test
  E2E_HELPERS_DIR  folder with runexit.exe, holdmutex.exe, holdcom.exe, holdfile.exe, msgwatch.exe, probe.exe,
                   attacker.exe, planted.exe, planted.dll, uidrive.exe
  E2E_WORK_DIR     where the template and the scenario prefixes live
  E2E_TEMPLATE     the template prefix (default: E2E_WORK_DIR/template)
  E2E_KEEP=1       keep a scenario's prefix after it passed (failed ones are always kept)
"""

import os  # noqa: F401 (scripts reach it through here)
import shutil  # noqa: F401 (scripts reach it through here)
import sys
import unittest

import workarounds
from wine_prefix import (REPO, WINESERVER, Config, TemplateWrittenThrough, WinePrefix, boot_template,  # noqa: F401
                         break_link, make_prefix, wine_env, work_name, written_through)
from wine_process import (HOLD_TIMEOUT, READY_TIMEOUT, RUN_TIMEOUT, WINE64, Background, HarnessError,  # noqa: F401
                          Run, Started, WineTimeout)
from wine_registry import reg_file_values  # noqa: F401
from wine_window import Box, BoxReport, BoxWatch, UiError  # noqa: F401
from workarounds import WORKAROUNDS, fired, take_workarounds  # noqa: F401


class ScenarioCase(unittest.TestCase):
    """Base of the Wine scenarios: self.prefix() gives a fresh prefix for the test."""

    needs_setup = True

    def setUp(self):
        self.cfg = Config.from_env()
        # Scenarios of two bases call this twice; the counts are reported once.
        if not getattr(self, "_counting", False):
            self._counting = True
            workarounds.take()
            workarounds.count_rerun(self.cfg.work, work_name(self.id()))
            # Registered first, so it runs last: after the prefixes are closed.
            self.addCleanup(self._report_workarounds)
        if self.needs_setup:
            self.assertTrue(self.cfg.setup_exe.is_file(),
                            f"{self.cfg.setup_exe} does not exist: build it with the win64 preset")

    def _report_workarounds(self):
        counts = workarounds.take()
        workarounds.save(self.cfg.work, work_name(self.id()), counts)
        print(workarounds.line(counts), file=sys.stderr, flush=True)

    def prefix(self):
        """A fresh prefix, closed when the test ends (a test may open more than one)."""
        self._prefixes = getattr(self, "_prefixes", 0) + 1
        name = self.id() if self._prefixes == 1 else f"{self.id()}.{self._prefixes}"
        p = WinePrefix(self.cfg, name)
        p.open()
        self.addCleanup(p.close)
        return p
