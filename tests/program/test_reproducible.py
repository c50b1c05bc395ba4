#!/usr/bin/env python3
"""Builds of the same sources, in folders of different names and lengths and
on different local calendar days, must give byte-identical setup.exe and
setup.msi. The i686 build is the shipping one; the x86_64 package comes from
the same code.

Three builds take part (see builds.py): the project's own (BUILT, made by
script/test, often incrementally) and two fresh ones made side by side, the
unsigned FRESH and a signed one whose programs and package before signing
must match too. Only setup.exe is left out there: it carries the signed package.

    test_reproducible.py SOURCE_DIR BUILT WORK
"""
import json
import os
import sys

OUTPUTS = ("setup.exe", "package/setup.msi", "package/bin/qxasg/QxAsg.exe", "package/bin/qxser/QxSer.sys")
UNSIGNED, SIGNED = "a", "another-build-folder"


def first_difference(one, two):
    return next((i for i in range(min(len(one), len(two))) if one[i] != two[i]), min(len(one), len(two)))


def read(path):
    with open(path, "rb") as f:
        return f.read()


def main(argv):
    source, built, work = (os.path.abspath(a) for a in argv)
    with open(os.path.join(work, "builds.json")) as f:
        zones = json.load(f)
    fresh, signed = os.path.join(work, UNSIGNED), os.path.join(work, SIGNED)
    pairs = [(name, os.path.join(built, name), os.path.join(fresh, name)) for name in OUTPUTS]
    pairs += [(name, os.path.join(fresh, name),
               os.path.join(signed, name + (".unsigned" if name.endswith(".msi") else "")))
              for name in OUTPUTS if name != "setup.exe"]
    failures = []
    for name, one_path, two_path in pairs:
        one, two = read(one_path), read(two_path)
        if one != two:
            failures.append("%s differs between %s and %s (sizes %d and %d, first at byte %d)"
                            % (name, one_path, two_path, len(one), len(two), first_difference(one, two)))
    for name in OUTPUTS:
        for build in (built, fresh, signed):
            data = read(os.path.join(build, name))
            for folder in (built, fresh, signed, source, work):
                if folder.encode() in data or folder.encode("utf-16-le") in data:
                    failures.append("%s of %s names the folder %s" % (name, build, folder))
    for line in failures:
        print(line)
    if any(built + os.sep in line for line in failures):
        print(f"({built} must be built from the current sources: script/test builds it before the tests)")
    print("%d pairs compared (fresh builds in %s), %d problems"
          % (len(pairs), ", ".join(f"{k}: {v}" for k, v in zones.items()), len(failures)))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
