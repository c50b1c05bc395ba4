// What msiexec.exe is handed during an install or a -u2 repair: the carried
// package held unchanged, a TEMPDIR made afresh for Administrators and SYSTEM
// only and held, and a log name that leads nowhere else.
#include <algorithm>
#include <filesystem>

#include "package/install_decision.h"
#include "package/uninstall.h"
#include "package/upgrade.h"
#include "package_machine.h"
#include "sys/link_guard.h"
#include "sys/protected_folder.h"

namespace {

using namespace pkg;

const std::wstring Victim = L"C:\\Windows\\system32\\victim.dll";
const std::wstring VictimFolder = L"C:\\Victim";
const std::wstring InstallVerb = Msiexec + L" /i \"" + PackageFile + L"\"";

class HeldInstallFilesTest : public PackageTest {
  protected:
    // What another program could do while msiexec.exe runs.
    struct Attempts {
        bool ran = false;
        DWORD deletePackage = 0;
        bool packageWritable = false;
        DWORD removeTempDir = 0;
        bool plantedGone = false;
        DWORD deleteLog = 0;
    };

    void Watch(Attempts& seen)
    {
        machine.onMsiexec = [&seen](const sim::ChildContext&) {
            if (seen.ran)
                return;
            seen.ran = true;
            seen.deletePackage = DeleteFileW(PackageFile.c_str()) ? 0 : GetLastError();
            HANDLE writer = CreateFileW(PackageFile.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                        OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
            seen.packageWritable = writer != INVALID_HANDLE_VALUE;
            if (writer != INVALID_HANDLE_VALUE)
                CloseHandle(writer);
            seen.removeTempDir = RemoveDirectoryW(TempDir.c_str()) ? 0 : GetLastError();
            seen.plantedGone = !sim::FileExists(TempDir + L"\\Setup.exe") &&
                               !sim::FileExists(TempDir + L"\\USBDrv\\ztusb.sys");
            seen.deleteLog = DeleteFileW(InstallerLog.c_str()) ? 0 : GetLastError();
        };
    }

    static void PlantInTempDir()
    {
        sim::PutVersionedFile(TempDir + L"\\Setup.exe", VersionInfo({9, 9, 9, 9}));
        sim::PutFile(TempDir + L"\\USBDrv\\ztusb.sys", "planted driver");
    }
};

TEST_F(HeldInstallFilesTest, InstallRunHoldsWhatItHandsMsiexec)
{
    PlantInTempDir();
    Attempts seen;
    Watch(seen);
    EXPECT_EQ(InstallFresh(RunMode::Silent, true), ResultSuccess);
    ASSERT_TRUE(seen.ran);
    EXPECT_TRUE(seen.plantedGone);
    EXPECT_EQ(seen.deletePackage, static_cast<DWORD>(ERROR_SHARING_VIOLATION));
    EXPECT_FALSE(seen.packageWritable);
    EXPECT_EQ(seen.removeTempDir, static_cast<DWORD>(ERROR_SHARING_VIOLATION));
    EXPECT_EQ(seen.deleteLog, static_cast<DWORD>(ERROR_SHARING_VIOLATION));
    // msiexec.exe itself still wrote its log into the held name.
    EXPECT_EQ(PackageMachine::ChildCommands().size(), 1u);
    EXPECT_TRUE(PackageMachine::PackageRegistered());
    // All let go and cleaned up afterwards, as before.
    EXPECT_FALSE(sim::FileExists(PackageFile));
    EXPECT_FALSE(sim::FolderExists(TempDir));
    EXPECT_FALSE(sim::FileExists(InstallerLog));
    ExpectNothingLeftOpen();
}

TEST_F(HeldInstallFilesTest, TempDirIsForAdministratorsAndSystemOnly)
{
    std::optional<sim::FolderSecurity> security;
    machine.onMsiexec = [&security](const sim::ChildContext&) { security = sim::CreatedFolderSecurity(TempDir); };
    ASSERT_EQ(InstallFresh(RunMode::Silent, true), ResultSuccess);
    ASSERT_TRUE(security.has_value());
    EXPECT_EQ(Narrow(security->owner), "S-1-5-32-544");
    EXPECT_TRUE(security->daclPresent);
    EXPECT_EQ(security->control & SE_DACL_PROTECTED, SE_DACL_PROTECTED);  // nothing inherited from %TEMP%
    ASSERT_EQ(security->aces.size(), 2u);
    const char* const sids[] = {"S-1-5-32-544", "S-1-5-18"};
    for (size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(Narrow(security->aces[i].sid), sids[i]);
        EXPECT_EQ(security->aces[i].type, ACCESS_ALLOWED_ACE_TYPE);
        EXPECT_EQ(security->aces[i].mask, static_cast<DWORD>(FILE_ALL_ACCESS));
        EXPECT_EQ(security->aces[i].flags, OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE);
    }
}

// On a volume that keeps no ACLs (FAT, exFAT) TEMPDIR would be anyone's: the
// install stops before anything is made or written there.
TEST_F(HeldInstallFilesTest, TempDirOnAVolumeWithoutAclsStopsTheInstall)
{
    struct Case {
        const char* what;
        std::function<void()> machine;
    } cases[] = {
        {"a volume without ACLs", [] { sim::SetDriveWithoutAcls(L'C', true); }},
        {"the volume cannot be asked", [] { sim::FailCall("GetVolumeInformationW", 21); }},
        {"its root cannot be found", [] { sim::FailCall("GetVolumePathNameW", ERROR_INVALID_PARAMETER); }},
    };
    for (const Case& c : cases) {
        ResetMachine();
        c.machine();
        EXPECT_EQ(InstallFresh(RunMode::Silent, true), ResultInternalError) << c.what;
        EXPECT_TRUE(sim::ChildRuns().empty()) << c.what;
        EXPECT_FALSE(sim::FolderExists(TempDir)) << c.what;
        ExpectNothingLeftOpen();
    }
}

// TEMPDIR whose descriptor did not take (changed as it was made, or not to be
// read) ends the run before the package is laid down there. Wine keeps no file
// security, so there the read-back is left out and the install goes on.
TEST_F(HeldInstallFilesTest, TempDirWhoseDescriptorDidNotTakeStopsTheInstall)
{
    const sim::AceRecord users{ACCESS_ALLOWED_ACE_TYPE, OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE, FILE_ALL_ACCESS,
                               L"S-1-5-32-545"};
    // The read-back's place in an undisturbed run: the change lands just before it.
    ResetMachine();
    const size_t before = sim::Calls().size();
    ASSERT_EQ(InstallFresh(RunMode::Silent, true), ResultSuccess);
    const auto& calls = sim::Calls();
    const auto readBack = std::find(calls.begin() + static_cast<long>(before), calls.end(), "GetKernelObjectSecurity");
    ASSERT_NE(readBack, calls.end());
    const int step = static_cast<int>(readBack - calls.begin() - static_cast<long>(before)) + 1;
    struct Case {
        const char* what;
        std::function<void()> change;
    } cases[] = {
        {"dropped as it was made", [] { sim::SetFolderSecurity(TempDir, std::nullopt); }},
        {"users let in as it was made",
         [&] {
             sim::FolderSecurity security = *sim::CreatedFolderSecurity(TempDir);
             security.aces.push_back(users);
             sim::SetFolderSecurity(TempDir, security);
         }},
        {"not to be read", [] { sim::FailCall("GetKernelObjectSecurity", ERROR_ACCESS_DENIED); }},
    };
    for (sim::Rules rules : BothRuleSets)
        for (const Case& c : cases) {
            SCOPED_TRACE(RulesName(rules));
            ResetMachine();
            sim::SetRules(rules);
            sim::ActBeforeCall(step, c.change);
            const ResultCode result = InstallFresh(RunMode::Silent, true);
            if (rules == sim::Rules::Windows) {
                EXPECT_EQ(result, ResultInternalError) << c.what;
                EXPECT_TRUE(sim::ChildRuns().empty()) << c.what;
                EXPECT_TRUE(std::filesystem::is_empty(sim::HostPath(TempDir))) << c.what;
            } else {
                EXPECT_EQ(result, ResultSuccess) << c.what;
            }
            ExpectNothingLeftOpen();
        }
}

// The folder's owner and DACL read back through the held handle: only what
// CreateAdminOnlyFolder made passes.
TEST_F(HeldInstallFilesTest, FolderReadsBackAsAdminOnlyOnlyAsMade)
{
    const sim::AceRecord administrators{ACCESS_ALLOWED_ACE_TYPE, OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE,
                                        FILE_ALL_ACCESS, L"S-1-5-32-544"};
    const sim::AceRecord system{administrators.type, administrators.flags, FILE_ALL_ACCESS, L"S-1-5-18"};
    const sim::AceRecord user{administrators.type, administrators.flags, FILE_ALL_ACCESS, sim::AdminUserSid};
    const WORD protectedDacl = SE_DACL_PRESENT | SE_DACL_PROTECTED;
    auto changedTo = [](sim::FolderSecurity security) {
        return [security] { sim::SetFolderSecurity(TempDir, security); };
    };
    struct Case {
        const char* what;
        std::function<void()> before;  // before the folder is made
        std::function<void()> after;   // after it is made
        bool adminOnly;
    } cases[] = {
        {"as made", nullptr, nullptr, true},
        {"as made, by SYSTEM", [] { sim::RunAsSystem(); }, nullptr, true},
        {"a volume without ACLs", [] { sim::SetDriveWithoutAcls(L'C', true); }, nullptr, false},
        {"Wine's stand-in from file modes", [] { sim::SetRules(sim::Rules::Wine); }, nullptr, false},
        {"the descriptor cannot be read", [] { sim::FailCall("GetKernelObjectSecurity", ERROR_ACCESS_DENIED); },
         nullptr, false},
        {"an entry for the user added", nullptr,
         changedTo({true, protectedDacl, {administrators, system, user}, L"S-1-5-32-544"}), false},
        {"the user in place of SYSTEM", nullptr,
         changedTo({true, protectedDacl, {administrators, user}, L"S-1-5-32-544"}), false},
        {"inheritance let in", nullptr, changedTo({true, SE_DACL_PRESENT, {administrators, system}, L"S-1-5-32-544"}),
         false},
        {"owned by the user", nullptr, changedTo({true, protectedDacl, {administrators, system}, sim::AdminUserSid}),
         false},
        {"owned by SYSTEM", nullptr, changedTo({true, protectedDacl, {administrators, system}, L"S-1-5-18"}), true},
        {"no DACL", nullptr, changedTo({false, SE_DACL_PROTECTED, {}, L"S-1-5-32-544"}), false},
        {"read-only access for SYSTEM", nullptr,
         changedTo({true,
                    protectedDacl,
                    {administrators, {system.type, system.flags, 0x1200A9, system.sid}},
                    L"S-1-5-32-544"}),
         false},
        {"Administrators twice", nullptr,
         changedTo({true, protectedDacl, {administrators, administrators}, L"S-1-5-32-544"}), false},
    };
    for (const Case& c : cases) {
        ResetMachine();
        if (c.before)
            c.before();
        ASSERT_TRUE(CreateAdminOnlyFolder(TempDir)) << c.what;
        if (c.after)
            c.after();
        {
            const HeldHandle held = HoldFolder(TempDir);
            ASSERT_TRUE(held) << c.what;
            EXPECT_EQ(FolderIsAdminOnly(held.get()), c.adminOnly) << c.what;
        }
        ExpectNothingLeftOpen();
    }
}

// Whatever sits at TEMPDIR's name or inside it goes before TEMPDIR is made
// afresh, links as themselves, so that nobody can refuse every later run; the
// linked folder keeps its files. Only what cannot go (a file another program
// holds open; on Wine a file link, which lists as its target) stops the
// install before anything runs.
TEST_F(HeldInstallFilesTest, WhatSitsAtTempDirGoesAsItselfOrStopsTheInstall)
{
    struct Case {
        const char* what;
        std::function<void()> plant;
        bool goesOnWindows;
        bool goesOnWine;
    } cases[] = {
        {"TEMPDIR is a link", [] { sim::MakeLink(TempDir, VictimFolder); }, true, true},
        {"TEMPDIR is a second name of a file", [] { sim::MakeHardLink(TempDir, VictimFolder + L"\\keep.txt"); }, true,
         true},
        {"a link inside TEMPDIR", [] { sim::MakeLink(TempDir + L"\\USBDrv", VictimFolder); }, true, true},
        {"a file link inside TEMPDIR", [] { sim::MakeLink(TempDir + L"\\Setup.exe", VictimFolder + L"\\keep.txt"); },
         true, false},
        {"a planted file held open",
         [] {
             sim::PutFile(TempDir + L"\\Setup.exe", "planted");
             sim::HoldFile(TempDir + L"\\Setup.exe", FILE_SHARE_READ);
         },
         false, false},
    };
    for (sim::Rules rules : BothRuleSets)
        for (const Case& c : cases) {
            SCOPED_TRACE(RulesName(rules));
            ResetMachine();
            sim::SetRules(rules);
            sim::PutFile(VictimFolder + L"\\keep.txt", "victim");
            c.plant();
            const bool goes = rules == sim::Rules::Windows ? c.goesOnWindows : c.goesOnWine;
            EXPECT_EQ(InstallFresh(RunMode::Silent, true), goes ? ResultSuccess : ResultInternalError) << c.what;
            EXPECT_EQ(sim::ChildRuns().empty(), !goes) << c.what;
            EXPECT_EQ(sim::FileBytes(VictimFolder + L"\\keep.txt"), "victim") << c.what;
            EXPECT_EQ(sim::FileExists(VictimFolder + L"\\keep.txt"), true) << c.what;
            ExpectNothingLeftOpen();
        }
}

// setupAllLog.log planted as a link or a second name: msiexec.exe is not told
// to write it, and nothing is deleted through it after the success.
TEST_F(HeldInstallFilesTest, LinkedInstallerLogIsNeitherWrittenNorDeleted)
{
    struct Case {
        const char* what;
        std::function<void()> plant;
    } cases[] = {
        {"link", [] { sim::MakeLink(InstallerLog, Victim); }},
        {"hard link", [] { sim::MakeHardLink(InstallerLog, Victim); }},
    };
    for (sim::Rules rules : BothRuleSets)
        for (const Case& c : cases) {
            SCOPED_TRACE(RulesName(rules));
            ResetMachine();
            sim::SetRules(rules);
            sim::PutFile(Victim, "system file");
            c.plant();
            EXPECT_EQ(InstallFresh(RunMode::Silent, true), ResultSuccess) << c.what;
            EXPECT_EQ(PackageMachine::ChildCommands(),
                      std::vector<std::wstring>{InstallVerb +
                                                L" /qn DISABLEADVTSHORTCUTS=1 REINSTALL=ALL REINSTALLMODE=vemus"})
                << c.what;
            EXPECT_EQ(sim::FileBytes(Victim), "system file") << c.what;
            EXPECT_TRUE(sim::FileExists(InstallerLog)) << c.what;
            ExpectNothingLeftOpen();
        }
}

// A temporary folder that is itself a junction (a profile moved to another
// folder) is an ordinary machine: the install goes on there.
TEST_F(HeldInstallFilesTest, TemporaryFolderBehindAJunctionStillInstalls)
{
    const std::wstring temp = L"C:\\Users\\admin\\AppData\\Local\\Temp";
    const std::wstring moved = L"C:\\Moved\\Temp";
    for (sim::Rules rules : BothRuleSets) {
        SCOPED_TRACE(RulesName(rules));
        ResetMachine();
        sim::SetRules(rules);
        ASSERT_TRUE(RemoveDirectoryW(temp.c_str()));
        sim::MakeFolder(moved);
        sim::MakeLink(temp, moved);
        EXPECT_EQ(InstallFresh(RunMode::Silent, true), ResultSuccess);
        ASSERT_EQ(sim::ChildRuns().size(), 1u);
        EXPECT_EQ(sim::ChildRuns()[0].context.applicationName, Msiexec);
        EXPECT_FALSE(sim::FolderExists(moved + L"\\" + ProductCode));
        ExpectNothingLeftOpen();
    }
}

// A temporary folder whose name holds ".exe " still installs: the program
// started is msiexec.exe, not a cut of the quoted package path.
TEST_F(HeldInstallFilesTest, TemporaryFolderNamedLikeAProgramStillInstalls)
{
    const std::wstring temp = L"C:\\my.exe files\\";
    sim::MakeFolder(temp);
    sim::SetTempPath(temp);
    EXPECT_EQ(InstallFresh(RunMode::Silent, true), ResultSuccess);
    ASSERT_EQ(sim::ChildRuns().size(), 1u);
    EXPECT_EQ(sim::ChildRuns()[0].context.applicationName, Msiexec);
    EXPECT_EQ(sim::ChildRuns()[0].context.commandLine.find(L"/i \"" + temp + L"setup.msi\""), Msiexec.size() + 1);
    EXPECT_TRUE(PackageMachine::PackageRegistered());
}

// -u2: TEMPDIR is made afresh before the repair, so the ZENTA Setup.exe run
// afterwards is the package's, and it stays held until that run is over.
TEST_F(HeldInstallFilesTest, ZentaRemovalRunsOnlyWhatTheRepairLaidDown)
{
    for (sim::Rules rules : BothRuleSets) {
        SCOPED_TRACE(RulesName(rules));
        ResetMachine();
        sim::SetRules(rules);
        machine.PutInstalledPackage();
        PlantInTempDir();
        Attempts seen;
        Watch(seen);
        std::vector<DWORD> removeDuringRemoval;
        auto repairWatch = machine.onMsiexec;
        machine.onMsiexec = [&](const sim::ChildContext& child) {
            repairWatch(child);
            if (child.commandLine.find(L"/x") != std::wstring::npos)
                removeDuringRemoval.push_back(RemoveDirectoryW(TempDir.c_str()) ? 0 : GetLastError());
        };
        // While the ZENTA program runs from TEMPDIR, nobody moves TEMPDIR away.
        std::vector<DWORD> moveDuringZentaRun;
        machine.onChild = [&](const sim::ChildContext& child) {
            if (child.applicationName == ZentaSetup)
                moveDuringZentaRun.push_back(sim::UserRename(TempDir, TempDir + L"-moved"));
        };
        EXPECT_EQ(RunUninstall(RunMode::UninstallWithZenta, true), ResultSuccess);
        ASSERT_EQ(moveDuringZentaRun.size(), 1u);
        EXPECT_NE(moveDuringZentaRun[0], 0u);
        EXPECT_TRUE(seen.plantedGone);
        EXPECT_EQ(seen.removeTempDir, static_cast<DWORD>(ERROR_SHARING_VIOLATION));
        EXPECT_EQ(seen.deletePackage, static_cast<DWORD>(ERROR_SHARING_VIOLATION));
        EXPECT_EQ(removeDuringRemoval, std::vector<DWORD>{ERROR_SHARING_VIOLATION});
        EXPECT_EQ(PackageMachine::CommandsOf(ZentaSetup).size(), 1u);
        EXPECT_FALSE(sim::FolderExists(TempDir));
        ExpectNothingLeftOpen();
    }
}

TEST_F(HeldInstallFilesTest, RepairWithoutAFreshTempDirRunsNothing)
{
    machine.PutInstalledPackage();
    sim::PutFile(TempDir + L"\\Setup.exe", "planted");
    sim::HoldFile(TempDir + L"\\Setup.exe", FILE_SHARE_READ);
    EXPECT_EQ(RunUninstall(RunMode::UninstallWithZenta, true), ResultInternalError);
    EXPECT_TRUE(sim::ChildRuns().empty());
    EXPECT_EQ(sim::FileBytes(TempDir + L"\\Setup.exe"), "planted");
    EXPECT_TRUE(PackageMachine::PackageRegistered());
    ExpectNothingLeftOpen();
}

// Before Vista there is no GetFinalPathNameByHandleW: an ordinary install must
// not be refused for it, and a folder link is still seen by its attributes.
TEST_F(HeldInstallFilesTest, WindowsWithoutFinalPathsStillInstallsAndStillRefusesFolderLinks)
{
    sim::SetKernelExport("GetFinalPathNameByHandleW", false);
    EXPECT_EQ(InstallFresh(RunMode::Silent, true), ResultSuccess);
    EXPECT_TRUE(PackageMachine::PackageRegistered());

    // Where a link named last is followed and no final path tells (a system
    // like Wine without that function), the attributes alone tell a link at
    // TEMPDIR's name: it goes as itself and the linked folder keeps its files.
    for (sim::Rules rules : BothRuleSets) {
        SCOPED_TRACE(RulesName(rules));
        ResetMachine();
        sim::SetRules(rules);
        sim::SetKernelExport("GetFinalPathNameByHandleW", false);
        sim::PutFile(VictimFolder + L"\\keep.txt", "victim");
        sim::MakeLink(TempDir, VictimFolder);
        EXPECT_EQ(InstallFresh(RunMode::Silent, true), ResultSuccess);
        EXPECT_FALSE(sim::IsLink(TempDir));
        EXPECT_EQ(sim::FileBytes(VictimFolder + L"\\keep.txt"), "victim");
    }
}

// The earlier edition is removed only once the package that replaces it is
// ready: a package that cannot be laid down leaves it installed.
TEST_F(HeldInstallFilesTest, UnwrittenPackageLeavesTheEarlierEditionInPlace)
{
    PackageMachine::PutDriver({1, 5, 0, 0});
    PackageMachine::PutLegacyEdition();
    sim::PutFile(PackageFile, "planted package");
    sim::HoldFile(PackageFile, FILE_SHARE_READ);
    EXPECT_EQ(InstallUpgrade(RunMode::Silent, true), ResultInternalError);
    EXPECT_TRUE(sim::ChildRuns().empty());
    EXPECT_TRUE(sim::RegKeyExists(HKEY_LOCAL_MACHINE, LegacyEditionKey));
    EXPECT_TRUE(sim::RegKeyExists(HKEY_LOCAL_MACHINE, LegacyAppPathsKey));
    ExpectNothingLeftOpen();
}

}  // namespace
