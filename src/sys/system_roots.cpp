#include "sys/system_roots.h"

#include <utility>
#include <vector>

#include "platform/win32.h"
#include "sys/folders.h"
#include "sys/system_folder.h"

namespace {

// Comparable form: no trailing separators, ASCII letters in upper case, "/" as "\".
std::wstring Comparable(const std::wstring& folder)
{
    std::wstring text = folder;
    for (wchar_t& c : text) {
        if (c == L'/')
            c = L'\\';
        else if (c >= L'a' && c <= L'z')
            c = static_cast<wchar_t>(c - L'a' + L'A');
    }
    while (!text.empty() && text.back() == L'\\')
        text.pop_back();
    return text;
}

std::vector<std::wstring> SystemRoots()
{
    std::vector<std::wstring> roots;
    WCHAR windows[MAX_PATH] = {};
    const UINT length = GetWindowsDirectoryW(windows, MAX_PATH);
    if (length > 0 && length < MAX_PATH)
        roots.push_back(windows);
    std::wstring system;
    if (GetSystemFolder(system))
        roots.push_back(std::move(system));
    roots.push_back(GetProgramFilesFolder());
    roots.push_back(GetProfilesFolder());
    roots.push_back(GetCommonProgramsFolder());
    roots.push_back(GetTempFolder());
    return roots;
}

}  // namespace

bool IsSystemRootFolder(const std::wstring& folder)
{
    if (!IsDeletableFolderPath(folder))
        return true;
    const std::wstring candidate = Comparable(folder);
    for (const std::wstring& root : SystemRoots()) {
        const std::wstring known = Comparable(root);
        if (known.empty())
            continue;
        if (known == candidate)
            return true;
        // A folder above a root holds it.
        if (known.size() > candidate.size() && known.compare(0, candidate.size(), candidate) == 0 &&
            known[candidate.size()] == L'\\')
            return true;
    }
    return false;
}
