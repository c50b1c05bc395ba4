"""The package's own wizard: the pages a person sees when the package runs
with full UI, and the dialogs the installer itself asks for (cancel, error,
files in use), in English and in Japanese.

One package serves both languages: the pages exist once per language, and
the UI sequence picks the set by the user's language (UserLanguageID, as
setup.exe picks its own texts), Japanese for 1041 and English otherwise.
The database's code page is 932, which holds the Japanese texts and keeps the
English ones plain ASCII. The installer takes FilesInUse by its name and only
one page for each end of a run, so those pages carry both languages and show
one of them.

Coordinates are installer units (a page is 370 x 270 of them). Each page is
written as a list of controls; `tables()` turns the pages into the rows of
the Dialog, Control, ControlEvent, ControlCondition, EventMapping and
CheckBox tables, and adds the text styles, UI texts and actions they use.
"""

CODEPAGE = 932
JAPANESE = "UserLanguageID = 1041"
ENGLISH = "UserLanguageID <> 1041"
LANGUAGES = {"en": ("", ENGLISH), "ja": ("Ja", JAPANESE)}

# What the run does, as the installer's properties tell it at its start. A
# removal also runs with Installed set, so it is told apart first. The answer
# is kept in RavRun: Wine's installer sets Installed once the product is
# registered, which would turn a first install's last page into a repair's.
REMOVING = 'REMOVE~="ALL"'
REPAIRING = 'Installed AND NOT (REMOVE~="ALL")'
INSTALLING = "NOT Installed"
RUN = {"Install": INSTALLING, "Repair": REPAIRING, "Remove": REMOVING}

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

# Text styles: Japanese Windows has MS UI Gothic from Windows 2000 on;
# Tahoma has no Japanese glyphs.
STYLES = {"en": ("RavDefault", "RavTitle"), "ja": ("RavJaDefault", "RavJaTitle")}
TEXT_STYLES = [
    ("RavDefault", "Tahoma", 8, None, None),
    ("RavTitle", "Tahoma", 11, None, 1),  # bold
    ("RavJaDefault", "MS UI Gothic", 9, None, None),
    ("RavJaTitle", "MS UI Gothic", 11, None, 1),
]

TEXTS = {
    "en": {
        "Setup": "[ProductName] Setup",
        "WelcomeTitle": "Welcome to the [ProductName] Setup",
        "WelcomeBody": "Setup installs the RAVILINK serial emulation driver, the COM Assignment Tool and the "
                       "ZENTA USB device driver. Please read the licence terms.",
        "Accept": "I &accept the terms of the licence",
        "Install": "&Install",
        "Cancel": "Cancel",
        "RepairTitle": "Repair [ProductName]",
        "RepairBody": "[ProductName] is already installed on this computer. Setup will repair the "
                      "installation: it puts back the driver's files and settings as they were installed. "
                      "Click Repair to go on.",
        "Repair": "&Repair",
        "Installing": "Installing [ProductName]",
        "Repairing": "Repairing [ProductName]",
        "Removing": "Removing [ProductName]",
        "Wait": "Please wait while Setup works. This takes about a minute.",
        "Finish": "&Finish",
        "InstalledTitle": "[ProductName] is installed",
        "InstalledBody": "Setup has installed the driver. Click Finish to close this wizard. After a first "
                         "install the COM Assignment Tool opens, where you choose the COM ports of your PX and "
                         "VK devices.",
        "RepairedTitle": "[ProductName] is repaired",
        "RepairedBody": "Setup has repaired the driver's installation; your COM port choices are kept. Click "
                        "Finish to close this wizard.",
        "RemovedTitle": "[ProductName] is removed",
        "RemovedBody": "Setup has removed the serial emulation driver and the COM Assignment Tool from this "
                       "computer. Click Finish to close this wizard.",
        "CancelledTitle": "Setup was cancelled",
        "CancelledBody": "Setup was cancelled and has left the driver as it was. Run Setup again when you "
                         "want to go on.",
        "FailedTitle": "Setup failed",
        "FailedBody": "Setup ended because of an error. Run Setup again, and if the error remains, keep the "
                      "file setup.log and contact NORVA support.",
        "AreYouSure": "Are you sure you want to cancel [ProductName] Setup?",
        "Yes": "&Yes",
        "No": "&No",
        "InUseTitle": "Files in use",
        "InUseBody": "These programs use files that Setup must update. Close them and click Retry, or click "
                     "Ignore to go on; Windows then finishes the update at the next restart.",
        "Retry": "&Retry",
        "Ignore": "&Ignore",
        "Exit": "E&xit",
        "Abort": "&Abort",
        "OK": "&OK",
    },
    "ja": {
        "Setup": "[ProductName] セットアップ",
        "WelcomeTitle": "[ProductName] のセットアップへようこそ",
        "WelcomeBody": "RAVILINK シリアル エミュレーション ドライバ、COM ポート割り当てツール、ZENTA USB "
                       "デバイス ドライバをインストールします。使用許諾契約をお読みください。",
        "Accept": "使用許諾契約に同意します(&A)",
        "Install": "インストール(&I)",
        "Cancel": "キャンセル",
        "RepairTitle": "[ProductName] の修復",
        "RepairBody": "このコンピューターには [ProductName] がインストールされています。ドライバのファイルと"
                      "設定をインストールしたときの状態に戻して、インストールを修復します。「修復」 をクリック"
                      "してください。",
        "Repair": "修復(&R)",
        "Installing": "[ProductName] をインストールしています",
        "Repairing": "[ProductName] を修復しています",
        "Removing": "[ProductName] を削除しています",
        "Wait": "しばらくお待ちください。1 分ほどかかります。",
        "Finish": "完了(&F)",
        "InstalledTitle": "[ProductName] をインストールしました",
        "InstalledBody": "ドライバをインストールしました。「完了」 をクリックしてウィザードを閉じてください。"
                         "初めてのインストールでは、続いて COM ポート割り当てツールが開きます。PX 機器と VK "
                         "機器の COM ポートを選んでください。",
        "RepairedTitle": "[ProductName] を修復しました",
        "RepairedBody": "ドライバのインストールを修復しました。COM ポートの設定はそのままです。「完了」 を"
                        "クリックしてウィザードを閉じてください。",
        "RemovedTitle": "[ProductName] を削除しました",
        "RemovedBody": "シリアル エミュレーション ドライバと COM ポート割り当てツールをこのコンピューターから"
                       "削除しました。「完了」 をクリックしてウィザードを閉じてください。",
        "CancelledTitle": "セットアップを中止しました",
        "CancelledBody": "セットアップを中止しました。ドライバは元のままです。続けるには、もう一度セットアップを"
                         "実行してください。",
        "FailedTitle": "セットアップに失敗しました",
        "FailedBody": "エラーのためセットアップを終了しました。もう一度セットアップを実行してください。エラー"
                      "が続く場合は、setup.log ファイルを保存して NORVA サポートにお問い合わせください。",
        "AreYouSure": "[ProductName] のセットアップを中止しますか?",
        "Yes": "はい(&Y)",
        "No": "いいえ(&N)",
        "InUseTitle": "使用中のファイル",
        "InUseBody": "セットアップが更新するファイルを次のプログラムが使用しています。プログラムを閉じて "
                     "「再試行」 をクリックするか、「無視」 をクリックして続けてください。その場合、更新は次回の"
                     "再起動で完了します。",
        "Retry": "再試行(&R)",
        "Ignore": "無視(&I)",
        "Exit": "終了(&X)",
        "Abort": "中止(&A)",
        "OK": "OK",
    },
}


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

    def __init__(self, name, lang, attributes=VISIBLE | MODAL, width=WIDTH, height=HEIGHT,
                 first=None, default=None, cancel=None):
        self.name, self.lang, self.attributes = name, lang, attributes
        self.width, self.height = width, height
        self.first, self.default, self.cancel = first, default, cancel
        self.controls, self.events, self.conditions, self.mappings = [], [], [], []
        self.title = TEXTS[lang]["Setup"]

    def styled(self, text, style=0, lang=None):
        """Control text in the language's font (0: body, 1: title)."""
        return "{\\%s}%s" % (STYLES[lang or self.lang][style], text)

    def control(self, name, kind, x, y, w, h, attributes, text=None, prop=None, tab=False):
        self.controls.append(dict(name=name, kind=kind, box=(x, y, w, h), attributes=attributes,
                                  text=text, prop=prop, tab=tab))
        return self

    def text(self, name, x, y, w, h, text, style=0, attributes=TEXT, lang=None):
        return self.control(name, "Text", x, y, w, h, attributes, self.styled(text, style, lang))

    def button(self, name, x, text, *events, y=BUTTON_Y, w=56, attributes=BUTTON, lang=None):
        self.control(name, "PushButton", x, y, w, 17, attributes, self.styled(text, 0, lang), tab=True)
        for order, (event, argument, condition) in enumerate(events, start=1):
            self.events.append((name, event, argument, condition, order))
        return self

    def line(self, y=234):
        return self.control("BottomLine", "Line", 0, y, self.width, 0, C_VISIBLE)

    def heading(self, title, body, body_height=40):
        # Two lines: the product name is long.
        self.text("Title", 20, 12, 330, 30, title, style=1)
        return self.text("Description", 20, 46, 330, body_height, body)

    def shown_when(self, control, condition):
        """A control that starts hidden and shows when CONDITION holds."""
        for c in self.controls:
            if c["name"] == control:
                c["attributes"] &= ~C_VISIBLE
        self.conditions += [(control, "Show", condition), (control, "Hide", "NOT (%s)" % condition)]
        return self

    def rows(self):
        tab = [c["name"] for c in self.controls if c["tab"]]
        following = {name: tab[(i + 1) % len(tab)] for i, name in enumerate(tab)} if len(tab) > 1 else {}
        dialog = (self.name, 50, 50, self.width, self.height, self.attributes, self.title,
                  self.first or tab[0], self.default, self.cancel)
        controls = [(self.name, c["name"], c["kind"], *c["box"], c["attributes"], c["prop"], c["text"],
                     following.get(c["name"]), None) for c in self.controls]
        events = [(self.name, *e) for e in self.events]
        conditions = [(self.name, *c) for c in self.conditions]
        mappings = [(self.name, *m) for m in self.mappings]
        return dialog, controls, events, conditions, mappings


def pages(lang, licence_rtf):
    """The pages of one language; their names end in the language's suffix."""
    t = TEXTS[lang]
    suffix = LANGUAGES[lang][0]
    cancel_dialog = "CancelDlg" + suffix

    welcome = (Page("WelcomeDlg" + suffix, lang, first="AcceptCheck", default="Install", cancel="Cancel")
               .heading(t["WelcomeTitle"], t["WelcomeBody"], 34)
               .control("LicenseText", "ScrollableText", 20, 84, 330, 116, C_VISIBLE | C_ENABLED | C_SUNKEN,
                        licence_rtf, tab=True)
               .control("AcceptCheck", "CheckBox", 20, 207, 330, 15, BUTTON, None,
                        prop="LicenseAccepted", tab=True))
    welcome.controls[-1]["text"] = welcome.styled(t["Accept"])
    (welcome.line()
     .button("Install", 230, t["Install"], ("EndDialog", "Return", 'LicenseAccepted = "1"'), w=70)
     .button("Cancel", 304, t["Cancel"], ("SpawnDialog", cancel_dialog, "1")))
    # The Install button follows the check box.
    welcome.conditions += [("Install", "Disable", 'LicenseAccepted <> "1"'),
                           ("Install", "Enable", 'LicenseAccepted = "1"')]

    # A run over the installed edition (a second double-click) repairs it.
    repair = (Page("RepairDlg" + suffix, lang, first="Repair", default="Repair", cancel="Cancel")
              .heading(t["RepairTitle"], t["RepairBody"], 60)
              .line()
              .button("Repair", 230, t["Repair"], ("EndDialog", "Return", "1"), w=70)
              .button("Cancel", 304, t["Cancel"], ("SpawnDialog", cancel_dialog, "1")))

    progress = (Page("ProgressDlg" + suffix, lang, attributes=VISIBLE, cancel="Cancel")
                .text("Title", 20, 12, 330, 30, t["Installing"], style=1)
                .text("RepairTitle", 20, 12, 330, 30, t["Repairing"], style=1)
                .text("RemoveTitle", 20, 12, 330, 30, t["Removing"], style=1)
                .text("Description", 20, 46, 330, 24, t["Wait"])
                .text("ActionText", 20, 104, 330, 15, "")
                .control("ProgressBar", "ProgressBar", 20, 124, 330, 12, C_VISIBLE | C_ENABLED | PROGRESS_95,
                         "Progress done")
                .line()
                .button("Cancel", 304, t["Cancel"], ("SpawnDialog", cancel_dialog, "1"))
                .shown_when("Title", 'RavRun = "Install"')
                .shown_when("RepairTitle", 'RavRun = "Repair"')
                .shown_when("RemoveTitle", 'RavRun = "Remove"'))
    progress.mappings.append(("ProgressBar", "SetProgress", "Progress"))
    # The installer's action descriptions are English (ActionText): the
    # Japanese page leaves that line empty rather than mixing languages.
    if lang == "en":
        progress.mappings.append(("ActionText", "ActionText", "Text"))

    # Wide enough for the long product name in its title bar; No is first and
    # default, so Enter does not cancel a run by accident.
    cancel = (Page(cancel_dialog, lang, width=WIDTH, height=85, first="No", default="No", cancel="No")
              .text("Text", 20, 15, 330, 30, t["AreYouSure"])
              .button("Yes", 236, t["Yes"], ("EndDialog", "Exit", "1"), y=57)
              .button("No", 304, t["No"], ("EndDialog", "Return", "1"), y=57))

    # The installer fills ErrorText and shows the buttons a message asks for,
    # by their one-letter names.
    error = Page("ErrorDlg" + suffix, lang, attributes=VISIBLE | MODAL | ERROR_DIALOG, width=270, height=105,
                 first="O", default="O", cancel="C")
    error.control("ErrorText", "Text", 20, 15, 230, 55, C_VISIBLE | C_ENABLED | NO_PREFIX, error.styled(""))
    for letter, x, label, answer in [("A", 20, "Abort", "ErrorAbort"), ("C", 200, "Cancel", "ErrorCancel"),
                                     ("I", 140, "Ignore", "ErrorIgnore"), ("N", 140, "No", "ErrorNo"),
                                     ("O", 200, "OK", "ErrorOk"), ("R", 80, "Retry", "ErrorRetry"),
                                     ("Y", 80, "Yes", "ErrorYes")]:
        error.button(letter, x, t[label], (("EndDialog", answer, "1")), y=80, w=50)

    return [welcome, repair, progress, cancel, error]


def ending(name, outcomes, finish=()):
    """A last page. The installer shows the one page of each end of a run
    (sequence -1, -2, -3), so that page holds every language, and every
    outcome of OUTCOMES ((title, body, condition) keys and conditions), and
    shows the one that happened."""
    page = Page(name, "en", first="Finish", default="Finish", cancel="Finish")
    for lang, (suffix, language) in LANGUAGES.items():
        t = TEXTS[lang]
        for title, body, condition in outcomes:
            shown = "(%s) AND %s" % (condition, language) if condition else language
            tag = title + suffix
            page.text(tag, 20, 12, 330, 30, t[title], style=1, lang=lang)
            page.text(tag + "Body", 20, 46, 330, 60, t[body], lang=lang)
            page.shown_when(tag, shown).shown_when(tag + "Body", shown)
    page.line()
    for lang, (suffix, language) in LANGUAGES.items():
        page.button("Finish" + suffix, 304, TEXTS[lang]["Finish"], *finish, ("EndDialog", "Return", "1"), lang=lang)
        page.shown_when("Finish" + suffix, language)
    page.conditions.append(("FinishJa", "Default", JAPANESE))
    page.title = "[RavSetupTitle]"
    return page


def endings():
    # After a first install setup.exe opens the tool; the person's clicks here
    # took setup.exe's right to bring it forward, so Finish passes one on.
    pass_foreground = ("DoAction", "PassForeground", 'RavRun = "Install"')
    return [ending("FinishDlg", [("InstalledTitle", "InstalledBody", 'RavRun = "Install"'),
                                 ("RepairedTitle", "RepairedBody", 'RavRun = "Repair"'),
                                 ("RemovedTitle", "RemovedBody", 'RavRun = "Remove"')], (pass_foreground,)),
            ending("UserExitDlg", [("CancelledTitle", "CancelledBody", None)]),
            ending("FatalErrorDlg", [("FailedTitle", "FailedBody", None)])]


def files_in_use():
    """The installer asks for this one by name: both languages in one dialog."""
    page = Page("FilesInUse", "en", first="List", default="Retry", cancel="Exit")
    page.control("List", "ListBox", 20, 82, 330, 140, C_VISIBLE | C_ENABLED | C_SUNKEN,
                  prop="FileInUseProcess", tab=True)
    page.line()
    for lang, (suffix, condition) in LANGUAGES.items():
        t = TEXTS[lang]
        page.text("Title" + suffix, 20, 12, 330, 30, t["InUseTitle"], style=1, lang=lang)
        page.text("Description" + suffix, 20, 46, 330, 36, t["InUseBody"], lang=lang)
        for name, x, answer in [("Retry", 168, "Retry"), ("Ignore", 236, "Ignore"), ("Exit", 304, "Exit")]:
            page.button(name + suffix, x, t[name], ("EndDialog", answer, "1"), lang=lang)
        for name in ("Title", "Description", "Retry", "Ignore", "Exit"):
            page.shown_when(name + suffix, condition)
    page.conditions.append(("RetryJa", "Default", JAPANESE))
    return page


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

# The error dialog is named by a property: a Japanese run names its own.
# The last pages serve both languages; their title comes from RavSetupTitle.
# PassForeground: the installed tool (type 18), its answer ignored (+64).
CUSTOM_ACTIONS = [("SetErrorDialogJa", 51, "ErrorDialog", "ErrorDlgJa"),
                  ("PassForeground", 18 + 64, "QxAsg.exe", "-f")] + [
    ("SetRavRun" + run, 51, "RavRun", run) for run in RUN] + [
    ("SetRavSetupTitle" + suffix, 51, "RavSetupTitle", TEXTS[lang]["Setup"])
    for lang, (suffix, _) in LANGUAGES.items()]


def ui_sequence():
    """Dialogs and actions of the full-UI sequence; the negative numbers are
    the installer's ends of a run: success, cancelled, failed."""
    rows = [("SetErrorDialogJa", JAPANESE, 100)]
    rows += [("SetRavRun" + run, condition, 110 + n) for n, (run, condition) in enumerate(RUN.items())]
    rows += [("SetRavSetupTitle" + suffix, language, 120 + n)
             for n, (suffix, language) in enumerate(LANGUAGES.values())]
    for offset, (lang, (suffix, language)) in enumerate(LANGUAGES.items()):
        rows += [
            ("WelcomeDlg" + suffix, "%s AND %s" % (INSTALLING, language), 1230 + offset),
            ("RepairDlg" + suffix, "Installed AND REINSTALL AND %s" % language, 1240 + offset),
            ("ProgressDlg" + suffix, language, 1280 + offset),
        ]
    return rows + [("FinishDlg", None, -1), ("UserExitDlg", None, -2), ("FatalErrorDlg", None, -3)]


PROPERTIES = [
    ("DefaultUIFont", "RavDefault"),
    ("ErrorDialog", "ErrorDlg"),
]


def tables(licence_text):
    out = {name: [] for name in ("Dialog", "Control", "ControlEvent", "ControlCondition", "EventMapping")}
    licence = rtf(licence_text)
    for page in pages("en", licence) + pages("ja", licence) + endings() + [files_in_use()]:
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
