#include "sys/dll_search.h"

#include "platform/win32.h"

namespace {

typedef BOOL(WINAPI* SetDefaultDllDirectoriesFunction)(DWORD);
typedef BOOL(WINAPI* SetDllDirectoryFunction)(LPCWSTR);

constexpr DWORD SearchSystem32 = 0x00000800;  // LOAD_LIBRARY_SEARCH_SYSTEM32

template <typename Function>
Function KernelFunction(const char* name)
{
    HMODULE kernel = GetModuleHandleW(L"kernel32");
    if (kernel == nullptr)
        return nullptr;
    return reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(kernel, name)));
}

}  // namespace

void RestrictDllSearch()
{
    if (auto setDefault = KernelFunction<SetDefaultDllDirectoriesFunction>("SetDefaultDllDirectories"))
        setDefault(SearchSystem32);
    // Where only this one exists (XP SP1 on), it still takes the current folder out.
    if (auto setDirectory = KernelFunction<SetDllDirectoryFunction>("SetDllDirectoryW"))
        setDirectory(L"");
}
