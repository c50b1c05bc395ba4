// Top-level windows of other programs, the foreground, and message boxes.
#include "platform/sim/sim_internal.h"

namespace sim::detail {
namespace {

HWND NewWindow(const TopWindow& window, DWORD processId) {
    HWND handle = reinterpret_cast<HWND>(M().windows.nextWindow);
    M().windows.nextWindow += 4;
    M().windows.added.push_back(WindowInfo{handle, window.className, window.title, window.visible, processId, processId + 4});
    return handle;
}

// Every top-level window now, in enumeration order.
std::vector<WindowInfo> All() {
    std::vector<WindowInfo> all = M().windows.added;
    for (auto& w : ChildWindowsNow()) all.push_back(w);
    return all;
}

const WindowInfo* Find(HWND handle, std::vector<WindowInfo>& all) {
    all = All();
    for (const auto& w : all)
        if (w.handle == handle) return &w;
    return nullptr;
}

}  // namespace

void SeedWindows() {
    // The desktop shell of another process holds the foreground.
    M().windows.shell = NewWindow(TopWindow{L"Shell_TrayWnd", L"", true}, 1500);
}

}  // namespace sim::detail

namespace sim {

HWND AddWindow(const TopWindow& window, DWORD processId) {
    detail::EnsureMachine();
    return detail::NewWindow(window, processId);
}

std::vector<HWND> ForegroundRequests() {
    detail::EnsureMachine();
    return detail::M().windows.foregroundRequests;
}

std::vector<std::wstring> ForegroundRequestClasses() {
    detail::EnsureMachine();
    return detail::M().windows.foregroundClasses;
}

const std::vector<MessageBoxCall>& MessageBoxes() {
    detail::EnsureMachine();
    return detail::M().windows.boxes;
}

}  // namespace sim

using namespace sim::detail;

int MessageBoxW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type) {
    if (Enter("MessageBoxW")) return 0;
    M().windows.boxes.push_back(sim::MessageBoxCall{owner, Str(text), Str(caption), type});
    return IDOK;
}

HWND FindWindowW(LPCWSTR className, LPCWSTR windowName) {
    if (Enter("FindWindowW")) return nullptr;
    for (const auto& w : All())
        if ((!className || SameNoCase(w.className, className)) && (!windowName || SameNoCase(w.title, windowName)))
            return w.handle;
    return nullptr;
}

BOOL SetForegroundWindow(HWND window) {
    if (Enter("SetForegroundWindow")) return FALSE;
    M().windows.foregroundRequests.push_back(window);
    std::vector<WindowInfo> all;
    const WindowInfo* found = Find(window, all);
    M().windows.foregroundClasses.push_back(found ? found->className : std::wstring());
    if (!found) {
        SetError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    // The request is granted, but the foreground lock keeps the shell in front:
    // a background process cannot take the foreground by itself.
    return TRUE;
}

HWND GetForegroundWindow() {
    if (Enter("GetForegroundWindow")) return nullptr;
    return M().windows.shell;
}

DWORD GetWindowThreadProcessId(HWND window, LPDWORD processId) {
    if (Enter("GetWindowThreadProcessId")) return 0;
    std::vector<WindowInfo> all;
    const WindowInfo* w = Find(window, all);
    if (!w) {
        SetError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    if (processId) *processId = w->processId;
    return w->threadId;
}

BOOL EnumWindows(WNDENUMPROC callback, LPARAM parameter) {
    if (Enter("EnumWindows")) return FALSE;
    if (!callback) {
        SetError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    for (const auto& w : All())
        if (!callback(w.handle, parameter)) {
            SetError(ERROR_SUCCESS);
            return FALSE;
        }
    return TRUE;
}

BOOL AttachThreadInput(DWORD attach, DWORD attachTo, BOOL doAttach) {
    (void)doAttach;
    if (Enter("AttachThreadInput")) return FALSE;
    if (attach == 0 || attachTo == 0 || attach == attachTo) {
        SetError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    return TRUE;
}

BOOL SystemParametersInfoW(UINT action, UINT uiParam, LPVOID pvParam, UINT winIni) {
    (void)uiParam;
    (void)winIni;
    if (Enter("SystemParametersInfoW")) return FALSE;
    if (action == SPI_GETFOREGROUNDLOCKTIMEOUT && pvParam) {
        *static_cast<DWORD*>(pvParam) = M().windows.lockTimeout;
        return TRUE;
    }
    if (action == SPI_SETFOREGROUNDLOCKTIMEOUT) {
        M().windows.lockTimeout = static_cast<DWORD>(reinterpret_cast<uintptr_t>(pvParam));
        return TRUE;
    }
    SetError(ERROR_INVALID_PARAMETER);
    return FALSE;
}
