// What a deployment tool acts on: a later edition in place of this package
// (108, nothing run), and the Windows Installer busy with another
// installation (1618, passed on so that the tool retries).
#include "app/run.h"
#include "case_names.h"
#include "package/detection.h"
#include "package/install_decision.h"
#include "package/uninstall.h"
#include "package_machine.h"

namespace {

using namespace pkg;

const std::wstring LaterProductCode = L"{0123A17A-7273-4720-8664-6125C527D06D}";
const std::wstring LaterUninstallKey = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\" + LaterProductCode;
const std::wstring StartFolder = L"C:\\Work";

// A later edition installed over this one: its upgrade removed this package's
// registration and left its own, under its own product code, beside its driver.
void PutLaterEdition(PackageMachine& machine, const Version& driver)
{
    machine.PutInstalledPackage(driver);
    sim::DeleteRegKeyTree(HKEY_LOCAL_MACHINE, UninstallKey);
    sim::SetRegString(HKEY_LOCAL_MACHINE, LaterUninstallKey, L"UninstallString", L"MsiExec.exe /I" + LaterProductCode);
    sim::SetRegString(HKEY_LOCAL_MACHINE, LaterUninstallKey, L"DisplayVersion", L"2.0.9");
    sim::SetRegDword(HKEY_LOCAL_MACHINE, PortRecordKey, L"PXPort", 3);
    sim::SetRegString(HKEY_LOCAL_MACHINE, ZentaServiceKey, L"ImagePath", L"\\SystemRoot\\System32\\drivers\\ztusb.sys");
}

struct LaterEditionCase {
    const char* what;
    Version driver;
    const wchar_t* commandLine;
};

class LaterEditionTest : public PackageTest, public ::testing::WithParamInterface<LaterEditionCase> {};

// The removal of this package would find no registration (306), and -u2's
// repair would lay this package over the later one (1001): neither runs, no
// log is begun, and the run says why.
TEST_P(LaterEditionTest, RemovalRunsNothingAndEndsWith108)
{
    const LaterEditionCase& c = GetParam();
    PutLaterEdition(machine, c.driver);
    // What an earlier run of this program left: a removal of this package
    // would have taken it; this one is not this package's run to finish.
    sim::PutFile(TempDir + L"\\Setup.exe", "left over");
    sim::MakeFolder(StartFolder);
    sim::SetCurrentFolder(StartFolder);
    const std::vector<std::string> registry = sim::RegistryDump(HKEY_LOCAL_MACHINE);

    EXPECT_EQ(RunSetup(c.commandLine), ResultNewerInstalled);
    EXPECT_TRUE(sim::ChildRuns().empty());
    EXPECT_EQ(sim::RegistryDump(HKEY_LOCAL_MACHINE), registry);
    EXPECT_FALSE(sim::FileExists(InstallerLog));
    EXPECT_FALSE(sim::FileExists(PackageFile));
    EXPECT_TRUE(sim::FileExists(TempDir + L"\\Setup.exe"));
    EXPECT_NE(sim::FileBytes(StartFolder + L"\\setup.log").find("ResultCode = 108 \r\nNewer RAVILINK Driver"),
              std::string::npos);
    ExpectNothingLeftOpen();
}

INSTANTIATE_TEST_SUITE_P(Editions, LaterEditionTest,
                         ::testing::Values(LaterEditionCase{"u1 over 2.0.9", {2, 0, 9, 0}, L"-u1"},
                                           LaterEditionCase{"u2 over 2.0.9", {2, 0, 9, 0}, L"-u2"},
                                           LaterEditionCase{"u2 over 2.0.8.1", {2, 0, 8, 1}, L"-u2"},
                                           LaterEditionCase{"u1 over 3.0", {3, 0, 0, 0}, L"-U1"}),
                         NamedByPrintTo());

// Only a later edition stops the removal: this package registered (whatever
// driver it shows) or an older driver without it keep their earlier outcomes.
struct NotLaterCase {
    const char* what;
    std::function<void(PackageMachine&)> arrange;
    ResultCode expected;
    size_t runs;
};

class NotLaterEditionTest : public PackageTest, public ::testing::WithParamInterface<NotLaterCase> {};

TEST_P(NotLaterEditionTest, RemovalKeepsItsOutcome)
{
    GetParam().arrange(machine);
    EXPECT_FALSE(IsNewerEditionInstalled());
    EXPECT_EQ(RunUninstall(RunMode::Uninstall, true), GetParam().expected);
    EXPECT_EQ(sim::ChildRuns().size(), GetParam().runs);
}

INSTANTIATE_TEST_SUITE_P(States, NotLaterEditionTest,
                         ::testing::Values(NotLaterCase{"this package with its driver",
                                                        [](PackageMachine& m) { m.PutInstalledPackage(); }, 0, 1},
                                           NotLaterCase{"this package with a newer driver file",
                                                        [](PackageMachine& m) {
                                                            m.PutInstalledPackage({2, 0, 9, 0});
                                                        },
                                                        0, 1},
                                           NotLaterCase{"an older driver, no package",
                                                        [](PackageMachine&) {
                                                            PackageMachine::PutDriver({2, 0, 7, 0});
                                                        },
                                                        ResultDriverUninstallFailed, 0},
                                           NotLaterCase{"nothing installed", [](PackageMachine&) {}, 0, 0}),
                         NamedByPrintTo());

// ---- 1618 ----------------------------------------------------------------------

struct BusyCase {
    const char* what;
    std::function<void(PackageMachine&)> arrange;
    const wchar_t* commandLine;
};

class InstallerBusyTest : public PackageTest, public ::testing::WithParamInterface<BusyCase> {};

// msiexec.exe answered 1618 and changed nothing: every path through an install
// or a removal passes it on, assigns no port, and leaves a record of it.
TEST_P(InstallerBusyTest, BusyInstallerIsPassedOnAndNothingElseRuns)
{
    const BusyCase& c = GetParam();
    c.arrange(machine);
    machine.installExit = ResultInstallerBusy;
    machine.removeExit = ResultInstallerBusy;
    sim::MakeFolder(StartFolder);
    sim::SetCurrentFolder(StartFolder);
    const std::vector<std::string> registry = sim::RegistryDump(HKEY_LOCAL_MACHINE);

    EXPECT_EQ(RunSetup(c.commandLine), ResultInstallerBusy);
    ASSERT_EQ(sim::ChildRuns().size(), 1u) << "the Windows Installer's run only";
    EXPECT_EQ(sim::ChildRuns()[0].context.applicationName, Msiexec);
    EXPECT_EQ(sim::RegistryDump(HKEY_LOCAL_MACHINE), registry);
    EXPECT_NE(sim::FileBytes(StartFolder + L"\\setup.log").find("ResultCode = 1618 \r\nAnother installation is in "),
              std::string::npos);
    ExpectNothingLeftOpen();
}

INSTANTIATE_TEST_SUITE_P(
    Runs, InstallerBusyTest,
    ::testing::Values(BusyCase{"first install", [](PackageMachine&) {}, L"-s2 -PX:COM3 -VK:COM4"},
                      BusyCase{"reinstall", [](PackageMachine& m) { m.PutInstalledPackage(); }, L"-s1 -PX:COM3"},
                      BusyCase{"upgrade within major version 2",
                               [](PackageMachine& m) {
                                   m.PutInstalledPackage({2, 0, 7, 0});
                               },
                               L"-s2 -PX:COM3"},
                      BusyCase{"upgrade from the earlier edition",
                               [](PackageMachine&) {
                                   PackageMachine::PutDriver({1, 5, 0, 0});
                               },
                               L"-s3 -PX:COM3"},
                      BusyCase{"removal", [](PackageMachine& m) { m.PutInstalledPackage(); }, L"-u1"},
                      BusyCase{"repair before the removal with the ZENTA driver",
                               [](PackageMachine& m) { m.PutInstalledPackage(); }, L"-u2"}),
    NamedByPrintTo());

// Every other failure of the Windows Installer keeps its code of old.
TEST_F(PackageTest, OtherInstallerFailuresStay200And306)
{
    machine.installExit = MsiInstallFailure;
    EXPECT_EQ(RunInstall(RunMode::Silent, 3, 0, true), ResultInstallFailed);
    ResetMachine();
    machine.PutInstalledPackage();
    machine.removeExit = MsiInstallFailure;
    EXPECT_EQ(RunUninstall(RunMode::Uninstall, true), ResultDriverUninstallFailed);
}

}  // namespace
