// The machine's bookkeeping: last error, call log, armed faults and the handle
// table; and the one place the machine is made afresh.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/sim/sim_internal.h"

namespace sim {
namespace detail {

namespace {

// Windows' answers come from Microsoft's documentation of each call; Wine's
// were measured on Wine 8 (tests/e2e/platform_facts.txt).
constexpr RuleSet WindowsRuleSet{
    .linkNamedLastIsItself = true,
    .openBeneathBlocksRename = true,
    .userAccessEnforced = true,
    .userObjectFolders = true,
    .objectNamespaces = true,
    .privateNamespaces = true,
    .undescribedObjectsHaveOwner = true,
    .folderDescriptorsKept = true,
    .wineVersionExported = false,
    .foregroundLocked = true,
};
// Each flag is the opposite of its Windows counterpart. Designated initializers must follow the
// order in which RuleSet declares its fields.
constexpr RuleSet WineRuleSet{
    .linkNamedLastIsItself = false,
    .openBeneathBlocksRename = false,
    .userAccessEnforced = false,
    .userObjectFolders = false,
    .objectNamespaces = false,
    .privateNamespaces = false,
    .undescribedObjectsHaveOwner = false,
    .folderDescriptorsKept = false,
    .wineVersionExported = true,
    .foregroundLocked = false,
};

}  // namespace

// Chosen anew at each call, so SetRules takes effect at once.
const RuleSet& Rule()
{
    return M().rules == sim::Rules::Windows ? WindowsRuleSet : WineRuleSet;
}

Machine& M()
{
    static Machine machine;
    return machine;
}

void EnsureMachine()
{
    if (!M().ready)
        Reset();
}

namespace {

// Calls that only give back what the program holds. They run in its holders'
// destructors, which cannot throw; and since every handle closes when a process
// ends, an end right before one is the same as an end right after it.
bool GivesBack(const char* function)
{
    for (const char* name :
         {"CloseHandle", "FindClose", "RegCloseKey", "FreeLibrary", "FreeSid", "DeregisterEventSource"})
        if (std::strcmp(function, name) == 0)
            return true;
    return false;
}

}  // namespace

// Logs the call, then handles an armed end of the process, an armed action and an armed fault, in
// that order. True tells the caller to return its failure value, with the last error already set.
bool Enter(const char* function)
{
    EnsureMachine();
    Machine& s = M();
    s.calls.emplace_back(function);
    // Counts down to the call at which the process ends: with 3, the third call throws before
    // doing its work. A call that gives something back may not throw, so the counter returns to 1
    // and the next call is tried. Calls made within a child script are logged but not counted.
    if (s.childScripts == 0 && s.endAtCall > 0 && --s.endAtCall == 0) {
        if (!GivesBack(function))
            throw sim::ProcessEnded{function};
        s.endAtCall = 1;
    }
    if (s.childScripts == 0 && s.actAtCall > 0 && --s.actAtCall == 0) {
        // Moved out and cleared before it runs, so that an action which arms another one does not
        // have it wiped afterwards.
        auto action = std::move(s.action);
        s.action = nullptr;
        // What the other program does is not this program's call.
        s.childScripts++;
        action();
        s.childScripts--;
    }
    auto it = s.faults.find(function);
    if (it == s.faults.end())
        return false;
    Fault& f = it->second;
    f.seen++;
    // With skip 1 and times 2, the first call passes, the second and third fail, and later ones
    // pass again. A negative times means no limit.
    if (f.seen <= f.skip)
        return false;
    if (f.times >= 0 && f.failed >= f.times)
        return false;
    f.failed++;
    s.faultError = f.error;
    s.lastError = f.error;
    return true;
}

DWORD FaultError()
{
    return M().faultError;
}

// Does not return, so callers go on to use the arguments they have just checked.
void Unmodelled(const char* function, const std::string& asked)
{
    std::fprintf(stderr, "sim: %s with %s is not modelled\n", function, asked.c_str());
    std::abort();
}

void EnterChildScript()
{
    M().childScripts++;
}
void LeaveChildScript()
{
    M().childScripts--;
}
void SetError(DWORD error)
{
    M().lastError = error;
}

// Values rise by 4, and dropping a handle does not give its value back for reuse, so a stale
// handle is not taken for a newer one.
HANDLE AddHandle(Kind kind, std::shared_ptr<Object> object, std::string what)
{
    Machine& s = M();
    uintptr_t value = s.nextHandle;
    s.nextHandle += 4;
    s.handles[value] = HandleEntry{kind, std::move(object), std::move(what)};
    return reinterpret_cast<HANDLE>(value);
}

HandleEntry* FindHandle(const void* handle)
{
    auto it = M().handles.find(reinterpret_cast<uintptr_t>(handle));
    return it == M().handles.end() ? nullptr : &it->second;
}

void DropHandle(const void* handle)
{
    M().handles.erase(reinterpret_cast<uintptr_t>(handle));
}

std::map<uintptr_t, HandleEntry>& Handles()
{
    return M().handles;
}

}  // namespace detail

// Replaces the whole machine, so rules, faults and the call log set up earlier are lost; a test
// arranges these afterwards.
void Reset()
{
    using namespace detail;
    DropHostDrives();
    M() = Machine{};
    // Set before the seeding, so that a seeding step which reaches EnsureMachine does not start
    // another Reset.
    M().ready = true;
    SeedFiles();
    SeedUserAccess();
    SeedRegistry();
    SeedWindows();
    SeedResources();
}

const std::vector<std::string>& Calls()
{
    detail::EnsureMachine();
    return detail::M().calls;
}

int CallCount(const std::string& function)
{
    const auto& calls = Calls();
    return static_cast<int>(std::count(calls.begin(), calls.end(), function));
}

void EndProcessAtCall(int call)
{
    detail::EnsureMachine();
    detail::M().endAtCall = call;
}

void ActBeforeCall(int call, std::function<void()> action)
{
    detail::EnsureMachine();
    // An empty action disarms the counter. It is tested here, before the move on the next line
    // empties it.
    detail::M().actAtCall = action ? call : 0;
    detail::M().action = std::move(action);
}

void SetRules(Rules rules)
{
    detail::EnsureMachine();
    detail::M().rules = rules;
}

Rules CurrentRules()
{
    detail::EnsureMachine();
    return detail::M().rules;
}

// Drops what dies with a process, its handles and SIDs, and leaves the rest of the machine for the
// next run. The armed end is cleared so that it does not cut that run short.
void EndProcess()
{
    detail::EnsureMachine();
    detail::M().endAtCall = 0;
    detail::M().handles.clear();
    detail::DropProcessSids();
}

void FailCall(const std::string& function, DWORD error, int skip, int times)
{
    detail::EnsureMachine();
    detail::M().faults[function] = detail::Fault{error, skip, times};
}

std::vector<std::string> OpenHandles()
{
    detail::EnsureMachine();
    std::vector<std::string> out;
    // Mutexes are left out of the list on purpose of the kind check; other handles are given by
    // their description.
    for (const auto& [value, entry] : detail::M().handles)
        if (entry.kind != detail::Kind::Mutex)
            out.push_back(entry.what);
    for (auto& sid : detail::OpenSids())
        out.push_back(sid);
    return out;
}

}  // namespace sim

// Does not go through Enter, so asking for the error is neither logged nor counted and cannot
// change it.
DWORD GetLastError()
{
    sim::detail::EnsureMachine();
    return sim::detail::M().lastError;
}

void SetLastError(DWORD error)
{
    sim::detail::EnsureMachine();
    sim::detail::M().lastError = error;
}

BOOL CloseHandle(HANDLE handle)
{
    using namespace sim::detail;
    if (Enter("CloseHandle"))
        return FALSE;
    if (handle == CurrentProcessPseudo())
        return TRUE;
    HandleEntry* e = FindHandle(handle);
    // Searches and keys have their own closing calls, as on Windows.
    if (!e || e->kind == Kind::Search || e->kind == Kind::Key) {
        SetError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    // This copy keeps the object alive after DropHandle has destroyed the entry e points to, so
    // NoteClosed can still look at it.
    std::shared_ptr<Object> object = e->object;
    DropHandle(handle);
    NoteClosed(object.get());
    return TRUE;
}
