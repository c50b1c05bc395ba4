/* probe: a stand-in program for checking the helpers and the Wine prefix
   without setup.exe. Each mode does one thing the helpers must observe. */
#include "common.h"

/* Picks one mode by its name and its argument count, runs it and ends; no state passes from one
   mode to another. The conditions also parse the numbers, so a bad number fails the match and
   falls through to the usage text with status 2. Results are printed as short fixed lines, and a
   refused device open is such a result too, not a failure of the program. */
static const wchar_t USAGE[] =
    L"usage: probe exit CODE              ends with CODE (decimal or 0x-hex, 32 bits)\n"
    L"       probe box CAPTION TEXTFILE [COUNT]\n"
    L"                                  shows COUNT (default 1) error boxes in turn, text read from\n"
    L"                                  TEXTFILE (UTF-16LE); ends with the last box's answer\n"
    L"       probe mutex NAME             prints \"exists\" or \"new\" after CreateMutexW\n"
    L"       probe com N                  prints COM<N>'s targets and the error of an exclusive open\n"
    L"       probe lang                   prints the user default language id and the ANSI code page\n"
    L"       probe cwd                    prints the current folder\n"
    L"       probe version                prints the Windows version as GetVersionExW reports it\n"
    L"       probe cmdline [ANY...]       prints the whole command line as the program received it\n";

/* Returns a buffer the caller owns, or NULL. The zeroed extra unit ends the text: a 6-byte file
   gets 4 units, and the last stays 0. */
static wchar_t *ReadUtf16File(const wchar_t *path)
{
    HANDLE h = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, NULL, OPEN_EXISTING, 0, NULL);
    DWORD size, got = 0;
    wchar_t *text;
    if (h == INVALID_HANDLE_VALUE)
        return NULL;
    size = GetFileSize(h, NULL);
    text = (wchar_t *)calloc(size / 2 + 1, sizeof(wchar_t));
    if (text)
        ReadFile(h, text, size, &got, NULL);
    CloseHandle(h);
    return text;
}

int wmain(int argc, wchar_t **argv)
{
    long long v;
    /* Going through unsigned int keeps the low 32 bits, so 0xC0000005 ends the process with
       exactly that code. */
    if (argc == 3 && !wcscmp(argv[1], L"exit") && ParseLong(argv[2], &v))
        return (int)(unsigned int)v;
    if ((argc == 4 || argc == 5) && !wcscmp(argv[1], L"box")) {
        wchar_t *text = ReadUtf16File(argv[3]);
        long long count = 1;
        int i, answer = 0;
        if (!text || (argc == 5 && !ParseLong(argv[4], &count))) {
            Err(L"probe: cannot read %ls\n", argv[3]);
            return 2;
        }
        /* A count of zero or less shows no box, and the mode then ends with 0. */
        for (i = 0; i < count; i++) {
            answer = MessageBoxW(NULL, text, argv[2], MB_OK | MB_ICONERROR);
            Out(L"answer %d\n", answer);
        }
        return answer;
    }
    if (argc == 3 && !wcscmp(argv[1], L"mutex")) {
        HANDLE m = CreateMutexW(NULL, FALSE, argv[2]);
        /* Must follow CreateMutexW directly: opening an existing mutex also gives a valid handle,
           so only the last error tells the two cases apart. */
        DWORD err = GetLastError();
        if (!m) {
            Out(L"failed %lu\n", err);
            return 1;
        }
        Out(L"%ls\n", err == ERROR_ALREADY_EXISTS ? L"exists" : L"new");
        return 0;
    }
    if (argc == 3 && !wcscmp(argv[1], L"com") && ParseLong(argv[2], &v)) {
        wchar_t name[16], path[32], targets[4096];
        const wchar_t *t;
        HANDLE h;
        /* The longest int still fits: COM-2147483648 takes 14 units and a terminator.
           QueryDosDeviceW wants the bare name, while CreateFileW needs the device prefix for ports
           from COM10 up. */
        _snwprintf(name, 16, L"COM%d", (int)v);
        _snwprintf(path, 32, L"\\\\.\\COM%d", (int)v);
        if (!QueryDosDeviceW(name, targets, 4096)) {
            Out(L"query-error %lu\n", GetLastError());
        } else {
            /* The targets come as strings laid end to end, and an empty one closes the list. */
            for (t = targets; *t; t += wcslen(t) + 1)
                Out(L"target %ls\n", t);
        }
        /* Share mode 0 asks for the port exclusively, so a port already held elsewhere shows up as
           an open error. */
        h = CreateFileW(path, GENERIC_READ | GENERIC_WRITE, 0, NULL, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, NULL);
        if (h == INVALID_HANDLE_VALUE) {
            Out(L"open-error %lu\n", GetLastError());
        } else {
            Out(L"open-ok\n");
            CloseHandle(h);
        }
        return 0;
    }
    if (argc == 2 && !wcscmp(argv[1], L"lang")) {
        Out(L"langid 0x%04x acp %u\n", GetUserDefaultLangID(), GetACP());
        return 0;
    }
    if (argc == 2 && !wcscmp(argv[1], L"cwd")) {
        wchar_t dir[MAX_PATH];
        GetCurrentDirectoryW(MAX_PATH, dir);
        Out(L"%ls\n", dir);
        return 0;
    }
    if (argc == 2 && !wcscmp(argv[1], L"version")) {
        OSVERSIONINFOW info;
        ZeroMemory(&info, sizeof info);
        /* GetVersionExW checks this size to know which structure it was given, so it must be set
           before the call. */
        info.dwOSVersionInfoSize = sizeof info;
        GetVersionExW(&info);
        Out(L"%lu.%lu\n", info.dwMajorVersion, info.dwMinorVersion);
        return 0;
    }
    if (argc >= 2 && !wcscmp(argv[1], L"cmdline")) {
        /* The raw line keeps quotes and spacing that argv has already lost. */
        Out(L"%ls\n", GetCommandLineW());
        return 0;
    }
    Err(L"%ls", USAGE);
    return 2;
}
