// kernel32's functions that not every supported Windows has: looked up at run
// time, so that the program still starts where they are missing.
#pragma once

#include "platform/win32.h"

// The function `name` of kernel32 as a `Function`, or nullptr where the
// system lacks it.
template <typename Function>
Function KernelFunction(const char* name)
{
    HMODULE kernel = GetModuleHandleW(L"kernel32");
    if (kernel == nullptr)
        return nullptr;
    return reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(kernel, name)));
}
