/* holdcom: makes COMn a port of the serial emulation driver and holds it open,
   the way a terminal program holds a real one. Wine has no such driver, so the
   DOS name is pointed at a "\Device\QxSer<n>" target while the port itself opens
   through $WINEPREFIX/dosdevices/com<n>, which must link to a regular file. */
#include "common.h"

int wmain(int argc, wchar_t **argv)
{
    HoldOptions opt;
    HoldState state;
    long long n = 0;
    wchar_t dosName[16], target[32], path[32], targets[4096];
    const wchar_t *t;
    const wchar_t *marker = NULL;
    HANDLE port, second;
    DWORD err;
    int i, haveN = 0;

    HoldDefaults(&opt);
    for (i = 1; i < argc; i++) {
        if (HoldOption(&opt, argc, argv, &i))
            continue;
        if (haveN || !ParseLong(argv[i], &n)) {
            haveN = 0;
            break;
        }
        haveN = 1;
    }
    if (!haveN || n < 1 || n > 255) {
        Err(L"usage: holdcom N " HOLD_USAGE L"\n"
            L"  defines COM<N> with the target \\Device\\QxSer<N>, opens \\\\.\\COM<N> exclusively, checks\n"
            L"  that another exclusive open fails with error 32, prints \"ready\" and holds the port until\n"
            L"  stdin ends, the release file appears or the timeout (default 120 s) passes.\n"
            L"  Needs $WINEPREFIX/dosdevices/com<N> to be a symbolic link to a regular file.\n"
            L"exit status: 0 released, 1 timed out, 2 usage or setup failure.\n");
        return 2;
    }
    _snwprintf(dosName, 16, L"COM%d", (int)n);
    _snwprintf(target, 32, L"\\Device\\QxSer%d", (int)n);
    _snwprintf(path, 32, L"\\\\.\\COM%d", (int)n);

    if (!DefineDosDeviceW(DDD_RAW_TARGET_PATH, dosName, target)) {
        Err(L"holdcom: DefineDosDeviceW(%ls) failed (error %lu)\n", dosName, GetLastError());
        return 2;
    }
    port = CreateFileW(path, GENERIC_READ | GENERIC_WRITE, 0, NULL, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, NULL);
    if (port == INVALID_HANDLE_VALUE) {
        Err(L"holdcom: cannot open %ls (error %lu); is dosdevices/com%d a link to a regular file?\n", path,
            GetLastError(), (int)n);
        return 2;
    }

    /* Check what a program under test will see before claiming to be ready. */
    if (!QueryDosDeviceW(dosName, targets, sizeof targets / sizeof targets[0])) {
        Err(L"holdcom: QueryDosDeviceW(%ls) failed (error %lu)\n", dosName, GetLastError());
        return 2;
    }
    for (t = targets; *t && !marker; t += wcslen(t) + 1)
        if (wcsstr(t, L"QxSer"))
            marker = t;
    if (!marker) {
        Err(L"holdcom: no QxSer target for %ls (first: %ls)\n", dosName, targets);
        return 2;
    }
    second = CreateFileW(path, GENERIC_READ | GENERIC_WRITE, 0, NULL, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, NULL);
    err = GetLastError();
    if (second != INVALID_HANDLE_VALUE || err != ERROR_SHARING_VIOLATION) {
        Err(L"holdcom: a second exclusive open of %ls gave %ls (error %lu), not error 32\n", path,
            second != INVALID_HANDLE_VALUE ? L"a handle" : L"no handle", err);
        return 2;
    }

    HoldBegin(&state, &opt);
    Out(L"ready %ls -> %ls\n", dosName, marker);
    if (HoldWait(&state) < 0) {
        Err(L"holdcom: timed out\n");
        return HoldEnd(1);
    }
    CloseHandle(port);
    return HoldEnd(0);
}
