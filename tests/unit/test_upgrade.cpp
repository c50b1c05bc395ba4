#include "package/detection.h"
#include "package/upgrade.h"
#include "package_machine.h"

namespace {

using namespace pkg;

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
        ResetMachine();
        Configure();
    }
    void Configure()
    {
        legacyAtPackageRun_.clear();
        machine.toolWindowExit = WindowExit;
        // Whether the earlier edition was still there when the package ran.
        machine.onMsiexec = [this](const sim::ChildContext&) {
            legacyAtPackageRun_.push_back(sim::RegKeyExists(HKEY_LOCAL_MACHINE, LegacyAppPathsKey));
        };
    }
    std::vector<bool> legacyAtPackageRun_;
};

TEST_F(UpgradeTest, UpgradeWithinVersion2LeavesLegacyTracesAndOpensNoTool)
{
    machine.PutInstalledPackage({2, 0, 7, 0});
    PackageMachine::PutLegacyEdition();
    EXPECT_EQ(InstallUpgrade(0, true), ResultSuccess);
    EXPECT_EQ(GetDriverVersionText(), L"2.0.8.0");
    EXPECT_TRUE(sim::RegKeyExists(HKEY_LOCAL_MACHINE, LegacyAppPathsKey));
    EXPECT_TRUE(sim::FolderExists(LegacyProgramFolder));
    EXPECT_EQ(PackageMachine::ChildCommands().size(), 1u);
    ExpectNothingLeftOpen();
}

TEST_F(UpgradeTest, EarlierEditionGoesBeforeThePackageRuns)
{
    for (int runMode : {1, 2, 3}) {
        Fresh();
        PackageMachine::PutDriver({1, 5, 0, 0});
        PackageMachine::PutLegacyEdition();
        EXPECT_EQ(InstallUpgrade(runMode, true), ResultSuccess) << runMode;
        EXPECT_EQ(legacyAtPackageRun_, std::vector<bool>{false}) << runMode;
        EXPECT_FALSE(sim::RegKeyExists(HKEY_LOCAL_MACHINE, LegacyEditionKey)) << runMode;
        EXPECT_FALSE(sim::FolderExists(LegacyStartMenuFolder)) << runMode;
        EXPECT_TRUE(PackageMachine::CommandsOf(Tool).empty()) << runMode;
        EXPECT_EQ(GetDriverVersionText(), L"2.0.8.0") << runMode;
        ExpectNothingLeftOpen();
    }
}

TEST_F(UpgradeTest, EarlierEditionRangeIsAbove0AndBelow2)
{
    struct Case {
        Version driver;
        bool cleaned;
    } cases[] = {
        {{1, 0, 0, 0}, true},
        {{1, 99, 0, 0}, true},
        {{2, 0, 0, 0}, false},
        {{0, 0, 3, 0}, false},
    };
    for (const Case& c : cases) {
        Fresh();
        PackageMachine::PutDriver(c.driver);
        PackageMachine::PutLegacyEdition();
        EXPECT_EQ(InstallUpgrade(1, true), ResultSuccess);
        EXPECT_EQ(sim::RegKeyExists(HKEY_LOCAL_MACHINE, LegacyAppPathsKey), !c.cleaned)
            << c.driver[0] << "." << c.driver[1];
    }
}

TEST_F(UpgradeTest, InteractiveUpgradeFromTheEarlierEditionOpensTheTool)
{
    PackageMachine::PutDriver({1, 5, 0, 0});
    EXPECT_EQ(InstallUpgrade(0, true), static_cast<ResultCode>(WindowExit));
    EXPECT_EQ(PackageMachine::ChildCommands(),
              (std::vector<std::wstring>{Msiexec + L" /i \"" + PackageFile +
                                             L"\" DISABLEADVTSHORTCUTS=1 /l* setupAllLog.log REINSTALL=ALL "
                                             L"REINSTALLMODE=vemus",
                                         Tool + L" -w"}));
}

TEST_F(UpgradeTest, InteractiveUpgradeOfARegisteredPackageOpensNoTool)
{
    machine.PutInstalledPackage({1, 5, 0, 0});
    EXPECT_EQ(InstallUpgrade(0, true), ResultSuccess);
    EXPECT_TRUE(PackageMachine::CommandsOf(Tool).empty());
}

// A failed install stays a failure: the tool's window does not open, and
// whatever the tool would have said cannot turn it into a success.
TEST_F(UpgradeTest, FailedInteractiveUpgradeFromTheEarlierEditionEndsWith200)
{
    PackageMachine::PutDriver({1, 5, 0, 0});
    machine.installExit = MsiInstallFailure;
    EXPECT_EQ(InstallUpgrade(0, true), ResultInstallFailed);
    EXPECT_TRUE(PackageMachine::CommandsOf(Tool).empty());

    Fresh();
    PackageMachine::PutDriver({1, 5, 0, 0});
    // A registration the registry shows only once the package has run.
    machine.onMsiexec = [](const sim::ChildContext&) {
        sim::SetRegString(HKEY_LOCAL_MACHINE, UninstallKey, L"Path", InstallFolder);
        sim::PutFile(Tool, "QxAsg.exe");
    };
    machine.installExit = MsiInstallFailure;
    EXPECT_EQ(InstallUpgrade(0, true), ResultInstallFailed);
    EXPECT_TRUE(PackageMachine::CommandsOf(Tool).empty());
}

TEST_F(UpgradeTest, FailedPackageInstallBecomes200)
{
    struct Case {
        const char* what;
        std::function<void(PackageMachine&)> arrange;
        ResultCode expected;
    } cases[] = {
        {"install failed", [](PackageMachine& m) { m.installExit = MsiInstallFailure; }, 200},
        {"restart needed", [](PackageMachine& m) { m.installExit = MsiRebootRequired; }, 200},
        {"no system folder", [](PackageMachine&) { sim::FailCall("GetSystemDirectoryW", ERROR_ACCESS_DENIED); },
         200},
        {"user cancelled", [](PackageMachine& m) { m.installExit = MsiUserExit; }, 0},
    };
    for (const Case& c : cases) {
        for (const Version& driver : {Version{1, 5, 0, 0}, Version{2, 0, 7, 0}}) {
            Fresh();
            PackageMachine::PutDriver(driver);
            c.arrange(machine);
            EXPECT_EQ(InstallUpgrade(1, true), c.expected) << c.what << " over " << driver[0];
        }
    }
}

TEST_F(UpgradeTest, FailedLegacyCleanupStopsTheUpgrade)
{
    PackageMachine::PutDriver({1, 5, 0, 0});
    PackageMachine::PutLegacyEdition();
    sim::CreateRegKey(HKEY_LOCAL_MACHINE, LegacyEditionKey + L"\\Settings\\Ports");
    EXPECT_EQ(InstallUpgrade(0, true), ResultDriverUninstallFailed);
    EXPECT_TRUE(sim::ChildRuns().empty());
    ExpectNothingLeftOpen();
}

}  // namespace
