// The simulated platform runs the same sequence as tests/e2e/helpers/platform_facts.c
// does under Wine, and both must print the lines of tests/e2e/platform_facts.txt:
// the native tests may only rely on behaviours the real platform shows too.
#include <cwctype>
#include <fstream>
#include <sstream>

#include "sim_test.h"

namespace {

class PlatformFactsTest : public SimTest {
protected:
    std::ostringstream out;

    void Fact(const char* name, DWORD value) { out << name << ' ' << value << '\n'; }
    static DWORD ErrorOf(BOOL ok) { return ok ? 0 : GetLastError(); }

    static void TouchFile(const std::wstring& path)
    {
        HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h != INVALID_HANDLE_VALUE)
            CloseHandle(h);
    }

    void Files(const std::wstring& dir)
    {
        const std::wstring b = dir + L"\\b.txt";
        TouchFile(b);
        HANDLE first = CreateFileW(b.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                   FILE_ATTRIBUTE_NORMAL, nullptr);
        HANDLE second = CreateFileW(b.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        Fact("share-violation", second == INVALID_HANDLE_VALUE ? GetLastError() : 0);
        if (second != INVALID_HANDLE_VALUE)
            CloseHandle(second);
        Fact("delete-open-file", ErrorOf(DeleteFileW(b.c_str())));
        CloseHandle(first);

        second = CreateFileW(b.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        Fact("open-always-existing", GetLastError());
        CloseHandle(second);
        const std::wstring a = dir + L"\\A.txt";
        second = CreateFileW(a.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        Fact("open-always-new", GetLastError());
        CloseHandle(second);

        CreateDirectoryW((dir + L"\\B2").c_str(), nullptr);
        const std::wstring c = dir + L"\\c.txt";
        TouchFile(c);
        SetFileAttributesW(c.c_str(), FILE_ATTRIBUTE_READONLY);
        Fact("delete-read-only", ErrorOf(DeleteFileW(c.c_str())));
        Fact("remove-not-empty", ErrorOf(RemoveDirectoryW(dir.c_str())));

        WIN32_FIND_DATAW found = {};
        HANDLE search = FindFirstFileW((dir + L"\\*.*").c_str(), &found);
        std::wstring list;
        if (search != INVALID_HANDLE_VALUE) {
            do {
                list += found.cFileName;
                list += L"|";
            } while (FindNextFileW(search, &found));
            Fact("find-end", GetLastError());
            FindClose(search);
        }
        out << "find-order " << Narrow(list) << '\n';
    }

    void Registry()
    {
        const std::wstring base = L"Software\\RAVILINK platform facts";
        sim::SetRegString(HKEY_CURRENT_USER, base, L"Text", L"abcdef");
        sim::CreateRegKey(HKEY_CURRENT_USER, base + L"\\Parent\\Child");
        HKEY key = nullptr;
        ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, base.c_str(), 0, KEY_ALL_ACCESS, &key), ERROR_SUCCESS);
        BYTE small[2];
        DWORD type = 0;
        DWORD size = sizeof small;
        Fact("query-small-buffer", static_cast<DWORD>(RegQueryValueExW(key, L"Text", nullptr, &type, small, &size)));
        // Sizes are in bytes of the platform's WCHAR; the facts count UTF-16 bytes.
        Fact("query-needed-bytes", static_cast<DWORD>(size / sizeof(WCHAR) * 2));
        size = 0;
        Fact("query-size-only", static_cast<DWORD>(RegQueryValueExW(key, L"Text", nullptr, &type, nullptr, &size)));
        Fact("query-missing", static_cast<DWORD>(RegQueryValueExW(key, L"Missing", nullptr, &type, nullptr, &size)));
        WCHAR name[4];
        DWORD length = 4;
        Fact("enum-name-too-long",
             static_cast<DWORD>(RegEnumKeyExW(key, 0, name, &length, nullptr, nullptr, nullptr, nullptr)));
        length = 4;
        Fact("enum-past-end", static_cast<DWORD>(RegEnumKeyExW(key, 1, name, &length, nullptr, nullptr, nullptr, nullptr)));
        Fact("delete-key-with-subkeys", static_cast<DWORD>(RegDeleteKeyW(key, L"Parent")));
        Fact("delete-missing-key", static_cast<DWORD>(RegDeleteKeyW(key, L"Nothing")));
        RegCloseKey(key);
    }

    void Mutex()
    {
        HANDLE first = CreateMutexW(nullptr, FALSE, L"RAVILINK platform facts");
        Fact("mutex-new", GetLastError());
        HANDLE second = CreateMutexW(nullptr, FALSE, L"RAVILINK platform facts");
        Fact("mutex-existing", second ? GetLastError() : 0xFFFFFFFFu);
        CloseHandle(second);
        CloseHandle(first);
    }

    // ---- links and held files ----
    typedef DWORD(WINAPI* FinalPathFunction)(HANDLE, LPWSTR, DWORD, DWORD);

    static FARPROC Kernel(const char* name) { return GetProcAddress(GetModuleHandleW(L"kernel32"), name); }

    static DWORD FindAttributes(const std::wstring& path)
    {
        WIN32_FIND_DATAW found = {};
        HANDLE search = FindFirstFileW(path.c_str(), &found);
        if (search == INVALID_HANDLE_VALUE)
            return 0xFFFFFFFFu;
        FindClose(search);
        return found.dwFileAttributes;
    }

    static HANDLE Inspect(const std::wstring& path)
    {
        return CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    }

    static DWORD FinalPathIs(const std::wstring& path, const std::wstring& expected)
    {
        auto finalPath = reinterpret_cast<FinalPathFunction>(reinterpret_cast<void*>(Kernel("GetFinalPathNameByHandleW")));
        WCHAR buffer[MAX_PATH + 8] = {};
        HANDLE h = Inspect(path);
        if (h == INVALID_HANDLE_VALUE || finalPath == nullptr)
            return 0xFFFFFFFFu;
        const DWORD length = finalPath(h, buffer, MAX_PATH + 8, 0);
        CloseHandle(h);
        if (length == 0 || length >= MAX_PATH + 8)
            return 0xFFFFFFFFu;
        std::wstring got(buffer, length);
        std::wstring want = expected;
        for (auto* text : {&got, &want})
            for (wchar_t& c : *text)
                c = static_cast<wchar_t>(std::towlower(c));
        return got == want ? 1 : 0;
    }

    // The folder as tests/e2e/test_platform_facts.py lays it out with unix
    // symlinks; the hard link is made here, where Wine's helper calls
    // CreateHardLinkW, which the program never does.
    void Links(const std::wstring& dir)
    {
        const std::wstring target = dir + L"\\target.txt";
        const std::wstring filelink = dir + L"\\filelink";
        const std::wstring dirlink = dir + L"\\dirlink";
        const std::wstring dangling = dir + L"\\dangling";
        const std::wstring hard = dir + L"\\hard.txt";
        BY_HANDLE_FILE_INFORMATION info = {};

        Fact("link-dir-find", FindAttributes(dirlink));
        Fact("link-file-find", FindAttributes(filelink));
        Fact("link-dir-attributes", GetFileAttributesW(dirlink.c_str()));
        HANDLE h = Inspect(filelink);
        Fact("link-file-open-attributes", GetFileInformationByHandle(h, &info) ? info.dwFileAttributes : 0xFFFFFFFFu);
        CloseHandle(h);
        Fact("link-file-final-target", FinalPathIs(filelink, L"\\\\?\\" + target));
        Fact("plain-final-itself", FinalPathIs(target, L"\\\\?\\" + target));
        Fact("link-dir-final-target", FinalPathIs(dirlink, L"\\\\?\\" + dir + L"\\dirtarget"));

        sim::MakeHardLink(hard, target);
        h = Inspect(hard);
        Fact("hard-link-count", GetFileInformationByHandle(h, &info) ? info.nNumberOfLinks : 0xFFFFFFFFu);
        CloseHandle(h);

        h = CreateFileW(target.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        Fact("create-new-existing", h == INVALID_HANDLE_VALUE ? GetLastError() : 0);
        if (h != INVALID_HANDLE_VALUE)
            CloseHandle(h);
        h = CreateFileW(dangling.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        Fact("create-new-dangling-link", h == INVALID_HANDLE_VALUE ? GetLastError() : 0);
        if (h != INVALID_HANDLE_VALUE)
            CloseHandle(h);

        const std::wstring held = dir + L"\\held";
        const std::wstring child = held + L"\\child.txt";
        CreateDirectoryW(held.c_str(), nullptr);
        TouchFile(child);
        h = CreateFileW(held.c_str(), FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE,
                        nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
        Fact("held-dir-child-delete", ErrorOf(DeleteFileW(child.c_str())));
        Fact("held-dir-remove", ErrorOf(RemoveDirectoryW(held.c_str())));
        CloseHandle(h);

        const std::wstring plain = dir + L"\\plain.txt";
        h = CreateFileW(plain.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        DWORD written = 0;
        WriteFile(h, "0123456789", 10, &written, nullptr);
        SetFilePointer(h, 4, nullptr, FILE_BEGIN);
        SetEndOfFile(h);
        CloseHandle(h);
        h = CreateFileW(plain.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                        nullptr);
        Fact("truncated-size", GetFileSize(h, nullptr));
        HANDLE other = CreateFileW(plain.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                   OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        Fact("held-file-writer", other == INVALID_HANDLE_VALUE ? GetLastError() : 0);
        if (other != INVALID_HANDLE_VALUE)
            CloseHandle(other);
        other = CreateFileW(plain.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                            nullptr);
        Fact("held-file-reader", other == INVALID_HANDLE_VALUE ? GetLastError() : 0);
        if (other != INVALID_HANDLE_VALUE)
            CloseHandle(other);
        Fact("held-file-delete", ErrorOf(DeleteFileW(plain.c_str())));
        CloseHandle(h);

        WCHAR system[MAX_PATH] = {};
        GetSystemDirectoryW(system, MAX_PATH);
        DWORD count = 0;
        HMODULE version = LoadLibraryW((std::wstring(system) + L"\\version.dll").c_str());
        if (version != nullptr) {
            count += GetProcAddress(version, "GetFileVersionInfoSizeW") != nullptr;
            count += GetProcAddress(version, "GetFileVersionInfoW") != nullptr;
            count += GetProcAddress(version, "VerQueryValueW") != nullptr;
            FreeLibrary(version);
        }
        Fact("version-functions", count);
        count = 0;
        count += Kernel("SetDefaultDllDirectories") != nullptr;
        count += Kernel("SetDllDirectoryW") != nullptr;
        count += Kernel("GetFinalPathNameByHandleW") != nullptr;
        Fact("kernel-optional", count);
    }
};

std::string ExpectedFacts()
{
    std::ifstream file(PLATFORM_FACTS_FILE);
    std::string line;
    std::string facts;
    while (std::getline(file, line)) {
        if (!line.empty() && line[0] != '#')
            facts += line + '\n';
    }
    return facts;
}

TEST_F(PlatformFactsTest, SimulationBehavesAsTheRealPlatform)
{
    sim::MakeFolder(L"C:\\facts");
    Files(L"C:\\facts");
    Registry();
    Mutex();
    sim::PutFile(L"C:\\links\\target.txt", "target");
    sim::MakeFolder(L"C:\\links\\dirtarget");
    sim::MakeLink(L"C:\\links\\filelink", L"C:\\links\\target.txt");
    sim::MakeLink(L"C:\\links\\dirlink", L"C:\\links\\dirtarget");
    sim::MakeLink(L"C:\\links\\dangling", L"C:\\links\\nothing");
    Links(L"C:\\links");
    const std::string expected = ExpectedFacts();
    ASSERT_FALSE(expected.empty()) << "cannot read " << PLATFORM_FACTS_FILE;
    EXPECT_EQ(out.str(), expected);
}

}  // namespace
