"""Programs of a scenario's prefix: runs through runexit.exe for the full exit
code, helpers that run beside the program under test, and Wine's own
processes, none of which may outlive the scenario."""

import ctypes
import os
import re
import shutil
import signal
import subprocess
import threading
import time
from dataclasses import dataclass
from pathlib import Path

from workarounds import fired

WINE64 = os.environ.get("E2E_WINE64", "/usr/lib/wine/wine64")

# Bounds for everything that waits, so a hung program cannot hang the run.
RUN_TIMEOUT = 120
# Starts of a program that Wine refused before it ran.
START_ATTEMPTS = 3
HOLD_TIMEOUT = 300
READY_TIMEOUT = 30


def never_ran(status, stdout, stderr):
    """True for a helper that Wine ended before its own code ran: status 1 and
    not a byte of output, which none of the helpers ends with (each prints why,
    or its code, before it ends). Seen on busy machines, for runexit.exe and
    msgwatch.exe alike; the program it was to start never started."""
    return status == 1 and not stdout.strip() and not stderr.strip()


class HarnessError(Exception):
    """The test bed itself could not do what was asked (not a finding about setup.exe)."""


class WineTimeout(HarnessError):
    """A Wine program did not end in time and was killed."""


def become_subreaper():
    # Wine daemonizes its server and services; as subreaper this process inherits
    # them when they are orphaned, so it can reap them and see strays.
    try:
        ctypes.CDLL(None, use_errno=True).prctl(36, 1, 0, 0, 0)  # PR_SET_CHILD_SUBREAPER
    except (OSError, AttributeError):
        pass


# Pids that a Popen object of this harness waits for itself; reap leaves them alone.
_OWN_CHILDREN = set()


def stat_fields(pid):
    """The fields of /proc/PID/stat after the command name: [0] the state
    letter, [1] the parent pid, [19] the start time in clock ticks since boot
    (a pid and its start time name one process)."""
    return Path(f"/proc/{pid}/stat").read_text().rsplit(")", 1)[1].split()


def start_time(pid):
    return int(stat_fields(pid)[19])


def _processes():
    """{pid: (parent pid, state letter)} of every process."""
    table = {}
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                fields = stat_fields(entry)
                table[int(entry)] = (int(fields[1]), fields[0])
            except (OSError, IndexError, ValueError):
                pass
    return table


def descendants(marker):
    """Live processes below this one whose environment holds MARKER (bytes)."""
    table, me, below, changed = _processes(), os.getpid(), set(), True
    while changed:
        changed = False
        for pid, (ppid, _) in table.items():
            if pid not in below and (ppid == me or ppid in below):
                below.add(pid)
                changed = True
    found = set()
    for pid in below:
        try:
            if table[pid][1] != "Z" and marker in Path(f"/proc/{pid}/environ").read_bytes().split(b"\0"):
                found.add(pid)
        except OSError:
            pass
    return found


def die_with_parent():
    # Runs in the child before exec: if the harness is killed (a ctest timeout),
    # Xvfb and the helpers end with it instead of lingering.
    ctypes.CDLL(None).prctl(1, signal.SIGTERM, 0, 0, 0)  # PR_SET_PDEATHSIG


def reap():
    """Collects orphaned Wine processes that ended (this process is their subreaper)."""
    me = os.getpid()
    for pid, (ppid, state) in _processes().items():
        if ppid == me and state == "Z" and pid not in _OWN_CHILDREN:
            try:
                os.waitpid(pid, os.WNOHANG)
            except ChildProcessError:
                pass


@dataclass
class Run:
    """Outcome of one program run through runexit.exe."""
    code: int
    text: str = None       # the code's text from the program's string table, when asked for
    stderr: str = ""
    seconds: float = 0.0


class Background:
    """A helper program that runs beside the program under test until released."""

    def __init__(self, prefix, name, args, ready_prefix="ready", ready_timeout=READY_TIMEOUT):
        self.prefix = prefix
        self.name = name
        self.out = prefix.root / f"{name}.{len(prefix.background)}.out"
        self.err = self.out.with_suffix(".err")
        self._start(args)
        prefix.background.append(self)
        self.args = args
        if ready_prefix is not None:
            self.wait_ready(ready_prefix, ready_timeout)

    def _start(self, args):
        with open(self.out, "wb") as out, open(self.err, "wb") as err:
            self.proc = subprocess.Popen([WINE64, str(self.prefix.cfg.helper(self.name)), *args],
                                         env=self.prefix.env(), stdin=subprocess.PIPE, stdout=out, stderr=err,
                                         start_new_session=True, preexec_fn=die_with_parent)
        _OWN_CHILDREN.add(self.proc.pid)

    def wait_ready(self, ready_prefix="ready", timeout=READY_TIMEOUT):
        deadline = time.monotonic() + timeout
        starts = 1
        while not self.stdout().startswith(ready_prefix):
            if (self.proc.poll() is not None and starts < START_ATTEMPTS
                    and never_ran(self.proc.returncode, self.stdout(), self.stderr())):
                _OWN_CHILDREN.discard(self.proc.pid)
                fired("start retries")
                starts += 1
                self._start(self.args)
                continue
            if self.proc.poll() is not None or time.monotonic() > deadline:
                self.kill()
                raise HarnessError(f"{self.name} {' '.join(self.args)} did not get ready "
                                   f"(status {self.proc.returncode}): {self.stderr()}")
            time.sleep(0.05)

    def stdout(self):
        return self.out.read_bytes().decode("utf-8", errors="replace")

    def stderr(self):
        return self.err.read_bytes().decode("utf-8", errors="replace")

    def release(self, timeout=30):
        """Lets the helper go (its stdin ends) and returns its exit status."""
        if self.proc.stdin and not self.proc.stdin.closed:
            self.proc.stdin.close()
        try:
            status = self.proc.wait(timeout)
        except subprocess.TimeoutExpired:
            self.kill()
            raise HarnessError(f"{self.name} did not end after release")
        _OWN_CHILDREN.discard(self.proc.pid)
        # Wine now and then reports a cleanly ended helper as killed; a helper
        # that printed its own "end N" last has said how it ended.
        lines = self.stdout().splitlines()
        end = re.fullmatch(r"end (-?\d+)", lines[-1].strip()) if lines else None
        if end and int(end.group(1)) != status:
            fired("end-line codes")
        return int(end.group(1)) if end else status

    def kill(self):
        if self.proc.poll() is None:
            try:
                os.killpg(self.proc.pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
            self.proc.wait()
        _OWN_CHILDREN.discard(self.proc.pid)


class Started:
    """A program run on a thread of its own; wait() gives its outcome."""

    def __init__(self, run):
        self._outcome = None
        self._error = None

        def body():
            try:
                self._outcome = run()
            except BaseException as e:  # handed to the waiting test
                self._error = e

        self._thread = threading.Thread(target=body, daemon=True)
        self._thread.start()

    def wait(self, timeout=RUN_TIMEOUT + 60):
        self._thread.join(timeout)
        if self._thread.is_alive():
            raise HarnessError("the started program did not end")
        if self._error:
            raise self._error
        return self._outcome


class Programs:
    """What a prefix runs (mixed into WinePrefix)."""

    def wine(self, args, env=None, timeout=RUN_TIMEOUT, check=True):
        """Runs `wine64 ARGS...`; returns (unix status, stdout, stderr)."""
        out_file, err_file = self.unique_file("wine", ".out"), self.unique_file("wine", ".err")
        # Output goes to files, not pipes: a Wine process started on the way may
        # keep inherited pipe ends open long after the program has ended.
        with open(out_file, "wb") as out, open(err_file, "wb") as err:
            proc = subprocess.Popen([WINE64, *map(str, args)], env=self.env(env), stdin=subprocess.DEVNULL,
                                    stdout=out, stderr=err, start_new_session=True)
            try:
                status = proc.wait(timeout)
            except subprocess.TimeoutExpired:
                os.killpg(proc.pid, signal.SIGKILL)
                proc.wait()
                raise WineTimeout(f"wine64 {' '.join(map(str, args))} did not end within {timeout} s")
        # Bytes, decoded by hand: read_text would turn the \r\n inside texts into \n.
        stdout = out_file.read_bytes().decode("utf-8", errors="replace")
        stderr = err_file.read_bytes().decode("utf-8", errors="replace")
        if check and status != 0:
            raise HarnessError(f"wine64 {' '.join(map(str, args))} failed ({status}): {stderr}")
        return status, stdout, stderr

    def run(self, program, args=(), cwd=None, env=None, timeout=RUN_TIMEOUT, cmdline=None, text=False):
        """Runs PROGRAM (a Windows path or a name on the PATH) and returns its full exit code.

        args are quoted the usual way; cmdline instead passes a command line tail verbatim.
        text=True also reads the code's English text from PROGRAM's string table."""
        opts = []
        if cwd:
            opts += ["--cwd", cwd]
        if text:
            opts.append("--text")
        opts += ["--timeout", str(timeout)]
        if cmdline is not None:
            if cmdline:
                opts += ["--cmdline", cmdline]
            args = ()
        start = time.monotonic()
        for attempt in range(START_ATTEMPTS):
            status, stdout, stderr = self.wine([self.cfg.helper("runexit.exe"), *opts, program, *args],
                                               env=env, timeout=timeout + 30, check=False)
            # Right after a program of the prefix was killed (SIGKILL), Wine now and
            # then refuses the next process start (error 1359); now and then it
            # ends runexit before its code runs. Nothing started, so starting
            # again is safe.
            refused = status == 2 and "cannot start" in stderr and "error 1359" in stderr
            if not (refused or never_ran(status, stdout, stderr)):
                break
            fired("start retries")
            time.sleep(1)
        seconds = time.monotonic() - start
        if status == 3:
            raise HarnessError(f"{program} did not end within {timeout} s and was terminated: {stderr}")
        first, newline, rest = stdout.partition("\n")
        # Now and then Wine's loader trips over its own teardown after runexit
        # has printed the child's code ("Inconsistency detected by ld.so");
        # the printed code is the child's answer all the same.
        printed = bool(newline) and first.strip().lstrip("-").isdigit()
        if status != 0 and not printed:
            raise HarnessError(f"runexit could not run {program} ({status}): {stderr}")
        if status != 0:
            fired("loader teardown")
        result = Run(int(first), stderr=stderr, seconds=seconds)
        if text:
            result.text = rest[:-1] if rest.endswith("\n") else rest
        return result

    def install_setup(self, folder=r"C:\setup", source=None):
        """Copies setup.exe into FOLDER of the prefix; returns its Windows path."""
        source = Path(source or self.cfg.setup_exe)
        if not source.is_file():
            raise HarnessError(f"{source} does not exist: build it with the win64 preset")
        self.mkdir(folder)
        shutil.copy2(source, self.to_unix(folder) / "setup.exe")
        return folder.rstrip("\\") + r"\setup.exe"

    def run_setup(self, args="", start=r"C:\start", program=r"C:\setup\setup.exe", **kw):
        """Runs setup.exe with the command line tail ARGS, started in folder START."""
        if not self.exists(program):
            self.install_setup(program.rsplit("\\", 1)[0])
        self.mkdir(start)
        return self.run(program, cwd=start, cmdline=args, **kw)

    def msiexec(self, args, cwd=None, **kw):
        """Runs the Windows Installer; returns its full exit code."""
        return self.run(r"C:\windows\system32\msiexec.exe", args, cwd=cwd, **kw)

    # -- what runs beside -------------------------------------------------

    def hold_mutex(self, name, timeout=HOLD_TIMEOUT, squat=None):
        """Another copy holds mutex NAME until .release(); with SQUAT ("mutex",
        "event" or "semaphore") a standard program holds an object of that type
        under NAME instead."""
        args = [name, "--timeout", str(timeout)] + (["--squat", squat] if squat else [])
        return Background(self, "holdmutex.exe", args)

    def hold_com(self, n, timeout=HOLD_TIMEOUT):
        """COM<n> becomes a port of the driver, held open by another program until .release()."""
        device = self.root / f"com{n}.device"
        device.write_bytes(b"")
        link = self.path / "dosdevices" / f"com{n}"
        if link.is_symlink() or link.exists():
            link.unlink()
        link.symlink_to(device)
        return Background(self, "holdcom.exe", [str(n), "--timeout", str(timeout)])

    def hold_file(self, win_path, timeout=HOLD_TIMEOUT):
        """Another program keeps the file open for reading (others may read) until .release()."""
        return Background(self, "holdfile.exe", [win_path, "--timeout", str(timeout)])

    def swap_loop(self, source, target, timeout=HOLD_TIMEOUT):
        """Another program puts fresh copies of SOURCE at TARGET by rename, over and over,
        until .release(); its output then ends with "swaps N"."""
        return Background(self, "attacker.exe", ["swap", source, target, "--timeout", str(timeout)])

    def start(self, run):
        """Calls RUN (a function that runs a program, such as run_setup) on a thread
        of its own, so the test can work the program's windows meanwhile."""
        return Started(run)
