// Shared plumbing of the simulated machine: call log, faults, the handle table,
// text helpers and path resolution. Only sim_*.cpp include this.
#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/sim/sim_control.h"

namespace sim::detail {

// Makes the machine exist (the first use of any function builds a fresh one).
void EnsureMachine();

// Every simulated function starts here: records the call and answers whether
// an armed fault hits it. On a hit the last error is already set and
// FaultError() gives the error for functions that return it instead.
bool Enter(const char* function);
DWORD FaultError();
// A call the program never makes in this form: the test stops here, saying
// what was asked, rather than meet a model nobody has checked against Windows.
[[noreturn]] void Unmodelled(const char* function, const std::string& asked);
void SetError(DWORD error);

// ---- where Windows and Wine differ ----------------------------------------------
// One row per rule set (sim::SetRules picks one); each answer Wine gives
// differently is a field here, never an if on the rule set's name.
struct RuleSet {
    bool linkNamedLastIsItself;        // opens, lists and deletes as the link, not its target
    bool openBeneathBlocksRename;      // a folder with anything open beneath it cannot move
    bool userAccessEnforced;           // DACLs decide what a standard user may do
    bool userObjectFolders;            // a standard user can junction into an object folder
    bool objectNamespaces;             // sessions, Local\ and Global\ apart
    bool privateNamespaces;            // CreateBoundaryDescriptorW and the rest work
    bool undescribedObjectsHaveOwner;  // an object made without a descriptor gets the default owner
    bool folderDescriptorsKept;        // a folder reads back the descriptor it was made with
    bool wineVersionExported;          // ntdll exports wine_get_version
    bool foregroundLocked;             // only some processes may set the foreground
};
const RuleSet& Rule();

// ---- handles --------------------------------------------------------------------
enum class Kind { File, Device, Search, Key, Process, Thread, Mutex, EventSource };
struct Object {
    virtual ~Object() = default;
};
struct HandleEntry {
    Kind kind;
    std::shared_ptr<Object> object;
    std::string what;
};
HANDLE AddHandle(Kind kind, std::shared_ptr<Object> object, std::string what);
HandleEntry* FindHandle(const void* handle);  // nullptr when not open
void DropHandle(const void* handle);
std::map<uintptr_t, HandleEntry>& Handles();
template <class T>
T* HandleObject(const void* handle, Kind kind)
{
    HandleEntry* e = FindHandle(handle);
    if (!e || e->kind != kind)
        return nullptr;
    return static_cast<T*>(e->object.get());
}

// ---- text -----------------------------------------------------------------------
wchar_t FoldChar(wchar_t c);
std::wstring Fold(const std::wstring& text);  // for comparisons without case
bool SameNoCase(const std::wstring& a, const std::wstring& b);
std::string ToUtf8(const std::wstring& text);
std::wstring FromUtf8(const std::string& text);
std::string Narrow(const std::wstring& text);  // for descriptions
std::wstring Str(LPCWSTR text);                // NULL gives ""
// Copies text and NUL into a buffer of `length` characters; false when it does not fit.
bool CopyOut(const std::wstring& text, LPWSTR buffer, size_t length);
bool WildcardMatch(const std::wstring& pattern, const std::wstring& name);  // * and ?, no case

// ---- paths and files ----------------------------------------------------------------
struct WinPath {
    wchar_t drive = L'C';
    std::vector<std::wstring> parts;
    std::wstring Text() const;  // "C:\a\b", the root as "C:\"
    std::wstring Key() const;   // folded Text(), identifies the object
    WinPath Parent() const;
    bool IsRoot() const { return parts.empty(); }
};
// A full Windows path (relative ones against the current folder); nullopt for
// device paths, UNC names and empty text.
std::optional<WinPath> ParsePath(const std::wstring& path);
std::filesystem::path HostOf(const WinPath& path);  // names matched without case
bool IsHostFolder(const WinPath& path);
bool IsHostFile(const WinPath& path);
DWORD AttributesOfPath(const WinPath& path);  // INVALID_FILE_ATTRIBUTES when missing
void ForgetAttributes(const WinPath& path);
bool DriveWriteProtected(const WinPath& path);
const WinPath& CurrentFolderPath();
std::wstring ModulePath();
// The host folder standing for the drives goes; Seed* fill a fresh Machine
// with what Reset() promises.
void DropHostDrives();
void SeedFiles();
HANDLE OpenDevice(const std::wstring& name, DWORD access, DWORD share);  // CreateFileW on \\.\NAME
// The DOS device a path opens instead of a file: NAME of \\.\NAME, or a last part
// that is a reserved device name (see BlockedReads); nullopt for a file path.
std::optional<std::wstring> DeviceNameOf(const std::wstring& path);
bool DeviceDefined(const std::wstring& name);  // SetDosDevice gave it targets
void NoteBlockedRead(const std::wstring& path);
void NoteClosed(Object* object);
// Whether an open of this program (or a hold) on the object at `path` refuses
// what renaming or deleting it needs.
bool OpenRefusesDelete(const WinPath& path);           // a handle's close, for OnNextClose
std::wstring FinalPathOf(HANDLE handle, bool* found);  // "\\?\C:\..." of what a file handle reached
// Security descriptors handed to CreateDirectoryW.
void RecordFolderSecurity(const WinPath& path, LPSECURITY_ATTRIBUTES security);

// ---- links, the second actor and its access ---------------------------------------------
// Object folders: what a junction into the object manager's namespace reaches.
// Nothing in one is a file; each name there is a symbolic link that every open
// follows. True when what `path` reaches lies in one.
bool ReachesObjects(const WinPath& path);
// A new object folder holding links (name, target file); nullopt when it cannot be made.
std::optional<std::filesystem::path> MakeObjectFolder(const std::vector<std::pair<std::wstring, WinPath>>& links);
// A link at `link` to `target`: a junction when the target is a folder.
void CreateLink(const WinPath& target, const WinPath& link, std::error_code& ec);
std::optional<WinPath> WinPathOfHost(const std::filesystem::path& host);
// Where `path` really lies: links along its folders followed, and the last
// part too when `followLast`; nullopt when that cannot be told.
std::optional<WinPath> PlaceOf(const WinPath& path, bool followLast);
// What open handles say about renaming the folder `path` under Windows' rules:
// ERROR_SHARING_VIOLATION when the folder itself is open without delete
// sharing, ERROR_ACCESS_DENIED when anything beneath it is open, else 0.
DWORD OpenBeneath(const WinPath& folder);
// The program made a file or folder (with the descriptor it gave, if any), or
// one is gone: whose it is and what rule it carries follow.
void NoteProgramMade(const WinPath& path, const std::optional<sim::FolderSecurity>& security);
void NoteGone(const WinPath& path);
void SeedUserAccess();
// ---- tokens, sessions and the descriptors of objects -----------------------------------
DWORD CurrentSession();
bool DriveKeepsAcls(wchar_t drive);
bool TokenHolds(const std::wstring& sid);                // the effective token's user or an enabled group
std::wstring DefaultOwner();                             // of what the program creates without naming an owner
std::optional<std::wstring> AllocatedSidText(PSID sid);  // nullopt: not a SID this process holds
std::optional<FolderSecurity> DescriptorOf(LPSECURITY_ATTRIBUTES security);  // nullopt: none given
// A named object's descriptor, for GetKernelObjectSecurity; false when the
// handle is no named object.
bool ObjectSecurity(HANDLE handle, FolderSecurity* security);
std::vector<std::string> OpenBoundaries();  // boundary descriptors not yet deleted
void DropBoundaries();
void* NamespaceExport(const std::string& function);  // the private namespace functions; nullptr for others

// ---- other areas' resets and queries ---------------------------------------------------
void SeedRegistry();
void SeedWindows();
void SeedResources();
std::vector<std::string> OpenSids();
void DropProcessSids();  // the process ended: what it allocated is gone
// A child program's script runs between these: its calls are not the program's own.
void EnterChildScript();
void LeaveChildScript();
bool ProcessAdminEnabled();
std::wstring EnvironmentValue(const std::wstring& name, bool* found);
UINT AnsiCodePage();
inline HMODULE ProgramModule()
{
    return reinterpret_cast<HMODULE>(static_cast<uintptr_t>(0x400000));
}
inline HMODULE KernelModule()
{
    return reinterpret_cast<HMODULE>(static_cast<uintptr_t>(0x7FF00000));
}
LANGID UserLanguage();

// The pseudo handle of GetCurrentProcess.
inline HANDLE CurrentProcessPseudo()
{
    return reinterpret_cast<HANDLE>(static_cast<intptr_t>(-1));
}

// Resources of the program's module.
struct ResourceEntry {
    WORD typeId = 0, id = 0;  // the program's resources all have numbers
    WORD language = 0;
    std::string bytes;          // as stored in the module
    std::vector<wchar_t> wide;  // RT_STRING blocks: every 16-bit unit widened
};
const ResourceEntry* FindModuleResource(WORD typeId, WORD id, int language);  // language -1: any
std::vector<uint16_t> Units(const std::string& bytes);

// Processes and windows share the ids.
DWORD OwnProcessId();
struct WindowInfo {
    HWND handle;
    std::wstring className, title;
    bool visible;
    DWORD processId, threadId;
};
std::vector<WindowInfo> ChildWindowsNow();  // windows of children that now show them
DWORD CallingProcess();                     // the child whose script makes the call, else the program
bool ProcessRunning(DWORD processId);       // false once a child has ended
// A process starts another: what the starter may do with the foreground passes on.
void NoteProcessStart(DWORD child, DWORD starter);

// ---- the machine's state --------------------------------------------------------
struct Fault {
    DWORD error;
    int skip;
    int times;
    int seen = 0;
    int failed = 0;
};

struct Files {
    std::filesystem::path root;
    WinPath current;
    std::map<std::wstring, DWORD> attributes;  // by WinPath::Key, without DIRECTORY
    std::map<std::wstring, DWORD> held;        // another program's share mode, by ObjectKey
    std::set<wchar_t> readOnlyDrives;
    std::optional<uint64_t> diskSpace;                      // bytes still writable
    std::map<std::wstring, std::function<void()>> onClose;  // by ObjectKey
};

struct Space {
    std::wstring boundary;
    std::vector<std::wstring> sids;  // sorted
    std::optional<FolderSecurity> security;
    std::wstring madeBy;
};

struct Named {
    std::wstring space;  // "Global", "Session N", "Private <boundary>"
    std::shared_ptr<Space> privateSpace;
    std::wstring name;
    sim::ObjectType type;
    std::wstring owner;
    std::optional<FolderSecurity> security;
    std::wstring madeBy;
    bool heldElsewhere = false;  // another process keeps it
};

struct Boundary {
    std::wstring name;
    std::vector<std::wstring> sids;
};

struct Objects {
    std::vector<std::shared_ptr<Named>> named;  // every one made, in order
    std::vector<std::shared_ptr<Space>> spaces;
    std::vector<std::shared_ptr<Object>> others;                              // what other processes keep open
    std::map<const Boundary*, std::unique_ptr<Boundary>> boundaries;          // descriptors not yet deleted
    std::vector<std::pair<std::wstring, std::vector<std::wstring>>> devices;  // in the order defined
    std::set<std::wstring> heldDevices;                                       // folded
    std::vector<std::wstring> deviceOpens;
    std::vector<std::wstring> blockedReads;
};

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

struct Processes {
    std::map<std::wstring, ProgramScript> programs;  // by WinPath::Key
    std::vector<std::shared_ptr<Child>> children;
    std::vector<ChildRun> runs;
    std::vector<DWORD> scripts;  // the children whose scripts run now, innermost last
    DWORD nextProcessId = 5000;
    uintptr_t nextWindow = 0x20000;
    DWORD waited = 0;  // time-outs of waits on a child that timed out
};

struct Value {
    std::wstring name;
    DWORD type;
    std::string data;
};

struct Key {
    std::wstring name;
    bool deleted = false;
    std::map<std::wstring, std::shared_ptr<Key>> subkeys;  // by folded name
    std::map<std::wstring, Value> values;                  // by folded name
};

struct Registry {
    std::map<uintptr_t, std::shared_ptr<Key>> roots;
};

struct Resources {
    std::vector<std::unique_ptr<ResourceEntry>> entries;
};

struct Allocated {
    BYTE revision = 1;
    BYTE count = 0;
    SID_IDENTIFIER_AUTHORITY authority{};
    DWORD subs[8] = {};
};

struct Security {
    std::vector<TokenGroup> process = {{L"S-1-1-0", 0xF}, {L"S-1-5-32-544", 0xF}};
    std::optional<std::vector<TokenGroup>> impersonation;
    std::map<const Allocated*, std::unique_ptr<Allocated>> sids;    // allocated, not yet freed
    std::map<std::wstring, std::optional<FolderSecurity>> folders;  // by WinPath::Key
    DWORD session = 1;
    std::wstring user = sim::AdminUserSid;
    std::set<wchar_t> drivesWithoutAcls;  // upper case
};

struct System {
    DWORD major = 6, minor = 1;
    bool wow64 = false;
    bool wow64Exported = true;
    std::set<std::string> unexported;  // optional kernel32 functions switched off
    std::optional<DWORD> defaultDllDirectories;
    std::optional<std::wstring> dllDirectory;
    std::vector<std::wstring> loadedLibraries;
    LANGID language = 0x0409;
    UINT codePage = 1252;
    SYSTEMTIME time{2008, 3, 3, 5, 14, 7, 9, 0};  // a Wednesday
    std::wstring modulePath = L"C:\\Setup\\setup.exe";
    std::wstring tempPath = L"C:\\Users\\admin\\AppData\\Local\\Temp\\";
    std::wstring windowsFolder = L"C:\\Windows";
    std::wstring systemFolder = L"C:\\Windows\\system32";
    std::vector<std::pair<std::wstring, std::wstring>> environment = {{L"ProgramFiles", L"C:\\Program Files"},
                                                                      {L"SystemRoot", L"C:\\Windows"},
                                                                      {L"ProgramData", L"C:\\ProgramData"},
                                                                      {L"TEMP",
                                                                       L"C:\\Users\\admin\\AppData\\Local\\Temp"},
                                                                      {L"TMP",
                                                                       L"C:\\Users\\admin\\AppData\\Local\\Temp"}};
    DWORD slept = 0;
};

struct Access {
    std::map<std::wstring, sim::UserAccess> rules;            // by WinPath::Key of the folder
    std::set<std::wstring> userMade;                          // what the user made: theirs
    std::map<std::wstring, sim::FolderSecurity> descriptors;  // folders the program made with one
};

// Who may set the foreground, under Windows' rules (SetForegroundWindow and
// AllowSetForegroundWindow remarks): the foreground process; any process while
// there is no foreground window; the one that received the last input; one
// started by the foreground process; one the right was passed to. A right
// passed on is lost at the next input directed elsewhere; the right of a
// process started by one that had it is taken to go the same way. The lock
// time-out and menus are not modelled (taken as expired and closed).
struct Foreground {
    DWORD process = 0;      // owner of the foreground window; 0: none
    HWND window = nullptr;  // nullptr: a window not listed here
    DWORD lastInput = 0;
    std::map<DWORD, DWORD> starters;  // process -> the process that started it
    std::set<DWORD> startRights;
    std::optional<DWORD> passedTo;  // ASFW_ANY for every process
    std::vector<DWORD> history;     // every process that took the foreground
};

struct Windows {
    std::vector<WindowInfo> added;
    HWND shell = nullptr;
    Foreground foreground;
    std::vector<HWND> foregroundRequests;
    std::vector<std::wstring> foregroundClasses;
    std::vector<MessageBoxCall> boxes;
    DWORD lockTimeout = 200000;
    uintptr_t nextWindow = 0x10000;
};

// The whole simulated machine: each area's state, reached one way (M()) and
// replaced whole by Reset().
struct Machine {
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
    Files files;
    Registry registry;
    Objects objects;
    Processes processes;
    Resources resources;
    Security security;
    System system;
    Access access;
    Windows windows;
    std::vector<EventRecord> events;
};
Machine& M();

}  // namespace sim::detail
