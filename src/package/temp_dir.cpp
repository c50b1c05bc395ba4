#include "package/temp_dir.h"

#include "sys/folders.h"
#include "sys/link_guard.h"
#include "package/product.h"
#include "sys/protected_folder.h"
#include "sys/run_failure.h"
#include "sys/wine_host.h"

std::wstring PackageTempDirPath()
{
    const std::wstring temp = GetTempFolder();
    return temp.empty() ? std::wstring() : temp + PackageProductCode;
}

bool PrepareTempDir(HeldFolder& folder)
{
    const std::wstring path = PackageTempDirPath();
    if (path.empty()) {
        NoteFailure(RunStep::TempFolder, ERROR_PATH_NOT_FOUND, L"%TEMP%");
        return false;
    }
    // On a volume without ACLs (FAT, exFAT) the folder would be anyone's.
    if (!VolumeKeepsAcls(path)) {
        NoteFailure(RunStep::TempDirVolume, GetLastError(), path);
        return false;
    }
    // What sits at the name goes, or every later run would end here: a link as
    // itself, a second name of a file as that name alone (DeleteFileW never
    // follows a link nor touches the file's other names).
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES) {
        if (attributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY))
            DeleteLinkOrFolderTree(path);
        else if (!DeletePlainFile(path))
            DeleteFileW(path.c_str());
    }
    // Whatever could not go (a link, a file in use) keeps the name taken.
    if (!CreateAdminOnlyFolder(path)) {
        NoteFailure(RunStep::TempDirCreate, GetLastError(), path);
        return false;
    }
    HeldHandle held = HoldFolder(path);
    if (!held) {
        NoteFailure(RunStep::TempDirCreate, GetLastError(), path);
        return false;
    }
    // The descriptor must have taken before anything is laid down there. Wine
    // keeps no file security at all and reads back a stand-in, so the test bed
    // cannot show it; the native tests prove it under Windows' rules.
    if (!RunsOnWine() && !FolderIsAdminOnly(held.get())) {
        NoteFailure(RunStep::TempDirDescriptor, ERROR_INVALID_SECURITY_DESCR, path);
        return false;
    }
    folder.path = path;
    folder.handle = std::move(held);
    return true;
}
