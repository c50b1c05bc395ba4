#include "ports/tool_command.h"

#include "platform/win32.h"
#include "sys/folders.h"
#include "sys/install_folder.h"
#include "sys/product.h"
#include "sys/run_failure.h"

ResultCode BuildToolCommand(const std::wstring& arguments, ChildCommand& command)
{
    std::wstring folder;
    if (!ReadInstallFolder(folder)) {
        NoteFailure(RunStep::InstallFolder, ERROR_FILE_NOT_FOUND, PackageUninstallKey);
        return ResultInternalError;
    }
    command.program = JoinPath(folder, L"QxAsg.exe");
    command.commandLine = command.program + L" " + arguments;
    return ResultSuccess;
}

ResultCode RunToolWindow()
{
    ChildCommand command;
    if (BuildToolCommand(L"-w", command) != ResultSuccess)
        return ResultInternalError;
    return RunNotedChild(command, RunStep::ToolWindow);
}
