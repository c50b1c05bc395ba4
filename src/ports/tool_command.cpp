#include "ports/tool_command.h"

#include "platform/win32.h"
#include "sys/folders.h"
#include "sys/install_folder.h"
#include "sys/process_runner.h"

ResultCode BuildToolCommand(const std::wstring& toolText, std::wstring& command)
{
    std::wstring folder;
    if (!ReadInstallFolder(folder))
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
