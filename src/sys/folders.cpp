#include "sys/folders.h"

#include <vector>

#include "platform/win32.h"
#include "sys/handle_holder.h"
#include "sys/link_guard.h"
#include "sys/registry_text.h"

namespace {

constexpr DWORD PathBufferLength = MAX_PATH;

// A buffer API answer that filled the 260-unit buffer completely (or asked for
// more) means the path was longer than the program supports.
bool FitsPathBuffer(DWORD length)
{
    return length > 0 && length < PathBufferLength;
}

constexpr wchar_t CurrentVersionKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion";
constexpr wchar_t ProfileListKey[] = L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\ProfileList";
// Machine values name one another ("%SystemDrive%\ProgramData"); a loop of
// them resolves nothing.
constexpr int MachineValueDepth = 4;

// Names compared as Windows does for the ASCII letters our own names use.
bool SameName(const wchar_t* name, const std::wstring& other)
{
    size_t i = 0;
    for (; name[i] != L'\0' && i < other.size(); ++i) {
        wchar_t a = name[i];
        wchar_t b = other[i];
        if (a >= L'a' && a <= L'z')
            a = static_cast<wchar_t>(a - L'a' + L'A');
        if (b >= L'a' && b <= L'z')
            b = static_cast<wchar_t>(b - L'a' + L'A');
        if (a != b)
            return false;
    }
    return name[i] == L'\0' && i == other.size();
}

bool ExpandFromMachine(const std::wstring& text, int depth, std::wstring& expanded);

bool WindowsFolder(std::wstring& folder)
{
    WCHAR windows[PathBufferLength] = {};
    if (!FitsPathBuffer(GetWindowsDirectoryW(windows, PathBufferLength)))
        return false;
    folder = windows;
    return true;
}

bool MachineValue(const wchar_t* key, const wchar_t* value, int depth, std::wstring& text)
{
    std::wstring raw;
    if (ReadRegistryText(HKEY_LOCAL_MACHINE, key, KEY_READ, value, raw) != RegistryText::Found || raw.empty())
        return false;
    return ExpandFromMachine(raw, depth + 1, text);
}

// A variable's value from what only an administrator can set; false for any
// other variable. The caller's environment is never asked: an unelevated
// program chooses it.
bool MachineVariable(const std::wstring& name, int depth, std::wstring& value)
{
    if (depth > MachineValueDepth)
        return false;
    if (SameName(L"SystemRoot", name) || SameName(L"windir", name))
        return WindowsFolder(value);
    if (SameName(L"SystemDrive", name)) {
        std::wstring windows;
        if (!WindowsFolder(windows) || windows.size() < 2 || windows[1] != L':')
            return false;
        value = windows.substr(0, 2);
        return true;
    }
    if (SameName(L"ProgramData", name))
        return MachineValue(ProfileListKey, L"ProgramData", depth, value);
    if (SameName(L"ALLUSERSPROFILE", name)) {
        // Since Vista the all-users profile is ProgramData; before, a folder
        // among the profiles.
        if (MachineValue(ProfileListKey, L"ProgramData", depth, value))
            return true;
        std::wstring profiles;
        std::wstring allUsers;
        if (!MachineValue(ProfileListKey, L"ProfilesDirectory", depth, profiles) ||
            !MachineValue(ProfileListKey, L"AllUsersProfile", depth, allUsers))
            return false;
        value = JoinPath(profiles, allUsers);
        return true;
    }
    if (SameName(L"ProgramFiles", name))
        return MachineValue(CurrentVersionKey, L"ProgramFilesDir", depth, value);
    return false;
}

// Every %NAME% in `text` replaced by its machine value; false when one has
// none, or the result does not fit a path buffer. A lone "%" is kept.
bool ExpandFromMachine(const std::wstring& text, int depth, std::wstring& expanded)
{
    std::wstring out;
    size_t i = 0;
    while (i < text.size()) {
        const size_t open = text.find(L'%', i);
        const size_t close = open == std::wstring::npos ? std::wstring::npos : text.find(L'%', open + 1);
        if (close == std::wstring::npos) {
            out += text.substr(i);
            break;
        }
        out += text.substr(i, open - i);
        std::wstring value;
        if (!MachineVariable(text.substr(open + 1, close - open - 1), depth, value))
            return false;
        out += value;
        i = close + 1;
    }
    if (out.size() >= PathBufferLength)
        return false;
    expanded = out;
    return true;
}

std::wstring ReadRegistryFolder(const wchar_t* key, const wchar_t* value)
{
    std::wstring result;
    HKEY opened = nullptr;
    if (RegOpenKeyW(HKEY_LOCAL_MACHINE, key, &opened) != ERROR_SUCCESS)
        return result;
    const HeldKey held(opened);
    WCHAR raw[PathBufferLength] = {};
    DWORD size = sizeof(raw);
    if (RegQueryValueExW(opened, value, nullptr, nullptr, reinterpret_cast<LPBYTE>(raw), &size) == ERROR_SUCCESS) {
        raw[PathBufferLength - 1] = L'\0';  // a stored value need not end with a NUL
        std::wstring expanded;
        if (ExpandFromMachine(raw, 0, expanded))
            result = expanded;
    }
    return result;
}

bool IsSeparator(wchar_t c)
{
    return c == L'\\' || c == L'/';
}

}  // namespace

std::wstring JoinPath(const std::wstring& folder, const std::wstring& name)
{
    if (!folder.empty() && folder.back() == L'\\')
        return folder + name;
    return folder + L"\\" + name;
}

std::wstring GetCurrentFolder()
{
    WCHAR current[PathBufferLength] = {};
    return FitsPathBuffer(GetCurrentDirectoryW(PathBufferLength, current)) ? std::wstring(current) : std::wstring();
}

std::wstring EnterModuleFolder()
{
    const std::wstring previous = GetCurrentFolder();

    WCHAR module[PathBufferLength] = {};
    if (FitsPathBuffer(GetModuleFileNameW(nullptr, module, PathBufferLength))) {
        std::wstring folder(module);
        const size_t cut = folder.rfind(L'\\');
        if (cut != std::wstring::npos)
            folder.resize(cut);
        SetCurrentDirectoryW(folder.c_str());
    }
    return previous;
}

std::wstring GetTempFolder()
{
    WCHAR temp[PathBufferLength] = {};
    WCHAR windows[PathBufferLength] = {};
    const DWORD tempLength = GetTempPathW(PathBufferLength, temp);
    GetWindowsDirectoryW(windows, PathBufferLength);
    if (!FitsPathBuffer(tempLength))
        return std::wstring();
    if (std::wstring(temp) == std::wstring(windows))
        return std::wstring();
    return temp;
}

std::wstring GetProgramFilesFolder()
{
    return ReadRegistryFolder(CurrentVersionKey, L"ProgramFilesPath");
}

std::wstring GetCommonProgramsFolder()
{
    return ReadRegistryFolder(L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders",
                              L"Common Programs");
}

std::wstring GetProfilesFolder()
{
    return ReadRegistryFolder(ProfileListKey, L"ProfilesDirectory");
}

bool IsDeletableFolderPath(const std::wstring& folder)
{
    size_t rest;
    if (folder.size() >= 3 && folder[1] == L':' && IsSeparator(folder[2]) &&
        ((folder[0] >= L'A' && folder[0] <= L'Z') || (folder[0] >= L'a' && folder[0] <= L'z'))) {
        rest = 3;
    } else if (folder.size() >= 2 && IsSeparator(folder[0]) && IsSeparator(folder[1])) {
        // \\server\share is the root of a share; something must follow it.
        size_t server = folder.find_first_of(L"\\/", 2);
        if (server == std::wstring::npos || server == 2)
            return false;
        size_t share = folder.find_first_of(L"\\/", server + 1);
        if (share == std::wstring::npos || share == server + 1)
            return false;
        rest = share + 1;
    } else {
        return false;
    }

    bool named = false;
    size_t start = rest;
    for (size_t i = rest; i <= folder.size(); ++i) {
        if (i < folder.size() && !IsSeparator(folder[i]))
            continue;
        std::wstring part = folder.substr(start, i - start);
        // Windows drops a name's trailing dots and blanks: "..", ". " and " " all
        // end up naming the folder above or the same one.
        const bool hadText = !part.empty();
        while (!part.empty() && (part.back() == L'.' || part.back() == L' '))
            part.pop_back();
        if (hadText && part.empty())
            return false;
        if (!part.empty())
            named = true;
        start = i + 1;
    }
    return named;
}

namespace {

// Only these two name the folder itself and its parent. Any other name, dots
// first or not (".x", "..x", "..."), is an entry like the rest: passing one
// over would leave the folder undeletable for good.
bool IsSelfOrParent(const wchar_t* name)
{
    return name[0] == L'.' && (name[1] == L'\0' || (name[1] == L'.' && name[2] == L'\0'));
}

bool DeletePlainTree(const std::wstring& folder, const std::wstring& lastName);

// One entry of a folder being emptied; false when it stays and the walk stops.
// A link is never entered: it goes as itself, and where it cannot, it stays
// but the walk goes on, since giving up at it would leave a planted link in
// charge of what survives.
bool DeleteEntry(const std::wstring& path, DWORD attributes, bool& linkLeft)
{
    if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) {
        if (!DeleteLinkItself(path))
            linkLeft = true;
        return true;
    }
    if (attributes & FILE_ATTRIBUTE_DIRECTORY)
        return DeletePlainTree(path, std::wstring());
    return DeletePlainFile(path);
}

// A link or reparse point inside is never entered; one at `folder` itself is
// not emptied and stays.
bool DeletePlainTree(const std::wstring& folder, const std::wstring& lastName)
{
    const DWORD attributes = GetFileAttributesW(folder.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY) ||
        (attributes & FILE_ATTRIBUTE_REPARSE_POINT))
        return false;
    // Held while it is emptied, so the folder checked is the folder emptied.
    HeldHandle pin = HoldFolder(folder);
    if (!pin)
        return false;

    bool stopped = false;
    bool linkLeft = false;
    DWORD lastAttributes = INVALID_FILE_ATTRIBUTES;
    WIN32_FIND_DATAW entry = {};
    if (const HeldSearch search = TakeSearch(FindFirstFileW(JoinPath(folder, L"*.*").c_str(), &entry))) {
        do {
            if (IsSelfOrParent(entry.cFileName))
                continue;
            if (!lastName.empty() && SameName(entry.cFileName, lastName))
                lastAttributes = entry.dwFileAttributes;
            else
                stopped = !DeleteEntry(folder + L"\\" + entry.cFileName, entry.dwFileAttributes, linkLeft);
        } while (!stopped && FindNextFileW(search.get(), &entry));
    }
    if (lastAttributes != INVALID_FILE_ATTRIBUTES && !stopped)
        stopped = !DeleteEntry(folder + L"\\" + lastName, lastAttributes, linkLeft);
    if (!stopped && !linkLeft)
        SetFileAttributesW(folder.c_str(), FILE_ATTRIBUTE_NORMAL);
    // Let go first: the hold shares no deletion, so it would refuse the removal.
    pin.reset();
    if (stopped || linkLeft)
        return false;
    return RemoveDirectoryW(folder.c_str()) != FALSE;
}

}  // namespace

bool DeleteLinkOrFolderTree(const std::wstring& path)
{
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return true;
    if (attributes & FILE_ATTRIBUTE_REPARSE_POINT)
        return DeleteLinkItself(path);
    return (attributes & FILE_ATTRIBUTE_DIRECTORY) && DeleteFolderTree(path);
}

bool DeleteFolderTree(const std::wstring& folder)
{
    return DeleteFolderTree(folder, std::wstring());
}

bool DeleteFolderTree(const std::wstring& folder, const std::wstring& lastName)
{
    if (!IsDeletableFolderPath(folder))
        return false;
    std::wstring trimmed = folder;
    while (!trimmed.empty() && IsSeparator(trimmed.back()))
        trimmed.pop_back();
    return DeletePlainTree(trimmed, lastName);
}
