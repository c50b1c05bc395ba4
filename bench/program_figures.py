#!/usr/bin/env python3
"""Prints, from one run, the figures of the shipped program:

- the stub: the 32-bit setup.exe without its package, in bytes;
- the largest contributors to it, from the link map; its sections (bytes
  used and the 512-byte file blocks they take); each resource;
- the ratio to an NSIS 3 bootstrapper (bench/bootstrapper.nsi, Debian's
  makensis) that carries the same package and runs the same msiexec command;
- start-up time under Wine: a run of the 64-bit setup.exe that ends at the
  option check (-s1 -PX:COM3 -VK:COM3 -l gives 106 without touching the
  machine) beside a program that returns at once, median of repeated runs
  with the prefix's wineserver kept alive.

    bench/program_figures.py [--runs N] [--root TREE] [--no-build]

--root measures another checkout's builds (its build/ folder), for figures
before a change."""

import argparse
import re
import shutil
import statistics
import struct
import subprocess
import sys
import tempfile
import time
from collections import Counter
from pathlib import Path

ROOT = Path(__file__).resolve().parents[1]
sys.path.insert(0, str(ROOT / "tests/e2e"))

import harness  # noqa: E402

RESOURCE_TYPES = {3: "icon", 6: "strings", 14: "icon group", 16: "version", 24: "manifest"}

EARLY_END = ["-s1", "-PX:COM3", "-VK:COM3", "-l"]
EARLY_END_CODE = 106
TRIVIAL_PROGRAMS = {
    "trivial": "int main(void) { return 0; }\n",
    # The same, loading user32 as setup.exe does: under Wine that alone costs.
    "trivial_user32": "#include <windows.h>\n"
                      "int main(int argc, char** argv) { (void)argv; return argc > 9 ? GetSystemMetrics(0) : 0; }\n",
}


def build(root):
    for preset in ("win32", "win64"):
        subprocess.run(["cmake", "--preset", preset], cwd=root, check=True, stdout=subprocess.DEVNULL)
        subprocess.run(["cmake", "--build", "--preset", preset], cwd=root, check=True, stdout=subprocess.DEVNULL)
    subprocess.run(["cmake", "--build", "--preset", "win32", "--target", "setup_without_package"], cwd=root,
                   check=True, stdout=subprocess.DEVNULL)


def contributor_name(path):
    """libstdc++.a(cp-demangle.o) for an archive member, the file name else."""
    path = path.strip()
    m = re.match(r"^(.*?)([^/]+\.a)\((.+)\)$", path)
    if m:
        return "%s(%s)" % (m.group(2), m.group(3))
    name = Path(path).name
    if "ltrans" in name:
        return "program code (all layers, after LTO)"
    return name


def map_contributors(map_file):
    """Bytes per input file of every section placed at an address."""
    sizes = Counter()
    pending = False
    for line in map_file.read_text(errors="replace").splitlines():
        m = re.match(r"^ (\.\S+)\s+0x([0-9a-f]+)\s+0x([0-9a-f]+)\s+(\S.*)$", line)
        if m:
            if int(m.group(2), 16):
                sizes[contributor_name(m.group(4))] += int(m.group(3), 16)
            pending = False
            continue
        if re.match(r"^ \.\S+\s*$", line):
            pending = True
            continue
        m = re.match(r"^\s+0x([0-9a-f]+)\s+0x([0-9a-f]+)\s+(\S.*)$", line)
        if m and pending:
            if int(m.group(1), 16):
                sizes[contributor_name(m.group(3))] += int(m.group(2), 16)
            pending = False
    return sizes


def res_entries(data):
    """(type, name, language, bytes) of each resource in a .res file."""
    def ident(at):
        if struct.unpack_from("<H", data, at)[0] == 0xFFFF:
            return struct.unpack_from("<H", data, at + 2)[0], at + 4
        end = at
        while struct.unpack_from("<H", data, end)[0]:
            end += 2
        return data[at:end].decode("utf-16-le"), end + 2

    at = 0
    while at < len(data):
        size, header = struct.unpack_from("<II", data, at)
        kind, rest = ident(at + 8)
        name, rest = ident(rest)
        rest = (rest + 3) & ~3
        language = struct.unpack_from("<H", data, rest + 6)[0]
        if size:
            yield kind, name, language, size
        at = (at + header + size + 3) & ~3


def print_pieces(stub_file, res_file):
    data = stub_file.read_bytes()
    pe = struct.unpack_from("<I", data, 0x3C)[0]
    count, = struct.unpack_from("<H", data, pe + 6)
    table = pe + 24 + struct.unpack_from("<H", data, pe + 20)[0]
    print("sections of the stub: bytes used, bytes in the file (512-byte blocks)")
    for i in range(count):
        name, used, _, rawsize = struct.unpack_from("<8sIII", data, table + 40 * i)
        name = name.rstrip(b"\0").decode()
        print(f"  {name:8} {used:9d} {rawsize:9d}")
    if res_file.is_file():
        print("resources (bytes of data)")
        for kind, name, language, size in res_entries(res_file.read_bytes()):
            label = RESOURCE_TYPES.get(kind, str(kind))
            print(f"  {size:9d}  {label} {name} language 0x{language:04x}")


def nsis_bootstrapper(package, work):
    out = work / "bootstrapper.exe"
    subprocess.run(["makensis", "-V1", f"-DPACKAGE={package}", f"-DOUT={out}", str(ROOT / "bench/bootstrapper.nsi")],
                   check=True, stdout=subprocess.DEVNULL)
    return out.stat().st_size


def trivial_programs(work):
    programs = {}
    for name, text in TRIVIAL_PROGRAMS.items():
        source = work / f"{name}.c"
        source.write_text(text)
        out = work / f"{name}.exe"
        subprocess.run(["x86_64-w64-mingw32-gcc-win32", "-Os", "-s", "-mwindows", "-o", str(out), str(source)],
                       check=True)
        programs[name] = out
    return programs


def timed(p, program, args, expected, runs):
    times = []
    for _ in range(runs):
        start = time.perf_counter()
        status = subprocess.run([harness.WINE64, program, *args], env=p.env(), stdin=subprocess.DEVNULL,
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=60).returncode
        times.append(time.perf_counter() - start)
        if status != expected:
            raise SystemExit(f"{program} {' '.join(args)} ended with {status}, not {expected}")
    return times


def start_up_times(setup64, work, runs):
    cfg = harness.Config.from_env()
    cfg.work = work / "wine"
    cfg.template = cfg.work / "template"
    harness.boot_template(cfg)
    programs = trivial_programs(work)
    with harness.WinePrefix(cfg, "bench.startup") as p:
        setup = p.install_setup(source=setup64)
        p.mkdir(r"C:\bench")
        runs_of = {}
        for name, path in programs.items():
            shutil.copy(path, p.to_unix(r"C:\bench") / path.name)
            runs_of[name] = (r"C:\bench\%s" % path.name, [], 0)
        runs_of["setup"] = (setup, EARLY_END, EARLY_END_CODE)
        # One run of each first: the kept-alive server and the disk cache warm up.
        for program, program_args, code in runs_of.values():
            timed(p, program, program_args, code, 1)
        times = {name: timed(p, *run, runs) for name, run in runs_of.items()}
    return times


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--runs", type=int, default=20)
    parser.add_argument("--root", type=Path, default=ROOT)
    parser.add_argument("--no-build", action="store_true")
    parser.add_argument("--top", type=int, default=12)
    args = parser.parse_args()
    root = args.root.resolve()
    if not args.no_build:
        build(root)
    win32 = root / "build/win32"
    setup32 = win32 / "setup.exe"
    stub_file = win32 / "setup_without_package.exe"
    package = win32 / "package/setup.msi"
    stub = stub_file.stat().st_size
    total = setup32.stat().st_size
    package_size = package.stat().st_size

    print("32-bit setup.exe (bytes)")
    print(f"  stub (without its package)  {stub:9d}   {stub / 1024:6.1f} KiB   goal 49152")
    print(f"  with its package            {total:9d}")
    print(f"  the package itself          {package_size:9d}")

    maps = [m for m in (win32 / "setup_without_package.map", win32 / "setup.map") if m.is_file()]
    if maps:
        sizes = map_contributors(maps[0])
        print(f"largest contributors to the stub, from {maps[0].name} (bytes in sections)")
        for name, size in sizes.most_common(args.top):
            print(f"  {size:9d}  {name}")
        print(f"  {sum(sizes.values()):9d}  all {len(sizes)} inputs")
    else:
        print("no link map in", win32)
    print_pieces(stub_file, win32 / "setup.res")

    work = Path(tempfile.mkdtemp(prefix="ravilink-bench-"))
    try:
        nsis = nsis_bootstrapper(package, work)
        print("NSIS 3 bootstrapper carrying the same package (stored), same msiexec command")
        print(f"  bootstrapper                {nsis:9d}")
        print(f"  its stub (minus package)    {nsis - package_size:9d}")
        print(f"  ratio setup.exe / NSIS      {total / nsis:9.2f}")
        print(f"  ratio stub / NSIS stub      {stub / (nsis - package_size):9.2f}")

        times = start_up_times(root / "build/win64/setup.exe", work, args.runs)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    print(f"start-up under Wine, {args.runs} runs each, wineserver kept alive (seconds)")
    print(f"  {'':44}{'median':>8}{'min':>8}{'max':>8}")
    labels = {"setup": f"setup.exe {' '.join(EARLY_END)} (106)", "trivial": "trivial program (0)",
              "trivial_user32": "trivial program loading user32 (0)"}
    for name in ("setup", "trivial", "trivial_user32"):
        t = times[name]
        print(f"  {labels[name]:44}{statistics.median(t):8.3f}{min(t):8.3f}{max(t):8.3f}")
    print(f"  {'setup.exe minus trivial program':44}"
          f"{statistics.median(times['setup']) - statistics.median(times['trivial']):8.3f}")


if __name__ == "__main__":
    main()
