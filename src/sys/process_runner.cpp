#include "sys/process_runner.h"

#include <vector>

#include "sys/handle_holder.h"

namespace {

// The child's window is looked for once a tick of Windows' default timer,
// what a 1 ms sleep lasts there: each look asks about every top-level window,
// and under Wine, where such a sleep is 1 ms, looking that often slowed the
// child's own start. The look's wait is on the process, so its end is seen
// at once.
constexpr DWORD WindowCheckInterval = 16;
constexpr int WindowCheckLimit = 1000;
constexpr int StillActiveRereads = 99;
constexpr DWORD StillActivePause = 10;

void BringWindowToFront(HWND window)
{
    SetForegroundWindow(window);
    const DWORD foregroundThread = GetWindowThreadProcessId(GetForegroundWindow(), nullptr);
    const DWORD windowThread = GetWindowThreadProcessId(window, nullptr);
    AttachThreadInput(windowThread, foregroundThread, TRUE);
    DWORD savedTimeout = 0;
    SystemParametersInfoW(SPI_GETFOREGROUNDLOCKTIMEOUT, 0, &savedTimeout, 0);
    SystemParametersInfoW(SPI_SETFOREGROUNDLOCKTIMEOUT, 0, nullptr, 0);
    SystemParametersInfoW(SPI_SETFOREGROUNDLOCKTIMEOUT, 0,
                          reinterpret_cast<LPVOID>(static_cast<ULONG_PTR>(savedTimeout)), 0);
    AttachThreadInput(windowThread, foregroundThread, FALSE);
}

// EnumWindows callback: brings the first window of the process `processId`
// (passed as the parameter) to the front and stops the enumeration.
BOOL CALLBACK MatchProcessWindow(HWND window, LPARAM processId)
{
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    if (owner != static_cast<DWORD>(processId))
        return TRUE;
    BringWindowToFront(window);
    return FALSE;
}

}  // namespace

ProcessResult RunAndWait(const ChildCommand& command)
{
    ProcessResult result;
    STARTUPINFOW startup = {};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESHOWWINDOW | STARTF_USEPOSITION;
    startup.dwX = 0;
    startup.dwY = 0;
    startup.wShowWindow = SW_SHOWNORMAL;
    PROCESS_INFORMATION process = {};

    if (command.program.empty()) {
        result.error = ERROR_FILE_NOT_FOUND;
        return result;
    }
    if (GetFileAttributesW(command.program.c_str()) == INVALID_FILE_ATTRIBUTES) {
        result.error = GetLastError();
        return result;
    }

    // CreateProcessW may write into the command line: it gets a copy of its own.
    std::wstring writable = command.commandLine;
    if (!CreateProcessW(command.program.c_str(), writable.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &process)) {
        result.error = GetLastError();
        return result;
    }
    result.started = true;
    const HeldHandle child(process.hProcess);
    const HeldHandle thread(process.hThread);

    int checks = 0;
    while (WaitForSingleObject(process.hProcess, checks == 0 ? 0 : WindowCheckInterval) == WAIT_TIMEOUT) {
        if (!EnumWindows(MatchProcessWindow, static_cast<LPARAM>(process.dwProcessId)))
            break;
        if (++checks > WindowCheckLimit)
            break;
    }
    WaitForSingleObject(process.hProcess, INFINITE);

    // The process exit code is the child's answer; its primary thread may have
    // ended earlier with another value, so that one is not read. A code that
    // cannot be read stays STILL_ACTIVE: never mistaken for success. The wait
    // has returned, so the first read needs no pause before it.
    DWORD exitCode = STILL_ACTIVE;
    if (!GetExitCodeProcess(process.hProcess, &exitCode))
        exitCode = STILL_ACTIVE;
    for (int reread = 0; exitCode == STILL_ACTIVE && reread < StillActiveRereads; ++reread) {
        Sleep(StillActivePause);
        if (!GetExitCodeProcess(process.hProcess, &exitCode))
            exitCode = STILL_ACTIVE;
    }

    result.exitCode = exitCode;
    return result;
}

ResultCode ChildResult(const ProcessResult& run)
{
    return run.started ? static_cast<ResultCode>(run.exitCode) : 2;
}

ResultCode RunChild(const ChildCommand& command)
{
    return ChildResult(RunAndWait(command));
}
