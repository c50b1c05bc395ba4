/* platform_facts: prints, one "name value" line each, the Win32 behaviours that
   the simulated platform of the native tests models, so the Wine tier can hold
   the simulation to the real platform. Works in the folder given as argument. */
#include "common.h"

static void Fact(const wchar_t *name, DWORD value)
{
    Out(L"%ls %lu\n", name, value);
}

static DWORD ErrorOf(BOOL ok)
{
    return ok ? 0 : GetLastError();
}

static void TouchFile(const wchar_t *path)
{
    HANDLE h = CreateFileW(path, GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
    if (h != INVALID_HANDLE_VALUE)
        CloseHandle(h);
}

static void Files(const wchar_t *dir)
{
    wchar_t a[MAX_PATH], b[MAX_PATH], sub[MAX_PATH], pattern[MAX_PATH], list[1024] = L"";
    HANDLE first, second, search;
    WIN32_FIND_DATAW found;

    _snwprintf(a, MAX_PATH, L"%ls\\b.txt", dir);
    TouchFile(a);
    first = CreateFileW(a, GENERIC_READ, FILE_SHARE_READ, NULL, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, NULL);
    second = CreateFileW(a, GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
    Fact(L"share-violation", second == INVALID_HANDLE_VALUE ? GetLastError() : 0);
    if (second != INVALID_HANDLE_VALUE)
        CloseHandle(second);
    Fact(L"delete-open-file", ErrorOf(DeleteFileW(a)));
    CloseHandle(first);

    second = CreateFileW(a, GENERIC_WRITE, 0, NULL, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
    Fact(L"open-always-existing", GetLastError());
    CloseHandle(second);
    _snwprintf(b, MAX_PATH, L"%ls\\A.txt", dir);
    second = CreateFileW(b, GENERIC_WRITE, 0, NULL, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
    Fact(L"open-always-new", GetLastError());
    CloseHandle(second);

    _snwprintf(sub, MAX_PATH, L"%ls\\B2", dir);
    CreateDirectoryW(sub, NULL);
    _snwprintf(a, MAX_PATH, L"%ls\\c.txt", dir);
    TouchFile(a);
    SetFileAttributesW(a, FILE_ATTRIBUTE_READONLY);
    Fact(L"delete-read-only", ErrorOf(DeleteFileW(a)));
    Fact(L"remove-not-empty", ErrorOf(RemoveDirectoryW(dir)));

    _snwprintf(pattern, MAX_PATH, L"%ls\\*.*", dir);
    search = FindFirstFileW(pattern, &found);
    if (search != INVALID_HANDLE_VALUE) {
        do {
            wcscat(list, found.cFileName);
            wcscat(list, L"|");
        } while (FindNextFileW(search, &found));
        Fact(L"find-end", GetLastError());
        FindClose(search);
    }
    Out(L"find-order %ls\n", list);
}

static void Registry(void)
{
    const wchar_t *base = L"Software\\RAVILINK platform facts";
    HKEY key, child;
    wchar_t name[4];
    DWORD size, length, type;
    BYTE small[2];

    RegCreateKeyExW(HKEY_CURRENT_USER, base, 0, NULL, 0, KEY_ALL_ACCESS, NULL, &key, NULL);
    RegSetValueExW(key, L"Text", 0, REG_SZ, (const BYTE *)L"abcdef", 7 * sizeof(wchar_t));
    size = sizeof small;
    Fact(L"query-small-buffer", (DWORD)RegQueryValueExW(key, L"Text", NULL, &type, small, &size));
    Fact(L"query-needed-bytes", size);
    size = 0;
    Fact(L"query-size-only", (DWORD)RegQueryValueExW(key, L"Text", NULL, &type, NULL, &size));
    Fact(L"query-missing", (DWORD)RegQueryValueExW(key, L"Missing", NULL, &type, NULL, &size));

    RegCreateKeyExW(key, L"Parent\\Child", 0, NULL, 0, KEY_ALL_ACCESS, NULL, &child, NULL);
    RegCloseKey(child);
    length = 4;
    Fact(L"enum-name-too-long", (DWORD)RegEnumKeyExW(key, 0, name, &length, NULL, NULL, NULL, NULL));
    length = 4;
    Fact(L"enum-past-end", (DWORD)RegEnumKeyExW(key, 1, name, &length, NULL, NULL, NULL, NULL));
    Fact(L"delete-key-with-subkeys", (DWORD)RegDeleteKeyW(key, L"Parent"));
    Fact(L"delete-missing-key", (DWORD)RegDeleteKeyW(key, L"Nothing"));
    RegDeleteKeyW(key, L"Parent\\Child");
    RegDeleteKeyW(key, L"Parent");
    RegCloseKey(key);
    RegDeleteKeyW(HKEY_CURRENT_USER, base);
}

static void Mutex(void)
{
    HANDLE first = CreateMutexW(NULL, FALSE, L"RAVILINK platform facts");
    Fact(L"mutex-new", GetLastError());
    HANDLE second = CreateMutexW(NULL, FALSE, L"RAVILINK platform facts");
    Fact(L"mutex-existing", second ? GetLastError() : 0xFFFFFFFFu);
    CloseHandle(second);
    CloseHandle(first);
}

int wmain(int argc, wchar_t **argv)
{
    if (argc != 2) {
        Err(L"usage: platform_facts EMPTY-FOLDER\n");
        return 2;
    }
    Files(argv[1]);
    Registry();
    Mutex();
    return 0;
}
