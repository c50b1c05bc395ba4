#include "app/run.h"

#include "sys/messages.h"
#include "app/diagnosis.h"
#include "app/help.h"
#include "app/preflight.h"
#include "app/run_options.h"
#include "app/setup_log.h"
#include "package/install_decision.h"
#include "package/result_box.h"
#include "package/uninstall.h"
#include "platform/win32.h"
#include "ports/port_assignment.h"
#include "sys/dll_search.h"
#include "sys/folders.h"
#include "sys/path_pin.h"
#include "sys/step_trace.h"
#include "sys/run_failure.h"

namespace {

// The port options are checked after the pre-flight checks and replace their
// code: a caller learns of a malformed command line even from a second copy.
ResultCode ValidatePorts(ResultCode code, int pxPort, int vkPort)
{
    const ResultCode ports = CheckRequestedPorts(pxPort, vkPort);
    return ports != ResultSuccess ? ports : code;
}

// A double-click gives no options, and the person who made it has no -m to
// give: a failure is shown to them unasked. A code without words (a child's
// own answer, which its window has already shown) gets no empty box.
bool ShowsResultBox(const RunOptions& options, ResultCode code)
{
    if (code == ResultNewerInstalled)
        return false;  // RunInstall has shown it, or was told to keep quiet
    if (options.showMessage)
        return true;
    return options.personAtScreen && !LoadLocalizedText(code).empty();
}

}  // namespace

ResultCode RunSetup(const std::wstring& commandLine)
{
    // Before anything can load a DLL: a user-writable start or program folder
    // must never supply one.
    TRACE_STEP("entry");
    RestrictDllSearch();
    TRACE_STEP("dll-search");
    // Ahead of the single-instance check: help must answer while an install
    // runs, and a help box left open must not hold the mutex and turn a real
    // install started meanwhile into 101.
    if (AsksForHelp(commandLine)) {
        ShowHelpBox();
        return ResultSuccess;
    }

    ClearRunNotes();
    const std::wstring startFolder = EnterModuleFolder();
    TRACE_STEP("module-folder");

    RunOptions options;
    options.runMode = ParseRunMode(commandLine);
    options.writeLog = ParseWriteLog(commandLine);
    options.showMessage = ParseShowMessage(commandLine);
    options.personAtScreen = HoldsNoOption(commandLine);

    ResultCode code = CheckPreconditions();
    TRACE_STEP("preconditions");
    ParsePortOptions(commandLine, options.runMode, options.pxPort, options.vkPort);
    code = ValidatePorts(code, options.pxPort, options.vkPort);
    TRACE_STEP("ports");

    // The folders of the names handed to msiexec.exe and the ZENTA setup
    // program (the temporary folder, the program's folder for the installer's
    // log) stay where they are until the run is over.
    PinnedPath tempPin;
    PinnedPath programPin;
    if (code == ResultSuccess && !(PinPath(GetTempFolder(), tempPin) && PinPath(GetCurrentFolder(), programPin))) {
        NoteFailure(RunStep::PathHold, GetLastError(), tempPin.handles.empty() ? GetTempFolder() : GetCurrentFolder());
        code = ResultInternalError;
    }
    TRACE_STEP("paths held");

    if (code == ResultSuccess) {
        if (IsUninstall(options.runMode))
            code = RunUninstall(options.runMode, options.writeLog);
        else
            code = RunInstall(options.runMode, options.pxPort, options.vkPort, options.writeLog);
    }
    // Let go before anything waits on a person: a box left open must not
    // keep the user's folders held.
    programPin.handles.clear();
    tempPin.handles.clear();

    TRACE_STEP("operation");
    SetCurrentDirectoryW(startFolder.c_str());

    // Before any box can hold the run: its cause is kept even if nobody answers.
    if (code != ResultSuccess)
        ReportDiagnosis(RunFacts{code, commandLine, options.writeLog});
    if (!IsInstalledExitCode(code)) {
        if (ShowsResultBox(options, code))
            ShowResultBox(code);
        if (options.writeLog)
            WriteSetupLog(code);
    }
    return code;
}
