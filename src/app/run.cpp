#include "app/run.h"

#include "sys/messages.h"
#include "app/diagnosis.h"
#include "app/help.h"
#include "app/preflight.h"
#include "app/run_options.h"
#include "app/setup_log.h"
#include "package/install_decision.h"
#include "package/uninstall.h"
#include "platform/win32.h"
#include "ports/port_assignment.h"
#include "sys/dll_search.h"
#include "sys/folders.h"
#include "sys/run_failure.h"

namespace {

// The port options are checked after the pre-flight checks and replace their
// code: a caller learns of a malformed command line even from a second copy.
ResultCode ValidatePorts(ResultCode code, int pxPort, int vkPort)
{
    const ResultCode ports = CheckRequestedPorts(pxPort, vkPort);
    return ports != ResultSuccess ? ports : code;
}

}  // namespace

ResultCode RunSetup(const std::wstring& commandLine)
{
    // Before anything can load a DLL: a user-writable start or program folder
    // must never supply one.
    RestrictDllSearch();
    // Ahead of the single-instance check: help must answer while an install
    // runs, and a help box left open must not hold the mutex and turn a real
    // install started meanwhile into 101.
    if (AsksForHelp(commandLine)) {
        ShowHelpBox();
        return ResultSuccess;
    }

    ClearRunNotes();
    const std::wstring startFolder = EnterModuleFolder();

    RunOptions options;
    options.runMode = ParseRunMode(commandLine);
    options.writeLog = ParseWriteLog(commandLine);
    options.showMessage = ParseShowMessage(commandLine);

    ResultCode code = CheckPreconditions();
    ParsePortOptions(commandLine, options.runMode, options.pxPort, options.vkPort);
    code = ValidatePorts(code, options.pxPort, options.vkPort);

    if (code == ResultSuccess) {
        if (IsUninstall(options.runMode))
            code = RunUninstall(options.runMode, options.writeLog);
        else
            code = RunInstall(options.runMode, options.pxPort, options.vkPort, options.writeLog);
    }

    SetCurrentDirectoryW(startFolder.c_str());

    // Before any box can hold the run: its cause is kept even if nobody answers.
    if (code != ResultSuccess)
        ReportDiagnosis(RunFacts{code, commandLine, options.writeLog});
    if (!IsInstalledExitCode(code)) {
        if (options.showMessage && code != ResultNewerInstalled)
            ShowResultBox(code);
        if (options.writeLog)
            WriteSetupLog(code);
    }
    return code;
}
