/* platform_facts: prints, one "name value" line each, the Win32 behaviours that
   the simulated platform of the native tests models, so the Wine tier can hold
   the simulation to the real platform. Works in the folder given as argument;
   reads resources and version of the setup program given as second argument.
   "platform_facts --child EVENT" is the child it starts: it waits for the event
   and exits with 1603. */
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

static void Objects(void)
{
    const wchar_t *name = L"RAVILINK platform facts object";
    HANDLE mutex = CreateMutexW(NULL, FALSE, name);
    HANDLE event = CreateEventW(NULL, FALSE, FALSE, name);
    HANDLE unknown, global, local, owned;
    SID_IDENTIFIER_AUTHORITY nt = SECURITY_NT_AUTHORITY;
    PSID administrators = NULL, owner = NULL;
    SECURITY_DESCRIPTOR descriptor;
    SECURITY_ATTRIBUTES attributes;
    DWORD buffer[64], needed = 0, flags = 0;
    BOOL defaulted = FALSE, read;

    Fact(L"object-type-mismatch", event ? 0 : GetLastError());
    unknown = CreateMutexW(NULL, FALSE, L"NoSuchPrefix\\RAVILINK platform facts");
    Fact(L"object-unknown-prefix", unknown ? 0 : GetLastError());
    global = CreateMutexW(NULL, FALSE, L"Global\\RAVILINK platform facts object");
    Fact(L"object-global-distinct", global ? GetLastError() : 0xFFFFFFFFu);
    local = CreateMutexW(NULL, FALSE, L"Local\\RAVILINK platform facts object");
    Fact(L"object-local-is-plain", local ? GetLastError() : 0xFFFFFFFFu);
    if (mutex)
        CloseHandle(mutex);
    if (event)
        CloseHandle(event);
    if (unknown)
        CloseHandle(unknown);
    if (global)
        CloseHandle(global);
    if (local)
        CloseHandle(local);

    /* An owner named in the descriptor is the one read back. */
    AllocateAndInitializeSid(&nt, 2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS, 0, 0, 0, 0, 0, 0,
                             &administrators);
    InitializeSecurityDescriptor(&descriptor, SECURITY_DESCRIPTOR_REVISION);
    SetSecurityDescriptorOwner(&descriptor, administrators, FALSE);
    attributes.nLength = sizeof attributes;
    attributes.lpSecurityDescriptor = &descriptor;
    attributes.bInheritHandle = FALSE;
    owned = CreateMutexW(&attributes, FALSE, L"RAVILINK platform facts owned");
    read = GetKernelObjectSecurity(owned, OWNER_SECURITY_INFORMATION, buffer, sizeof buffer, &needed) &&
           GetSecurityDescriptorOwner(buffer, &owner, &defaulted) && owner != NULL;
    Fact(L"object-owner-from-descriptor", read && EqualSid(owner, administrators) ? 1 : 0);
    CloseHandle(owned);
    FreeSid(administrators);

    GetVolumeInformationW(L"C:\\", NULL, 0, NULL, NULL, &flags, NULL, 0);
    Fact(L"volume-persistent-acls", flags & FILE_PERSISTENT_ACLS);
}

static void Mutex(void)
{
    HANDLE first = CreateMutexW(NULL, FALSE, L"RAVILINK platform facts");
    Fact(L"mutex-new", GetLastError());
    HANDLE second = CreateMutexW(NULL, FALSE, L"RAVILINK platform facts");
    Fact(L"mutex-existing", second ? GetLastError() : 0xFFFFFFFFu);
    CloseHandle(second);
    CloseHandle(first);
    Objects();
}

/* ---- links and held files ---------------------------------------------------
   The folder holds, made beforehand as unix symlinks stand for Windows links:
   target.txt, dirtarget\, filelink -> target.txt, dirlink -> dirtarget,
   dangling -> a name that does not exist. */

typedef DWORD(WINAPI *FinalPathFunction)(HANDLE, LPWSTR, DWORD, DWORD);

static FARPROC Kernel(const char *name)
{
    return GetProcAddress(GetModuleHandleW(L"kernel32"), name);
}

static DWORD FindAttributes(const wchar_t *path)
{
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW(path, &found);
    if (search == INVALID_HANDLE_VALUE)
        return 0xFFFFFFFFu;
    FindClose(search);
    return found.dwFileAttributes;
}

static HANDLE Inspect(const wchar_t *path)
{
    return CreateFileW(path, FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, NULL,
                       OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, NULL);
}

/* 1 when the handle opened through `path` ends at `expected` (no case). */
static DWORD FinalPathIs(const wchar_t *path, const wchar_t *expected)
{
    FinalPathFunction finalPath = (FinalPathFunction)(void *)Kernel("GetFinalPathNameByHandleW");
    wchar_t buffer[MAX_PATH + 8];
    HANDLE h = Inspect(path);
    DWORD length = 0;
    if (h == INVALID_HANDLE_VALUE || finalPath == NULL)
        return 0xFFFFFFFFu;
    length = finalPath(h, buffer, MAX_PATH + 8, 0);
    CloseHandle(h);
    if (length == 0 || length >= MAX_PATH + 8)
        return 0xFFFFFFFFu;
    return _wcsicmp(buffer, expected) == 0 ? 1 : 0;
}

static void Links(const wchar_t *dir)
{
    wchar_t target[MAX_PATH], filelink[MAX_PATH], dirlink[MAX_PATH], dangling[MAX_PATH], hard[MAX_PATH];
    wchar_t expected[MAX_PATH + 8], held[MAX_PATH], child[MAX_PATH], plain[MAX_PATH];
    BY_HANDLE_FILE_INFORMATION info;
    HANDLE h, other;
    HMODULE version;
    wchar_t system[MAX_PATH], versionPath[MAX_PATH];
    DWORD count = 0, written = 0;

    _snwprintf(target, MAX_PATH, L"%ls\\target.txt", dir);
    _snwprintf(filelink, MAX_PATH, L"%ls\\filelink", dir);
    _snwprintf(dirlink, MAX_PATH, L"%ls\\dirlink", dir);
    _snwprintf(dangling, MAX_PATH, L"%ls\\dangling", dir);
    _snwprintf(hard, MAX_PATH, L"%ls\\hard.txt", dir);

    Fact(L"link-dir-find", FindAttributes(dirlink));
    Fact(L"link-file-find", FindAttributes(filelink));
    Fact(L"link-dir-attributes", GetFileAttributesW(dirlink));
    h = Inspect(filelink);
    Fact(L"link-file-open-attributes", GetFileInformationByHandle(h, &info) ? info.dwFileAttributes : 0xFFFFFFFFu);
    CloseHandle(h);
    _snwprintf(expected, MAX_PATH + 8, L"\\\\?\\%ls", target);
    Fact(L"link-file-final-target", FinalPathIs(filelink, expected));
    Fact(L"plain-final-itself", FinalPathIs(target, expected));
    _snwprintf(expected, MAX_PATH + 8, L"\\\\?\\%ls\\dirtarget", dir);
    Fact(L"link-dir-final-target", FinalPathIs(dirlink, expected));

    CreateHardLinkW(hard, target, NULL);
    h = Inspect(hard);
    Fact(L"hard-link-count", GetFileInformationByHandle(h, &info) ? info.nNumberOfLinks : 0xFFFFFFFFu);
    CloseHandle(h);

    h = CreateFileW(target, GENERIC_WRITE, 0, NULL, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, NULL);
    Fact(L"create-new-existing", h == INVALID_HANDLE_VALUE ? GetLastError() : 0);
    if (h != INVALID_HANDLE_VALUE)
        CloseHandle(h);
    h = CreateFileW(dangling, GENERIC_WRITE, 0, NULL, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, NULL);
    Fact(L"create-new-dangling-link", h == INVALID_HANDLE_VALUE ? GetLastError() : 0);
    if (h != INVALID_HANDLE_VALUE)
        CloseHandle(h);

    _snwprintf(held, MAX_PATH, L"%ls\\held", dir);
    _snwprintf(child, MAX_PATH, L"%ls\\held\\child.txt", dir);
    CreateDirectoryW(held, NULL);
    TouchFile(child);
    h = CreateFileW(held, FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, NULL,
                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, NULL);
    Fact(L"held-dir-child-delete", ErrorOf(DeleteFileW(child)));
    Fact(L"held-dir-remove", ErrorOf(RemoveDirectoryW(held)));
    CloseHandle(h);

    _snwprintf(plain, MAX_PATH, L"%ls\\plain.txt", dir);
    h = CreateFileW(plain, GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
    WriteFile(h, "0123456789", 10, &written, NULL);
    SetFilePointer(h, 4, NULL, FILE_BEGIN);
    SetEndOfFile(h);
    CloseHandle(h);
    h = CreateFileW(plain, GENERIC_READ, FILE_SHARE_READ, NULL, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, NULL);
    Fact(L"truncated-size", GetFileSize(h, NULL));
    other = CreateFileW(plain, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, NULL, OPEN_EXISTING,
                        FILE_ATTRIBUTE_NORMAL, NULL);
    Fact(L"held-file-writer", other == INVALID_HANDLE_VALUE ? GetLastError() : 0);
    if (other != INVALID_HANDLE_VALUE)
        CloseHandle(other);
    other = CreateFileW(plain, GENERIC_READ, FILE_SHARE_READ, NULL, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, NULL);
    Fact(L"held-file-reader", other == INVALID_HANDLE_VALUE ? GetLastError() : 0);
    if (other != INVALID_HANDLE_VALUE)
        CloseHandle(other);
    Fact(L"held-file-delete", ErrorOf(DeleteFileW(plain)));
    CloseHandle(h);

    GetSystemDirectoryW(system, MAX_PATH);
    _snwprintf(versionPath, MAX_PATH, L"%ls\\version.dll", system);
    version = LoadLibraryW(versionPath);
    if (version != NULL) {
        count += GetProcAddress(version, "GetFileVersionInfoSizeW") != NULL;
        count += GetProcAddress(version, "GetFileVersionInfoW") != NULL;
        count += GetProcAddress(version, "VerQueryValueW") != NULL;
        FreeLibrary(version);
    }
    Fact(L"version-functions", count);
    count = 0;
    count += Kernel("SetDefaultDllDirectories") != NULL;
    count += Kernel("SetDllDirectoryW") != NULL;
    count += Kernel("GetFinalPathNameByHandleW") != NULL;
    Fact(L"kernel-optional", count);
    Fact(L"ntdll-wine-version", GetProcAddress(GetModuleHandleW(L"ntdll"), "wine_get_version") != NULL);
}

/* ---- processes, tokens, resources, devices ---- */

static const DWORD ChildExitCode = 1603;

static DWORD StartError(const wchar_t *program)
{
    STARTUPINFOW startup;
    PROCESS_INFORMATION process;
    wchar_t line[MAX_PATH];
    ZeroMemory(&startup, sizeof startup);
    startup.cb = sizeof startup;
    _snwprintf(line, MAX_PATH, L"%ls", program);
    if (CreateProcessW(program, line, NULL, NULL, FALSE, 0, NULL, NULL, &startup, &process)) {
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
        return 0;
    }
    return GetLastError();
}

static void Processes(const wchar_t *dir)
{
    wchar_t self[MAX_PATH], line[2 * MAX_PATH], path[MAX_PATH];
    STARTUPINFOW startup;
    PROCESS_INFORMATION process;
    DWORD code = 0;
    HANDLE go = CreateEventW(NULL, TRUE, FALSE, L"RAVILINK platform facts child");

    GetModuleFileNameW(NULL, self, MAX_PATH);
    _snwprintf(line, 2 * MAX_PATH, L"%ls --child \"RAVILINK platform facts child\"", self);
    ZeroMemory(&startup, sizeof startup);
    startup.cb = sizeof startup;
    if (!CreateProcessW(self, line, NULL, NULL, FALSE, 0, NULL, NULL, &startup, &process)) {
        Err(L"cannot start the child: %lu\n", GetLastError());
        return;
    }
    GetExitCodeProcess(process.hProcess, &code);
    Fact(L"process-running-exit-code", code);
    Fact(L"process-running-wait", WaitForSingleObject(process.hProcess, 0));
    SetEvent(go);
    WaitForSingleObject(process.hProcess, INFINITE);
    code = 0;
    GetExitCodeProcess(process.hProcess, &code);
    Fact(L"process-exit-code", code);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    CloseHandle(go);

    _snwprintf(path, MAX_PATH, L"%ls\\missing.exe", dir);
    Fact(L"start-missing-file", StartError(path));
    _snwprintf(path, MAX_PATH, L"%ls\\missing\\missing.exe", dir);
    Fact(L"start-missing-folder", StartError(path));
}

static void Tokens(void)
{
    SID_IDENTIFIER_AUTHORITY nt = {SECURITY_NT_AUTHORITY};
    PSID administrators = NULL;
    BOOL member = FALSE;
    if (!AllocateAndInitializeSid(&nt, 2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS, 0, 0, 0, 0, 0, 0,
                                  &administrators))
        return;
    Fact(L"token-administrators-call", ErrorOf(CheckTokenMembership(NULL, administrators, &member)));
    Fact(L"token-administrators-member", (DWORD)member);
    FreeSid(administrators);
}

/* Entry `index` of string-table block `block` in exactly `language`. */
static void StringFact(HMODULE module, const wchar_t *name, int block, int index, WORD language)
{
    HRSRC found = FindResourceExW(module, RT_STRING, MAKEINTRESOURCEW(block), language);
    const WCHAR *units;
    DWORD count, position = 0;
    int entry;
    if (!found) {
        Fact(name, GetLastError());
        return;
    }
    units = (const WCHAR *)LockResource(LoadResource(module, found));
    count = SizeofResource(module, found) / sizeof(WCHAR);
    for (entry = 0; entry < index && position < count; ++entry)
        position += 1 + units[position];
    if (position >= count) {
        Out(L"%ls -\n", name);
        return;
    }
    Out(L"%ls %.*ls\n", name, (int)units[position], units + position + 1);
}

static void Resources(const wchar_t *setup)
{
    HMODULE module = LoadLibraryExW(setup, NULL, LOAD_LIBRARY_AS_DATAFILE);
    if (!module) {
        Err(L"cannot load %ls: %lu\n", setup, GetLastError());
        return;
    }
    StringFact(module, L"string-1033-101", 101 / 16 + 1, 101 % 16, 0x0409);
    StringFact(module, L"string-1041-101", 101 / 16 + 1, 101 % 16, 0x0411);
    StringFact(module, L"string-1041-1001", 1001 / 16 + 1, 1001 % 16, 0x0411);
    StringFact(module, L"string-no-block", 1603 / 16 + 1, 1603 % 16, 0x0409);
    FreeLibrary(module);
}

static void Versions(const wchar_t *dir, const wchar_t *setup)
{
    wchar_t plain[MAX_PATH];
    DWORD ignored = 0, size;
    BYTE *block;
    VS_FIXEDFILEINFO *fixed;
    WORD *translation;
    wchar_t *text;
    UINT length = 0;

    size = GetFileVersionInfoSizeW(setup, &ignored);
    block = (BYTE *)calloc(size ? size : 1, 1);
    if (!size || !block || !GetFileVersionInfoW(setup, 0, size, block)) {
        Err(L"no version block in %ls\n", setup);
        free(block);
        return;
    }
    if (VerQueryValueW(block, L"\\", (LPVOID *)&fixed, &length))
        Out(L"version-fixed %u.%u.%u.%u\n", HIWORD(fixed->dwFileVersionMS), LOWORD(fixed->dwFileVersionMS),
            HIWORD(fixed->dwFileVersionLS), LOWORD(fixed->dwFileVersionLS));
    if (VerQueryValueW(block, L"\\VarFileInfo\\Translation", (LPVOID *)&translation, &length))
        Out(L"version-translation %04x %04x %u\n", translation[0], translation[1], length);
    if (VerQueryValueW(block, L"\\StringFileInfo\\040904b0\\FileVersion", (LPVOID *)&text, &length))
        Out(L"version-string %ls\n", text);
    Fact(L"version-missing-string",
         (DWORD)VerQueryValueW(block, L"\\StringFileInfo\\041104b0\\FileVersion", (LPVOID *)&text, &length));
    free(block);

    _snwprintf(plain, MAX_PATH, L"%ls\\plain.txt", dir);
    TouchFile(plain);
    size = GetFileVersionInfoSizeW(plain, &ignored);
    Out(L"version-plain-file %lu %lu\n", size, size ? 0 : GetLastError());
    _snwprintf(plain, MAX_PATH, L"%ls\\missing.sys", dir);
    size = GetFileVersionInfoSizeW(plain, &ignored);
    Out(L"version-missing-file %lu %lu\n", size, size ? 0 : GetLastError());
}

static void Devices(void)
{
    wchar_t targets[64];
    DWORD length;
    if (!DefineDosDeviceW(DDD_RAW_TARGET_PATH, L"COM5", L"\\Device\\QxSer5")) {
        Err(L"cannot define a device: %lu\n", GetLastError());
        return;
    }
    length = QueryDosDeviceW(L"COM5", targets, 64);
    Out(L"device-targets %lu %ls|%ls\n", length, targets, length > 1 ? targets + wcslen(targets) + 1 : L"");
    Fact(L"device-small-buffer", QueryDosDeviceW(L"COM5", targets, 4) ? 0 : GetLastError());
    Fact(L"device-missing", QueryDosDeviceW(L"COM6", targets, 64) ? 0 : GetLastError());
    DefineDosDeviceW(DDD_RAW_TARGET_PATH | DDD_REMOVE_DEFINITION | DDD_EXACT_MATCH_ON_REMOVE, L"COM5",
                     L"\\Device\\QxSer5");
}

static int Child(const wchar_t *event)
{
    HANDLE go = OpenEventW(SYNCHRONIZE, FALSE, event);
    if (go)
        WaitForSingleObject(go, 30000);
    return (int)ChildExitCode;
}

int wmain(int argc, wchar_t **argv)
{
    if (argc == 3 && !wcscmp(argv[1], L"--child"))
        return Child(argv[2]);
    if (argc != 4) {
        Err(L"usage: platform_facts EMPTY-FOLDER SETUP-EXE LINKS-FOLDER\n");
        return 2;
    }
    Files(argv[1]);
    Registry();
    Mutex();
    Links(argv[3]);
    Processes(argv[1]);
    Tokens();
    Resources(argv[2]);
    Versions(argv[1], argv[2]);
    Devices();
    return 0;
}
