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
