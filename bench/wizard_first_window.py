#!/usr/bin/env python3
"""Prints the time from starting setup.exe with no options (a double-click)
to the package's wizard window on screen, under Wine on a virtual display,
for an English and a Japanese user: the median of several runs each.

    bench/wizard_first_window.py [--runs N] [--setup-exe PATH] [--before PATH]

With --before (another build's setup.exe), the runs of the two builds take
turns, so a machine whose load changes meanwhile weighs on both alike.

Needs the win64 build (setup.exe and the e2e helper programs); boots the e2e
template prefix if there is none. Each run starts on a fresh copy of the
template prefix, as a first double-click does, and ends with the prefix. The time includes uidrive's polling (it looks
for the window every few tens of milliseconds), the same on both sides of a
comparison."""

import argparse
import queue
import threading
import os
import statistics
import sys
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parents[1]
sys.path.insert(0, str(ROOT / "tests/e2e"))

import harness  # noqa: E402

JA = {"LC_ALL": "ja_JP.UTF-8"}
TITLES = ["NORVA RAVILINK Serial Emulation Driver Ver.2.00a Setup",
          "NORVA RAVILINK Serial Emulation Driver Ver.2.00a \u30bb\u30c3\u30c8\u30a2\u30c3\u30d7"]


def first_window(cfg, n, lang, env, setup_exe):
    """Seconds from the start of setup.exe on a fresh prefix to its wizard window
    in either language (a build before the Japanese wizard shows the English one)."""
    with harness.WinePrefix(cfg, f"first-window-{lang}-{n}") as p:
        p.install_setup(source=setup_exe)
        p.mkdir(r"C:\start")
        seen = queue.Queue()

        def wait_for(title):
            try:
                p.ui("wait", title, timeout=120)
                seen.put((time.monotonic(), title))
            except (harness.HarnessError, AssertionError):
                # The other language's title never comes; the prefix ends its wait.
                pass

        started = time.monotonic()
        p.start(lambda: p.run_setup("", env=env, timeout=300))
        for title in TITLES:
            threading.Thread(target=wait_for, args=(title,), daemon=True).start()
        at, title = seen.get(timeout=150)
        return at - started, title


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--runs", type=int, default=7)
    parser.add_argument("--setup-exe", type=Path, default=ROOT / "build/win64/setup.exe")
    parser.add_argument("--before", type=Path, help="another build's setup.exe to compare with")
    parser.add_argument("--work", type=Path, default=ROOT / "build/bench-first-window")
    args = parser.parse_args(argv)
    work = args.work.resolve()
    cfg = harness.Config(setup_exe=args.setup_exe.resolve(), helpers=(ROOT / "build/win64/tests/e2e/helpers"),
                         work=work, template=Path(os.environ.get("E2E_TEMPLATE", work / "template")))
    if not (cfg.template / "system.reg").is_file():
        harness.boot_template(cfg)
    builds = [("after", args.setup_exe.resolve())] + ([("before", args.before.resolve())] if args.before else [])
    for lang, env in (("en", None), ("ja", JA)):
        times = {label: [] for label, _ in builds}
        for n in range(args.runs):
            for label, exe in builds if n % 2 == 0 else reversed(builds):
                seconds, title = first_window(cfg, n, f"{lang}-{label}", env, exe)
                times[label].append(seconds)
                if n == 0:
                    print(f"{lang} {label}: wizard titled {title!r}")
        for label, found in times.items():
            print(f"{lang} {label}: first window after {statistics.median(found):.2f} s "
                  f"(median of {len(found)}; {min(found):.2f}-{max(found):.2f} s)")
    return 0


if __name__ == "__main__":
    sys.exit(main())
