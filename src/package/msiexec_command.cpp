#include "package/msiexec_command.h"

#include "package/installer_log.h"
#include "sys/system_folder.h"

namespace {

// The program is always the system folder's msiexec.exe, whatever the command
// line names; `system` is that folder.
bool StartInSystemFolder(ChildCommand& command, std::wstring& system)
{
    if (!GetSystemFolder(system))
        return false;
    command.program = system + L"\\msiexec.exe";
    return true;
}

std::wstring QuotedPackage(const std::wstring& packagePath)
{
    return L"/i \"" + packagePath + L"\"";
}

std::wstring LogOption()
{
    return std::wstring(L" /l* ") + InstallerLogName;
}

}  // namespace

bool BuildInstallCommand(const std::wstring& packagePath, const InstallOptions& options, ChildCommand& command)
{
    std::wstring system;
    if (!StartInSystemFolder(command, system))
        return false;
    std::wstring text = command.program + L" " + QuotedPackage(packagePath);
    if (options.silent)
        text += L" /qn";
    text += L" DISABLEADVTSHORTCUTS=1";
    if (options.writeLog)
        text += LogOption();
    if (options.enableRepair)
        text += L" ENABLEREPAIR=1";
    text += L" REINSTALL=ALL REINSTALLMODE=vemus";
    command.commandLine = text;
    return true;
}

bool BuildRepairCommand(const std::wstring& packagePath, ChildCommand& command)
{
    std::wstring system;
    if (!StartInSystemFolder(command, system))
        return false;
    command.commandLine = command.program + L" " + QuotedPackage(packagePath) +
                          L" /qn REINSTALL=ALL REINSTALLMODE=vomus";
    return true;
}

bool BuildRemovalCommand(const std::wstring& registered, bool writeLog, ChildCommand& command)
{
    // Without "/I" there is no removal to derive: guessing one could start
    // something else entirely.
    const size_t verb = registered.find(L"/I");
    std::wstring system;
    if (verb == std::wstring::npos || !StartInSystemFolder(command, system))
        return false;
    std::wstring text = system + L"\\" + registered;
    text.replace(system.size() + 1 + verb, 2, L"/x");
    text += L" /qn";
    if (writeLog)
        text += LogOption();
    command.commandLine = text;
    return true;
}
