/* attacker: what an unelevated program of the same user does to the places an
   elevated setup.exe works in.

     attacker hardlink EXISTING NEW
         gives the file EXISTING a second name NEW; prints "ready".
     attacker swap SOURCE TARGET [hold options]
         prints "ready", then until released puts a fresh copy of SOURCE at
         TARGET again and again (copy beside TARGET, rename over it), so
         whatever another program wrote there is soon replaced. Prints
         "swaps N" (renames that took effect) when it ends. */
#include "common.h"

static int HardLink(const wchar_t *existing, const wchar_t *link)
{
    if (!CreateHardLinkW(link, existing, NULL)) {
        Err(L"attacker: cannot link %ls to %ls (error %lu)\n", link, existing, GetLastError());
        return 2;
    }
    Out(L"ready\n");
    return 0;
}

static int Swap(const wchar_t *source, const wchar_t *target, HoldOptions *opt)
{
    wchar_t staged[MAX_PATH + 16];
    HoldState state;
    unsigned long swaps = 0;
    int r;

    if (_snwprintf(staged, MAX_PATH + 15, L"%ls.swap", target) < 0)
        return 2;
    staged[MAX_PATH + 15] = 0;
    HoldBegin(&state, opt);
    Out(L"ready\n");
    do {
        /* A rename, not a write: it succeeds even while the victim program
           still has its own handle open with delete sharing. */
        if (CopyFileW(source, staged, FALSE) && MoveFileExW(staged, target, MOVEFILE_REPLACE_EXISTING))
            swaps++;
    } while ((r = HoldPoll(&state, 1)) == 0);
    DeleteFileW(staged);
    Out(L"swaps %lu\n", swaps);
    return r < 0 ? 1 : 0;
}

int wmain(int argc, wchar_t **argv)
{
    HoldOptions opt;
    int i;

    if (argc == 4 && !wcscmp(argv[1], L"hardlink"))
        return HardLink(argv[2], argv[3]);
    if (argc >= 4 && !wcscmp(argv[1], L"swap")) {
        HoldDefaults(&opt);
        for (i = 4; i < argc; i++) {
            if (!HoldOption(&opt, argc, argv, &i)) {
                Err(L"attacker: unknown option %ls\n", argv[i]);
                return 2;
            }
        }
        return Swap(argv[2], argv[3], &opt);
    }
    Err(L"usage: attacker hardlink EXISTING NEW\n"
        L"       attacker swap SOURCE TARGET " HOLD_USAGE L"\n"
        L"exit status: 0 done or released, 1 timed out, 2 usage or failure.\n");
    return 2;
}
