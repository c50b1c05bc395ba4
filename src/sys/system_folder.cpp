#include "sys/system_folder.h"

#include "platform/win32.h"

bool GetSystemFolder(std::wstring& folder)
{
    WCHAR system[MAX_PATH] = {};
    const UINT length = GetSystemDirectoryW(system, MAX_PATH);
    if (length == 0 || length >= MAX_PATH)
        return false;
    folder = system;
    return true;
}
