/* uidrive: drives another program's windows the way a person would, by what
   is written on them rather than by pixel positions. A window is found by its
   title (and, where several share one, by a control it holds); a control by
   its text (without the & of its access key) or by its id as #ID. */
#include "common.h"

static const wchar_t USAGE[] =
    L"usage: uidrive COMMAND TITLE [ARGS] [--with TEXT] [--timeout SEC]\n"
    L"  wait TITLE               waits until a visible window titled TITLE is there\n"
    L"  gone TITLE               waits until no such window is left\n"
    L"  controls TITLE           prints a line per visible control: id, class, enabled (0/1), text\n"
    L"  click TITLE CONTROL      clicks a button once it is enabled\n"
    L"  pick TITLE CONTROL ITEM  selects ITEM in a combo box, as a person choosing it does\n"
    L"  items TITLE CONTROL      prints a combo box's items, the selected one marked with *\n"
    L"  rect TITLE               prints the window's left top right bottom on the screen\n"
    L"  focus TITLE              waits until the window is in front with the keyboard focus on one of\n"
    L"                           its controls, and prints that control's id\n"
    L"  hold TITLE               once nothing of the window waits to be painted, stops the thread that\n"
    L"                           owns it, prints \"held LEFT TOP RIGHT BOTTOM\", and lets it go on when\n"
    L"                           stdin ends or the timeout passes (then \"end 0\" or \"end 1\")\n"
    L"  --with TEXT takes only windows holding a control with that text; the default timeout is 30 s.\n"
    L"exit status: 0 done, 1 no such window, 2 no such control, 3 control stays disabled,\n"
    L"4 no such item, 5 usage, 6 never painted, 7 cannot stop the thread, 8 never had the focus.\n";

typedef struct {
    const wchar_t *title;
    const wchar_t *with;
    const wchar_t *control; /* text or #id */
    HWND found;
} Search;

/* Window text without access-key ampersands ("&&" stays one "&"); line
   breaks become the two characters \r and \n, so a text is one line. */
static void PlainText(HWND h, wchar_t *out, int chars)
{
    int length = GetWindowTextLengthW(h), i, n = 0;
    wchar_t *raw = (wchar_t *)calloc((size_t)length + 2, sizeof(wchar_t));
    out[0] = 0;
    if (!raw)
        return;
    GetWindowTextW(h, raw, length + 1);
    for (i = 0; raw[i] && n < chars - 2; i++) {
        if (raw[i] == L'&') {
            if (raw[i + 1] != L'&')
                continue;
            i++;
        }
        if (raw[i] == L'\r' || raw[i] == L'\n') {
            out[n++] = L'\\';
            out[n++] = raw[i] == L'\r' ? L'r' : L'n';
            continue;
        }
        out[n++] = raw[i];
    }
    out[n] = 0;
    free(raw);
}

static BOOL Matches(HWND child, const wchar_t *wanted)
{
    wchar_t text[4096];
    long long id;
    if (wanted[0] == L'#' && ParseLong(wanted + 1, &id))
        return GetDlgCtrlID(child) == (int)id;
    PlainText(child, text, 4096);
    return wcscmp(text, wanted) == 0;
}

static BOOL CALLBACK FindChild(HWND child, LPARAM param)
{
    Search *s = (Search *)param;
    if (IsWindowVisible(child) && Matches(child, s->control)) {
        s->found = child;
        return FALSE;
    }
    return TRUE;
}

static HWND ChildOf(HWND window, const wchar_t *wanted)
{
    Search s = {NULL, NULL, wanted, NULL};
    EnumChildWindows(window, FindChild, (LPARAM)&s);
    return s.found;
}

/* Top-level windows come in z-order, so the first match is the one in front. */
static BOOL CALLBACK FindTop(HWND window, LPARAM param)
{
    Search *s = (Search *)param;
    wchar_t title[512];
    if (!IsWindowVisible(window))
        return TRUE;
    GetWindowTextW(window, title, 512);
    if (wcscmp(title, s->title) != 0)
        return TRUE;
    if (s->with && !ChildOf(window, s->with))
        return TRUE;
    s->found = window;
    return FALSE;
}

static HWND TopWindow(const wchar_t *title, const wchar_t *with)
{
    Search s = {title, with, NULL, NULL};
    EnumWindows(FindTop, (LPARAM)&s);
    return s.found;
}

typedef struct {
    const wchar_t *command, *title, *with, *args[2];
    int nargs;
    DWORD timeoutMs;
} Request;

/* Waits for the window and, when asked, one of its controls. */
static int Locate(const Request *r, const wchar_t *wanted, HWND *window, HWND *control)
{
    DWORD start = GetTickCount();
    for (;;) {
        *window = TopWindow(r->title, r->with);
        *control = (*window && wanted) ? ChildOf(*window, wanted) : NULL;
        if (*window && (!wanted || *control))
            return 0;
        if (GetTickCount() - start >= r->timeoutMs) {
            if (!*window) {
                Err(L"uidrive: no window titled \"%ls\"%ls%ls\n", r->title, r->with ? L" with " : L"",
                    r->with ? r->with : L"");
                return 1;
            }
            Err(L"uidrive: no control \"%ls\" in \"%ls\"\n", wanted, r->title);
            return 2;
        }
        Sleep(50);
    }
}

static BOOL CALLBACK PrintControl(HWND child, LPARAM param)
{
    wchar_t cls[64], text[4096];
    (void)param;
    if (!IsWindowVisible(child))
        return TRUE;
    GetClassNameW(child, cls, 64);
    PlainText(child, text, 4096);
    Out(L"%d\t%ls\t%d\t%ls\n", GetDlgCtrlID(child), cls, IsWindowEnabled(child) ? 1 : 0, text);
    return TRUE;
}

static int Click(const Request *r)
{
    HWND window, button;
    DWORD start = GetTickCount();
    int rc = Locate(r, r->args[0], &window, &button);
    if (rc)
        return rc;
    while (!IsWindowEnabled(button)) {
        if (GetTickCount() - start >= r->timeoutMs) {
            Err(L"uidrive: \"%ls\" stays disabled\n", r->args[0]);
            return 3;
        }
        Sleep(50);
    }
    /* Posted, not sent: a click that opens a modal dialog would not return.
       A push button tells its parent directly; BM_CLICK would play mouse
       down and up, which a pointer move in between can turn into no click. */
    if ((GetWindowLongW(button, GWL_STYLE) & BS_TYPEMASK) <= BS_DEFPUSHBUTTON)
        PostMessageW(GetParent(button), WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(button), BN_CLICKED), (LPARAM)button);
    else
        PostMessageW(button, BM_CLICK, 0, 0);
    return 0;
}

static int Pick(const Request *r)
{
    HWND window, combo;
    LRESULT index;
    int rc = Locate(r, r->args[0], &window, &combo);
    if (rc)
        return rc;
    index = SendMessageW(combo, CB_FINDSTRINGEXACT, (WPARAM)-1, (LPARAM)r->args[1]);
    if (index == CB_ERR) {
        Err(L"uidrive: no item \"%ls\" in \"%ls\"\n", r->args[1], r->args[0]);
        return 4;
    }
    SendMessageW(combo, CB_SETCURSEL, (WPARAM)index, 0);
    PostMessageW(GetParent(combo), WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(combo), CBN_SELCHANGE), (LPARAM)combo);
    return 0;
}

static int Items(const Request *r)
{
    HWND window, combo;
    LRESULT count, selected, i;
    wchar_t text[256];
    int rc = Locate(r, r->args[0], &window, &combo);
    if (rc)
        return rc;
    count = SendMessageW(combo, CB_GETCOUNT, 0, 0);
    selected = SendMessageW(combo, CB_GETCURSEL, 0, 0);
    for (i = 0; i < count; i++) {
        if (SendMessageW(combo, CB_GETLBTEXTLEN, (WPARAM)i, 0) >= 256)
            continue;
        SendMessageW(combo, CB_GETLBTEXT, (WPARAM)i, (LPARAM)text);
        Out(L"%ls%ls\n", i == selected ? L"*" : L"", text);
    }
    return 0;
}

static BOOL CALLBACK PendingChild(HWND child, LPARAM param)
{
    if (IsWindowVisible(child) && GetUpdateRect(child, NULL, FALSE)) {
        *(BOOL *)param = TRUE;
        return FALSE;
    }
    return TRUE;
}

/* Something of the window or its controls is still to be painted. */
static BOOL PaintPending(HWND window)
{
    BOOL pending = GetUpdateRect(window, NULL, FALSE);
    if (!pending)
        EnumChildWindows(window, PendingChild, (LPARAM)&pending);
    return pending;
}

/* A picture of a window is of one state: the window's own thread stands
   still while it is taken, so a page cannot move on or half repaint. */
static int Hold(const Request *r)
{
    HWND window, none;
    RECT box;
    HANDLE thread;
    HoldOptions opt;
    HoldState state;
    DWORD start = GetTickCount();
    int rc;

    for (;; Sleep(50)) {
        if ((rc = Locate(r, NULL, &window, &none)) != 0)
            return rc;
        if (GetTickCount() - start >= r->timeoutMs) {
            Err(L"uidrive: \"%ls\" is never painted\n", r->title);
            return 6;
        }
        if (PaintPending(window))
            continue;
        thread = OpenThread(THREAD_SUSPEND_RESUME, FALSE, GetWindowThreadProcessId(window, NULL));
        if (!thread || SuspendThread(thread) == (DWORD)-1) {
            Err(L"uidrive: cannot stop the thread of \"%ls\" (error %lu)\n", r->title, GetLastError());
            if (thread)
                CloseHandle(thread);
            return 7;
        }
        /* It may have been given more to paint just before it stopped. */
        if (!PaintPending(window) && IsWindowVisible(window) && GetWindowRect(window, &box))
            break;
        ResumeThread(thread);
        CloseHandle(thread);
    }
    Out(L"held %ld %ld %ld %ld\n", box.left, box.top, box.right, box.bottom);
    HoldDefaults(&opt);
    opt.timeoutMs = r->timeoutMs;
    HoldBegin(&state, &opt);
    rc = HoldWait(&state);
    ResumeThread(thread);
    CloseHandle(thread);
    return HoldEnd(rc < 0 ? 1 : 0);
}

/* Keys typed now reach the window: it is the foreground window and one of
   its controls holds its thread's keyboard focus. */
static int Focus(const Request *r)
{
    HWND window, none;
    GUITHREADINFO info;
    DWORD start = GetTickCount();
    int rc;
    for (;; Sleep(50)) {
        if ((rc = Locate(r, NULL, &window, &none)) != 0)
            return rc;
        ZeroMemory(&info, sizeof info);
        info.cbSize = sizeof info;
        if (GetForegroundWindow() == window && GetGUIThreadInfo(GetWindowThreadProcessId(window, NULL), &info) &&
            info.hwndFocus && IsChild(window, info.hwndFocus))
            break;
        if (GetTickCount() - start >= r->timeoutMs) {
            Err(L"uidrive: \"%ls\" never had the keyboard focus (foreground %p, focus %p)\n", r->title,
                (void *)GetForegroundWindow(), (void *)info.hwndFocus);
            return 8;
        }
    }
    /* The focus may rest on a combo box's edit part; name the control itself. */
    if (GetParent(info.hwndFocus) != window)
        info.hwndFocus = GetParent(info.hwndFocus);
    Out(L"%d\n", GetDlgCtrlID(info.hwndFocus));
    return 0;
}

static int Run(const Request *r)
{
    HWND window, none;
    RECT box;
    int rc;
    DWORD start;

    if (!wcscmp(r->command, L"gone") && r->nargs == 0) {
        for (start = GetTickCount(); TopWindow(r->title, r->with); Sleep(50)) {
            if (GetTickCount() - start >= r->timeoutMs) {
                Err(L"uidrive: \"%ls\" is still there\n", r->title);
                return 1;
            }
        }
        return 0;
    }
    if (!wcscmp(r->command, L"click") && r->nargs == 1)
        return Click(r);
    if (!wcscmp(r->command, L"pick") && r->nargs == 2)
        return Pick(r);
    if (!wcscmp(r->command, L"items") && r->nargs == 1)
        return Items(r);
    if (!wcscmp(r->command, L"hold") && r->nargs == 0)
        return Hold(r);
    if (!wcscmp(r->command, L"focus") && r->nargs == 0)
        return Focus(r);
    if (r->nargs != 0 ||
        (wcscmp(r->command, L"wait") && wcscmp(r->command, L"controls") && wcscmp(r->command, L"rect"))) {
        Err(L"%ls", USAGE);
        return 5;
    }
    if ((rc = Locate(r, NULL, &window, &none)) != 0)
        return rc;
    if (!wcscmp(r->command, L"controls"))
        EnumChildWindows(window, PrintControl, 0);
    else if (!wcscmp(r->command, L"rect") && GetWindowRect(window, &box))
        Out(L"%ld %ld %ld %ld\n", box.left, box.top, box.right, box.bottom);
    return 0;
}

int wmain(int argc, wchar_t **argv)
{
    Request r = {NULL, NULL, NULL, {NULL, NULL}, 0, 30000};
    long long v;
    int i;
    for (i = 1; i < argc; i++) {
        if (!wcscmp(argv[i], L"--with") && i + 1 < argc)
            r.with = argv[++i];
        else if (!wcscmp(argv[i], L"--timeout") && i + 1 < argc && ParseLong(argv[i + 1], &v) && v > 0) {
            r.timeoutMs = (DWORD)(v * 1000);
            i++;
        } else if (!r.command)
            r.command = argv[i];
        else if (!r.title)
            r.title = argv[i];
        else if (r.nargs < 2)
            r.args[r.nargs++] = argv[i];
        else {
            Err(L"%ls", USAGE);
            return 5;
        }
    }
    if (!r.command || !r.title) {
        Err(L"%ls", USAGE);
        return 5;
    }
    return Run(&r);
}
