// Top-level windows of other programs, the foreground, and message boxes.
#include "platform/sim/sim_internal.h"

namespace sim::detail {
namespace {

struct Windows {
    std::vector<WindowInfo> added;
    HWND shell = nullptr;
    std::vector<HWND> foregroundRequests;
    std::vector<std::wstring> foregroundClasses;
    std::vector<MessageBoxCall> boxes;
    int boxResult = IDOK;
    DWORD lockTimeout = 200000;
    uintptr_t nextWindow = 0x10000;
};

Windows& W() {
    static Windows windows;
    return windows;
}

HWND NewWindow(const TopWindow& window, DWORD processId) {
    HWND handle = reinterpret_cast<HWND>(W().nextWindow);
    W().nextWindow += 4;
    W().added.push_back(WindowInfo{handle, window.className, window.title, window.visible, processId, processId + 4});
    return handle;
}

// Every top-level window now, in enumeration order.
std::vector<WindowInfo> All() {
    std::vector<WindowInfo> all = W().added;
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

void ResetWindows() {
    W() = Windows{};
    // The desktop shell of another process holds the foreground.
    W().shell = NewWindow(TopWindow{L"Shell_TrayWnd", L"", true}, 1500);
}

}  // namespace sim::detail

namespace sim {

HWND AddWindow(const TopWindow& window, DWORD processId) {
    detail::EnsureMachine();
    return detail::NewWindow(window, processId);
}

std::vector<HWND> ForegroundRequests() {
    detail::EnsureMachine();
    return detail::W().foregroundRequests;
}

std::vector<std::wstring> ForegroundRequestClasses() {
    detail::EnsureMachine();
    return detail::W().foregroundClasses;
}

const std::vector<MessageBoxCall>& MessageBoxes() {
    detail::EnsureMachine();
    return detail::W().boxes;
}

void SetMessageBoxResult(int result) {
    detail::EnsureMachine();
    detail::W().boxResult = result;
}

}  // namespace sim

using namespace sim::detail;

int MessageBoxW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type) {
    if (Enter("MessageBoxW")) return 0;
    W().boxes.push_back(sim::MessageBoxCall{owner, Str(text), Str(caption), type});
    return W().boxResult;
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
    W().foregroundRequests.push_back(window);
    std::vector<WindowInfo> all;
    const WindowInfo* found = Find(window, all);
    W().foregroundClasses.push_back(found ? found->className : std::wstring());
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
    return W().shell;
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
        *static_cast<DWORD*>(pvParam) = W().lockTimeout;
        return TRUE;
    }
    if (action == SPI_SETFOREGROUNDLOCKTIMEOUT) {
        W().lockTimeout = static_cast<DWORD>(reinterpret_cast<uintptr_t>(pvParam));
        return TRUE;
    }
    SetError(ERROR_INVALID_PARAMETER);
    return FALSE;
}
