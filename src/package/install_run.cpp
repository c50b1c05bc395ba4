#include "package/install_run.h"

#include <string>

#include "package/detection.h"
#include "package/installer_log.h"
#include "package/msiexec_command.h"
#include "package/tool_command.h"
#include "sys/file_version.h"
#include "sys/folders.h"
#include "sys/process_runner.h"
#include "sys/step_trace.h"
#include "sys/run_failure.h"

namespace {

// Whether the package is there to show for an answer of success. A driver
// file in use is replaced at the restart that 3010 and 1641 ask for: until
// then the older one is in place.
bool InstallStands(ResultCode answer, const DriverFacts& after)
{
    if (!IsInstalledExitCode(answer))
        return false;
    if (IsRestartCode(answer))
        return after.packageRegistered && after.version != 0.0;
    return IsPackageInstalled(after);
}

// An answer of success stands only when the package is there to show for it:
// a killed msiexec.exe reads as 0 under some systems, and a full disk has made
// one answer 0 after laying down nothing. The user's own cancel is not
// second-guessed, so only silent runs ask.
ResultCode Confirmed(ResultCode result, const ChildCommand& command, const DriverFacts& after)
{
    if (IsInstalledExitCode(result) && !InstallStands(result, after)) {
        NoteFailure(RunStep::InstallCheck, static_cast<DWORD>(result), command.commandLine);
        return ResultInstallFailed;
    }
    return result;
}

}  // namespace

ResultCode PrepareInstallFiles(InstallFiles& files)
{
    TRACE_STEP("install-decision");
    InstallFiles prepared;
    if (ExtractPackage(prepared.package) != ResultSuccess)
        return ResultInternalError;
    TRACE_STEP("package-extracted");
    if (!PrepareTempDir(prepared.tempDir))
        return ResultInternalError;
    TRACE_STEP("tempdir");
    files = std::move(prepared);
    return ResultSuccess;
}

ResultCode InstallPackage(RunMode runMode, bool writeLog, InstallFiles files, const DriverFacts& before,
                          DriverFacts& after)
{
    InstallOptions options;
    options.silent = !IsInteractive(runMode);

    PackageRegistration registration = PackageRegistration::NotRegistered;
    // A driver of this major version without the package registered is what
    // a run cut short left (or what another left): the package must register
    // the driver itself, as on a first install.
    if (MajorVersion(before.version) == before.programMajor && before.packageRegistered) {
        options.enableRepair = true;
    } else {
        registration = ReadPackageRegistration(before);
        options.enableRepair = registration != PackageRegistration::NotRegistered;
    }

    HeldLog log;
    options.writeLog = writeLog && PrepareInstallerLog(log);
    ChildCommand command;
    if (!BuildInstallCommand(files.package.path, options, command)) {
        NoteFailure(RunStep::SystemFolder, GetLastError(), L"msiexec.exe");
        return ResultInternalError;
    }

    TRACE_STEP("msiexec-start");
    const ResultCode exitCode = RunNotedChild(command, RunStep::Msiexec);
    TRACE_STEP("msiexec-end");
    // Held for exactly as long as msiexec.exe ran: what follows deletes them.
    log.handle.reset();
    files.package.handle.reset();
    files.tempDir.handle.reset();
    after = RereadDriverFacts(before);
    if (InstallStands(exitCode, after))
        DeletePackageFile(files.package);
    ResultCode result = exitCode == ERROR_INSTALL_USEREXIT ? ResultSuccess : exitCode;
    // The package was registered while no driver was: the installer repairs its
    // files but leaves the driver to us, after its run.
    const bool toolInstallsDriver = registration == PackageRegistration::WithoutDriver;
    if (options.silent && !toolInstallsDriver)
        result = Confirmed(result, command, after);

    const std::wstring tempDir = PackageTempDirPath();
    if (!tempDir.empty())
        DeleteFolderTree(tempDir);

    if (IsInstalledExitCode(result))
        DeleteInstallerLog();

    if (toolInstallsDriver) {
        const ResultCode toolInstall = RunToolInstall();
        if (toolInstall != ResultSuccess)
            return toolInstall;
        after = RereadDriverFacts(before);
        result = AfterInstall(result, ResultSuccess);
        if (options.silent)
            result = Confirmed(result, command, after);
    }
    return result;
}
