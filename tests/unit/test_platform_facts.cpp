// The simulated platform runs the same sequence as tests/e2e/helpers/platform_facts.c
// does under Wine, and both must print the lines of tests/e2e/platform_facts.txt:
// the native tests may only rely on behaviours the real platform shows too.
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
    const std::string expected = ExpectedFacts();
    ASSERT_FALSE(expected.empty()) << "cannot read " << PLATFORM_FACTS_FILE;
    EXPECT_EQ(out.str(), expected);
}

}  // namespace
