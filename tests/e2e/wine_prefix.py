"""A scenario's own Wine prefix: made from the template prefix, with its own
Xvfb display and wineserver, and everything of it ended when it closes."""

import os
import re
import select
import shutil
import signal
import stat
import subprocess
import sys
import threading
import time
from dataclasses import dataclass
from pathlib import Path

from host_links import replace_host_links
from wine_process import (WINE64, HarnessError, Programs, become_subreaper, descendants, die_with_parent, start_time,
                          reap)
from wine_registry import Registry
from wine_window import Windows
from workarounds import fired

WINESERVER = os.environ.get("E2E_WINESERVER", "wineserver")
REPO = Path(__file__).resolve().parents[2]

_NAMES = threading.Lock()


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


def work_name(test_id):
    """Folder name under the work dir for a scenario's prefix."""
    return re.sub(r"[^A-Za-z0-9_.-]", "_", test_id)


class WinePrefix(Programs, Windows, Registry):
    """One scenario's own Wine prefix, display and wineserver. Use as a context manager.
    What it runs, its windows and its registry come from the classes it mixes in."""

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
        become_subreaper()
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
                    fired("helpers killed")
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
        reap()
        strays = descendants(b"WINEPREFIX=" + bytes(self.path))
        for pid in strays:
            try:
                os.kill(pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
        if strays:
            fired("strays killed", len(strays))
            time.sleep(0.1)
            reap()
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
                stderr=open(self.root / "xvfb.log", "wb"), start_new_session=True, preexec_fn=die_with_parent)
            os.close(write_end)
            write_end = None
            # With its start time: by the time a successor reads it, the pid may be another scenario's Xvfb.
            (self.root / "xvfb.pid").write_text(f"{self.xvfb.pid} {start_time(self.xvfb.pid)}")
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
            try:
                pid, started = map(int, pid_file.read_text().split())
                if start_time(pid) == started:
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
