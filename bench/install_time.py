#!/usr/bin/env python3
"""Prints, from one run: the wall time of `setup.exe -s1` on a clean Wine prefix
beside the bare msiexec.exe install with the same command line on another clean
prefix (median of several runs, and their ratio), and the size of the 32-bit
setup.exe with and without its package.

    bench/install_time.py [--runs N]

Builds what it needs (native, win32, win64 presets) and boots the e2e template
prefix if there is none. Times are measured around runexit.exe in the prefix,
so both sides pay the same Wine start-up."""

import argparse
import statistics
import subprocess
import sys
import tempfile
from pathlib import Path

ROOT = Path(__file__).resolve().parents[1]
sys.path.insert(0, str(ROOT / "tests/e2e"))

import harness  # noqa: E402

INSTALL_ARGS = ('/i "{msi}" /qn DISABLEADVTSHORTCUTS=1 /l* setupAllLog.log '
                'REINSTALL=ALL REINSTALLMODE=vemus')


def build():
    for preset in ("win32", "win64"):
        subprocess.run(["cmake", "--preset", preset], cwd=ROOT, check=True, stdout=subprocess.DEVNULL)
        subprocess.run(["cmake", "--build", "--preset", preset], cwd=ROOT, check=True, stdout=subprocess.DEVNULL)
    subprocess.run(["cmake", "--build", "--preset", "win32", "--target", "setup_without_package"], cwd=ROOT,
                   check=True, stdout=subprocess.DEVNULL)


def timed_setup(cfg, n):
    with harness.WinePrefix(cfg, f"bench.setup.{n}") as p:
        run = p.run_setup("-s1")
        if run.code != 0:
            raise SystemExit(f"setup.exe -s1 ended with {run.code}")
        return run.seconds


def timed_msiexec(cfg, n):
    with harness.WinePrefix(cfg, f"bench.msiexec.{n}") as p:
        msi = r"C:\pkg\setup.msi"
        p.write_bytes(msi, (ROOT / "build/win64/package/setup.msi").read_bytes())
        p.mkdir(r"C:\setup")
        run = p.msiexec((), cwd=r"C:\setup", cmdline=INSTALL_ARGS.format(msi=msi))
        if run.code != 0:
            raise SystemExit(f"msiexec.exe ended with {run.code}")
        return run.seconds


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--runs", type=int, default=5)
    args = parser.parse_args()
    build()

    work = Path(tempfile.mkdtemp(prefix="ravilink-bench-"))
    cfg = harness.Config.from_env()
    cfg.work = work
    cfg.template = work / "template"
    harness.boot_template(cfg)

    setup_times, msiexec_times = [], []
    for n in range(args.runs):
        setup_times.append(timed_setup(cfg, n))
        msiexec_times.append(timed_msiexec(cfg, n))
    subprocess.run(["rm", "-rf", str(work)], check=False)

    setup_median = statistics.median(setup_times)
    msiexec_median = statistics.median(msiexec_times)
    print(f"install on a clean prefix, {args.runs} runs each (seconds)")
    print(f"  {'':22}{'median':>8}{'min':>8}{'max':>8}")
    print(f"  {'setup.exe -s1':22}{setup_median:8.2f}{min(setup_times):8.2f}{max(setup_times):8.2f}")
    print(f"  {'msiexec.exe /i ...':22}{msiexec_median:8.2f}{min(msiexec_times):8.2f}{max(msiexec_times):8.2f}")
    print(f"  ratio setup/msiexec    {setup_median / msiexec_median:8.2f}")

    with_package = (ROOT / "build/win32/setup.exe").stat().st_size
    without = (ROOT / "build/win32/setup_without_package.exe").stat().st_size
    package = (ROOT / "build/win32/package/setup.msi").stat().st_size
    print("size of the 32-bit setup.exe (bytes)")
    print(f"  with its package      {with_package:10d}")
    print(f"  without its package   {without:10d}")
    print(f"  the package itself    {package:10d}")


if __name__ == "__main__":
    main()
