// Child programs: a registered program runs its script when it starts; waits,
// exit codes and the child's windows follow the script's counts.
#include "platform/sim/sim_internal.h"

namespace sim::detail {
namespace {

// The process and the thread handle of a child share one such object. Its shared_ptr keeps the
// Child alive for as long as a handle entry refers to it, apart from the list in M().processes.
struct ChildHandle : Object {
    std::shared_ptr<Child> child;
};

// The pointer is borrowed from the handle's object, so callers use it within their own call and do
// not store it.
Child* ChildOf(HANDLE handle, Kind kind)
{
    auto* h = HandleObject<ChildHandle>(handle, kind);
    return h ? h->child.get() : nullptr;
}

// Ending is done once: a second call must not refill stillActiveLeft after GetExitCodeProcess has
// begun to count it down.
void End(Child& c)
{
    if (c.ended)
        return;
    c.ended = true;
    // With stillActiveReads at 2, the first two exit code reads after the end still give
    // STILL_ACTIVE and the third gives the real code.
    c.stillActiveLeft = c.script.stillActiveReads;
}

// The program a CreateProcessW call names. The program always names it in
// full; the search Windows makes for a bare command line is not modelled.
std::optional<WinPath> ProgramPath(LPCWSTR application, LPCWSTR commandLine)
{
    if (!application)
        Unmodelled("CreateProcessW", "no application name: " + Narrow(Str(commandLine)));
    return ParsePath(application);
}

}  // namespace

DWORD OwnProcessId()
{
    return sim::ProgramProcessId;
}

// Builds the list afresh from the children's state, so a window appears or goes as soon as polls
// or ended changes.
std::vector<WindowInfo> ChildWindowsNow()
{
    std::vector<WindowInfo> out;
    for (const auto& c : M().processes.children) {
        // With a delay, the windows come up during the poll after that many polls.
        int after = c->script.windowsAfterPolls;
        // With windowsAfterPolls at 2, the windows stay hidden while polls is 0 to 2 and show once
        // a third wait has timed out. At 0 they show from the start.
        if (c->ended || (after > 0 && c->polls <= after))
            continue;
        // The two lists run in parallel: CreateProcessW makes one handle for each window in the
        // child's own copy of the script, so index i fits both.
        for (size_t i = 0; i < c->windows.size(); ++i) {
            const TopWindow& window = c->script.windows[i];
            out.push_back(WindowInfo{c->windows[i], window.className, window.title, window.visible,
                                     c->context.processId, c->threadId});
        }
    }
    return out;
}

// Scripts can start programs themselves, so the running ones form a stack; its top is the
// innermost child, and an empty stack means the program itself is calling.
DWORD CallingProcess()
{
    return M().processes.scripts.empty() ? OwnProcessId() : M().processes.scripts.back();
}

// A child counts as running until a wait ends it, even though its script has already returned
// inside CreateProcessW.
bool ProcessRunning(DWORD processId)
{
    for (const auto& c : M().processes.children)
        if (c->context.processId == processId)
            return !c->ended;
    return true;  // the program itself and the machine's other programs
}

}  // namespace sim::detail

namespace sim {

// Registering a path again replaces the script for later starts; children already started keep the
// copy they were given.
void RegisterProgram(const std::wstring& path, ProgramScript script)
{
    detail::EnsureMachine();
    // CreateProcessW refuses a path with no file behind it, so an empty one is put there. An
    // existing file keeps its content.
    if (!FileExists(path))
        PutFile(path, "");
    // The key must be formed as in CreateProcessW's lookup, and the path must be one that
    // ParsePath accepts.
    detail::M().processes.programs[detail::ParsePath(path)->Key()] = std::move(script);
}

// The reference is to the live list: a later CreateProcessW may move its elements, so take copies
// of entries needed across a start.
const std::vector<ChildRun>& ChildRuns()
{
    detail::EnsureMachine();
    return detail::M().processes.runs;
}

// The sum of the timeouts passed to waits that timed out; no real time is spent.
DWORD ChildWaitMilliseconds()
{
    detail::EnsureMachine();
    return detail::M().processes.waited;
}

}  // namespace sim

using namespace sim::detail;

BOOL CreateProcessW(LPCWSTR applicationName, LPWSTR commandLine, LPSECURITY_ATTRIBUTES processAttributes,
                    LPSECURITY_ATTRIBUTES threadAttributes, BOOL inheritHandles, DWORD creationFlags,
                    LPVOID environment, LPCWSTR currentDirectory, LPSTARTUPINFOW startupInfo,
                    LPPROCESS_INFORMATION processInformation)
{
    (void)processAttributes;
    (void)threadAttributes;
    (void)inheritHandles;
    (void)creationFlags;
    (void)environment;
    if (Enter("CreateProcessW"))
        return FALSE;
    if (!startupInfo || !processInformation)
        Unmodelled("CreateProcessW", "no startup or process information");
    auto path = ProgramPath(applicationName, commandLine);
    if (!path) {
        SetError(ERROR_PATH_NOT_FOUND);
        return FALSE;
    }
    if (!IsHostFile(*path)) {
        // For C:\A\b.exe: access denied if that path is a folder, file not found if C:\A exists
        // without it, path not found if C:\A is missing too.
        SetError(IsHostFolder(*path)            ? ERROR_ACCESS_DENIED
                 : IsHostFolder(path->Parent()) ? ERROR_FILE_NOT_FOUND
                                                : ERROR_PATH_NOT_FOUND);
        return FALSE;
    }
    WinPath folder = CurrentFolderPath();
    // Children start in the program's own current folder.
    if (currentDirectory)
        Unmodelled("CreateProcessW", "a working folder: " + Narrow(currentDirectory));
    Processes& p = M().processes;
    auto child = std::make_shared<Child>();
    child->context.applicationName = applicationName;
    child->context.commandLine = Str(commandLine);
    child->context.currentFolder = folder.Text();
    // A start takes two ids and moves the counter by 8: from 1000, the process gets 1000, the
    // thread 1004 and the next process 1008.
    child->context.processId = p.nextProcessId;
    child->threadId = p.nextProcessId + 4;
    p.nextProcessId += 8;
    auto script = p.programs.find(path->Key());
    if (script != p.programs.end())
        child->script = script->second;
    for (size_t i = 0; i < child->script.windows.size(); ++i) {
        child->windows.push_back(reinterpret_cast<HWND>(p.nextWindow));
        p.nextWindow += 4;
    }

    sim::ChildRun run;
    run.context = child->context;
    run.startup = *startupInfo;
    // These pointers belong to the caller and may be gone when the record is read, so they are
    // cleared in the copy.
    run.startup.lpReserved = nullptr;
    run.startup.lpDesktop = nullptr;
    run.startup.lpTitle = nullptr;
    run.startup.lpReserved2 = nullptr;
    // Kept as an index because the script may start further programs, which append to runs and can
    // move its elements.
    size_t runIndex = p.runs.size();
    p.runs.push_back(run);
    // What the child does happens at its start; its end is seen through the waits.
    DWORD lastError = GetLastError();
    // Must come before the push onto scripts, so that CallingProcess still names the parent.
    NoteProcessStart(child->context.processId, CallingProcess());
    if (child->script.run) {
        EnterChildScript();
        p.scripts.push_back(child->context.processId);
        child->exitCode = child->script.run(child->context);
        M().processes.scripts.pop_back();
        LeaveChildScript();
    }
    // Calls made by the script may have changed the last error; the parent gets back the value it
    // had before.
    SetLastError(lastError);
    M().processes.runs[runIndex].exitCode = child->exitCode;
    // The child joins the list after its script has returned, so its own windows are not listed
    // while the script runs.
    M().processes.children.push_back(child);

    auto processHandle = std::make_shared<ChildHandle>();
    processHandle->child = child;
    std::string what = std::to_string(child->context.processId) + " " + Narrow(path->Text());
    processInformation->hProcess = AddHandle(Kind::Process, processHandle, "process " + what);
    processInformation->hThread = AddHandle(Kind::Thread, processHandle, "thread of process " + what);
    processInformation->dwProcessId = child->context.processId;
    processInformation->dwThreadId = child->threadId;
    return TRUE;
}

// Time is counted in polls. With pollsBeforeExit at 3, three finite waits time out, a wait of 0
// included, and the fourth ends the child; INFINITE ends it at once.
DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds)
{
    if (Enter("WaitForSingleObject"))
        return WAIT_FAILED;
    // The program waits for its children, nothing else.
    Child* c = ChildOf(handle, Kind::Process);
    if (!c)
        Unmodelled("WaitForSingleObject", "a handle that is no child process");
    if (c->ended)
        return WAIT_OBJECT_0;
    if (milliseconds != INFINITE && c->polls < c->script.pollsBeforeExit) {
        c->polls++;
        M().processes.waited += milliseconds;
        return WAIT_TIMEOUT;
    }
    End(*c);
    return WAIT_OBJECT_0;
}

BOOL GetExitCodeProcess(HANDLE process, LPDWORD exitCode)
{
    if (Enter("GetExitCodeProcess"))
        return FALSE;
    Child* c = ChildOf(process, Kind::Process);
    if (!c || !exitCode)
        Unmodelled("GetExitCodeProcess", "no child process handle or no place for the code");
    // The exit code is known from the start but is held back until a wait has ended the child.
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
