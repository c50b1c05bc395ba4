#include "package/uninstall.h"

#include <string>

#include "package/detection.h"
#include "package/extraction.h"
#include "package/installer_log.h"
#include "package/msiexec_command.h"
#include "package/product.h"
#include "package/temp_dir.h"
#include "sys/file_version.h"
#include "sys/folders.h"
#include "sys/link_guard.h"
#include "sys/process_runner.h"
#include "sys/run_failure.h"

namespace {

// Lays down every missing file of the package again, the ZENTA driver's setup
// program among them, from the copy this program carries, into a TEMPDIR made
// afresh and held in `tempDir` until the ZENTA run is over.
ResultCode RepairPackage(HeldFolder& tempDir)
{
    HeldPackage package;
    const ResultCode extracted = ExtractPackage(package);
    if (extracted != ResultSuccess)
        return extracted;
    ChildCommand command;
    if (!BuildRepairCommand(package.path, command)) {
        NoteFailure(RunStep::SystemFolder, GetLastError(), L"msiexec.exe");
        return ResultInternalError;
    }
    if (!PrepareTempDir(tempDir))
        return ResultInternalError;
    const ResultCode repaired = RunNotedChild(command, RunStep::Repair);
    if (repaired != 0)
        return repaired == ResultInstallerBusy ? repaired : ResultInternalError;
    DeletePackageFile(package);
    return ResultSuccess;
}

// The ZENTA driver's setup program, which the package keeps in TEMPDIR after
// its own removal, is still there: a -u2 was cut short before that program's
// removal ran (or it failed). Only the copy the package lays down again is run.
bool ZentaRemovalPending(const std::wstring& tempDir)
{
    return !tempDir.empty() && ListsAsPlainFile(JoinPath(tempDir, L"Setup.exe"));
}

// With nothing installed, what a removal cut short left of its own goes, as
// it would have at that removal's end.
void RemoveLeftovers(const std::wstring& tempDir)
{
    DeleteInstallerLog();
    if (!tempDir.empty())
        DeleteFolderTree(tempDir);
    DeleteLeftoverPackageFile();
}

}  // namespace

ResultCode UninstallPackage(bool writeLog)
{
    HeldLog log;
    const bool withLog = writeLog && PrepareInstallerLog(log);
    ChildCommand command;
    if (!BuildRemovalCommand(GetUninstallString(), withLog, command)) {
        NoteFailure(RunStep::Removal, ERROR_BAD_FORMAT, GetUninstallString());
        return ResultDriverUninstallFailed;
    }
    const ResultCode removed = RunNotedChild(command, RunStep::Removal);
    // Held for exactly as long as msiexec.exe ran: a successful removal deletes it.
    log.handle.reset();
    if (removed == ResultInstallerBusy)
        return removed;
    // A killed msiexec.exe can read as 0: the removal stands only once the
    // package's registration, the last thing it takes away, is gone.
    if (removed != 0)
        return ResultDriverUninstallFailed;
    if (IsPackageRegistered()) {
        NoteFailure(RunStep::RemovalCheck, 0, command.commandLine);
        return ResultDriverUninstallFailed;
    }
    DeleteInstallerLog();
    return ResultSuccess;
}

ResultCode RunUninstall(RunMode runMode, bool writeLog)
{
    // Nothing of this package is there to remove, and its repair (for -u2)
    // would run over the later edition: the run touches nothing.
    const DriverFacts facts = ReadDriverFacts();
    if (!facts.programPathFits)
        return ResultInternalError;
    if (IsNewerEditionInstalled(facts))
        return ResultNewerInstalled;
    const double version = facts.version;
    // A registered package whose driver cannot be read (file gone, ImagePath no
    // text) is still installed: its removal runs rather than a silent 0.
    const bool unreadableDriver = version == 0.0 &&
                                  ReadPackageRegistration(facts) == PackageRegistration::WithoutDriver;
    const bool withZenta = RemovesZenta(runMode);
    if ((version < EarlierEditionVersion || version >= LaterEditionVersion) && !unreadableDriver) {
        if (version != 0.0)
            return ResultSuccess;
        // Nothing installed: the same command finishes what a run cut short
        // began. The ZENTA driver's removal needs the package laid down again.
        const std::wstring leftOver = PackageTempDirPath();
        if (!withZenta || !ZentaRemovalPending(leftOver)) {
            RemoveLeftovers(leftOver);
            return ResultSuccess;
        }
    }

    HeldFolder tempDir;
    if (withZenta) {
        const ResultCode repaired = RepairPackage(tempDir);
        if (repaired != ResultSuccess)
            return repaired;
    }
    const ResultCode removed = UninstallPackage(writeLog);
    if (removed != ResultSuccess)
        return removed;

    // The package's folder in the temporary folder holds the ZENTA driver's setup
    // program (kept by the removal); with no temporary folder there is nothing
    // to run it from and nothing to delete.
    const std::wstring tempDirPath = PackageTempDirPath();
    if (withZenta) {
        if (tempDirPath.empty()) {
            NoteFailure(RunStep::TempFolder, ERROR_PATH_NOT_FOUND, L"%TEMP%");
            return ResultZentaUninstallFailed;
        }
        ChildCommand zenta;
        zenta.program = JoinPath(tempDirPath, L"Setup.exe");
        // Quoted: a temporary folder with blanks or ".exe " in its path must
        // not split the program's path into arguments of its own.
        zenta.commandLine = L"\"" + zenta.program + L"\" -u2";
        const ResultCode removed = RunNotedChild(zenta, RunStep::ZentaRemoval);
        // Held until the ZENTA setup program has ended; released before the folder goes.
        tempDir.handle.reset();
        if (removed != 0)
            return ResultZentaUninstallFailed;
    }
    if (!tempDirPath.empty())
        DeleteFolderTree(tempDirPath);
    return ResultSuccess;
}
