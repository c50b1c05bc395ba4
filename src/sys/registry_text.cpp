#include "sys/registry_text.h"

#include "sys/handle_holder.h"

RegistryText ReadRegistryText(HKEY root, const wchar_t* key, REGSAM access, const wchar_t* value, std::wstring& text)
{
    HKEY opened = nullptr;
    if (RegOpenKeyExW(root, key, 0, access, &opened) != ERROR_SUCCESS)
        return RegistryText::Missing;
    const HeldKey held(opened);
    DWORD size = 0;
    if (RegQueryValueExW(opened, value, nullptr, nullptr, nullptr, &size) != ERROR_SUCCESS)
        return RegistryText::Missing;
    // One unit past the 260 offered stays NUL, so a stored value without its
    // terminator still ends.
    WCHAR buffer[MAX_PATH + 1] = {};
    DWORD capacity = MAX_PATH * sizeof(WCHAR);
    const LSTATUS read = RegQueryValueExW(opened, value, nullptr, nullptr, reinterpret_cast<LPBYTE>(buffer), &capacity);
    if (read != ERROR_SUCCESS)
        return RegistryText::TooLong;
    // A value of exactly 260 units without a NUL fills the buffer: no path
    // buffer holds it with its terminator.
    const std::wstring found = buffer;
    if (found.size() >= MAX_PATH)
        return RegistryText::TooLong;
    text = found;
    return RegistryText::Found;
}
