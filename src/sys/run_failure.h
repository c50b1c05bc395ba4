// What made a run fail, kept from the failing call to the run's end: the step,
// the Windows error (or a child's exit code) and the path or command line it
// concerned. The result code alone cannot tell a full disk from a link refused.
#pragma once

#include <string>

#include "platform/win32.h"
#include "sys/process_runner.h"
#include "sys/result_codes.h"

// Retired values are never reused: administrators quote the step's name.
enum class RunStep {
    None,
    TempFolder,         // no temporary folder to lay the package down in
    PackageResource,    // the package is missing from this program
    PackageFile,        // setup.msi could not be written or held as itself
    TempDirVolume,      // TEMPDIR's volume keeps no ACLs
    TempDirCreate,      // TEMPDIR could not be made afresh (something left over)
    TempDirDescriptor,  // TEMPDIR's security descriptor did not take
    SystemFolder,       // msiexec.exe's folder could not be read
    Msiexec,            // the install run of msiexec.exe
    InstallCheck,       // msiexec.exe answered success with nothing installed
    Repair,             // the repair before a removal with the ZENTA driver
    Removal,            // msiexec.exe's removal of the package
    ZentaRemoval,       // the ZENTA driver's own removal
    RemovalCheck,       // msiexec.exe answered 0 with the package still registered
    InstallFolder,      // the install folder is not registered
    PortReserved,       // the port asked for is reserved in ComDB
    PortTool,           // the port assignment tool refused
    ToolInstall,        // the port assignment tool's driver install
    ToolWindow,         // the port assignment tool's window
    Preflight,          // the checks before anything runs (101 to 105)
    CommandLine,        // the port options (106, 107)
    EditionCheck,       // a newer edition is installed (108)
    LegacyRemoval,      // a key of the earlier edition would not go
    PathHold,           // a folder on the way to the temporary or program folder could not be held
    ProgramPath,        // this program's own path does not fit the buffer it is read into
};

struct RunFailure {
    RunStep step = RunStep::None;
    DWORD windowsError = 0;
    std::wstring subject;  // the path or command line involved
};

// The latest failure noted wins: each step notes only what ends the run.
void NoteFailure(RunStep step, DWORD windowsError, const std::wstring& subject);
RunFailure NotedFailure();

// What became of the installer's log of the run's last msiexec.exe run: none
// asked for (or no run), laid down for "/l*", or asked for but impossible to
// lay down beside setup.exe, so that run went without "/l*".
enum class LogState { None, Laid, Skipped };
struct InstallerLogNote {
    LogState state = LogState::None;
    DWORD windowsError = 0;  // why it was skipped
    std::wstring path;
};
void NoteInstallerLog(LogState state, DWORD windowsError, const std::wstring& path);
InstallerLogNote NotedInstallerLog();

// RunChild, noting a child that did not start (its system error) or did not
// answer 0 (its exit code) as `step` with its command line.
ResultCode RunNotedChild(const ChildCommand& command, RunStep step);

// Forgets both, at the start of a run.
void ClearRunNotes();
