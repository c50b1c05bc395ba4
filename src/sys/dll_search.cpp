#include "sys/dll_search.h"

#include "sys/kernel_function.h"

namespace {

typedef BOOL(WINAPI* SetDefaultDllDirectoriesFunction)(DWORD);
typedef BOOL(WINAPI* SetDllDirectoryFunction)(LPCWSTR);

constexpr DWORD SearchSystem32 = 0x00000800;  // LOAD_LIBRARY_SEARCH_SYSTEM32

}  // namespace

void RestrictDllSearch()
{
    if (auto setDefault = KernelFunction<SetDefaultDllDirectoriesFunction>("SetDefaultDllDirectories"))
        setDefault(SearchSystem32);
    // Where only this one exists (XP SP1 on), it still takes the current folder out.
    if (auto setDirectory = KernelFunction<SetDllDirectoryFunction>("SetDllDirectoryW"))
        setDirectory(L"");
}
