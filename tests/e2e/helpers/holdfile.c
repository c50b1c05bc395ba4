/* holdfile: keeps a file open with a given share mode until released, as
   another program that has the file in use. Prints "ready" once it is open. */
#include "common.h"

int wmain(int argc, wchar_t **argv)
{
    HoldOptions opt;
    HoldState state;
    const wchar_t *path = NULL;
    DWORD share = FILE_SHARE_READ;
    HANDLE file;
    int i;

    HoldDefaults(&opt);
    for (i = 1; i < argc; i++) {
        if (HoldOption(&opt, argc, argv, &i))
            continue;
        if (!wcscmp(argv[i], L"--share-none")) {
            share = 0;
            continue;
        }
        if (path || (argv[i][0] == L'-' && argv[i][1] == L'-')) {
            path = NULL;
            break;
        }
        path = argv[i];
    }
    if (!path) {
        Err(L"usage: holdfile PATH [--share-none] " HOLD_USAGE L"\n"
            L"  opens the existing file PATH for reading (others may read it, unless --share-none),\n"
            L"  prints \"ready\", holds it until stdin ends, the release file appears or the timeout.\n"
            L"exit status: 0 released, 1 timed out, 2 usage or the file could not be opened.\n");
        return 2;
    }

    file = CreateFileW(path, GENERIC_READ, share, NULL, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, NULL);
    if (file == INVALID_HANDLE_VALUE) {
        Err(L"holdfile: cannot open %ls (error %lu)\n", path, GetLastError());
        return 2;
    }
    HoldBegin(&state, &opt);
    Out(L"ready\n");
    i = HoldWait(&state) < 0 ? 1 : 0;
    CloseHandle(file);
    if (i)
        Err(L"holdfile: timed out\n");
    return HoldEnd(i);
}
