// The simulated platform keeps the Win32 behaviours the program relies on.
#include <cctype>
#include <functional>
#include <tuple>
#include <ostream>
#include <optional>

#include "sim_test.h"
#include "case_names.h"

namespace {

// Shared base of the platform tests. Open fills in the CreateFileW arguments that seldom vary;
// tests that need special flags call CreateFileW themselves.
class SimPlatformTest : public SimTest {
  protected:
    // By default this opens only what exists. The caller closes the handle; on failure it gets
    // INVALID_HANDLE_VALUE and finds the reason in GetLastError.
    static HANDLE Open(const std::wstring& path, DWORD access, DWORD share, DWORD disposition = OPEN_EXISTING)
    {
        return CreateFileW(path.c_str(), access, share, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
    }
};

// ---- files ------------------------------------------------------------------------

struct ShareCase {
    const char* what;
    // An access of 0 selects sim::HoldFile instead of an open of our own, so firstShare is then
    // what the other program allows.
    DWORD firstAccess, firstShare;    // this process's open handle (0 access: another program's hold)
    DWORD secondAccess, secondShare;  // the open that is tried next
    DWORD expectedError;              // 0: it opens
};

class ShareModeTest : public SimPlatformTest, public ::testing::WithParamInterface<ShareCase> {};

// Windows checks sharing in both directions: the first handle's share mode must allow the second's
// access, and the second's share mode must allow the first's access. A reader that shares only
// reads is therefore refused while a writer is open, even if that writer shares reads.
TEST_P(ShareModeTest, SecondOpenHonoursBothShareModes)
{
    const ShareCase& c = GetParam();
    const std::wstring path = L"C:\\Setup\\data.bin";
    sim::PutFile(path, "abc");
    // Stays null when another program holds the file. Null is not INVALID_HANDLE_VALUE, so the
    // assertion below passes for both kinds of first holder, and the null later tells that there
    // is nothing to close.
    HANDLE first = nullptr;
    if (c.firstAccess == 0)
        sim::HoldFile(path, c.firstShare);
    else
        first = Open(path, c.firstAccess, c.firstShare);
    ASSERT_NE(first, INVALID_HANDLE_VALUE) << c.what;

    HANDLE second = Open(path, c.secondAccess, c.secondShare);
    if (c.expectedError == 0) {
        EXPECT_NE(second, INVALID_HANDLE_VALUE) << c.what;
        CloseHandle(second);
    } else {
        EXPECT_EQ(second, INVALID_HANDLE_VALUE) << c.what;
        EXPECT_EQ(GetLastError(), c.expectedError) << c.what;
    }
    // Only a handle of our own is closed. Another program's hold stays in place and must not count
    // as something this process left open.
    if (first)
        CloseHandle(first);
    ExpectNothingLeftOpen();
}

// In the last row the writer shares only reads and still opens, because a hold by another program
// brings no access of its own that would have to be shared.
INSTANTIATE_TEST_SUITE_P(
    Files, ShareModeTest,
    ::testing::Values(
        ShareCase{"two readers sharing reads", GENERIC_READ, FILE_SHARE_READ, GENERIC_READ, FILE_SHARE_READ, 0},
        ShareCase{"writer while a reader denies writes", GENERIC_READ, FILE_SHARE_READ, GENERIC_WRITE, FILE_SHARE_READ,
                  ERROR_SHARING_VIOLATION},
        ShareCase{"reader that does not share the writer's access", GENERIC_WRITE, FILE_SHARE_READ, GENERIC_READ,
                  FILE_SHARE_READ, ERROR_SHARING_VIOLATION},
        ShareCase{"reader sharing the writer's access", GENERIC_WRITE, FILE_SHARE_READ, GENERIC_READ,
                  FILE_SHARE_READ | FILE_SHARE_WRITE, 0},
        ShareCase{"exclusive open blocks everything", GENERIC_READ, 0, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                  ERROR_SHARING_VIOLATION},
        ShareCase{"exclusive writer as the package writer opens it", GENERIC_WRITE, 0, GENERIC_WRITE, 0,
                  ERROR_SHARING_VIOLATION},
        ShareCase{"another program holds it exclusively", 0, 0, GENERIC_READ, FILE_SHARE_READ, ERROR_SHARING_VIOLATION},
        ShareCase{"another program shares reads only", 0, FILE_SHARE_READ, GENERIC_WRITE, FILE_SHARE_READ,
                  ERROR_SHARING_VIOLATION},
        ShareCase{"another program shares everything", 0, FILE_SHARE_READ | FILE_SHARE_WRITE, GENERIC_WRITE,
                  FILE_SHARE_READ, 0}),
    NamedByPrintTo());

// An open handle blocks deletion unless it was opened with FILE_SHARE_DELETE; sharing reads and
// writes is not enough.
TEST_F(SimPlatformTest, DeleteNeedsDeleteSharingFromEveryOpenHandle)
{
    const std::wstring path = L"C:\\Setup\\data.bin";
    sim::PutFile(path, "abc");
    HANDLE reader = Open(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE);
    EXPECT_FALSE(DeleteFileW(path.c_str()));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
    EXPECT_TRUE(sim::FileExists(path));
    CloseHandle(reader);

    reader = Open(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE);
    // The deletion succeeds while the reader is still open. Windows may keep the name until the
    // last handle closes, so the file's absence is checked only after CloseHandle.
    EXPECT_TRUE(DeleteFileW(path.c_str()));
    CloseHandle(reader);
    EXPECT_FALSE(sim::FileExists(path));
    EXPECT_FALSE(DeleteFileW(path.c_str()));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

// One CreateFileW disposition against a file that is there or not. lastError is expected on
// success too, and contentAfter counts only if the file opens.
struct DispositionCase {
    DWORD disposition;
    bool exists;
    bool opens;
    DWORD lastError;
    const char* contentAfter;  // after writing "xy" at the start
};

void PrintTo(const DispositionCase& c, std::ostream* os)
{
    *os << "disposition " << c.disposition << (c.exists ? " on an existing file" : " on a new file");
}

class DispositionTest : public SimPlatformTest, public ::testing::WithParamInterface<DispositionCase> {};

TEST_P(DispositionTest, OpensCreatesOrTruncatesAsWindowsDoes)
{
    const DispositionCase& c = GetParam();
    const std::wstring path = L"C:\\Setup\\f.txt";
    if (c.exists)
        sim::PutFile(path, "old content");
    // A value no row expects. The rows with ERROR_SUCCESS thus demand that a successful open
    // resets the last error, not merely leaves it alone.
    SetLastError(12345);
    HANDLE file = Open(path, GENERIC_WRITE, 0, c.disposition);
    // Read directly after the open, since a later call could replace the value.
    EXPECT_EQ(GetLastError(), c.lastError);
    if (!c.opens) {
        EXPECT_EQ(file, INVALID_HANDLE_VALUE);
        // A refused open must neither create a missing file nor remove an existing one.
        EXPECT_EQ(sim::FileExists(path), c.exists);
        return;
    }
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    DWORD written = 0;
    EXPECT_TRUE(WriteFile(file, "xy", 2, &written, nullptr));
    EXPECT_EQ(written, 2u);
    CloseHandle(file);
    EXPECT_EQ(sim::FileBytes(path), c.contentAfter);
}

// Two bytes written over "old content" leave "xyd content" where the file is kept, and just "xy"
// where CREATE_ALWAYS empties it. CREATE_ALWAYS and OPEN_ALWAYS succeed on an existing file and
// still report ERROR_ALREADY_EXISTS, so that code alone does not mean failure.
INSTANTIATE_TEST_SUITE_P(Files, DispositionTest,
                         ::testing::Values(DispositionCase{CREATE_ALWAYS, true, true, ERROR_ALREADY_EXISTS, "xy"},
                                           DispositionCase{CREATE_ALWAYS, false, true, ERROR_SUCCESS, "xy"},
                                           DispositionCase{OPEN_ALWAYS, true, true, ERROR_ALREADY_EXISTS,
                                                           "xyd content"},
                                           DispositionCase{OPEN_ALWAYS, false, true, ERROR_SUCCESS, "xy"},
                                           DispositionCase{OPEN_EXISTING, true, true, ERROR_SUCCESS, "xyd content"},
                                           DispositionCase{OPEN_EXISTING, false, false, ERROR_FILE_NOT_FOUND, ""},
                                           DispositionCase{CREATE_NEW, true, false, ERROR_FILE_EXISTS, ""},
                                           DispositionCase{CREATE_NEW, false, true, ERROR_SUCCESS, "xy"}),
                         NamedByPrintTo());

TEST_F(SimPlatformTest, AppendsAtTheEndAfterSeekingThere)
{
    const std::wstring path = L"C:\\Work\\setup.log";
    sim::PutFile(path, "line1\r\n");
    HANDLE file = Open(path, GENERIC_WRITE, 0, OPEN_ALWAYS);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    // SetFilePointer returns the new position: "line1" and its line end are 7 bytes. Without the
    // seek, writing would begin at 0 and replace the first line.
    EXPECT_EQ(SetFilePointer(file, 0, nullptr, FILE_END), 7u);
    DWORD written = 0;
    WriteFile(file, "line2\r\n", 7, &written, nullptr);
    CloseHandle(file);
    // Read back under another spelling, which shows that paths are matched without regard to case.
    EXPECT_EQ(sim::FileBytes(L"c:\\WORK\\SETUP.LOG"), "line1\r\nline2\r\n");
}

TEST_F(SimPlatformTest, RefusesWhatWindowsRefuses)
{
    sim::PutFile(L"C:\\Setup\\ro.txt", "x");
    sim::SetAttributes(L"C:\\Setup\\ro.txt", FILE_ATTRIBUTE_READONLY);
    // Deeper exists only so that Sub is not empty when its removal is tried.
    sim::MakeFolder(L"C:\\Setup\\Sub\\Deeper");
    // The call returns true if the operation went through, so false is expected throughout. It
    // must leave the last error as the operation set it.
    struct Refusal {
        const char* what;
        std::function<bool()> call;
        DWORD error;
    };
    const std::vector<Refusal> cases = {
        {"write a read-only file", [] { return Open(L"C:\\Setup\\ro.txt", GENERIC_WRITE, 0) != INVALID_HANDLE_VALUE; },
         ERROR_ACCESS_DENIED},
        {"delete a read-only file", [] { return DeleteFileW(L"C:\\Setup\\ro.txt") != FALSE; }, ERROR_ACCESS_DENIED},
        {"open a folder as a file", [] { return Open(L"C:\\Setup\\Sub", GENERIC_READ, 0) != INVALID_HANDLE_VALUE; },
         ERROR_ACCESS_DENIED},
        {"create in a missing folder",
         [] { return Open(L"C:\\Nowhere\\f.txt", GENERIC_WRITE, 0, CREATE_ALWAYS) != INVALID_HANDLE_VALUE; },
         ERROR_PATH_NOT_FOUND},
        {"remove a folder that is not empty", [] { return RemoveDirectoryW(L"C:\\Setup\\Sub") != FALSE; },
         ERROR_DIR_NOT_EMPTY},
        {"remove a missing folder", [] { return RemoveDirectoryW(L"C:\\Setup\\Gone") != FALSE; }, ERROR_FILE_NOT_FOUND},
        {"remove the current folder", [] { return RemoveDirectoryW(L"C:\\Users\\admin") != FALSE; },
         ERROR_SHARING_VIOLATION},
    };
    for (const Refusal& c : cases) {
        // Cleared for each case, so an error left by the previous one cannot pass for this one's.
        SetLastError(0);
        EXPECT_FALSE(c.call()) << c.what;
        EXPECT_EQ(GetLastError(), c.error) << c.what;
    }
    // The refusals must also have changed nothing. C:\Users\admin is the current folder, which is
    // why its removal counts as a sharing violation.
    EXPECT_TRUE(sim::FileExists(L"C:\\Setup\\ro.txt"));
    EXPECT_TRUE(sim::FolderExists(L"C:\\Setup\\Sub\\Deeper"));
    EXPECT_TRUE(sim::FolderExists(L"C:\\Users\\admin"));
    ExpectNothingLeftOpen();
}

TEST_F(SimPlatformTest, WriteProtectedDriveRefusesChanges)
{
    sim::PutFile(L"C:\\Setup\\f.txt", "x");
    // The drive is given in lower case while the paths use upper case, so drive letters have to
    // match without case as well.
    sim::SetDriveReadOnly(L'c', true);
    EXPECT_EQ(Open(L"C:\\Setup\\g.txt", GENERIC_WRITE, 0, CREATE_ALWAYS), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_WRITE_PROTECT));
    EXPECT_FALSE(DeleteFileW(L"C:\\Setup\\f.txt"));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_WRITE_PROTECT));
    // Write protection stops creating and deleting but not reading.
    HANDLE reader = Open(L"C:\\Setup\\f.txt", GENERIC_READ, FILE_SHARE_READ);
    EXPECT_NE(reader, INVALID_HANDLE_VALUE);
    CloseHandle(reader);
}

TEST_F(SimPlatformTest, SearchListsDotsFirstThenNamesWithoutCase)
{
    sim::PutFile(L"C:\\Dir\\beta.txt", "");
    sim::PutFile(L"C:\\Dir\\Alpha.txt", "");
    sim::PutFile(L"C:\\Dir\\_under.txt", "");
    sim::MakeFolder(L"C:\\Dir\\GAMMA");
    WIN32_FIND_DATAW data;
    // FindFirstFileW already delivers the first entry, so both lists start with it and the loop
    // adds the rest. The pattern *.* also matches names without a dot, such as GAMMA.
    HANDLE search = FindFirstFileW(L"C:\\Dir\\*.*", &data);
    ASSERT_NE(search, INVALID_HANDLE_VALUE);
    std::vector<std::wstring> names{data.cFileName};
    std::vector<bool> folders{(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0};
    while (FindNextFileW(search, &data)) {
        names.push_back(data.cFileName);
        folders.push_back((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0);
    }
    // FindNextFileW returns false at the end and on errors alike; only this code shows that the
    // listing is complete.
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_MORE_FILES));
    EXPECT_TRUE(FindClose(search));
    // '_' sorts after the letters once they are upper-cased, as NTFS orders names.
    EXPECT_EQ(names, (std::vector<std::wstring>{L".", L"..", L"Alpha.txt", L"beta.txt", L"GAMMA", L"_under.txt"}));
    // Runs parallel to names: the two dot entries and GAMMA are folders, the rest are files.
    EXPECT_EQ(folders, (std::vector<bool>{true, true, false, false, true, false}));
    ExpectNothingLeftOpen();
}

TEST_F(SimPlatformTest, SearchInADriveRootHasNoDotsAndAMissingFolderFails)
{
    WIN32_FIND_DATAW data;
    HANDLE search = FindFirstFileW(L"C:\\*", &data);
    ASSERT_NE(search, INVALID_HANDLE_VALUE);
    EXPECT_NE(std::wstring(data.cFileName), L".");
    FindClose(search);

    // It is the folder that is missing here, not just a matching name, so the error is path not
    // found and not file not found.
    EXPECT_EQ(FindFirstFileW(L"C:\\Missing\\*.*", &data), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
}

// ---- links and the user's moves under each rule set ------------------------------------

struct LinkCase {
    // One link under one rule set. The attributes by name and those of the opened handle are kept
    // apart because they differ for a folder link under Wine.
    const char* what;
    sim::Rules rules;
    const wchar_t* link;     // in C:\L, to C:\L\file.txt, C:\L\dir or C:\L\none
    DWORD attributes;        // GetFileAttributesW and FindFirstFileW
    DWORD openedAttributes;  // of what FILE_FLAG_OPEN_REPARSE_POINT opens
    bool finalIsLink;        // GetFinalPathNameByHandleW names the link, not the target
    DWORD deleteError;       // DeleteFileW for a file link, RemoveDirectoryW for a folder link
};

class LinkTest : public SimPlatformTest, public ::testing::WithParamInterface<LinkCase> {};

// Looks at one link by attributes, by search, through a handle and by deletion. Under the Windows
// rules each shows the link itself; under Wine's rules the handle, and for a file link the
// attributes and size too, show the target. Deleting removes the link and spares the target in
// both.
TEST_P(LinkTest, LinkNamedLastIsItselfOnlyUnderWindowsRules)
{
    const LinkCase& c = GetParam();
    sim::PutFile(L"C:\\L\\file.txt", "target");
    sim::PutFile(L"C:\\L\\dir\\inner.txt", "inner");
    sim::MakeLink(L"C:\\L\\filelink", L"C:\\L\\file.txt");
    sim::MakeLink(L"C:\\L\\dirlink", L"C:\\L\\dir");
    sim::MakeLink(L"C:\\L\\dangling", L"C:\\L\\none");
    sim::SetRules(c.rules);
    const std::wstring link = std::wstring(L"C:\\L\\") + c.link;
    // A folder link is removed with RemoveDirectoryW and has no bytes to read, so size and content
    // are compared only for the others.
    const bool folder = std::wstring(c.link) == L"dirlink";

    EXPECT_EQ(GetFileAttributesW(link.c_str()), c.attributes);
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW(link.c_str(), &found);
    ASSERT_NE(search, INVALID_HANDLE_VALUE);
    EXPECT_EQ(found.dwFileAttributes, c.attributes);
    if (!folder) {
        // The link itself has size 0, while a search that follows it reports the 6 bytes of the
        // target.
        EXPECT_EQ(found.nFileSizeLow, c.finalIsLink ? 0u : 6u);  // "target"
    }
    FindClose(search);

    // FILE_FLAG_OPEN_REPARSE_POINT asks for the link instead of its target, and
    // FILE_FLAG_BACKUP_SEMANTICS is what allows a folder to be opened at all. With both, one call
    // serves every row.
    HANDLE h = CreateFileW(link.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                           FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    {
        ASSERT_NE(h, INVALID_HANDLE_VALUE);
        BY_HANDLE_FILE_INFORMATION info{};
        ASSERT_TRUE(GetFileInformationByHandle(h, &info));
        EXPECT_EQ(info.dwFileAttributes, c.openedAttributes);
        EXPECT_EQ(info.nNumberOfLinks, 1u);
        typedef DWORD(WINAPI * FinalPath)(HANDLE, LPWSTR, DWORD, DWORD);
        // The function is looked up by name at run time, so it must be present in the simulated
        // kernel32. The step through void* avoids compiler warnings about casting between unlike
        // function types.
        auto finalPath = reinterpret_cast<FinalPath>(
            reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32"), "GetFinalPathNameByHandleW")));
        WCHAR buffer[MAX_PATH];
        const DWORD length = finalPath(h, buffer, MAX_PATH, 0);
        // On success the returned length leaves out the terminator, so it is the exact number of
        // characters to take.
        const std::wstring reached(buffer, length);
        EXPECT_EQ(reached == L"\\\\?\\" + link, c.finalIsLink) << Narrow(reached);
        char bytes[16];
        DWORD read = 0;
        if (!folder) {
            EXPECT_TRUE(ReadFile(h, bytes, sizeof bytes, &read, nullptr));
            // A handle on the link has no content to give, so the read succeeds with 0 bytes; a
            // handle that went through yields "target".
            EXPECT_EQ(std::string(bytes, read), c.finalIsLink ? "" : "target");
        }
        CloseHandle(h);
    }

    const BOOL removed = folder ? RemoveDirectoryW(link.c_str()) : DeleteFileW(link.c_str());
    // GetLastError is asked only after a failure, because a successful removal need not reset it.
    EXPECT_EQ(removed ? 0u : GetLastError(), c.deleteError);
    if (c.deleteError == 0) {
        EXPECT_FALSE(sim::IsLink(link));
    }
    // Whatever happened to the link, both targets must still be whole.
    EXPECT_EQ(sim::FileBytes(L"C:\\L\\file.txt"), "target");
    EXPECT_EQ(sim::FileBytes(L"C:\\L\\dir\\inner.txt"), "inner");
    ExpectNothingLeftOpen();
}

constexpr DWORD Dir = FILE_ATTRIBUTE_DIRECTORY;
constexpr DWORD Reparse = FILE_ATTRIBUTE_REPARSE_POINT;
constexpr DWORD Archive = FILE_ATTRIBUTE_ARCHIVE;

// The Wine folder link is the mixed row: by name it still shows the reparse attribute, but the
// opened handle has lost it, because that handle is on the target folder. Code that trusts the
// handle alone would take it for a plain folder.
INSTANTIATE_TEST_SUITE_P(
    Links, LinkTest,
    ::testing::Values(
        LinkCase{"windows file link", sim::Rules::Windows, L"filelink", Archive | Reparse, Archive | Reparse, true, 0},
        LinkCase{"windows junction", sim::Rules::Windows, L"dirlink", Dir | Reparse, Dir | Reparse, true, 0},
        LinkCase{"windows dangling link", sim::Rules::Windows, L"dangling", Archive | Reparse, Archive | Reparse, true,
                 0},
        LinkCase{"wine file link", sim::Rules::Wine, L"filelink", Archive, Archive, false, 0},
        LinkCase{"wine folder link", sim::Rules::Wine, L"dirlink", Dir | Reparse, Dir, false, 0}),
    NamedByPrintTo());

TEST_F(SimPlatformTest, WindowsRulesKeepWhatTouchesTheLinkAwayFromItsTarget)
{
    sim::PutFile(L"C:\\L\\file.txt", "target");
    sim::PutFile(L"C:\\L\\dir\\inner.txt", "inner");
    sim::MakeLink(L"C:\\L\\filelink", L"C:\\L\\file.txt");
    sim::MakeLink(L"C:\\L\\dirlink", L"C:\\L\\dir");
    struct Refusal {
        const char* what;
        std::function<bool()> call;
        DWORD error;
    };
    const std::vector<Refusal> cases = {
        {"write through the link's own handle",
         [] {
             // This first open, without the flag, goes to the target and is closed unused. The
             // write that must fail goes through the second handle, which is on the link.
             HANDLE h = Open(L"C:\\L\\filelink", GENERIC_WRITE, 0, OPEN_EXISTING);
             CloseHandle(h);
             h = CreateFileW(L"C:\\L\\filelink", GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT,
                             nullptr);
             DWORD written = 0;
             const BOOL ok = WriteFile(h, "XX", 2, &written, nullptr);
             // CloseHandle may change the last error, so the write's code is saved before it and
             // put back after it for the loop that reads it.
             const DWORD error = GetLastError();
             CloseHandle(h);
             SetLastError(error);
             return ok != FALSE;
         },
         ERROR_ACCESS_DENIED},
        {"create the link's name anew",
         [] {
             // The link's name counts as taken, so CREATE_NEW fails and does not go on to the
             // target.
             return CreateFileW(L"C:\\L\\filelink", GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_FLAG_OPEN_REPARSE_POINT,
                                nullptr) != INVALID_HANDLE_VALUE;
         },
         ERROR_FILE_EXISTS},
        {"a junction without backup semantics",
         [] {
             // Asking for the reparse point does not replace FILE_FLAG_BACKUP_SEMANTICS: a
             // junction is a folder and stays closed to a plain open.
             return CreateFileW(L"C:\\L\\dirlink", GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                FILE_FLAG_OPEN_REPARSE_POINT, nullptr) != INVALID_HANDLE_VALUE;
         },
         ERROR_ACCESS_DENIED},
        {"DeleteFileW on a junction", [] { return DeleteFileW(L"C:\\L\\dirlink") != FALSE; }, ERROR_ACCESS_DENIED},
        {"RemoveDirectoryW on a file link", [] { return RemoveDirectoryW(L"C:\\L\\filelink") != FALSE; }, 267},
    };
    for (const Refusal& c : cases) {
        SetLastError(0);
        EXPECT_FALSE(c.call()) << c.what;
        EXPECT_EQ(GetLastError(), c.error) << c.what;
    }
    // After all refusals the target still has its bytes and both links are still links.
    EXPECT_EQ(sim::FileBytes(L"C:\\L\\file.txt"), "target");
    EXPECT_TRUE(sim::IsLink(L"C:\\L\\filelink"));
    EXPECT_TRUE(sim::IsLink(L"C:\\L\\dirlink"));

    // Along a path a link is followed, flag or not; opening it without the flag reaches the target.
    HANDLE h = CreateFileW(L"C:\\L\\dirlink\\inner.txt", GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                           FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    char bytes[16];
    DWORD read = 0;
    ASSERT_TRUE(ReadFile(h, bytes, sizeof bytes, &read, nullptr));
    EXPECT_EQ(std::string(bytes, read), "inner");
    CloseHandle(h);
    h = Open(L"C:\\L\\filelink", GENERIC_READ, FILE_SHARE_READ);
    ASSERT_TRUE(ReadFile(h, bytes, sizeof bytes, &read, nullptr));
    EXPECT_EQ(std::string(bytes, read), "target");
    CloseHandle(h);

    // The link's own handle holds the link, not the target.
    h = CreateFileW(L"C:\\L\\filelink", GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    // The open handle shares nothing, so deleting the link is refused. The target has no handle on
    // it and can be deleted in the meantime.
    EXPECT_FALSE(DeleteFileW(L"C:\\L\\filelink"));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
    EXPECT_TRUE(DeleteFileW(L"C:\\L\\file.txt"));
    CloseHandle(h);
    ExpectNothingLeftOpen();
}

struct HeldFolderCase {
    const char* what;
    // Returns the handles the test must close. A case that holds the folder in another way, by
    // another program or as the current folder, returns an empty list and is released separately.
    std::function<std::vector<HANDLE>()> hold;  // what is open while another program moves C:\Users\admin\W
    DWORD windowsError;
    DWORD wineError;
};

class HeldFolderTest : public SimPlatformTest,
                       public ::testing::WithParamInterface<std::tuple<HeldFolderCase, sim::Rules>> {};

// FILE_FLAG_BACKUP_SEMANTICS lets the same helper open files and folders. The default shares
// everything, deletion included, so a move that is refused is refused because of the open handle,
// not because of its share mode.
HANDLE OpenShared(const std::wstring& path, DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE)
{
    return CreateFileW(path.c_str(), GENERIC_READ, share, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

// Under the Windows rules a folder cannot be renamed while something beneath it is open; Wine's
// rules allow it. The test tries the rename with the hold in place, releases it, and tries again
// if the first attempt was refused.
TEST_P(HeldFolderTest, FolderMovesOnlyWhenNothingBeneathIsOpen)
{
    const auto& [c, rules] = GetParam();
    const std::wstring folder = L"C:\\Users\\admin\\W";
    sim::PutFile(folder + L"\\sub\\deep.txt", "x");
    sim::PutFile(L"C:\\Elsewhere\\far.txt", "far");
    // Leads out of the folder, so that what is opened through it can be told from what lies
    // beneath.
    sim::MakeLink(folder + L"\\out", L"C:\\Elsewhere");
    sim::SetRules(rules);
    const std::vector<HANDLE> held = c.hold();
    const DWORD expected = rules == sim::Rules::Windows ? c.windowsError : c.wineError;

    EXPECT_EQ(sim::UserRename(folder, folder + L"2"), expected);
    // Exactly one of the two names may exist: the old one after a refusal, the new one after a
    // move.
    EXPECT_EQ(sim::FolderExists(folder), expected != 0);
    EXPECT_EQ(sim::FolderExists(folder + L"2"), expected == 0);
    for (HANDLE h : held)
        CloseHandle(h);
    // Undoes every kind of hold a case can use, whichever it was, so the repeated move below meets
    // none of them.
    sim::ReleaseFile(folder + L"\\sub\\deep.txt");
    SetCurrentDirectoryW(L"C:\\Users\\admin");
    if (expected != 0) {
        // The same move going through now shows that the hold alone caused the refusal.
        EXPECT_EQ(sim::UserRename(folder, folder + L"2"), 0u) << "once nothing is held";
    }
    ExpectNothingLeftOpen();
}

// Two things decide: whether something beneath the folder is open, and how the folder's own handle
// is shared. A file reached through the junction lies in C:\Elsewhere and does not count, while
// the junction itself does. A handle on the folder without delete sharing blocks the move under
// both rule sets.
const HeldFolderCase HeldFolderCases[] = {
    {"nothing open", [] { return std::vector<HANDLE>{}; }, 0, 0},
    {"a file two levels down", [] { return std::vector<HANDLE>{OpenShared(L"C:\\Users\\admin\\W\\sub\\deep.txt")}; },
     ERROR_ACCESS_DENIED, 0},
    {"a subfolder", [] { return std::vector<HANDLE>{OpenShared(L"C:\\Users\\admin\\W\\sub")}; }, ERROR_ACCESS_DENIED,
     0},
    {"another program's hold beneath",
     [] {
         sim::HoldFile(L"C:\\Users\\admin\\W\\sub\\deep.txt", FILE_SHARE_READ | FILE_SHARE_DELETE);
         return std::vector<HANDLE>{};
     },
     ERROR_ACCESS_DENIED, 0},
    {"the current folder beneath",
     [] {
         // The current folder acts like an open handle on sub, though the case has no handle to
         // return.
         SetCurrentDirectoryW(L"C:\\Users\\admin\\W\\sub");
         return std::vector<HANDLE>{};
     },
     ERROR_ACCESS_DENIED, 0},
    {"the folder itself without delete sharing",
     [] { return std::vector<HANDLE>{OpenShared(L"C:\\Users\\admin\\W", FILE_SHARE_READ | FILE_SHARE_WRITE)}; },
     ERROR_SHARING_VIOLATION, ERROR_SHARING_VIOLATION},
    {"the folder itself sharing deletion", [] { return std::vector<HANDLE>{OpenShared(L"C:\\Users\\admin\\W")}; }, 0,
     0},
    {"a file reached through a junction inside",
     [] { return std::vector<HANDLE>{OpenShared(L"C:\\Users\\admin\\W\\out\\far.txt")}; }, 0, 0},
    {"the junction inside itself",
     [] {
         // Opened with the reparse point flag, so the handle is on the junction inside the folder
         // and not on C:\Elsewhere behind it.
         return std::vector<HANDLE>{CreateFileW(L"C:\\Users\\admin\\W\\out", FILE_READ_ATTRIBUTES,
                                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                                OPEN_EXISTING,
                                                FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr)};
     },
     ERROR_ACCESS_DENIED, 0},
};

std::string HeldFolderName(const ::testing::TestParamInfo<std::tuple<HeldFolderCase, sim::Rules>>& info)
{
    std::string name = std::get<1>(info.param) == sim::Rules::Windows ? "Windows_" : "Wine_";
    // Characters a test name cannot hold become underscores: "a subfolder" under Wine's rules
    // gives Wine_a_subfolder. The cast is needed because isalnum is undefined for negative char
    // values.
    for (const char* p = std::get<0>(info.param).what; *p; ++p)
        name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
    return name;
}

// Runs each of the nine cases under both rule sets, 18 tests in all.
INSTANTIATE_TEST_SUITE_P(Folders, HeldFolderTest,
                         ::testing::Combine(::testing::ValuesIn(HeldFolderCases),
                                            ::testing::Values(sim::Rules::Windows, sim::Rules::Wine)),
                         HeldFolderName);

struct UserAccessCase {
    const char* what;
    // Returns the error of the move being tested, 0 if it was done. A case with several steps
    // returns the code of the step that matters.
    std::function<DWORD()> move;  // the user's move, after the layout below
    DWORD windowsError;           // under Wine's rules every move here is done
};

class UserAccessTest : public SimPlatformTest,
                       public ::testing::WithParamInterface<std::tuple<UserAccessCase, sim::Rules>> {};

// A folder the program makes with one allowing entry, protected or not.
void MakeGuarded(const std::wstring& path, DWORD rid, bool isProtected)
{
    SID_IDENTIFIER_AUTHORITY nt = SECURITY_NT_AUTHORITY;
    PSID sid = nullptr;
    // Builds the SID S-1-5-32-rid, so the rid alone chooses the group: DOMAIN_ALIAS_RID_ADMINS for
    // administrators, 545 for users.
    ASSERT_TRUE(AllocateAndInitializeSid(&nt, 2, SECURITY_BUILTIN_DOMAIN_RID, rid, 0, 0, 0, 0, 0, 0, &sid));
    // An ACL must be aligned to 4 bytes. Its header takes 8 and the single entry 24 (8 plus a
    // 16-byte SID with two subauthorities), so 32 of the 64 bytes are used.
    alignas(4) BYTE bytes[64] = {};
    auto* acl = reinterpret_cast<PACL>(bytes);
    ASSERT_TRUE(InitializeAcl(acl, sizeof bytes, ACL_REVISION));
    // The third argument holds the inheritance flags, which pass the entry on to what is made
    // beneath the folder. The case that writes into the inner folder depends on it.
    ASSERT_TRUE(AddAccessAllowedAceEx(acl, ACL_REVISION, 0x3, GENERIC_ALL, sid));
    SECURITY_DESCRIPTOR sd{};
    InitializeSecurityDescriptor(&sd, SECURITY_DESCRIPTOR_REVISION);
    // The descriptor keeps a pointer to the ACL and makes no copy, so the buffer has to live until
    // the folder has been created.
    SetSecurityDescriptorDacl(&sd, TRUE, acl, FALSE);
    // Protection keeps the parent's inheritable entries out. Without it the folder also takes over
    // what the parent grants, which is why the user can create in the "open" folder but not in
    // "work".
    if (isProtected)
        SetSecurityDescriptorControl(&sd, SE_DACL_PROTECTED, SE_DACL_PROTECTED);
    SECURITY_ATTRIBUTES attributes{sizeof attributes, &sd, FALSE};
    ASSERT_TRUE(CreateDirectoryW(path.c_str(), &attributes));
    // A SID from AllocateAndInitializeSid has to be released with FreeSid. The ACL holds its own
    // copy, so the SID is needed only while the entry is added.
    FreeSid(sid);
}

const std::wstring Temp = L"C:\\Users\\admin\\AppData\\Local\\Temp";

// Lays out folders and files as the elevated program would, then lets the user try one move. Under
// the Windows rules the expected code depends on who made the target and on what its folder
// grants; under Wine's rules the move is expected to succeed.
TEST_P(UserAccessTest, UserMovesMeetTheFoldersRules)
{
    const auto& [c, rules] = GetParam();
    sim::MakeFolder(L"C:\\ProgramData");
    sim::MakeFolder(L"C:\\Windows\\Temp");
    sim::PutFile(L"C:\\Windows\\system32\\version.dll", "system");
    // What the program lays down, elevated, before the user acts.
    ASSERT_TRUE(CreateDirectoryW(L"C:\\ProgramData\\NORVA", nullptr));
    // The files are created through the Win32 call and closed at once, which makes them the
    // program's files and not the user's.
    CloseHandle(Open(L"C:\\ProgramData\\NORVA\\state.ini", GENERIC_WRITE, 0, CREATE_NEW));
    CloseHandle(Open(L"C:\\Windows\\Temp\\setup.msi", GENERIC_WRITE, 0, CREATE_NEW));
    MakeGuarded(Temp + L"\\work", DOMAIN_ALIAS_RID_ADMINS, true);
    // Created without a descriptor, so its access comes only from what "work" passes down.
    ASSERT_TRUE(CreateDirectoryW((Temp + L"\\work\\inner").c_str(), nullptr));
    MakeGuarded(Temp + L"\\open", DOMAIN_ALIAS_RID_ADMINS, false);
    // Program Files is otherwise closed to the user, so a successful move here comes from the
    // entry for group 545 alone.
    MakeGuarded(L"C:\\Program Files\\shared", 545, true);
    sim::SetRules(rules);

    EXPECT_EQ(c.move(), rules == sim::Rules::Windows ? c.windowsError : 0u);
    // Checked only under the Windows rules, since under Wine's rules some of the moves really do
    // replace or delete these files.
    if (rules == sim::Rules::Windows) {
        EXPECT_EQ(sim::FileBytes(L"C:\\Windows\\system32\\version.dll"), "system");
        EXPECT_TRUE(sim::FileExists(L"C:\\ProgramData\\NORVA\\state.ini"));
    }
}

// In ProgramData and the system's temporary folder the user may add files and change or delete
// those it added, but not touch the program's. A write through a link is judged at the place the
// link leads to, while deleting a link is judged where the link itself lies.
const UserAccessCase UserAccessCases[] = {
    {"create in the profile's temporary folder", [] { return sim::UserPutFile(Temp + L"\\x.txt", "x"); }, 0},
    {"create beside the program", [] { return sim::UserPutFile(L"C:\\Setup\\version.dll", "x"); }, 0},
    {"replace a file in system32", [] { return sim::UserPutFile(L"C:\\Windows\\system32\\version.dll", "x"); },
     ERROR_ACCESS_DENIED},
    {"create in C:\\Windows", [] { return sim::UserMakeFolder(L"C:\\Windows\\Mine"); }, ERROR_ACCESS_DENIED},
    {"create in Program Files", [] { return sim::UserPutFile(L"C:\\Program Files\\x.dll", "x"); }, ERROR_ACCESS_DENIED},
    {"create in another root", [] { return sim::UserMakeFolder(L"C:\\Mine"); }, ERROR_ACCESS_DENIED},
    {"create in ProgramData", [] { return sim::UserMakeFolder(L"C:\\ProgramData\\Mine"); }, 0},
    {"create in the system's temporary folder", [] { return sim::UserPutFile(L"C:\\Windows\\Temp\\x.txt", "x"); }, 0},
    {"change its own file in the system's temporary folder",
     [] {
         // The first write only makes the file the user's own; the second, whose code is returned,
         // changes it.
         sim::UserPutFile(L"C:\\Windows\\Temp\\x.txt", "x");
         return sim::UserPutFile(L"C:\\Windows\\Temp\\x.txt", "y");
     },
     0},
    {"rename and delete its own folder in ProgramData",
     [] {
         sim::UserMakeFolder(L"C:\\ProgramData\\Mine");
         sim::UserPutFile(L"C:\\ProgramData\\Mine\\f.txt", "x");
         // The first failure is passed on: the rename's code if there is one, otherwise the result
         // of deleting the file under its new path.
         const DWORD renamed = sim::UserRename(L"C:\\ProgramData\\Mine", L"C:\\ProgramData\\Mine2");
         return renamed ? renamed : sim::UserDelete(L"C:\\ProgramData\\Mine2\\f.txt");
     },
     0},
    {"replace the program's file in the system's temporary folder",
     [] { return sim::UserPutFile(L"C:\\Windows\\Temp\\setup.msi", "x"); }, ERROR_ACCESS_DENIED},
    {"delete the program's file in ProgramData", [] { return sim::UserDelete(L"C:\\ProgramData\\NORVA\\state.ini"); },
     ERROR_ACCESS_DENIED},
    {"rename the program's folder in ProgramData",
     [] { return sim::UserRename(L"C:\\ProgramData\\NORVA", L"C:\\ProgramData\\Gone"); }, ERROR_ACCESS_DENIED},
    {"create in the program's folder in ProgramData",
     [] { return sim::UserPutFile(L"C:\\ProgramData\\NORVA\\new.ini", "x"); }, 0},
    {"create in a protected administrators-only folder",
     [] { return sim::UserPutFile(Temp + L"\\work\\setup.msi", "x"); }, ERROR_ACCESS_DENIED},
    {"create beneath it, in a folder made without a descriptor",
     [] { return sim::UserPutFile(Temp + L"\\work\\inner\\x.dll", "x"); }, ERROR_ACCESS_DENIED},
    {"rename the protected folder", [] { return sim::UserRename(Temp + L"\\work", Temp + L"\\gone"); },
     ERROR_ACCESS_DENIED},
    {"create in an administrators folder that inherits", [] { return sim::UserPutFile(Temp + L"\\open\\x", "x"); }, 0},
    {"create in a folder granting users", [] { return sim::UserPutFile(L"C:\\Program Files\\shared\\x", "x"); }, 0},
    {"write through its own junction to system32",
     [] {
         // The junction lies in the user's own folder, but version.dll behind it is in system32,
         // and that is where access is refused.
         sim::UserMakeLink(Temp + L"\\j", L"C:\\Windows\\system32");
         return sim::UserPutFile(Temp + L"\\j\\version.dll", "x");
     },
     ERROR_ACCESS_DENIED},
    {"write through its own file link to system32",
     [] {
         sim::UserMakeLink(Temp + L"\\v.dll", L"C:\\Windows\\system32\\version.dll");
         return sim::UserPutFile(Temp + L"\\v.dll", "x");
     },
     ERROR_ACCESS_DENIED},
    {"delete its own link to system32",
     [] {
         // Deletes the junction, not system32. It lies in Temp, where the user may delete.
         sim::UserMakeLink(Temp + L"\\j", L"C:\\Windows\\system32");
         return sim::UserDelete(Temp + L"\\j");
     },
     0},
};

std::string UserAccessName(const ::testing::TestParamInfo<std::tuple<UserAccessCase, sim::Rules>>& info)
{
    // The rule set leads the name, so a failing pair can be picked out by filter. Descriptions
    // must still differ once signs have become underscores: "C:\Windows" becomes C__Windows.
    std::string name = std::get<1>(info.param) == sim::Rules::Windows ? "Windows_" : "Wine_";
    for (const char* p = std::get<0>(info.param).what; *p; ++p)
        name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
    return name;
}

INSTANTIATE_TEST_SUITE_P(Security, UserAccessTest,
                         ::testing::Combine(::testing::ValuesIn(UserAccessCases),
                                            ::testing::Values(sim::Rules::Windows, sim::Rules::Wine)),
                         UserAccessName);

TEST_F(SimPlatformTest, TestsCanLayFoldersOutForTheUser)
{
    sim::MakeFolder(L"C:\\Tools\\Open");
    // A folder beside the system's own is closed to the user until the test grants access.
    EXPECT_EQ(sim::UserPutFile(L"C:\\Tools\\a.txt", "x"), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    sim::SetUserAccess(L"C:\\Tools", sim::UserAccess::Full);
    // The setting on the inner folder takes precedence over the wider one on C:\Tools.
    sim::SetUserAccess(L"C:\\Tools\\Open", sim::UserAccess::CreateOnly);
    EXPECT_EQ(sim::UserPutFile(L"C:\\Tools\\a.txt", "x"), 0u);
    // The file does not exist yet, so the answer is the one its folder gives. Once the user has
    // created it, the same question yields Full.
    EXPECT_EQ(sim::UserAccessOf(L"C:\\Tools\\Open\\b.txt"), sim::UserAccess::CreateOnly);
    EXPECT_EQ(sim::UserPutFile(L"C:\\Tools\\Open\\b.txt", "x"), 0u);
    EXPECT_EQ(sim::UserAccessOf(L"C:\\Tools\\Open\\b.txt"), sim::UserAccess::Full);  // the user's now
    // Applies to the whole tree below, down to the temporary folder three levels deeper.
    sim::SetUserAccess(L"C:\\Users\\admin", sim::UserAccess::None);
    EXPECT_EQ(sim::UserPutFile(Temp + L"\\x.txt", "x"), static_cast<DWORD>(ERROR_ACCESS_DENIED));

    // The elevated program is held back only by sharing.
    HANDLE h = Open(L"C:\\Windows\\system32\\new.dll", GENERIC_WRITE, 0, CREATE_NEW);
    // The program itself may create in system32 and Program Files, where the user's moves are
    // refused.
    EXPECT_NE(h, INVALID_HANDLE_VALUE);
    CloseHandle(h);
    EXPECT_TRUE(CreateDirectoryW(L"C:\\Program Files\\NORVA", nullptr));
}

// ---- registry -------------------------------------------------------------------------

const std::wstring Edition = L"SOFTWARE\\NORVA\\RAVILINK";

// Sizes, ERROR_MORE_DATA and missing values are platform facts; names without
// case and the widened units are the simulation's own.
TEST_F(SimPlatformTest, QueryMatchesNamesWithoutCaseAndSizesInWideUnits)
{
    sim::SetRegString(HKEY_LOCAL_MACHINE, Edition, L"Version", L"ab");
    HKEY key;
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"software\\norva\\ravilink", 0, KEY_READ, &key), ERROR_SUCCESS);
    DWORD type = 0, size = 0;
    // Without a buffer the call only reports type and size. The size is in bytes and includes the
    // terminator, so "ab" needs 3 units.
    EXPECT_EQ(RegQueryValueExW(key, L"VERSION", nullptr, &type, nullptr, &size), ERROR_SUCCESS);
    EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
    EXPECT_EQ(size, 3 * sizeof(WCHAR));

    WCHAR text[8];
    // The size is used both ways: it goes in as the buffer's capacity and comes out as the bytes
    // stored. It must be set again before the second call, as the first left the value's size in
    // it.
    size = sizeof text;
    EXPECT_EQ(RegQueryValueExW(key, L"Version", nullptr, &type, reinterpret_cast<LPBYTE>(text), &size), ERROR_SUCCESS);
    EXPECT_EQ(std::wstring(text), L"ab");
    EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
    ExpectNothingLeftOpen();
}

TEST_F(SimPlatformTest, EnumerationIsSortedWithoutCaseAndEnds)
{
    for (const wchar_t* sub : {L"beta", L"Alpha", L"GAMMA"})
        sim::CreateRegKey(HKEY_LOCAL_MACHINE, Edition + L"\\" + sub);
    HKEY key;
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, Edition.c_str(), 0, KEY_READ, &key), ERROR_SUCCESS);
    std::vector<std::wstring> names;
    WCHAR name[260];
    DWORD index = 0, length = 260;
    LSTATUS status;
    // Registry functions return their error directly and do not use GetLastError, so the loop
    // keeps the status to tell the end from a failure.
    while ((status = RegEnumKeyExW(key, index, name, &length, nullptr, nullptr, nullptr, nullptr)) == ERROR_SUCCESS) {
        EXPECT_EQ(length, wcslen(name));
        names.push_back(name);
        // The call replaced the capacity with the name's length. Without the reset, "beta" after
        // "Alpha" would still fit, but a longer name would fail with ERROR_MORE_DATA.
        length = 260;
        ++index;
    }
    EXPECT_EQ(status, ERROR_NO_MORE_ITEMS);
    EXPECT_EQ(names, (std::vector<std::wstring>{L"Alpha", L"beta", L"GAMMA"}));
    RegCloseKey(key);
    ExpectNothingLeftOpen();
}

// Refusing a key with subkeys is a platform fact; deleting by a path below
// the key and without case are the simulation's own.
TEST_F(SimPlatformTest, DeleteKeyTakesPathsBelowTheKeyWithoutCase)
{
    sim::CreateRegKey(HKEY_LOCAL_MACHINE, Edition + L"\\Ports");
    HKEY key;
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\NORVA", 0, KEY_ALL_ACCESS, &key), ERROR_SUCCESS);
    // The subkey has to go first, because a key that still has subkeys is not deleted.
    EXPECT_EQ(RegDeleteKeyW(key, L"RAVILINK\\Ports"), ERROR_SUCCESS);
    EXPECT_EQ(RegDeleteKeyW(key, L"ravilink"), ERROR_SUCCESS);
    EXPECT_FALSE(sim::RegKeyExists(HKEY_LOCAL_MACHINE, Edition));
    RegCloseKey(key);
}

TEST_F(SimPlatformTest, MachineKeysOpenForWritingOnlyForAnEnabledAdministrator)
{
    sim::CreateRegKey(HKEY_LOCAL_MACHINE, Edition);
    // The administrators group is present but serves only to deny, as in the token of an
    // administrator who has not been elevated. Reading stays possible; opening for writing does
    // not.
    sim::SetProcessTokenGroups({{L"S-1-5-32-544", SE_GROUP_USE_FOR_DENY_ONLY}});
    HKEY key;
    EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, Edition.c_str(), 0, KEY_ALL_ACCESS, &key), ERROR_ACCESS_DENIED);
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, Edition.c_str(), 0, KEY_READ, &key), ERROR_SUCCESS);
    RegCloseKey(key);
    // A missing key is reported as missing and not as denied, so the two causes can be told apart.
    EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Missing", 0, KEY_READ, &key), ERROR_FILE_NOT_FOUND);
}

// ---- security ----------------------------------------------------------------------------

struct MembershipCase {
    const char* what;
    std::vector<sim::TokenGroup> process;
    // Empty means the thread does not impersonate and the process token decides; otherwise these
    // groups decide instead.
    std::optional<std::vector<sim::TokenGroup>> impersonation;
    BOOL member;
};

class MembershipTest : public SimPlatformTest, public ::testing::WithParamInterface<MembershipCase> {};

// Asks whether the current token has administrators as an enabled group. Merely being listed does
// not count, and an impersonated token replaces the process token entirely.
TEST_P(MembershipTest, OnlyAnEnabledGroupOfTheEffectiveTokenCounts)
{
    const MembershipCase& c = GetParam();
    sim::SetProcessTokenGroups(c.process);
    if (c.impersonation)
        sim::SetImpersonation(*c.impersonation);
    SID_IDENTIFIER_AUTHORITY nt = SECURITY_NT_AUTHORITY;
    PSID admins = nullptr;
    ASSERT_TRUE(AllocateAndInitializeSid(&nt, 2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS, 0, 0, 0, 0, 0, 0,
                                         &admins));
    // Neither TRUE nor FALSE, so a call that succeeds without writing its answer fails in every
    // row.
    BOOL member = 2;
    // A null token means the effective one: the thread's impersonation token if it has one,
    // otherwise the process's.
    EXPECT_TRUE(CheckTokenMembership(nullptr, admins, &member));
    EXPECT_EQ(member, c.member) << c.what;
    EXPECT_EQ(sim::OpenHandles().size(), 1u);  // the SID until it is freed
    // FreeSid returns null on success, unlike most Win32 calls that release something.
    EXPECT_EQ(FreeSid(admins), nullptr);
    ExpectNothingLeftOpen();
}

const std::vector<sim::TokenGroup> Admin{{L"S-1-1-0", 0xF}, {L"S-1-5-32-544", 0xF}};
// The group is marked enabled as well, which shows that deny-only outweighs enabled.
const std::vector<sim::TokenGroup> DenyOnly{{L"S-1-5-32-544", SE_GROUP_ENABLED | SE_GROUP_USE_FOR_DENY_ONLY}};
const std::vector<sim::TokenGroup> Users{{L"S-1-5-32-545", 0xF}};

// The last two rows swap the tokens: an administrator impersonating a user is no member, and a
// user impersonating an administrator is one.
INSTANTIATE_TEST_SUITE_P(Security, MembershipTest,
                         ::testing::Values(MembershipCase{"enabled administrators", Admin, std::nullopt, TRUE},
                                           MembershipCase{"deny-only administrators", DenyOnly, std::nullopt, FALSE},
                                           MembershipCase{"present but not enabled",
                                                          {{L"S-1-5-32-544", SE_GROUP_MANDATORY}},
                                                          std::nullopt,
                                                          FALSE},
                                           MembershipCase{"users only", Users, std::nullopt, FALSE},
                                           MembershipCase{"impersonating a user", Admin, Users, FALSE},
                                           MembershipCase{"impersonating an administrator", Users, Admin, TRUE}),
                         NamedByPrintTo());

// ---- resources and versions ------------------------------------------------------------------

// Which texts the blocks hold is a platform fact; the widening to this
// platform's WCHAR is the simulation's own.
TEST_F(SimPlatformTest, StringBlocksComeWidened)
{
    // String resources are stored in blocks of 16. Block 7 holds the ids 96 to 111, since (7 - 1)
    // * 16 = 96, and so includes message 101.
    HRSRC found = FindResourceExW(nullptr, RT_STRING, MAKEINTRESOURCEW(7), MAKELANGID(LANG_JAPANESE, SUBLANG_DEFAULT));
    ASSERT_NE(found, nullptr);
    const WCHAR* units = static_cast<const WCHAR*>(LockResource(LoadResource(nullptr, found)));
    size_t total = 0;
    // Each of the 16 entries is a length unit followed by that many characters, with no
    // terminator. An empty entry still takes one unit, so the walk must end exactly at the size of
    // the resource.
    for (int entry = 0; entry < 16; ++entry)
        total += 1 + units[total];
    EXPECT_EQ(SizeofResource(nullptr, found), total * sizeof(WCHAR));
}

TEST_F(SimPlatformTest, LoadStringFollowsTheUserLanguageAndTruncates)
{
    WCHAR text[260];
    // The result counts characters without the terminator, 34 for this sentence.
    EXPECT_EQ(LoadStringW(GetModuleHandleW(nullptr), 101, text, 260), 34);
    EXPECT_EQ(std::wstring(text), L"This installer is already running.");
    // A buffer of 5 leaves room for 4 characters and the terminator. The text is cut and no error
    // is given.
    EXPECT_EQ(LoadStringW(GetModuleHandleW(nullptr), 101, text, 5), 4);
    EXPECT_EQ(std::wstring(text), L"This");
    // Id 109 falls into the same block as 101 but its entry is empty, which looks the same as a
    // missing string: 0.
    EXPECT_EQ(LoadStringW(GetModuleHandleW(nullptr), 109, text, 260), 0);  // empty slot

    sim::SetUserLangId(0x0411);
    EXPECT_GT(LoadStringW(GetModuleHandleW(nullptr), 101, text, 260), 0);
    EXPECT_EQ(std::wstring(text), L"本インストーラは既に起動しています。");
    sim::SetUserLangId(0x0407);  // no German table: English
    LoadStringW(GetModuleHandleW(nullptr), 101, text, 260);
    EXPECT_EQ(std::wstring(text), L"This installer is already running.");
}

// What Read found in a version block. fixed stays false and fileVersion empty when that part is
// missing.
struct ReadVersion {
    bool fixed = false;
    DWORD ms = 0, ls = 0;
    std::wstring fileVersion;
};

// Fetches a file's version block, takes the numeric version from the fixed part, and finds the
// text version by way of the translation entry. The two parts are read independently, so a file
// without fixed information still gives its text.
ReadVersion Read(const std::wstring& path)
{
    ReadVersion out;
    DWORD handle = 0;
    DWORD size = GetFileVersionInfoSizeW(path.c_str(), &handle);
    EXPECT_NE(size, 0u);
    std::vector<BYTE> block(size);
    EXPECT_TRUE(GetFileVersionInfoW(path.c_str(), 0, size, block.data()));
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    // VerQueryValueW returns pointers into the block and not copies, so the values are copied to
    // the result before the block is destroyed.
    if (VerQueryValueW(block.data(), L"\\", reinterpret_cast<LPVOID*>(&fixed), &length)) {
        out.fixed = true;
        EXPECT_EQ(length, sizeof(VS_FIXEDFILEINFO));
        EXPECT_EQ(fixed->dwSignature, 0xFEEF04BDu);
        out.ms = fixed->dwFileVersionMS;
        out.ls = fixed->dwFileVersionLS;
    }
    WORD* translation = nullptr;
    if (VerQueryValueW(block.data(), L"\\VarFileInfo\\Translation", reinterpret_cast<LPVOID*>(&translation), &length)) {
        // One translation is two 16-bit values, language and code page, hence 4 bytes.
        EXPECT_EQ(length, 4u);
        wchar_t name[64];
        // The string table is named by both values as four hex digits each: language 0x0411 with
        // code page 932 gives 041103a4.
        swprintf(name, 64, L"\\StringFileInfo\\%04x%04x\\FileVersion", translation[0], translation[1]);
        WCHAR* text = nullptr;
        if (VerQueryValueW(block.data(), name, reinterpret_cast<LPVOID*>(&text), &length))
            out.fileVersion = text;
    }
    return out;
}

TEST_F(SimPlatformTest, VersionedFileWithAndWithoutFixedInformation)
{
    sim::FileVersionInfo version;
    version.fields[0] = 1;
    version.fields[1] = 5;
    version.fields[2] = 0;
    version.fields[3] = 3;
    version.fileVersionString = L"1, 5, 0, 3";
    sim::PutVersionedFile(L"C:\\Windows\\system32\\drivers\\QxSer.sys", version);
    ReadVersion v = Read(L"c:\\windows\\SYSTEM32\\drivers\\qxser.sys");
    EXPECT_TRUE(v.fixed);
    // The first two fields share one 32-bit value, the first in the upper half: 1 and 5 give
    // 0x00010005. Fields 0 and 3 give 0x00000003 in the same way.
    EXPECT_EQ(v.ms, 0x00010005u);
    EXPECT_EQ(v.ls, 0x00000003u);
    EXPECT_EQ(v.fileVersion, L"1, 5, 0, 3");

    // The file is replaced by one without the fixed part and with another language and code page,
    // so its text can be found only through the translation entry.
    version.hasFixedInfo = false;
    version.language = 0x0411;
    version.codePage = 932;
    sim::PutVersionedFile(L"C:\\Windows\\system32\\drivers\\QxSer.sys", version);
    v = Read(L"C:\\Windows\\system32\\drivers\\QxSer.sys");
    EXPECT_FALSE(v.fixed);
    EXPECT_EQ(v.fileVersion, L"1, 5, 0, 3");
}

// ---- objects, devices, processes ------------------------------------------------------------

// ERROR_ALREADY_EXISTS for a second creator is a platform fact; the handle
// count and another program's mutex are the simulation's own.
TEST_F(SimPlatformTest, NamedMutexLivesWhileAHandleDoes)
{
    HANDLE first = CreateMutexW(nullptr, FALSE, L"Instance");
    // The second call gets a handle to the same object, so the count is 2 and the name disappears
    // only when both are closed.
    HANDLE second = CreateMutexW(nullptr, FALSE, L"Instance");
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(sim::MutexHandleCount(), 2);
    CloseHandle(first);
    CloseHandle(second);
    EXPECT_FALSE(sim::MutexExists(L"Instance"));

    sim::HoldMutex(L"Other");
    HANDLE third = CreateMutexW(nullptr, FALSE, L"Other");
    // A handle is returned even though the mutex already exists. Only the last error, read
    // straight after the call, tells that another program was first.
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
    CloseHandle(third);
}

TEST_F(SimPlatformTest, DosDeviceTargetsAndBusyPorts)
{
    sim::SetDosDevice(L"COM5", {L"\\Device\\QxSer5", L"\\Device\\Serial4"});
    sim::SetDosDevice(L"COM6", {L"\\Device\\QxSer6"});
    sim::HoldDevice(L"COM6");
    WCHAR targets[64];
    // The answer is a list: each target ends with a null, and one more null ends the list. The
    // count covers them all.
    DWORD count = QueryDosDeviceW(L"com5", targets, 64);
    EXPECT_EQ(std::wstring(targets, count), std::wstring(L"\\Device\\QxSer5\0\\Device\\Serial4\0\0", count));
    // 14 characters and a null, 15 characters and a null, and the closing null: 15 + 16 + 1 = 32.
    EXPECT_EQ(count, 32u);

    HANDLE port = Open(L"\\\\.\\COM5", GENERIC_READ | GENERIC_WRITE, 0);
    ASSERT_NE(port, INVALID_HANDLE_VALUE);
    EXPECT_EQ(Open(L"\\\\.\\COM5", GENERIC_READ | GENERIC_WRITE, 0), INVALID_HANDLE_VALUE);
    // A serial port in use is reported as access denied, where a file in use would be a sharing
    // violation.
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    CloseHandle(port);
    EXPECT_EQ(Open(L"\\\\.\\COM6", GENERIC_READ | GENERIC_WRITE, 0), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    // Refused opens are recorded too, so COM5 appears twice.
    EXPECT_EQ(sim::DeviceOpens(), (std::vector<std::wstring>{L"COM5", L"COM5", L"COM6"}));
    ExpectNothingLeftOpen();
}

// Which names reach a device instead of a file, as Wine shows them (a pty
// linked as COM7 in a prefix): attributes 0x20, opens, GetFileType 2; and what
// the version functions then do on Windows (wait for the device's bytes)
// becomes a recorded blocked read.
TEST_F(SimPlatformTest, DeviceNamesReachTheDeviceInAnyFolder)
{
    // A name counts as the device if its part before the first dot, without trailing spaces, is
    // the reserved name in either case. The folder plays no part, even a missing one. COM10, COM1x
    // and COM0 fail that comparison and are plain files.
    struct Case {
        const wchar_t* path;
        const wchar_t* device;  // nullptr: a file
    } cases[] = {
        {L"COM1", L"COM1"},
        {L"C:\\Setup\\com1", L"COM1"},
        {L"C:\\missing folder\\COM1.sys", L"COM1"},
        {L"C:\\Setup\\Com1 .log", L"COM1"},
        {L"C:\\Setup\\COM1. . ", L"COM1"},
        {L"C:\\Setup\\nul.txt", L"NUL"},
        {L"\\\\.\\COM1", L"COM1"},
        {L"\\\\?\\C:\\Setup\\COM1", nullptr},  // handed to the file system as it is
        {L"C:\\Setup\\COM10", nullptr},
        {L"C:\\Setup\\COM1x.sys", nullptr},
        {L"C:\\Setup\\COM0", nullptr},
    };
    for (const Case& c : cases) {
        sim::Reset();
        sim::SetDosDevice(L"COM1", {L"\\Device\\Serial0"});
        sim::SetDosDevice(L"NUL", {L"\\Device\\Null"});
        const std::wstring path = c.path;
        if (!c.device)
            sim::PutFile(path.substr(path.rfind(L"C:\\")), "a file");
        SCOPED_TRACE(Narrow(path));

        const DWORD attributes = GetFileAttributesW(path.c_str());
        // An access of 0 asks for neither reading nor writing, which is enough to learn the type
        // of what the name reaches.
        HANDLE opened = Open(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE);
        ASSERT_NE(opened, INVALID_HANDLE_VALUE);
        EXPECT_EQ(GetFileType(opened), static_cast<DWORD>(c.device ? FILE_TYPE_CHAR : FILE_TYPE_DISK));
        CloseHandle(opened);
        DWORD ignored = 0;
        const DWORD size = GetFileVersionInfoSizeW(path.c_str(), &ignored);
        EXPECT_EQ(size, 0u);
        if (c.device) {
            // Exactly one open is expected, the one above. Asking for attributes is not recorded
            // as an open, and the version query appears as a blocked read instead.
            EXPECT_EQ(sim::DeviceOpens(), std::vector<std::wstring>{c.device});
            EXPECT_EQ(sim::BlockedReads(), std::vector<std::wstring>{path});
            if (path.rfind(L"\\\\.\\", 0) == 0) {
                EXPECT_EQ(attributes, INVALID_FILE_ATTRIBUTES);
            } else {
                EXPECT_EQ(attributes, static_cast<DWORD>(FILE_ATTRIBUTE_ARCHIVE));
            }
        } else {
            EXPECT_TRUE(sim::DeviceOpens().empty());
            EXPECT_TRUE(sim::BlockedReads().empty());
            EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_RESOURCE_DATA_NOT_FOUND));  // read, not a PE image
        }
        ExpectNothingLeftOpen();
    }
}

// A reserved name that no device was defined for is no file either.
TEST_F(SimPlatformTest, UndefinedDeviceNameIsMissing)
{
    sim::PutFile(L"C:\\Setup\\file.txt", "a file");
    EXPECT_EQ(GetFileAttributesW(L"C:\\Setup\\LPT3.txt"), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    // Even CREATE_ALWAYS makes no file under a reserved name, which the FileExists check below
    // confirms.
    EXPECT_EQ(Open(L"C:\\Setup\\LPT3.txt", GENERIC_WRITE, 0, CREATE_ALWAYS), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    DWORD ignored = 0;
    EXPECT_EQ(GetFileVersionInfoSizeW(L"C:\\Setup\\LPT3.txt", &ignored), 0u);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    EXPECT_TRUE(sim::BlockedReads().empty());
    EXPECT_FALSE(sim::FileExists(L"C:\\Setup\\LPT3.txt"));
    EXPECT_EQ(GetFileType(INVALID_HANDLE_VALUE), static_cast<DWORD>(FILE_TYPE_UNKNOWN));
    // FILE_TYPE_UNKNOWN can be a proper answer, so the last error is what shows that the handle
    // was bad.
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

TEST_F(SimPlatformTest, ChildRunsItsScriptAndEndsAfterItsPolls)
{
    sim::ProgramScript script;
    // The script runs inside CreateProcessW, so its file is there before the first wait. Its
    // return value becomes the exit code.
    script.run = [](const sim::ChildContext& child) {
        sim::PutFile(child.currentFolder + L"\\child.log", "ran");
        return DWORD{1603};
    };
    // Two waits time out before the process counts as ended. After that, one reading of the exit
    // code still says STILL_ACTIVE, so a caller must be ready to read it again.
    script.pollsBeforeExit = 2;
    script.stillActiveReads = 1;
    sim::RegisterProgram(L"C:\\Windows\\system32\\msiexec.exe", script);

    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    // CreateProcessW may write to its command line, so it gets an array and not a literal.
    WCHAR line[] = L"msiexec.exe /i x.msi";
    ASSERT_TRUE(CreateProcessW(L"C:\\Windows\\system32\\msiexec.exe", line, nullptr, nullptr, FALSE, 0, nullptr,
                               nullptr, &startup, &process));
    EXPECT_EQ(sim::FileBytes(L"C:\\Users\\admin\\child.log"), "ran");
    EXPECT_EQ(process.dwProcessId, sim::ChildRuns()[0].context.processId);
    // No working folder was passed, so the child starts in this process's current folder.
    EXPECT_EQ(sim::ChildRuns()[0].context.currentFolder, L"C:\\Users\\admin");
    DWORD code = 0;
    EXPECT_EQ(WaitForSingleObject(process.hProcess, 0), WAIT_TIMEOUT);
    // This reading comes while the child is still running and does not use up the one late reading
    // set in the script.
    EXPECT_TRUE(GetExitCodeProcess(process.hProcess, &code));
    EXPECT_EQ(code, static_cast<DWORD>(STILL_ACTIVE));
    EXPECT_EQ(WaitForSingleObject(process.hProcess, 0), WAIT_TIMEOUT);
    EXPECT_EQ(WaitForSingleObject(process.hProcess, 0), WAIT_OBJECT_0);
    GetExitCodeProcess(process.hProcess, &code);
    EXPECT_EQ(code, static_cast<DWORD>(STILL_ACTIVE));  // one late read
    GetExitCodeProcess(process.hProcess, &code);
    EXPECT_EQ(code, 1603u);
    // CreateProcessW returns two handles, process and thread, and both must be closed.
    EXPECT_EQ(sim::OpenHandles().size(), 2u);
    CloseHandle(process.hProcess);
    CloseHandle(process.hThread);
    ExpectNothingLeftOpen();
}

// ---- text, faults --------------------------------------------------------------------------------

TEST_F(SimPlatformTest, AnsiOutputFollowsTheCodePage)
{
    char out[16];
    EXPECT_EQ(WideCharToMultiByte(CP_ACP, 0, L"a\u00e9\u65e5", -1, out, sizeof out, nullptr, nullptr), 4);
    EXPECT_EQ(std::string(out, 4), std::string("a\xe9?\0", 4));
    sim::SetAnsiCodePage(932);
    // With no buffer the call only reports the size needed. An explicit length of 2 converts no
    // terminator, so two double-byte characters need exactly 4 bytes.
    EXPECT_EQ(WideCharToMultiByte(CP_ACP, 0, L"\u65e5\u672c", 2, nullptr, 0, nullptr, nullptr), 4);
    EXPECT_EQ(WideCharToMultiByte(CP_ACP, 0, L"\u65e5\u672c", 2, out, 4, nullptr, nullptr), 4);
    EXPECT_EQ(std::string(out, 4), "\x93\xfa\x96\x7b");
    // The character takes 3 bytes in UTF-8 and the terminator a fourth, so a buffer of 3 fails as
    // a whole.
    EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, L"\u65e5", -1, out, 3, nullptr, nullptr), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
}

TEST_F(SimPlatformTest, ArmedFaultFailsWithoutSideEffects)
{
    // Lets one call through and then fails one, so the first folder is made, the second is
    // refused, and the repeated call succeeds.
    sim::FailCall("CreateDirectoryW", ERROR_ACCESS_DENIED, 1, 1);
    EXPECT_TRUE(CreateDirectoryW(L"C:\\A", nullptr));
    EXPECT_FALSE(CreateDirectoryW(L"C:\\B", nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    EXPECT_FALSE(sim::FolderExists(L"C:\\B"));
    EXPECT_TRUE(CreateDirectoryW(L"C:\\B", nullptr));
    // The failed call is counted as well: one for A and two for B.
    EXPECT_EQ(sim::CallCount("CreateDirectoryW"), 3);

    sim::FailCall("RegOpenKeyExW", ERROR_NOT_ENOUGH_MEMORY);
    HKEY key = nullptr;
    EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"Software", 0, KEY_READ, &key), ERROR_NOT_ENOUGH_MEMORY);
    // A call that fails by an armed fault must not write its output either.
    EXPECT_EQ(key, nullptr);
    ExpectNothingLeftOpen();
}

// A form of a call the program never makes is refused loudly rather than
// answered by a model no test checks against Windows.
struct UnmodelledCase {
    const char* what;
    std::function<void()> call;
    // EXPECT_DEATH treats this text as a pattern, so the dot in "C:.Setup" stands for the
    // backslash.
    const char* message;
};

void PrintTo(const UnmodelledCase& c, std::ostream* os)
{
    *os << c.what;
}

class UnmodelledTest : public SimPlatformTest, public ::testing::WithParamInterface<UnmodelledCase> {};

// EXPECT_DEATH runs the call in a process of its own and matches what it prints on standard error.
// What the call opens or changes there does not reach this test's own state.
TEST_P(UnmodelledTest, StopsTheTestSayingWhatWasAsked)
{
    const UnmodelledCase& c = GetParam();
    EXPECT_DEATH(c.call(), c.message);
}

void StartChild(LPCWSTR application, const wchar_t* line, LPCWSTR folder)
{
    // CreateProcessW needs a command line it may write to, so the text is copied into a string.
    std::wstring writable = line;
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process{};
    // The program is registered first, so that only the form of the call is left to be refused and
    // not a missing program.
    sim::RegisterProgram(L"C:\\Windows\\system32\\msiexec.exe", {});
    CreateProcessW(application, writable.data(), nullptr, nullptr, FALSE, 0, nullptr, folder, &startup, &process);
}

INSTANTIATE_TEST_SUITE_P(
    Forms, UnmodelledTest,
    ::testing::Values(UnmodelledCase{"bare command line", [] { StartChild(nullptr, L"msiexec /i x.msi", nullptr); },
                                     "CreateProcessW with no application name: msiexec /i x.msi"},
                      UnmodelledCase{"child working folder",
                                     [] {
                                         StartChild(L"C:\\Windows\\system32\\msiexec.exe", L"msiexec", L"C:\\Setup");
                                     },
                                     "CreateProcessW with a working folder: C:.Setup"},
                      UnmodelledCase{"seek from the current position",
                                     [] {
                                         sim::PutFile(L"C:\\Setup\\data.bin", "abc");
                                         // The file exists and is opened properly, so only the
                                         // seek method can be the reason for stopping.
                                         HANDLE file = CreateFileW(L"C:\\Setup\\data.bin", GENERIC_READ, 0, nullptr,
                                                                   OPEN_EXISTING, 0, nullptr);
                                         SetFilePointer(file, 1, nullptr, FILE_CURRENT);
                                     },
                                     "SetFilePointer with method 1"},
                      UnmodelledCase{"WOW64 of another process",
                                     [] {
                                         BOOL wow64 = FALSE;
                                         IsWow64Process(reinterpret_cast<HANDLE>(static_cast<uintptr_t>(0x5000)),
                                                        &wow64);
                                     },
                                     "IsWow64Process with a handle other than the current process"}),
    NamedByPrintTo());

}  // namespace
