// Child programs: a registered program runs its script when it starts; waits,
// exit codes and the child's windows follow the script's counts.
#include "platform/sim/sim_internal.h"

namespace sim::detail {
namespace {

struct Child {
    ChildContext context;
    ProgramScript script;
    DWORD threadId = 0;
    DWORD exitCode = 0;
    int polls = 0;
    bool ended = false;
    int stillActiveLeft = 0;
    std::vector<HWND> windows;
};

struct ChildHandle : Object {
    std::shared_ptr<Child> child;
};

struct Processes {
    std::map<std::wstring, ProgramScript> programs;  // by WinPath::Key
    std::vector<std::shared_ptr<Child>> children;
    std::vector<ChildRun> runs;
    DWORD nextProcessId = 5000;
    uintptr_t nextWindow = 0x20000;
    DWORD waited = 0;  // time-outs of waits on a child that timed out
};

Processes& P() {
    static Processes processes;
    return processes;
}

Child* ChildOf(HANDLE handle, Kind kind) {
    auto* h = HandleObject<ChildHandle>(handle, kind);
    return h ? h->child.get() : nullptr;
}

void End(Child& c) {
    if (c.ended) return;
    c.ended = true;
    c.stillActiveLeft = c.script.stillActiveReads;
}

// The program a CreateProcessW call names: the application name, else the
// first token of the command line, searched where Windows looks first.
std::optional<WinPath> ProgramPath(LPCWSTR application, LPCWSTR commandLine, std::wstring* written) {
    std::wstring name;
    if (application) {
        name = application;
    } else if (commandLine) {
        std::wstring line(commandLine);
        if (!line.empty() && line[0] == L'"') {
            size_t close = line.find(L'"', 1);
            name = line.substr(1, close == std::wstring::npos ? std::wstring::npos : close - 1);
        } else {
            name = line.substr(0, line.find_first_of(L" \t"));
        }
    }
    *written = name;
    if (name.empty()) return std::nullopt;
    auto path = ParsePath(name);
    if (!path) return std::nullopt;
    if (!application) {
        if (path->parts.back().find(L'.') == std::wstring::npos) path->parts.back() += L".exe";
        bool bare = name.find_first_of(L"\\/:") == std::wstring::npos;
        if (bare && !IsHostFile(*path)) {
            for (const std::wstring& folder : {SystemFolder(), WindowsFolder()}) {
                if (folder.empty()) continue;
                auto candidate = ParsePath(folder + L"\\" + path->parts.back());
                if (candidate && IsHostFile(*candidate)) return candidate;
            }
        }
    }
    return path;
}

}  // namespace

void ResetProcesses() { P() = Processes{}; }

DWORD OwnProcessId() { return 1000; }
DWORD OwnThreadId() { return 1004; }

std::vector<WindowInfo> ChildWindowsNow() {
    std::vector<WindowInfo> out;
    for (const auto& c : P().children) {
        // With a delay, the windows come up during the poll after that many polls.
        int after = c->script.windowsAfterPolls;
        if (c->ended || (after > 0 && c->polls <= after)) continue;
        for (size_t i = 0; i < c->windows.size(); ++i) {
            const TopWindow& window = c->script.windows[i];
            out.push_back(WindowInfo{c->windows[i], window.className, window.title, window.visible, c->context.processId,
                                     c->threadId});
        }
    }
    return out;
}

bool IsChildProcessHandle(HANDLE handle) { return ChildOf(handle, Kind::Process) != nullptr; }

}  // namespace sim::detail

namespace sim {

void RegisterProgram(const std::wstring& path, ProgramScript script) {
    detail::EnsureMachine();
    if (!FileExists(path)) PutFile(path, "");
    detail::P().programs[detail::ParsePath(path)->Key()] = std::move(script);
}

const std::vector<ChildRun>& ChildRuns() {
    detail::EnsureMachine();
    return detail::P().runs;
}

DWORD ChildWaitMilliseconds() {
    detail::EnsureMachine();
    return detail::P().waited;
}

}  // namespace sim

using namespace sim::detail;

BOOL CreateProcessW(LPCWSTR applicationName, LPWSTR commandLine, LPSECURITY_ATTRIBUTES processAttributes,
                    LPSECURITY_ATTRIBUTES threadAttributes, BOOL inheritHandles, DWORD creationFlags,
                    LPVOID environment, LPCWSTR currentDirectory, LPSTARTUPINFOW startupInfo,
                    LPPROCESS_INFORMATION processInformation) {
    (void)processAttributes;
    (void)threadAttributes;
    (void)inheritHandles;
    (void)creationFlags;
    (void)environment;
    if (Enter("CreateProcessW")) return FALSE;
    if (!startupInfo || !processInformation) {
        SetError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::wstring written;
    auto path = ProgramPath(applicationName, commandLine, &written);
    if (!path) {
        SetError(ERROR_PATH_NOT_FOUND);
        return FALSE;
    }
    if (!IsHostFile(*path)) {
        SetError(IsHostFolder(*path) ? ERROR_ACCESS_DENIED
                 : IsHostFolder(path->Parent()) ? ERROR_FILE_NOT_FOUND
                                                : ERROR_PATH_NOT_FOUND);
        return FALSE;
    }
    WinPath folder = CurrentFolderPath();
    if (currentDirectory) {
        auto given = ParsePath(currentDirectory);
        if (!given || !IsHostFolder(*given)) {
            SetError(267);  // ERROR_DIRECTORY
            return FALSE;
        }
        folder = *given;
    }
    Processes& p = P();
    auto child = std::make_shared<Child>();
    child->context.applicationName = applicationName ? written : path->Text();
    child->context.commandLine = Str(commandLine);
    child->context.currentFolder = folder.Text();
    child->context.processId = p.nextProcessId;
    child->threadId = p.nextProcessId + 4;
    p.nextProcessId += 8;
    auto script = p.programs.find(path->Key());
    if (script != p.programs.end()) child->script = script->second;
    for (size_t i = 0; i < child->script.windows.size(); ++i) {
        child->windows.push_back(reinterpret_cast<HWND>(p.nextWindow));
        p.nextWindow += 4;
    }

    sim::ChildRun run;
    run.context = child->context;
    run.startup = *startupInfo;
    run.startup.lpReserved = nullptr;
    run.startup.lpDesktop = nullptr;
    run.startup.lpTitle = nullptr;
    run.startup.lpReserved2 = nullptr;
    size_t runIndex = p.runs.size();
    p.runs.push_back(run);
    // What the child does happens at its start; its end is seen through the waits.
    DWORD lastError = GetLastError();
    if (child->script.run) {
        EnterChildScript();
        child->exitCode = child->script.run(child->context);
        LeaveChildScript();
    }
    SetLastError(lastError);
    P().runs[runIndex].exitCode = child->exitCode;
    P().children.push_back(child);

    auto processHandle = std::make_shared<ChildHandle>();
    processHandle->child = child;
    std::string what = std::to_string(child->context.processId) + " " + Narrow(path->Text());
    processInformation->hProcess = AddHandle(Kind::Process, processHandle, "process " + what);
    processInformation->hThread = AddHandle(Kind::Thread, processHandle, "thread of process " + what);
    processInformation->dwProcessId = child->context.processId;
    processInformation->dwThreadId = child->threadId;
    return TRUE;
}

DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds) {
    if (Enter("WaitForSingleObject")) return WAIT_FAILED;
    Child* c = ChildOf(handle, Kind::Process);
    if (!c) c = ChildOf(handle, Kind::Thread);
    if (!c) {
        HandleEntry* e = FindHandle(handle);
        if (e && e->kind == Kind::Mutex) return WAIT_OBJECT_0;
        SetError(ERROR_INVALID_HANDLE);
        return WAIT_FAILED;
    }
    if (c->ended) return WAIT_OBJECT_0;
    if (milliseconds != INFINITE && c->polls < c->script.pollsBeforeExit) {
        c->polls++;
        P().waited += milliseconds;
        return WAIT_TIMEOUT;
    }
    End(*c);
    return WAIT_OBJECT_0;
}

BOOL GetExitCodeProcess(HANDLE process, LPDWORD exitCode) {
    if (Enter("GetExitCodeProcess")) return FALSE;
    if (!exitCode) {
        SetError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (process == CurrentProcessPseudo()) {
        *exitCode = STILL_ACTIVE;
        return TRUE;
    }
    Child* c = ChildOf(process, Kind::Process);
    if (!c) {
        SetError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (!c->ended) {
        *exitCode = STILL_ACTIVE;
    } else if (c->stillActiveLeft > 0) {
        c->stillActiveLeft--;
        *exitCode = STILL_ACTIVE;
    } else {
        *exitCode = c->exitCode;
    }
    return TRUE;
}
