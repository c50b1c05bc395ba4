#include "sys/wine_host.h"

#include "platform/win32.h"

bool RunsOnWine()
{
    HMODULE ntdll = GetModuleHandleW(L"ntdll");
    return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}
