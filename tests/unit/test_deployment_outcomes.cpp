// What a deployment tool acts on: the Windows Installer busy with another
// installation (1618, passed on so that the tool retries).
#include "app/run.h"
#include "case_names.h"
#include "package/install_decision.h"
#include "package/uninstall.h"
#include "package_machine.h"

namespace {

using namespace pkg;

const std::wstring StartFolder = L"C:\\Work";

// ---- 1618 ----------------------------------------------------------------------

struct BusyCase {
    const char* what;
    std::function<void(PackageMachine&)> arrange;
    const wchar_t* commandLine;
};

void PrintTo(const BusyCase& c, std::ostream* out)
{
    *out << c.what;
}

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
                               [](PackageMachine& m) { m.PutInstalledPackage({2, 0, 7, 0}); }, L"-s2 -PX:COM3"},
                      BusyCase{"upgrade from the earlier edition",
                               [](PackageMachine&) { PackageMachine::PutDriver({1, 5, 0, 0}); }, L"-s3 -PX:COM3"},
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
