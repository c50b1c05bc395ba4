// The machine's bookkeeping: last error, call log, armed faults and the handle table.
#include <algorithm>
#include <cstring>

#include "platform/sim/sim_internal.h"

namespace sim {
namespace detail {
namespace {

struct Fault {
    DWORD error;
    int skip;
    int times;
    int seen = 0;
    int failed = 0;
};

struct State {
    bool ready = false;
    DWORD lastError = 0;
    DWORD faultError = 0;
    std::vector<std::string> calls;
    std::map<std::string, Fault> faults;
    std::map<uintptr_t, HandleEntry> handles;
    uintptr_t nextHandle = 0x1000;
    int endAtCall = 0;     // the program's own calls left until it ends; 0: never
    int childScripts = 0;  // depth of child programs' scripts now running
    int actAtCall = 0;     // the program's own calls left until another program acts; 0: never
    std::function<void()> action;
    sim::Rules rules = sim::Rules::Windows;
};

State& S() {
    static State state;
    return state;
}

}  // namespace

void EnsureMachine() {
    if (!S().ready) Reset();
}

namespace {

// Calls that only give back what the program holds. They run in its holders'
// destructors, which cannot throw; and since every handle closes when a process
// ends, an end right before one is the same as an end right after it.
bool GivesBack(const char* function) {
    for (const char* name : {"CloseHandle", "FindClose", "RegCloseKey", "FreeLibrary", "FreeSid",
                             "DeregisterEventSource"})
        if (std::strcmp(function, name) == 0) return true;
    return false;
}

}  // namespace

bool Enter(const char* function) {
    EnsureMachine();
    State& s = S();
    s.calls.emplace_back(function);
    if (s.childScripts == 0 && s.endAtCall > 0 && --s.endAtCall == 0) {
        if (!GivesBack(function)) throw sim::ProcessEnded{function};
        s.endAtCall = 1;
    }
    if (s.childScripts == 0 && s.actAtCall > 0 && --s.actAtCall == 0) {
        auto action = std::move(s.action);
        s.action = nullptr;
        // What the other program does is not this program's call.
        s.childScripts++;
        action();
        s.childScripts--;
    }
    auto it = s.faults.find(function);
    if (it == s.faults.end()) return false;
    Fault& f = it->second;
    f.seen++;
    if (f.seen <= f.skip) return false;
    if (f.times >= 0 && f.failed >= f.times) return false;
    f.failed++;
    s.faultError = f.error;
    s.lastError = f.error;
    return true;
}

DWORD FaultError() { return S().faultError; }

void EnterChildScript() { S().childScripts++; }
void LeaveChildScript() { S().childScripts--; }
void SetError(DWORD error) { S().lastError = error; }

HANDLE AddHandle(Kind kind, std::shared_ptr<Object> object, std::string what) {
    State& s = S();
    uintptr_t value = s.nextHandle;
    s.nextHandle += 4;
    s.handles[value] = HandleEntry{kind, std::move(object), std::move(what)};
    return reinterpret_cast<HANDLE>(value);
}

HandleEntry* FindHandle(const void* handle) {
    auto it = S().handles.find(reinterpret_cast<uintptr_t>(handle));
    return it == S().handles.end() ? nullptr : &it->second;
}

void DropHandle(const void* handle) { S().handles.erase(reinterpret_cast<uintptr_t>(handle)); }

std::map<uintptr_t, HandleEntry>& Handles() { return S().handles; }

}  // namespace detail

void Reset() {
    using namespace detail;
    State& s = S();
    s.ready = true;
    s.lastError = 0;
    s.faultError = 0;
    s.calls.clear();
    s.faults.clear();
    s.handles.clear();
    s.nextHandle = 0x1000;
    s.endAtCall = 0;
    s.childScripts = 0;
    s.actAtCall = 0;
    s.action = nullptr;
    s.rules = Rules::Windows;
    ResetSystem();
    ResetFiles();
    ResetRegistry();
    ResetSecurity();
    ResetObjects();
    ResetProcesses();
    ResetWindows();
    ResetResources();
    ResetEventLog();
}

const std::vector<std::string>& Calls() {
    detail::EnsureMachine();
    return detail::S().calls;
}

int CallCount(const std::string& function) {
    const auto& calls = Calls();
    return static_cast<int>(std::count(calls.begin(), calls.end(), function));
}

void EndProcessAtCall(int call) {
    detail::EnsureMachine();
    detail::S().endAtCall = call;
}

void ActBeforeCall(int call, std::function<void()> action) {
    detail::EnsureMachine();
    detail::S().actAtCall = action ? call : 0;
    detail::S().action = std::move(action);
}

void SetRules(Rules rules) {
    detail::EnsureMachine();
    detail::S().rules = rules;
}

Rules CurrentRules() {
    detail::EnsureMachine();
    return detail::S().rules;
}

void EndProcess() {
    detail::EnsureMachine();
    detail::S().endAtCall = 0;
    detail::S().handles.clear();
    detail::DropProcessSids();
}

void FailCall(const std::string& function, DWORD error, int skip, int times) {
    detail::EnsureMachine();
    detail::S().faults[function] = detail::Fault{error, skip, times};
}

std::vector<std::string> OpenHandles() {
    detail::EnsureMachine();
    std::vector<std::string> out;
    for (const auto& [value, entry] : detail::S().handles)
        if (entry.kind != detail::Kind::Mutex) out.push_back(entry.what);
    for (auto& sid : detail::OpenSids()) out.push_back(sid);
    return out;
}

}  // namespace sim

DWORD GetLastError() {
    sim::detail::EnsureMachine();
    return sim::detail::S().lastError;
}

void SetLastError(DWORD error) {
    sim::detail::EnsureMachine();
    sim::detail::S().lastError = error;
}

BOOL CloseHandle(HANDLE handle) {
    using namespace sim::detail;
    if (Enter("CloseHandle")) return FALSE;
    if (handle == CurrentProcessPseudo()) return TRUE;
    HandleEntry* e = FindHandle(handle);
    // Searches and keys have their own closing calls, as on Windows.
    if (!e || e->kind == Kind::Search || e->kind == Kind::Key) {
        SetError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    std::shared_ptr<Object> object = e->object;
    DropHandle(handle);
    NoteClosed(object.get());
    return TRUE;
}
