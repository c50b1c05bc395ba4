"""How often each of the harness's ways around Wine's lapses fired.

Counted per scenario process and saved beside the scenario's prefixes, so the
totals of a whole test run can be printed at its end: a count that rises from
run to run is Wine (or a busy machine) getting flakier, which a workaround
that fires silently would hide.
"""

import collections
import json
import threading
from pathlib import Path

# Each name is one workaround; fired(name) counts it.
WORKAROUNDS = (
    "click retries",        # a click Wine's dialog slept through, given again
    "loader teardown",      # runexit printed the code, then Wine's loader tripped on its way out
    "end-line codes",       # a helper reported as killed that had printed how it ended
    "reg retries",          # a reg.exe run that gave no answer about the registry, made again
    "start retries",        # a program start Wine refused, or ended before its code ran, made again
    "strays killed",        # Wine processes left behind when a scenario's prefix closed
    "helpers killed",       # a helper that did not end when let go, killed at close
    "stuck programs ended",  # a program that hung after its parent was killed, ended
    "rollback reruns",      # msiexec.exe's run spent rolling back a killed install, followed by another
    "scenario reruns",      # a scenario that failed, run once more by script/test (see failed())
)
_fired = collections.Counter()
_FIRED_LOCK = threading.Lock()


def fired(name, times=1):
    if name not in WORKAROUNDS:
        raise KeyError(f"no workaround named {name!r}")
    with _FIRED_LOCK:
        _fired[name] += times


def line(counts, scenarios=None):
    """The "harness workarounds:" line for COUNTS ({name: n})."""
    over = f" over {scenarios} scenarios" if scenarios is not None else ""
    return f"harness workarounds{over}: " + ", ".join(f"{name} {counts.get(name, 0)}" for name in WORKAROUNDS)


def add(counts):
    """Counts that a program of the harness's own (a script it ran) reported."""
    for name, n in counts.items():
        fired(name, n)


def parse(text):
    """{name: n} from a line that line() made."""
    counts = {}
    for part in text.split(":", 1)[1].split(","):
        name, _, n = part.strip().rpartition(" ")
        if name in WORKAROUNDS:
            counts[name] = int(n)
    return counts


def take():
    """Each workaround's count since the last call; the counts start again at 0."""
    with _FIRED_LOCK:
        counts = {name: _fired[name] for name in WORKAROUNDS}
        _fired.clear()
    return counts


def take_workarounds():
    """One line with each workaround's count since the last call; the counts start again at 0."""
    return line(take())


def folder(work):
    return Path(work) / "workarounds"


def save(work, scenario, counts):
    """Keeps one scenario's counts for the totals of the run."""
    folder(work).mkdir(parents=True, exist_ok=True)
    (folder(work) / f"{scenario}.json").write_text(json.dumps(counts))


def failed(work, scenario):
    """Marks SCENARIO as failed; its next run counts as a rerun."""
    marks = folder(work) / "failed"
    marks.mkdir(parents=True, exist_ok=True)
    (marks / scenario).touch()


def count_rerun(work, scenario):
    """Counts a run of SCENARIO after a failed one."""
    mark = folder(work) / "failed" / scenario
    if mark.exists():
        mark.unlink()
        fired("scenario reruns")


def clear(work):
    for path in folder(work).glob("*.json") if folder(work).is_dir() else ():
        path.unlink()


def totals(work):
    """(summed counts, number of scenarios) of the counts saved since the last clear()."""
    summed, scenarios = collections.Counter(), 0
    for path in sorted(folder(work).glob("*.json")) if folder(work).is_dir() else ():
        summed.update(json.loads(path.read_text()))
        scenarios += 1
    return summed, scenarios
