// Which edition of the driver is installed. The facts are read at one moment
// and handed down: callers compare those from before a Windows Installer run
// with those from after it.
#pragma once

#include <cstdint>
#include <string>

// What the machine says of the driver and the package at one moment.
struct DriverFacts {
    bool programPathFits = true;      // this program's own path could be read whole
    bool serviceRegistered = false;   // the driver service's ImagePath could be read
    std::wstring versionText;         // the driver file's: "0.0" without a service, "" when unreadable
    double version = 0.0;             // VersionNumber(versionText)
    std::wstring programVersionText;  // this program's own as read; "" when unreadable
    int programMajor = 0;             // MajorVersion of GetFileVersionText's answer
    bool packageRegistered = false;   // the uninstall key holds an "UninstallString"
};

// Reads the driver file's version and this program's own, each once. A
// program path that does not fit leaves programPathFits false, with the
// failure noted: its version would be read from another file.
DriverFacts ReadDriverFacts();

// After a child run that may have changed the driver: the program's own
// version does not change, so it is taken over from `earlier`.
DriverFacts RereadDriverFacts(const DriverFacts& earlier);

// Values outside the range of the result codes, as they have always been.
enum class InstallState : int32_t {
    None = 0,
    NewerInstalled = 0x1000,
    OlderInstalled = 0x1001,
};

InstallState DetectInstallState(const DriverFacts& facts);

enum class PackageRegistration : int {
    NotRegistered = 0,      // also: registered with a driver of major version 2 or above
    WithEarlierDriver = 1,  // the uninstall key exists and the driver's major version is 1
    WithoutDriver = 2,      // the uninstall key exists and no driver version is present (0.0)
};

PackageRegistration ReadPackageRegistration(const DriverFacts& facts);

// Whether the Windows Installer has registered the package: its uninstall key
// holds an "UninstallString".
bool IsPackageRegistered();

// What a complete install leaves: the package registered, and a driver whose
// file has a version no older than the one this program carries.
bool IsPackageInstalled(const DriverFacts& facts);

// A later edition stands where this package would: its driver is newer than
// the one this program carries and this package is not registered (a later
// edition registers under a product code of its own).
bool IsNewerEditionInstalled(const DriverFacts& facts);

// The package's registered "UninstallString", or "" when there is none.
std::wstring GetUninstallString();
