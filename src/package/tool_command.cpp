#include "package/tool_command.h"

#include "package/product.h"
#include "platform/win32.h"
#include "sys/folders.h"
#include "sys/process_runner.h"
#include "sys/registry_text.h"

ResultCode BuildToolCommand(const std::wstring& toolText, std::wstring& command)
{
    std::wstring folder;
    // A value too long for the buffer would name a truncated folder; an empty
    // one would run a tool from wherever the current folder is.
    if (ReadRegistryText(HKEY_LOCAL_MACHINE, PackageUninstallKey, KEY_READ, L"Path", folder) != RegistryText::Found ||
        folder.empty())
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
