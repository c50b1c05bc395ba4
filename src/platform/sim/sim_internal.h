// Shared plumbing of the simulated machine: call log, faults, the handle table,
// text helpers and path resolution. Only sim_*.cpp include this.
#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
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
T* HandleObject(const void* handle, Kind kind) {
    HandleEntry* e = FindHandle(handle);
    if (!e || e->kind != kind) return nullptr;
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
std::wstring SystemFolder();
std::wstring WindowsFolder();
void ResetFiles();
HANDLE OpenDevice(const std::wstring& name, DWORD access, DWORD share);  // CreateFileW on \\.\NAME
// The DOS device a path opens instead of a file: NAME of \\.\NAME, or a last part
// that is a reserved device name (see BlockedReads); nullopt for a file path.
std::optional<std::wstring> DeviceNameOf(const std::wstring& path);
bool DeviceDefined(const std::wstring& name);  // SetDosDevice gave it targets
void NoteBlockedRead(const std::wstring& path);
void NoteClosed(Object* object);
// Whether an open of this program (or a hold) on the object at `path` refuses
// what renaming or deleting it needs.
bool OpenRefusesDelete(const WinPath& path);                  // a handle's close, for OnNextClose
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
void ResetUserAccess();
// ---- tokens, sessions and the descriptors of objects -----------------------------------
DWORD CurrentSession();
bool DriveKeepsAcls(wchar_t drive);
std::wstring TokenUserSid();
bool TokenHolds(const std::wstring& sid);  // the effective token's user or an enabled group
std::wstring DefaultOwner();               // of what the program creates without naming an owner
std::optional<std::wstring> AllocatedSidText(PSID sid);  // nullopt: not a SID this process holds
std::optional<FolderSecurity> DescriptorOf(LPSECURITY_ATTRIBUTES security);  // nullopt: none given
// A named object's descriptor, for GetKernelObjectSecurity; false when the
// handle is no named object.
bool ObjectSecurity(HANDLE handle, FolderSecurity* security);
std::vector<std::string> OpenBoundaries();  // boundary descriptors not yet deleted
void DropBoundaries();
void* NamespaceExport(const std::string& function);  // the private namespace functions; nullptr for others

// ---- other areas' resets and queries ---------------------------------------------------
void ResetSystem();
void ResetRegistry();
void ResetSecurity();
void ResetObjects();
void ResetProcesses();
void ResetWindows();
void ResetResources();
void ResetEventLog();
std::vector<std::string> OpenSids();
void DropProcessSids();  // the process ended: what it allocated is gone
// A child program's script runs between these: its calls are not the program's own.
void EnterChildScript();
void LeaveChildScript();
bool ProcessAdminEnabled();
std::wstring EnvironmentValue(const std::wstring& name, bool* found);
UINT AnsiCodePage();
inline HMODULE ProgramModule() { return reinterpret_cast<HMODULE>(static_cast<uintptr_t>(0x400000)); }
inline HMODULE KernelModule() { return reinterpret_cast<HMODULE>(static_cast<uintptr_t>(0x7FF00000)); }
LANGID UserLanguage();

// The pseudo handle of GetCurrentProcess.
inline HANDLE CurrentProcessPseudo() { return reinterpret_cast<HANDLE>(static_cast<intptr_t>(-1)); }

// Resources of the program's module.
struct ResourceEntry {
    std::wstring typeName, name;  // for string-named ones
    WORD typeId = 0, id = 0;
    WORD language = 0;
    std::string bytes;          // as stored in the module
    std::vector<wchar_t> wide;  // RT_STRING blocks: every 16-bit unit widened
};
const ResourceEntry* FindModuleResource(WORD typeId, WORD id, int language);  // language -1: any
std::vector<uint16_t> Units(const std::string& bytes);

// Processes and windows share the ids.
DWORD OwnProcessId();
DWORD OwnThreadId();
struct WindowInfo {
    HWND handle;
    std::wstring className, title;
    bool visible;
    DWORD processId, threadId;
};
std::vector<WindowInfo> ChildWindowsNow();  // windows of children that now show them
bool IsChildProcessHandle(HANDLE handle);

}  // namespace sim::detail
