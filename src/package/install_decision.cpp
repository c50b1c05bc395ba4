#include "package/install_decision.h"

#include <string>

#include "package/detection.h"
#include "package/install_run.h"
#include "package/result_box.h"
#include "package/tool_command.h"
#include "package/upgrade.h"
#include "platform/win32.h"
#include "sys/file_version.h"

namespace {

ResultCode RefuseNewerDriver(RunMode runMode)
{
    if (AcceptsNewerDriver(runMode))
        return ResultSuccess;
    if (ShowsNewerDriverBox(runMode))
        ShowResultBox(ResultNewerInstalled);
    return ResultNewerInstalled;
}

}  // namespace

ResultCode InstallFresh(RunMode runMode, bool writeLog, const DriverFacts& before, DriverFacts& after)
{
    const PackageRegistration registration = ReadPackageRegistration(before);
    // A package that cannot be laid down safely stops the install: nothing runs.
    InstallFiles files;
    if (PrepareInstallFiles(files) != ResultSuccess)
        return ResultInternalError;
    const ResultCode installed = InstallPackage(runMode, writeLog, std::move(files), before, after);

    if (before.version == 0.0) {
        if (!IsInstalledExitCode(installed))
            return InstallFailure(installed);
        if (after.version == 0.0 || !IsInteractive(runMode) || registration != PackageRegistration::NotRegistered)
            return installed;
        return AfterInstall(installed, RunToolWindow());
    }
    if (MajorVersion(before.version) == before.programMajor)
        return IsInstalledExitCode(installed) ? installed : InstallFailure(installed);
    return installed;
}

// The whole decision: the facts before, what they make of the run, and the
// ports after a silent run, which follow the facts after it.
ResultCode RunInstall(RunMode runMode, int pxPort, int vkPort, bool writeLog)
{
    const DriverFacts before = ReadDriverFacts();
    if (!before.programPathFits)
        return ResultInternalError;
    DriverFacts after = before;

    ResultCode result = ResultSuccess;
    switch (DetectInstallState(before)) {
    case InstallState::None: result = InstallFresh(runMode, writeLog, before, after); break;
    case InstallState::OlderInstalled: result = InstallUpgrade(runMode, writeLog, before, after); break;
    case InstallState::NewerInstalled: return RefuseNewerDriver(runMode);
    }
    if (!IsInstalledExitCode(result) || IsInteractive(runMode))
        return result;
    const PortChange change = MajorVersion(before.version) != MajorVersion(after.version) ? PortChange::Always
                                                                                          : PortChange::WhereUnrecorded;
    return AfterInstall(result, AssignToolPorts(pxPort, vkPort, change));
}
