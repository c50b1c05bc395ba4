// Test control of the simulated machine. Used only by native tests: it sets the
// machine up, injects failures and reads back what the program did.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/win32.h"

namespace sim {

// A fresh machine (every earlier state, handle and fault is dropped):
// - drive C: is a new, empty host folder; C:\Windows, C:\Windows\system32,
//   C:\Program Files, C:\Setup and C:\Users\admin\AppData\Local\Temp exist;
// - the program is C:\Setup\setup.exe and the current folder C:\Users\admin;
//   GetTempPathW gives "C:\Users\admin\AppData\Local\Temp\", GetWindowsDirectoryW
//   "C:\Windows", GetSystemDirectoryW "C:\Windows\system32";
// - environment: ProgramFiles=C:\Program Files, SystemRoot=C:\Windows,
//   ProgramData=C:\ProgramData, TEMP and TMP = the temporary folder without
//   its trailing backslash;
// - HKLM "Software\Microsoft\Windows\CurrentVersion" holds "ProgramFilesPath"
//   (REG_EXPAND_SZ "%ProgramFiles%"), and HKLM "SOFTWARE\Microsoft\Windows\CurrentVersion
//   \Explorer\User Shell Folders" holds "Common Programs"
//   (REG_EXPAND_SZ "%ProgramData%\Microsoft\Windows\Start Menu\Programs");
//   as on Windows 7, the first key also holds "ProgramFilesDir" (REG_SZ
//   "C:\Program Files"), and HKLM "SOFTWARE\Microsoft\Windows NT\CurrentVersion
//   \ProfileList" holds "ProgramData" (REG_EXPAND_SZ "%SystemDrive%\ProgramData")
//   and "ProfilesDirectory" (REG_EXPAND_SZ "%SystemDrive%\Users");
// - Windows 6.1 (build 7601), not WOW64, IsWow64Process exported;
// - the process token holds S-1-1-0 and S-1-5-32-544, both 0xF (enabled);
//   the thread does not impersonate; its user is AdminUserSid, in session 1;
//   every drive keeps ACLs;
// - user language 0x0409, ANSI code page 1252, local time 2008-03-05 14:07:09;
// - the program's resources are those of the compiled resource file of the
//   build (the same bytes the Windows build links).
void Reset();

// ---- files ------------------------------------------------------------------
// Paths are Windows paths ("C:\dir\file"); drive letters and names are matched
// without regard to case, as on Windows.
std::string HostPath(const std::wstring& path);
void PutFile(const std::wstring& path, const std::string& bytes);  // makes parent folders
std::string FileBytes(const std::wstring& path);                   // "" when missing
bool FileExists(const std::wstring& path);                         // a file, not a folder
bool FolderExists(const std::wstring& path);
void MakeFolder(const std::wstring& path);                       // with parents
void SetAttributes(const std::wstring& path, DWORD attributes);  // READONLY, HIDDEN, ...
DWORD AttributesOf(const std::wstring& path);                    // INVALID_FILE_ATTRIBUTES when missing
// Another program holds the file open with this share mode until released.
void HoldFile(const std::wstring& path, DWORD shareMode);
void ReleaseFile(const std::wstring& path);
// A write-protected medium: creating, writing, deleting below it fails (ERROR_WRITE_PROTECT).
void SetDriveReadOnly(wchar_t drive, bool readOnly);

// ---- links and held files --------------------------------------------------------
// A link at `path` to `target` (a file or folder, which need not exist): a
// junction when the target is a folder at the time, else a symbolic link to a
// file. A link in the middle of a path is followed under both rule sets. Named
// last, under Wine's rules (a unix symlink in a prefix) a folder link lists as
// DIRECTORY | REPARSE_POINT (0x410), a file link as its target does; opening it
// follows it (FILE_FLAG_OPEN_REPARSE_POINT too), and only
// GetFinalPathNameByHandleW and the link count give it away. Under Windows'
// rules GetFileAttributesW and FindFirstFileW show the link itself (a file
// link: its own attributes | REPARSE_POINT), FILE_FLAG_OPEN_REPARSE_POINT opens
// the link itself (one link count, its own final path; reads give no bytes,
// writes fail with ERROR_ACCESS_DENIED), and DeleteFileW (file links) or
// RemoveDirectoryW (junctions) take the link away, whatever its target.
void MakeLink(const std::wstring& path, const std::wstring& target);
bool IsLink(const std::wstring& path);
// A second name for an existing file (the link count becomes 2).
void MakeHardLink(const std::wstring& path, const std::wstring& existing);
// The disk takes only this many more bytes: a WriteFile beyond writes what fits
// and fails with ERROR_DISK_FULL. Unlimited after Reset().
void LimitDiskSpace(uint64_t bytes);
// Runs right after the next successful CreateFileW/CloseHandle on `path`, once:
// another program acting between two calls of this one.
void OnNextClose(const std::wstring& path, std::function<void()> action);

// The security descriptor CreateDirectoryW was given for a folder.
struct AceRecord {
    BYTE type;
    BYTE flags;
    DWORD mask;
    std::wstring sid;  // "S-1-5-32-544"
};
struct FolderSecurity {
    bool daclPresent = false;
    WORD control = 0;
    std::vector<AceRecord> aces;
    std::wstring owner;  // "" when the descriptor names none
};
std::optional<FolderSecurity> CreatedFolderSecurity(const std::wstring& path);  // nullopt: none given
// Replaces what a folder's descriptor reads back as (nullopt: as if none was
// given), as an administrator's tool could change it.
void SetFolderSecurity(const std::wstring& path, const std::optional<FolderSecurity>& security);

// A file that carries a version resource, as GetFileVersionInfoW reads it.
struct FileVersionInfo {
    bool hasFixedInfo = true;
    WORD fields[4] = {2, 0, 8, 0};   // file version in the fixed information
    std::wstring fileVersionString;  // StringFileInfo "FileVersion"; empty: none
    bool hasTranslation = true;
    WORD language = 0x0409;
    WORD codePage = 1200;
};
void PutVersionedFile(const std::wstring& path, const FileVersionInfo& info);

// ---- registry -----------------------------------------------------------------
void CreateRegKey(HKEY root, const std::wstring& key);
void SetRegString(HKEY root, const std::wstring& key, const std::wstring& name, const std::wstring& text,
                  DWORD type = REG_SZ);  // makes the key; stores text and its NUL
void SetRegDword(HKEY root, const std::wstring& key, const std::wstring& name, DWORD value);
void SetRegBinary(HKEY root, const std::wstring& key, const std::wstring& name, const std::string& bytes);
void DeleteRegKeyTree(HKEY root, const std::wstring& key);
// Every key and value below a root, one line each, in a fixed order: for
// comparing whole machines.
std::vector<std::string> RegistryDump(HKEY root);
bool RegKeyExists(HKEY root, const std::wstring& key);
bool RegValueExists(HKEY root, const std::wstring& key, const std::wstring& name);
std::wstring RegString(HKEY root, const std::wstring& key, const std::wstring& name);  // up to its NUL
DWORD RegDword(HKEY root, const std::wstring& key, const std::wstring& name);
std::string RegBinary(HKEY root, const std::wstring& key, const std::wstring& name);

// ---- the machine ----------------------------------------------------------------
void SetOsVersion(DWORD major, DWORD minor);
void SetWow64(bool wow64);
void SetIsWow64ProcessExported(bool exported);
// Whether kernel32 exports an optional function (IsWow64Process,
// SetDefaultDllDirectories, SetDllDirectoryW, GetFinalPathNameByHandleW, and the
// private namespace ones: CreateBoundaryDescriptorW, AddSIDToBoundaryDescriptor,
// CreatePrivateNamespaceW, OpenPrivateNamespaceW, ClosePrivateNamespace,
// DeleteBoundaryDescriptor): all do after Reset(); Windows 2000 has none of
// them, XP none of the private namespace ones. Under Wine's rules only
// CreateBoundaryDescriptorW is there, and it fails (Wine 8).
void SetKernelExport(const std::string& function, bool exported);
// What the program asked of the DLL search: SetDefaultDllDirectories' flags
// (nullopt: never called) and the last SetDllDirectoryW text (nullopt: never).
std::optional<DWORD> DefaultDllDirectories();
std::optional<std::wstring> DllDirectory();
// Every LoadLibraryW name, in order. A name whose file part is version.dll
// loads the version module, wherever it points: the test checks the name.
std::vector<std::wstring> LoadedLibraries();
struct TokenGroup {
    std::wstring sid;  // "S-1-5-32-544"
    DWORD attributes;  // SE_GROUP_*
};
void SetProcessTokenGroups(const std::vector<TokenGroup>& groups);
void SetImpersonation(const std::vector<TokenGroup>& groups);  // the thread impersonates a token with these groups
// The user the program's token belongs to; the same SID stands for that
// user's standard (unelevated) programs.
inline const wchar_t* const AdminUserSid = L"S-1-5-21-3623811015-3361044348-30300820-1001";
inline const wchar_t* const SystemSid = L"S-1-5-18";
// The session the program runs in: 1 after Reset(); 0 is the services' one.
void SetSessionId(DWORD session);
// The program runs as a service does: SYSTEM in session 0, its token holding
// Administrators (enabled, owner), Everyone and Authenticated Users.
void RunAsSystem();
// A volume that keeps no security descriptors (FAT, exFAT): GetVolumeInformationW
// lacks FILE_PERSISTENT_ACLS, CreateDirectoryW drops the descriptor it is given
// (CreatedFolderSecurity gives nullopt) and a folder there reads back with no
// owner and no DACL, which grants everyone everything.
void SetDriveWithoutAcls(wchar_t drive, bool withoutAcls);
void SetUserLangId(LANGID language);
void SetAnsiCodePage(UINT codePage);  // 1252 or 932
void SetLocalTime(WORD year, WORD month, WORD day, WORD hour, WORD minute, WORD second);
void SetModulePath(const std::wstring& path);
void SetCurrentFolder(const std::wstring& path);
std::wstring CurrentFolder();
void SetTempPath(const std::wstring& text);  // exactly what GetTempPathW returns ("" makes it fail)
void SetWindowsFolder(const std::wstring& text);
void SetEnvironment(const std::wstring& name, const std::wstring& value);
DWORD SleptMilliseconds();  // total of all Sleep calls

// ---- other programs ------------------------------------------------------------
void HoldMutex(const std::wstring& name);  // another process created it
bool MutexExists(const std::wstring& name);
int MutexHandleCount();  // mutex handles this process holds

// ---- named objects -----------------------------------------------------------------
// Under Windows' rules objects live in namespaces: "Global\NAME", "Local\NAME"
// (the session's own; in session 0 that is the global one), a plain name is
// Local, and "ALIAS\NAME" is inside a private namespace this process opened
// under ALIAS. An existing object of another type makes Create*W fail with
// ERROR_INVALID_HANDLE. Under Wine's rules there is one session: "Local\" is
// dropped and "Global\NAME" is a name of its own.
enum class ObjectType { Mutex, Event, Semaphore };
struct NamedObjectInfo {
    std::wstring space;  // "Global", "Session 1", "Private <boundary name>"
    std::wstring name;   // without its prefix
    ObjectType type;
    std::wstring owner;   // "" when it has none (Wine, without a descriptor)
    std::wstring madeBy;  // "program", "user", "other copy"
};
std::vector<NamedObjectInfo> NamedObjects();  // those alive, in the order made
// A standard program of the desktop's user (AdminUserSid) in the program's
// session (session 1 when the program runs in session 0) creates an object and
// keeps it: 0, ERROR_ALREADY_EXISTS (the object stays as it was) or
// ERROR_INVALID_HANDLE (another type has the name). It can reach no private
// namespace bounded by a group its token lacks. Its owner is the user's SID.
DWORD UserCreateObject(const std::wstring& name, ObjectType type);
// A standard program of the same user makes (and keeps) a private namespace
// with this boundary, or opens one: ERROR_ACCESS_DENIED where its token lacks a
// SID of the boundary or the namespace's DACL grants it nothing.
DWORD UserCreatePrivateNamespace(const std::wstring& boundary, const std::vector<std::wstring>& sids);
DWORD UserOpenPrivateNamespace(const std::wstring& boundary, const std::vector<std::wstring>& sids);
// Runs `code` as another process of the machine: the objects and private
// namespaces it leaves open stay (made by "other copy") after it returns, as
// when a second copy of the program is still running.
void AsAnotherProcess(const std::function<void()>& code);

struct TopWindow {
    std::wstring className;
    std::wstring title;
    bool visible = true;
};
// A top-level window of another (already running) program; windows enumerate in
// the order they were added.
HWND AddWindow(const TopWindow& info, DWORD processId = 4000);
std::vector<HWND> ForegroundRequests();                // every SetForegroundWindow argument, in order
std::vector<std::wstring> ForegroundRequestClasses();  // their window classes at the time ("" if none)
// The person clicks or types into a window of this process: it takes the
// foreground and the last input, and every right to set the foreground that
// was passed to, or came at the start of, another process is gone. Under
// Windows' rules (after Reset(): the shell holds the foreground and the
// program, started from it, may take it) a SetForegroundWindow or
// AllowSetForegroundWindow of a process without the right fails and
// changes nothing; under Wine's, every request is granted.
void UserInput(DWORD processId);
constexpr DWORD ProgramProcessId = 1000;   // the program's own process
std::vector<DWORD> ForegroundProcesses();  // every process that took the foreground, in order

// ---- COM devices ------------------------------------------------------------------
void SetDosDevice(const std::wstring& name, const std::vector<std::wstring>& targets);
void HoldDevice(const std::wstring& name);  // another program holds \\.\NAME open exclusively
std::vector<std::wstring> DeviceOpens();    // every CreateFileW that reached a device, in order (the names)

// ---- devices behind file names ----------------------------------------------------
// A path reaches a DOS device instead of a file when it is \\.\NAME, or when its
// last part is a reserved device name (CON, PRN, AUX, NUL, COM1-9, LPT1-9; any
// case, with or without an extension, trailing blanks and dots dropped) in any
// folder, as before Windows 11; only names SetDosDevice defined exist. As Wine
// shows: such a name has attributes FILE_ATTRIBUTE_ARCHIVE, opens, and
// GetFileType answers FILE_TYPE_CHAR; \\.\NAME has no attributes (87).
// GetFileVersionInfoSizeW and GetFileVersionInfoW read what they are given; on a
// serial port that read waits for data that may never come. Here they fail
// instead and record the path: every such read, in order.
std::vector<std::wstring> BlockedReads();

// ---- child programs ------------------------------------------------------------------
struct ChildContext {
    std::wstring applicationName;
    std::wstring commandLine;
    std::wstring currentFolder;  // inherited working folder
    DWORD processId = 0;
};
struct ProgramScript {
    // Runs when the child starts; what it changes (files, registry) happens then.
    // Returns the process exit code.
    std::function<DWORD(const ChildContext&)> run;
    int pollsBeforeExit = 0;         // WaitForSingleObject(process, 0) answers WAIT_TIMEOUT this often
    std::vector<TopWindow> windows;  // the child's top-level windows while it runs
    int windowsAfterPolls = 0;       // they exist only after this many polls
    int stillActiveReads = 0;        // GetExitCodeProcess reads STILL_ACTIVE this often after the wait
};
// Makes the program file (if missing) and scripts what starting it does.
void RegisterProgram(const std::wstring& path, ProgramScript script);
struct ChildRun {
    ChildContext context;
    STARTUPINFOW startup;  // as passed (pointers not kept)
    DWORD exitCode = 0;
};
const std::vector<ChildRun>& ChildRuns();
// Total of the time-outs of the waits on a child that timed out: how long the
// caller waited for children that were still running.
DWORD ChildWaitMilliseconds();

// ---- user interface ---------------------------------------------------------------
struct MessageBoxCall {
    HWND owner;
    std::wstring text;
    std::wstring caption;
    UINT type;
};
const std::vector<MessageBoxCall>& MessageBoxes();

// ---- event log ---------------------------------------------------------------------
// What ReportEventW was given, in order. As on Windows, a source need not be
// registered: the entry is made all the same, and only the viewer's text for
// it depends on the source's message file.
struct EventRecord {
    std::wstring source;
    WORD type;
    WORD category;
    DWORD eventId;
    std::vector<std::wstring> strings;
};
const std::vector<EventRecord>& ReportedEvents();

// ---- calls, faults, handles --------------------------------------------------------
// Every simulated API call, by function name, in order.
const std::vector<std::string>& Calls();
int CallCount(const std::string& function);
// The call `function` fails with `error` from its (skip + 1)-th call on, `times` times (-1: always).
void FailCall(const std::string& function, DWORD error, int skip = 0, int times = -1);
// Handles, searches, keys, process/thread handles, tokens and SIDs still open
// (mutex handles are counted apart), described for failure messages.
std::vector<std::string> OpenHandles();

// ---- rule sets and a second actor ------------------------------------------------------
// Where Windows and Wine differ (links opened as themselves, folders that cannot
// be renamed while something beneath is open, object namespaces, security
// descriptors), the simulation follows one of them. Windows after Reset().
enum class Rules { Windows, Wine };
void SetRules(Rules rules);
Rules CurrentRules();

// A standard (unelevated) program of the same user acting on the machine, under
// the rules chosen. Each answers the Win32 error it met (0: done) and changes
// nothing when it fails. Links made here are junctions for folders and
// symbolic links for files; hard links need an existing file.
DWORD UserRename(const std::wstring& from, const std::wstring& to);  // also moves a folder tree
DWORD UserMakeLink(const std::wstring& path, const std::wstring& target);
DWORD UserMakeHardLink(const std::wstring& path, const std::wstring& existing);
DWORD UserPutFile(const std::wstring& path, const std::string& bytes);  // creates or replaces
DWORD UserMakeFolder(const std::wstring& path);
DWORD UserDelete(const std::wstring& path);  // a file, a link or an empty folder
// A file symbolic link needs a privilege a standard user lacks; what such a
// user makes instead: a junction at the free name `path` into an object-manager
// folder of its own, each name there a symbolic link (name, target file; the
// target need not exist). Every open through such a name follows it, with
// FILE_FLAG_OPEN_REPARSE_POINT or without; it lists as its target; CREATE_NEW
// makes the target; DeleteFileW deletes the target; a handle's final path is
// the target's. Nothing else in the folder opens, lists or is made, the folder
// itself included. Under Wine's rules: ERROR_NOT_SUPPORTED.
DWORD UserMakeObjectFolder(const std::wstring& path, const std::vector<std::pair<std::wstring, std::wstring>>& links);

// Under Windows' rules the user's moves also meet:
// - a folder cannot be renamed or moved while anything beneath it is open
//   (ERROR_ACCESS_DENIED) or while it is itself open without FILE_SHARE_DELETE
//   (ERROR_SHARING_VIOLATION; the program's current folder counts as open so);
// - security: what the user may do where, ERROR_ACCESS_DENIED otherwise. Full:
//   create, change, rename and delete; CreateOnly: create new files and folders
//   (which are then the user's, Full) but not change what another account made;
//   None: nothing. After Reset(): Full beneath C:\Users\admin and C:\Setup,
//   CreateOnly beneath C:\Windows\Temp and C:\ProgramData, None elsewhere. A
//   folder the program made with a security descriptor decides for itself and
//   all beneath it: Full when its DACL allows writing to S-1-1-0, S-1-5-11,
//   S-1-5-32-545 or UserSid (a deny for them first: None), else None when it is
//   protected (SE_DACL_PROTECTED) and its parent's rule when not. What the
//   program made without one takes its parent's rule. The nearest rule up the
//   folders counts, checked where the object really lies (links followed).
// Wine enforces none of this: under its rules the user meets only share modes.
enum class UserAccess { Full, CreateOnly, None };
void SetUserAccess(const std::wstring& folder, UserAccess access);  // that folder and all beneath
UserAccess UserAccessOf(const std::wstring& path);  // the rule for a path (links followed along its folders)
inline const wchar_t* const UserSid = L"S-1-5-21-1004336348-1177238915-682003330-1001";

// Runs `action` right before the program's n-th system call from now (1: the
// next one), once; calls that child programs' scripts make do not count. 0: never.
void ActBeforeCall(int call, std::function<void()> action);

// ---- the program's end ------------------------------------------------------------
// Thrown by the program's n-th system call from now (1: the next one), as if it
// were killed or the power failed right there; calls that child programs'
// scripts make do not count. The test catches it where the process would end.
// A call that only gives something back (CloseHandle, RegCloseKey, ...) runs in
// a destructor, which cannot throw: the end comes with the next call instead.
struct ProcessEnded {
    std::string atCall;
};
void EndProcessAtCall(int call);  // 0: never
// What Windows does when the process ends, however it ends: every handle it
// held closes and its mutexes go. Files, registry and other programs' holds
// stay for the next run.
void EndProcess();

// ---- the program's resources -------------------------------------------------------------
void AddModuleResource(LPCWSTR type, WORD id, WORD language, const std::string& bytes);
void RemoveModuleResource(LPCWSTR type, WORD id, WORD language);

}  // namespace sim

// version.dll's functions, which the program reaches only through LoadLibraryW
// and GetProcAddress; declared here for the simulation's own tests.
DWORD GetFileVersionInfoSizeW(LPCWSTR file, LPDWORD handle);
BOOL GetFileVersionInfoW(LPCWSTR file, DWORD handle, DWORD length, LPVOID data);
BOOL VerQueryValueW(LPCVOID block, LPCWSTR subBlock, LPVOID* buffer, UINT* length);
