// Declarations of the Win32 subset that the program uses, for the native build.
// Names, types, values and semantics follow the Windows API; the definitions live
// in the simulated machine (sim_*.cpp). WCHAR is wchar_t here (32-bit): texts
// cross the 16-bit boundary only at resources, version blocks and ANSI output.
#pragma once

#include <cstddef>
#include <cstdint>

#define WINAPI
#define CALLBACK
#define APIENTRY

// An int, not a bool: test it for non-zero rather than comparing it with TRUE.
typedef int BOOL;
typedef unsigned char BYTE;
typedef uint16_t WORD;
typedef uint32_t DWORD;
// Fixed at 32 bits, because a native long is 64 bits wide on many 64-bit systems and would change
// structure layouts.
typedef int32_t LONG;
typedef uint32_t ULONG;
typedef unsigned int UINT;
typedef int INT;
typedef char CHAR;
typedef wchar_t WCHAR;
typedef WCHAR* LPWSTR;
typedef const WCHAR* LPCWSTR;
typedef CHAR* LPSTR;
typedef const CHAR* LPCSTR;
typedef void* HANDLE;
typedef void* LPVOID;
typedef void VOID;
// One byte, unlike the four-byte BOOL; the two are not interchangeable behind a pointer.
typedef BYTE BOOLEAN;
typedef const void* LPCVOID;
typedef DWORD* LPDWORD;
typedef BYTE* LPBYTE;
typedef LONG* PLONG;
typedef BOOL* PBOOL;
typedef BOOL* LPBOOL;
typedef WORD LANGID;
// Registry functions return their error code directly, so a result of 0 means success and
// GetLastError is not the place to look.
typedef LONG LSTATUS;
typedef DWORD REGSAM;
// As wide as a pointer, so a number can travel through a pointer parameter and back without loss.
typedef uintptr_t ULONG_PTR;
typedef intptr_t LONG_PTR;
typedef uintptr_t WPARAM;
typedef intptr_t LPARAM;
typedef size_t SIZE_T;

// The handle structures are declared but not defined, which makes each handle a distinct pointer
// type: passing an HWND for an HKEY does not compile. HANDLE is void* and gives no such
// protection.
struct HKEY__;
typedef HKEY__* HKEY;
typedef HKEY* PHKEY;
struct HWND__;
typedef HWND__* HWND;
struct HINSTANCE__;
typedef HINSTANCE__* HINSTANCE;
typedef HINSTANCE HMODULE;
struct HRSRC__;
typedef HRSRC__* HRSRC;
typedef HANDLE HGLOBAL;
typedef void* PSID;
typedef HANDLE* PHANDLE;
// Carries no parameter list; the result of GetProcAddress must be cast to the function's real
// signature before it is called.
typedef intptr_t(WINAPI* FARPROC)();
// Returning FALSE stops EnumWindows, which then returns FALSE itself.
typedef BOOL(CALLBACK* WNDENUMPROC)(HWND, LPARAM);

#define TRUE 1
#define FALSE 0
#define MAX_PATH 260
// All bits set, not null. CreateFileW and FindFirstFileW report failure with it, so a null check
// misses the failure; CreateMutexW and CreateEventW return null instead.
#define INVALID_HANDLE_VALUE ((HANDLE)(LONG_PTR)-1)
#define INFINITE 0xFFFFFFFFu

// LOWORD and HIWORD split a packed version: 0x00010002 gives 2 and 1. HIWORD cuts to 16 bits after
// the shift, so higher bits of a 64-bit value are dropped.
#define LOWORD(l) ((WORD)((DWORD_PTR_CAST(l)) & 0xffff))
#define HIWORD(l) ((WORD)((DWORD_PTR_CAST(l)) >> 16))
#define DWORD_PTR_CAST(l) ((ULONG_PTR)(l))
// The sublanguage sits above the ten bits of the primary language: (0x09, 0x01) gives 0x0409.
#define MAKELANGID(p, s) ((WORD)((((WORD)(s)) << 10) | (WORD)(p)))
// Carries a 16-bit number in place of a string pointer. It must never be dereferenced; test with
// IS_INTRESOURCE before treating a resource name or type as text.
#define MAKEINTRESOURCEW(i) ((LPWSTR)((ULONG_PTR)((WORD)(i))))
#define IS_INTRESOURCE(r) ((((ULONG_PTR)(r)) >> 16) == 0)

// Errors
#define ERROR_SUCCESS 0L
// The list is not in numeric order, so search by value before adding a code.
#define ERROR_FILE_NOT_FOUND 2L
#define ERROR_PATH_NOT_FOUND 3L
#define ERROR_BAD_FORMAT 11L
#define ERROR_INVALID_SECURITY_DESCR 1338L
#define ERROR_ACCESS_DENIED 5L
#define ERROR_INVALID_HANDLE 6L
#define ERROR_NOT_ENOUGH_MEMORY 8L
#define ERROR_INVALID_DATA 13L
#define ERROR_WRITE_PROTECT 19L
#define ERROR_WRITE_FAULT 29L
#define ERROR_SHARING_VIOLATION 32L
#define ERROR_HANDLE_DISK_FULL 39L
#define ERROR_DISK_FULL 112L
#define ERROR_MOD_NOT_FOUND 126L
#define ERROR_FILE_EXISTS 80L
#define ERROR_INVALID_PARAMETER 87L
#define ERROR_INSUFFICIENT_BUFFER 122L
#define ERROR_INVALID_NAME 123L
#define ERROR_PROC_NOT_FOUND 127L
#define ERROR_DIR_NOT_EMPTY 145L
#define ERROR_ALREADY_EXISTS 183L
// The registry's answer to a buffer that is too small; many other calls use
// ERROR_INSUFFICIENT_BUFFER for that.
#define ERROR_MORE_DATA 234L
// Ends a RegEnumKeyExW loop, as ERROR_NO_MORE_FILES ends a FindNextFileW loop. Any other code
// there is a real failure.
#define ERROR_NO_MORE_ITEMS 259L
#define ERROR_NO_MORE_FILES 18L
#define ERROR_NO_TOKEN 1008L
#define ERROR_KEY_DELETED 1018L
// The version functions use this one for a file without the magic header, and the next for a bad
// block or an entry that is not there.
#define ERROR_RESOURCE_DATA_NOT_FOUND 1812L
#define ERROR_RESOURCE_TYPE_NOT_FOUND 1813L
#define ERROR_RESOURCE_NAME_NOT_FOUND 1814L
#define ERROR_RESOURCE_LANG_NOT_FOUND 1815L
#define ERROR_INSTALL_USEREXIT 1602L
#define ERROR_INVALID_WINDOW_HANDLE 1400L

// Registry
#define HKEY_CURRENT_USER ((HKEY)(ULONG_PTR)0x80000001u)
// A root key is a fixed value rather than an opened key. The unsigned constant is zero-extended
// when pointers have 64 bits.
#define HKEY_LOCAL_MACHINE ((HKEY)(ULONG_PTR)0x80000002u)
#define KEY_QUERY_VALUE 0x0001
#define KEY_SET_VALUE 0x0002
#define KEY_CREATE_SUB_KEY 0x0004
#define KEY_ENUMERATE_SUB_KEYS 0x0008
#define KEY_NOTIFY 0x0010
// Query, enumerate and notify (0x19) together with READ_CONTROL (0x20000).
#define KEY_READ 0x20019
#define KEY_WRITE 0x20006
#define KEY_ALL_ACCESS 0xF003F
#define REG_NONE 0
#define REG_SZ 1
// The text may hold %NAME% parts, which a query returns unexpanded; ExpandEnvironmentStringsW
// resolves them.
#define REG_EXPAND_SZ 2
#define REG_BINARY 3
#define REG_DWORD 4
#define REG_MULTI_SZ 7

// Files
#define GENERIC_READ 0x80000000u
#define GENERIC_WRITE 0x40000000u
#define FILE_SHARE_READ 0x00000001
#define FILE_SHARE_WRITE 0x00000002
#define FILE_SHARE_DELETE 0x00000004
// The five dispositions are alternatives, not bits, and must not be combined.
#define CREATE_NEW 1
#define CREATE_ALWAYS 2
#define OPEN_EXISTING 3
#define OPEN_ALWAYS 4
#define TRUNCATE_EXISTING 5
#define FILE_ATTRIBUTE_READONLY 0x00000001
#define FILE_ATTRIBUTE_HIDDEN 0x00000002
#define FILE_ATTRIBUTE_SYSTEM 0x00000004
#define FILE_ATTRIBUTE_DIRECTORY 0x00000010
#define FILE_ATTRIBUTE_ARCHIVE 0x00000020
#define FILE_ATTRIBUTE_NORMAL 0x00000080
// Has every bit set, so compare with it before testing a single attribute; otherwise a missing
// file looks like a directory.
#define INVALID_FILE_ATTRIBUTES ((DWORD)-1)
#define FILE_ATTRIBUTE_REPARSE_POINT 0x00000400
// The same bit as GENERIC_READ. This one belongs in CreateFileW's flags argument, the other in its
// access argument.
#define FILE_FLAG_WRITE_THROUGH 0x80000000u
// CreateFileW needs this flag to open a directory. Together with the next one it opens a link
// itself instead of its target.
#define FILE_FLAG_BACKUP_SEMANTICS 0x02000000u
#define FILE_FLAG_OPEN_REPARSE_POINT 0x00200000u
#define DELETE 0x00010000u
#define SYNCHRONIZE 0x00100000u
#define FILE_LIST_DIRECTORY 0x0001
#define FILE_READ_ATTRIBUTES 0x0080
#define FILE_ALL_ACCESS 0x001F01FFu
#define GENERIC_ALL 0x10000000u
#define FILE_NAME_NORMALIZED 0x0
#define VOLUME_NAME_DOS 0x0
#define LOAD_LIBRARY_SEARCH_SYSTEM32 0x00000800
#define FILE_BEGIN 0
#define FILE_CURRENT 1
#define FILE_END 2
// Also a possible low half of a valid position in a large file, so GetLastError has to settle
// whether the call failed.
#define INVALID_SET_FILE_POINTER ((DWORD)-1)
#define FILE_TYPE_UNKNOWN 0x0000
#define FILE_TYPE_DISK 0x0001
#define FILE_TYPE_CHAR 0x0002
#define FILE_TYPE_PIPE 0x0003
// Takes effect only together with SECURITY_SQOS_PRESENT. Both share their values with access
// rights (DELETE and SYNCHRONIZE) but belong in the flags argument.
#define SECURITY_IDENTIFICATION 0x00010000u
#define SECURITY_SQOS_PRESENT 0x00100000u

// Processes, waiting, windows
#define WAIT_OBJECT_0 0x00000000u
#define WAIT_TIMEOUT 0x00000102u
#define WAIT_FAILED 0xFFFFFFFFu
// A process may also exit with 259, so wait on its handle rather than take this code as proof that
// it still runs.
#define STILL_ACTIVE 259
#define STARTF_USESHOWWINDOW 0x00000001
#define STARTF_USESIZE 0x00000002
#define STARTF_USEPOSITION 0x00000004
#define SW_HIDE 0
#define SW_SHOWNORMAL 1
#define MB_OK 0x00000000u
#define MB_ICONERROR 0x00000010u
#define MB_ICONINFORMATION 0x00000040u
#define IDOK 1
#define SPI_GETFOREGROUNDLOCKTIMEOUT 0x2000
// Passes the new time-out in pvParam itself, whereas the get action writes through pvParam.
#define SPI_SETFOREGROUNDLOCKTIMEOUT 0x2001
#define ASFW_ANY ((DWORD)-1)

// Security
#define TOKEN_DUPLICATE 0x0002
#define TOKEN_QUERY 0x0008
// The outer braces fill SID_IDENTIFIER_AUTHORITY and the inner ones its Value array, so this works
// as an initialiser but not in an assignment.
#define SECURITY_NT_AUTHORITY                                                                                          \
    {                                                                                                                  \
        {                                                                                                              \
            0, 0, 0, 0, 0, 5                                                                                           \
        }                                                                                                              \
    }
// With the next constant this forms the administrators group S-1-5-32-544 (0x20 is 32, 0x220 is
// 544), which takes two sub-authorities.
#define SECURITY_BUILTIN_DOMAIN_RID 0x00000020
#define DOMAIN_ALIAS_RID_ADMINS 0x00000220
#define SE_GROUP_MANDATORY 0x00000001
#define SE_GROUP_ENABLED_BY_DEFAULT 0x00000002
#define SE_GROUP_ENABLED 0x00000004
// Such a group is listed in the token but can only deny access, so CheckTokenMembership does not
// count it as membership.
#define SE_GROUP_USE_FOR_DENY_ONLY 0x00000010
#define SECURITY_LOCAL_SYSTEM_RID 0x00000012
#define SECURITY_DESCRIPTOR_REVISION 1
#define ACL_REVISION 2
#define SE_DACL_PRESENT 0x0004
// Keeps entries inherited from the parent folder out of the DACL.
#define SE_DACL_PROTECTED 0x1000
#define ACCESS_ALLOWED_ACE_TYPE 0x0
// Files inherit through this flag and folders through the next; 0x3 covers both.
#define OBJECT_INHERIT_ACE 0x1
#define CONTAINER_INHERIT_ACE 0x2
#define SE_GROUP_OWNER 0x00000008
#define OWNER_SECURITY_INFORMATION 0x00000001
#define DACL_SECURITY_INFORMATION 0x00000004
#define READ_CONTROL 0x00020000
#define FILE_PERSISTENT_ACLS 0x00000008

// Resources, languages, code pages
#define RT_ICON MAKEINTRESOURCEW(3)
#define RT_STRING MAKEINTRESOURCEW(6)
#define RT_RCDATA MAKEINTRESOURCEW(10)
#define RT_GROUP_ICON MAKEINTRESOURCEW(14)
// FindModuleResource in sim_version.cpp is asked for this type by its plain number, 16.
#define RT_VERSION MAKEINTRESOURCEW(16)
#define RT_MANIFEST MAKEINTRESOURCEW(24)
#define LANG_NEUTRAL 0x00
#define LANG_ENGLISH 0x09
#define LANG_GERMAN 0x07
#define LANG_JAPANESE 0x11
#define SUBLANG_DEFAULT 0x01
#define SUBLANG_ENGLISH_US 0x01
#define CP_ACP 0
#define CP_UTF8 65001

// nLength must hold the structure's size before the structure is passed on.
struct SECURITY_ATTRIBUTES {
    DWORD nLength;
    LPVOID lpSecurityDescriptor;
    BOOL bInheritHandle;
};
typedef SECURITY_ATTRIBUTES* LPSECURITY_ATTRIBUTES;

// One 64-bit count split in two. Join it as high << 32 | low; the structure is only four-byte
// aligned, so do not read it through a 64-bit pointer.
struct FILETIME {
    DWORD dwLowDateTime;
    DWORD dwHighDateTime;
};

typedef DWORD ACCESS_MASK;
typedef WORD SECURITY_DESCRIPTOR_CONTROL;
// Only the 8-byte header. The entries follow directly in the same memory, and AclSize covers both.
struct ACL {
    BYTE AclRevision;
    BYTE Sbz1;
    WORD AclSize;
    WORD AceCount;
    WORD Sbz2;
};
typedef ACL* PACL;
struct ACE_HEADER {
    BYTE AceType;
    BYTE AceFlags;
    WORD AceSize;
};
// SidStart is just the first four bytes of the SID, which runs on past the structure. An entry for
// a 16-byte SID takes 12 - 4 + 16 = 24 bytes, so an ACL with that one entry needs 32.
struct ACCESS_ALLOWED_ACE {
    ACE_HEADER Header;
    ACCESS_MASK Mask;
    DWORD SidStart;
};
// The absolute form; the program builds no other.
struct SECURITY_DESCRIPTOR {
    BYTE Revision;
    BYTE Sbz1;
    SECURITY_DESCRIPTOR_CONTROL Control;
    // This and the other pointers refer to memory owned elsewhere, which must outlive the
    // descriptor.
    PSID Owner;
    PSID Group;
    PACL Sacl;
    // With SE_DACL_PRESENT set, null here grants everyone full access, while an ACL without
    // entries grants none.
    PACL Dacl;
};
typedef void* PSECURITY_DESCRIPTOR;

struct BY_HANDLE_FILE_INFORMATION {
    DWORD dwFileAttributes;
    FILETIME ftCreationTime;
    FILETIME ftLastAccessTime;
    FILETIME ftLastWriteTime;
    // Together with both halves of the file index this tells whether two open handles refer to the
    // same file.
    DWORD dwVolumeSerialNumber;
    DWORD nFileSizeHigh;
    DWORD nFileSizeLow;
    DWORD nNumberOfLinks;
    DWORD nFileIndexHigh;
    DWORD nFileIndexLow;
};
typedef BY_HANDLE_FILE_INFORMATION* LPBY_HANDLE_FILE_INFORMATION;

struct OSVERSIONINFOW {
    // Must be set to the structure's size before GetVersionExW is called.
    DWORD dwOSVersionInfoSize;
    DWORD dwMajorVersion;
    DWORD dwMinorVersion;
    DWORD dwBuildNumber;
    DWORD dwPlatformId;
    WCHAR szCSDVersion[128];
};
typedef OSVERSIONINFOW* LPOSVERSIONINFOW;

struct SYSTEMTIME {
    WORD wYear;
    WORD wMonth;
    // Stands between month and day, which is easy to miss in a positional initialiser. Sunday is
    // 0.
    WORD wDayOfWeek;
    WORD wDay;
    WORD wHour;
    WORD wMinute;
    WORD wSecond;
    WORD wMilliseconds;
};
typedef SYSTEMTIME* LPSYSTEMTIME;

struct WIN32_FIND_DATAW {
    DWORD dwFileAttributes;
    FILETIME ftCreationTime;
    FILETIME ftLastAccessTime;
    FILETIME ftLastWriteTime;
    DWORD nFileSizeHigh;
    DWORD nFileSizeLow;
    DWORD dwReserved0;
    DWORD dwReserved1;
    // The bare name without its folder. A search with a wildcard may also return "." and "..",
    // which a recursive walk has to skip.
    WCHAR cFileName[MAX_PATH];
    WCHAR cAlternateFileName[14];
};
typedef WIN32_FIND_DATAW* LPWIN32_FIND_DATAW;

struct STARTUPINFOW {
    // Set to the structure's size, with unused fields zeroed. Fields such as wShowWindow count
    // only when their STARTF bit is in dwFlags.
    DWORD cb;
    LPWSTR lpReserved;
    LPWSTR lpDesktop;
    LPWSTR lpTitle;
    DWORD dwX;
    DWORD dwY;
    DWORD dwXSize;
    DWORD dwYSize;
    DWORD dwXCountChars;
    DWORD dwYCountChars;
    DWORD dwFillAttribute;
    DWORD dwFlags;
    WORD wShowWindow;
    WORD cbReserved2;
    LPBYTE lpReserved2;
    HANDLE hStdInput;
    HANDLE hStdOutput;
    HANDLE hStdError;
};
typedef STARTUPINFOW* LPSTARTUPINFOW;

// The caller owns both handles and closes each of them, even when it needs only the process.
struct PROCESS_INFORMATION {
    HANDLE hProcess;
    HANDLE hThread;
    DWORD dwProcessId;
    DWORD dwThreadId;
};
typedef PROCESS_INFORMATION* LPPROCESS_INFORMATION;

struct SID_IDENTIFIER_AUTHORITY {
    BYTE Value[6];
};
typedef SID_IDENTIFIER_AUTHORITY* PSID_IDENTIFIER_AUTHORITY;

// Thirteen DWORDs, 52 bytes, in the order VersionBlock writes them. VerQueryValueW hands out a
// pointer straight into the raw bytes, so neither order nor width may change.
struct VS_FIXEDFILEINFO {
    DWORD dwSignature;
    DWORD dwStrucVersion;
    DWORD dwFileVersionMS;
    DWORD dwFileVersionLS;
    DWORD dwProductVersionMS;
    DWORD dwProductVersionLS;
    DWORD dwFileFlagsMask;
    DWORD dwFileFlags;
    DWORD dwFileOS;
    DWORD dwFileType;
    DWORD dwFileSubtype;
    DWORD dwFileDateMS;
    DWORD dwFileDateLS;
};

// kernel32: errors, folders, modules
DWORD GetLastError();
void SetLastError(DWORD error);
// Returns the length without the closing zero on success, but the size needed with it when the
// buffer is too small; a result not below `length` means nothing usable was written.
DWORD GetCurrentDirectoryW(DWORD length, LPWSTR buffer);
BOOL SetCurrentDirectoryW(LPCWSTR path);
// Differs from the folder functions: a path that is too long is cut, and the return value equals
// `length`.
DWORD GetModuleFileNameW(HMODULE module, LPWSTR buffer, DWORD length);
HMODULE GetModuleHandleW(LPCWSTR name);
FARPROC GetProcAddress(HMODULE module, LPCSTR name);
HMODULE LoadLibraryW(LPCWSTR name);
BOOL FreeLibrary(HMODULE module);
DWORD GetTempPathW(DWORD length, LPWSTR buffer);
UINT GetWindowsDirectoryW(LPWSTR buffer, UINT length);
UINT GetSystemDirectoryW(LPWSTR buffer, UINT length);
DWORD ExpandEnvironmentStringsW(LPCWSTR source, LPWSTR destination, DWORD length);

// kernel32: files and searches
HANDLE CreateFileW(LPCWSTR name, DWORD access, DWORD shareMode, LPSECURITY_ATTRIBUTES security, DWORD disposition,
                   DWORD flags, HANDLE templateFile);
BOOL WriteFile(HANDLE file, LPCVOID data, DWORD length, LPDWORD written, void* overlapped);
// At the end of a file this succeeds with zero bytes read, so a loop must check the count as well
// as the result.
BOOL ReadFile(HANDLE file, LPVOID data, DWORD length, LPDWORD read, void* overlapped);
DWORD SetFilePointer(HANDLE file, LONG distance, PLONG distanceHigh, DWORD method);
DWORD GetFileSize(HANDLE file, LPDWORD sizeHigh);
BOOL CloseHandle(HANDLE handle);
// Cuts or extends the file at the current position, so SetFilePointer comes first.
BOOL SetEndOfFile(HANDLE file);
BOOL GetFileInformationByHandle(HANDLE file, LPBY_HANDLE_FILE_INFORMATION information);
DWORD GetFileType(HANDLE file);
DWORD GetLongPathNameW(LPCWSTR shortPath, LPWSTR longPath, DWORD length);
BOOL DeleteFileW(LPCWSTR name);
BOOL RemoveDirectoryW(LPCWSTR name);
BOOL CreateDirectoryW(LPCWSTR name, LPSECURITY_ATTRIBUTES security);
DWORD GetFileAttributesW(LPCWSTR name);
BOOL SetFileAttributesW(LPCWSTR name, DWORD attributes);
HANDLE FindFirstFileW(LPCWSTR pattern, LPWIN32_FIND_DATAW data);
BOOL FindNextFileW(HANDLE search, LPWIN32_FIND_DATAW data);
// Search handles are closed here, not with CloseHandle.
BOOL FindClose(HANDLE search);

// kernel32: system information, time, text
BOOL GetVersionExW(LPOSVERSIONINFOW info);
HANDLE GetCurrentProcess();
BOOL IsWow64Process(HANDLE process, PBOOL wow64);
LANGID GetUserDefaultLangID();
void GetLocalTime(LPSYSTEMTIME time);
// With outSize 0 it returns the size needed. A length of -1 includes the closing zero in the
// count. For CP_UTF8 the last two arguments must be null.
int WideCharToMultiByte(UINT codePage, DWORD flags, LPCWSTR text, int length, LPSTR out, int outSize,
                        LPCSTR defaultChar, LPBOOL usedDefault);
void Sleep(DWORD milliseconds);

// kernel32: resources
HRSRC FindResourceW(HMODULE module, LPCWSTR name, LPCWSTR type);
// Takes type before name, the reverse of FindResourceW. Both are LPCWSTR, so the compiler does not
// catch a swap.
HRSRC FindResourceExW(HMODULE module, LPCWSTR type, LPCWSTR name, WORD language);
HGLOBAL LoadResource(HMODULE module, HRSRC resource);
LPVOID LockResource(HGLOBAL data);
DWORD SizeofResource(HMODULE module, HRSRC resource);

// kernel32: objects, devices, processes
HANDLE CreateMutexW(LPSECURITY_ATTRIBUTES security, BOOL initialOwner, LPCWSTR name);
// When the named object already exists, the handle is still valid and only GetLastError says
// ERROR_ALREADY_EXISTS. CreateMutexW behaves the same way.
HANDLE CreateEventW(LPSECURITY_ATTRIBUTES security, BOOL manualReset, BOOL initialState, LPCWSTR name);
BOOL GetVolumePathNameW(LPCWSTR path, LPWSTR volumePath, DWORD length);
BOOL GetVolumeInformationW(LPCWSTR root, LPWSTR volumeName, DWORD volumeNameSize, LPDWORD serialNumber,
                           LPDWORD maximumComponentLength, LPDWORD fileSystemFlags, LPWSTR fileSystemName,
                           DWORD fileSystemNameSize);
DWORD QueryDosDeviceW(LPCWSTR deviceName, LPWSTR targetPath, DWORD length);
// commandLine must be a writable buffer, never a literal, because the call may modify it.
BOOL CreateProcessW(LPCWSTR applicationName, LPWSTR commandLine, LPSECURITY_ATTRIBUTES processAttributes,
                    LPSECURITY_ATTRIBUTES threadAttributes, BOOL inheritHandles, DWORD creationFlags,
                    LPVOID environment, LPCWSTR currentDirectory, LPSTARTUPINFOW startupInfo,
                    LPPROCESS_INFORMATION processInformation);
DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds);
BOOL GetExitCodeProcess(HANDLE process, LPDWORD exitCode);

// user32
int LoadStringW(HINSTANCE instance, UINT id, LPWSTR buffer, int length);
int MessageBoxW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type);
HWND FindWindowW(LPCWSTR className, LPCWSTR windowName);
BOOL SetForegroundWindow(HWND window);
BOOL AllowSetForegroundWindow(DWORD processId);
HWND GetForegroundWindow();
DWORD GetWindowThreadProcessId(HWND window, LPDWORD processId);
BOOL EnumWindows(WNDENUMPROC callback, LPARAM parameter);
BOOL AttachThreadInput(DWORD attach, DWORD attachTo, BOOL doAttach);
BOOL SystemParametersInfoW(UINT action, UINT uiParam, LPVOID pvParam, UINT winIni);

// advapi32: registry
LSTATUS RegOpenKeyW(HKEY key, LPCWSTR subKey, PHKEY result);
LSTATUS RegOpenKeyExW(HKEY key, LPCWSTR subKey, DWORD options, REGSAM access, PHKEY result);
// dataSize counts bytes, not characters, and stored text may lack its closing zero, so terminate
// it before use.
LSTATUS RegQueryValueExW(HKEY key, LPCWSTR valueName, LPDWORD reserved, LPDWORD type, LPBYTE data, LPDWORD dataSize);
// nameLength goes in as the buffer size and comes out as the name's length, so reset it before
// each call. Deleting keys while counting the index upwards skips some.
LSTATUS RegEnumKeyExW(HKEY key, DWORD index, LPWSTR name, LPDWORD nameLength, LPDWORD reserved, LPWSTR className,
                      LPDWORD classLength, FILETIME* lastWriteTime);
LSTATUS RegDeleteKeyW(HKEY key, LPCWSTR subKey);
LSTATUS RegCloseKey(HKEY key);

// advapi32: security
BOOL AllocateAndInitializeSid(PSID_IDENTIFIER_AUTHORITY authority, BYTE subAuthorityCount, DWORD sub0, DWORD sub1,
                              DWORD sub2, DWORD sub3, DWORD sub4, DWORD sub5, DWORD sub6, DWORD sub7, PSID* sid);
// Returns null on success, the opposite of most calls here.
void* FreeSid(PSID sid);
BOOL CheckTokenMembership(HANDLE token, PSID sid, PBOOL isMember);
DWORD GetLengthSid(PSID sid);
BOOL InitializeSecurityDescriptor(PSECURITY_DESCRIPTOR descriptor, DWORD revision);
BOOL SetSecurityDescriptorDacl(PSECURITY_DESCRIPTOR descriptor, BOOL present, PACL dacl, BOOL defaulted);
BOOL SetSecurityDescriptorControl(PSECURITY_DESCRIPTOR descriptor, SECURITY_DESCRIPTOR_CONTROL mask,
                                  SECURITY_DESCRIPTOR_CONTROL bits);
// Runs before AddAccessAllowedAceEx, with a length that already has room for every entry to be
// added.
BOOL InitializeAcl(PACL acl, DWORD length, DWORD revision);
BOOL AddAccessAllowedAceEx(PACL acl, DWORD revision, DWORD flags, DWORD mask, PSID sid);
BOOL SetSecurityDescriptorOwner(PSECURITY_DESCRIPTOR descriptor, PSID owner, BOOL defaulted);
// The descriptor comes back in a form only the Get* functions below read.
BOOL GetKernelObjectSecurity(HANDLE handle, DWORD requested, PSECURITY_DESCRIPTOR descriptor, DWORD length,
                             LPDWORD needed);
// Owner and DACL come back as pointers into the descriptor, so its buffer must stay alive and they
// are not freed separately.
BOOL GetSecurityDescriptorOwner(PSECURITY_DESCRIPTOR descriptor, PSID* owner, LPBOOL defaulted);
BOOL GetSecurityDescriptorDacl(PSECURITY_DESCRIPTOR descriptor, LPBOOL present, PACL* dacl, LPBOOL defaulted);
BOOL GetSecurityDescriptorControl(PSECURITY_DESCRIPTOR descriptor, SECURITY_DESCRIPTOR_CONTROL* control,
                                  LPDWORD revision);
BOOL GetAce(PACL acl, DWORD index, LPVOID* ace);
BOOL EqualSid(PSID first, PSID second);

// advapi32: event log
#define EVENTLOG_SUCCESS 0x0000
#define EVENTLOG_ERROR_TYPE 0x0001
#define EVENTLOG_WARNING_TYPE 0x0002
#define EVENTLOG_INFORMATION_TYPE 0x0004
HANDLE RegisterEventSourceW(LPCWSTR server, LPCWSTR source);
// Closes the handle from RegisterEventSourceW; CloseHandle is not meant for it.
BOOL DeregisterEventSource(HANDLE eventLog);
// stringCount must match the number of pointers in `strings`, as the array has no end mark.
BOOL ReportEventW(HANDLE eventLog, WORD type, WORD category, DWORD eventId, PSID user, WORD stringCount, DWORD dataSize,
                  LPCWSTR* strings, LPVOID data);

// version.dll is not imported: the program takes these three from the system
// folder's copy at run time (LoadLibraryW, GetProcAddress). Their simulated
// definitions are declared for the simulation's own tests in sim_control.h.
