// Which edition of the driver is installed, read afresh at every call: callers
// compare the answers from before and after a Windows Installer run.
#pragma once

#include <cstdint>
#include <string>

// Values outside the range of the result codes, as they have always been.
enum class InstallState : int32_t {
    None = 0,
    NewerInstalled = 0x1000,
    OlderInstalled = 0x1001,
};

InstallState DetectInstallState();

// The version text of the driver file behind the service's ImagePath: "0.0" when
// no service is registered, "" when its file has no readable version.
std::wstring GetDriverVersionText();

// 1: the package's uninstall key exists and the driver's major version is 1;
// 2: the key exists and no driver version is present (0.0); 0 otherwise.
int IsPackageRegistered();

// The package's registered "UninstallString", or "" when there is none.
std::wstring GetUninstallString();
