#include "package/installer_log.h"

#include "sys/link_guard.h"

namespace {

constexpr DWORD LogSharing = FILE_SHARE_READ | FILE_SHARE_WRITE;

}  // namespace

bool PrepareInstallerLog(HeldLog& log)
{
    HANDLE held = CreateFileW(InstallerLogName, GENERIC_READ, LogSharing, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                              nullptr);
    if (held == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        // Whatever stands in the way unheld (a folder, a junction, a medium
        // that takes no file) could become a link before msiexec.exe writes.
        if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS)
            return false;
        held = CreateFileW(InstallerLogName, GENERIC_READ, LogSharing, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
        if (held == INVALID_HANDLE_VALUE)
            return false;
    }
    log.handle = KeepIfPlain(held, InstallerLogName, false);
    return log.handle != INVALID_HANDLE_VALUE;
}

void ReleaseInstallerLog(HeldLog& log)
{
    if (log.handle != INVALID_HANDLE_VALUE)
        CloseHandle(log.handle);
    log.handle = INVALID_HANDLE_VALUE;
}

void DeleteInstallerLog()
{
    DeletePlainFile(InstallerLogName);
}
