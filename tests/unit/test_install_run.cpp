#include <filesystem>

#include "package/install_decision.h"
#include "package/install_run.h"
#include "case_names.h"
#include "package_machine.h"

namespace {

using namespace pkg;

const std::wstring InstallVerb = Msiexec + L" /i \"" + PackageFile + L"\"";

// msiexec.exe's run on files laid down for it, as the install decision hands
// them over.
ResultCode InstallPrepared(RunMode runMode, bool writeLog)
{
    InstallFiles files;
    if (PrepareInstallFiles(files) != ResultSuccess) {
        ADD_FAILURE() << "the install files were not laid down";
        return ResultInternalError;
    }
    return InstallPackage(runMode, writeLog, std::move(files));
}

// The package is registered but its driver service is gone.
void RegisteredWithoutDriver(PackageMachine& machine)
{
    machine.PutInstalledPackage();
    sim::DeleteRegKeyTree(HKEY_LOCAL_MACHINE, ServiceKey);
}

struct CommandCase {
    const char* what;
    std::function<void(PackageMachine&)> arrange;
    RunMode runMode;
    bool writeLog;
    const wchar_t* arguments;  // what follows the quoted package path
};

class InstallCommandTest : public PackageTest, public ::testing::WithParamInterface<CommandCase> {};

TEST_P(InstallCommandTest, InstallerCommandLineFollowsRunModeLogAndDriverState)
{
    GetParam().arrange(machine);
    InstallPrepared(GetParam().runMode, GetParam().writeLog);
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
    ::testing::Values(CommandCase{"first install, -s1", Clean, RunMode::Silent, true, SilentFirst},
                      CommandCase{"first install, -s2", Clean, RunMode::SilentAcceptNewer, true, SilentFirst},
                      CommandCase{"first install, -s3", Clean, RunMode::SilentReportNewer, true, SilentFirst},
                      CommandCase{"first install, package dialogs", Clean, RunMode::Interactive, true,
                                  L" DISABLEADVTSHORTCUTS=1 /l* setupAllLog.log REINSTALL=ALL REINSTALLMODE=vemus"},
                      CommandCase{"first install, -s1 -l", Clean, RunMode::Silent, false,
                                  L" /qn DISABLEADVTSHORTCUTS=1 REINSTALL=ALL REINSTALLMODE=vemus"},
                      CommandCase{"first install, dialogs, -l", Clean, RunMode::Interactive, false,
                                  L" DISABLEADVTSHORTCUTS=1 REINSTALL=ALL REINSTALLMODE=vemus"},
                      CommandCase{"same version installed", [](PackageMachine& m) { m.PutInstalledPackage(); },
                                  RunMode::Silent, true, SilentRepair},
                      // A driver of the own major version without the package registered is
                      // what a run cut short leaves: the package registers the driver itself.
                      CommandCase{"older driver of the own major version, no package key",
                                  [](PackageMachine&) {
                                      PackageMachine::PutDriver({2, 0, 7, 0});
                                  },
                                  RunMode::SilentAcceptNewer, true, SilentFirst},
                      CommandCase{"newer driver of the own major version, no package key",
                                  [](PackageMachine&) {
                                      PackageMachine::PutDriver({2, 0, 9, 0});
                                  },
                                  RunMode::SilentReportNewer, true, SilentFirst},
                      CommandCase{"older driver of the own major version, package registered",
                                  [](PackageMachine& m) {
                                      m.PutInstalledPackage({2, 0, 7, 0});
                                  },
                                  RunMode::Silent, true, SilentRepair},
                      CommandCase{"earlier driver with the package registered",
                                  [](PackageMachine& m) {
                                      m.PutInstalledPackage({1, 5, 0, 0});
                                  },
                                  RunMode::Silent, true, SilentRepair},
                      CommandCase{"earlier driver alone",
                                  [](PackageMachine&) {
                                      PackageMachine::PutDriver({1, 5, 0, 0});
                                  },
                                  RunMode::Silent, true, SilentFirst},
                      CommandCase{"driver of a later major version with the package registered",
                                  [](PackageMachine& m) {
                                      m.PutInstalledPackage({3, 1, 0, 0});
                                  },
                                  RunMode::Silent, true, SilentFirst},
                      CommandCase{"package registered, driver service gone", RegisteredWithoutDriver, RunMode::Silent,
                                  true, SilentRepair},
                      CommandCase{"package registered, driver file of version 0.0",
                                  [](PackageMachine& m) {
                                      m.PutInstalledPackage({0, 0, 3, 0});
                                  },
                                  RunMode::Silent, true, SilentRepair},
                      CommandCase{"driver file of version 0.0 alone",
                                  [](PackageMachine&) {
                                      PackageMachine::PutDriver({0, 0, 3, 0});
                                  },
                                  RunMode::Silent, true, SilentFirst},
                      CommandCase{"program of version 1 over a driver of version 1",
                                  [](PackageMachine& m) {
                                      sim::RemoveModuleResource(RT_VERSION, 1, 0x0409);
                                      sim::PutVersionedFile(ProgramFolder + L"\\setup.exe", VersionInfo({1, 2, 0, 0}));
                                      m.PutInstalledPackage({1, 5, 0, 0});
                                  },
                                  RunMode::Silent, true, SilentRepair}),
    NamedByPrintTo());

class InstallRunTest : public PackageTest {};

TEST_F(InstallRunTest, FirstInstallLeavesTheDriverRegisteredAndCleansUp)
{
    EXPECT_EQ(InstallPrepared(RunMode::Silent, true), ResultSuccess);

    EXPECT_EQ(sim::RegString(HKEY_LOCAL_MACHINE, ServiceKey, L"ImagePath"), ServiceImagePath);
    EXPECT_TRUE(sim::FileExists(DriverFile));
    EXPECT_EQ(sim::RegString(HKEY_LOCAL_MACHINE, UninstallKey, L"Path"), InstallFolder);
    EXPECT_EQ(machine.packageActions, (std::vector<std::wstring>{L"Setup.exe -s2", L"QxAsg.exe -q -i", L"RegSet.exe"}));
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

    EXPECT_EQ(InstallPrepared(RunMode::SilentAcceptNewer, true), c.expected) << c.what;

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
                                           ExitCase{"silent cancel that installed nothing", MsiUserExit, true, 200,
                                                    true, true},
                                           ExitCase{"install failed", MsiInstallFailure, true, 1603, true, true},
                                           ExitCase{"restart needed", MsiRebootRequired, true, 3010, false, false},
                                           ExitCase{"restart started", MsiRebootInitiated, true, 1641, false, false},
                                           ExitCase{"another install running", 1618, true, 1618, true, true},
                                           ExitCase{"msiexec.exe missing", 0, false, 2, true, true}),
                         NamedByPrintTo());

TEST_F(InstallRunTest, FailedRunKeepsTheInstallersOwnLogInTheProgramsFolder)
{
    machine.installExit = MsiInstallFailure;
    EXPECT_EQ(InstallPrepared(RunMode::Silent, true), 1603);
    EXPECT_EQ(sim::FileBytes(InstallerLog).rfind("=== Verbose logging started ===", 0), 0u);
}

TEST_F(InstallRunTest, LeftoverLogGoesAfterASuccessEvenWithoutLogging)
{
    sim::PutFile(InstallerLog, "earlier log");
    machine.installExit = MsiInstallFailure;
    EXPECT_EQ(InstallPrepared(RunMode::Silent, false), 1603);
    EXPECT_EQ(sim::FileBytes(InstallerLog), "earlier log");

    machine.installExit = 0;
    sim::SetAttributes(InstallerLog, FILE_ATTRIBUTE_READONLY);
    EXPECT_EQ(InstallPrepared(RunMode::Silent, false), ResultSuccess);
    EXPECT_FALSE(sim::FileExists(InstallerLog));
}

TEST_F(InstallRunTest, EarlierDriverWithThePackageRegisteredIsNotInstalledAgainByTheTool)
{
    machine.PutInstalledPackage({1, 5, 0, 0});
    EXPECT_EQ(InstallPrepared(RunMode::Silent, true), ResultSuccess);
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

    EXPECT_EQ(InstallPrepared(RunMode::Silent, true), c.expected) << c.what;

    std::vector<std::wstring> expectedRuns{InstallVerb + SilentRepair};
    if (c.withPath)
        expectedRuns.push_back(Tool + L" -q -i");
    EXPECT_EQ(PackageMachine::ChildCommands(), expectedRuns) << c.what;
    EXPECT_EQ(PackageMachine::ServiceRegistered(), IsInstalledExitCode(c.expected)) << c.what;
    EXPECT_TRUE(sim::FileExists(PackageFile)) << c.what;  // no driver right after the package run
    ExpectNothingLeftOpen();
}

INSTANTIATE_TEST_SUITE_P(RegisteredWithoutDriver, RepairRunTest,
                         ::testing::Values(RepairCase{"both succeed", 0, 0, true, 0},
                                           RepairCase{"package run asks for a restart", MsiRebootRequired, 0, true,
                                                      3010},
                                           RepairCase{"restart, then the tool fails", MsiRebootRequired, 7, true, 206},
                                           RepairCase{"tool fails", 0, 7, true, 206},
                                           RepairCase{"package run fails", MsiInstallFailure, 0, true, 0},
                                           RepairCase{"both fail", MsiInstallFailure, 7, true, 206},
                                           RepairCase{"install folder unknown", MsiInstallFailure, 0, false, 1001}),
                         NamedByPrintTo());

TEST_F(InstallRunTest, FailedPackageRunBeforeASuccessfulToolRunKeepsItsLog)
{
    RegisteredWithoutDriver(machine);
    machine.installExit = MsiInstallFailure;
    EXPECT_EQ(InstallPrepared(RunMode::Silent, true), ResultSuccess);
    EXPECT_EQ(PackageMachine::CommandsOf(Tool), std::vector<std::wstring>{Tool + L" -q -i"});
    EXPECT_TRUE(sim::FileExists(InstallerLog));
}

TEST_F(InstallRunTest, NoSystemFolderRunsNothing)
{
    sim::FailCall("GetSystemDirectoryW", ERROR_ACCESS_DENIED);
    EXPECT_EQ(InstallPrepared(RunMode::Silent, true), ResultInternalError);
    EXPECT_TRUE(sim::ChildRuns().empty());
    ExpectNothingLeftOpen();
}

// A package that cannot be laid down (no temporary folder, no resource, a
// disk that fills up) stops the install: msiexec.exe never sees a stale,
// planted or empty-named file.
struct UnwrittenPackageCase {
    const char* what;
    std::function<void()> arrange;
};

class UnwrittenPackageTest : public InstallRunTest, public ::testing::WithParamInterface<UnwrittenPackageCase> {};

TEST_P(UnwrittenPackageTest, StopsTheInstallWith1001)
{
    sim::PutFile(ProgramFolder + L"\\" + ProductCode + L"\\keep.txt", "not ours to delete");
    GetParam().arrange();
    EXPECT_EQ(InstallFresh(RunMode::Silent, true), ResultInternalError);
    EXPECT_TRUE(sim::ChildRuns().empty());
    EXPECT_FALSE(PackageMachine::PackageRegistered());
    EXPECT_TRUE(sim::FileExists(ProgramFolder + L"\\" + ProductCode + L"\\keep.txt"));
}

INSTANTIATE_TEST_SUITE_P(Values, UnwrittenPackageTest,
                         ::testing::Values(UnwrittenPackageCase{"no temporary folder", [] { sim::SetTempPath(L""); }},
                                           UnwrittenPackageCase{"no package resource",
                                                                [] {
                                                                    sim::RemoveModuleResource(RT_RCDATA, 116, 0x0409);
                                                                }},
                                           UnwrittenPackageCase{"disk full", [] { sim::LimitDiskSpace(4096); }},
                                           UnwrittenPackageCase{"stale package held by another program",
                                                                [] {
                                                                    sim::PutFile(PackageFile, "planted package");
                                                                    sim::HoldFile(PackageFile, FILE_SHARE_READ);
                                                                }}),
                         NamedByPrintTo());

// msiexec.exe's word is not proof: a killed one reads as 0 under some systems,
// and one on a full disk has answered 0 after laying down nothing. A silent
// run that finds the package missing ends with 200 and keeps what diagnoses it.
struct UnconfirmedCase {
    const char* what;
    std::function<void(PackageMachine&)> arrange;
};

class UnconfirmedInstallTest : public InstallRunTest, public ::testing::WithParamInterface<UnconfirmedCase> {};

TEST_P(UnconfirmedInstallTest, SilentSuccessWithoutThePackageIs200)
{
    GetParam().arrange(machine);
    EXPECT_EQ(InstallPrepared(RunMode::Silent, true), ResultInstallFailed);
    EXPECT_EQ(sim::FileBytes(PackageFile), PackageMachine::PackageBytes());
    EXPECT_TRUE(sim::FileExists(InstallerLog));
    ExpectNothingLeftOpen();

    ResetMachine();
    GetParam().arrange(machine);
    // The user's own choices in the package's dialogs are not second-guessed.
    EXPECT_EQ(InstallPrepared(RunMode::Interactive, true), static_cast<ResultCode>(machine.endedExit));
}

INSTANTIATE_TEST_SUITE_P(Answers, UnconfirmedInstallTest,
                         ::testing::Values(UnconfirmedCase{"ended before any change",
                                                           [](PackageMachine& m) { m.msiexecChangesBeforeEnd = 0; }},
                                           UnconfirmedCase{"ended with the files down but not registered",
                                                           [](PackageMachine& m) { m.msiexecChangesBeforeEnd = 8; }},
                                           UnconfirmedCase{"ended after the restart answer",
                                                           [](PackageMachine& m) {
                                                               m.msiexecChangesBeforeEnd = 2;
                                                               m.endedExit = MsiRebootRequired;
                                                           }},
                                           UnconfirmedCase{"registered with a driver file of no version",
                                                           [](PackageMachine& m) {
                                                               m.packageDriver = {0, 0, 3, 0};
                                                           }}),
                         NamedByPrintTo());

// 3010: the driver file was in use and is replaced at the restart; the older
// one stays in place until then, and the install stands.
TEST_F(InstallRunTest, RestartAnswerStandsWhileTheOlderDriverWaitsForTheRestart)
{
    machine.PutInstalledPackage({2, 0, 7, 0});
    machine.installExit = MsiRebootRequired;
    machine.onMsiexec = [this](const sim::ChildContext&) { machine.packageDriver = {2, 0, 7, 0}; };
    EXPECT_EQ(InstallPrepared(RunMode::Silent, true), static_cast<ResultCode>(MsiRebootRequired));
    EXPECT_FALSE(sim::FileExists(PackageFile));

    // Without the restart answer, an older driver left in place is an upgrade cut short.
    ResetMachine();
    machine.PutInstalledPackage({2, 0, 7, 0});
    machine.onMsiexec = [this](const sim::ChildContext&) { machine.packageDriver = {2, 0, 7, 0}; };
    EXPECT_EQ(InstallPrepared(RunMode::Silent, true), ResultInstallFailed);
    EXPECT_TRUE(sim::FileExists(PackageFile));
}

TEST_F(InstallRunTest, SilentRunEndedJustBeforeRegistrationIsCaughtButAFullOneIsNot)
{
    // Count the changes of a whole install, then end one short of it.
    InstallPrepared(RunMode::Silent, true);
    const int whole = machine.msiexecChanges;
    ResetMachine();
    machine.msiexecChangesBeforeEnd = whole - 1;
    EXPECT_EQ(InstallPrepared(RunMode::Silent, true), ResultInstallFailed);

    ResetMachine();
    machine.msiexecChangesBeforeEnd = whole;
    EXPECT_EQ(InstallPrepared(RunMode::Silent, true), ResultSuccess);
    EXPECT_FALSE(sim::FileExists(PackageFile));
}

}  // namespace
