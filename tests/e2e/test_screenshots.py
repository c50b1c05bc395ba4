"""script/screenshots, run once by the test bed: every picture is made and
shows a window, not an empty screen."""

import os
import re
import shutil
import subprocess
import sys

import workarounds
from harness import REPO, ScenarioCase

def colour_counts(path):
    """Size and pixel count of each colour, from ImageMagick's histogram."""
    size = subprocess.run(["identify", "-format", "%w %h", str(path)], check=True, capture_output=True,
                          text=True).stdout.split()
    histogram = subprocess.run(["convert", str(path), "-format", "%c", "histogram:info:-"], check=True,
                               capture_output=True, text=True).stdout
    return tuple(map(int, size)), [int(m) for m in re.findall(r"^\s*(\d+):", histogram, re.M)]


PICTURES = sorted(f"{name}-{lang}.png" for lang in ("en", "ja")
                  for name in ("message-box", "tool", "wizard-welcome", "wizard-progress", "wizard-finish",
                               "wizard-repair", "wizard-repaired", "wizard-removed", "wizard-cancel",
                               "wizard-cancelled"))


class ScreenshotTests(ScenarioCase):

    def test_pictures_are_made_and_show_windows(self):
        out = self.cfg.work / "screenshots"
        shutil.rmtree(out, ignore_errors=True)
        run = subprocess.run([sys.executable, str(REPO / "script/screenshots"), "--out", str(out),
                              "--setup-exe", str(self.cfg.setup_exe), "--helpers", str(self.cfg.helpers),
                              "--work", str(self.cfg.work / "screenshots-work")],
                             env=dict(os.environ, E2E_TEMPLATE=str(self.cfg.template)),
                             stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=1140)
        # The script's own harness counts its workarounds; they belong to this scenario's.
        for line in run.stderr.splitlines():
            if line.startswith("harness workarounds:"):
                workarounds.add(workarounds.parse(line))
        self.assertEqual(run.returncode, 0, run.stderr[-3000:])
        self.assertEqual(sorted(p.name for p in out.glob("*.png")), PICTURES)
        for name in PICTURES:
            with self.subTest(picture=name):
                (width, height), colours = colour_counts(out / name)
                self.assertTrue(200 < width < 1024 and 80 < height < 768, (width, height))
                self.assertEqual(sum(colours), width * height)
                # An unpainted window is one or two flat colours; text and
                # controls bring many, and no colour covers nearly all of it.
                self.assertGreater(len(colours), 20)
                self.assertLess(max(colours), 0.98 * width * height)
