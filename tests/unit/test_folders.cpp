#include <filesystem>
#include <functional>

#include "sim_test.h"
#include "sys/folders.h"

namespace {

class FoldersTest : public SimTest {};

TEST_F(FoldersTest, EnterModuleFolderMakesTheProgramsFolderCurrent)
{
    sim::MakeFolder(L"C:\\Setup\\Driver");
    sim::SetModulePath(L"C:\\Setup\\Driver\\setup.exe");
    sim::MakeFolder(L"C:\\Work");
    sim::SetCurrentFolder(L"C:\\Work");
    EXPECT_EQ(EnterModuleFolder(), L"C:\\Work");
    EXPECT_EQ(sim::CurrentFolder(), L"C:\\Setup\\Driver");
}

TEST_F(FoldersTest, EnterModuleFolderLeavesTheFolderWhenItCannot)
{
    sim::SetCurrentFolder(L"C:\\Windows");
    sim::FailCall("GetModuleFileNameW", ERROR_INSUFFICIENT_BUFFER);
    EXPECT_EQ(EnterModuleFolder(), L"C:\\Windows");
    EXPECT_EQ(sim::CurrentFolder(), L"C:\\Windows");

    sim::Reset();
    sim::SetCurrentFolder(L"C:\\Windows");
    sim::FailCall("GetCurrentDirectoryW", ERROR_ACCESS_DENIED);
    EXPECT_EQ(EnterModuleFolder(), L"");
    EXPECT_EQ(sim::CurrentFolder(), L"C:\\Setup");
}

TEST_F(FoldersTest, TempFolderKeepsItsBackslashAndIsEmptyWhenUnusable)
{
    sim::MakeFolder(L"C:\\Temp");
    sim::SetTempPath(L"C:\\Temp\\");
    EXPECT_EQ(GetTempFolder(), L"C:\\Temp\\");

    sim::SetTempPath(L"C:\\Windows");  // the same text as the Windows folder
    EXPECT_EQ(GetTempFolder(), L"");

    sim::SetTempPath(L"");
    EXPECT_EQ(GetTempFolder(), L"");

    sim::SetTempPath(L"C:\\" + std::wstring(270, L't') + L"\\");  // longer than supported
    EXPECT_EQ(GetTempFolder(), L"");
}

TEST_F(FoldersTest, RegistryFoldersAreExpanded)
{
    EXPECT_EQ(GetProgramFilesFolder(), L"C:\\Program Files");
    EXPECT_EQ(GetCommonProgramsFolder(), L"C:\\ProgramData\\Microsoft\\Windows\\Start Menu\\Programs");

    sim::SetRegString(HKEY_LOCAL_MACHINE, L"Software\\Microsoft\\Windows\\CurrentVersion", L"ProgramFilesPath",
                      L"D:\\Apps", REG_SZ);
    EXPECT_EQ(GetProgramFilesFolder(), L"D:\\Apps");
    ExpectNothingLeftOpen();
}

TEST_F(FoldersTest, RegistryFoldersAreEmptyWhenMissingOrTooLong)
{
    sim::DeleteRegKeyTree(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer");
    EXPECT_EQ(GetCommonProgramsFolder(), L"");

    sim::SetRegString(HKEY_LOCAL_MACHINE, L"Software\\Microsoft\\Windows\\CurrentVersion", L"ProgramFilesPath",
                      L"C:\\" + std::wstring(300, L'p'));
    EXPECT_EQ(GetProgramFilesFolder(), L"");

    sim::SetRegString(HKEY_LOCAL_MACHINE, L"Software\\Microsoft\\Windows\\CurrentVersion", L"ProgramFilesDir",
                      L"C:\\" + std::wstring(256, L'q'));
    sim::SetRegString(HKEY_LOCAL_MACHINE, L"Software\\Microsoft\\Windows\\CurrentVersion", L"ProgramFilesPath",
                      L"%ProgramFiles%\\more", REG_EXPAND_SZ);
    EXPECT_EQ(GetProgramFilesFolder(), L"");  // expands past the buffer
    ExpectNothingLeftOpen();
}

const std::wstring ShellFoldersKey = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders";
const std::wstring ProfileListKey = L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\ProfileList";

// The caller chose the environment: a folder's variables come from values only
// an administrator can set, and a variable with no such value leaves the
// folder unknown ("") rather than taken from the caller.
TEST_F(FoldersTest, RegistryFolderVariablesComeFromTheMachineOnly)
{
    struct Case {
        const char* what;
        std::wstring value;
        std::function<void()> arrange;
        std::wstring expected;
    } cases[] = {
        {"ProgramData", L"%ProgramData%\\Start", [] {}, L"C:\\ProgramData\\Start"},
        {"names in any case", L"%programdata%\\Start", [] {}, L"C:\\ProgramData\\Start"},
        {"ALLUSERSPROFILE since Vista", L"%ALLUSERSPROFILE%\\Start", [] {}, L"C:\\ProgramData\\Start"},
        {"ALLUSERSPROFILE before Vista", L"%ALLUSERSPROFILE%\\Start Menu",
         [] {
             sim::DeleteRegKeyTree(HKEY_LOCAL_MACHINE, ProfileListKey);
             sim::SetRegString(HKEY_LOCAL_MACHINE, ProfileListKey, L"ProfilesDirectory",
                               L"%SystemDrive%\\Documents and Settings", REG_EXPAND_SZ);
             sim::SetRegString(HKEY_LOCAL_MACHINE, ProfileListKey, L"AllUsersProfile", L"All Users");
         },
         L"C:\\Documents and Settings\\All Users\\Start Menu"},
        {"SystemDrive from the Windows folder", L"%SystemDrive%\\Start",
         [] {
             sim::MakeFolder(L"D:\\WINNT");
             sim::SetWindowsFolder(L"D:\\WINNT");
         },
         L"D:\\Start"},
        {"SystemRoot and windir", L"%SystemRoot%\\a;%windir%\\b", [] {}, L"C:\\Windows\\a;C:\\Windows\\b"},
        {"ProgramFiles", L"%ProgramFiles%\\Start", [] {}, L"C:\\Program Files\\Start"},
        {"a lone percent sign", L"C:\\100%\\Start", [] {}, L"C:\\100%\\Start"},
        {"a variable of the user only", L"%USERPROFILE%\\Start", [] {}, L""},
        {"an empty name", L"C:\\a%%b\\Start", [] {}, L""},
        {"the machine value missing", L"%ProgramData%\\Start",
         [] { sim::DeleteRegKeyTree(HKEY_LOCAL_MACHINE, ProfileListKey); }, L""},
        {"a machine value naming itself", L"%ProgramData%\\Start",
         [] {
             sim::SetRegString(HKEY_LOCAL_MACHINE, ProfileListKey, L"ProgramData", L"%ProgramData%\\x", REG_EXPAND_SZ);
         },
         L""},
        {"no Windows folder", L"%SystemDrive%\\Start",
         [] { sim::FailCall("GetWindowsDirectoryW", ERROR_ACCESS_DENIED); }, L""},
    };
    for (const Case& c : cases) {
        sim::Reset();
        // What an unelevated caller can hand this program.
        for (const wchar_t* name : {L"ProgramData", L"ALLUSERSPROFILE", L"SystemDrive", L"SystemRoot", L"windir",
                                    L"ProgramFiles", L"USERPROFILE"})
            sim::SetEnvironment(name, L"C:\\Victim");
        c.arrange();
        sim::SetRegString(HKEY_LOCAL_MACHINE, ShellFoldersKey, L"Common Programs", c.value, REG_EXPAND_SZ);
        EXPECT_EQ(GetCommonProgramsFolder(), c.expected) << c.what;
        ExpectNothingLeftOpen();
    }
}

TEST_F(FoldersTest, ProgramFilesAndProfilesFoldersIgnoreTheEnvironment)
{
    sim::SetEnvironment(L"ProgramFiles", L"C:\\Victim");
    sim::SetEnvironment(L"SystemDrive", L"C:\\Victim");
    EXPECT_EQ(GetProgramFilesFolder(), L"C:\\Program Files");
    EXPECT_EQ(GetProfilesFolder(), L"C:\\Users");
}

TEST_F(FoldersTest, DeletesATreeWithReadOnlyAndHiddenFiles)
{
    sim::PutFile(L"C:\\T\\a.txt", "a");
    sim::PutFile(L"C:\\T\\sub\\deeper\\b.bin", "b");
    sim::PutFile(L"C:\\T\\sub\\c.txt", "c");
    sim::SetAttributes(L"C:\\T\\a.txt", FILE_ATTRIBUTE_READONLY);
    sim::SetAttributes(L"C:\\T\\sub\\c.txt", FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_READONLY);
    sim::SetAttributes(L"C:\\T\\sub", FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY);
    EXPECT_TRUE(DeleteFolderTree(L"C:\\T"));
    EXPECT_FALSE(sim::FolderExists(L"C:\\T"));
    EXPECT_TRUE(sim::FolderExists(L"C:\\"));
    ExpectNothingLeftOpen();
}

TEST_F(FoldersTest, TrailingBackslashGivesTheSameResult)
{
    sim::PutFile(L"C:\\T\\sub\\x.txt", "x");
    EXPECT_TRUE(DeleteFolderTree(L"C:\\T\\"));
    EXPECT_FALSE(sim::FolderExists(L"C:\\T"));
}

TEST_F(FoldersTest, MissingFolderGivesZero)
{
    EXPECT_FALSE(DeleteFolderTree(L"C:\\NoSuchFolder"));
}

// Only "." and ".." stand for the folder and its parent: a name that merely
// starts with a dot is an entry like any other, file or folder, at any depth.
TEST_F(FoldersTest, NamesStartingWithADotAreDeletedLikeAnyOther)
{
    for (const std::wstring name : {L".settings", L".x", L"..x", L". x", L".x.y"}) {
        sim::Reset();
        sim::PutFile(L"C:\\T\\" + name, "planted");
        sim::SetAttributes(L"C:\\T\\" + name, FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_READONLY);
        sim::PutFile(L"C:\\T\\" + name + L"d\\" + name, "nested");
        sim::PutFile(L"C:\\T\\plain.txt", "p");
        EXPECT_TRUE(DeleteFolderTree(L"C:\\T")) << Narrow(name);
        EXPECT_FALSE(sim::FolderExists(L"C:\\T")) << Narrow(name);
        ExpectNothingLeftOpen();
    }
}

TEST_F(FoldersTest, StopsAtAFileInUseAndKeepsTheRest)
{
    sim::PutFile(L"C:\\T\\a.txt", "a");
    sim::PutFile(L"C:\\T\\b.txt", "b");
    sim::PutFile(L"C:\\T\\c.txt", "c");
    sim::HoldFile(L"C:\\T\\b.txt", FILE_SHARE_READ);
    EXPECT_FALSE(DeleteFolderTree(L"C:\\T"));
    EXPECT_FALSE(sim::FileExists(L"C:\\T\\a.txt"));  // deleted before the stop stays deleted
    EXPECT_TRUE(sim::FileExists(L"C:\\T\\b.txt"));
    EXPECT_TRUE(sim::FileExists(L"C:\\T\\c.txt"));  // not reached
    ExpectNothingLeftOpen();
}

TEST_F(FoldersTest, RefusesFoldersThatAreNotBelowARoot)
{
    sim::PutFile(L"C:\\Users\\admin\\keep.txt", "k");  // the current folder
    sim::PutFile(L"C:\\keep.txt", "k");
    for (const wchar_t* folder :
         {L"", L"admin", L".", L"..\\admin", L"C:", L"C:\\", L"C:\\\\", L"C:admin", L"\\Users\\admin", L"C:\\Users\\..",
          L"C:\\Users\\admin\\..\\..", L"\\\\server", L"\\\\server\\share", L"\\\\server\\share\\"}) {
        EXPECT_FALSE(DeleteFolderTree(folder)) << Narrow(folder);
    }
    EXPECT_TRUE(sim::FileExists(L"C:\\Users\\admin\\keep.txt"));
    EXPECT_TRUE(sim::FileExists(L"C:\\keep.txt"));
    EXPECT_EQ(sim::CallCount("FindFirstFileW"), 0);
    EXPECT_EQ(sim::CallCount("RemoveDirectoryW"), 0);
}

// Links met anywhere in the tree (the top, a child, deep down) are never
// entered: the folder they point to keeps every file. One inside the tree goes
// as itself, so that a planted link cannot keep a folder the run must remove
// for good; one at the top stays and the deletion reports false. What is ours
// around a link still goes, even where the link is listed first.
TEST_F(FoldersTest, NeverEntersALinkAndTakesAwayOnlyTheLinkItself)
{
    const std::wstring Victim = L"C:\\Victim";
    struct Case {
        const char* what;
        std::function<void()> plant;
        std::wstring link;
        bool inside;       // a link inside the tree goes as itself; one at the top stays
        bool listsAsFile;  // Wine lists a file link as its target: it stays there
    } cases[] = {
        {"the folder itself",
         [&] {
             std::filesystem::remove_all(sim::HostPath(L"C:\\T"));
             sim::MakeLink(L"C:\\T", Victim);
         },
         L"C:\\T", false, false},
        {"a child folder", [&] { sim::MakeLink(L"C:\\T\\a", Victim); }, L"C:\\T\\a", true, false},
        {"a child folder named with a dot", [&] { sim::MakeLink(L"C:\\T\\.a", Victim); }, L"C:\\T\\.a", true, false},
        {"deep down", [&] { sim::MakeLink(L"C:\\T\\own\\b\\c", Victim); }, L"C:\\T\\own\\b\\c", true, false},
        {"a file link", [&] { sim::MakeLink(L"C:\\T\\own\\f.txt", Victim + L"\\precious.txt"); }, L"C:\\T\\own\\f.txt",
         true, true},
    };
    for (sim::Rules rules : BothRuleSets)
        for (const Case& c : cases) {
            SCOPED_TRACE(RulesName(rules));
            sim::Reset();
            sim::SetRules(rules);
            sim::PutFile(Victim + L"\\precious.txt", "keep me");
            sim::SetAttributes(Victim + L"\\precious.txt", FILE_ATTRIBUTE_READONLY);
            sim::PutFile(L"C:\\T\\own\\b\\own.txt", "ours");
            c.plant();
            const bool linkGoes = c.inside && !(c.listsAsFile && rules == sim::Rules::Wine);
            EXPECT_EQ(DeleteFolderTree(L"C:\\T"), linkGoes) << c.what;
            EXPECT_EQ(sim::FileBytes(Victim + L"\\precious.txt"), "keep me") << c.what;
            EXPECT_EQ(sim::AttributesOf(Victim + L"\\precious.txt") & FILE_ATTRIBUTE_READONLY,
                      static_cast<DWORD>(FILE_ATTRIBUTE_READONLY))
                << c.what;
            EXPECT_EQ(sim::IsLink(c.link), !linkGoes) << c.what;
            if (c.inside) {
                EXPECT_FALSE(sim::FileExists(L"C:\\T\\own\\b\\own.txt")) << c.what;
            }
            ExpectNothingLeftOpen();
        }
}

// A tree whose top is itself a link is refused before it is held or listed,
// also where the link is followed on open and no final path tells.
TEST_F(FoldersTest, ALinkAtTheTopIsRefusedWithoutFinalPathsToo)
{
    for (sim::Rules rules : BothRuleSets) {
        SCOPED_TRACE(RulesName(rules));
        sim::Reset();
        sim::SetRules(rules);
        sim::SetKernelExport("GetFinalPathNameByHandleW", false);
        sim::PutFile(L"C:\\Victim\\precious.txt", "keep me");
        sim::MakeLink(L"C:\\T", L"C:\\Victim");
        EXPECT_FALSE(DeleteFolderTree(L"C:\\T"));
        EXPECT_EQ(sim::FileBytes(L"C:\\Victim\\precious.txt"), "keep me");
        EXPECT_TRUE(sim::IsLink(L"C:\\T"));
        ExpectNothingLeftOpen();
    }
}

// Where a folder can be renamed with files open beneath it (Wine), only the
// tree delete's own hold keeps it from being swapped for a junction to a
// same-shaped folder halfway through.
TEST_F(FoldersTest, AFolderBeingEmptiedCannotBeSwappedForAJunction)
{
    for (sim::Rules rules : BothRuleSets) {
        SCOPED_TRACE(RulesName(rules));
        sim::Reset();
        sim::SetRules(rules);
        for (const wchar_t* name : {L"a.txt", L"b.txt", L"c.txt"}) {
            sim::PutFile(L"C:\\T\\" + std::wstring(name), "ours");
            sim::PutFile(L"C:\\Victim\\" + std::wstring(name), "keep me");
        }
        DWORD swap = ERROR_SUCCESS;
        sim::OnNextClose(L"C:\\T\\a.txt", [&swap] {
            swap = sim::UserRename(L"C:\\T", L"C:\\T-moved");
            if (swap == ERROR_SUCCESS)
                sim::UserMakeLink(L"C:\\T", L"C:\\Victim");
        });
        DeleteFolderTree(L"C:\\T");
        EXPECT_NE(swap, static_cast<DWORD>(ERROR_SUCCESS));
        for (const wchar_t* name : {L"a.txt", L"b.txt", L"c.txt"})
            EXPECT_EQ(sim::FileBytes(L"C:\\Victim\\" + std::wstring(name)), "keep me") << Narrow(name);
        ExpectNothingLeftOpen();
    }
}

// A second name of a file elsewhere is not ours to touch either.
TEST_F(FoldersTest, LeavesAFileWithASecondName)
{
    sim::PutFile(L"C:\\Windows\\system32\\config.sys", "system");
    sim::MakeHardLink(L"C:\\T\\config.sys", L"C:\\Windows\\system32\\config.sys");
    EXPECT_FALSE(DeleteFolderTree(L"C:\\T"));
    EXPECT_TRUE(sim::FileExists(L"C:\\T\\config.sys"));
    EXPECT_EQ(sim::FileBytes(L"C:\\Windows\\system32\\config.sys"), "system");
}

// Windows drops trailing dots and blanks from a name, so these parts name the
// folder above or the same one: "C:\.. " is the drive root.
TEST_F(FoldersTest, RefusesPartsThatWindowsTrimsAway)
{
    sim::PutFile(L"C:\\keep.txt", "k");
    sim::PutFile(L"C:\\Users\\keep.txt", "k");
    for (const wchar_t* folder :
         {L"C:\\.. ", L"C:\\. ", L"C:\\...", L"C:\\ ", L"C:\\Users\\x\\.. .", L"C:\\Users\\ \\x"}) {
        EXPECT_FALSE(IsDeletableFolderPath(folder)) << Narrow(folder);
        EXPECT_FALSE(DeleteFolderTree(folder)) << Narrow(folder);
    }
    EXPECT_TRUE(sim::FileExists(L"C:\\keep.txt"));
    EXPECT_TRUE(sim::FileExists(L"C:\\Users\\keep.txt"));
    EXPECT_TRUE(IsDeletableFolderPath(L"C:\\a.b\\c d"));
}

TEST(DeletableFolderPath, FullPathsBelowARoot)
{
    EXPECT_TRUE(IsDeletableFolderPath(L"C:\\Temp\\{3B7E52C1-94AF-4D08-B6E2-7C15A9D04F36}"));
    EXPECT_TRUE(IsDeletableFolderPath(L"c:\\x\\"));
    EXPECT_TRUE(IsDeletableFolderPath(L"\\\\server\\share\\folder"));
    EXPECT_TRUE(IsDeletableFolderPath(L"C:\\a\\.hidden"));
    EXPECT_FALSE(IsDeletableFolderPath(L"1:\\x"));
}

}  // namespace
