#!/usr/bin/env python3
"""Reads setup.exe's import table. Every imported DLL must be one that Windows
always loads from its system folder (a KnownDLL), so nothing planted beside
the program is loaded in its place; with --oldest, every imported function
must also exist on that Windows version (windows_imports.txt).

    test_imports.py setup.exe [--oldest 5.0]
"""
import argparse
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from pe_image import PeImage  # noqa: E402

# KnownDLLs on every Windows from 2000 on. version.dll was one on XP and left
# the list later, so it is not here: the program loads it at run time by path.
KNOWN_DLLS = {"kernel32.dll", "user32.dll", "gdi32.dll", "advapi32.dll", "msvcrt.dll",
              "shell32.dll", "ole32.dll", "oleaut32.dll", "comdlg32.dll", "rpcrt4.dll"}


def read_catalogue(path):
    since = {}
    with open(path, encoding="utf-8") as f:
        for line in f:
            line = line.split("#", 1)[0].split()
            if line:
                dll, function, version = line
                since[(dll.lower(), function)] = tuple(int(part) for part in version.split("."))
    return since


def problems(imports, catalogue, oldest):
    found = []
    for dll, functions in sorted(imports.items()):
        if dll.lower() not in KNOWN_DLLS:
            found.append("%s is not a KnownDLL: load it at run time from the system folder" % dll)
            continue
        if oldest is None:
            continue
        for function in functions:
            version = catalogue.get((dll.lower(), function))
            if version is None:
                found.append("%s!%s is not in windows_imports.txt" % (dll, function))
            elif version > oldest:
                found.append("%s!%s needs Windows %s: look it up at run time"
                             % (dll, function, ".".join(map(str, version))))
    return found


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("program")
    parser.add_argument("--oldest", help="oldest Windows version the program supports, e.g. 5.0")
    args = parser.parse_args()
    if not os.path.isfile(args.program):
        # ctest reads 77 as skipped: a native-only build has no Windows program.
        print("SKIP: %s is not built (build its preset)" % args.program)
        return 77
    with open(args.program, "rb") as f:
        imports = PeImage(f.read()).imports()
    if not imports:
        print("%s imports nothing: not the program meant" % args.program)
        return 1
    oldest = tuple(int(part) for part in args.oldest.split(".")) if args.oldest else None
    catalogue = read_catalogue(os.path.join(os.path.dirname(os.path.abspath(__file__)), "windows_imports.txt"))
    found = problems(imports, catalogue, oldest)
    for line in found:
        print(line)
    print("%s: %d DLLs, %d functions, %d problems" % (args.program, len(imports),
                                                      sum(map(len, imports.values())), len(found)))
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())
