#include "sys/registry_text.h"

RegistryText ReadRegistryText(HKEY root, const wchar_t* key, REGSAM access, const wchar_t* value,
                              std::wstring& text)
{
    HKEY opened = nullptr;
    if (RegOpenKeyExW(root, key, 0, access, &opened) != ERROR_SUCCESS)
        return RegistryText::Missing;
    DWORD size = 0;
    if (RegQueryValueExW(opened, value, nullptr, nullptr, nullptr, &size) != ERROR_SUCCESS) {
        RegCloseKey(opened);
        return RegistryText::Missing;
    }
    // One unit past the 260 offered stays NUL, so a stored value without its
    // terminator still ends.
    WCHAR buffer[MAX_PATH + 1] = {};
    DWORD capacity = MAX_PATH * sizeof(WCHAR);
    const LSTATUS read = RegQueryValueExW(opened, value, nullptr, nullptr, reinterpret_cast<LPBYTE>(buffer), &capacity);
    RegCloseKey(opened);
    if (read != ERROR_SUCCESS)
        return RegistryText::TooLong;
    text = buffer;
    return RegistryText::Found;
}
