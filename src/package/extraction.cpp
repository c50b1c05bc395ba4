#include "package/extraction.h"

#include "sys/product.h"
#include "platform/win32.h"
#include "sys/folders.h"

int WritePackageFile(const std::wstring& fileName, std::wstring& packagePath)
{
    const std::wstring folder = GetTempFolder();
    if (folder.empty())
        return -1;
    packagePath = folder + fileName;

    // Found before the file is touched: a build without the package must not
    // leave an empty setup.msi in place of a good one.
    HMODULE module = GetModuleHandleW(nullptr);
    HRSRC resource = FindResourceW(module, MAKEINTRESOURCEW(PackageResourceId), RT_RCDATA);
    HGLOBAL loaded = resource != nullptr ? LoadResource(module, resource) : nullptr;
    const void* bytes = loaded != nullptr ? LockResource(loaded) : nullptr;
    if (bytes == nullptr) {
        const DWORD error = GetLastError();
        return error != 0 ? static_cast<int>(error) : static_cast<int>(ERROR_RESOURCE_DATA_NOT_FOUND);
    }
    const DWORD size = SizeofResource(module, resource);

    HANDLE file = CreateFileW(packagePath.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL | FILE_FLAG_WRITE_THROUGH, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return static_cast<int>(GetLastError());
    DWORD written = 0;
    if (!WriteFile(file, bytes, size, &written, nullptr)) {
        const DWORD error = GetLastError();
        CloseHandle(file);
        return static_cast<int>(error);
    }
    CloseHandle(file);
    return 0;
}

ResultCode ExtractPackage(std::wstring& packagePath)
{
    return WritePackageFile(L"setup.msi", packagePath) == 0 ? ResultSuccess : ResultInternalError;
}
