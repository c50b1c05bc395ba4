#include "ports/tool_command.h"

#include "platform/win32.h"
#include "sys/folders.h"
#include "sys/install_folder.h"

ResultCode BuildToolCommand(const std::wstring& arguments, ChildCommand& command)
{
    std::wstring folder;
    if (!ReadInstallFolder(folder))
        return ResultInternalError;
    command.program = JoinPath(folder, L"QxAsg.exe");
    command.commandLine = command.program + L" " + arguments;
    return ResultSuccess;
}

ResultCode RunToolWindow()
{
    ChildCommand command;
    if (BuildToolCommand(L"-w", command) != ResultSuccess)
        return ResultInternalError;
    return RunChild(command);
}
