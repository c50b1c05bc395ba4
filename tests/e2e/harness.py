"""Wine test bed for setup.exe.

A template prefix is booted once per test run; every scenario makes a prefix of
its own from it (program images hard-linked, everything else copied), runs under
its own Xvfb display and its own wineserver, and leaves no process behind. Windows-side helpers (tests/e2e/helpers) read full
exit codes, hold a mutex or a COM port, and read and close message boxes.

Configuration comes from the environment (ctest sets it):
  E2E_SETUP_EXE    the setup.exe under test
  E2E_HELPERS_DIR  folder with runexit.exe, holdmutex.exe, holdcom.exe, holdfile.exe, msgwatch.exe, probe.exe,
                   attacker.exe, planted.exe, planted.dll, uidrive.exe
  E2E_WORK_DIR     where the template and the scenario prefixes live
  E2E_TEMPLATE     the template prefix (default: E2E_WORK_DIR/template)
  E2E_KEEP=1       keep a scenario's prefix after it passed (failed ones are always kept)
"""

import collections
import ctypes
import os
import re
import select
import shutil
import signal
import stat
import subprocess
import threading
import sys
import time
import unittest
from dataclasses import dataclass, field
from pathlib import Path

from host_links import replace_host_links

WINE64 = os.environ.get("E2E_WINE64", "/usr/lib/wine/wine64")
WINESERVER = os.environ.get("E2E_WINESERVER", "wineserver")
REPO = Path(__file__).resolve().parents[2]

# Bounds for everything that waits, so a hung program cannot hang the run.
RUN_TIMEOUT = 120
# Starts of a program that Wine refused before it ran.
START_ATTEMPTS = 3
HOLD_TIMEOUT = 300
READY_TIMEOUT = 30
REG_TIMEOUT = 60

# How often a `reg` run that failed (not one that answered "not there") is made.
REG_ATTEMPTS = 3
# What Wine 8's reg.exe prints to stdout, with exit status 1, for a key or value
# that is not there (in English: the harness runs it under LC_ALL=C.UTF-8).
# Status 1 alone is no answer: Wine also ends with 1 when it cannot start a program.
REG_ABSENT = ("reg: Unable to find the specified registry key", "reg: Unable to find the specified registry value")


class HarnessError(Exception):
    """The test bed itself could not do what was asked (not a finding about setup.exe)."""


class WineTimeout(HarnessError):
    """A Wine program did not end in time and was killed."""


# How often each of the harness's ways around Wine's lapses was needed; counted
# only, so a scenario's last line shows which ones a busy machine called on.
WORKAROUNDS = ("click retries", "loader teardown", "end-line codes", "reg retries", "strays killed",
               "start retries")
_fired = collections.Counter()
_FIRED_LOCK = threading.Lock()


def fired(name, times=1):
    with _FIRED_LOCK:
        _fired[name] += times


def take_workarounds():
    """One line with each workaround's count since the last call; the counts start again at 0."""
    with _FIRED_LOCK:
        counts = {name: _fired[name] for name in WORKAROUNDS}
        _fired.clear()
    return "harness workarounds: " + ", ".join(f"{name} {n}" for name, n in counts.items())


@dataclass
class Config:
    setup_exe: Path
    helpers: Path
    work: Path
    template: Path

    @classmethod
    def from_env(cls):
        work = Path(os.environ.get("E2E_WORK_DIR", REPO / "build/native/tests/e2e/work"))
        return cls(
            setup_exe=Path(os.environ.get("E2E_SETUP_EXE", REPO / "build/win64/setup.exe")),
            helpers=Path(os.environ.get("E2E_HELPERS_DIR", REPO / "build/win64/tests/e2e/helpers")),
            work=work,
            template=Path(os.environ.get("E2E_TEMPLATE", work / "template")),
        )

    def helper(self, name):
        path = self.helpers / name
        if not path.is_file():
            raise HarnessError(f"helper {path} is missing: build the win64 preset")
        return path


# Wine's menu builder turns every shortcut and file type a program registers into
# entries in the host user's menus (~/.local/share/applications, ~/.config/menus).
NO_MENU_BUILDER = "winemenubuilder.exe=d"


def wine_env(prefix, display=None, extra=None):
    env = dict(os.environ)
    for var in ("DISPLAY", "WAYLAND_DISPLAY", "LANG", "LANGUAGE"):
        env.pop(var, None)
    env.update(
        WINEPREFIX=str(prefix),
        WINEDEBUG="-all",
        # No Mono or Gecko: nothing here needs them and their installers would prompt.
        WINEDLLOVERRIDES="mscoree,mshtml=;" + NO_MENU_BUILDER,
        LC_ALL="C.UTF-8",
    )
    if display:
        env["DISPLAY"] = display
    env.update(extra or {})
    # A scenario that sets overrides of its own keeps this one too.
    if NO_MENU_BUILDER not in env["WINEDLLOVERRIDES"]:
        env["WINEDLLOVERRIDES"] += ";" + NO_MENU_BUILDER
    return env


def _become_subreaper():
    # Wine daemonizes its server and services; as subreaper this process inherits
    # them when they are orphaned, so it can reap them and see strays.
    try:
        ctypes.CDLL(None, use_errno=True).prctl(36, 1, 0, 0, 0)  # PR_SET_CHILD_SUBREAPER
    except (OSError, AttributeError):
        pass


_NAMES = threading.Lock()

# Pids that a Popen object of this harness waits for itself; _reap leaves them alone.
_OWN_CHILDREN = set()


def _processes():
    """{pid: (parent pid, state letter)} of every process."""
    table = {}
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                fields = Path(f"/proc/{entry}/stat").read_text().rsplit(")", 1)[1].split()
                table[int(entry)] = (int(fields[1]), fields[0])
            except (OSError, IndexError, ValueError):
                pass
    return table


def _descendants(marker):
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


def _die_with_parent():
    # Runs in the child before exec: if the harness is killed (a ctest timeout),
    # Xvfb and the helpers end with it instead of lingering.
    ctypes.CDLL(None).prctl(1, signal.SIGTERM, 0, 0, 0)  # PR_SET_PDEATHSIG


def _reap():
    """Collects orphaned Wine processes that ended (this process is their subreaper)."""
    me = os.getpid()
    for pid, (ppid, state) in _processes().items():
        if ppid == me and state == "Z" and pid not in _OWN_CHILDREN:
            try:
                os.waitpid(pid, os.WNOHANG)
            except ChildProcessError:
                pass


# Program images, code pages and themes: Wine maps them and never opens them for
# writing, so a scenario's prefix shares them with the template by hard link
# (about 690 of the template's 695 MB). Everything else - the registry hives that
# the wineserver rewrites, ini files, inf caches, anything a program may open
# for writing - is a real copy.
SHARED_SUFFIXES = frozenset((".dll", ".exe", ".drv", ".sys", ".ocx", ".acm", ".cpl", ".ax", ".ds", ".com",
                             ".tlb", ".nls", ".msstyles"))


class TemplateWrittenThrough(HarnessError):
    """A file the scenario's prefix shares with the template changed in place."""


def _signature(st):
    # What an in-place write, a truncation or a chmod changes. Not ctime: every
    # scenario linking or unlinking the file changes that.
    return st.st_ino, st.st_size, st.st_mtime_ns, st.st_mode


def make_prefix(template, path):
    """Makes PATH a prefix of its own from TEMPLATE; returns {relative path:
    the template file's signature} of the files it shares by hard link."""
    template, path = Path(template), Path(path)
    shared = {}
    path.mkdir(parents=False)
    for top, dirs, files in os.walk(template):
        source_dir = Path(top)
        target_dir = path / source_dir.relative_to(template)
        for name in dirs + files:
            source, target = source_dir / name, target_dir / name
            st = os.lstat(source)
            if stat.S_ISLNK(st.st_mode):
                os.symlink(os.readlink(source), target)
            elif stat.S_ISDIR(st.st_mode):
                target.mkdir()
            elif stat.S_ISREG(st.st_mode) and source.suffix.lower() in SHARED_SUFFIXES:
                os.link(source, target)
                shared[str(target.relative_to(path))] = _signature(st)
            elif stat.S_ISREG(st.st_mode):
                shutil.copy2(source, target)
            else:
                raise HarnessError(f"{source}: the template holds neither file, folder nor link")
    # Folder modes and times last: making their entries changed the times.
    for top, dirs, _ in os.walk(template):
        for source in [Path(top)] + [Path(top) / name for name in dirs]:
            if not source.is_symlink():  # dosdevices/z: leads to the host's root
                shutil.copystat(source, path / source.relative_to(template))
    return shared


def written_through(template, shared):
    """The shared files whose template copy is no longer the file it was."""
    changed = []
    for relative, signature in sorted(shared.items()):
        try:
            now = _signature(os.lstat(Path(template) / relative))
        except FileNotFoundError:
            now = None
        if now != signature:
            changed.append(relative)
    return changed


def break_link(path, shared_root, shared):
    """Before the harness writes PATH whole: a file shared with the template
    goes, so the write makes a file of the prefix's own."""
    try:
        relative = str(Path(path).relative_to(shared_root))
    except ValueError:
        return
    if relative in shared and os.path.isfile(path) and not os.path.islink(path):
        os.unlink(path)


def boot_template(cfg):
    """Makes the template prefix that every scenario copies."""
    start = time.monotonic()
    if cfg.template.exists():
        subprocess.run([WINESERVER, "-k"], env=wine_env(cfg.template), stderr=subprocess.DEVNULL)
        shutil.rmtree(cfg.template)
    cfg.template.parent.mkdir(parents=True, exist_ok=True)
    env = wine_env(cfg.template)
    out = subprocess.run([WINE64, "wineboot", "-i"], env=env, stdin=subprocess.DEVNULL,
                         capture_output=True, text=True, timeout=300)
    if out.returncode != 0:
        raise HarnessError(f"wineboot -i failed ({out.returncode}): {out.stderr}")
    # Before anything else runs in it: nothing a test deletes may reach the host.
    replace_host_links(cfg.template)
    settings = [
        # A crashing program ends instead of waiting in the debugger's dialog.
        (r"HKCU\Software\Wine\WineDbg", "ShowCrashDialog", "REG_DWORD", "0"),
        # Xvfb has no window manager; a managed window would wait 2 s for one whenever it hides.
        (r"HKCU\Software\Wine\X11 Driver", "Managed", "REG_SZ", "N"),
    ]
    for key, name, kind, data in settings:
        out = subprocess.run([WINE64, "reg", "add", key, "/v", name, "/t", kind, "/d", data, "/f"], env=env,
                             stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=120)
        if out.returncode != 0:
            raise HarnessError(f"reg add {key} /v {name} failed: {out.stderr}")
    subprocess.run([WINESERVER, "-w"], env=env, timeout=120)
    if not (cfg.template / "system.reg").is_file():
        raise HarnessError("wineboot left no system.reg")
    return time.monotonic() - start


@dataclass
class Run:
    """Outcome of one program run through runexit.exe."""
    code: int
    text: str = None       # the code's text from the program's string table, when asked for
    stderr: str = ""
    seconds: float = 0.0


@dataclass
class Box:
    text: str
    raw: bytes
    buttons: list = field(default_factory=list)


@dataclass
class BoxReport:
    """What msgwatch saw: status 0 exactly one box, 1 none, 2 more than one, 3 one not handled."""
    status: int
    boxes: list
    stderr: str


class Background:
    """A helper program that runs beside the program under test until released."""

    def __init__(self, prefix, name, args, ready_prefix="ready", ready_timeout=READY_TIMEOUT):
        self.prefix = prefix
        self.name = name
        self.out = prefix.root / f"{name}.{len(prefix.background)}.out"
        self.err = self.out.with_suffix(".err")
        with open(self.out, "wb") as out, open(self.err, "wb") as err:
            self.proc = subprocess.Popen([WINE64, str(prefix.cfg.helper(name)), *args], env=prefix.env(),
                                         stdin=subprocess.PIPE, stdout=out, stderr=err, start_new_session=True,
                                         preexec_fn=_die_with_parent)
        _OWN_CHILDREN.add(self.proc.pid)
        prefix.background.append(self)
        self.args = args
        if ready_prefix is not None:
            self.wait_ready(ready_prefix, ready_timeout)

    def wait_ready(self, ready_prefix="ready", timeout=READY_TIMEOUT):
        deadline = time.monotonic() + timeout
        while not self.stdout().startswith(ready_prefix):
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


class BoxWatch(Background):
    def __init__(self, prefix, caption, timeout):
        self.file = prefix.unique_file("box", ".txt")
        super().__init__(prefix, "msgwatch.exe",
                         [caption, prefix.to_win(self.file), str(timeout), "--all"])

    def finish(self):
        """Stops watching (call after the program under test ended) and reports the boxes."""
        status = self.release()
        boxes = []
        for line in self.stdout().splitlines():
            end = re.fullmatch(r"end (-?\d+)", line.strip())
            if end:
                status = int(end.group(1))
            m = re.fullmatch(r"box (\d+) buttons=(\S+)", line.strip())
            if m:
                n = int(m.group(1))
                path = self.file if n == 1 else Path(f"{self.file}.{n}")
                raw = path.read_bytes()
                buttons = [] if m.group(2) == "none" else m.group(2).split(",")
                boxes.append(Box(raw.decode("utf-16-le"), raw, buttons))
        return BoxReport(status, boxes, self.stderr())


class UiError(AssertionError):
    """A window or control the scenario expected did not turn up as expected."""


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


def work_name(test_id):
    """Folder name under the work dir for a scenario's prefix."""
    return re.sub(r"[^A-Za-z0-9_.-]", "_", test_id)


class WinePrefix:
    """One scenario's own Wine prefix, display and wineserver. Use as a context manager."""

    def __init__(self, cfg, name, framebuffer=False):
        """framebuffer: Xvfb also keeps its screen, without a pointer, as an XWD file,
        ROOT/Xvfb_screen0, which can be read without talking to the X server (a
        server grab was seen to stall Wine's installer dialogs)."""
        self.cfg = cfg
        self.framebuffer = framebuffer
        self.name = work_name(name)
        self.root = cfg.work / self.name
        self.path = self.root / "prefix"
        self.display = None
        self.xvfb = None
        self.background = []
        self._counter = 0
        self.shared = {}

    # -- life cycle -------------------------------------------------------

    def __enter__(self):
        self.open()
        return self

    def __exit__(self, *exc):
        self.close()

    def open(self):
        if not (self.cfg.template / "system.reg").is_file():
            raise HarnessError(f"no template prefix at {self.cfg.template}: run 'run.py boot-template' "
                               "(ctest runs it as the e2e.template fixture)")
        _become_subreaper()
        if self.root.exists():
            self._stop_leftovers()
            shutil.rmtree(self.root)
        self.root.mkdir(parents=True)
        self.shared = make_prefix(self.cfg.template, self.path)
        try:
            self._start_xvfb()
            # Kept alive between programs (mutexes and DOS device names live in it, and
            # starts are much faster), but it still ends by itself a minute after the
            # last program if this harness is killed before close().
            subprocess.run([WINESERVER, "-p60"], env=self.env(), check=True, stdin=subprocess.DEVNULL,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=30)
        except BaseException:
            self.close()
            raise

    def close(self):
        """Ends every process of the scenario: helpers, the prefix's wineserver, Xvfb."""
        for bg in self.background:
            if bg.proc.poll() is None:
                try:
                    bg.release(timeout=5)
                except HarnessError:
                    pass
        self.stop_server()
        for bg in self.background:
            bg.kill()
        if self.xvfb:
            self.xvfb.terminate()
            try:
                self.xvfb.wait(10)
            except subprocess.TimeoutExpired:
                self.xvfb.kill()
                self.xvfb.wait()
            self.xvfb = None
            (self.root / "xvfb.pid").unlink(missing_ok=True)
        _reap()
        strays = _descendants(b"WINEPREFIX=" + bytes(self.path))
        for pid in strays:
            try:
                os.kill(pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
        if strays:
            fired("strays killed", len(strays))
            time.sleep(0.1)
            _reap()
            print(f"harness: killed stray processes {sorted(strays)}", file=sys.stderr)
        # Every later scenario starts from the template: one changed through a
        # shared link must fail loudly here, not as a puzzle elsewhere.
        changed = written_through(self.cfg.template, self.shared)
        if changed:
            raise TemplateWrittenThrough(f"the template's shared files changed while {self.name} ran: "
                                         + ", ".join(changed[:10]))

    def stop_server(self):
        """Ends the prefix's wineserver and all its programs; the registry is then on disk."""
        if not self.path.exists():
            return
        subprocess.run([WINESERVER, "-k"], env=self.env(), stdin=subprocess.DEVNULL,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=30)
        subprocess.run([WINESERVER, "-w"], env=self.env(), stdin=subprocess.DEVNULL,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=30)

    def _start_xvfb(self):
        read_end, write_end = os.pipe()
        try:
            self.xvfb = subprocess.Popen(
                ["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1024x768x24", "-nolisten", "tcp"]
                + (["-fbdir", str(self.root), "-nocursor"] if self.framebuffer else []),
                pass_fds=(write_end,), stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                stderr=open(self.root / "xvfb.log", "wb"), start_new_session=True, preexec_fn=_die_with_parent)
            os.close(write_end)
            write_end = None
            (self.root / "xvfb.pid").write_text(str(self.xvfb.pid))
            number = b""
            deadline = time.monotonic() + 30
            while not number.endswith(b"\n"):
                left = deadline - time.monotonic()
                if left <= 0 or not select.select([read_end], [], [], left)[0]:
                    raise HarnessError("Xvfb did not report its display")
                chunk = os.read(read_end, 16)
                if not chunk:
                    raise HarnessError(f"Xvfb ended: {(self.root / 'xvfb.log').read_text(errors='replace')}")
                number += chunk
            self.display = ":" + number.decode().strip()
        finally:
            os.close(read_end)
            if write_end is not None:
                os.close(write_end)

    def _stop_leftovers(self):
        # A run that was killed (ctest timeout) cannot clean up; its successor does.
        if self.path.exists():
            subprocess.run([WINESERVER, "-k"], env=wine_env(self.path), stderr=subprocess.DEVNULL)
        pid_file = self.root / "xvfb.pid"
        if pid_file.exists():
            pid = int(pid_file.read_text() or 0)
            try:
                if pid and Path(f"/proc/{pid}/cmdline").read_bytes().startswith(b"Xvfb"):
                    os.kill(pid, signal.SIGKILL)
            except (OSError, ValueError):
                pass

    # -- paths and files --------------------------------------------------

    def env(self, extra=None):
        return wine_env(self.path, self.display, extra)

    def to_unix(self, win_path):
        """C:\\a\\b -> <prefix>/drive_c/a/b (drive C: only)."""
        m = re.fullmatch(r"[cC]:\\?(.*)", win_path)
        if not m:
            raise HarnessError(f"not a C: path: {win_path}")
        parts = [p for p in m.group(1).split("\\") if p]
        return self.path.joinpath("drive_c", *parts)

    def to_win(self, unix_path):
        """A host path as Wine names it (Z: maps /)."""
        return "Z:" + str(Path(unix_path).resolve()).replace("/", "\\")

    def unique_file(self, stem, suffix):
        # A started program's thread asks for names too.
        with _NAMES:
            self._counter += 1
            return self.root / f"{stem}{self._counter}{suffix}"

    def mkdir(self, win_path):
        self.to_unix(win_path).mkdir(parents=True, exist_ok=True)

    def read_bytes(self, win_path):
        """The file's bytes, or None when it does not exist."""
        path = self.to_unix(win_path)
        return path.read_bytes() if path.is_file() else None

    def write_bytes(self, win_path, data):
        path = self.to_unix(win_path)
        path.parent.mkdir(parents=True, exist_ok=True)
        break_link(path, self.path, self.shared)
        path.write_bytes(data)

    def exists(self, win_path):
        return self.to_unix(win_path).exists()

    # -- running programs -------------------------------------------------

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
            # then refuses the next process start (error 1359). Nothing started,
            # so starting again is safe.
            if not (status == 2 and "cannot start" in stderr and "error 1359" in stderr):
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

    def watch_boxes(self, caption, timeout=HOLD_TIMEOUT):
        """Reads and closes every message box titled CAPTION until .finish()."""
        return BoxWatch(self, caption, timeout)

    def start(self, run):
        """Calls RUN (a function that runs a program, such as run_setup) on a thread
        of its own, so the test can work the program's windows meanwhile."""
        return Started(run)

    def ui(self, command, title, *args, within=None, timeout=30):
        """Works a window with uidrive.exe (see its usage); returns its output lines.
        A window or control that does not turn up fails the test."""
        opts = ["--timeout", str(timeout)] + (["--with", within] if within else [])
        status, stdout, stderr = self.wine([self.cfg.helper("uidrive.exe"), command, title, *args, *opts],
                                           timeout=timeout + 30, check=False)
        if status != 0:
            raise UiError(f"uidrive {command} {title!r} {' '.join(args)} (status {status}): {stderr.strip()}")
        return stdout.splitlines()

    def press(self, title, control, within=None, then=None, timeout=30):
        """Clicks CONTROL and waits for the window holding THEN (gone from WITHIN's
        window when THEN is None). Wine's installer dialogs now and then sleep
        through a click that comes while a dialog is opening, until the next
        input arrives; a person's mouse moves wake them, so a click that left
        the control in place is given again."""
        for attempt in range(3):
            if attempt:
                fired("click retries")
            self.ui("click", title, control, within=within, timeout=timeout)
            try:
                if then:
                    return self.ui("wait", title, within=then, timeout=10 if attempt < 2 else timeout)
                return self.ui("gone", title, within=within or control, timeout=10 if attempt < 2 else timeout)
            except UiError:
                if attempt == 2:
                    raise

    def hold_still(self, title, within=None, timeout=30, wait=True):
        """Waits for the window (holding WITHIN) until nothing of it waits to be
        painted, then stops its thread until .release(): its picture on the screen
        stays as it is. .stdout() then begins "held LEFT TOP RIGHT BOTTOM".
        wait=False returns at once, for a page that may pass in a moment: start
        the hold first, then what brings the page, then .wait_ready("held", ...)."""
        args = ["hold", title, "--timeout", str(timeout)] + (["--with", within] if within else [])
        return Background(self, "uidrive.exe", args, ready_prefix="held" if wait else None,
                          ready_timeout=timeout + 30)

    def controls(self, title, within=None, timeout=30):
        """{control text or #id: (class, enabled)} of a window's visible controls, and the
        texts by id: returns (by_text, by_id)."""
        by_text, by_id = {}, {}
        for line in self.ui("controls", title, within=within, timeout=timeout):
            ident, cls, enabled, text = line.split("\t", 3)
            by_text.setdefault(text, (cls, enabled == "1"))
            by_id[int(ident)] = text
        return by_text, by_id

    # -- registry ---------------------------------------------------------

    def reg(self, args, answered=lambda out: True):
        """Runs `reg ARGS` and returns its stdout, or None when reg said the key or
        value is not there. Any other end (a Wine failure, a timeout, another status,
        or output ANSWERED does not accept) is no answer about the registry: the
        run is made again, REG_ATTEMPTS times at most, then the harness gives up."""
        for attempt in range(REG_ATTEMPTS):
            if attempt:
                fired("reg retries")
                time.sleep(attempt)
            try:
                status, stdout, stderr = self.wine(["reg", *args], env={"LC_ALL": "C.UTF-8"},
                                                   timeout=REG_TIMEOUT, check=False)
            except WineTimeout as e:
                problem = str(e)
                continue
            if status == 0 and answered(stdout):
                return stdout
            if status == 1 and stdout.strip() in REG_ABSENT:
                return None
            problem = f"status {status}, stdout {stdout.strip()!r}, stderr {stderr.strip()!r}"
        raise HarnessError(f"reg {' '.join(args)} failed {REG_ATTEMPTS} times; the last: {problem}")

    def reg_add(self, key, name=None, data=None, kind="REG_SZ"):
        args = ["add", key]
        args += ["/v", name] if name is not None else ["/ve"]
        if data is not None:
            args += ["/t", kind, "/d", str(data)]
        if self.reg(args + ["/f"]) is None:
            raise HarnessError(f"reg add {key} answered that the key is not there")

    def reg_delete(self, key, name=None):
        """Deletes a value or a whole key; one that is not there is fine."""
        self.reg(["delete", key] + (["/v", name] if name is not None else []) + ["/f"])

    def reg_query(self, key, name=None):
        """(type, data) of a value as `reg query` prints it, or None when absent."""
        want = name if name is not None else "(Default)"

        def line_of(stdout):
            for line in stdout.splitlines():
                m = re.match(r"^ {4}(.*?) {4}(REG_\w+)(?: {4}(.*))?$", line)
                if m and m.group(1).lower() == want.lower():
                    return m
            return None

        stdout = self.reg(["query", key] + (["/v", name] if name is not None else ["/ve"]),
                          answered=lambda out: line_of(out) is not None)
        if stdout is None:
            return None
        m = line_of(stdout)
        return m.group(2), m.group(3) or ""

    def reg_key(self, key, recursive=False):
        """What `reg query KEY` (with /s: and every key below) prints, or None when
        the key is not there. A key without values or subkeys prints an empty line."""
        return self.reg(["query", key] + (["/s"] if recursive else []))

    def reg_key_exists(self, key):
        return self.reg_key(key) is not None

    def set_windows_version(self, version):
        """The Windows version programs see (Wine names: nt40, win2k, winxp, winxp64, vista, win7, ...)."""
        self.reg_add(r"HKCU\Software\Wine", "Version", version)

    def registry_file(self, hive="system"):
        """The saved hive ("system", "user") as text; stops the wineserver first so it is complete."""
        self.stop_server()
        return (self.path / f"{hive}.reg").read_text(encoding="utf-8", errors="replace")


def reg_file_values(text, key):
    """Values of KEY in a saved hive text (key relative to the hive, as in the file):
    {name or "@": raw value text}, or None when the key is absent."""
    header = "[" + key.replace("\\", "\\\\") + "]"
    values, inside = None, False
    for line in text.splitlines():
        if line.startswith("["):
            inside = line.split("]")[0].lower() + "]" == header.lower()
            if inside:
                values = {}
            continue
        if inside and "=" in line:
            m = re.match(r'^(@|"((?:[^"\\]|\\.)*)")=(.*)$', line)
            if m:
                values["@" if m.group(1) == "@" else m.group(2).replace("\\\\", "\\")] = m.group(3)
    return values


class ScenarioCase(unittest.TestCase):
    """Base of the Wine scenarios: self.prefix() gives a fresh prefix for the test."""

    needs_setup = True

    def setUp(self):
        take_workarounds()
        # Registered first, so it runs last: after the prefixes are closed.
        self.addCleanup(lambda: print(take_workarounds(), file=sys.stderr, flush=True))
        self.cfg = Config.from_env()
        if self.needs_setup:
            self.assertTrue(self.cfg.setup_exe.is_file(),
                            f"{self.cfg.setup_exe} does not exist: build it with the win64 preset")

    def prefix(self):
        """A fresh prefix, closed when the test ends (a test may open more than one)."""
        self._prefixes = getattr(self, "_prefixes", 0) + 1
        name = self.id() if self._prefixes == 1 else f"{self.id()}.{self._prefixes}"
        p = WinePrefix(self.cfg, name)
        p.open()
        self.addCleanup(p.close)
        return p
