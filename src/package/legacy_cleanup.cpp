#include "package/legacy_cleanup.h"

#include <string>

#include "platform/win32.h"
#include "sys/folders.h"
#include "sys/handle_holder.h"
#include "sys/link_guard.h"
#include "package/product.h"
#include "sys/registry_text.h"
#include "sys/run_failure.h"
#include "sys/system_roots.h"

namespace {

constexpr wchar_t LegacyProductCode[] = L"{A04D9E7B-2F61-4C3A-9E85-D61B0C7F2A94}";
constexpr const wchar_t* ToolAppPathsKey = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\QxAsg.exe";
constexpr const wchar_t* EditionKey = L"SOFTWARE\\NORVA\\NORVA RAVILINK Serial Emulation Driver";
constexpr auto LegacyUninstallKey = JoinText(UninstallKeys, LegacyProductCode);
constexpr const wchar_t* StartMenuFolderName = L"NORVA RAVILINK Serial Emulation Driver";
// The edition's own program, by which its folder is known.
constexpr const wchar_t* LegacyToolName = L"QxAsg.exe";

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

// The registered folder is the edition's only when it holds the edition's
// program and is none of Windows' own: a damaged or odd "Path" (a drive, Program
// Files itself) must not take everything below it along. Its program goes
// last, so a deletion cut short is still known as the edition's by the next
// run; the empty folder a cut right after it leaves holds nothing to lose.
void DeleteProgramFolder(const std::wstring& folder)
{
    if (folder.empty() || IsSystemRootFolder(folder))
        return;
    if (ListsAsPlainFile(JoinPath(folder, LegacyToolName))) {
        DeleteFolderTree(folder, LegacyToolName);
        return;
    }
    const DWORD attributes = GetFileAttributesW(folder.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) &&
        !(attributes & FILE_ATTRIBUTE_REPARSE_POINT))
        RemoveDirectoryW(folder.c_str());  // only ever empty; never a link
}

// A key that is already gone counts as deleted: a cleanup cut short before
// must not block every later run.
bool DeleteKeyIfPresent(const wchar_t* key)
{
    const LSTATUS deleted = RegDeleteKeyW(HKEY_LOCAL_MACHINE, key);
    return deleted == ERROR_SUCCESS || deleted == ERROR_FILE_NOT_FOUND;
}

}  // namespace

ResultCode RemoveLegacyEdition()
{
    std::wstring programFolder;
    if (!ReadLegacyProgramFolder(programFolder))
        return ResultSuccess;
    DeleteProgramFolder(programFolder);

    const std::wstring programs = GetCommonProgramsFolder();
    if (!programs.empty())
        DeleteFolderIfNamed(JoinPath(programs, StartMenuFolderName));

    // An edition key already gone (a cleanup cut short after it) leaves the
    // rest to finish.
    HKEY edition = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, EditionKey, 0, KEY_READ, &edition) == ERROR_SUCCESS) {
        HeldKey held(edition);
        const bool subkeysGone = DeleteEditionSubkeys(edition);
        // Let go before the key itself is deleted.
        held.reset();
        if (!subkeysGone) {
            NoteFailure(RunStep::LegacyRemoval, ERROR_ACCESS_DENIED, EditionKey);
            return ResultDriverUninstallFailed;
        }
        if (RegDeleteKeyW(HKEY_LOCAL_MACHINE, EditionKey) != ERROR_SUCCESS)
            return ResultSuccess;
    }

    const std::wstring programFiles = GetProgramFilesFolder();
    if (!programFiles.empty())
        DeleteFolderIfNamed(programFiles + L"\\InstallShield Installation Information\\" + LegacyProductCode);

    // The App Paths key, the edition's one sign, goes last.
    for (const wchar_t* key : {LegacyUninstallKey.text, ToolAppPathsKey}) {
        if (!DeleteKeyIfPresent(key)) {
            NoteFailure(RunStep::LegacyRemoval, ERROR_ACCESS_DENIED, key);
            return ResultDriverUninstallFailed;
        }
    }
    return ResultSuccess;
}
