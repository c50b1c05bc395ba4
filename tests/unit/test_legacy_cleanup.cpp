#include <filesystem>
#include <functional>

#include "package/legacy_cleanup.h"
#include "package_machine.h"
#include "case_names.h"

namespace {

using namespace pkg;

// The six traces of the earlier edition, present or not.
struct Traces {
    bool programFolder, startMenuFolder, editionKey, cacheFolder, uninstallKey, appPathsKey;
    bool operator==(const Traces& other) const
    {
        return programFolder == other.programFolder && startMenuFolder == other.startMenuFolder &&
               editionKey == other.editionKey && cacheFolder == other.cacheFolder &&
               uninstallKey == other.uninstallKey && appPathsKey == other.appPathsKey;
    }
};

void PrintTo(const Traces& t, std::ostream* out)
{
    *out << "program folder " << t.programFolder << ", start menu " << t.startMenuFolder << ", edition key "
         << t.editionKey << ", cache " << t.cacheFolder << ", uninstall key " << t.uninstallKey << ", App Paths "
         << t.appPathsKey;
}

Traces Remaining()
{
    return {sim::FolderExists(LegacyProgramFolder),
            sim::FolderExists(LegacyStartMenuFolder),
            sim::RegKeyExists(HKEY_LOCAL_MACHINE, LegacyEditionKey),
            sim::FolderExists(LegacyCacheFolder),
            sim::RegKeyExists(HKEY_LOCAL_MACHINE, LegacyUninstallKey),
            sim::RegKeyExists(HKEY_LOCAL_MACHINE, LegacyAppPathsKey)};
}

const Traces All{true, true, true, true, true, true};

std::wstring JoinedQxAsg(std::wstring folder)
{
    while (!folder.empty() && folder.back() == L'\\')
        folder.pop_back();
    return folder + L"\\QxAsg.exe";
}
const Traces Gone{false, false, false, false, false, false};

class LegacyCleanupTest : public PackageTest {
  protected:
    void SetUp() override
    {
        PackageTest::SetUp();
        PackageMachine::PutLegacyEdition();
    }
};

TEST_F(LegacyCleanupTest, CompleteEarlierEditionIsRemoved)
{
    sim::SetRegDword(HKEY_LOCAL_MACHINE, SettingsKey, L"Kept", 1);  // another key below SOFTWARE\NORVA
    EXPECT_EQ(RemoveLegacyEdition(), ResultSuccess);
    EXPECT_EQ(Remaining(), Gone);
    EXPECT_TRUE(sim::RegKeyExists(HKEY_LOCAL_MACHINE, SettingsKey));
    EXPECT_TRUE(sim::FolderExists(CommonPrograms));
    EXPECT_TRUE(sim::FolderExists(L"C:\\Program Files\\InstallShield Installation Information"));
    ExpectNothingLeftOpen();
}

TEST_F(LegacyCleanupTest, WithoutItsToolRegistrationNothingIsTouched)
{
    sim::DeleteRegKeyTree(HKEY_LOCAL_MACHINE, LegacyAppPathsKey);
    EXPECT_EQ(RemoveLegacyEdition(), ResultSuccess);
    EXPECT_EQ(Remaining(), (Traces{true, true, true, true, true, false}));

    ResetMachine();
    PackageMachine::PutLegacyEdition();
    sim::DeleteRegKeyTree(HKEY_LOCAL_MACHINE, LegacyAppPathsKey);
    sim::SetRegString(HKEY_LOCAL_MACHINE, LegacyAppPathsKey, L"", LegacyProgramFolder + L"QxAsg.exe");
    EXPECT_EQ(RemoveLegacyEdition(), ResultSuccess);
    EXPECT_EQ(Remaining(), All);
    ExpectNothingLeftOpen();
}

// A cleanup cut short after the edition key leaves the rest for the next run.
TEST_F(LegacyCleanupTest, MissingEditionKeyLeavesTheRestToFinish)
{
    sim::DeleteRegKeyTree(HKEY_LOCAL_MACHINE, LegacyEditionKey);
    EXPECT_EQ(RemoveLegacyEdition(), ResultSuccess);
    EXPECT_EQ(Remaining(), Gone);
    ExpectNothingLeftOpen();
}

TEST_F(LegacyCleanupTest, NestedSubkeyEndsTheCleanupWith306)
{
    // Subkeys enumerate by name: "1.50" goes, "Settings" holds "Ports" and stops it.
    sim::CreateRegKey(HKEY_LOCAL_MACHINE, LegacyEditionKey + L"\\Settings\\Ports");
    sim::CreateRegKey(HKEY_LOCAL_MACHINE, LegacyEditionKey + L"\\Zeta");
    EXPECT_EQ(RemoveLegacyEdition(), ResultDriverUninstallFailed);
    EXPECT_FALSE(sim::RegKeyExists(HKEY_LOCAL_MACHINE, LegacyEditionKey + L"\\1.50"));
    EXPECT_TRUE(sim::RegKeyExists(HKEY_LOCAL_MACHINE, LegacyEditionKey + L"\\Settings\\Ports"));
    EXPECT_TRUE(sim::RegKeyExists(HKEY_LOCAL_MACHINE, LegacyEditionKey + L"\\Zeta"));
    EXPECT_EQ(Remaining(), (Traces{false, false, true, true, true, true}));
    ExpectNothingLeftOpen();
}

struct RegistryFailureCase {
    const char* what;
    std::function<void()> arrange;
    ResultCode expected;
    Traces left;
};

class RegistryFailureTest : public LegacyCleanupTest, public ::testing::WithParamInterface<RegistryFailureCase> {};

TEST_P(RegistryFailureTest, RegistryFailuresGive306OrStopQuietly)
{
    const RegistryFailureCase& c = GetParam();
    c.arrange();
    EXPECT_EQ(RemoveLegacyEdition(), c.expected);
    EXPECT_EQ(Remaining(), c.left);
    ExpectNothingLeftOpen();
}

INSTANTIATE_TEST_SUITE_P(
    Failures, RegistryFailureTest,
    ::testing::Values(RegistryFailureCase{"subkeys cannot be enumerated",
                                          [] { sim::FailCall("RegEnumKeyExW", ERROR_ACCESS_DENIED); },
                                          306,
                                          {false, false, true, true, true, true}},
                      RegistryFailureCase{"a subkey cannot be deleted",
                                          [] { sim::FailCall("RegDeleteKeyW", ERROR_ACCESS_DENIED, 1, 1); },
                                          306,
                                          {false, false, true, true, true, true}},
                      // The edition key's two subkeys go; the key itself does not.
                      RegistryFailureCase{"edition key cannot be deleted",
                                          [] { sim::FailCall("RegDeleteKeyW", ERROR_ACCESS_DENIED, 2, 1); },
                                          0,
                                          {false, false, true, true, true, true}},
                      RegistryFailureCase{"uninstall key already gone",
                                          [] { sim::DeleteRegKeyTree(HKEY_LOCAL_MACHINE, LegacyUninstallKey); }, 0,
                                          Gone},
                      RegistryFailureCase{"uninstall key cannot be deleted",
                                          [] { sim::FailCall("RegDeleteKeyW", ERROR_ACCESS_DENIED, 3, 1); },
                                          306,
                                          {false, false, false, false, true, true}},
                      RegistryFailureCase{"App Paths key cannot be deleted",
                                          [] { sim::FailCall("RegDeleteKeyW", ERROR_ACCESS_DENIED, 4, 1); },
                                          306,
                                          {false, false, false, false, false, true}}),
    NamedByPrintTo());

TEST_F(LegacyCleanupTest, UndeletableFolderDoesNotStopTheCleanup)
{
    sim::HoldFile(LegacyProgramFolder + L"QxAsg.exe", 0);
    EXPECT_EQ(RemoveLegacyEdition(), ResultSuccess);
    EXPECT_EQ(Remaining(), (Traces{true, false, false, false, false, false}));
    sim::ReleaseFile(LegacyProgramFolder + L"QxAsg.exe");
}

TEST_F(LegacyCleanupTest, AlreadyMissingFoldersAreNoFailure)
{
    std::filesystem::remove_all(sim::HostPath(LegacyProgramFolder));
    std::filesystem::remove_all(sim::HostPath(LegacyCacheFolder));
    EXPECT_EQ(RemoveLegacyEdition(), ResultSuccess);
    EXPECT_EQ(Remaining(), Gone);
}

// Folder values that name no usable folder must never reach a deletion that
// would start from the current folder or a drive's root.
struct UnusableFolderCase {
    const char* what;
    std::function<void()> arrange;
    Traces left;
};

class UnusableFolderTest : public LegacyCleanupTest, public ::testing::WithParamInterface<UnusableFolderCase> {};

TEST_P(UnusableFolderTest, UnusableFolderValuesDeleteNothingElse)
{
    const UnusableFolderCase& c = GetParam();
    sim::PutFile(ProgramFolder + L"\\keep\\setup.ini", "beside the program");
    sim::PutFile(ProgramFolder + L"\\NORVA RAVILINK Serial Emulation Driver\\keep.txt", "beside the program");
    sim::PutFile(L"C:\\InstallShield Installation Information\\" + LegacyProductCode + L"\\keep.txt", "root");
    c.arrange();
    EXPECT_EQ(RemoveLegacyEdition(), ResultSuccess);
    EXPECT_EQ(Remaining(), c.left);
    EXPECT_TRUE(sim::FileExists(ProgramFolder + L"\\keep\\setup.ini"));
    EXPECT_TRUE(sim::FileExists(ProgramFolder + L"\\NORVA RAVILINK Serial Emulation Driver\\keep.txt"));
    EXPECT_TRUE(sim::FileExists(L"C:\\InstallShield Installation Information\\" + LegacyProductCode + L"\\keep.txt"));
    EXPECT_TRUE(sim::FolderExists(L"C:\\Windows"));
}

INSTANTIATE_TEST_SUITE_P(
    Values, UnusableFolderTest,
    ::testing::Values(
        UnusableFolderCase{"empty Path",
                           [] { sim::SetRegString(HKEY_LOCAL_MACHINE, LegacyAppPathsKey, L"Path", L""); },
                           {true, false, false, false, false, false}},
        UnusableFolderCase{"relative Path",
                           [] { sim::SetRegString(HKEY_LOCAL_MACHINE, LegacyAppPathsKey, L"Path", L"keep"); },
                           {true, false, false, false, false, false}},
        UnusableFolderCase{"drive root as Path",
                           [] { sim::SetRegString(HKEY_LOCAL_MACHINE, LegacyAppPathsKey, L"Path", L"C:\\"); },
                           {true, false, false, false, false, false}},
        // Windows trims trailing dots and blanks: both name the drive root.
        UnusableFolderCase{"drive root hidden by two dots and a blank",
                           [] { sim::SetRegString(HKEY_LOCAL_MACHINE, LegacyAppPathsKey, L"Path", L"C:\\.. "); },
                           {true, false, false, false, false, false}},
        UnusableFolderCase{"drive root hidden by one dot and a blank",
                           [] { sim::SetRegString(HKEY_LOCAL_MACHINE, LegacyAppPathsKey, L"Path", L"C:\\. "); },
                           {true, false, false, false, false, false}},
        UnusableFolderCase{"Path longer than supported",
                           [] {
                               sim::SetRegString(HKEY_LOCAL_MACHINE, LegacyAppPathsKey, L"Path",
                                                 L"C:\\Setup\\" + std::wstring(260, L'k'));
                           },
                           {true, false, false, false, false, false}},
        UnusableFolderCase{"no Common Programs",
                           [] {
                               sim::SetRegString(
                                   HKEY_LOCAL_MACHINE,
                                   L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders",
                                   L"Common Programs", L"", REG_EXPAND_SZ);
                           },
                           {false, true, false, false, false, false}},
        UnusableFolderCase{"no Program Files",
                           [] {
                               sim::SetRegString(HKEY_LOCAL_MACHINE, L"Software\\Microsoft\\Windows\\CurrentVersion",
                                                 L"ProgramFilesPath", L"", REG_EXPAND_SZ);
                           },
                           {false, false, false, true, false, false}}),
    NamedByPrintTo());

TEST_F(LegacyCleanupTest, StartMenuFolderIsFoundThroughCommonPrograms)
{
    sim::SetRegString(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders",
                      L"Common Programs", L"C:\\Menu\\", REG_EXPAND_SZ);
    sim::PutFile(L"C:\\Menu\\NORVA RAVILINK Serial Emulation Driver\\User's Manual.lnk", "shortcut");
    EXPECT_EQ(RemoveLegacyEdition(), ResultSuccess);
    EXPECT_FALSE(sim::FolderExists(L"C:\\Menu\\NORVA RAVILINK Serial Emulation Driver"));
    EXPECT_TRUE(sim::FolderExists(L"C:\\Menu"));
    EXPECT_TRUE(sim::FolderExists(LegacyStartMenuFolder));  // the usual place was not asked for
}

// The caller chose this program's environment: folders named after its
// variables (ProgramData, ALLUSERSPROFILE, SystemDrive, ProgramFiles) are
// never deleted in their place. The machine's own folders go; a value whose
// variable only the user sets leaves its folder alone.
TEST_F(LegacyCleanupTest, CallersEnvironmentCannotRedirectTheCleanup)
{
    const std::wstring victim = L"C:\\Users\\admin\\Victim";
    const std::wstring victimFiles[] = {
        victim + L"\\Microsoft\\Windows\\Start Menu\\Programs\\NORVA RAVILINK Serial Emulation Driver\\keep.txt",
        victim + L"\\Start Menu\\Programs\\NORVA RAVILINK Serial Emulation Driver\\keep.txt",
        victim + L"\\InstallShield Installation Information\\" + LegacyProductCode + L"\\keep.txt",
        victim +
            L"\\ProgramData\\Microsoft\\Windows\\Start Menu\\Programs\\NORVA RAVILINK Serial Emulation Driver\\k.txt",
        victim + L"\\Program Files\\InstallShield Installation Information\\" + LegacyProductCode + L"\\k.txt",
    };
    struct Case {
        const char* what;
        std::wstring commonPrograms;
        bool startMenuLeft;
    } cases[] = {
        {"ProgramData", L"%ProgramData%\\Microsoft\\Windows\\Start Menu\\Programs", false},
        {"ALLUSERSPROFILE", L"%ALLUSERSPROFILE%\\Microsoft\\Windows\\Start Menu\\Programs", false},
        {"SystemDrive", L"%SystemDrive%\\ProgramData\\Microsoft\\Windows\\Start Menu\\Programs", false},
        {"a variable of the user only", L"%USERPROFILE%\\..\\..\\ProgramData\\Microsoft\\Windows\\Start Menu\\Programs",
         true},
    };
    for (const Case& c : cases) {
        ResetMachine();
        PackageMachine::PutLegacyEdition();
        for (const std::wstring& file : victimFiles)
            sim::PutFile(file, "the caller's victim");
        sim::SetEnvironment(L"ProgramData", victim);
        sim::SetEnvironment(L"ALLUSERSPROFILE", victim);
        sim::SetEnvironment(L"SystemDrive", victim);
        sim::SetEnvironment(L"ProgramFiles", victim);
        sim::SetEnvironment(L"USERPROFILE", L"C:\\Users\\admin");
        sim::SetRegString(HKEY_LOCAL_MACHINE,
                          L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders",
                          L"Common Programs", c.commonPrograms, REG_EXPAND_SZ);
        EXPECT_EQ(RemoveLegacyEdition(), ResultSuccess) << c.what;
        EXPECT_EQ(Remaining(), (Traces{false, c.startMenuLeft, false, false, false, false})) << c.what;
        for (const std::wstring& file : victimFiles)
            EXPECT_EQ(sim::FileBytes(file), "the caller's victim") << c.what << ": " << Narrow(file);
        ExpectNothingLeftOpen();
    }
}

}  // namespace

namespace {

using namespace pkg;

// Links planted in the earlier edition's folders (or the App Paths folder
// itself a link) are not followed: what they point to keeps its files, and
// the registry cleanup still runs.
TEST_F(LegacyCleanupTest, LinksInTheEarlierEditionsFoldersAreNotFollowed)
{
    const std::wstring victim = L"C:\\Users\\admin\\Documents";
    struct Case {
        const char* what;
        std::function<void()> plant;
    } cases[] = {
        {"link in the program folder", [&] { sim::MakeLink(LegacyProgramFolder + L"Docs\\Mine", victim); }},
        {"link in the Start-menu folder", [&] { sim::MakeLink(LegacyStartMenuFolder + L"\\Mine", victim); }},
        {"App Paths folder is a link",
         [&] {
             sim::SetRegString(HKEY_LOCAL_MACHINE, LegacyAppPathsKey, L"Path", L"C:\\Users\\admin\\Link\\");
             sim::MakeLink(L"C:\\Users\\admin\\Link", victim);
         }},
    };
    for (const Case& c : cases) {
        ResetMachine();
        PackageMachine::PutLegacyEdition();
        sim::PutFile(victim + L"\\thesis.doc", "years of work");
        c.plant();
        EXPECT_EQ(RemoveLegacyEdition(), ResultSuccess) << c.what;
        EXPECT_EQ(sim::FileBytes(victim + L"\\thesis.doc"), "years of work") << c.what;
        EXPECT_FALSE(sim::RegKeyExists(HKEY_LOCAL_MACHINE, LegacyEditionKey)) << c.what;
        ExpectNothingLeftOpen();
    }
}

// A registered folder is the edition's only when it holds the edition's
// program and is none of Windows' own; anything else stays whole while the
// rest of the cleanup goes on.
struct ForeignFolderCase {
    const char* what;
    std::wstring path;  // the App Paths "Path"
    std::wstring kept;  // a file below it that must stay
};

class ForeignFolderTest : public LegacyCleanupTest, public ::testing::WithParamInterface<ForeignFolderCase> {};

TEST_P(ForeignFolderTest, IsLeftWhole)
{
    const ForeignFolderCase& c = GetParam();
    sim::SetRegString(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\ProfileList",
                      L"ProfilesDirectory", L"%SystemDrive%\\Users", REG_EXPAND_SZ);
    sim::SetEnvironment(L"SystemDrive", L"C:");
    sim::PutFile(c.kept, "not the edition's");
    sim::PutFile(JoinedQxAsg(c.path), "a tool of that name");
    sim::SetRegString(HKEY_LOCAL_MACHINE, LegacyAppPathsKey, L"Path", c.path);
    EXPECT_EQ(RemoveLegacyEdition(), ResultSuccess);
    EXPECT_TRUE(sim::FileExists(c.kept));
    EXPECT_TRUE(sim::FileExists(JoinedQxAsg(c.path)));
    EXPECT_EQ(Remaining(), (Traces{true, false, false, false, false, false}));
    ExpectNothingLeftOpen();
}

INSTANTIATE_TEST_SUITE_P(
    Folders, ForeignFolderTest,
    ::testing::Values(
        ForeignFolderCase{"Program Files", L"C:\\Program Files", L"C:\\Program Files\\Other\\app.exe"},
        ForeignFolderCase{"Program Files in other letters", L"c:\\PROGRAM FILES\\\\",
                          L"C:\\Program Files\\Other\\app.exe"},
        ForeignFolderCase{"the Windows folder", L"C:\\Windows", L"C:\\Windows\\win.ini"},
        ForeignFolderCase{"the system folder", L"C:\\Windows\\system32\\", L"C:\\Windows\\system32\\kernel32.dll"},
        ForeignFolderCase{"the profiles folder", L"C:\\Users", L"C:\\Users\\admin\\Documents\\letter.txt"},
        ForeignFolderCase{"a folder above the Start menu", L"C:\\ProgramData\\Microsoft",
                          L"C:\\ProgramData\\Microsoft\\Windows\\Start Menu\\Programs\\Other.lnk"},
        ForeignFolderCase{"the temporary folder", L"C:\\Users\\admin\\AppData\\Local\\Temp",
                          L"C:\\Users\\admin\\AppData\\Local\\Temp\\work.tmp"}),
    NamedByPrintTo());

TEST_F(LegacyCleanupTest, FolderWithoutTheEditionsProgramIsLeftWhole)
{
    sim::SetRegString(HKEY_LOCAL_MACHINE, LegacyAppPathsKey, L"Path", L"C:\\Data");
    sim::PutFile(L"C:\\Data\\records.db", "someone's data");
    sim::MakeFolder(L"C:\\Data\\QxAsg.exe");  // a folder of that name is no program
    EXPECT_EQ(RemoveLegacyEdition(), ResultSuccess);
    EXPECT_TRUE(sim::FileExists(L"C:\\Data\\records.db"));
    EXPECT_TRUE(sim::FolderExists(L"C:\\Data\\QxAsg.exe"));
    EXPECT_EQ(Remaining(), (Traces{true, false, false, false, false, false}));
}

// The edition's program is what marks its folder, so it goes last: a
// deletion cut short still leaves a folder the next run knows and finishes.
TEST_F(LegacyCleanupTest, CutShortDeletionLeavesTheProgramForTheNextRun)
{
    sim::PutFile(LegacyProgramFolder + L"ZZ last.txt", "sorts after the program");
    sim::HoldFile(LegacyProgramFolder + L"Docs\\Manual.htm", 0);
    EXPECT_EQ(RemoveLegacyEdition(), ResultSuccess);
    EXPECT_TRUE(sim::FileExists(LegacyProgramFolder + L"QxAsg.exe"));

    sim::ReleaseFile(LegacyProgramFolder + L"Docs\\Manual.htm");
    PackageMachine::PutLegacyEdition();
    sim::DeleteRegKeyTree(HKEY_LOCAL_MACHINE, LegacyEditionKey);
    EXPECT_EQ(RemoveLegacyEdition(), ResultSuccess);
    EXPECT_EQ(Remaining(), Gone);
}

}  // namespace
