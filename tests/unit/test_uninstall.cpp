#include <filesystem>

#include "package/uninstall.h"
#include "package_machine.h"

namespace {

using namespace pkg;

const std::wstring Removal = SystemFolder + L"\\MsiExec.exe /x" + ProductCode + L" /qn";
const std::wstring Repair =
    Msiexec + L" /i \"" + PackageFile + L"\" /qn REINSTALL=ALL REINSTALLMODE=vomus";
const std::wstring ZentaRemoval = ZentaSetup + L" -u2";

class UninstallTest : public PackageTest {
protected:
    void SetUp() override
    {
        PackageTest::SetUp();
        Installed();
    }
    void Installed(const Version& driver = {2, 0, 8, 0})
    {
        machine.PutInstalledPackage(driver);
        sim::SetRegDword(HKEY_LOCAL_MACHINE, PortRecordKey, L"PXPort", 3);
        PackageMachine::PutComDb(std::string("\x04\0\0\0", 4));
    }
};

TEST_F(UninstallTest, RemovalWithLogRemovesThePackageAndItsLeftovers)
{
    sim::PutFile(TempDir + L"\\USBDrv\\ztusb.sys", "left by the package");
    EXPECT_EQ(RunUninstall(4, true), ResultSuccess);
    EXPECT_EQ(PackageMachine::ChildCommands(), std::vector<std::wstring>{Removal + L" /l* setupAllLog.log"});
    EXPECT_FALSE(PackageMachine::PackageRegistered());
    EXPECT_FALSE(PackageMachine::ServiceRegistered());
    EXPECT_FALSE(PackageMachine::PortReserved(3));
    EXPECT_FALSE(sim::FileExists(InstallerLog));
    EXPECT_FALSE(sim::FolderExists(TempDir));
    ExpectNothingLeftOpen();
}

TEST_F(UninstallTest, RemovalWithoutLogEndsWithQuietOption)
{
    sim::PutFile(InstallerLog, "earlier log");
    EXPECT_EQ(RunUninstall(4, false), ResultSuccess);
    EXPECT_EQ(PackageMachine::ChildCommands(), std::vector<std::wstring>{Removal});
    EXPECT_FALSE(sim::FileExists(InstallerLog));  // a leftover goes after a success all the same
}

TEST_F(UninstallTest, WithZentaDriverRepairsRemovesThenRunsItsSetup)
{
    sim::SetRegString(HKEY_LOCAL_MACHINE, ZentaServiceKey, L"ImagePath", L"\\SystemRoot\\System32\\drivers\\ztusb.sys");
    ASSERT_FALSE(sim::FileExists(ZentaSetup));  // the install run deleted TEMPDIR
    EXPECT_EQ(RunUninstall(5, true), ResultSuccess);
    EXPECT_EQ(PackageMachine::ChildCommands(),
              (std::vector<std::wstring>{Repair, Removal + L" /l* setupAllLog.log", ZentaRemoval}));
    EXPECT_FALSE(sim::RegKeyExists(HKEY_LOCAL_MACHINE, ZentaServiceKey));
    EXPECT_FALSE(PackageMachine::PackageRegistered());
    EXPECT_FALSE(sim::FileExists(PackageFile));
    EXPECT_FALSE(sim::FolderExists(TempDir));
    EXPECT_FALSE(sim::FileExists(InstallerLog));
    ExpectNothingLeftOpen();
}

TEST_F(UninstallTest, VersionWindowIsFrom1UpToBelow3)
{
    struct Case {
        std::function<void(PackageMachine&)> driver;
        bool runs;
    } cases[] = {
        {[](PackageMachine&) {}, false},
        {[](PackageMachine& m) { m.PutInstalledPackage({0, 9, 0, 0}); }, false},
        {[](PackageMachine& m) { m.PutInstalledPackage({1, 0, 0, 0}); }, true},
        {[](PackageMachine& m) { m.PutInstalledPackage({2, 99, 0, 0}); }, true},
        {[](PackageMachine& m) { m.PutInstalledPackage({3, 0, 0, 0}); }, false},
        {[](PackageMachine& m) {  // the service's file is gone: version "", still registered
             m.PutInstalledPackage();
             std::filesystem::remove(sim::HostPath(DriverFile));
         },
         true},
    };
    int index = 0;
    for (const Case& c : cases) {
        ResetMachine();
        c.driver(machine);
        sim::PutFile(InstallerLog, "earlier log");
        sim::PutFile(TempDir + L"\\Setup.exe", "left over");
        EXPECT_EQ(RunUninstall(5, true), ResultSuccess) << "case " << index;
        EXPECT_EQ(sim::ChildRuns().empty(), !c.runs) << "case " << index;
        if (!c.runs) {
            EXPECT_TRUE(sim::FileExists(InstallerLog)) << "case " << index;
            EXPECT_TRUE(sim::FileExists(TempDir + L"\\Setup.exe")) << "case " << index;
            EXPECT_FALSE(sim::FileExists(PackageFile)) << "case " << index;
        }
        ++index;
    }
}

// The package is registered but its driver cannot be read: the removal still
// runs, and without a registered command the answer is 306, never a silent 0.
TEST_F(UninstallTest, RegisteredPackageWithUnreadableDriverIsStillRemoved)
{
    struct Case {
        const char* what;
        std::function<void()> damage;
        ResultCode expected;
        std::vector<std::wstring> commands;
    } cases[] = {
        {"driver file missing", [] { std::filesystem::remove(sim::HostPath(DriverFile)); }, ResultSuccess,
         {Removal + L" /l* setupAllLog.log"}},
        {"ImagePath not a text", [] { sim::SetRegDword(HKEY_LOCAL_MACHINE, ServiceKey, L"ImagePath", 7); },
         ResultSuccess, {Removal + L" /l* setupAllLog.log"}},
        {"no service and no uninstall command",
         [] {
             sim::DeleteRegKeyTree(HKEY_LOCAL_MACHINE, ServiceKey);
             sim::SetRegString(HKEY_LOCAL_MACHINE, UninstallKey, L"UninstallString", L"");
         },
         ResultDriverUninstallFailed, {}},
    };
    for (const Case& c : cases) {
        ResetMachine();
        Installed();
        c.damage();
        EXPECT_EQ(RunUninstall(4, true), c.expected) << c.what;
        EXPECT_EQ(PackageMachine::ChildCommands(), c.commands) << c.what;
    }
}

TEST_F(UninstallTest, FailedRemovalGives306AndKeepsItsLogAndTempDir)
{
    machine.removeExit = MsiInstallFailure;
    sim::PutFile(TempDir + L"\\USBDrv\\ztusb.sys", "left by the package");
    EXPECT_EQ(RunUninstall(4, true), ResultDriverUninstallFailed);
    EXPECT_TRUE(sim::FileExists(InstallerLog));
    EXPECT_TRUE(sim::FolderExists(TempDir));
    EXPECT_TRUE(PackageMachine::PackageRegistered());

    ResetMachine();
    Installed();
    machine.removeExit = MsiInstallFailure;
    EXPECT_EQ(RunUninstall(5, true), ResultDriverUninstallFailed);
    EXPECT_EQ(PackageMachine::ChildCommands(), (std::vector<std::wstring>{Repair, Removal + L" /l* setupAllLog.log"}));
    EXPECT_TRUE(sim::FileExists(ZentaSetup));
}

TEST_F(UninstallTest, ZentaSetupFailureGives305AfterTheRemoval)
{
    struct Case {
        const char* what;
        std::function<void(PackageMachine&)> arrange;
    } cases[] = {
        {"its setup program fails", [](PackageMachine& m) { m.zentaRemoveExit = 4; }},
        {"the repair cannot restore it", [](PackageMachine& m) { m.packageCarriesZentaSetup = false; }},
    };
    for (const Case& c : cases) {
        ResetMachine();
        Installed();
        c.arrange(machine);
        EXPECT_EQ(RunUninstall(5, false), ResultZentaUninstallFailed) << c.what;
        EXPECT_FALSE(PackageMachine::PackageRegistered()) << c.what;
        EXPECT_TRUE(sim::FolderExists(TempDir)) << c.what;
        ExpectNothingLeftOpen();
    }
}

TEST_F(UninstallTest, FailedRepairGives1001AndRemovesNothing)
{
    machine.installExit = MsiInstallFailure;
    EXPECT_EQ(RunUninstall(5, true), ResultInternalError);
    EXPECT_EQ(PackageMachine::ChildCommands(), std::vector<std::wstring>{Repair});
    EXPECT_TRUE(PackageMachine::PackageRegistered());
    EXPECT_TRUE(sim::FileExists(PackageFile));
    ExpectNothingLeftOpen();
}

TEST_F(UninstallTest, RepairThatCannotStartGives1001)
{
    struct Case {
        const char* what;
        std::function<void()> arrange;
        bool packageFileLeft;
    } cases[] = {
        {"package resource missing", [] { sim::RemoveModuleResource(RT_RCDATA, 116, 0x0409); }, false},
        {"no temporary folder", [] { sim::SetTempPath(L""); }, false},
        {"no system folder", [] { sim::FailCall("GetSystemDirectoryW", ERROR_ACCESS_DENIED); }, true},
        {"msiexec.exe missing", [] { std::filesystem::remove(sim::HostPath(Msiexec)); }, true},
    };
    for (const Case& c : cases) {
        ResetMachine();
        Installed();
        c.arrange();
        EXPECT_EQ(RunUninstall(5, true), ResultInternalError) << c.what;
        EXPECT_TRUE(PackageMachine::PackageRegistered()) << c.what;
        EXPECT_EQ(sim::FileExists(PackageFile), c.packageFileLeft) << c.what;
        ExpectNothingLeftOpen();
    }
}

// The package's removal is known only by its registration; none is guessed.
TEST_F(UninstallTest, WithoutAUsableRegisteredCommandNothingRuns)
{
    struct Case {
        const char* what;
        std::function<void()> arrange;
    } cases[] = {
        {"only the earlier edition", [] { sim::DeleteRegKeyTree(HKEY_LOCAL_MACHINE, UninstallKey); }},
        {"empty command",
         [] { sim::SetRegString(HKEY_LOCAL_MACHINE, UninstallKey, L"UninstallString", L"", REG_EXPAND_SZ); }},
        {"lower-case verb",
         [] {
             sim::SetRegString(HKEY_LOCAL_MACHINE, UninstallKey, L"UninstallString", L"MsiExec.exe /i" + ProductCode);
         }},
        {"no system folder", [] { sim::FailCall("GetSystemDirectoryW", ERROR_ACCESS_DENIED); }},
    };
    for (const Case& c : cases) {
        ResetMachine();
        Installed({1, 5, 0, 0});
        c.arrange();
        EXPECT_EQ(RunUninstall(4, true), ResultDriverUninstallFailed) << c.what;
        EXPECT_TRUE(sim::ChildRuns().empty()) << c.what;
        ExpectNothingLeftOpen();
    }
}

TEST_F(UninstallTest, OnlyTheFirstVerbOfTheRegisteredCommandIsTurned)
{
    sim::SetRegString(HKEY_LOCAL_MACHINE, UninstallKey, L"UninstallString",
                      L"MsiExec.exe /I" + ProductCode + L" /IGNORED");
    EXPECT_EQ(UninstallPackage(false), ResultDriverUninstallFailed);  // the installer rejects the rest
    EXPECT_EQ(PackageMachine::ChildCommands(),
              std::vector<std::wstring>{SystemFolder + L"\\MsiExec.exe /x" + ProductCode + L" /IGNORED /qn"});
}

TEST_F(UninstallTest, WithoutTemporaryFolderNothingRelativeIsDeleted)
{
    sim::SetTempPath(L"");
    const std::wstring relative = ProgramFolder + L"\\" + ProductCode + L"\\keep.txt";
    sim::PutFile(relative, "not ours to delete");
    EXPECT_EQ(RunUninstall(4, true), ResultSuccess);
    EXPECT_FALSE(PackageMachine::PackageRegistered());
    EXPECT_TRUE(sim::FileExists(relative));

    // The temporary folder becomes unusable once the package is removed.
    ResetMachine();
    Installed();
    sim::PutFile(relative, "not ours to delete");
    machine.onMsiexec = [](const sim::ChildContext& child) {
        if (child.commandLine.find(L"/x") != std::wstring::npos)
            sim::SetTempPath(L"");
    };
    // A setup program below the drive's root must not stand in for the lost one.
    const std::wstring rootSetup = L"C:\\" + ProductCode + L"\\Setup.exe";
    sim::ProgramScript stray;
    stray.run = [](const sim::ChildContext&) -> DWORD { return 0; };
    sim::RegisterProgram(rootSetup, stray);
    EXPECT_EQ(RunUninstall(5, true), ResultZentaUninstallFailed);
    EXPECT_TRUE(PackageMachine::CommandsOf(ZentaSetup).empty());
    EXPECT_TRUE(PackageMachine::CommandsOf(rootSetup).empty());
    EXPECT_TRUE(sim::FileExists(relative));
    EXPECT_TRUE(sim::FileExists(rootSetup));
}

}  // namespace
