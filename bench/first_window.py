#!/usr/bin/env python3
"""Prints, from one run, what a person and a fleet feel of setup.exe under Wine,
each beside the same thing done without it (medians of interleaved runs):

1. time to the first window: from the start of `setup.exe` (a double-click:
   no options) to the package wizard's window on the screen, beside
   msiexec.exe started directly with the same package and command line; and
   the program's own steps, each from its own clock, read from a trace build
   (SETUP_STEP_TRACE=ON, see src/sys/step_trace.h);
2. the fastest refusal (-s1 -PX:COM3 -VK:COM3 -l ends with 106 at the option
   check) beside a trivial program importing the same DLLs, with the prefix's
   wineserver kept alive;
3. a silent first install (`setup.exe -s1`) beside bare msiexec.exe with the
   package and command line setup.exe hands it, each on a fresh prefix;

and the peak memory (the Windows process's own VmHWM) of each.

    bench/first_window.py [--runs N] [--quick-runs N] [--no-build] [--only window,refusal,install]
                          [--before SETUP_EXE] [--cold-session]

With --before (another build's 64-bit setup.exe), that build runs as one more
side of every pair, in the same turns, so a change is measured against the
load of the same minutes.

A window counts as shown once the X server reports a top-level window with
the wizard's title as viewable (Xvfb paints a mapped window at once). Every
run of a pair uses a fresh copy of the template prefix, the wineserver already
up and the desktop window made, as on a machine in use: Wine makes a
session's desktop (its own explorer.exe process) the first time a program
asks for a window, and that start, well over a second on a loaded machine,
would otherwise fall to whichever side asks first. --cold-session leaves it
to the runs, as in a session just begun."""

import argparse
import ctypes
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import threading
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parents[1]
sys.path.insert(0, str(ROOT / "tests/e2e"))

import harness  # noqa: E402

WIZARD = "NORVA RAVILINK Serial Emulation Driver Ver.2.00a Setup"
PACKAGE_ARGS = ('/i "{msi}"{quiet} DISABLEADVTSHORTCUTS=1 /l* setupAllLog.log '
                'REINSTALL=ALL REINSTALLMODE=vemus')
EARLY_END = ["-s1", "-PX:COM3", "-VK:COM3", "-l"]
EARLY_END_CODE = 106
# Imports one function of each DLL setup.exe imports, and returns at once;
# with "desktop", has the session's desktop made first.
TRIVIAL = """#include <windows.h>
#include <string.h>
int main(int argc, char** argv)
{
    if (argc == 2 && strcmp(argv[1], "desktop") == 0)
        return GetDesktopWindow() != NULL ? 0 : 1;
    if (argc > 9) {
        HKEY key;
        RegOpenKeyExW(HKEY_CURRENT_USER, L"x", 0, KEY_READ, &key);
        return GetSystemMetrics(0) + (int)strlen(argv[0]) + (int)GetTickCount();
    }
    return 0;
}
"""
TRACE_DIR = ROOT / "build/win64-trace"
STEP_ORDER = ["entry", "dll-search", "module-folder", "preconditions", "ports", "paths held", "install-decision",
              "package-extracted", "tempdir", "msiexec-start"]
AFTER_MSIEXEC = ["msiexec-end", "operation"]


def build(quiet=subprocess.DEVNULL):
    for preset in ("win64",):
        subprocess.run(["cmake", "--preset", preset], cwd=ROOT, check=True, stdout=quiet)
        subprocess.run(["cmake", "--build", "--preset", preset], cwd=ROOT, check=True, stdout=quiet)
    subprocess.run(["cmake", "-S", str(ROOT), "-B", str(TRACE_DIR), "-G", "Ninja",
                    "--toolchain", str(ROOT / "cmake/mingw.cmake"), "-DSETUP_MINGW_ARCH=x86_64", "-DCMAKE_BUILD_TYPE=MinSizeRel",
                    "-DSETUP_STEP_TRACE=ON"], check=True, stdout=quiet)
    subprocess.run(["cmake", "--build", str(TRACE_DIR), "--target", "setup"], check=True, stdout=quiet)


# ---- the X server's view of the screen -------------------------------------

class XWindowAttributes(ctypes.Structure):
    _fields_ = [("x", ctypes.c_int), ("y", ctypes.c_int), ("width", ctypes.c_int), ("height", ctypes.c_int),
                ("border_width", ctypes.c_int), ("depth", ctypes.c_int), ("visual", ctypes.c_void_p),
                ("root", ctypes.c_ulong), ("c_class", ctypes.c_int), ("bit_gravity", ctypes.c_int),
                ("win_gravity", ctypes.c_int), ("backing_store", ctypes.c_int),
                ("backing_planes", ctypes.c_ulong), ("backing_pixel", ctypes.c_ulong),
                ("save_under", ctypes.c_int), ("colormap", ctypes.c_ulong), ("map_installed", ctypes.c_int),
                ("map_state", ctypes.c_int), ("all_event_masks", ctypes.c_long),
                ("your_event_mask", ctypes.c_long), ("do_not_propagate_mask", ctypes.c_long),
                ("override_redirect", ctypes.c_int), ("screen", ctypes.c_void_p)]


IS_VIEWABLE = 2
_X = ctypes.cdll.LoadLibrary("libX11.so.6")
_X.XOpenDisplay.restype = ctypes.c_void_p
_X.XOpenDisplay.argtypes = [ctypes.c_char_p]
_X.XDefaultRootWindow.restype = ctypes.c_ulong
_X.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
_X.XQueryTree.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(ctypes.c_ulong),
                          ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.POINTER(ctypes.c_ulong)),
                          ctypes.POINTER(ctypes.c_uint)]
_X.XFetchName.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(ctypes.c_char_p)]
_X.XGetWindowAttributes.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(XWindowAttributes)]
_X.XFree.argtypes = [ctypes.c_void_p]
_X.XCloseDisplay.argtypes = [ctypes.c_void_p]
# A window that goes away between two requests must not end this process.
_ERROR_HANDLER = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p)(lambda d, e: 0)
_X.XSetErrorHandler(_ERROR_HANDLER)


def shown_titles(display):
    """Titles of the viewable top-level windows."""
    root = _X.XDefaultRootWindow(display)
    r, parent, n = ctypes.c_ulong(), ctypes.c_ulong(), ctypes.c_uint()
    children = ctypes.POINTER(ctypes.c_ulong)()
    if not _X.XQueryTree(display, root, ctypes.byref(r), ctypes.byref(parent), ctypes.byref(children),
                         ctypes.byref(n)):
        return []
    titles = []
    try:
        for i in range(n.value):
            attrs = XWindowAttributes()
            if not _X.XGetWindowAttributes(display, children[i], ctypes.byref(attrs)):
                continue
            if attrs.map_state != IS_VIEWABLE:
                continue
            name = ctypes.c_char_p()
            if _X.XFetchName(display, children[i], ctypes.byref(name)) and name.value is not None:
                titles.append(name.value.decode("latin-1"))
                _X.XFree(name)
    finally:
        if children:
            _X.XFree(children)
    return titles


def wait_for_window(display_name, title, proc, timeout=120):
    """Seconds (monotonic clock) at which TITLE was first seen shown."""
    display = _X.XOpenDisplay(display_name.encode())
    if not display:
        raise harness.HarnessError(f"cannot open display {display_name}")
    try:
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if title in shown_titles(display):
                return time.monotonic()
            if proc.poll() is not None:
                raise harness.HarnessError(f"the program ended ({proc.returncode}) before its window showed")
            time.sleep(0.004)
    finally:
        _X.XCloseDisplay(display)
    raise harness.HarnessError(f"no window {title!r} within {timeout} s")


# ---- processes: time and peak memory ----------------------------------------

class Watched:
    """A started wine64 process; samples its own peak resident size (VmHWM)."""

    def __init__(self, argv, env, cwd=None):
        self.start = time.monotonic()
        self.proc = subprocess.Popen(argv, env=env, cwd=cwd, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                     stderr=subprocess.DEVNULL, start_new_session=True)
        self.peak_kib = 0
        self._stop = False
        self._thread = threading.Thread(target=self._sample, daemon=True)
        self._thread.start()

    def _sample(self):
        status = Path(f"/proc/{self.proc.pid}/status")
        while not self._stop:
            try:
                for line in status.read_text().splitlines():
                    if line.startswith("VmHWM:"):
                        self.peak_kib = max(self.peak_kib, int(line.split()[1]))
            except (OSError, ValueError):
                return
            time.sleep(0.005)

    def wait(self, timeout=300):
        code = self.proc.wait(timeout)
        self.seconds = time.monotonic() - self.start
        self._stop = True
        self._thread.join()
        return code

    def end(self):
        self._stop = True
        self._thread.join()


# The trivial program, when the desktop is to be made before the clock starts.
DESKTOP_MAKER = None


def fresh_prefix(cfg, name):
    p = harness.WinePrefix(cfg, name)
    p.open()
    # The session is up before the clock starts, as on a machine in use.
    p.wine(["cmd", "/c", "exit"])
    if DESKTOP_MAKER:
        p.wine([DESKTOP_MAKER, "desktop"])
    return p


def trivial_program(work):
    source = work / "trivial.c"
    source.write_text(TRIVIAL)
    out = work / "trivial.exe"
    subprocess.run(["x86_64-w64-mingw32-gcc-win32", "-Os", "-s", "-mwindows", "-o", str(out), str(source),
                    "-ladvapi32", "-luser32"], check=True)
    return out


def package_into(p, msi):
    target = r"C:\pkg\setup.msi"
    p.write_bytes(target, msi.read_bytes())
    p.mkdir(r"C:\setup")
    return target


def msiexec_argv(p, target, quiet):
    system = p.to_unix(r"C:\windows\system32")
    return [harness.WINE64, str(system / "msiexec.exe"), *split_args(PACKAGE_ARGS.format(msi=target, quiet=quiet))]


def split_args(text):
    # wine64 quotes each argument again; the package path here holds no blank.
    return [a.strip('"') for a in text.split()]


# ---- 1. time to the first window ---------------------------------------------

def read_steps(p):
    """The trace's marks: step name -> seconds from the process's creation."""
    steps = {}
    for line in (p.read_bytes(r"C:\bench\steps.txt") or b"").decode().splitlines():
        name, micros = line[len("step "):].rsplit(" ", 1)  # a name may hold blanks
        steps.setdefault(name, int(micros) / 1e6)
    return steps


def in_turns(sides, rounds):
    """(round, side) pairs: every side once a round. The order is turned each
    round and reversed every other one: a run pays for what the run before it
    left behind (its prefix's teardown, writes still on their way to disk), so
    no side may always follow the same one."""
    for n in range(rounds):
        k = (n // 2) % len(sides)
        order = sides[k:] + sides[:k]
        yield from ((n, side) for side in (order if n % 2 == 0 else order[::-1]))


def first_window_setup(cfg, n, program, trace):
    p = fresh_prefix(cfg, f"bench.window.{n}")
    try:
        setup = p.install_setup(source=program)
        extra = {}
        if trace:
            extra["SETUP_STEP_TRACE"] = r"C:\bench\steps.txt"
            p.mkdir(r"C:\bench")
        w = Watched([harness.WINE64, str(p.to_unix(setup))], p.env(extra), cwd=p.to_unix(r"C:\setup"))
        try:
            shown = wait_for_window(p.display, WIZARD, w.proc) - w.start
        finally:
            w.end()
        steps = {}
        if trace:
            steps = read_steps(p)
        return shown, steps
    finally:
        p.close()
        shutil.rmtree(p.root, ignore_errors=True)


def first_window_msiexec(cfg, n, msi):
    p = fresh_prefix(cfg, f"bench.window.m{n}")
    try:
        target = package_into(p, msi)
        w = Watched(msiexec_argv(p, target, ""), p.env(), cwd=p.to_unix(r"C:\setup"))
        try:
            return wait_for_window(p.display, WIZARD, w.proc) - w.start
        finally:
            w.end()
    finally:
        p.close()
        shutil.rmtree(p.root, ignore_errors=True)


# ---- 2. the fastest refusal ---------------------------------------------------

def refusal(cfg, work, runs, builds):
    """builds: label -> setup.exe. Every side runs in the same prefix, in turns."""
    trivial = trivial_program(work)
    p = fresh_prefix(cfg, "bench.refusal")
    try:
        sides = {}
        for label, exe in builds.items():
            folder = rf"C:\{label}"
            setup = p.install_setup(folder=folder, source=exe)
            sides[label] = ([str(p.to_unix(setup)), *EARLY_END], EARLY_END_CODE)
        p.mkdir(r"C:\bench")
        shutil.copy(trivial, p.to_unix(r"C:\bench") / "trivial.exe")
        sides["trivial"] = ([str(p.to_unix(r"C:\bench\trivial.exe"))], 0)
        times = {k: [] for k in sides}
        peaks = {k: [] for k in sides}
        # The first round warms the disk cache and is not counted.
        for i, name in in_turns(list(sides), runs + 1):
            argv, code = sides[name]
            w = Watched([harness.WINE64, *argv], p.env(), cwd=p.to_unix(r"C:\bench"))
            got = w.wait(60)
            if got != code % 256:
                raise SystemExit(f"{name} ended with {got}, not {code % 256}")
            if i:
                times[name].append(w.seconds)
                peaks[name].append(w.peak_kib)
        return times, peaks
    finally:
        p.close()
        shutil.rmtree(p.root, ignore_errors=True)


# ---- 3. a silent first install --------------------------------------------------

def install_setup(cfg, n, label, program, trace):
    p = fresh_prefix(cfg, f"bench.install.{label}.{n}")
    try:
        setup = p.install_setup(source=program)
        extra = {}
        if trace:
            extra["SETUP_STEP_TRACE"] = r"C:\bench\steps.txt"
            p.mkdir(r"C:\bench")
        w = Watched([harness.WINE64, str(p.to_unix(setup)), "-s1"], p.env(extra), cwd=p.to_unix(r"C:\setup"))
        code = w.wait()
        if code != 0:
            raise SystemExit(f"{label}: setup.exe -s1 ended with {code}")
        return w.seconds, w.peak_kib, (read_steps(p) if trace else {})
    finally:
        p.close()
        shutil.rmtree(p.root, ignore_errors=True)


def install_msiexec(cfg, n, msi):
    p = fresh_prefix(cfg, f"bench.install.m{n}")
    try:
        target = package_into(p, msi)
        w = Watched(msiexec_argv(p, target, " /qn"), p.env(), cwd=p.to_unix(r"C:\setup"))
        code = w.wait()
        if code != 0:
            raise SystemExit(f"msiexec.exe ended with {code}")
        return w.seconds, w.peak_kib
    finally:
        p.close()
        shutil.rmtree(p.root, ignore_errors=True)


# ---- printing ----------------------------------------------------------------------

def row(label, values, fmt="{:8.3f}"):
    return (f"  {label:40}" + (fmt * 3).format(statistics.median(values), min(values), max(values)))


def header(title):
    print(title)
    print(f"  {'':40}{'median':>8}{'min':>8}{'max':>8}")


def ratio(label, ours, theirs):
    print(f"  {label:40}{statistics.median(ours) / statistics.median(theirs):8.3f}")


def print_steps(steps, names, start):
    """Each step's length (median over runs) from the mark before it."""
    previous = start
    for name in names:
        if not all(name in s for s in steps):
            continue
        lengths = [s[name] - s.get(previous, 0.0) for s in steps]
        at = [s[name] for s in steps]
        print(f"    {previous + ' -> ' + name:44}{statistics.median(lengths) * 1000:8.1f} ms"
              f"   (at {statistics.median(at) * 1000:7.1f} ms)")
        previous = name


# ---- the three parts ---------------------------------------------------------------

def window_part(cfg, runs, builds, traced, msi):
    times = {label: [] for label in builds}
    times["trace"], times["msiexec"] = [], []
    steps = []
    for n, side in in_turns(list(times), runs):
        if side == "msiexec":
            times[side].append(first_window_msiexec(cfg, n, msi))
        elif side == "trace":
            shown, marks = first_window_setup(cfg, n, traced, True)
            times[side].append(shown)
            steps.append(marks)
        else:
            times[side].append(first_window_setup(cfg, n, builds[side], False)[0])
    header(f"time to the wizard's first window, {runs} runs each, fresh prefix each (seconds)")
    for label in builds:
        print(row(f"setup.exe (double-click){'' if label == 'setup' else ', ' + label}", times[label]))
    print(row("msiexec.exe /i ... (same package, line)", times["msiexec"]))
    print(row("setup.exe, trace build", times["trace"]))
    for label in builds:
        ratio(f"ratio {label}/msiexec (medians)", times[label], times["msiexec"])
    print("  the program's own steps (trace build, from process creation; median of each step's length)")
    print_steps(steps, STEP_ORDER, "process created")
    after = [t - s["msiexec-start"] for t, s in zip(times["trace"], steps) if "msiexec-start" in s]
    if after:
        print(f"    {'msiexec-start -> wizard shown':44}{statistics.median(after) * 1000:8.1f} ms")


def refusal_part(cfg, work, runs, builds):
    times, peaks = refusal(cfg, work, runs, builds)
    header(f"fastest refusal, {runs} runs each, wineserver kept alive (seconds)")
    for label in builds:
        print(row(f"{label}.exe {' '.join(EARLY_END)} (106)", times[label]))
    print(row("trivial program, same DLLs (0)", times["trivial"]))
    for label in builds:
        ratio(f"ratio {label}/trivial (medians)", times[label], times["trivial"])
    print("  peak memory, VmHWM (KiB)")
    for label in builds:
        print(row(f"{label}.exe", peaks[label], "{:8.0f}"))
    print(row("trivial program", peaks["trivial"], "{:8.0f}"))


def install_part(cfg, runs, builds, traced, msi):
    sides = list(builds) + ["trace", "msiexec"]
    times = {k: [] for k in sides}
    peaks = {k: [] for k in sides}
    steps = []
    for n, side in in_turns(sides, runs):
        if side == "msiexec":
            seconds, kib = install_msiexec(cfg, n, msi)
        else:
            trace = side == "trace"
            seconds, kib, marks = install_setup(cfg, n, side, traced if trace else builds[side], trace)
            if trace:
                steps.append(marks)
        times[side].append(seconds)
        peaks[side].append(kib)
    header(f"silent first install, {runs} runs each, fresh prefix each (seconds)")
    for label in builds:
        print(row(f"setup.exe -s1{'' if label == 'setup' else ', ' + label}", times[label]))
    print(row("msiexec.exe /i ... /qn", times["msiexec"]))
    print(row("setup.exe -s1, trace build", times["trace"]))
    for label in builds:
        ratio(f"ratio {label}/msiexec (medians)", times[label], times["msiexec"])
    print("  the program's own steps (trace build, from process creation; median of each step's length)")
    print_steps(steps, STEP_ORDER + AFTER_MSIEXEC, "process created")
    print("  peak memory of the started process itself, VmHWM (KiB)")
    for label in builds:
        print(row(f"setup.exe -s1{'' if label == 'setup' else ', ' + label}", peaks[label], "{:8.0f}"))
    print(row("msiexec.exe /i ... /qn", peaks["msiexec"], "{:8.0f}"))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--runs", type=int, default=7, help="runs of each side on fresh prefixes")
    parser.add_argument("--quick-runs", type=int, default=20, help="runs of each side of the refusal")
    parser.add_argument("--no-build", action="store_true")
    parser.add_argument("--only", default="window,refusal,install")
    parser.add_argument("--before", type=Path, help="another build's 64-bit setup.exe, run in the same turns")
    parser.add_argument("--cold-session", action="store_true", help="no desktop made before the clock starts")
    args = parser.parse_args()
    parts = set(args.only.split(","))
    if not args.no_build:
        build()
    msi = ROOT / "build/win64/package/setup.msi"
    builds = {"setup": ROOT / "build/win64/setup.exe"}
    if args.before:
        builds["before"] = args.before.resolve()
    traced = TRACE_DIR / "setup.exe"

    work = Path(tempfile.mkdtemp(prefix="ravilink-bench-"))
    cfg = harness.Config.from_env()
    cfg.work = work / "wine"
    cfg.template = cfg.work / "template"
    try:
        harness.boot_template(cfg)
        global DESKTOP_MAKER
        DESKTOP_MAKER = None if args.cold_session else trivial_program(work)
        print(f"load average at the start: {os.getloadavg()[0]:.1f} on {os.cpu_count()} cores; "
              f"{'a session just begun' if args.cold_session else 'the desktop made before each run'}")
        if "window" in parts:
            window_part(cfg, args.runs, builds, traced, msi)
        if "refusal" in parts:
            refusal_part(cfg, work, args.quick_runs, builds)
        if "install" in parts:
            install_part(cfg, args.runs, builds, traced, msi)
        print(f"load average at the end: {os.getloadavg()[0]:.1f}")
    finally:
        subprocess.run(["rm", "-rf", str(work)], check=False)


if __name__ == "__main__":
    main()
