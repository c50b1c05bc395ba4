"""What a failed scenario left behind, printed so that a CI log alone tells why:
the program's setup.log records, its detail logs, and the helper programs'
error output (Wine's own noise left out)."""

import re
from pathlib import Path

TAIL_BYTES = 3000
# Logs the program writes: setup.log in the start folder, detail logs in TEMP.
LOG_NAMES = re.compile(r"(setup\.log|RAVILINK Setup .*\.log)$", re.IGNORECASE)
# Wine's chatter that says nothing of the scenario.
NOISE = re.compile(r"^(\w+:fixme:|fixme:|err:(ole|winediag|wineboot|ntlm)|Could not find Wine Gecko|"
                   r"wine: configuration in)")


def decode(data):
    if data[:2] in (b"\xff\xfe", b"\xfe\xff"):
        return data.decode("utf-16", errors="replace")
    return data.decode("utf-8", errors="replace")


def tail(text, limit=TAIL_BYTES):
    return text if len(text) <= limit else "..." + text[-limit:]


def program_logs(work):
    """(name, text) of each log the program wrote in the scenario's prefixes."""
    found = []
    for prefix in sorted(Path(work).glob("prefix*")):
        drive = prefix / "drive_c"
        for path in sorted(drive.rglob("*.log")) if drive.is_dir() else ():
            if LOG_NAMES.search(path.name) and not path.is_symlink() and path.is_file():
                found.append((str(path.relative_to(work)), decode(path.read_bytes())))
    return found


def helper_errors(work):
    """(name, text) of each program's error output that holds more than Wine's noise."""
    found = []
    for path in sorted(Path(work).glob("*.err")):
        lines = [line for line in decode(path.read_bytes()).splitlines() if line and not NOISE.match(line)]
        if lines:
            found.append((path.name, "\n".join(lines)))
    return found


def report(work):
    """The text printed under a failed scenario."""
    parts = []
    for name, text in program_logs(work) + helper_errors(work):
        parts.append(f"--- {name}\n{tail(text.strip())}")
    return "\n".join(parts) if parts else "(no program logs and no error output beyond Wine's)"
