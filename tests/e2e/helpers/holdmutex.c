/* holdmutex: owns a named mutex until released, so that a program under test
   starts as "a second copy". Prints "ready" once the mutex exists. The mutex is
   owned by Administrators, as setup.exe makes its own: an object of any other
   owner is a squatter's to setup.exe. */
#include "common.h"

#include <sddl.h>

int wmain(int argc, wchar_t **argv)
{
    HoldOptions opt;
    HoldState state;
    const wchar_t *name = NULL;
    const wchar_t *squat = NULL; /* mutex, event or semaphore: as a standard program makes it */
    HANDLE mutex;
    PSECURITY_DESCRIPTOR descriptor = NULL;
    SECURITY_ATTRIBUTES security;
    int i;

    HoldDefaults(&opt);
    for (i = 1; i < argc; i++) {
        if (HoldOption(&opt, argc, argv, &i))
            continue;
        if (!wcscmp(argv[i], L"--squat") && i + 1 < argc) {
            squat = argv[++i];
            continue;
        }
        if (name || (argv[i][0] == L'-' && argv[i][1] == L'-')) {
            name = NULL;
            break;
        }
        name = argv[i];
    }
    if (!name) {
        Err(L"usage: holdmutex NAME [--squat mutex|event|semaphore] " HOLD_USAGE L"\n"
            L"  creates and owns mutex NAME, prints \"ready\", holds it until stdin ends, the release\n"
            L"  file appears or the timeout (default 120 s) passes. With --squat the object is of that\n"
            L"  type and has no descriptor of its own, as a standard program makes it.\n"
            L"exit status: 0 released, 1 timed out, 2 usage or the mutex existed already.\n");
        return 2;
    }

    if (squat) {
        if (!wcscmp(squat, L"event"))
            mutex = CreateEventW(NULL, TRUE, FALSE, name);
        else if (!wcscmp(squat, L"semaphore"))
            mutex = CreateSemaphoreW(NULL, 0, 1, name);
        else
            mutex = CreateMutexW(NULL, TRUE, name);
    } else {
        if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(L"O:BAD:P(A;;GA;;;BA)(A;;GA;;;SY)", SDDL_REVISION_1,
                                                                  &descriptor, NULL)) {
            Err(L"holdmutex: no security descriptor (error %lu)\n", GetLastError());
            return 2;
        }
        security.nLength = sizeof(security);
        security.lpSecurityDescriptor = descriptor;
        security.bInheritHandle = FALSE;
        mutex = CreateMutexW(&security, TRUE, name);
        LocalFree(descriptor);
    }
    if (!mutex) {
        Err(L"holdmutex: CreateMutexW failed (error %lu)\n", GetLastError());
        return 2;
    }
    if (GetLastError() == ERROR_ALREADY_EXISTS) {
        Err(L"holdmutex: mutex \"%ls\" exists already\n", name);
        return 2;
    }
    HoldBegin(&state, &opt);
    Out(L"ready\n");
    if (HoldWait(&state) < 0) {
        Err(L"holdmutex: timed out\n");
        return HoldEnd(1);
    }
    return HoldEnd(0);
}
