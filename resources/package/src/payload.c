#include "payload.h"

BOOL PayloadAppend(WCHAR *dst, DWORD chars, const WCHAR *src)
{
    size_t used = lstrlenW(dst);
    size_t add = lstrlenW(src);
    if (used + add + 1 > chars)
        return FALSE;
    CopyMemory(dst + used, src, (add + 1) * sizeof(WCHAR));
    return TRUE;
}

BOOL PayloadOwnFolder(WCHAR *folder, DWORD chars)
{
    DWORD n = GetModuleFileNameW(NULL, folder, chars);
    WCHAR *slash;
    if (n == 0 || n >= chars)
        return FALSE;
    slash = folder + n;
    while (slash > folder && slash[-1] != L'\\')
        --slash;
    if (slash == folder)
        return FALSE;
    *slash = L'\0';
    return TRUE;
}

BOOL PayloadDriverFilePath(const WCHAR *fileName, WCHAR *path, DWORD chars)
{
    UINT n = GetSystemDirectoryW(path, chars);
    if (n == 0 || n >= chars)
        return FALSE;
    return PayloadAppend(path, chars, L"\\drivers\\") && PayloadAppend(path, chars, fileName);
}

BOOL PayloadFileExists(const WCHAR *path)
{
    DWORD attributes = GetFileAttributesW(path);
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

LONG PayloadDeleteKeyTree(HKEY root, const WCHAR *subKey)
{
    HKEY key;
    WCHAR child[256];
    LONG rc = RegOpenKeyExW(root, subKey, 0, KEY_READ | KEY_WRITE, &key);
    if (rc == ERROR_FILE_NOT_FOUND)
        return ERROR_SUCCESS;
    if (rc != ERROR_SUCCESS)
        return rc;
    for (;;) {
        /* Always index 0: every deletion moves the next subkey to the front. */
        DWORD len = sizeof(child) / sizeof(child[0]);
        rc = RegEnumKeyExW(key, 0, child, &len, NULL, NULL, NULL, NULL);
        if (rc == ERROR_NO_MORE_ITEMS)
            break;
        if (rc == ERROR_SUCCESS)
            rc = PayloadDeleteKeyTree(key, child);
        if (rc != ERROR_SUCCESS) {
            RegCloseKey(key);
            return rc;
        }
    }
    RegCloseKey(key);
    return RegDeleteKeyW(root, subKey);
}

static BOOL IsBlankChar(WCHAR c)
{
    return c == L' ' || c == L'\t';
}

WCHAR **PayloadArguments(int *argc)
{
    static WCHAR *args[64];
    static WCHAR copy[2048];
    const WCHAR *line = GetCommandLineW();
    WCHAR *p = copy, *end;
    int n = 0;

    if (lstrlenW(line) >= (int)(sizeof copy / sizeof copy[0]))
        line = L"";
    lstrcpyW(copy, line);
    while (IsBlankChar(*p))
        ++p;
    args[n++] = p;
    if (*p == L'"') {
        end = p + 1;
        while (*end && *end != L'"')
            ++end;
        if (*end)
            ++end;
    } else {
        end = NULL;
        for (WCHAR *q = p; *q; ++q) {
            if ((q[0] == L'.') && (q[1] == L'e' || q[1] == L'E') && (q[2] == L'x' || q[2] == L'X') &&
                (q[3] == L'e' || q[3] == L'E') && (q[4] == 0 || IsBlankChar(q[4]))) {
                end = q + 4;
                break;
            }
        }
        if (!end) {
            end = p;
            while (*end && !IsBlankChar(*end))
                ++end;
        }
    }
    while (*end) {
        if (IsBlankChar(*end)) {
            *end++ = 0;
            continue;
        }
        if (n < (int)(sizeof args / sizeof args[0]) - 1)
            args[n++] = end;
        while (*end && !IsBlankChar(*end))
            ++end;
    }
    args[n] = NULL;
    *argc = n;
    return args;
}

LONG PayloadSetDword(HKEY key, const WCHAR *name, DWORD value)
{
    return RegSetValueExW(key, name, 0, REG_DWORD, (const BYTE *)&value, sizeof(value));
}

LONG PayloadSetText(HKEY key, const WCHAR *name, DWORD type, const WCHAR *text)
{
    return RegSetValueExW(key, name, 0, type, (const BYTE *)text, (DWORD)(lstrlenW(text) + 1) * sizeof(WCHAR));
}

LONG PayloadWriteDriverService(const WCHAR *serviceKey, const WCHAR *imagePath, const WCHAR *displayName)
{
    HKEY key;
    LONG rc = RegCreateKeyExW(HKEY_LOCAL_MACHINE, serviceKey, 0, NULL, 0, KEY_WRITE, NULL, &key, NULL);
    if (rc != ERROR_SUCCESS)
        return rc;
    rc = PayloadSetText(key, L"ImagePath", REG_EXPAND_SZ, imagePath);
    if (rc == ERROR_SUCCESS)
        rc = PayloadSetText(key, L"DisplayName", REG_SZ, displayName);
    if (rc == ERROR_SUCCESS)
        rc = PayloadSetDword(key, L"Type", SERVICE_KERNEL_DRIVER);
    if (rc == ERROR_SUCCESS)
        rc = PayloadSetDword(key, L"Start", SERVICE_DEMAND_START);
    if (rc == ERROR_SUCCESS)
        rc = PayloadSetDword(key, L"ErrorControl", SERVICE_ERROR_NORMAL);
    RegCloseKey(key);
    return rc;
}
