#include "sys/process_runner.h"

#include <vector>

namespace {

constexpr int ForegroundPollLimit = 1000;
constexpr int StillActiveRereads = 99;

// The executable path runs up to the last ".exe " of the command; "" when the
// command has none, which starts nothing.
std::wstring ExecutablePath(const std::wstring& commandLine)
{
    const std::wstring marker = L".exe ";
    const size_t at = commandLine.rfind(marker);
    if (at == std::wstring::npos)
        return std::wstring();
    return commandLine.substr(0, at + marker.size() - 1);
}

}  // namespace

void BringWindowToFront(HWND window)
{
    SetForegroundWindow(window);
    const DWORD foregroundThread = GetWindowThreadProcessId(GetForegroundWindow(), nullptr);
    const DWORD windowThread = GetWindowThreadProcessId(window, nullptr);
    AttachThreadInput(windowThread, foregroundThread, TRUE);
    DWORD savedTimeout = 0;
    SystemParametersInfoW(SPI_GETFOREGROUNDLOCKTIMEOUT, 0, &savedTimeout, 0);
    SystemParametersInfoW(SPI_SETFOREGROUNDLOCKTIMEOUT, 0, nullptr, 0);
    SystemParametersInfoW(SPI_SETFOREGROUNDLOCKTIMEOUT, 0, reinterpret_cast<LPVOID>(static_cast<ULONG_PTR>(savedTimeout)),
                          0);
    AttachThreadInput(windowThread, foregroundThread, FALSE);
}

BOOL CALLBACK MatchProcessWindow(HWND window, LPARAM processId)
{
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    if (owner != static_cast<DWORD>(processId))
        return TRUE;
    BringWindowToFront(window);
    return FALSE;
}

int RunAndWait(const std::wstring& commandLine)
{
    STARTUPINFOW startup = {};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESHOWWINDOW | STARTF_USEPOSITION;
    startup.dwX = 0;
    startup.dwY = 0;
    startup.wShowWindow = SW_SHOWNORMAL;
    PROCESS_INFORMATION process = {};

    const std::wstring executable = ExecutablePath(commandLine);
    if (executable.empty() || GetFileAttributesW(executable.c_str()) == INVALID_FILE_ATTRIBUTES)
        return 2;

    std::vector<WCHAR> writable(commandLine.begin(), commandLine.end());
    writable.push_back(L'\0');
    if (!CreateProcessW(executable.c_str(), writable.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                        &process))
        return 2;

    int polls = 0;
    while (WaitForSingleObject(process.hProcess, 0) == WAIT_TIMEOUT) {
        if (!EnumWindows(MatchProcessWindow, static_cast<LPARAM>(process.dwProcessId)))
            break;
        Sleep(1);
        if (++polls > ForegroundPollLimit)
            break;
    }
    WaitForSingleObject(process.hProcess, INFINITE);

    // The process exit code is the child's answer; its primary thread may have
    // ended earlier with another value, so that one is not read. A code that
    // cannot be read stays STILL_ACTIVE: never mistaken for success.
    DWORD exitCode = STILL_ACTIVE;
    Sleep(10);
    if (!GetExitCodeProcess(process.hProcess, &exitCode))
        exitCode = STILL_ACTIVE;
    for (int reread = 0; exitCode == STILL_ACTIVE && reread < StillActiveRereads; ++reread) {
        Sleep(10);
        if (!GetExitCodeProcess(process.hProcess, &exitCode))
            exitCode = STILL_ACTIVE;
    }

    CloseHandle(process.hProcess);
    CloseHandle(process.hThread);
    return static_cast<int>(exitCode);
}
