/*
 * Runs InstallUpgrade against a simulated Windows machine and checks the result code together with
 * what the upgrade leaves behind. A test first puts a driver, a registered package or traces of
 * the earlier edition in place, then sets the exit codes that msiexec.exe and the tool's window
 * will give, and only then starts the upgrade. Afterwards it reads the simulated registry, folders
 * and child command lines. The fixture also hooks into the msiexec.exe run, because the order of
 * cleanup and package install cannot be seen from the final state.
 */
#include "package/detection.h"
#include "package/upgrade.h"
#include "package_machine.h"
#include "case_names.h"

namespace {

using namespace pkg;

// Interactive tests expect this number back as the upgrade's own result, which shows that the
// result came from the tool's window and not from msiexec.exe.
constexpr DWORD WindowExit = 42;

class UpgradeTest : public PackageTest {
  protected:
    void SetUp() override
    {
        PackageTest::SetUp();
        Configure();
    }
    // The next case of a table starts on a fresh machine.
    void Fresh()
    {
        // The reset comes before Configure, which puts the exit code and the hook on the new
        // machine and empties the record of earlier runs.
        ResetMachine();
        Configure();
    }
    // Sets the defaults a test may override afterwards. A test that assigns its own
    // machine.onMsiexec replaces the recorder, so legacyAtPackageRun_ then stays empty.
    void Configure()
    {
        legacyAtPackageRun_.clear();
        machine.toolWindowExit = WindowExit;
        // Whether the earlier edition was still there when the package ran.
        machine.onMsiexec = [this](const sim::ChildContext&) {
            legacyAtPackageRun_.push_back(sim::RegKeyExists(HKEY_LOCAL_MACHINE, LegacyAppPathsKey));
        };
    }
    // Gets one entry per msiexec.exe run, so its size tells how often the package ran and its
    // values tell what was still there at that moment.
    std::vector<bool> legacyAtPackageRun_;
};

TEST_F(UpgradeTest, UpgradeWithinVersion2LeavesLegacyTracesAndOpensNoTool)
{
    machine.PutInstalledPackage({2, 0, 7, 0});
    PackageMachine::PutLegacyEdition();
    EXPECT_EQ(InstallUpgrade(RunMode::Interactive, true), ResultSuccess);
    EXPECT_EQ(GetDriverVersionText(), L"2.0.8.0");
    EXPECT_TRUE(sim::RegKeyExists(HKEY_LOCAL_MACHINE, LegacyAppPathsKey));
    EXPECT_TRUE(sim::FolderExists(LegacyProgramFolder));
    // The single child is the package run itself; a second entry would mean the tool had been
    // opened.
    EXPECT_EQ(PackageMachine::ChildCommands().size(), 1u);
    ExpectNothingLeftOpen();
}

struct SilentModeCase {
    const char* what;
    RunMode mode;
};

class EarlierEditionFirstTest : public UpgradeTest, public ::testing::WithParamInterface<SilentModeCase> {};

TEST_P(EarlierEditionFirstTest, EarlierEditionGoesBeforeThePackageRuns)
{
    PackageMachine::PutDriver({1, 5, 0, 0});
    PackageMachine::PutLegacyEdition();
    EXPECT_EQ(InstallUpgrade(GetParam().mode, true), ResultSuccess);
    // Checks two things at once: the package ran exactly once, and the legacy key was already gone
    // by then. An empty vector would mean it never ran, and {true} that cleanup came too late.
    EXPECT_EQ(legacyAtPackageRun_, std::vector<bool>{false});
    EXPECT_FALSE(sim::RegKeyExists(HKEY_LOCAL_MACHINE, LegacyEditionKey));
    EXPECT_FALSE(sim::FolderExists(LegacyStartMenuFolder));
    EXPECT_TRUE(PackageMachine::CommandsOf(Tool).empty());
    EXPECT_EQ(GetDriverVersionText(), L"2.0.8.0");
    ExpectNothingLeftOpen();
}

INSTANTIATE_TEST_SUITE_P(SilentModes, EarlierEditionFirstTest,
                         ::testing::Values(SilentModeCase{"s1", RunMode::Silent},
                                           SilentModeCase{"s2", RunMode::SilentAcceptNewer},
                                           SilentModeCase{"s3", RunMode::SilentReportNewer}),
                         NamedByPrintTo());

struct RangeCase {
    const char* what;
    Version driver;
    // True when the upgrade is expected to remove the legacy traces for this driver version.
    bool cleaned;
};

class EarlierEditionRangeTest : public UpgradeTest, public ::testing::WithParamInterface<RangeCase> {};

// The first number of the version decides. 1.99 is still cleaned and 2.0 is not, while 0.0.3 shows
// that a version above zero is not enough when its first number is 0.
TEST_P(EarlierEditionRangeTest, EarlierEditionRangeIsAbove0AndBelow2)
{
    PackageMachine::PutDriver(GetParam().driver);
    PackageMachine::PutLegacyEdition();
    EXPECT_EQ(InstallUpgrade(RunMode::Silent, true), ResultSuccess);
    EXPECT_EQ(sim::RegKeyExists(HKEY_LOCAL_MACHINE, LegacyAppPathsKey), !GetParam().cleaned);
}

INSTANTIATE_TEST_SUITE_P(Drivers, EarlierEditionRangeTest,
                         ::testing::Values(RangeCase{"driver 1.0 is earlier", {1, 0, 0, 0}, true},
                                           RangeCase{"driver 1.99 is earlier", {1, 99, 0, 0}, true},
                                           RangeCase{"driver 2.0 is not", {2, 0, 0, 0}, false},
                                           RangeCase{"driver 0.0.3 is not", {0, 0, 3, 0}, false}),
                         NamedByPrintTo());

TEST_F(UpgradeTest, InteractiveUpgradeFromTheEarlierEditionOpensTheTool)
{
    PackageMachine::PutDriver({1, 5, 0, 0});
    // No legacy traces are put here; the 1.5 driver alone is enough to make the upgrade open the
    // tool, whose exit code 42 becomes the result.
    EXPECT_EQ(InstallUpgrade(RunMode::Interactive, true), static_cast<ResultCode>(WindowExit));
    // Compares the whole list, so the order counts too: the package runs first and the tool's
    // window follows.
    EXPECT_EQ(PackageMachine::ChildCommands(),
              (std::vector<std::wstring>{Msiexec + L" /i \"" + PackageFile +
                                             L"\" DISABLEADVTSHORTCUTS=1 /l* setupAllLog.log REINSTALL=ALL "
                                             L"REINSTALLMODE=vemus",
                                         Tool + L" -w"}));
}

TEST_F(UpgradeTest, InteractiveUpgradeOfARegisteredPackageOpensNoTool)
{
    // Same version as in the test above, but as a registered package instead of a bare driver.
    // That difference alone keeps the tool closed.
    machine.PutInstalledPackage({1, 5, 0, 0});
    EXPECT_EQ(InstallUpgrade(RunMode::Interactive, true), ResultSuccess);
    EXPECT_TRUE(PackageMachine::CommandsOf(Tool).empty());
}

// A failed install stays a failure: the tool's window does not open, and
// whatever the tool would have said cannot turn it into a success.
TEST_F(UpgradeTest, FailedInteractiveUpgradeFromTheEarlierEditionEndsWith200)
{
    PackageMachine::PutDriver({1, 5, 0, 0});
    machine.installExit = MsiInstallFailure;
    EXPECT_EQ(InstallUpgrade(RunMode::Interactive, true), ResultInstallFailed);
    EXPECT_TRUE(PackageMachine::CommandsOf(Tool).empty());

    // The second half needs a new machine, otherwise the driver and the commands of the first run
    // would still be there.
    Fresh();
    PackageMachine::PutDriver({1, 5, 0, 0});
    // A registration the registry shows only once the package has run.
    machine.onMsiexec = [](const sim::ChildContext&) {
        // Written while the package runs, so the tool and its install path exist by the time the
        // upgrade handles the failure. The tool must stay closed because the install failed, not
        // merely because it could not be found.
        sim::SetRegString(HKEY_LOCAL_MACHINE, UninstallKey, L"Path", InstallFolder);
        sim::PutFile(Tool, "QxAsg.exe");
    };
    machine.installExit = MsiInstallFailure;
    EXPECT_EQ(InstallUpgrade(RunMode::Interactive, true), ResultInstallFailed);
    EXPECT_TRUE(PackageMachine::CommandsOf(Tool).empty());
}

struct FailedRunCase {
    const char* what;
    // Called after the driver is in place and just before the upgrade, so it can change exit codes
    // or make a system call fail.
    std::function<void(PackageMachine&)> arrange;
    ResultCode expected;
};

class FailedPackageRunTest : public UpgradeTest,
                             public ::testing::WithParamInterface<std::tuple<FailedRunCase, Version>> {};

// Three kinds of failure are combined with two drivers, giving six tests. The drivers lie on both
// sides of the 2.0 limit, so the result must be 200 with and without the earlier edition's path. A
// cancel is not passed on as its own code either.
TEST_P(FailedPackageRunTest, FailedPackageInstallBecomes200)
{
    const auto& [c, driver] = GetParam();
    PackageMachine::PutDriver(driver);
    c.arrange(machine);
    EXPECT_EQ(InstallUpgrade(RunMode::Silent, true), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Outcomes, FailedPackageRunTest,
    ::testing::Combine(
        ::testing::Values(
            FailedRunCase{"install failed", [](PackageMachine& m) { m.installExit = MsiInstallFailure; }, 200},
            FailedRunCase{"no system folder",
                          [](PackageMachine&) { sim::FailCall("GetSystemDirectoryW", ERROR_ACCESS_DENIED); }, 200},
            FailedRunCase{"silent cancel", [](PackageMachine& m) { m.installExit = MsiUserExit; }, 200}),
        ::testing::Values(Version{1, 5, 0, 0}, Version{2, 0, 7, 0})),
    [](const ::testing::TestParamInfo<std::tuple<FailedRunCase, Version>>& info) {
        const Version& driver = std::get<1>(info.param);
        const std::string what = ::testing::PrintToString(std::get<0>(info.param));
        return NamedByPrintTo()(::testing::TestParamInfo<std::string>(what, info.index)) + "Over" +
               std::to_string(driver[0]) + "_" + std::to_string(driver[1]) + "_" + std::to_string(driver[2]);
    });

// The package is in place; the restart msiexec.exe asks for is the result,
// unless the tool's window, which follows, fails.
struct RestartCase {
    const char* what;
    Version driver;
    RunMode runMode;
    DWORD windowExit;
    std::vector<std::wstring> toolRuns;
    // False means the window's exit code replaces the restart code. Such a case must set
    // windowExit to WindowExit, because the test compares with that constant and not with the
    // field.
    bool keepsTheRestart;
};

class RestartUpgradeTest : public UpgradeTest, public ::testing::WithParamInterface<std::tuple<RestartCase, DWORD>> {};

TEST_P(RestartUpgradeTest, RestartAnswersAreInstalledUpgrades)
{
    const auto& [c, restart] = GetParam();
    PackageMachine::PutDriver(c.driver);
    PackageMachine::PutLegacyEdition();
    machine.installExit = restart;
    // Overrides the fixture's 42. With 0 the window closes normally and the restart code remains
    // the result; with 42 the result is 42, although the package was installed.
    machine.toolWindowExit = c.windowExit;
    const ResultCode expected = c.keepsTheRestart ? static_cast<ResultCode>(restart) : WindowExit;
    EXPECT_EQ(InstallUpgrade(c.runMode, true), expected);
    EXPECT_EQ(GetDriverVersionText(), L"2.0.8.0");
    EXPECT_EQ(PackageMachine::CommandsOf(Tool), c.toolRuns);
    // The package file has to be gone even when a restart is still pending.
    EXPECT_FALSE(sim::FileExists(PackageFile));
}

INSTANTIATE_TEST_SUITE_P(
    Outcomes, RestartUpgradeTest,
    ::testing::Combine(
        ::testing::Values(
            RestartCase{"silent over 1.5", {1, 5, 0, 0}, RunMode::Silent, 0, {}, true},
            RestartCase{"silent over 2.0.7", {2, 0, 7, 0}, RunMode::SilentReportNewer, 0, {}, true},
            RestartCase{"interactive over 2.0.7", {2, 0, 7, 0}, RunMode::Interactive, 0, {}, true},
            RestartCase{
                "interactive over 1.5, tool closed", {1, 5, 0, 0}, RunMode::Interactive, 0, {Tool + L" -w"}, true},
            RestartCase{"interactive over 1.5, tool failed",
                        {1, 5, 0, 0},
                        RunMode::Interactive,
                        WindowExit,
                        {Tool + L" -w"},
                        false}),
        ::testing::Values(static_cast<DWORD>(MsiRebootRequired), static_cast<DWORD>(MsiRebootInitiated))),
    [](const ::testing::TestParamInfo<std::tuple<RestartCase, DWORD>>& info) {
        // Every case runs with both restart codes, so the code is added to the name; without it
        // the two runs would share one.
        const std::string what = ::testing::PrintToString(std::get<0>(info.param));
        return NamedByPrintTo()(::testing::TestParamInfo<std::string>(what, info.index)) + "Answer" +
               std::to_string(std::get<1>(info.param));
    });

TEST_F(UpgradeTest, FailedLegacyCleanupStopsTheUpgrade)
{
    PackageMachine::PutDriver({1, 5, 0, 0});
    PackageMachine::PutLegacyEdition();
    // Keys nested below the legacy edition's key are what sets this apart from the setups where
    // cleanup succeeds; with them it fails.
    sim::CreateRegKey(HKEY_LOCAL_MACHINE, LegacyEditionKey + L"\\Settings\\Ports");
    EXPECT_EQ(InstallUpgrade(RunMode::Interactive, true), ResultDriverUninstallFailed);
    // Cleanup comes before the package, so when it fails neither msiexec.exe nor the tool may have
    // been started.
    EXPECT_TRUE(sim::ChildRuns().empty());
    ExpectNothingLeftOpen();
}

}  // namespace
