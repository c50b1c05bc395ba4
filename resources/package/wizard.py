"""The package's own wizard: the pages a person sees when the package runs
with full UI, and the dialogs the installer itself asks for (cancel, error,
files in use). English only.

Coordinates are installer units (a dialog is 370 x 270 of them). Each page
is written as a list of controls; `tables()` turns the pages into the rows of
the Dialog, Control, ControlEvent, ControlCondition, EventMapping and
CheckBox tables, and adds the text styles and UI texts they use.
"""

TITLE = "[ProductName] Setup"

# Dialog attributes.
VISIBLE, MODAL, ERROR_DIALOG = 1, 2, 65536
# Control attributes.
C_VISIBLE, C_ENABLED, C_SUNKEN = 1, 2, 4
TRANSPARENT, NO_PREFIX = 65536, 131072
PROGRESS_95 = 65536
TEXT = C_VISIBLE | C_ENABLED | TRANSPARENT | NO_PREFIX
BUTTON = C_VISIBLE | C_ENABLED

WIDTH, HEIGHT = 370, 270
BUTTON_Y = 243


def rtf(text):
    """Plain text as a one-line RTF document for a ScrollableText control."""
    out = []
    for line in text.replace("\r\n", "\n").rstrip("\n").split("\n"):
        cells = []
        for ch in line.replace("\t", "    "):
            if ch in "\\{}":
                cells.append("\\" + ch)
            elif ord(ch) < 128:
                cells.append(ch)
            else:
                cells.append("\\'%02x" % ch.encode("cp1252")[0])
        out.append("".join(cells))
    return ("{\\rtf1\\ansi\\ansicpg1252\\deff0{\\fonttbl{\\f0\\fswiss\\fcharset0 Tahoma;}}"
            "\\viewkind4\\uc1\\pard\\f0\\fs16 " + "\\par ".join(out) + "\\par}")


class Page:
    """One dialog: its controls in tab order, what they do and when."""

    def __init__(self, name, attributes=VISIBLE | MODAL, width=WIDTH, height=HEIGHT,
                 first=None, default=None, cancel=None):
        self.name, self.attributes = name, attributes
        self.width, self.height = width, height
        self.first, self.default, self.cancel = first, default, cancel
        self.controls, self.events, self.conditions, self.mappings = [], [], [], []

    def control(self, name, kind, x, y, w, h, attributes, text=None, prop=None, tab=False):
        self.controls.append(dict(name=name, kind=kind, box=(x, y, w, h), attributes=attributes,
                                  text=text, prop=prop, tab=tab))
        return self

    def text(self, name, x, y, w, h, text):
        return self.control(name, "Text", x, y, w, h, TEXT, text)

    def button(self, name, x, text, *events, y=BUTTON_Y, w=56):
        self.control(name, "PushButton", x, y, w, 17, BUTTON, text, tab=True)
        for order, (event, argument, condition) in enumerate(events, start=1):
            self.events.append((name, event, argument, condition, order))
        return self

    def line(self, y=234):
        return self.control("BottomLine", "Line", 0, y, self.width, 0, C_VISIBLE)

    def heading(self, title, body, body_height=40):
        # Two lines: the product name is long.
        self.text("Title", 20, 12, 330, 30, "{\\RavTitle}" + title)
        return self.text("Description", 20, 46, 330, body_height, body)

    def rows(self):
        tab = [c["name"] for c in self.controls if c["tab"]]
        following = {name: tab[(i + 1) % len(tab)] for i, name in enumerate(tab)} if len(tab) > 1 else {}
        dialog = (self.name, 50, 50, self.width, self.height, self.attributes, TITLE,
                  self.first or tab[0], self.default, self.cancel)
        controls = [(self.name, c["name"], c["kind"], *c["box"], c["attributes"], c["prop"], c["text"],
                     following.get(c["name"]), None) for c in self.controls]
        events = [(self.name, *e) for e in self.events]
        conditions = [(self.name, *c) for c in self.conditions]
        mappings = [(self.name, *m) for m in self.mappings]
        return dialog, controls, events, conditions, mappings


def pages(licence_rtf):
    welcome = (Page("WelcomeDlg", first="AcceptCheck", default="Install", cancel="Cancel")
               .heading("Welcome to the [ProductName] Setup",
                        "Setup installs the RAVILINK serial emulation driver, the COM Assignment Tool and the "
                        "ZENTA USB device driver. Please read the licence terms.", 24)
               .control("LicenseText", "ScrollableText", 20, 74, 330, 126, C_VISIBLE | C_ENABLED | C_SUNKEN,
                        licence_rtf, tab=True)
               .control("AcceptCheck", "CheckBox", 20, 207, 330, 15, BUTTON,
                        "I &accept the terms of the licence", prop="LicenseAccepted", tab=True)
               .line()
               .button("Install", 236, "&Install", ("EndDialog", "Return", 'LicenseAccepted = "1"'))
               .button("Cancel", 304, "Cancel", ("SpawnDialog", "CancelDlg", "1")))
    # The Install button follows the check box.
    welcome.conditions += [("Install", "Disable", 'LicenseAccepted <> "1"'),
                           ("Install", "Enable", 'LicenseAccepted = "1"')]

    progress = (Page("ProgressDlg", attributes=VISIBLE, cancel="Cancel")
                .heading("Installing [ProductName]",
                         "Please wait while Setup installs the driver. This takes about a minute.", 24)
                .text("ActionText", 20, 104, 330, 15, "")
                .control("ProgressBar", "ProgressBar", 20, 124, 330, 12, C_VISIBLE | C_ENABLED | PROGRESS_95,
                         "Progress done")
                .line()
                .button("Cancel", 304, "Cancel", ("SpawnDialog", "CancelDlg", "1")))
    progress.mappings += [("ActionText", "ActionText", "Text"), ("ProgressBar", "SetProgress", "Progress")]

    def ending(name, title, body):
        return (Page(name, default="Finish", cancel="Finish")
                .heading(title, body, 60)
                .line()
                .button("Finish", 304, "&Finish", ("EndDialog", "Return", "1")))

    finish = ending("FinishDlg", "[ProductName] is installed",
                    "Setup has installed the driver. Click Finish to close this wizard. After a first "
                    "install the COM Assignment Tool opens, where you choose the COM ports of your PX and "
                    "VK devices.")
    user_exit = ending("UserExitDlg", "Setup was cancelled",
                       "Setup was cancelled before the driver was installed. Your computer has not been "
                       "changed. Run Setup again to install the driver.")
    fatal = ending("FatalErrorDlg", "Setup failed",
                   "Setup ended because of an error; the driver was not installed. Run Setup again, and if "
                   "the error remains, keep the file setup.log and contact NORVA support.")

    cancel = (Page("CancelDlg", width=260, height=85, default="No", cancel="No")
              .text("Text", 20, 15, 220, 30, "Are you sure you want to cancel the [ProductName] installation?")
              .button("Yes", 132, "&Yes", ("EndDialog", "Exit", "1"), y=57)
              .button("No", 194, "&No", ("EndDialog", "Return", "1"), y=57))

    files_in_use = (Page("FilesInUse", default="Retry", cancel="Exit")
                    .heading("Files in use",
                             "These programs use files that Setup must update. Close them and click Retry, "
                             "or click Ignore to go on; Windows then finishes the update at the next restart.",
                             36)
                    .control("List", "ListBox", 20, 82, 330, 140, C_VISIBLE | C_ENABLED | C_SUNKEN,
                             prop="FileInUseProcess", tab=True)
                    .line()
                    .button("Retry", 168, "&Retry", ("EndDialog", "Retry", "1"))
                    .button("Ignore", 236, "&Ignore", ("EndDialog", "Ignore", "1"))
                    .button("Exit", 304, "E&xit", ("EndDialog", "Exit", "1")))

    # The installer fills ErrorText and shows the buttons a message asks for,
    # by their one-letter names.
    error = Page("ErrorDlg", attributes=VISIBLE | MODAL | ERROR_DIALOG, width=270, height=105,
                 first="O", default="O", cancel="C")
    error.control("ErrorText", "Text", 20, 15, 230, 55, C_VISIBLE | C_ENABLED | NO_PREFIX, "")
    for letter, x, label, answer in [("A", 20, "&Abort", "ErrorAbort"), ("C", 200, "&Cancel", "ErrorCancel"),
                                     ("I", 140, "&Ignore", "ErrorIgnore"), ("N", 140, "&No", "ErrorNo"),
                                     ("O", 200, "&OK", "ErrorOk"), ("R", 80, "&Retry", "ErrorRetry"),
                                     ("Y", 80, "&Yes", "ErrorYes")]:
        error.button(letter, x, label, ("EndDialog", answer, "1"), y=80, w=50)

    return [welcome, progress, finish, user_exit, fatal, cancel, files_in_use, error]


TEXT_STYLES = [
    ("RavDefault", "Tahoma", 8, None, None),
    ("RavTitle", "Tahoma", 11, None, 1),  # bold
]

UI_TEXTS = [
    ("bytes", "bytes"), ("KB", "KB"), ("MB", "MB"), ("GB", "GB"),
    ("AbsentPath", ""), ("NewFolder", "Folder|New Folder"),
    ("TimeRemaining", "Time remaining: {[1] minutes }{[2] seconds}"),
    ("VolumeCostAvailable", "Available"), ("VolumeCostDifference", "Difference"),
    ("VolumeCostRequired", "Required"), ("VolumeCostSize", "Disk Size"), ("VolumeCostVolume", "Volume"),
]

ACTION_TEXTS = [
    ("InstallFiles", "Copying the driver's files", "File: [1], Folder: [9]"),
    ("CreateShortcuts", "Creating the Start-menu shortcuts", "Shortcut: [1]"),
    ("WriteRegistryValues", "Writing registry values", None),
    ("InstallUsbDriver", "Installing the ZENTA USB device driver", None),
    ("RegisterDriver", "Registering the serial emulation driver", None),
    ("WriteSettings", "Writing the driver's settings", None),
    ("RemoveExistingProducts", "Removing the earlier edition", None),
]

# Dialogs in the full-UI sequence; the negative numbers are the installer's
# ends of a run: success, cancelled, failed.
UI_SEQUENCE = [
    ("WelcomeDlg", "NOT Installed OR REINSTALL", 1230),
    ("ProgressDlg", None, 1280),
    ("FinishDlg", None, -1),
    ("UserExitDlg", None, -2),
    ("FatalErrorDlg", None, -3),
]

PROPERTIES = [
    ("DefaultUIFont", "RavDefault"),
    ("ErrorDialog", "ErrorDlg"),
]


def tables(licence_text):
    out = {name: [] for name in ("Dialog", "Control", "ControlEvent", "ControlCondition", "EventMapping")}
    for page in pages(rtf(licence_text)):
        dialog, controls, events, conditions, mappings = page.rows()
        out["Dialog"].append(dialog)
        out["Control"] += controls
        out["ControlEvent"] += events
        out["ControlCondition"] += conditions
        out["EventMapping"] += mappings
    out["CheckBox"] = [("LicenseAccepted", "1")]
    out["ListBox"] = []
    out["TextStyle"] = TEXT_STYLES
    out["UIText"] = UI_TEXTS
    out["ActionText"] = ACTION_TEXTS
    return out
