#include "package/legacy_cleanup.h"

#include <string>

#include "platform/win32.h"
#include "sys/folders.h"
#include "sys/product.h"
#include "sys/registry_text.h"

namespace {

constexpr wchar_t LegacyProductCode[] = L"{A04D9E7B-2F61-4C3A-9E85-D61B0C7F2A94}";
constexpr const wchar_t* ToolAppPathsKey = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\QxAsg.exe";
constexpr const wchar_t* EditionKey = L"SOFTWARE\\NORVA\\NORVA RAVILINK Serial Emulation Driver";
constexpr auto LegacyUninstallKey = JoinText(UninstallKeys, LegacyProductCode);
constexpr const wchar_t* StartMenuFolderName = L"NORVA RAVILINK Serial Emulation Driver";

// The tool's registered folder; false when the edition is not there. A value
// that does not fit names no folder we could trust to delete.
bool ReadLegacyProgramFolder(std::wstring& folder)
{
    const RegistryText found = ReadRegistryText(HKEY_LOCAL_MACHINE, ToolAppPathsKey, KEY_READ, L"Path", folder);
    if (found == RegistryText::Missing)
        return false;
    if (found == RegistryText::TooLong)
        folder.clear();
    return true;
}

// Deletes the direct subkeys of the edition key; false on the first failure.
bool DeleteEditionSubkeys(HKEY edition)
{
    for (;;) {
        WCHAR name[MAX_PATH] = {};
        DWORD length = MAX_PATH;
        const LSTATUS found = RegEnumKeyExW(edition, 0, name, &length, nullptr, nullptr, nullptr, nullptr);
        if (found == ERROR_NO_MORE_ITEMS)
            return true;
        if (found != ERROR_SUCCESS)
            return false;
        if (RegDeleteKeyW(edition, name) != ERROR_SUCCESS)
            return false;
    }
}

// Deletion only ever starts at a full path below a root; DeleteFolderTree
// refuses anything else, so an empty or relative text deletes nothing.
void DeleteFolderIfNamed(const std::wstring& folder)
{
    if (!folder.empty())
        DeleteFolderTree(folder);
}

}  // namespace

ResultCode RemoveLegacyEdition()
{
    std::wstring programFolder;
    if (!ReadLegacyProgramFolder(programFolder))
        return ResultSuccess;
    DeleteFolderIfNamed(programFolder);

    const std::wstring programs = GetCommonProgramsFolder();
    if (!programs.empty())
        DeleteFolderIfNamed(JoinPath(programs, StartMenuFolderName));

    HKEY edition = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, EditionKey, 0, KEY_READ, &edition) != ERROR_SUCCESS)
        return ResultSuccess;
    const bool subkeysGone = DeleteEditionSubkeys(edition);
    RegCloseKey(edition);
    if (!subkeysGone)
        return ResultDriverUninstallFailed;
    if (RegDeleteKeyW(HKEY_LOCAL_MACHINE, EditionKey) != ERROR_SUCCESS)
        return ResultSuccess;

    const std::wstring programFiles = GetProgramFilesFolder();
    if (!programFiles.empty())
        DeleteFolderIfNamed(programFiles + L"\\InstallShield Installation Information\\" + LegacyProductCode);

    if (RegDeleteKeyW(HKEY_LOCAL_MACHINE, LegacyUninstallKey.text) != ERROR_SUCCESS)
        return ResultDriverUninstallFailed;
    if (RegDeleteKeyW(HKEY_LOCAL_MACHINE, ToolAppPathsKey) != ERROR_SUCCESS)
        return ResultDriverUninstallFailed;
    return ResultSuccess;
}
