/* msgwatch: waits for a message box with a given caption, saves its text as
   exact UTF-16LE, names its buttons on stdout and presses OK. With --all it
   keeps watching until released and fails unless exactly one box appeared. */
#include "common.h"

static const wchar_t USAGE[] =
    L"usage: msgwatch CAPTION OUTFILE [TIMEOUT] [--all " HOLD_USAGE L"]\n"
    L"  waits up to TIMEOUT seconds (default 60) for a window of class #32770 titled CAPTION, writes\n"
    L"  its text to OUTFILE (UTF-16LE, no BOM), prints \"box N buttons=...\" and presses OK.\n"
    L"  Without --all it exits after the first box. With --all it prints \"ready\", handles every\n"
    L"  box (box N>1 goes to OUTFILE.N) until stdin ends, the release file appears or the timeout.\n"
    L"exit status: 0 one box, 1 no box, 2 more than one box (--all), 3 a box could not be handled,\n"
    L"4 usage.\n";

static const struct {
    int id;
    const wchar_t *name;
} BUTTONS[] = {
    {IDOK, L"OK"},
    {IDCANCEL, L"Cancel"},
    {IDABORT, L"Abort"},
    {IDRETRY, L"Retry"},
    {IDIGNORE, L"Ignore"},
    {IDYES, L"Yes"},
    {IDNO, L"No"},
    {10 /* IDTRYAGAIN */, L"TryAgain"},
    {11 /* IDCONTINUE */, L"Continue"},
};

static BOOL SaveText(const wchar_t *file, const wchar_t *text, int units)
{
    DWORD written = 0;
    HANDLE h = CreateFileW(file, GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
    BOOL ok;
    if (h == INVALID_HANDLE_VALUE)
        return FALSE;
    ok = WriteFile(h, text, (DWORD)units * sizeof(wchar_t), &written, NULL) &&
         written == (DWORD)units * sizeof(wchar_t);
    CloseHandle(h);
    return ok;
}

/* Saves and closes one box; FALSE when it could not be done. */
static BOOL HandleBox(HWND box, int n, const wchar_t *outFile)
{
    HWND label = GetDlgItem(box, 0xFFFF), ok;
    wchar_t file[MAX_PATH + 16], buttons[128] = L"";
    wchar_t *text;
    int units, i;
    DWORD start;

    units = label ? GetWindowTextLengthW(label) : 0;
    text = (wchar_t *)calloc((size_t)units + 2, sizeof(wchar_t));
    if (!text)
        return FALSE;
    if (label)
        units = GetDlgItemTextW(box, 0xFFFF, text, units + 1);
    if (n == 1)
        _snwprintf(file, MAX_PATH + 16, L"%ls", outFile);
    else
        _snwprintf(file, MAX_PATH + 16, L"%ls.%d", outFile, n);
    if (!SaveText(file, text, units)) {
        Err(L"msgwatch: cannot write %ls (error %lu)\n", file, GetLastError());
        free(text);
        return FALSE;
    }
    free(text);

    for (i = 0; i < (int)(sizeof BUTTONS / sizeof BUTTONS[0]); i++) {
        HWND b = GetDlgItem(box, BUTTONS[i].id);
        if (b && IsWindowVisible(b)) {
            if (buttons[0])
                wcscat(buttons, L",");
            wcscat(buttons, BUTTONS[i].name);
        }
    }
    Out(L"box %d buttons=%ls\n", n, buttons[0] ? buttons : L"none");

    ok = GetDlgItem(box, IDOK);
    if (ok)
        SendMessageW(ok, BM_CLICK, 0, 0);
    else
        PostMessageW(box, WM_CLOSE, 0, 0);
    for (start = GetTickCount(); IsWindow(box); Sleep(20)) {
        if (GetTickCount() - start > 10000) {
            Err(L"msgwatch: box %d did not close\n", n);
            return FALSE;
        }
    }
    return TRUE;
}

static int Watch(int argc, wchar_t **argv)
{
    HoldOptions opt;
    HoldState state = {0};
    const wchar_t *pos[3] = {NULL, NULL, NULL};
    int npos = 0, i, all = 0, count = 0, released = 0;
    long long v;
    DWORD start;

    HoldDefaults(&opt);
    opt.timeoutMs = 60000;
    for (i = 1; i < argc; i++) {
        if (!wcscmp(argv[i], L"--all"))
            all = 1;
        else if (HoldOption(&opt, argc, argv, &i))
            continue;
        else if (npos < 3 && !(argv[i][0] == L'-' && argv[i][1] == L'-'))
            pos[npos++] = argv[i];
        else
            npos = 99;
    }
    if (npos < 2 || npos > 3 || (npos == 3 && (!ParseLong(pos[2], &v) || v <= 0))) {
        Err(L"%ls", USAGE);
        return 4;
    }
    if (npos == 3)
        opt.timeoutMs = (DWORD)(v * 1000);

    if (all) {
        HoldBegin(&state, &opt);
        Out(L"ready\n");
    }
    start = GetTickCount();
    for (;;) {
        HWND box = FindWindowW(L"#32770", pos[0]);
        /* A box is found while it is still being built; take it once it shows. */
        if (box && IsWindowVisible(box) && GetDlgItem(box, 0xFFFF)) {
            if (!HandleBox(box, ++count, pos[1]))
                return 3;
            if (!all)
                return 0;
            continue;
        }
        if (released)
            break;
        if (all) {
            int r = HoldPoll(&state, 50);
            if (r < 0) {
                Err(L"msgwatch: timed out\n");
                break;
            }
            released = (r > 0); /* one more look, then stop */
        } else {
            if (GetTickCount() - start >= opt.timeoutMs) {
                Err(L"msgwatch: no box titled \"%ls\" within the timeout\n", pos[0]);
                return 1;
            }
            Sleep(50);
        }
    }
    if (count == 0) {
        Err(L"msgwatch: no box titled \"%ls\"\n", pos[0]);
        return 1;
    }
    if (count > 1) {
        Err(L"msgwatch: %d boxes titled \"%ls\"\n", count, pos[0]);
        return 2;
    }
    return 0;
}

/* The verdict is also printed: under Wine the exit status of a program that
   ended cleanly is now and then reported as killed. */
int wmain(int argc, wchar_t **argv)
{
    int status = Watch(argc, argv);
    Out(L"end %d\n", status);
    return status;
}
