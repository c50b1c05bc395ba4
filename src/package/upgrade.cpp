#include "package/upgrade.h"

#include "package/detection.h"
#include "package/install_run.h"
#include "package/legacy_cleanup.h"
#include "package/product.h"
#include "package/tool_command.h"
#include "sys/file_version.h"

namespace {

bool IsEarlierEdition(double version)
{
    return version > 0.0 && version < PackageEditionVersion;
}

}  // namespace

ResultCode InstallUpgrade(RunMode runMode, bool writeLog, const DriverFacts& before, DriverFacts& after)
{
    const PackageRegistration registration = ReadPackageRegistration(before);
    const double version = before.version;

    // Nothing of the earlier edition goes before the package is ready to replace it.
    InstallFiles files;
    if (PrepareInstallFiles(files) != ResultSuccess)
        return ResultInternalError;
    if (IsEarlierEdition(version)) {
        const ResultCode cleanup = RemoveLegacyEdition();
        if (cleanup != ResultSuccess)
            return cleanup;
    }
    const ResultCode installed = InstallPackage(runMode, writeLog, std::move(files), before, after);
    if (!IsInstalledExitCode(installed))
        return InstallFailure(installed);

    // The earlier edition had its own port tool; after an interactive upgrade the
    // user sets the ports again.
    if (IsEarlierEdition(version) && registration == PackageRegistration::NotRegistered && IsInteractive(runMode))
        return AfterInstall(installed, RunToolWindow());
    return installed;
}
