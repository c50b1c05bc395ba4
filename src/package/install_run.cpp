#include "package/install_run.h"

#include <string>

#include "package/detection.h"
#include "package/installer_log.h"
#include "package/msiexec_command.h"
#include "ports/tool_command.h"
#include "sys/file_version.h"
#include "sys/folders.h"
#include "sys/process_runner.h"

ResultCode PrepareInstallFiles(InstallFiles& files)
{
    if (ExtractPackage(files.package) != ResultSuccess)
        return ResultInternalError;
    if (!PrepareTempDir(files.tempDir)) {
        ReleasePackage(files.package);
        return ResultInternalError;
    }
    return ResultSuccess;
}

void ReleaseInstallFiles(InstallFiles& files)
{
    ReleasePackage(files.package);
    ReleaseFolder(files.tempDir);
}

ResultCode InstallPackage(int runMode, bool writeLog, InstallFiles& files)
{
    InstallOptions options;
    options.silent = runMode != 0;

    int registration = 0;
    const int driverMajor = MajorVersion(VersionNumber(GetDriverVersionText()));
    const int ownMajor = MajorVersion(VersionNumber(GetFileVersionText()));
    if (driverMajor == ownMajor) {
        options.enableRepair = true;
    } else {
        registration = IsPackageRegistered();
        options.enableRepair = registration != 0;
    }

    HeldLog log;
    options.writeLog = writeLog && PrepareInstallerLog(log);
    ChildCommand command;
    if (!BuildInstallCommand(files.package.path, options, command)) {
        ReleaseInstallerLog(log);
        ReleaseInstallFiles(files);
        return ResultInternalError;
    }

    const ResultCode exitCode = RunChild(command);
    ReleaseInstallerLog(log);
    ReleaseInstallFiles(files);
    if (exitCode == 0 && VersionNumber(GetDriverVersionText()) != 0.0)
        DeletePackageFile(files.package);
    ResultCode result = exitCode == ERROR_INSTALL_USEREXIT ? ResultSuccess : exitCode;

    const std::wstring tempDir = PackageTempDirPath();
    if (!tempDir.empty())
        DeleteFolderTree(tempDir);

    if (result == ResultSuccess)
        DeleteInstallerLog();

    // The package was registered while no driver was: the installer repaired its
    // files but left the driver to us.
    if (registration == 2) {
        ChildCommand tool;
        if (BuildToolCommand(L"-q -i", tool) != ResultSuccess)
            return ResultInternalError;
        if (RunChild(tool) != 0)
            return ResultDriverInstallFailed;
        result = ResultSuccess;
    }
    return result;
}

ResultCode InstallPackage(int runMode, bool writeLog)
{
    InstallFiles files;
    if (PrepareInstallFiles(files) != ResultSuccess)
        return ResultInternalError;
    return InstallPackage(runMode, writeLog, files);
}
