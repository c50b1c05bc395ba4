"""Ending Windows programs of a scenario's prefix part-way, as a crash, a power
cut or Task Manager would: the program's Wine process gets SIGKILL, the way the
harness ends what it started. Wine then reports the ended program's exit code
as 0, so a parent that waited for it learns nothing from that code.

A Windows program under Wine is a Linux process whose command line, once
Wine's loader has taken over, is the Windows command line; the prefix it
belongs to is in its environment."""

import os
import re
import signal
import time
from dataclasses import dataclass, field
from pathlib import Path

from wine_process import WINE64, HarnessError, stat_fields
from workarounds import fired

POLL = 0.005


# Processes already judged, per prefix: whether they belong to it. Reading every
# process's environment on each poll is too slow to see a program that lives
# a tenth of a second. A process is its pid and its start time: pids come round
# again within a scenario when many run in parallel, and the pid of one of this
# prefix's programs may by then be another scenario's setup.exe.
_JUDGED = {}
# Start time of each pid that matching() last reported, so kill() never hits a successor.
_STARTED = {}


def _stat(entry):
    """(state, start time) of process ENTRY."""
    fields = stat_fields(entry)
    return fields[0], int(fields[19])


def prefix_processes(prefix):
    """{pid: Windows command line} of the live programs of PREFIX (a WinePrefix)."""
    marker = b"WINEPREFIX=" + bytes(prefix.path)
    judged = _JUDGED.setdefault(str(prefix.path), {})
    found = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        pid = int(entry)
        try:
            state, started = _stat(entry)
            if (pid, started) not in judged:
                environ = Path(f"/proc/{entry}/environ").read_bytes()
                if not environ:
                    continue  # between fork and exec, or a kernel thread: judged on the next poll
                judged[(pid, started)] = marker in environ.split(b"\0")
            if not judged[(pid, started)] or state in "ZX":
                continue
            line = Path(f"/proc/{entry}/cmdline").read_bytes().replace(b"\0", b" ").decode("utf-8", "replace")
        except (OSError, IndexError, ValueError):
            continue
        line = line.strip()
        # Before Wine's loader has taken over, the Linux command line still starts with wine64.
        if line.startswith(WINE64 + " "):
            line = line[len(WINE64) + 1:]
        found[pid] = line
        _STARTED[pid] = started
    return found


def starts(program):
    """A matcher for command lines that run PROGRAM (a Windows path, any case)."""
    low = program.lower()
    return lambda line: line.lower().startswith(low) or line.lower().startswith('"' + low + '"')


def matching(prefix, match):
    return {pid: line for pid, line in prefix_processes(prefix).items() if match(line)}


def kill(pids):
    """Kills each of PIDS that is still the process matching() reported."""
    for pid in pids:
        try:
            if _stat(pid)[1] == _STARTED.get(pid):
                os.kill(pid, signal.SIGKILL)
        except (OSError, IndexError, ValueError):
            pass


def wait_for(prefix, match, timeout=60):
    """Polls until a program whose command line matches runs; returns {pid: line}, or {} at the timeout."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        found = matching(prefix, match)
        if found:
            return found
        time.sleep(POLL)
    return {}


def settle(prefix, match, timeout=20):
    """Waits until no program whose command line matches runs; ends those still
    running after TIMEOUT s, as the restart after a crash would, and returns
    their command lines.

    Under Wine a program whose parent was killed part-way through starting it
    was seen to hang for good; on Windows it would run on."""
    deadline = time.monotonic() + timeout
    while matching(prefix, match):
        if time.monotonic() > deadline:
            stuck = matching(prefix, match)
            kill(stuck)
            fired("stuck programs ended", len(stuck))
            time.sleep(0.2)
            return sorted(stuck.values())
        time.sleep(0.05)
    return []


# The programs of one setup.exe run, besides Wine's own services.
SETUP = r"C:\setup\setup.exe"
MSIEXEC = r"C:\windows\system32\msiexec.exe"


def run_program(line):
    low = line.lower()
    return (low.startswith(SETUP.lower()) or low.startswith(MSIEXEC.lower()) or "qxasg.exe" in low
            or re.search(r"\\temp\\(msi\w+\.tmp|\{[0-9a-f-]+\}\\setup\.exe)", low) is not None)


@dataclass
class Moment:
    """When to kill: DELAY seconds after the first program matching AFTER appears."""
    name: str
    after: object  # a command line matcher
    delay: float = 0.0


@dataclass
class Shot:
    """What a kill hit: whether the moment came while the run still went on."""
    hit: bool
    seconds: float     # from the start of setup.exe to the kill
    killed: list       # command lines of the killed programs
    stuck: list = field(default_factory=list)  # left-overs that had to be ended after it


def kill_at(prefix, moment, victim, timeout=60):
    """Waits for setup.exe to start, then for MOMENT, and kills every program matching
    VICTIM. A moment that never comes while setup.exe runs is a miss."""
    if not wait_for(prefix, starts(SETUP), timeout):
        raise HarnessError("setup.exe did not start")
    began = time.monotonic()
    while True:
        if matching(prefix, moment.after):
            break
        if not matching(prefix, starts(SETUP)):
            return Shot(False, time.monotonic() - began, [])
        time.sleep(POLL)
    if moment.delay:
        time.sleep(moment.delay)
    targets = matching(prefix, victim)
    kill(targets)
    return Shot(bool(targets), time.monotonic() - began, sorted(targets.values()))


def after_start(seconds):
    return Moment(f"{seconds:g} s after start", starts(SETUP), seconds)


def report(scenario, **figures):
    """One line per run for the lead's before-and-after table (read from the test log)."""
    print("OUTCOME " + scenario + " " + " ".join(f"{k}={v}" for k, v in figures.items()), flush=True)
