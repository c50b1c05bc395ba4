#include "sys/link_guard.h"

#include "sys/kernel_function.h"

namespace {

typedef DWORD(WINAPI* GetFinalPathFunction)(HANDLE, LPWSTR, DWORD, DWORD);

GetFinalPathFunction FinalPathFunction()
{
    return KernelFunction<GetFinalPathFunction>("GetFinalPathNameByHandleW");
}

wchar_t FoldAscii(wchar_t c)
{
    return (c >= L'a' && c <= L'z') ? static_cast<wchar_t>(c - L'a' + L'A') : c;
}

bool SameText(const std::wstring& a, const std::wstring& b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (FoldAscii(a[i]) != FoldAscii(b[i]))
            return false;
    }
    return true;
}

std::wstring TrimSeparators(std::wstring text)
{
    while (text.size() > 3 && (text.back() == L'\\' || text.back() == L'/'))
        text.pop_back();
    return text;
}

// The parent folder of `path` and its last name; the current folder for a bare name.
bool SplitPath(const std::wstring& path, std::wstring& parent, std::wstring& name)
{
    const std::wstring trimmed = TrimSeparators(path);
    const size_t cut = trimmed.find_last_of(L"\\/");
    if (cut == std::wstring::npos) {
        WCHAR current[MAX_PATH] = {};
        const DWORD length = GetCurrentDirectoryW(MAX_PATH, current);
        if (length == 0 || length >= MAX_PATH)
            return false;
        parent = current;
        name = trimmed;
    } else {
        parent = trimmed.substr(0, cut);
        if (parent.size() == 2 && parent[1] == L':')
            parent += L'\\';
        name = trimmed.substr(cut + 1);
    }
    return !name.empty();
}

// The last name of `path` as stored, where it was given in its short form.
bool StoredName(const std::wstring& path, std::wstring& name)
{
    WCHAR longPath[MAX_PATH] = {};
    const DWORD length = GetLongPathNameW(TrimSeparators(path).c_str(), longPath, MAX_PATH);
    if (length == 0 || length >= MAX_PATH)
        return false;
    const std::wstring full(longPath);
    const size_t at = full.find_last_of(L"\\/");
    name = at == std::wstring::npos ? full : full.substr(at + 1);
    return !name.empty();
}

}  // namespace

// Where the system follows a link anyway (Wine), only the final path tells:
// the object must lie in its parent's own place under its own name.
bool LiesWhereNamed(HANDLE handle, const std::wstring& path)
{
    if (FinalPathFunction() == nullptr)
        return true;
    std::wstring parent;
    std::wstring name;
    if (!SplitPath(path, parent, name))
        return false;
    std::wstring reached;
    if (!FinalPathOfHandle(handle, reached))
        return false;
    // The parent as reached: a folder such as %TEMP% may itself be a junction
    // (a moved profile), and the object then lies where the junction leads.
    HeldHandle folder = TakeHandle(CreateFileW(parent.c_str(), FILE_READ_ATTRIBUTES,
                                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                               OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!folder)
        return false;
    std::wstring parentReached;
    if (!FinalPathOfHandle(folder.get(), parentReached))
        return false;
    if (parentReached.empty() || parentReached.back() != L'\\')
        parentReached += L'\\';
    // The stored name is asked for only when the given one differs: the
    // question walks every folder of the path, a cost on each file checked.
    if (SameText(reached, parentReached + name))
        return true;
    return StoredName(path, name) && SameText(reached, parentReached + name);
}

bool FinalPathOfHandle(HANDLE handle, std::wstring& path)
{
    GetFinalPathFunction getFinalPath = FinalPathFunction();
    if (getFinalPath == nullptr)
        return false;
    std::wstring buffer(MAX_PATH + 8, L'\0');
    DWORD length = getFinalPath(handle, buffer.data(), static_cast<DWORD>(buffer.size()), 0);
    if (length >= buffer.size()) {
        buffer.assign(length + 1, L'\0');
        length = getFinalPath(handle, buffer.data(), static_cast<DWORD>(buffer.size()), 0);
    }
    if (length == 0 || length >= buffer.size())
        return false;
    std::wstring text(buffer.data(), length);
    if (text.compare(0, 8, L"\\\\?\\UNC\\") == 0)
        text = L"\\\\" + text.substr(8);
    else if (text.compare(0, 4, L"\\\\?\\") == 0)
        text = text.substr(4);
    path = text;
    return true;
}

HeldHandle OpenForInspection(const std::wstring& path)
{
    return TakeHandle(CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                  FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
}

bool IsPlainObject(HANDLE handle, const std::wstring& path, bool folder)
{
    BY_HANDLE_FILE_INFORMATION information = {};
    if (!GetFileInformationByHandle(handle, &information))
        return false;
    if (information.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)
        return false;
    const bool isFolder = (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    if (isFolder != folder)
        return false;
    if (!folder && information.nNumberOfLinks != 1)
        return false;
    return LiesWhereNamed(handle, path);
}

HeldHandle KeepIfPlain(HeldHandle handle, const std::wstring& path, bool folder)
{
    if (!handle || IsPlainObject(handle.get(), path, folder))
        return handle;
    handle.reset();
    SetLastError(ERROR_ACCESS_DENIED);
    return handle;
}

HeldHandle HoldFolder(const std::wstring& path)
{
    // Listing access, so that the missing delete sharing binds other openers;
    // READ_CONTROL, so that the folder's descriptor can be read through it.
    return KeepIfPlain(TakeHandle(CreateFileW(path.c_str(), FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES | READ_CONTROL,
                                              FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                              FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr)),
                       path, true);
}

bool ListsAsPlainFile(const std::wstring& path)
{
    const DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES &&
           !(attributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY));
}

bool DeletePlainFile(const std::wstring& path)
{
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return GetLastError() == ERROR_FILE_NOT_FOUND || GetLastError() == ERROR_PATH_NOT_FOUND;
    if (attributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY))
        return false;
    HeldHandle file = OpenForInspection(path);
    if (!file)
        return false;
    // Held open (sharing deletion) while it goes, so the name checked is the name deleted.
    if (!IsPlainObject(file.get(), path, false))
        return false;
    SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
    return DeleteFileW(path.c_str()) != FALSE;
}

bool DeleteLinkItself(const std::wstring& path)
{
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_REPARSE_POINT))
        return false;
    // Neither call follows the link; should it be swapped meanwhile for a
    // folder with something in it, RemoveDirectoryW refuses.
    if (attributes & FILE_ATTRIBUTE_DIRECTORY)
        return RemoveDirectoryW(path.c_str()) != FALSE;
    return DeleteFileW(path.c_str()) != FALSE;
}
