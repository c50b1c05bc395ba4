// A standard program of the same user acting between two calls of this one.
#include <filesystem>
#include <fstream>

#include "platform/sim/sim_internal.h"

namespace fs = std::filesystem;
using namespace sim::detail;

namespace {

std::optional<WinPath> UserPath(const std::wstring& text) {
    EnsureMachine();
    auto path = ParsePath(text);
    if (path && path->IsRoot()) return std::nullopt;
    return path;
}

bool Exists(const WinPath& path) {
    std::error_code ec;
    return fs::symlink_status(HostOf(path), ec).type() != fs::file_type::not_found && !ec;
}

DWORD Finish(const WinPath& path, const std::error_code& ec) {
    ForgetAttributes(path);
    return ec ? ERROR_ACCESS_DENIED : ERROR_SUCCESS;
}

// The name must be free and its folder there.
DWORD NewNameError(const WinPath& path) {
    if (Exists(path)) return ERROR_ALREADY_EXISTS;
    if (!IsHostFolder(path.Parent())) return ERROR_PATH_NOT_FOUND;
    if (DriveWriteProtected(path)) return ERROR_WRITE_PROTECT;
    return ERROR_SUCCESS;
}

}  // namespace

namespace sim {

DWORD UserRename(const std::wstring& from, const std::wstring& to) {
    auto source = UserPath(from);
    auto target = UserPath(to);
    if (!source || !target) return ERROR_INVALID_NAME;
    if (!Exists(*source)) return ERROR_FILE_NOT_FOUND;
    if (DWORD error = NewNameError(*target)) return error;
    if (OpenRefusesDelete(*source)) return ERROR_SHARING_VIOLATION;
    std::error_code ec;
    fs::rename(HostOf(*source), HostOf(*target), ec);
    ForgetAttributes(*source);
    return Finish(*target, ec);
}

DWORD UserMakeLink(const std::wstring& path, const std::wstring& target) {
    auto link = UserPath(path);
    auto to = UserPath(target);
    if (!link || !to) return ERROR_INVALID_NAME;
    if (DWORD error = NewNameError(*link)) return error;
    std::error_code ec;
    fs::create_symlink(HostOf(*to), HostOf(*link), ec);
    return Finish(*link, ec);
}

DWORD UserMakeHardLink(const std::wstring& path, const std::wstring& existing) {
    auto link = UserPath(path);
    auto file = UserPath(existing);
    if (!link || !file) return ERROR_INVALID_NAME;
    if (!IsHostFile(*file)) return ERROR_FILE_NOT_FOUND;
    if (DWORD error = NewNameError(*link)) return error;
    std::error_code ec;
    fs::create_hard_link(HostOf(*file), HostOf(*link), ec);
    return Finish(*link, ec);
}

DWORD UserPutFile(const std::wstring& path, const std::string& bytes) {
    auto file = UserPath(path);
    if (!file) return ERROR_INVALID_NAME;
    if (IsHostFolder(*file)) return ERROR_ACCESS_DENIED;
    if (!IsHostFolder(file->Parent())) return ERROR_PATH_NOT_FOUND;
    if (DriveWriteProtected(*file)) return ERROR_WRITE_PROTECT;
    if (IsHostFile(*file) && OpenRefusesDelete(*file)) return ERROR_SHARING_VIOLATION;
    std::ofstream out(HostOf(*file), std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    ForgetAttributes(*file);
    return out ? ERROR_SUCCESS : ERROR_ACCESS_DENIED;
}

DWORD UserMakeFolder(const std::wstring& path) {
    auto folder = UserPath(path);
    if (!folder) return ERROR_INVALID_NAME;
    if (DWORD error = NewNameError(*folder)) return error;
    std::error_code ec;
    fs::create_directory(HostOf(*folder), ec);
    return Finish(*folder, ec);
}

DWORD UserDelete(const std::wstring& path) {
    auto target = UserPath(path);
    if (!target) return ERROR_INVALID_NAME;
    if (!Exists(*target)) return ERROR_FILE_NOT_FOUND;
    if (DriveWriteProtected(*target)) return ERROR_WRITE_PROTECT;
    if (OpenRefusesDelete(*target)) return ERROR_SHARING_VIOLATION;
    std::error_code ec;
    if (IsHostFolder(*target) && !fs::is_symlink(HostOf(*target), ec) && !fs::is_empty(HostOf(*target), ec))
        return ERROR_DIR_NOT_EMPTY;
    fs::remove(HostOf(*target), ec);
    return Finish(*target, ec);
}

}  // namespace sim
