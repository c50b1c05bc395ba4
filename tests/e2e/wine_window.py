"""Windows of a scenario's prefix: message boxes read and closed by
msgwatch.exe, windows and controls worked by uidrive.exe."""

import re
from dataclasses import dataclass, field
from pathlib import Path

from wine_process import HOLD_TIMEOUT, Background
from workarounds import fired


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



class Windows:
    """The windows of a prefix (mixed into WinePrefix)."""

    def watch_boxes(self, caption, timeout=HOLD_TIMEOUT):
        """Reads and closes every message box titled CAPTION until .finish()."""
        return BoxWatch(self, caption, timeout)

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
