// Top-level windows of other programs, the foreground, and message boxes.
#include <set>

#include "platform/sim/sim_internal.h"

namespace sim::detail {
namespace {

// Who may set the foreground, under Windows' rules (SetForegroundWindow and
// AllowSetForegroundWindow remarks): the foreground process; any process while
// there is no foreground window; the one that received the last input; one
// started by the foreground process; one the right was passed to. A right
// passed on is lost at the next input directed elsewhere; the right of a
// process started by one that had it is taken to go the same way. The lock
// time-out and menus are not modelled (taken as expired and closed).
struct Foreground {
    DWORD process = 0;                  // owner of the foreground window; 0: none
    HWND window = nullptr;              // nullptr: a window not listed here
    DWORD lastInput = 0;
    std::map<DWORD, DWORD> starters;    // process -> the process that started it
    std::set<DWORD> startRights;
    std::optional<DWORD> passedTo;      // ASFW_ANY for every process
    std::vector<DWORD> history;         // every process that took the foreground
};

struct Windows {
    std::vector<WindowInfo> added;
    HWND shell = nullptr;
    Foreground foreground;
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

constexpr DWORD ShellProcess = 1500;

// When the foreground process ends, the system activates the window beneath:
// the shell's.
Foreground& Settled() {
    Foreground& f = W().foreground;
    if (f.process != 0 && !ProcessRunning(f.process)) {
        f.process = ShellProcess;
        f.window = W().shell;
    }
    return f;
}

bool MaySetForeground(DWORD process) {
    if (sim::CurrentRules() == sim::Rules::Wine) return true;
    const Foreground& f = Settled();
    auto starter = f.starters.find(process);
    return f.process == 0 || process == f.process || process == f.lastInput ||
           (starter != f.starters.end() && starter->second == f.process) || f.startRights.count(process) != 0 ||
           (f.passedTo && (*f.passedTo == ASFW_ANY || *f.passedTo == process));
}

void TakeForeground(DWORD process, HWND window) {
    Foreground& f = W().foreground;
    f.process = process;
    f.window = window;
    f.history.push_back(process);
}

}  // namespace

void ResetWindows() {
    W() = Windows{};
    // The desktop shell of another process holds the foreground; the person's
    // double-click started the program from there, which gives it the right.
    W().shell = NewWindow(TopWindow{L"Shell_TrayWnd", L"", true}, ShellProcess);
    W().foreground.process = ShellProcess;
    W().foreground.window = W().shell;
    W().foreground.lastInput = ShellProcess;
    W().foreground.startRights.insert(OwnProcessId());
}

void NoteProcessStart(DWORD child, DWORD starter) {
    Foreground& f = W().foreground;
    f.starters[child] = starter;
    if (MaySetForeground(starter)) f.startRights.insert(child);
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

void UserInput(DWORD processId) {
    detail::EnsureMachine();
    detail::Foreground& f = detail::W().foreground;
    f.lastInput = processId;
    HWND first = nullptr;
    for (const auto& w : detail::All())
        if (w.processId == processId && w.visible) {
            first = w.handle;
            break;
        }
    detail::TakeForeground(processId, first);
    for (auto it = f.startRights.begin(); it != f.startRights.end();)
        it = *it == processId ? std::next(it) : f.startRights.erase(it);
    if (f.passedTo && *f.passedTo != processId) f.passedTo.reset();
}

HWND ForegroundWindow() {
    detail::EnsureMachine();
    return detail::Settled().window;
}

std::vector<DWORD> ForegroundProcesses() {
    detail::EnsureMachine();
    return detail::W().foreground.history;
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
    // Refused, the window's taskbar button flashes instead.
    if (!MaySetForeground(CallingProcess())) return FALSE;
    TakeForeground(found->processId, window);
    return TRUE;
}

BOOL AllowSetForegroundWindow(DWORD processId) {
    if (Enter("AllowSetForegroundWindow")) return FALSE;
    if (!MaySetForeground(CallingProcess())) {
        SetError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    W().foreground.passedTo = processId;
    return TRUE;
}

HWND GetForegroundWindow() {
    if (Enter("GetForegroundWindow")) return nullptr;
    return Settled().window;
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
        // Only a process that may set the foreground may change the time-out.
        if (!MaySetForeground(CallingProcess())) {
            SetError(ERROR_ACCESS_DENIED);
            return FALSE;
        }
        W().lockTimeout = static_cast<DWORD>(reinterpret_cast<uintptr_t>(pvParam));
        return TRUE;
    }
    SetError(ERROR_INVALID_PARAMETER);
    return FALSE;
}
