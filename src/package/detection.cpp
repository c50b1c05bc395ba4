#include "package/detection.h"

#include "package/product.h"
#include "platform/win32.h"
#include "sys/file_version.h"

namespace {

constexpr size_t NtPrefixLength = 4;  // "\??\" before the Win32 path

// The driver file named by the service's ImagePath; false when the service key
// or its value cannot be read (or the value is longer than supported).
bool ReadDriverFilePath(std::wstring& path)
{
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, DriverServiceKey, 0, KEY_ALL_ACCESS, &key) != ERROR_SUCCESS)
        return false;
    WCHAR imagePath[MAX_PATH + 1] = {};
    DWORD size = MAX_PATH * sizeof(WCHAR);
    const LSTATUS read =
        RegQueryValueExW(key, L"ImagePath", nullptr, nullptr, reinterpret_cast<LPBYTE>(imagePath), &size);
    RegCloseKey(key);
    if (read != ERROR_SUCCESS)
        return false;
    // Whatever the first four characters are, they go; a shorter value leaves
    // no path at all, which names no file.
    const std::wstring text(imagePath);
    path = text.size() > NtPrefixLength ? text.substr(NtPrefixLength) : std::wstring();
    return true;
}

}  // namespace

InstallState DetectInstallState()
{
    std::wstring driverFile;
    if (!ReadDriverFilePath(driverFile))
        return None;
    WCHAR module[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, module, MAX_PATH);
    const int comparison = CompareFileVersions(driverFile, module);
    if (comparison > 0)
        return NewerInstalled;
    if (comparison == 0)
        return None;
    return VersionNumber(GetDriverVersionText()) != 0.0 ? OlderInstalled : None;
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

int IsPackageRegistered()
{
    HKEY key = nullptr;
    const bool registered = RegOpenKeyExW(HKEY_LOCAL_MACHINE, PackageUninstallKey, 0, KEY_READ, &key) == ERROR_SUCCESS;
    if (registered)
        RegCloseKey(key);
    const double version = VersionNumber(GetDriverVersionText());
    if (MajorVersion(version) == 1 && registered)
        return 1;
    if (version == 0.0 && registered)
        return 2;
    return 0;
}

std::wstring GetUninstallString()
{
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, PackageUninstallKey, 0, KEY_READ, &key) != ERROR_SUCCESS)
        return std::wstring();
    DWORD size = 0;
    if (RegQueryValueExW(key, L"UninstallString", nullptr, nullptr, nullptr, &size) != ERROR_SUCCESS) {
        RegCloseKey(key);
        return std::wstring();
    }
    WCHAR text[MAX_PATH + 1] = {};
    DWORD capacity = MAX_PATH * sizeof(WCHAR);
    const LSTATUS read = RegQueryValueExW(key, L"UninstallString", nullptr, nullptr, reinterpret_cast<LPBYTE>(text),
                                          &capacity);
    RegCloseKey(key);
    // A command cut at the buffer's end would run something else than registered.
    if (read != ERROR_SUCCESS)
        return std::wstring();
    return text;
}
