#include "package/temp_dir.h"

#include "sys/folders.h"
#include "sys/link_guard.h"
#include "sys/product.h"
#include "sys/protected_folder.h"

std::wstring PackageTempDirPath()
{
    const std::wstring temp = GetTempFolder();
    return temp.empty() ? std::wstring() : temp + PackageProductCode;
}

bool PrepareTempDir(HeldFolder& folder)
{
    const std::wstring path = PackageTempDirPath();
    if (path.empty())
        return false;
    // On a volume without ACLs (FAT, exFAT) the folder would be anyone's.
    if (!VolumeKeepsAcls(path))
        return false;
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES) {
        if (attributes & FILE_ATTRIBUTE_DIRECTORY)
            DeleteFolderTree(path);
        else
            DeletePlainFile(path);
    }
    // Whatever could not go (a link, a file in use) keeps the name taken.
    if (!CreateAdminOnlyFolder(path))
        return false;
    HANDLE held = HoldFolder(path);
    if (held == INVALID_HANDLE_VALUE)
        return false;
    folder.path = path;
    folder.handle = held;
    return true;
}

void ReleaseFolder(HeldFolder& folder)
{
    if (folder.handle != INVALID_HANDLE_VALUE)
        CloseHandle(folder.handle);
    folder.handle = INVALID_HANDLE_VALUE;
}
