#include "package/tool_command.h"

#include "package/install_folder.h"
#include "package/product.h"
#include "platform/win32.h"
#include "sys/folders.h"
#include "sys/run_failure.h"

namespace {
constexpr const wchar_t* ToolName = L"QxAsg.exe";
}  // namespace

ResultCode BuildToolCommand(const std::wstring& arguments, ChildCommand& command)
{
    std::wstring folder;
    if (!ReadInstallFolder(folder)) {
        NoteFailure(RunStep::InstallFolder, ERROR_FILE_NOT_FOUND, PackageUninstallKey);
        return ResultInternalError;
    }
    command.program = JoinPath(folder, ToolName);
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

ResultCode RunToolInstall()
{
    ChildCommand command;
    if (BuildToolCommand(L"-q -i", command) != ResultSuccess)
        return ResultInternalError;
    return RunNotedChild(command, RunStep::ToolInstall) == 0 ? ResultSuccess : ResultDriverInstallFailed;
}

ResultCode AssignToolPorts(int pxPort, int vkPort, PortChange change)
{
    // Nothing asked for needs no tool. Unknown, the tool's path stays empty:
    // ports then fails a family that is due, and only such a family.
    if (pxPort == 0 && vkPort == 0)
        return ResultSuccess;
    PortTool tool;
    std::wstring folder;
    if (ReadInstallFolder(folder))
        tool.program = JoinPath(folder, ToolName);
    tool.recordKey = PortRecordKey;
    return AssignPorts(tool, pxPort, vkPort, change);
}
