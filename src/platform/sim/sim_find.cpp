// Folder searches. Entries come in the order NTFS lists them: "." and ".."
// first (not in a drive root), then by name without case.
#include <algorithm>

#include "platform/sim/sim_internal.h"

namespace fs = std::filesystem;

namespace sim::detail {
namespace {

// One listed entry, copied out of the host folder when the search starts. The size stays 0 for
// folders and links.
struct Found {
    std::wstring name;
    DWORD attributes;
    uint64_t size;
};

struct Search : Object {
    std::vector<Found> entries;
    // Index of the entry the next FindNextFileW call hands out; it equals entries.size() once the
    // search is used up.
    size_t next = 0;
};

// Clears the whole structure first, so fields not set here, such as the file times and the short
// name, read as zero.
void Fill(const Found& found, LPWIN32_FIND_DATAW data)
{
    *data = WIN32_FIND_DATAW{};
    data->dwFileAttributes = found.attributes;
    // The size is split into two 32-bit halves: 0x100000005 gives high 1 and low 5.
    data->nFileSizeHigh = static_cast<DWORD>(found.size >> 32);
    data->nFileSizeLow = static_cast<DWORD>(found.size & 0xFFFFFFFFu);
    // Longer names are cut to MAX_PATH - 1 characters, which leaves room for the terminator in
    // cFileName.
    size_t n = std::min<size_t>(found.name.size(), MAX_PATH - 1);
    std::copy(found.name.begin(), found.name.begin() + n, data->cFileName);
    data->cFileName[n] = L'\0';
}

}  // namespace
}  // namespace sim::detail

using namespace sim::detail;

HANDLE FindFirstFileW(LPCWSTR pattern, LPWIN32_FIND_DATAW data)
{
    if (Enter("FindFirstFileW"))
        return INVALID_HANDLE_VALUE;
    std::wstring text = Str(pattern);
    auto parsed = ParsePath(text);
    if (!parsed || !data || parsed->IsRoot()) {
        SetError(parsed && data ? ERROR_FILE_NOT_FOUND : ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    // The name pattern is taken as written: path parsing would trim "*." and the like.
    std::wstring namePattern =
        text.substr(text.find_last_of(L"\\/") == std::wstring::npos ? 0 : text.find_last_of(L"\\/") + 1);
    // With a drive but no separator, as in "C:*.txt", the text still holds the drive; dropping two
    // characters leaves "*.txt".
    if (text.size() >= 2 && text[1] == L':' && text.find_last_of(L"\\/") == std::wstring::npos)
        namePattern = text.substr(2);
    WinPath folder = parsed->Parent();
    if (!IsHostFolder(folder) || ReachesObjects(folder)) {
        SetError(ERROR_PATH_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    auto search = std::make_shared<Search>();
    std::vector<Found> listed;
    std::error_code ec;
    // If the folder can't be opened, the error code overload yields an empty range instead of
    // throwing.
    for (const auto& entry : fs::directory_iterator(HostOf(folder), ec)) {
        Found found{FromUtf8(entry.path().filename().string()), 0, 0};
        WinPath child = folder;
        child.parts.push_back(found.name);
        found.attributes = AttributesOfPath(child);
        // A link listed as itself has no data of its own.
        if (!(found.attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)))
            found.size = fs::file_size(entry.path(), ec);
        if (WildcardMatch(namePattern, found.name))
            listed.push_back(found);
    }
    // Directory iteration has no defined order, so the names are sorted here. The dot entries stay
    // out of this sort because a name such as "!a" could land ahead of them.
    std::sort(listed.begin(), listed.end(), [](const Found& a, const Found& b) { return Fold(a.name) < Fold(b.name); });
    if (!folder.IsRoot()) {
        DWORD dirAttributes = AttributesOfPath(folder);
        // Both dot entries must match the pattern too, and both carry the attributes of the
        // searched folder, even "..".
        for (const wchar_t* dot : {L".", L".."})
            if (WildcardMatch(namePattern, dot))
                search->entries.push_back(Found{dot, dirAttributes, 0});
    }
    search->entries.insert(search->entries.end(), listed.begin(), listed.end());
    if (search->entries.empty()) {
        SetError(ERROR_FILE_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    Fill(search->entries[0], data);
    // Entry 0 has already been returned, so the next call starts at 1.
    search->next = 1;
    return AddHandle(Kind::Search, search, "search " + Narrow(folder.Text()) + " " + Narrow(namePattern));
}

BOOL FindNextFileW(HANDLE handle, LPWIN32_FIND_DATAW data)
{
    if (Enter("FindNextFileW"))
        return FALSE;
    auto* search = HandleObject<Search>(handle, Kind::Search);
    if (!search || !data) {
        SetError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    // The index does not move here, so further calls keep failing with ERROR_NO_MORE_FILES.
    if (search->next >= search->entries.size()) {
        SetError(ERROR_NO_MORE_FILES);
        return FALSE;
    }
    Fill(search->entries[search->next++], data);
    return TRUE;
}

BOOL FindClose(HANDLE handle)
{
    if (Enter("FindClose"))
        return FALSE;
    // The lookup by kind comes before the drop, so a handle that does not resolve to a search is
    // left alone.
    if (!HandleObject<Search>(handle, Kind::Search)) {
        SetError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    DropHandle(handle);
    return TRUE;
}
