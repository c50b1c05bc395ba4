/* runexit: starts a program, waits for it and prints its full exit code.
   Under Wine the Unix exit status keeps only the low 8 bits of a Windows exit
   code, so the test harness reads codes through this launcher instead. */
#include "common.h"

/* Resolves the program, builds its command line and starts it with its output sent to stderr, so
   that stdout carries the result alone. It then waits, either plainly or in short slices that look
   for message boxes, and prints the exit code once the process has ended. BoxLog carries the
   output file and the windows already handled from one look to the next. The string table lookup
   serves both the text of an exit code and the separate --string mode, which starts nothing. */
static const wchar_t USAGE[] =
    L"usage: runexit [--cwd DIR] [--timeout SEC] [--text[=LANGID]] [--boxes FILE] [--cmdline TAIL] PROGRAM [ARGS...]\n"
    L"         starts PROGRAM, waits for it and prints its exit code as a signed decimal line;\n"
    L"         --text also prints the code's text from PROGRAM's string table (default language 0x0409);\n"
    L"         --cmdline TAIL passes TAIL verbatim instead of quoting ARGS;\n"
    L"         --boxes FILE: every message box that shows meanwhile is written to FILE (UTF-8: its\n"
    L"         caption in brackets, its text, a blank line); one that offers only OK is answered OK.\n"
    L"       runexit --string EXE ID [LANGID]\n"
    L"         prints string ID of EXE's string table (default language 0x0409) as UTF-8, no line end.\n"
    L"exit status: 0 the program ran (its code is on stdout), 1 string not found, 2 usage or start\n"
    L"failure, 3 timeout (the program was terminated).\n";

/* Text of string `id` in language `lang`, read straight from the RT_STRING block:
   LoadStringW under Wine picks the language from the thread locale. */
static BOOL LookupString(const wchar_t *exe, long long id, WORD lang, wchar_t **text, int *units)
{
    HMODULE mod;
    HRSRC res;
    HGLOBAL data;
    const WORD *p, *end;
    DWORD size;
    int entry;
    BOOL found = FALSE;

    *text = NULL;
    *units = 0;
    /* Exit codes from 0x80000000 up arrive here as negative numbers and so count as not found. */
    if (id < 0 || id > 0xFFFF * 16L)
        return FALSE;
    /* Loaded as data, the file is mapped for its resources and none of its code runs. */
    mod = LoadLibraryExW(exe, NULL, LOAD_LIBRARY_AS_DATAFILE);
    if (!mod)
        return FALSE;
    /* Strings are stored in blocks of 16, numbered from 1: id 1603 is in block 101, entry 3. */
    res = FindResourceExW(mod, (LPCWSTR)RT_STRING, MAKEINTRESOURCEW((WORD)(id / 16 + 1)), lang);
    if (res && (data = LoadResource(mod, res)) && (p = (const WORD *)LockResource(data))) {
        size = SizeofResource(mod, res);
        end = p + size / sizeof(WORD);
        /* Entries have no index, only a length in front of each, so the walk must pass over every
           earlier one. */
        for (entry = 0; entry < 16 && p < end; entry++) {
            WORD count = *p++;
            /* A length reaching past the block's end stops the walk before anything is read there. */
            if (count > end - p)
                break;
            if (entry == (int)(id % 16)) {
                *text = (wchar_t *)calloc((size_t)count + 1, sizeof(wchar_t));
                if (*text) {
                    /* Copied because the block goes away with FreeLibrary below. The caller frees
                       the copy, which calloc has already terminated. */
                    memcpy(*text, p, count * sizeof(wchar_t));
                    *units = count;
                    found = TRUE;
                }
                break;
            }
            p += count;
        }
    }
    FreeLibrary(mod);
    return found;
}

/* Message boxes seen so far; each is written once. */
typedef struct BoxLog {
    HANDLE file;
    /* The first count entries are windows already handled, compared by handle. */
    HWND seen[64];
    int count;
} BoxLog;

static void AppendUtf8(HANDLE file, const wchar_t *text)
{
    WriteUtf8(file, text, (int)wcslen(text));
}

/* A box that asks nothing: OK is its only button. */
static BOOL OnlyOk(HWND box)
{
    int id;
    if (!GetDlgItem(box, IDOK))
        return FALSE;
    /* Any other standard button means a real choice: a box with OK and Cancel stops at id 2 and is
       left unanswered. */
    for (id = IDCANCEL; id <= 11 /* IDCONTINUE */; id++) {
        if (GetDlgItem(box, id))
            return FALSE;
    }
    return TRUE;
}

/* Runs for each top-level window on the desktop, whichever process owns it. Returning TRUE keeps
   the enumeration going, so several boxes can be noted in one look. */
static BOOL CALLBACK NoteBox(HWND window, LPARAM param)
{
    BoxLog *log = (BoxLog *)param;
    wchar_t className[16], caption[512], *text, *p, *q;
    HWND label;
    int i, units;

    /* A dialog not yet visible is passed over without being remembered, so a later look can still
       note it. */
    if (!IsWindowVisible(window) || !GetClassNameW(window, className, 16) || wcscmp(className, L"#32770"))
        return TRUE;
    if (!(label = GetDlgItem(window, 0xFFFF)))
        return TRUE; /* a dialog of its own, not a message box */
    for (i = 0; i < log->count; i++) {
        if (log->seen[i] == window)
            return TRUE;
    }
    /* Remembered at once, since the click below is only posted and the box may still be there at
       the next look. */
    if (log->count < (int)(sizeof log->seen / sizeof log->seen[0]))
        log->seen[log->count++] = window;
    caption[0] = 0;
    GetWindowTextW(window, caption, 512);
    units = GetWindowTextLengthW(label);
    text = (wchar_t *)calloc((size_t)units + 2, sizeof(wchar_t));
    if (!text)
        return TRUE;
    GetWindowTextW(label, text, units + 1);
    /* Lines end in \n alone, as the shell that prints the file expects. */
    for (p = q = text; *p; p++) {
        /* q trails p within the same buffer, so a\r\nb shrinks to a\nb, and the zero after the
           loop cuts off the leftover tail. */
        if (*p != L'\r')
            *q++ = *p;
    }
    *q = 0;
    AppendUtf8(log->file, L"[");
    AppendUtf8(log->file, caption);
    AppendUtf8(log->file, L"]\n");
    AppendUtf8(log->file, text);
    AppendUtf8(log->file, L"\n\n");
    free(text);
    /* Comes last, as the box must still exist while its text is read. Posting does not wait for
       the box's own thread. */
    if (OnlyOk(window))
        PostMessageW(GetDlgItem(window, IDOK), BM_CLICK, 0, 0);
    return TRUE;
}

/* Waits for the process like WaitForSingleObject, noting boxes meanwhile. */
static DWORD WaitNotingBoxes(HANDLE process, DWORD timeoutMs, BoxLog *log)
{
    DWORD start = GetTickCount(), waited;
    for (;;) {
        /* The 100 ms slice sets how often windows are looked at; a box that comes and goes between
           two looks is not noted. */
        if (WaitForSingleObject(process, 100) == WAIT_OBJECT_0)
            return WAIT_OBJECT_0;
        EnumWindows(NoteBox, (LPARAM)log);
        /* Unsigned subtraction stays right when the tick count wraps: from 0xFFFFFFF0 to 0x10
           gives 32 ms. */
        waited = GetTickCount() - start;
        if (timeoutMs != INFINITE && waited >= timeoutMs)
            return WAIT_TIMEOUT;
    }
}

/* Quotes one argument so that the usual command line parser gives it back unchanged. */
static void AppendArg(wchar_t *buf, size_t cap, const wchar_t *arg)
{
    /* Appends to what is there, so the buffer must hold a terminated string before the first call. */
    size_t n = wcslen(buf);
    const wchar_t *p;
    /* An empty argument needs quotes too, or it would vanish from the line. */
    int quote = (*arg == 0) || wcspbrk(arg, L" \t\"") != NULL;

/* Keeps one unit free for the terminator; characters beyond that are dropped. */
#define PUT(c)                                                                                                         \
    do {                                                                                                               \
        if (n + 1 < cap)                                                                                               \
            buf[n++] = (c);                                                                                            \
    } while (0)
    if (n)
        PUT(L' ');
    if (!quote) {
        for (p = arg; *p; p++)
            PUT(*p);
    } else {
        PUT(L'"');
        for (p = arg;; p++) {
            size_t slashes = 0;
            /* Backslashes are special only in front of a quote, so a run is counted first and
               written once the next character is known. */
            while (*p == L'\\') {
                slashes++;
                p++;
            }
            if (!*p) {
                while (slashes--) {
                    PUT(L'\\');
                    PUT(L'\\');
                }
                break;
            }
            if (*p == L'"') {
                /* Doubles the run and adds one backslash for the quote itself: a\"b becomes
                   "a\\\"b". */
                while (slashes--) {
                    PUT(L'\\');
                    PUT(L'\\');
                }
                PUT(L'\\');
            } else {
                while (slashes--)
                    PUT(L'\\');
            }
            PUT(*p);
        }
        PUT(L'"');
    }
    buf[n] = 0;
#undef PUT
}

/* Checks the range before narrowing; otherwise 0x10409 would pass as 0x0409. */
static int ParseLang(const wchar_t *text, WORD *lang)
{
    long long v;
    if (!ParseLong(text, &v) || v < 0 || v > 0xFFFF)
        return 0;
    *lang = (WORD)v;
    return 1;
}

/* Its result is the exit status of the whole program; LANGID is the only optional argument. */
static int StringMode(int argc, wchar_t **argv)
{
    long long id;
    WORD lang = 0x0409;
    wchar_t *text;
    int units;
    if (argc < 4 || argc > 5 || !ParseLong(argv[3], &id) || (argc == 5 && !ParseLang(argv[4], &lang))) {
        Err(L"%ls", USAGE);
        return 2;
    }
    if (!LookupString(argv[2], id, lang, &text, &units))
        return 1;
    WriteUtf8(GetStdHandle(STD_OUTPUT_HANDLE), text, units);
    free(text);
    return 0;
}

int wmain(int argc, wchar_t **argv)
{
    /* CreateProcessW may write into the command line, so it must be a writable buffer; 32768 units
       is the longest it accepts. */
    static wchar_t cmdline[32768];
    wchar_t program[MAX_PATH];
    const wchar_t *cwd = NULL, *tail = NULL, *boxFile = NULL;
    BoxLog boxes = {INVALID_HANDLE_VALUE, {0}, 0};
    DWORD timeoutMs = INFINITE, code = 0, found;
    BOOL withText = FALSE;
    WORD lang = 0x0409;
    int i;
    long long v;
    STARTUPINFOW si;
    PROCESS_INFORMATION pi;
    SECURITY_ATTRIBUTES sa = {sizeof sa, NULL, TRUE};
    HANDLE nul, errDup = NULL;

    /* Must come before the option loop, which would refuse --string as a bad option. */
    if (argc >= 2 && !wcscmp(argv[1], L"--string"))
        return StringMode(argc, argv);

    /* Stops at the first argument without a leading --, so options after PROGRAM go to the
       program. */
    for (i = 1; i < argc && argv[i][0] == L'-' && argv[i][1] == L'-'; i++) {
        if (!wcscmp(argv[i], L"--cwd") && i + 1 < argc)
            cwd = argv[++i];
        else if (!wcscmp(argv[i], L"--timeout") && i + 1 < argc && ParseLong(argv[i + 1], &v) && v > 0)
            timeoutMs = (DWORD)(v * 1000), i++;
        else if (!wcscmp(argv[i], L"--cmdline") && i + 1 < argc)
            tail = argv[++i];
        else if (!wcscmp(argv[i], L"--boxes") && i + 1 < argc)
            boxFile = argv[++i];
        else if (!wcscmp(argv[i], L"--text"))
            withText = TRUE;
        else if (!wcsncmp(argv[i], L"--text=", 7) && ParseLang(argv[i] + 7, &lang))
            withText = TRUE;
        else {
            Err(L"runexit: bad option %ls\n%ls", argv[i], USAGE);
            return 2;
        }
    }
    /* A verbatim tail replaces ARGS, so PROGRAM must then be the last argument. */
    if (i >= argc || (tail && i + 1 != argc)) {
        Err(L"%ls", USAGE);
        return 2;
    }

    /* A bare name is looked up the way a shell would; a path is taken as given. */
    found = SearchPathW(NULL, argv[i], L".exe", MAX_PATH, program, NULL);
    /* SearchPathW gives 0 for no match, but the needed size when the buffer is too small. */
    if (found == 0 || found >= MAX_PATH) {
        Err(L"runexit: %ls: not found (error %lu)\n", argv[i], GetLastError());
        return 2;
    }

    cmdline[0] = 0;
    /* The child sees its name as typed here, while the resolved path goes to CreateProcessW
       separately. */
    AppendArg(cmdline, sizeof cmdline / sizeof cmdline[0], argv[i]);
    if (tail) {
        size_t n = wcslen(cmdline);
        /* _snwprintf adds no terminator when it fills its limit; the last unit, left out of that
           limit, is still zero from static storage. */
        _snwprintf(cmdline + n, sizeof cmdline / sizeof cmdline[0] - n - 1, L" %ls", tail);
    } else {
        for (i++; i < argc; i++)
            AppendArg(cmdline, sizeof cmdline / sizeof cmdline[0], argv[i]);
    }

    /* The child's own output goes to our stderr so that stdout carries only the code. */
    ZeroMemory(&si, sizeof si);
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    nul = CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &sa, OPEN_EXISTING, 0, NULL);
    /* Makes an inheritable copy, since the original stderr handle may not be one the child can
       inherit. */
    DuplicateHandle(GetCurrentProcess(), GetStdHandle(STD_ERROR_HANDLE), GetCurrentProcess(), &errDup, 0, TRUE,
                    DUPLICATE_SAME_ACCESS);
    si.hStdInput = nul;
    si.hStdOutput = errDup;
    si.hStdError = errDup;

    /* Handle inheritance must be on, or the three standard handles set above would mean nothing in
       the child. */
    if (!CreateProcessW(program, cmdline, NULL, NULL, TRUE, 0, NULL, cwd, &si, &pi)) {
        Err(L"runexit: cannot start %ls (error %lu)\n", program, GetLastError());
        return 2;
    }
    CloseHandle(pi.hThread);
    if (boxFile) {
        boxes.file = CreateFileW(boxFile, GENERIC_WRITE, FILE_SHARE_READ, NULL, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                                 NULL);
        if (boxes.file == INVALID_HANDLE_VALUE) {
            /* The child is already running by now, so it is ended rather than left behind without
               a watcher. */
            TerminateProcess(pi.hProcess, 0xDEAD);
            Err(L"runexit: cannot write %ls (error %lu)\n", boxFile, GetLastError());
            return 2;
        }
    }
    if ((boxFile ? WaitNotingBoxes(pi.hProcess, timeoutMs, &boxes) : WaitForSingleObject(pi.hProcess, timeoutMs)) !=
        WAIT_OBJECT_0) {
        if (boxFile)
            CloseHandle(boxes.file);
        TerminateProcess(pi.hProcess, 0xDEAD);
        Err(L"runexit: %ls did not end within the timeout; terminated\n", program);
        return 3;
    }
    /* Read only after the wait succeeded; a running process would report 259, STILL_ACTIVE. */
    GetExitCodeProcess(pi.hProcess, &code);
    CloseHandle(pi.hProcess);
    if (boxFile)
        CloseHandle(boxes.file);

    /* The signed form shows 0xC0000005 as -1073741819. */
    Out(L"%d\n", (int)code);
    if (withText) {
        wchar_t *text;
        int units;
        if (LookupString(program, (int)code, lang, &text, &units)) {
            WriteUtf8(GetStdHandle(STD_OUTPUT_HANDLE), text, units);
            free(text);
        }
        /* Printed even when no text was found, so --text gives a line in either case. */
        Out(L"\n");
    }
    return 0;
}
