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

ResultCode RefuseNewerDriver(RunMode runMode)
{
    if (AcceptsNewerDriver(runMode))
        return ResultSuccess;
    if (ShowsNewerDriverBox(runMode))
        ShowResultBox(ResultNewerInstalled);
    return ResultNewerInstalled;
}

}  // namespace

ResultCode InstallFresh(RunMode runMode, bool writeLog)
{
    const double before = DriverVersion();
    const PackageRegistration registration = ReadPackageRegistration();
    // A package that cannot be laid down safely stops the install: nothing runs.
    InstallFiles files;
    if (PrepareInstallFiles(files) != ResultSuccess)
        return ResultInternalError;
    const ResultCode installed = InstallPackage(runMode, writeLog, std::move(files));
    const double after = DriverVersion();

    if (before == 0.0) {
        if (!IsInstalledExitCode(installed))
            return InstallFailure(installed);
        if (after == 0.0 || !IsInteractive(runMode) || registration != PackageRegistration::NotRegistered)
            return installed;
        return AfterInstall(installed, RunToolWindow());
    }
    if (MajorVersion(before) == MajorVersion(VersionNumber(GetFileVersionText())))
        return IsInstalledExitCode(installed) ? installed : InstallFailure(installed);
    return installed;
}

ResultCode RunInstall(RunMode runMode, int pxPort, int vkPort, bool writeLog)
{
    const InstallState state = DetectInstallState();
    const double before = DriverVersion();

    ResultCode result = ResultSuccess;
    switch (state) {
    case InstallState::None:
        result = InstallFresh(runMode, writeLog);
        break;
    case InstallState::OlderInstalled:
        result = InstallUpgrade(runMode, writeLog);
        break;
    case InstallState::NewerInstalled:
        return RefuseNewerDriver(runMode);
    }
    if (!IsInstalledExitCode(result))
        return result;

    const double after = DriverVersion();
    if (IsInteractive(runMode))
        return result;
    const PortChange change =
        MajorVersion(before) != MajorVersion(after) ? PortChange::Always : PortChange::WhereUnrecorded;
    return AfterInstall(result, AssignPorts(pxPort, vkPort, change));
}
