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

HeldHandle HoldLogName()
{
    HeldHandle held = TakeHandle(
        CreateFileW(InstallerLogName, GENERIC_READ, LogSharing, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!held) {
        const DWORD error = GetLastError();
        // Whatever stands in the way unheld (a folder, a junction, a medium
        // that takes no file) could become a link before msiexec.exe writes.
        if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS)
            return held;
        held = TakeHandle(CreateFileW(InstallerLogName, GENERIC_READ, LogSharing, nullptr, OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    }
    return KeepIfPlain(std::move(held), InstallerLogName, false);
}

// Windows Installer does not start at all when it cannot open its log (1622):
// a log left from an earlier run on a read-only medium or share, or one marked
// read-only, must send the run on without "/l*". The held name cannot be
// renamed meanwhile, so this open reaches the held file.
bool TakesWrites()
{
    return TakeHandle(CreateFileW(InstallerLogName, GENERIC_WRITE, LogSharing, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr)) != nullptr;
}

}  // namespace

bool PrepareInstallerLog(HeldLog& log)
{
    const std::wstring path = InstallerLogPath();
    HeldHandle held = HoldLogName();
    if (held && !TakesWrites()) {
        const DWORD error = GetLastError();
        held.reset();
        SetLastError(error);
    }
    if (!held) {
        const DWORD error = GetLastError();
        NoteInstallerLog(LogState::Skipped, error != 0 ? error : static_cast<DWORD>(ERROR_ACCESS_DENIED), path);
        return false;
    }
    log.handle = std::move(held);
    NoteInstallerLog(LogState::Laid, 0, path);
    return true;
}

void DeleteInstallerLog()
{
    DeletePlainFile(InstallerLogName);
}
