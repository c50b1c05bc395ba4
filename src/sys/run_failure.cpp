#include "sys/run_failure.h"

namespace {

// One run per process: the notes live as long as the run. The program has no
// start-up code that would construct a global object, so each note is made on
// first use and lives until the process ends.
RunFailure* noted;
InstallerLogNote* installerLog;

template <typename Note>
Note& Made(Note*& note)
{
    if (note == nullptr)
        note = new Note();
    return *note;
}

}  // namespace

void NoteFailure(RunStep step, DWORD windowsError, const std::wstring& subject)
{
    RunFailure& failure = Made(noted);
    failure.step = step;
    failure.windowsError = windowsError;
    failure.subject = subject;
}

RunFailure NotedFailure()
{
    return Made(noted);
}

void NoteInstallerLog(LogState state, DWORD windowsError, const std::wstring& path)
{
    InstallerLogNote& log = Made(installerLog);
    log.state = state;
    log.windowsError = windowsError;
    log.path = path;
}

InstallerLogNote NotedInstallerLog()
{
    return Made(installerLog);
}

ResultCode RunNotedChild(const ChildCommand& command, RunStep step)
{
    const ProcessResult run = RunAndWait(command);
    const ResultCode result = ChildResult(run);
    if (result != 0)
        NoteFailure(step, run.started ? run.exitCode : run.error, command.commandLine);
    return result;
}

void ClearRunNotes()
{
    NoteFailure(RunStep::None, 0, std::wstring());
    NoteInstallerLog(LogState::None, 0, std::wstring());
}

const wchar_t* RunStepName(RunStep step)
{
    switch (step) {
    case RunStep::None: return L"none";
    case RunStep::TempFolder: return L"temporary folder";
    case RunStep::PackageResource: return L"package resource";
    case RunStep::PackageFile: return L"package file";
    case RunStep::TempDirVolume: return L"TEMPDIR volume without ACLs";
    case RunStep::TempDirCreate: return L"TEMPDIR creation";
    case RunStep::TempDirDescriptor: return L"TEMPDIR security descriptor";
    case RunStep::SystemFolder: return L"system folder";
    case RunStep::Msiexec: return L"msiexec.exe install";
    case RunStep::InstallCheck: return L"install check";
    case RunStep::Repair: return L"msiexec.exe repair";
    case RunStep::Removal: return L"msiexec.exe removal";
    case RunStep::ZentaRemoval: return L"ZENTA driver removal";
    case RunStep::RemovalCheck: return L"removal check";
    case RunStep::InstallFolder: return L"install folder";
    case RunStep::PortReserved: return L"port reserved in ComDB";
    case RunStep::PortTool: return L"port assignment";
    case RunStep::ToolInstall: return L"driver install by QxAsg.exe";
    case RunStep::ToolWindow: return L"QxAsg.exe window";
    case RunStep::Preflight: return L"pre-flight check";
    case RunStep::CommandLine: return L"port options";
    case RunStep::EditionCheck: return L"installed edition check";
    case RunStep::LegacyRemoval: return L"earlier edition's removal";
    case RunStep::PathHold: return L"folders on the way held";
    case RunStep::ProgramPath: return L"program's own path";
    }
    return L"unknown";
}
