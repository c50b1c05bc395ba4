#include "package/install_decision.h"

#include <string>

#include "sys/messages.h"
#include "package/detection.h"
#include "package/install_run.h"
#include "ports/tool_command.h"
#include "package/upgrade.h"
#include "platform/win32.h"
#include "ports/port_assignment.h"
#include "sys/file_version.h"

namespace {

double DriverVersion()
{
    return VersionNumber(GetDriverVersionText());
}

// RunMode 0 and 3 tell the user; RunMode 1 fails quietly; RunMode 2 accepts it.
ResultCode RefuseNewerDriver(int runMode)
{
    if (runMode == 2)
        return ResultSuccess;
    if (runMode == 0 || runMode == 3)
        ShowResultBox(ResultNewerInstalled);
    return ResultNewerInstalled;
}

}  // namespace

ResultCode InstallFresh(int runMode, bool writeLog)
{
    const double before = DriverVersion();
    const int registration = IsPackageRegistered();
    // A package that cannot be laid down safely stops the install: nothing runs.
    InstallFiles files;
    if (PrepareInstallFiles(files) != ResultSuccess)
        return ResultInternalError;
    const ResultCode installed = InstallPackage(runMode, writeLog, files);
    const double after = DriverVersion();

    if (before == 0.0) {
        if (installed != ResultSuccess)
            return ResultInstallFailed;
        if (after == 0.0 || runMode != 0 || registration != 0)
            return ResultSuccess;
        return RunToolWindow();
    }
    if (MajorVersion(before) == MajorVersion(VersionNumber(GetFileVersionText())))
        return installed != ResultSuccess ? ResultInstallFailed : ResultSuccess;
    return installed;
}

ResultCode RunInstall(int runMode, int pxPort, int vkPort, bool writeLog)
{
    const InstallState state = DetectInstallState();
    const double before = DriverVersion();

    ResultCode result;
    switch (state) {
    case None:
        result = InstallFresh(runMode, writeLog);
        break;
    case OlderInstalled:
        result = InstallUpgrade(runMode, writeLog);
        break;
    case NewerInstalled:
        return RefuseNewerDriver(runMode);
    default:
        return state;
    }
    if (result != ResultSuccess)
        return result;

    const double after = DriverVersion();
    if (runMode == 0)
        return ResultSuccess;
    if (MajorVersion(before) != MajorVersion(after))
        return AssignPorts(pxPort, vkPort);
    return ResultSuccess;
}
