#include "package/detection.h"

#include "package/product.h"
#include "platform/win32.h"
#include "sys/file_version.h"
#include "sys/registry_text.h"

namespace {

constexpr size_t NtPrefixLength = 4;  // "\??\" before the Win32 path

// The driver file named by the service's ImagePath; false when the service key
// or its value cannot be read (or the value is longer than supported).
bool ReadDriverFilePath(std::wstring& path)
{
    std::wstring imagePath;
    if (ReadRegistryText(HKEY_LOCAL_MACHINE, DriverServiceKey, KEY_ALL_ACCESS, L"ImagePath", imagePath) !=
        RegistryText::Found)
        return false;
    // Whatever the first four characters are, they go; a shorter value leaves
    // no path at all, which names no file.
    path = imagePath.size() > NtPrefixLength ? imagePath.substr(NtPrefixLength) : std::wstring();
    return true;
}

// The driver file's version against the program's own (CompareFileVersions'
// sign); false when no driver service is registered.
bool CompareDriverWithProgram(int& comparison)
{
    std::wstring driverFile;
    if (!ReadDriverFilePath(driverFile))
        return false;
    WCHAR module[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, module, MAX_PATH);
    comparison = CompareFileVersions(driverFile, module);
    return true;
}

}  // namespace

InstallState DetectInstallState()
{
    int comparison = 0;
    if (!CompareDriverWithProgram(comparison))
        return InstallState::None;
    if (comparison > 0)
        return InstallState::NewerInstalled;
    if (comparison == 0)
        return InstallState::None;
    return VersionNumber(GetDriverVersionText()) != 0.0 ? InstallState::OlderInstalled : InstallState::None;
}

std::wstring GetDriverVersionText()
{
    std::wstring driverFile;
    if (!ReadDriverFilePath(driverFile))
        return L"0.0";
    std::wstring text;
    if (!driverFile.empty())
        ReadVersionResource(driverFile, text);
    return text;
}

PackageRegistration ReadPackageRegistration()
{
    const bool registered = IsPackageRegistered();
    const double version = VersionNumber(GetDriverVersionText());
    if (MajorVersion(version) == 1 && registered)
        return PackageRegistration::WithEarlierDriver;
    if (version == 0.0 && registered)
        return PackageRegistration::WithoutDriver;
    return PackageRegistration::NotRegistered;
}

bool IsPackageRegistered()
{
    // The package writes its own values into the key early in its run; the
    // Windows Installer's registration (UninstallString) comes near the end,
    // so a key without it is what a run cut short left.
    std::wstring command;
    return ReadRegistryText(HKEY_LOCAL_MACHINE, PackageUninstallKey, KEY_READ, L"UninstallString", command) !=
           RegistryText::Missing;
}

bool IsPackageInstalled()
{
    // An upgrade cut short leaves the older driver in place.
    int comparison = 0;
    return IsPackageRegistered() && CompareDriverWithProgram(comparison) && comparison >= 0 &&
           VersionNumber(GetDriverVersionText()) != 0.0;
}

bool IsNewerEditionInstalled()
{
    return !IsPackageRegistered() && DetectInstallState() == InstallState::NewerInstalled;
}

std::wstring GetUninstallString()
{
    // A command cut at the buffer's end would run something else than registered.
    std::wstring command;
    if (ReadRegistryText(HKEY_LOCAL_MACHINE, PackageUninstallKey, KEY_READ, L"UninstallString", command) !=
        RegistryText::Found)
        return std::wstring();
    return command;
}
