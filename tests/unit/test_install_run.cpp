#include <filesystem>

#include "package/install_run.h"
#include "package_machine.h"

namespace {

using namespace pkg;

const std::wstring InstallVerb = Msiexec + L" /i \"" + PackageFile + L"\"";

// The package is registered but its driver service is gone.
void RegisteredWithoutDriver(PackageMachine& machine)
{
    machine.PutInstalledPackage();
    sim::DeleteRegKeyTree(HKEY_LOCAL_MACHINE, ServiceKey);
}

struct CommandCase {
    const char* what;
    std::function<void(PackageMachine&)> arrange;
    int runMode;
    bool writeLog;
    const wchar_t* arguments;  // what follows the quoted package path
};

void PrintTo(const CommandCase& c, std::ostream* out)
{
    *out << c.what;
}

class InstallCommandTest : public PackageTest, public ::testing::WithParamInterface<CommandCase> {};

TEST_P(InstallCommandTest, InstallerCommandLineFollowsRunModeLogAndDriverState)
{
    GetParam().arrange(machine);
    InstallPackage(GetParam().runMode, GetParam().writeLog);
    EXPECT_EQ(PackageMachine::CommandsOf(Msiexec), std::vector<std::wstring>{InstallVerb + GetParam().arguments})
        << GetParam().what;
    ExpectNothingLeftOpen();
}

const auto Clean = [](PackageMachine&) {};
const wchar_t* const SilentFirst = L" /qn DISABLEADVTSHORTCUTS=1 /l* setupAllLog.log REINSTALL=ALL REINSTALLMODE=vemus";
const wchar_t* const SilentRepair =
    L" /qn DISABLEADVTSHORTCUTS=1 /l* setupAllLog.log ENABLEREPAIR=1 REINSTALL=ALL REINSTALLMODE=vemus";

INSTANTIATE_TEST_SUITE_P(
    Commands, InstallCommandTest,
    ::testing::Values(
        CommandCase{"first install, -s1", Clean, 1, true, SilentFirst},
        CommandCase{"first install, -s2", Clean, 2, true, SilentFirst},
        CommandCase{"first install, -s3", Clean, 3, true, SilentFirst},
        CommandCase{"first install, package dialogs", Clean, 0, true,
                    L" DISABLEADVTSHORTCUTS=1 /l* setupAllLog.log REINSTALL=ALL REINSTALLMODE=vemus"},
        CommandCase{"first install, -s1 -l", Clean, 1, false,
                    L" /qn DISABLEADVTSHORTCUTS=1 REINSTALL=ALL REINSTALLMODE=vemus"},
        CommandCase{"first install, dialogs, -l", Clean, 0, false,
                    L" DISABLEADVTSHORTCUTS=1 REINSTALL=ALL REINSTALLMODE=vemus"},
        CommandCase{"same version installed", [](PackageMachine& m) { m.PutInstalledPackage(); }, 1, true,
                    SilentRepair},
        CommandCase{"older driver of the own major version, no package key",
                    [](PackageMachine&) { PackageMachine::PutDriver({2, 0, 7, 0}); }, 2, true, SilentRepair},
        CommandCase{"newer driver of the own major version",
                    [](PackageMachine&) { PackageMachine::PutDriver({2, 0, 9, 0}); }, 3, true, SilentRepair},
        CommandCase{"earlier driver with the package registered",
                    [](PackageMachine& m) { m.PutInstalledPackage({1, 5, 0, 0}); }, 1, true, SilentRepair},
        CommandCase{"earlier driver alone", [](PackageMachine&) { PackageMachine::PutDriver({1, 5, 0, 0}); }, 1,
                    true, SilentFirst},
        CommandCase{"driver of a later major version with the package registered",
                    [](PackageMachine& m) { m.PutInstalledPackage({3, 1, 0, 0}); }, 1, true, SilentFirst},
        CommandCase{"package registered, driver service gone", RegisteredWithoutDriver, 1, true, SilentRepair},
        CommandCase{"package registered, driver file of version 0.0",
                    [](PackageMachine& m) { m.PutInstalledPackage({0, 0, 3, 0}); }, 1, true, SilentRepair},
        CommandCase{"driver file of version 0.0 alone",
                    [](PackageMachine&) { PackageMachine::PutDriver({0, 0, 3, 0}); }, 1, true, SilentFirst},
        CommandCase{"program of version 1 over a driver of version 1",
                    [](PackageMachine&) {
                        sim::RemoveModuleResource(RT_VERSION, 1, 0x0409);
                        sim::PutVersionedFile(ProgramFolder + L"\\setup.exe", VersionInfo({1, 2, 0, 0}));
                        PackageMachine::PutDriver({1, 5, 0, 0});
                    },
                    1, true, SilentRepair}));

class InstallRunTest : public PackageTest {};

TEST_F(InstallRunTest, FirstInstallLeavesTheDriverRegisteredAndCleansUp)
{
    EXPECT_EQ(InstallPackage(1, true), ResultSuccess);

    EXPECT_EQ(sim::RegString(HKEY_LOCAL_MACHINE, ServiceKey, L"ImagePath"), ServiceImagePath);
    EXPECT_TRUE(sim::FileExists(DriverFile));
    EXPECT_EQ(sim::RegString(HKEY_LOCAL_MACHINE, UninstallKey, L"Path"), InstallFolder);
    EXPECT_EQ(machine.packageActions,
              (std::vector<std::wstring>{L"Setup.exe -s2", L"QxAsg.exe -q -i", L"RegSet.exe"}));
    EXPECT_EQ(sim::ChildRuns().size(), 1u);

    EXPECT_FALSE(sim::FileExists(PackageFile));
    EXPECT_FALSE(sim::FolderExists(TempDir));
    EXPECT_FALSE(sim::FileExists(InstallerLog));
    ExpectNothingLeftOpen();
}

struct ExitCase {
    const char* what;
    DWORD installExit;
    bool msiexecPresent;
    ResultCode expected;
    bool packageFileStays;
    bool logStays;
};

void PrintTo(const ExitCase& c, std::ostream* out)
{
    *out << c.what;
}

class InstallExitTest : public PackageTest, public ::testing::WithParamInterface<ExitCase> {};

// A folder left in TEMPDIR by an earlier run goes whatever the outcome; the
// package file and the installer log only go after a success.
TEST_P(InstallExitTest, OutcomeDecidesWhatIsCleanedUp)
{
    const ExitCase& c = GetParam();
    machine.installExit = c.installExit;
    if (!c.msiexecPresent)
        std::filesystem::remove(sim::HostPath(Msiexec));
    sim::PutFile(TempDir + L"\\USBDrv\\ztusb.sys", "left by an earlier run");
    sim::PutFile(InstallerLog, "earlier log");

    EXPECT_EQ(InstallPackage(2, true), c.expected) << c.what;

    EXPECT_EQ(sim::FileExists(PackageFile), c.packageFileStays) << c.what;
    if (c.packageFileStays) {
        EXPECT_EQ(sim::FileBytes(PackageFile), PackageMachine::PackageBytes()) << c.what;
    }
    EXPECT_EQ(sim::FileExists(InstallerLog), c.logStays) << c.what;
    EXPECT_FALSE(sim::FolderExists(TempDir)) << c.what;
    EXPECT_EQ(sim::ChildRuns().size(), c.msiexecPresent ? 1u : 0u) << c.what;
    ExpectNothingLeftOpen();
}

INSTANTIATE_TEST_SUITE_P(Exits, InstallExitTest,
                         ::testing::Values(ExitCase{"success", 0, true, 0, false, false},
                                           ExitCase{"user cancelled", MsiUserExit, true, 0, true, false},
                                           ExitCase{"install failed", MsiInstallFailure, true, 1603, true, true},
                                           ExitCase{"restart needed", MsiRebootRequired, true, 3010, true, true},
                                           ExitCase{"another install running", 1618, true, 1618, true, true},
                                           ExitCase{"msiexec.exe missing", 0, false, 2, true, true}));

TEST_F(InstallRunTest, FailedRunKeepsTheInstallersOwnLogInTheProgramsFolder)
{
    machine.installExit = MsiInstallFailure;
    EXPECT_EQ(InstallPackage(1, true), 1603);
    EXPECT_EQ(sim::FileBytes(InstallerLog).rfind("=== Verbose logging started ===", 0), 0u);
}

TEST_F(InstallRunTest, LeftoverLogGoesAfterASuccessEvenWithoutLogging)
{
    sim::PutFile(InstallerLog, "earlier log");
    machine.installExit = MsiInstallFailure;
    EXPECT_EQ(InstallPackage(1, false), 1603);
    EXPECT_EQ(sim::FileBytes(InstallerLog), "earlier log");

    machine.installExit = 0;
    sim::SetAttributes(InstallerLog, FILE_ATTRIBUTE_READONLY);
    EXPECT_EQ(InstallPackage(1, false), ResultSuccess);
    EXPECT_FALSE(sim::FileExists(InstallerLog));
}

TEST_F(InstallRunTest, EarlierDriverWithThePackageRegisteredIsNotInstalledAgainByTheTool)
{
    machine.PutInstalledPackage({1, 5, 0, 0});
    EXPECT_EQ(InstallPackage(1, true), ResultSuccess);
    EXPECT_EQ(PackageMachine::ChildCommands(), std::vector<std::wstring>{InstallVerb + SilentRepair});
    EXPECT_EQ(machine.packageActions, (std::vector<std::wstring>{L"Setup.exe -s2", L"RegSet.exe"}));
    EXPECT_FALSE(sim::FileExists(PackageFile));  // the service names the new driver file
}

struct RepairCase {
    const char* what;
    DWORD installExit;
    DWORD toolInstallExit;
    bool withPath;
    ResultCode expected;
};

void PrintTo(const RepairCase& c, std::ostream* out)
{
    *out << c.what;
}

class RepairRunTest : public PackageTest, public ::testing::WithParamInterface<RepairCase> {};

// Registered while no driver is: the package leaves the driver to the tool's
// own install run, whose outcome alone decides.
TEST_P(RepairRunTest, ToolInstallsTheDriverAfterThePackageRun)
{
    const RepairCase& c = GetParam();
    RegisteredWithoutDriver(machine);
    if (!c.withPath)
        sim::SetRegString(HKEY_LOCAL_MACHINE, UninstallKey, L"Path", L"");
    machine.installExit = c.installExit;
    machine.toolInstallExit = c.toolInstallExit;

    EXPECT_EQ(InstallPackage(1, true), c.expected) << c.what;

    std::vector<std::wstring> expectedRuns{InstallVerb + SilentRepair};
    if (c.withPath)
        expectedRuns.push_back(Tool + L" -q -i");
    EXPECT_EQ(PackageMachine::ChildCommands(), expectedRuns) << c.what;
    EXPECT_EQ(PackageMachine::ServiceRegistered(), c.expected == ResultSuccess) << c.what;
    EXPECT_TRUE(sim::FileExists(PackageFile)) << c.what;  // no driver right after the package run
    ExpectNothingLeftOpen();
}

INSTANTIATE_TEST_SUITE_P(RegisteredWithoutDriver, RepairRunTest,
                         ::testing::Values(RepairCase{"both succeed", 0, 0, true, 0},
                                           RepairCase{"tool fails", 0, 7, true, 206},
                                           RepairCase{"package run fails", MsiInstallFailure, 0, true, 0},
                                           RepairCase{"both fail", MsiInstallFailure, 7, true, 206},
                                           RepairCase{"install folder unknown", MsiInstallFailure, 0, false, 1001}));

TEST_F(InstallRunTest, FailedPackageRunBeforeASuccessfulToolRunKeepsItsLog)
{
    RegisteredWithoutDriver(machine);
    machine.installExit = MsiInstallFailure;
    EXPECT_EQ(InstallPackage(1, true), ResultSuccess);
    EXPECT_EQ(PackageMachine::CommandsOf(Tool), std::vector<std::wstring>{Tool + L" -q -i"});
    EXPECT_TRUE(sim::FileExists(InstallerLog));
}

TEST_F(InstallRunTest, NoSystemFolderRunsNothing)
{
    sim::FailCall("GetSystemDirectoryW", ERROR_ACCESS_DENIED);
    EXPECT_EQ(InstallPackage(1, true), ResultInternalError);
    EXPECT_TRUE(sim::ChildRuns().empty());
    ExpectNothingLeftOpen();
}

// A package that cannot be laid down (no temporary folder, no resource, a
// disk that fills up) stops the install: msiexec.exe never sees a stale,
// planted or empty-named file.
TEST_F(InstallRunTest, UnwrittenPackageStopsTheInstallWith1001)
{
    struct Case {
        const char* what;
        std::function<void()> arrange;
    } cases[] = {
        {"no temporary folder", [] { sim::SetTempPath(L""); }},
        {"no package resource", [] { sim::RemoveModuleResource(RT_RCDATA, 116, 0x0409); }},
        {"disk full", [] { sim::LimitDiskSpace(4096); }},
        {"stale package held by another program",
         [] {
             sim::PutFile(PackageFile, "planted package");
             sim::HoldFile(PackageFile, FILE_SHARE_READ);
         }},
    };
    for (const Case& c : cases) {
        ResetMachine();
        sim::PutFile(ProgramFolder + L"\\" + ProductCode + L"\\keep.txt", "not ours to delete");
        c.arrange();
        EXPECT_EQ(InstallPackage(1, true), ResultInternalError) << c.what;
        EXPECT_TRUE(sim::ChildRuns().empty()) << c.what;
        EXPECT_FALSE(PackageMachine::PackageRegistered()) << c.what;
        EXPECT_TRUE(sim::FileExists(ProgramFolder + L"\\" + ProductCode + L"\\keep.txt")) << c.what;
    }
}

}  // namespace
