// The machine's identity: OS version, WOW64, language, code page, clock,
// environment, the well-known folders and the program's own module.
#include <set>

#include "platform/sim/sim_internal.h"

namespace sim::detail {
namespace {

// Answers what a program asks about the machine it runs on: version, language, clock, folders,
// environment, modules and volumes. The setters in sim write to M().system and the Win32 functions
// read it at each call, so an answer can be changed in the middle of a run. Module handles are
// fixed numbers that GetModuleHandleW and LoadLibraryW give out and GetProcAddress compares. Some
// kernel32 functions can be reached through GetProcAddress alone, where a test can also hide them.
// Arguments outside the model mostly end in Unmodelled.
DWORD BuildOf(DWORD major, DWORD minor)
{
    static const struct {
        DWORD major, minor, build;
    } builds[] = {{4, 0, 1381}, {5, 0, 2195}, {5, 1, 2600}, {5, 2, 3790},  {6, 0, 6002},
                  {6, 1, 7601}, {6, 2, 9200}, {6, 3, 9600}, {10, 0, 19045}};
    for (const auto& b : builds)
        if (b.major == major && b.minor == minor)
            return b.build;
    return 0;
}

// January and February count as part of the year before, which puts the leap day at a year's end.
// For 1 January 2000, y is 1999 and the sum 1999 + 499 - 19 + 4 + 0 + 1 = 2484, which leaves 6, a
// Saturday, as Sunday is 0. The month must be 1 to 12, since it indexes the table.
WORD DayOfWeek(int y, int m, int d)
{
    static const int t[] = {0, 3, 2, 5, 0, 3, 5, 1, 4, 6, 2, 4};
    if (m < 3)
        y -= 1;
    return static_cast<WORD>((y + y / 4 - y / 100 + y / 400 + t[m - 1] + d) % 7);
}

// Copies a folder text with the size conventions of GetTempPathW and its kin.
DWORD FolderOut(const std::wstring& text, LPWSTR buffer, DWORD length)
{
    // An empty text stands for a folder the machine does not have, and makes the call fail.
    if (text.empty()) {
        SetError(ERROR_PATH_NOT_FOUND);
        return 0;
    }
    // The two results count differently: C:\Windows gives 10 when it fits, without the terminator,
    // and 11 when it does not, with it. A result not below the buffer's length thus means that the
    // buffer was too small.
    if (!CopyOut(text, buffer, length))
        return static_cast<DWORD>(text.size() + 1);
    return static_cast<DWORD>(text.size());
}

HMODULE NtdllModule()
{
    return reinterpret_cast<HMODULE>(static_cast<uintptr_t>(0x7FD00000));
}

}  // namespace

// Names match without regard to case. The found flag separates a variable set to an empty text
// from one that is not set, and must not be null.
std::wstring EnvironmentValue(const std::wstring& name, bool* found)
{
    for (const auto& [key, value] : M().system.environment)
        if (SameNoCase(key, name)) {
            *found = true;
            return value;
        }
    *found = false;
    return {};
}

UINT AnsiCodePage()
{
    return M().system.codePage;
}
LANGID UserLanguage()
{
    return M().system.language;
}
std::wstring ModulePath()
{
    return M().system.modulePath;
}

}  // namespace sim::detail

namespace sim {

using detail::EnsureMachine;
using detail::M;

void SetOsVersion(DWORD major, DWORD minor)
{
    EnsureMachine();
    M().system.major = major;
    M().system.minor = minor;
}
void SetWow64(bool wow64)
{
    EnsureMachine();
    M().system.wow64 = wow64;
}
// The set holds the exceptions, so a name is exported unless it was taken out here. This cannot
// add a function that GetProcAddress does not know.
void SetKernelExport(const std::string& function, bool exported)
{
    detail::EnsureMachine();
    if (exported)
        detail::M().system.unexported.erase(function);
    else
        detail::M().system.unexported.insert(function);
}

std::optional<DWORD> DefaultDllDirectories()
{
    detail::EnsureMachine();
    return detail::M().system.defaultDllDirectories;
}

std::optional<std::wstring> DllDirectory()
{
    detail::EnsureMachine();
    return detail::M().system.dllDirectory;
}

std::vector<std::wstring> LoadedLibraries()
{
    detail::EnsureMachine();
    return detail::M().system.loadedLibraries;
}

// A second switch beside SetKernelExport: GetProcAddress finds IsWow64Process only while both
// allow it.
void SetIsWow64ProcessExported(bool exported)
{
    EnsureMachine();
    M().system.wow64Exported = exported;
}
void SetUserLangId(LANGID language)
{
    EnsureMachine();
    M().system.language = language;
}
void SetAnsiCodePage(UINT codePage)
{
    EnsureMachine();
    M().system.codePage = codePage;
}
void SetLocalTime(WORD year, WORD month, WORD day, WORD hour, WORD minute, WORD second)
{
    EnsureMachine();
    // SYSTEMTIME has the day of the week between month and day, hence the order. The clock stands
    // still at this time; Sleep does not move it.
    M().system.time = SYSTEMTIME{year, month, detail::DayOfWeek(year, month, day), day, hour, minute, second, 0};
}
void SetModulePath(const std::wstring& path)
{
    EnsureMachine();
    M().system.modulePath = path;
}
void SetTempPath(const std::wstring& text)
{
    EnsureMachine();
    M().system.tempPath = text;
}
void SetWindowsFolder(const std::wstring& text)
{
    EnsureMachine();
    M().system.windowsFolder = text;
}
// A match in any case has its value replaced and keeps the spelling of its first name; otherwise
// the variable is added at the end.
void SetEnvironment(const std::wstring& name, const std::wstring& value)
{
    EnsureMachine();
    for (auto& [key, old] : M().system.environment)
        if (detail::SameNoCase(key, name)) {
            old = value;
            return;
        }
    M().system.environment.emplace_back(name, value);
}
DWORD SleptMilliseconds()
{
    EnsureMachine();
    return M().system.slept;
}

}  // namespace sim

using namespace sim::detail;

BOOL GetVersionExW(LPOSVERSIONINFOW info)
{
    if (Enter("GetVersionExW"))
        return FALSE;
    if (!info || info->dwOSVersionInfoSize != sizeof(OSVERSIONINFOW))
        Unmodelled("GetVersionExW", "a structure other than OSVERSIONINFOW");
    info->dwMajorVersion = M().system.major;
    info->dwMinorVersion = M().system.minor;
    // Follows from the version pair, so 6.1 gives 7601, and a pair that BuildOf does not list
    // gives 0.
    info->dwBuildNumber = BuildOf(M().system.major, M().system.minor);
    info->dwPlatformId = 2;  // VER_PLATFORM_WIN32_NT
    info->szCSDVersion[0] = L'\0';
    return TRUE;
}

HANDLE GetCurrentProcess()
{
    // The result is dropped because this call has no failure to report; it is still logged and
    // counted.
    Enter("GetCurrentProcess");
    return CurrentProcessPseudo();
}

BOOL IsWow64Process(HANDLE process, PBOOL wow64)
{
    if (Enter("IsWow64Process"))
        return FALSE;
    if (!wow64 || process != CurrentProcessPseudo())
        Unmodelled("IsWow64Process", "a handle other than the current process or no place for the answer");
    *wow64 = M().system.wow64 ? TRUE : FALSE;
    return TRUE;
}

LANGID GetUserDefaultLangID()
{
    Enter("GetUserDefaultLangID");
    return M().system.language;
}

void GetLocalTime(LPSYSTEMTIME time)
{
    Enter("GetLocalTime");
    if (time)
        *time = M().system.time;
}

void Sleep(DWORD milliseconds)
{
    Enter("Sleep");
    // Adds up the time instead of waiting, so tests run at full speed and read the sum from
    // SleptMilliseconds.
    M().system.slept += milliseconds;
}

DWORD GetTempPathW(DWORD length, LPWSTR buffer)
{
    if (Enter("GetTempPathW"))
        return 0;
    return FolderOut(M().system.tempPath, buffer, length);
}

UINT GetWindowsDirectoryW(LPWSTR buffer, UINT length)
{
    if (Enter("GetWindowsDirectoryW"))
        return 0;
    return FolderOut(M().system.windowsFolder, buffer, length);
}

UINT GetSystemDirectoryW(LPWSTR buffer, UINT length)
{
    if (Enter("GetSystemDirectoryW"))
        return 0;
    return FolderOut(M().system.systemFolder, buffer, length);
}

DWORD ExpandEnvironmentStringsW(LPCWSTR source, LPWSTR destination, DWORD length)
{
    if (Enter("ExpandEnvironmentStringsW"))
        return 0;
    if (!source) {
        SetError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    std::wstring in(source), out;
    size_t i = 0;
    while (i < in.size()) {
        if (in[i] == L'%') {
            size_t end = in.find(L'%', i + 1);
            // A name needs at least one character, so in %% the first sign is copied as it stands,
            // and so is a % without a partner.
            if (end != std::wstring::npos && end > i + 1) {
                bool found = false;
                std::wstring value = EnvironmentValue(in.substr(i + 1, end - i - 1), &found);
                if (found) {
                    // The value goes straight to the output and is not scanned again, so a %NAME%
                    // inside it stays unexpanded.
                    out += value;
                    i = end + 1;
                    continue;
                }
                // An unknown name stays as written; its closing % may open the next one.
                out += in.substr(i, end - i);
                // Stays on the closing % instead of passing it: with A unset and B set to x, %A%B%
                // becomes %Ax.
                i = end;
                continue;
            }
        }
        out += in[i++];
    }
    // Counts the terminator and is returned whether or not the text fitted. The caller has to
    // compare it with its length, as a buffer that is too small is left unwritten.
    DWORD needed = static_cast<DWORD>(out.size() + 1);
    if (destination && length >= needed)
        CopyOut(out, destination, length);
    return needed;
}

HMODULE GetModuleHandleW(LPCWSTR name)
{
    if (Enter("GetModuleHandleW"))
        return nullptr;
    if (!name)
        return ProgramModule();
    // The program names the system's modules it asks for by their bare names.
    if (SameNoCase(name, L"kernel32"))
        return KernelModule();
    if (SameNoCase(name, L"ntdll"))
        return NtdllModule();
    Unmodelled("GetModuleHandleW", "the module " + Narrow(name));
}

namespace {

// kernel32's functions that Windows 2000 lacks: reached only through GetProcAddress.
BOOL WINAPI SimSetDefaultDllDirectories(DWORD flags)
{
    if (Enter("SetDefaultDllDirectories"))
        return FALSE;
    // Only recorded, for DefaultDllDirectories to give back; no library search here depends on it.
    M().system.defaultDllDirectories = flags;
    return TRUE;
}

BOOL WINAPI SimSetDllDirectoryW(LPCWSTR path)
{
    if (Enter("SetDllDirectoryW"))
        return FALSE;
    M().system.dllDirectory = Str(path);
    return TRUE;
}

DWORD WINAPI SimGetFinalPathNameByHandleW(HANDLE file, LPWSTR buffer, DWORD length, DWORD flags)
{
    if (Enter("GetFinalPathNameByHandleW"))
        return 0;
    if (flags != 0)
        Unmodelled("GetFinalPathNameByHandleW", "flags " + std::to_string(flags));
    bool found = false;
    std::wstring text = FinalPathOf(file, &found);
    if (!found) {
        SetError(ERROR_INVALID_HANDLE);
        return 0;
    }
    // Follows the same size convention as FolderOut: the length without the terminator on success,
    // with it when the buffer is too small.
    if (!CopyOut(text, buffer, length))
        return static_cast<DWORD>(text.size() + 1);
    return static_cast<DWORD>(text.size());
}

// Wine's ntdll tells itself apart by this export; Windows' has none.
const char WineVersion[] = "8.0";
const char* SimWineGetVersion()
{
    return WineVersion;
}

// The handle LoadLibraryW gives for version.dll. It must differ from the other modules' values,
// because GetProcAddress chooses the exports by comparing them.
HMODULE VersionModule()
{
    return reinterpret_cast<HMODULE>(static_cast<uintptr_t>(0x7FE00000));
}

FARPROC Export(void* function)
{
    return reinterpret_cast<FARPROC>(function);
}

}  // namespace

FARPROC GetProcAddress(HMODULE module, LPCSTR name)
{
    if (Enter("GetProcAddress"))
        return nullptr;
    if (module != KernelModule() && module != ProgramModule() && module != VersionModule() && module != NtdllModule())
        Unmodelled("GetProcAddress", "a module the program never holds");
    // A caller may pass an ordinal, a small number in place of a pointer, which must not be read
    // as text.
    const std::string function = name && !IS_INTRESOURCE(name) ? name : "";
    if (module == KernelModule()) {
        const bool exported = !M().system.unexported.count(function);
        if (function == "IsWow64Process" && M().system.wow64Exported && exported)
            return Export(reinterpret_cast<void*>(&IsWow64Process));
        if (function == "SetDefaultDllDirectories" && exported)
            return Export(reinterpret_cast<void*>(&SimSetDefaultDllDirectories));
        if (function == "SetDllDirectoryW" && exported)
            return Export(reinterpret_cast<void*>(&SimSetDllDirectoryW));
        if (function == "GetFinalPathNameByHandleW" && exported)
            return Export(reinterpret_cast<void*>(&SimGetFinalPathNameByHandleW));
        // Names not handled above are left to NamespaceExport, but one that was hidden is not even
        // asked for.
        if (void* function_ = exported ? NamespaceExport(function) : nullptr)
            return Export(function_);
    }
    // Found under the Wine rules alone, which is how a program can tell which of the two systems
    // it runs on.
    if (module == NtdllModule() && function == "wine_get_version" && Rule().wineVersionExported)
        return Export(reinterpret_cast<void*>(&SimWineGetVersion));
    if (module == VersionModule()) {
        if (function == "GetFileVersionInfoSizeW")
            return Export(reinterpret_cast<void*>(&GetFileVersionInfoSizeW));
        if (function == "GetFileVersionInfoW")
            return Export(reinterpret_cast<void*>(&GetFileVersionInfoW));
        if (function == "VerQueryValueW")
            return Export(reinterpret_cast<void*>(&VerQueryValueW));
    }
    // Also reached for the program's own module, whose handle is accepted but which has no exports
    // here.
    SetError(ERROR_PROC_NOT_FOUND);
    return nullptr;
}

HMODULE LoadLibraryW(LPCWSTR name)
{
    if (Enter("LoadLibraryW"))
        return nullptr;
    std::wstring text = Str(name);
    // Recorded as the program wrote it and before the name is checked, so a test can see whether a
    // full path or a bare name was asked for.
    M().system.loadedLibraries.push_back(text);
    auto slash = text.find_last_of(L"\\/");
    std::wstring file = slash == std::wstring::npos ? text : text.substr(slash + 1);
    // version.dll is the one library the program loads.
    if (!SameNoCase(file, L"version.dll"))
        Unmodelled("LoadLibraryW", Narrow(text));
    return VersionModule();
}

BOOL FreeLibrary(HMODULE module)
{
    if (Enter("FreeLibrary"))
        return FALSE;
    if (module != VersionModule())
        Unmodelled("FreeLibrary", "a module LoadLibraryW did not give");
    return TRUE;
}

DWORD GetModuleFileNameW(HMODULE module, LPWSTR buffer, DWORD length)
{
    if (Enter("GetModuleFileNameW"))
        return 0;
    // The program asks only for its own path, into a buffer.
    if ((module && module != ProgramModule()) || length == 0 || !buffer)
        Unmodelled("GetModuleFileNameW", "another module or no buffer");
    const std::wstring& path = M().system.modulePath;
    // A path of 10 characters needs a length of 11. With 10, nine characters and the terminator
    // are stored and 10 is returned, a value that a path which fits never reaches.
    if (path.size() + 1 > length) {
        // Truncated to the buffer, terminated, and the buffer size returned.
        std::copy(path.begin(), path.begin() + (length - 1), buffer);
        buffer[length - 1] = L'\0';
        SetError(ERROR_INSUFFICIENT_BUFFER);
        return length;
    }
    CopyOut(path, buffer, length);
    SetError(ERROR_SUCCESS);
    return static_cast<DWORD>(path.size());
}

BOOL GetVolumeInformationW(LPCWSTR root, LPWSTR volumeName, DWORD volumeNameSize, LPDWORD serialNumber,
                           LPDWORD maximumComponentLength, LPDWORD fileSystemFlags, LPWSTR fileSystemName,
                           DWORD fileSystemNameSize)
{
    if (Enter("GetVolumeInformationW"))
        return FALSE;
    // A root folder with its backslash, as the function asks.
    const std::wstring text = Str(root);
    auto parsed = ParsePath(text);
    // The backslash is checked on the text itself, and the drive must exist on this machine as a
    // folder.
    if (!parsed || !parsed->IsRoot() || text.empty() || text.back() != L'\\' || !IsHostFolder(*parsed)) {
        SetError(ERROR_PATH_NOT_FOUND);
        return FALSE;
    }
    // The program reads the file system's flags, nothing else of the volume.
    (void)volumeNameSize;
    (void)fileSystemNameSize;
    if (volumeName || serialNumber || maximumComponentLength || fileSystemName || !fileSystemFlags)
        Unmodelled("GetVolumeInformationW", "more than the file system's flags");
    // NTFS: case-sensitive search, preserved case, Unicode names, persistent ACLs.
    *fileSystemFlags = DriveKeepsAcls(parsed->drive) ? 0x0000000Fu : 0x00000006u;
    return TRUE;
}

// Every drive here is one volume, mounted nowhere else.
BOOL GetVolumePathNameW(LPCWSTR path, LPWSTR volumePath, DWORD length)
{
    if (Enter("GetVolumePathNameW"))
        return FALSE;
    auto parsed = ParsePath(Str(path));
    if (!parsed || !volumePath) {
        SetError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    WinPath root;
    // Only the drive letter is taken over, so every path on a drive gives the same root, whether
    // or not the path exists.
    root.drive = parsed->drive;
    if (!CopyOut(root.Text(), volumePath, length)) {
        SetError(206);  // ERROR_FILENAME_EXCED_RANGE
        return FALSE;
    }
    return TRUE;
}
