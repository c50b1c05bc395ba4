#include "package/installer_log.h"

#include <string>

#include "sys/folders.h"
#include "sys/link_guard.h"
#include "sys/run_failure.h"

namespace {

constexpr DWORD LogSharing = FILE_SHARE_READ | FILE_SHARE_WRITE;
constexpr DWORD PathBufferLength = 1024;

// Where msiexec.exe will write it: the current folder, the program's own.
std::wstring InstallerLogPath()
{
    WCHAR folder[PathBufferLength] = {};
    const DWORD length = GetCurrentDirectoryW(PathBufferLength, folder);
    if (length == 0 || length >= PathBufferLength)
        return InstallerLogName;
    return JoinPath(folder, InstallerLogName);
}

HANDLE HoldLogName()
{
    HANDLE held = CreateFileW(InstallerLogName, GENERIC_READ, LogSharing, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                              nullptr);
    if (held == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        // Whatever stands in the way unheld (a folder, a junction, a medium
        // that takes no file) could become a link before msiexec.exe writes.
        if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS)
            return INVALID_HANDLE_VALUE;
        held = CreateFileW(InstallerLogName, GENERIC_READ, LogSharing, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    }
    return KeepIfPlain(held, InstallerLogName, false);
}

// Windows Installer does not start at all when it cannot open its log (1622):
// a log left from an earlier run on a read-only medium or share, or one marked
// read-only, must send the run on without "/l*". The held name cannot be
// renamed meanwhile, so this open reaches the held file.
bool TakesWrites()
{
    HANDLE probe = CreateFileW(InstallerLogName, GENERIC_WRITE, LogSharing, nullptr, OPEN_EXISTING,
                               FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (probe == INVALID_HANDLE_VALUE)
        return false;
    CloseHandle(probe);
    return true;
}

}  // namespace

bool PrepareInstallerLog(HeldLog& log)
{
    const std::wstring path = InstallerLogPath();
    HANDLE held = HoldLogName();
    if (held != INVALID_HANDLE_VALUE && !TakesWrites()) {
        const DWORD error = GetLastError();
        CloseHandle(held);
        held = INVALID_HANDLE_VALUE;
        SetLastError(error);
    }
    if (held == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        NoteInstallerLog(LogState::Skipped, error != 0 ? error : static_cast<DWORD>(ERROR_ACCESS_DENIED), path);
        return false;
    }
    log.handle = held;
    NoteInstallerLog(LogState::Laid, 0, path);
    return true;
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
