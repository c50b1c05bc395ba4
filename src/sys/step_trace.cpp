#include "sys/step_trace.h"

#ifdef SETUP_STEP_TRACE

#include <cstdio>

#include "platform/win32.h"
#include "sys/handle_holder.h"

void TraceStep(const char* step)
{
    FILETIME created, exited, kernel, user, now;
    if (!GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user))
        return;
    GetSystemTimeAsFileTime(&now);
    const auto ticks = [](const FILETIME& t) {
        return (static_cast<unsigned long long>(t.dwHighDateTime) << 32) | t.dwLowDateTime;
    };
    wchar_t path[MAX_PATH];
    const DWORD length = GetEnvironmentVariableW(L"SETUP_STEP_TRACE", path, MAX_PATH);
    if (length == 0 || length >= MAX_PATH)
        return;
    const HeldHandle file = TakeHandle(CreateFileW(path, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                                   OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file)
        return;
    char line[128];
    const int size = std::snprintf(line, sizeof line, "step %s %llu\n", step, (ticks(now) - ticks(created)) / 10);
    DWORD written = 0;
    if (size > 0)
        WriteFile(file.get(), line, static_cast<DWORD>(size), &written, nullptr);
}

#endif
