#!/usr/bin/env python3
"""Two builds of the same sources, in folders of different names and lengths
and on different local calendar days (time zones 26 hours apart), must give
byte-identical setup.exe and setup.msi. The i686 build is the shipping one;
the x86_64 package comes from the same code.

    test_reproducible.py SOURCE_DIR [--keep]
"""
import argparse
import os
import shutil
import subprocess
import sys
import tempfile

OUTPUTS = ("setup.exe", "package/setup.msi", "package/bin/qxasg/QxAsg.exe", "package/bin/qxser/QxSer.sys")


def build(source, folder, zone):
    env = {k: v for k, v in os.environ.items() if k not in ("SOURCE_DATE_EPOCH", "SETUP_SIGN_CERT", "SETUP_SIGN_KEY")}
    env["TZ"] = zone
    subprocess.run(["cmake", "-S", source, "-B", folder, "--preset", "win32"], env=env, check=True,
                   stdout=subprocess.DEVNULL)
    subprocess.run(["cmake", "--build", folder, "-j", "4", "--target", "setup"], env=env, check=True,
                   stdout=subprocess.DEVNULL)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("source")
    parser.add_argument("--keep", action="store_true", help="keep both build folders")
    args = parser.parse_args()
    args.source = os.path.abspath(args.source)
    work = tempfile.mkdtemp(prefix="ravilink-repro-")
    first = os.path.join(work, "a")
    second = os.path.join(work, "another-build-folder")
    try:
        build(args.source, first, "Etc/GMT+12")
        build(args.source, second, "Etc/GMT-14")
        failures = []
        for name in OUTPUTS:
            with open(os.path.join(first, name), "rb") as f:
                one = f.read()
            with open(os.path.join(second, name), "rb") as f:
                two = f.read()
            if one != two:
                at = next(i for i in range(min(len(one), len(two)) + 1) if i >= min(len(one), len(two))
                          or one[i] != two[i])
                failures.append("%s differs (sizes %d and %d, first at byte %d)" % (name, len(one), len(two), at))
            for folder in (first, second, args.source):
                if folder.encode() in two or folder.encode("utf-16-le") in two:
                    failures.append("%s names the folder %s" % (name, folder))
        for line in failures:
            print(line)
        print("%d outputs compared, %d problems" % (len(OUTPUTS), len(failures)))
        return 1 if failures else 0
    finally:
        if args.keep:
            print("kept", work)
        else:
            shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
