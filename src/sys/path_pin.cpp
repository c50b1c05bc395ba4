#include "sys/path_pin.h"

#include <utility>

namespace {

// The folders from the top down: "C:\a\b" gives "C:\a" and "C:\a\b"; a UNC
// path starts below its share.
std::vector<std::wstring> FoldersOnTheWay(const std::wstring& folder)
{
    std::wstring path = folder;
    while (path.size() > 3 && (path.back() == L'\\' || path.back() == L'/'))
        path.pop_back();
    size_t start = 3;
    if (path.compare(0, 2, L"\\\\") == 0) {
        const size_t server = path.find(L'\\', 2);
        const size_t share = server == std::wstring::npos ? server : path.find(L'\\', server + 1);
        start = share == std::wstring::npos ? path.size() : share + 1;
    }
    std::vector<std::wstring> folders;
    for (size_t at = path.find(L'\\', start); at != std::wstring::npos; at = path.find(L'\\', at + 1))
        folders.push_back(path.substr(0, at));
    if (path.size() > start)
        folders.push_back(std::move(path));
    return folders;
}

}  // namespace

bool PinPath(const std::wstring& folder, PinnedPath& pin)
{
    for (const std::wstring& path : FoldersOnTheWay(folder)) {
        // Listing access, so that the sharing refused binds other openers
        // (an open for attributes alone binds nobody).
        HeldHandle held = TakeHandle(CreateFileW(path.c_str(), FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES,
                                                 FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                                 FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
        if (!held)
            return false;
        pin.handles.push_back(std::move(held));
    }
    return true;
}
