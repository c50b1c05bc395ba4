// Top-level windows of other programs, the foreground, and message boxes.
#include <set>

#include "platform/sim/sim_internal.h"

namespace sim::detail {
namespace {

// Handles are plain numbers that rise by four, so each new window gets its own. The thread id is
// derived as processId + 4, which puts all windows added for one process on one thread.
HWND NewWindow(const TopWindow& window, DWORD processId)
{
    HWND handle = reinterpret_cast<HWND>(M().windows.nextWindow);
    M().windows.nextWindow += 4;
    M().windows.added.push_back(
        WindowInfo{handle, window.className, window.title, window.visible, processId, processId + 4});
    return handle;
}

// Every top-level window now, in enumeration order.
std::vector<WindowInfo> All()
{
    std::vector<WindowInfo> all = M().windows.added;
    for (auto& w : ChildWindowsNow())
        all.push_back(w);
    return all;
}

// The result points into `all`, which is refilled here; the caller must keep that vector alive and
// unchanged while using it.
const WindowInfo* Find(HWND handle, std::vector<WindowInfo>& all)
{
    all = All();
    for (const auto& w : all)
        if (w.handle == handle)
            return &w;
    return nullptr;
}

// Owns the shell window made in SeedWindows; Settled falls back to this id together with that
// window, so the two must stay a pair.
constexpr DWORD ShellProcess = 1500;

// When the foreground process ends, the system activates the window beneath:
// the shell's.
Foreground& Settled()
{
    Foreground& f = M().windows.foreground;
    if (f.process != 0 && !ProcessRunning(f.process)) {
        f.process = ShellProcess;
        f.window = M().windows.shell;
    }
    return f;
}

// With the lock off, everyone may. Otherwise one reason is enough: nobody holds the foreground, or
// the process holds it, had the last input, was started by the present holder, keeps a right from
// its start, or was named by AllowSetForegroundWindow. Settled runs first so that a holder which
// has ended no longer counts.
bool MaySetForeground(DWORD process)
{
    if (!Rule().foregroundLocked)
        return true;
    const Foreground& f = Settled();
    auto starter = f.starters.find(process);
    return f.process == 0 || process == f.process || process == f.lastInput ||
           (starter != f.starters.end() && starter->second == f.process) || f.startRights.count(process) != 0 ||
           (f.passedTo && (*f.passedTo == ASFW_ANY || *f.passedTo == process));
}

// Records the change without asking for permission; callers check first where the rules apply. The
// fallback in Settled does not pass through here, so it leaves no entry in the history.
void TakeForeground(DWORD process, HWND window)
{
    Foreground& f = M().windows.foreground;
    f.process = process;
    f.window = window;
    f.history.push_back(process);
}

}  // namespace

void SeedWindows()
{
    Windows& w = M().windows;
    // The desktop shell of another process holds the foreground; the person's
    // double-click started the program from there, which gives it the right.
    w.shell = NewWindow(TopWindow{L"Shell_TrayWnd", L"", true}, ShellProcess);
    w.foreground.process = ShellProcess;
    w.foreground.window = w.shell;
    w.foreground.lastInput = ShellProcess;
    w.foreground.startRights.insert(OwnProcessId());
}

// The starter link is compared with whoever holds the foreground later, while the start right is
// decided now and stays until UserInput for another process clears it.
void NoteProcessStart(DWORD child, DWORD starter)
{
    Foreground& f = M().windows.foreground;
    f.starters[child] = starter;
    if (MaySetForeground(starter))
        f.startRights.insert(child);
}

}  // namespace sim::detail

namespace sim {

HWND AddWindow(const TopWindow& window, DWORD processId)
{
    detail::EnsureMachine();
    return detail::NewWindow(window, processId);
}

std::vector<HWND> ForegroundRequests()
{
    detail::EnsureMachine();
    return detail::M().windows.foregroundRequests;
}

std::vector<std::wstring> ForegroundRequestClasses()
{
    detail::EnsureMachine();
    return detail::M().windows.foregroundClasses;
}

const std::vector<MessageBoxCall>& MessageBoxes()
{
    detail::EnsureMachine();
    return detail::M().windows.boxes;
}

void UserInput(DWORD processId)
{
    detail::EnsureMachine();
    detail::Foreground& f = detail::M().windows.foreground;
    f.lastInput = processId;
    HWND first = nullptr;
    // Takes the first visible window in enumeration order. A process without one still gets the
    // foreground, with a null window.
    for (const auto& w : detail::All())
        if (w.processId == processId && w.visible) {
            first = w.handle;
            break;
        }
    detail::TakeForeground(processId, first);
    // Input ends the start rights of all other processes. erase returns the next iterator, so the
    // loop must not advance by itself after it.
    for (auto it = f.startRights.begin(); it != f.startRights.end();)
        it = *it == processId ? std::next(it) : f.startRights.erase(it);
    // A pass to ASFW_ANY ends here too, since that value differs from the process id.
    if (f.passedTo && *f.passedTo != processId)
        f.passedTo.reset();
}

std::vector<DWORD> ForegroundProcesses()
{
    detail::EnsureMachine();
    return detail::M().windows.foreground.history;
}

}  // namespace sim

using namespace sim::detail;

// Shows nothing and does not wait: the call is recorded for MessageBoxes and answered with OK.
int MessageBoxW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type)
{
    if (Enter("MessageBoxW"))
        return 0;
    M().windows.boxes.push_back(sim::MessageBoxCall{owner, Str(text), Str(caption), type});
    return IDOK;
}

// A null class or title matches anything. Hidden windows count as well, and the first match in
// enumeration order wins.
HWND FindWindowW(LPCWSTR className, LPCWSTR windowName)
{
    if (Enter("FindWindowW"))
        return nullptr;
    for (const auto& w : All())
        if ((!className || SameNoCase(w.className, className)) && (!windowName || SameNoCase(w.title, windowName)))
            return w.handle;
    return nullptr;
}

BOOL SetForegroundWindow(HWND window)
{
    if (Enter("SetForegroundWindow"))
        return FALSE;
    // Recorded before any check, so refused and invalid requests show up too. An unknown handle
    // gets an empty class name, which keeps this list and foregroundClasses in step, entry by
    // entry.
    M().windows.foregroundRequests.push_back(window);
    std::vector<WindowInfo> all;
    const WindowInfo* found = Find(window, all);
    M().windows.foregroundClasses.push_back(found ? found->className : std::wstring());
    if (!found) {
        SetError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    // Refused, the window's taskbar button flashes instead.
    if (!MaySetForeground(CallingProcess()))
        return FALSE;
    // The foreground goes to the window's owner, which may be another process than the caller.
    TakeForeground(found->processId, window);
    return TRUE;
}

BOOL AllowSetForegroundWindow(DWORD processId)
{
    if (Enter("AllowSetForegroundWindow"))
        return FALSE;
    if (!MaySetForeground(CallingProcess())) {
        SetError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    // Holds one grantee only; a later call replaces the earlier one.
    M().windows.foreground.passedTo = processId;
    return TRUE;
}

HWND GetForegroundWindow()
{
    if (Enter("GetForegroundWindow"))
        return nullptr;
    // Goes through Settled so that a process which has ended is not reported as still in front.
    return Settled().window;
}

DWORD GetWindowThreadProcessId(HWND window, LPDWORD processId)
{
    if (Enter("GetWindowThreadProcessId"))
        return 0;
    std::vector<WindowInfo> all;
    const WindowInfo* w = Find(window, all);
    if (!w) {
        SetError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    if (processId)
        *processId = w->processId;
    return w->threadId;
}

BOOL EnumWindows(WNDENUMPROC callback, LPARAM parameter)
{
    if (Enter("EnumWindows"))
        return FALSE;
    if (!callback)
        Unmodelled("EnumWindows", "no callback");
    // All() is evaluated once, so the callback sees a snapshot and may add windows without
    // disturbing the loop.
    for (const auto& w : All())
        if (!callback(w.handle, parameter)) {
            SetError(ERROR_SUCCESS);
            return FALSE;
        }
    return TRUE;
}

BOOL AttachThreadInput(DWORD attach, DWORD attachTo, BOOL doAttach)
{
    (void)doAttach;
    if (Enter("AttachThreadInput"))
        return FALSE;
    // Only the ids are checked: zero or a thread attached to itself fails. No attachment is
    // stored, so success changes nothing elsewhere.
    if (attach == 0 || attachTo == 0 || attach == attachTo) {
        SetError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    return TRUE;
}

BOOL SystemParametersInfoW(UINT action, UINT uiParam, LPVOID pvParam, UINT winIni)
{
    (void)uiParam;
    (void)winIni;
    if (Enter("SystemParametersInfoW"))
        return FALSE;
    if (action == SPI_GETFOREGROUNDLOCKTIMEOUT && pvParam) {
        *static_cast<DWORD*>(pvParam) = M().windows.lockTimeout;
        return TRUE;
    }
    if (action == SPI_SETFOREGROUNDLOCKTIMEOUT) {
        // Only a process that may set the foreground may change the time-out.
        if (!MaySetForeground(CallingProcess())) {
            SetError(ERROR_ACCESS_DENIED);
            return FALSE;
        }
        // For this action the new time-out is the pointer's own value, not something it points to;
        // null means 0. MaySetForeground goes by Rule().foregroundLocked and does not read this
        // number.
        M().windows.lockTimeout = static_cast<DWORD>(reinterpret_cast<uintptr_t>(pvParam));
        return TRUE;
    }
    // The program reads and sets the foreground lock time-out, nothing else.
    Unmodelled("SystemParametersInfoW", "action " + std::to_string(action) + " or no place for the answer");
}
