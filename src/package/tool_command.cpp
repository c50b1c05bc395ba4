#include "package/tool_command.h"

#include "package/product.h"
#include "platform/win32.h"
#include "sys/folders.h"
#include "sys/process_runner.h"

ResultCode BuildToolCommand(const std::wstring& toolText, std::wstring& command)
{
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, PackageUninstallKey, 0, KEY_READ, &key) != ERROR_SUCCESS)
        return ResultInternalError;
    DWORD type = REG_SZ;
    DWORD size = 0;
    if (RegQueryValueExW(key, L"Path", nullptr, &type, nullptr, &size) != ERROR_SUCCESS) {
        RegCloseKey(key);
        return ResultInternalError;
    }
    // One unit past the 260 offered stays NUL, so a stored value without its
    // terminator still ends.
    WCHAR folder[MAX_PATH + 1] = {};
    DWORD capacity = MAX_PATH * sizeof(WCHAR);
    const LSTATUS read =
        RegQueryValueExW(key, L"Path", nullptr, &type, reinterpret_cast<LPBYTE>(folder), &capacity);
    RegCloseKey(key);
    // A value too long for the buffer would name a truncated folder; an empty
    // one would run a tool from wherever the current folder is.
    if (read != ERROR_SUCCESS || folder[0] == L'\0')
        return ResultInternalError;
    command = JoinPath(folder, toolText);
    return ResultSuccess;
}

ResultCode RunToolWindow()
{
    std::wstring command;
    if (BuildToolCommand(L"QxAsg.exe -w", command) != ResultSuccess)
        return ResultInternalError;
    return RunAndWait(command);
}
