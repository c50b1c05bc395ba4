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

enum class PackageRegistration : int {
    NotRegistered = 0,      // also: registered with a driver of major version 2 or above
    WithEarlierDriver = 1,  // the uninstall key exists and the driver's major version is 1
    WithoutDriver = 2,      // the uninstall key exists and no driver version is present (0.0)
};

PackageRegistration ReadPackageRegistration();

// Whether the Windows Installer has registered the package: its uninstall key
// holds an "UninstallString".
bool IsPackageRegistered();

// What a complete install leaves: the package registered, and a driver whose
// file has a version no older than the one this program carries.
bool IsPackageInstalled();

// A later edition stands where this package would: its driver is newer than
// the one this program carries and this package is not registered (a later
// edition registers under a product code of its own).
bool IsNewerEditionInstalled();

// The package's registered "UninstallString", or "" when there is none.
std::wstring GetUninstallString();
