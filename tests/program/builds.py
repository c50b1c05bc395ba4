#!/usr/bin/env python3
"""The fresh i686 builds the program tests read, made once and side by side:

  WORK/a                      unsigned
  WORK/another-build-folder   signed with a throwaway certificate (WORK/cert.pem)

Folders of different names and lengths, built on different local calendar
days (time zones 26 hours apart); the unsigned one is also on another day
than the project's own build (BUILT_EXE's time), with which it is compared.
WORK/builds.json says which zone each build had.

    builds.py SOURCE_DIR WORK BUILT_EXE
    builds.py --clean WORK
"""
import datetime
import json
import os
import shutil
import subprocess
import sys
import time

ZONES = {"Etc/GMT+12": -12, "Etc/GMT-14": 14}
UNSIGNED, SIGNED = "a", "another-build-folder"


def local_date(seconds, hours):
    return (datetime.datetime.fromtimestamp(seconds, datetime.timezone.utc) + datetime.timedelta(hours=hours)).date()


def zones(built_exe):
    """(unsigned build's zone, signed build's zone): the unsigned one's date now
    differs from the date the project's build was made (in this process's zone)."""
    made = datetime.datetime.fromtimestamp(os.stat(built_exe).st_mtime).date()
    now = time.time()
    first = next(z for z, hours in ZONES.items() if local_date(now, hours) != made)
    return first, next(z for z in ZONES if z != first)


def start_build(source, folder, zone, extra_env, jobs):
    env = {k: v for k, v in os.environ.items() if k not in ("SOURCE_DATE_EPOCH", "SETUP_SIGN_CERT", "SETUP_SIGN_KEY")}
    env.update(extra_env, TZ=zone)
    log = open(folder + ".log", "wb")
    script = ('cmake -S "$1" -B "$2" --preset win32 && cmake --build "$2" -j "$3" --target setup')
    return subprocess.Popen(["sh", "-c", script, "build", source, folder, str(jobs)], env=env,
                            stdout=log, stderr=subprocess.STDOUT), log


def main(argv):
    if argv[:1] == ["--clean"]:
        shutil.rmtree(argv[1], ignore_errors=True)
        return 0
    source, work, built_exe = (os.path.abspath(a) for a in argv)
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    cert, key = os.path.join(work, "cert.pem"), os.path.join(work, "key.pem")
    subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2",
                    "-keyout", key, "-out", cert, "-subj", "/CN=RAVILINK test signer",
                    "-addext", "extendedKeyUsage=codeSigning"], check=True, capture_output=True)
    unsigned_zone, signed_zone = zones(built_exe)
    # Side by side, each with half the processors this test may use.
    jobs = max(1, len(os.sched_getaffinity(0)) // 2)
    started = time.monotonic()
    builds = {
        UNSIGNED: start_build(source, os.path.join(work, UNSIGNED), unsigned_zone, {}, jobs),
        SIGNED: start_build(source, os.path.join(work, SIGNED), signed_zone,
                            {"SETUP_SIGN_CERT": cert, "SETUP_SIGN_KEY": key}, jobs),
    }
    failed = []
    for name, (proc, log) in builds.items():
        if proc.wait() != 0:
            failed.append(name)
        log.close()
    for name in failed:
        with open(os.path.join(work, name + ".log"), "rb") as f:
            sys.stdout.write(f.read().decode(errors="replace")[-4000:])
        print(f"the {name} build failed")
    if failed:
        return 1
    with open(os.path.join(work, "builds.json"), "w") as f:
        json.dump({UNSIGNED: unsigned_zone, SIGNED: signed_zone}, f)
    print(f"two builds ({UNSIGNED}: {unsigned_zone}, {SIGNED}: {signed_zone}, signed) "
          f"in {time.monotonic() - started:.0f} s, {jobs} jobs each")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
