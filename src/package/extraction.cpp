#include "package/extraction.h"

#include <cstring>
#include <vector>

#include "sys/folders.h"
#include "sys/link_guard.h"
#include "package/product.h"
#include "sys/run_failure.h"

namespace {

constexpr DWORD CompareChunk = 64 * 1024;

HeldHandle CreateNewForWriting(const std::wstring& path)
{
    return TakeHandle(CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                  FILE_ATTRIBUTE_NORMAL | FILE_FLAG_WRITE_THROUGH, nullptr));
}

// A link opened as itself or a second name of another file at the package's
// name goes, never what it leads to; held while it goes, so that the name
// checked is the name deleted. Where the system opens a file link's target
// instead (Wine), nothing shows it as one and it stays.
bool DropForeignName(const std::wstring& path)
{
    const HeldHandle file = TakeHandle(CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                                                   FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                                   OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!file)
        return false;
    BY_HANDLE_FILE_INFORMATION information = {};
    // Reached at its own name: a link followed to a file with two names
    // would take the victim's name with it.
    const bool foreign = GetFileInformationByHandle(file.get(), &information) &&
                         !(information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) &&
                         ((information.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) ||
                          information.nNumberOfLinks > 1) &&
                         LiesWhereNamed(file.get(), path);
    return foreign && DeleteFileW(path.c_str());
}

// Created new, or else the existing file opened as itself; either way checked
// through the handle before a byte is written. A link or a second name left
// at the name would refuse every later run, so that name goes first.
HeldHandle OpenPlainForWriting(const std::wstring& path)
{
    HeldHandle file = CreateNewForWriting(path);
    if (file)
        return KeepIfPlain(std::move(file), path, false);
    const DWORD error = GetLastError();
    if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS)
        return file;
    file = TakeHandle(CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL | FILE_FLAG_WRITE_THROUGH | FILE_FLAG_OPEN_REPARSE_POINT,
                                  nullptr));
    if (!file)
        return file;
    file = KeepIfPlain(std::move(file), path, false);
    if (file || !DropForeignName(path)) {
        if (!file)
            SetLastError(ERROR_ACCESS_DENIED);
        return file;
    }
    return KeepIfPlain(CreateNewForWriting(path), path, false);
}

DWORD WriteAll(HANDLE file, const void* bytes, DWORD size)
{
    if (SetFilePointer(file, 0, nullptr, FILE_BEGIN) == INVALID_SET_FILE_POINTER || !SetEndOfFile(file))
        return GetLastError() != 0 ? GetLastError() : static_cast<DWORD>(ERROR_WRITE_FAULT);
    DWORD written = 0;
    if (!WriteFile(file, bytes, size, &written, nullptr)) {
        const DWORD error = GetLastError();
        return error != 0 ? error : static_cast<DWORD>(ERROR_WRITE_FAULT);
    }
    return written == size ? 0 : static_cast<DWORD>(ERROR_WRITE_FAULT);
}

// Through the handle msiexec.exe's run is held by: exactly the carried bytes.
bool HoldsExactly(HANDLE file, const BYTE* bytes, DWORD size)
{
    DWORD high = 0;
    if (GetFileSize(file, &high) != size || high != 0)
        return false;
    std::vector<BYTE> chunk(CompareChunk);
    DWORD offset = 0;
    while (offset < size) {
        DWORD read = 0;
        const DWORD wanted = size - offset < CompareChunk ? size - offset : CompareChunk;
        if (!ReadFile(file, chunk.data(), wanted, &read, nullptr) || read != wanted)
            return false;
        if (std::memcmp(chunk.data(), bytes + offset, wanted) != 0)
            return false;
        offset += wanted;
    }
    return true;
}

// The package this program carries; false when a faulty build lacks it.
bool FindCarriedPackage(const BYTE*& bytes, DWORD& size)
{
    HMODULE module = GetModuleHandleW(nullptr);
    HRSRC resource = FindResourceW(module, MAKEINTRESOURCEW(PackageResourceId), RT_RCDATA);
    HGLOBAL loaded = resource != nullptr ? LoadResource(module, resource) : nullptr;
    bytes = loaded != nullptr ? static_cast<const BYTE*>(LockResource(loaded)) : nullptr;
    if (bytes == nullptr)
        return false;
    size = SizeofResource(module, resource);
    return true;
}

HeldHandle OpenPlainForReading(const std::wstring& path)
{
    return KeepIfPlain(TakeHandle(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                              FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr)),
                       path, false);
}

// A junction into the object namespace makes every name beneath it a link
// that even CREATE_NEW follows, to make its target wherever it leads: such a
// "folder" does not open as one.
bool OpensAsFolder(const std::wstring& path)
{
    const HeldHandle folder = TakeHandle(CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                                                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                                     OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    BY_HANDLE_FILE_INFORMATION information = {};
    return folder && GetFileInformationByHandle(folder.get(), &information) &&
           (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
}

constexpr const wchar_t* PackageFileName = L"setup.msi";

bool IsResourceError(DWORD error)
{
    return error == ERROR_RESOURCE_DATA_NOT_FOUND || error == ERROR_RESOURCE_TYPE_NOT_FOUND ||
           error == ERROR_RESOURCE_NAME_NOT_FOUND || error == ERROR_RESOURCE_LANG_NOT_FOUND;
}

}  // namespace

int WritePackageFile(const std::wstring& fileName, HeldPackage& package)
{
    const std::wstring folder = GetTempFolder();
    if (folder.empty())
        return -1;
    package.path = folder + fileName;

    // Found before the file is touched: a build without the package must not
    // leave an empty setup.msi in place of a good one.
    const BYTE* bytes = nullptr;
    DWORD size = 0;
    if (!FindCarriedPackage(bytes, size)) {
        const DWORD error = GetLastError();
        return error != 0 ? static_cast<int>(error) : static_cast<int>(ERROR_RESOURCE_DATA_NOT_FOUND);
    }

    // Checked once: the run keeps the folders of this path where they are.
    if (!OpensAsFolder(folder))
        return static_cast<int>(ERROR_PATH_NOT_FOUND);

    // The name is the run's: a folder there (for runs as SYSTEM anyone can make
    // one in the system's temporary folder) would refuse every later run. It
    // goes as the tree delete takes trees, links inside as themselves.
    const DWORD attributes = GetFileAttributesW(package.path.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY))
        DeleteLinkOrFolderTree(package.path);
    HeldHandle file = OpenPlainForWriting(package.path);
    if (!file)
        return static_cast<int>(GetLastError());
    const DWORD writeError = WriteAll(file.get(), bytes, size);
    if (writeError != 0) {
        // No half package stays behind for anyone to run.
        SetFilePointer(file.get(), 0, nullptr, FILE_BEGIN);
        SetEndOfFile(file.get());
        return static_cast<int>(writeError);
    }
    // Written without sharing: it must be let go before it can be read back.
    file.reset();

    // Between that close and this open the name may have been swapped: what
    // counts is what this handle reads, and from now on nobody may change it.
    HeldHandle held = OpenPlainForReading(package.path);
    if (!held)
        return static_cast<int>(GetLastError());
    if (!HoldsExactly(held.get(), bytes, size))
        return static_cast<int>(ERROR_INVALID_DATA);
    package.handle = std::move(held);
    return 0;
}

ResultCode ExtractPackage(HeldPackage& package)
{
    const int error = WritePackageFile(PackageFileName, package);
    if (error == 0)
        return ResultSuccess;
    if (error == -1)
        NoteFailure(RunStep::TempFolder, ERROR_PATH_NOT_FOUND, L"%TEMP%");
    else if (IsResourceError(static_cast<DWORD>(error)))
        NoteFailure(RunStep::PackageResource, static_cast<DWORD>(error), L"RT_RCDATA 116");
    else
        NoteFailure(RunStep::PackageFile, static_cast<DWORD>(error), package.path);
    return ResultInternalError;
}

void DeletePackageFile(HeldPackage& package)
{
    // Held without delete sharing: let go first, or the deletion is refused.
    package.handle.reset();
    if (!package.path.empty())
        DeletePlainFile(package.path);
}

void DeleteLeftoverPackageFile()
{
    const std::wstring folder = GetTempFolder();
    const BYTE* bytes = nullptr;
    DWORD size = 0;
    if (folder.empty() || !FindCarriedPackage(bytes, size))
        return;
    const std::wstring path = folder + PackageFileName;
    HeldHandle file = OpenPlainForReading(path);
    if (!file)
        return;
    const bool ours = HoldsExactly(file.get(), bytes, size);
    // Opened without delete sharing: let go before the deletion.
    file.reset();
    if (ours)
        DeletePlainFile(path);
}
