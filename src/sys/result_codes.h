// ResultCode: 0 is success; every other defined value is also the id of its
// message in the string tables. A child program's exit code may travel as a
// ResultCode unchanged; such a value has no text. The codes sit below every
// layer because ports answers with them and a child's run becomes one here.
#pragma once

#include <cstdint>

using ResultCode = int32_t;

constexpr ResultCode ResultSuccess = 0;
constexpr ResultCode ResultAlreadyRunning = 101;
constexpr ResultCode ResultUnsupportedOs = 102;
constexpr ResultCode ResultWow64 = 103;
constexpr ResultCode ResultNotAdministrator = 104;
constexpr ResultCode ResultDriverPortInUse = 105;
constexpr ResultCode ResultSamePorts = 106;
constexpr ResultCode ResultVkPortOnly = 107;
constexpr ResultCode ResultNewerInstalled = 108;
constexpr ResultCode ResultInstallFailed = 200;
constexpr ResultCode ResultDriverInstallFailed = 206;
constexpr ResultCode ResultPxPortUsed = 207;
constexpr ResultCode ResultVkPortUsed = 208;
constexpr ResultCode ResultZentaUninstallFailed = 305;
constexpr ResultCode ResultDriverUninstallFailed = 306;
constexpr ResultCode ResultInternalError = 1001;
// msiexec.exe's answers for an install that is complete but needs Windows to
// restart; the run ends with them so that whoever started it schedules the
// restart.
constexpr ResultCode ResultRestartStarted = 1641;
constexpr ResultCode ResultRestartRequired = 3010;
// msiexec.exe's answer while another installation is under way: it changed
// nothing, and the same command succeeds once that one has ended.
constexpr ResultCode ResultInstallerBusy = 1618;

constexpr bool IsRestartCode(ResultCode code)
{
    return code == ResultRestartRequired || code == ResultRestartStarted;
}

// The package run left the product installed: the run goes on as after 0.
constexpr bool IsInstalledExitCode(ResultCode code)
{
    return code == ResultSuccess || IsRestartCode(code);
}

// What a package run that did not install ends the install with: "retry
// later" keeps its own code, every other failure is 200.
constexpr ResultCode InstallFailure(ResultCode installed)
{
    return installed == ResultInstallerBusy ? installed : ResultInstallFailed;
}

// The result of a step that follows an install: its own failure, or else the
// install's restart code, which must not be lost on the way out.
constexpr ResultCode AfterInstall(ResultCode installed, ResultCode next)
{
    if (next != ResultSuccess)
        return next;
    return IsRestartCode(installed) ? installed : ResultSuccess;
}
