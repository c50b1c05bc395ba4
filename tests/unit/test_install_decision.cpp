/*
 * Drives RunInstall, InstallFresh and RunUninstall on a simulated machine and checks the result
 * code, the message boxes and the exact commands given to msiexec.exe and the driver's tool. Each
 * case first arranges what is installed and how the child programs will exit, then makes one run,
 * then reads the machine back. The tables go from the outside in: which operation the installed
 * version and run mode choose, whether ports are handed over afterwards, and what the package run
 * itself returns. State sits in the fixture's machine, so a test that loops calls ResetMachine
 * before each case.
 */
#include <filesystem>

#include "package/install_decision.h"
#include "package/uninstall.h"
#include "sys/run_failure.h"
#include "package_machine.h"
#include "case_names.h"

namespace {

using namespace pkg;

// Compared whole with the box's text, so the blank before the line break counts too.
const std::wstring NewerText =
    L"Newer RAVILINK Driver is already installed. \r\nTo install this RAVILINK Driver, you must uninstall newer "
    L"RAVILINK Driver.";
// It is unlike the other codes these tables expect, so a 42 coming back shows that the window's
// own exit code was passed on.
constexpr DWORD WindowExit = 42;  // what the tool's window answers

// PrintTo uses these values as indexes into its names, so a new one needs its name there, at the
// same place.
enum class Installed { Nothing, EarlierEdition, Newer };

// One row of the decision table. packageRun says whether msiexec.exe is started at all; whether
// the tool's window opens is derived from it and the run mode.
struct DispatchCase {
    Installed installed;
    RunMode runMode;
    ResultCode expected;
    size_t boxes;
    bool packageRun;
};

void PrintTo(const DispatchCase& c, std::ostream* out)
{
    const char* names[] = {"nothing installed", "earlier edition", "newer driver"};
    *out << names[static_cast<int>(c.installed)] << ", RunMode " << static_cast<int>(c.runMode);
}

class DispatchTest : public PackageTest, public ::testing::WithParamInterface<DispatchCase> {};

// Nothing installed gives a fresh install, an older driver the upgrade (which
// takes the earlier edition's traces away first), a newer one the refusal.
TEST_P(DispatchTest, InstallStateAndRunModeChooseTheOperation)
{
    const DispatchCase& c = GetParam();
    // Set for silent rows as well: they expect 0, so a window opened there by mistake would show
    // up as 42.
    machine.toolWindowExit = WindowExit;
    if (c.installed == Installed::EarlierEdition) {
        PackageMachine::PutDriver({1, 5, 0, 0});
        PackageMachine::PutLegacyEdition();
    } else if (c.installed == Installed::Newer) {
        // Higher than the version being installed, so the four run modes part here: 108 with a box
        // for Interactive and SilentReportNewer, 108 without one for Silent, and 0 without one for
        // SilentAcceptNewer.
        PackageMachine::PutDriver({2, 0, 9, 0});
    }

    // Ports 0 and 0 ask for no assignment, which is why the silent rows expect no tool command
    // even after a successful package run.
    EXPECT_EQ(RunInstall(c.runMode, 0, 0, true), c.expected);

    EXPECT_EQ(sim::MessageBoxes().size(), c.boxes);
    EXPECT_EQ(PackageMachine::CommandsOf(Msiexec).size(), c.packageRun ? 1u : 0u);
    // The list is compared whole, so this also proves that a silent or refused run starts the tool
    // for nothing.
    EXPECT_EQ(PackageMachine::CommandsOf(Tool), c.packageRun && c.runMode == RunMode::Interactive
                                                    ? std::vector<std::wstring>{Tool + L" -w"}
                                                    : std::vector<std::wstring>{});
    if (c.installed == Installed::EarlierEdition) {
        // The earlier edition's own registry trace must be gone after the upgrade in each of the
        // run modes.
        EXPECT_FALSE(sim::RegKeyExists(HKEY_LOCAL_MACHINE, LegacyAppPathsKey));
    }
    ExpectNothingLeftOpen();
}

INSTANTIATE_TEST_SUITE_P(
    Table, DispatchTest,
    ::testing::Values(DispatchCase{Installed::Nothing, RunMode::Interactive, WindowExit, 0, true},
                      DispatchCase{Installed::Nothing, RunMode::Silent, 0, 0, true},
                      DispatchCase{Installed::Nothing, RunMode::SilentAcceptNewer, 0, 0, true},
                      DispatchCase{Installed::Nothing, RunMode::SilentReportNewer, 0, 0, true},
                      DispatchCase{Installed::EarlierEdition, RunMode::Interactive, WindowExit, 0, true},
                      DispatchCase{Installed::EarlierEdition, RunMode::Silent, 0, 0, true},
                      DispatchCase{Installed::EarlierEdition, RunMode::SilentAcceptNewer, 0, 0, true},
                      DispatchCase{Installed::EarlierEdition, RunMode::SilentReportNewer, 0, 0, true},
                      DispatchCase{Installed::Newer, RunMode::Interactive, 108, 1, false},
                      DispatchCase{Installed::Newer, RunMode::Silent, 108, 0, false},
                      DispatchCase{Installed::Newer, RunMode::SilentAcceptNewer, 0, 0, false},
                      DispatchCase{Installed::Newer, RunMode::SilentReportNewer, 108, 1, false}),
    NamedByPrintTo());

class InstallDecisionTest : public PackageTest {};

TEST_F(InstallDecisionTest, NewerDriverBoxIsTheProgramsOwnErrorBox)
{
    PackageMachine::PutDriver({2, 0, 8, 1});
    // A port is asked for here, yet no child may run: the refusal comes before any port is
    // assigned.
    EXPECT_EQ(RunInstall(RunMode::SilentReportNewer, 3, 0, true), ResultNewerInstalled);
    ASSERT_EQ(sim::MessageBoxes().size(), 1u);
    const sim::MessageBoxCall& box = sim::MessageBoxes()[0];
    EXPECT_EQ(box.owner, nullptr);
    EXPECT_EQ(box.text, NewerText);
    EXPECT_EQ(box.caption, L"NORVA RAVILINK Serial Emulation Driver");
    EXPECT_EQ(box.type, static_cast<UINT>(MB_OK | MB_ICONERROR));
    EXPECT_TRUE(sim::ChildRuns().empty());

    // The second half repeats the refusal in Japanese and in interactive mode, on a new machine so
    // that the box count starts from nothing again.
    ResetMachine();
    sim::SetUserLangId(0x0411);
    PackageMachine::PutDriver({3, 0, 0, 0});
    EXPECT_EQ(RunInstall(RunMode::Interactive, 0, 0, false), ResultNewerInstalled);
    ASSERT_EQ(sim::MessageBoxes().size(), 1u);
    // The opening characters are enough to show that the Japanese text was chosen.
    EXPECT_EQ(sim::MessageBoxes()[0].text.substr(0, 4), L"すでに新");
}

// The driver's facts are read once before msiexec.exe and once after: each
// read loads version.dll, and each version block read is a file another
// program may be rewriting at that moment.
TEST_F(InstallDecisionTest, UpgradeOverEarlierEditionReadsVersionsOnceBeforeAndOnceAfter)
{
    for (RunMode mode : {RunMode::Interactive, RunMode::Silent}) {
        // Also starts the call counts afresh; otherwise the second mode would be charged with the
        // first one's reads.
        ResetMachine();
        machine.toolWindowExit = WindowExit;
        PackageMachine::PutDriver({1, 5, 0, 0});
        PackageMachine::PutLegacyEdition();
        // No bit is set, so COM3 and COM4 are free and the silent run can go on to its ports.
        // Those later steps must not read the versions again either.
        PackageMachine::PutComDb(std::string(4, '\0'));
        RunInstall(mode, 3, 4, true);
        // Makes sure the package really ran, since a run that stopped early would have no read
        // after it to count.
        ASSERT_EQ(PackageMachine::CommandsOf(Msiexec).size(), 1u);
        EXPECT_EQ(sim::CallCount("LoadLibraryW"), 2) << static_cast<int>(mode);
        // The driver file before and after, this program's own file once.
        EXPECT_EQ(sim::CallCount("GetFileVersionInfoW"), 3) << static_cast<int>(mode);
    }
}

// A program path cut to the buffer names another file, one anybody may have
// put there: a version planted at the cut name must not decide an upgrade
// over the installed driver, nor a removal. The run ends before either.
TEST_F(InstallDecisionTest, ProgramPathThatDoesNotFitEndsTheRunWithNothingRun)
{
    // Builds a path that a MAX_PATH buffer cannot hold. Starting from 8 characters, each folder
    // adds 31, so the loop ends at 287, the first length not below 280; the file name brings it to
    // 297. Many folders of 30 characters are used because a single name that long would break the
    // limit for one path component.
    std::wstring module = L"C:\\Setup";
    while (module.size() < MAX_PATH + 20)
        module += L"\\" + std::wstring(30, L'd');
    module += L"\\setup.exe";
    // Both an install and a removal are tried, as either would act on the wrong version if it
    // trusted the cut path.
    const std::function<ResultCode()> runs[] = {
        [] { return RunInstall(RunMode::Silent, 0, 0, true); },
        [] { return RunUninstall(RunMode::Uninstall, true); },
    };
    for (const auto& run : runs) {
        ResetMachine();
        machine.PutInstalledPackage({2, 0, 8, 0});
        sim::SetModulePath(module);
        sim::FileVersionInfo planted;
        planted.fields[0] = 9;
        // A buffer of MAX_PATH characters keeps 259 of them and the terminator, so this is the
        // name a cut path would have.
        sim::PutVersionedFile(module.substr(0, MAX_PATH - 1), planted);
        // The notes of the previous run would otherwise still be there, and the check of the
        // failed step could pass on them.
        ClearRunNotes();
        EXPECT_EQ(run(), ResultInternalError);
        EXPECT_TRUE(sim::ChildRuns().empty());
        // ResultInternalError has other causes too; the noted step proves that the run ended at
        // the program's path.
        EXPECT_EQ(NotedFailure().step, RunStep::ProgramPath);
        ExpectNothingLeftOpen();
    }
}

// One install with COM3 and COM4 asked for. toolRuns holds the arguments the tool must get, in
// order, each with its leading blank because it is appended to the tool's path as it stands.
struct PortsCase {
    const char* what;
    std::function<void(PackageMachine&)> arrange;
    RunMode runMode;
    ResultCode expected;
    std::vector<const wchar_t*> toolRuns;
};

class PortsAfterInstallTest : public PackageTest, public ::testing::WithParamInterface<PortsCase> {};

// Ports are handed over after a silent run that changed the driver's major
// version, and to any family that has no port recorded yet.
TEST_P(PortsAfterInstallTest, PortsFollowAChangeOfMajorVersionOrAMissingRecord)
{
    const PortsCase& c = GetParam();
    machine.toolWindowExit = WindowExit;
    // These defaults come before arrange so that a case can replace them, as those do that reserve
    // a port or let the tool's window exit with 0.
    PackageMachine::PutComDb(std::string(4, '\0'));
    c.arrange(machine);
    EXPECT_EQ(RunInstall(c.runMode, 3, 4, true), c.expected) << c.what;
    std::vector<std::wstring> expected;
    for (const wchar_t* arguments : c.toolRuns)
        expected.push_back(Tool + arguments);
    // The order counts: the PX port is assigned before the VK port.
    EXPECT_EQ(PackageMachine::CommandsOf(Tool), expected) << c.what;
    ExpectNothingLeftOpen();
}

const auto Clean = [](PackageMachine&) {};
// Each port is a tool run of its own, so one can be left out or fail without the other.
const std::vector<const wchar_t*> BothPorts{L" -q -PX:COM3", L" -q -VK:COM4"};

INSTANTIATE_TEST_SUITE_P(
    Cases, PortsAfterInstallTest,
    ::testing::Values(
        PortsCase{"silent first install", Clean, RunMode::Silent, 0, BothPorts},
        PortsCase{"-s2 first install", Clean, RunMode::SilentAcceptNewer, 0, BothPorts},
        PortsCase{"-s3 first install", Clean, RunMode::SilentReportNewer, 0, BothPorts},
        PortsCase{
            "interactive first install opens the tool instead", Clean, RunMode::Interactive, WindowExit, {L" -w"}},
        PortsCase{"interactive first install never assigns ports",
                  [](PackageMachine& m) { m.toolWindowExit = 0; },
                  RunMode::Interactive,
                  0,
                  {L" -w"}},
        PortsCase{"silent reinstall of the same version, no ports recorded",
                  [](PackageMachine& m) { m.PutInstalledPackage(); }, RunMode::Silent, 0, BothPorts},
        PortsCase{"silent reinstall of the same version, both ports recorded",
                  [](PackageMachine& m) {
                      m.PutInstalledPackage();
                      // Ports 7 and 8 are not the 3 and 4 asked for: a recorded port is left as it
                      // is, not moved to the one on the command line.
                      sim::SetRegDword(HKEY_LOCAL_MACHINE, PortRecordKey, L"PXPort", 7);
                      sim::SetRegDword(HKEY_LOCAL_MACHINE, PortRecordKey, L"VKPort", 8);
                  },
                  RunMode::Silent,
                  0,
                  {}},
        PortsCase{"silent reinstall of the same version, PX port recorded",
                  [](PackageMachine& m) {
                      m.PutInstalledPackage();
                      // The record is looked at for each family by itself, so the PX port stays at
                      // 7 and the VK port alone is assigned.
                      sim::SetRegDword(HKEY_LOCAL_MACHINE, PortRecordKey, L"PXPort", 7);
                  },
                  RunMode::Silent,
                  0,
                  {L" -q -VK:COM4"}},
        PortsCase{"silent upgrade within major version 2",
                  [](PackageMachine& m) {
                      // The major version stays 2, so the missing port records are what brings the
                      // ports here.
                      m.PutInstalledPackage({2, 0, 7, 0});
                  },
                  RunMode::Silent, 0, BothPorts},
        PortsCase{"silent upgrade to another minor version of major version 2",
                  [](PackageMachine& m) {
                      m.PutInstalledPackage({2, 0, 7, 0});
                      // The package now lays down 2.5.0.0. A changed minor version is no change of
                      // major version, so again the missing records decide.
                      m.packageDriver = {2, 5, 0, 0};
                  },
                  RunMode::SilentAcceptNewer, 0, BothPorts},
        PortsCase{"silent upgrade from the earlier edition",
                  [](PackageMachine&) {
                      // Going from major version 1 to 2 is reason enough to hand the ports over.
                      PackageMachine::PutDriver({1, 5, 0, 0});
                  },
                  RunMode::SilentReportNewer, 0, BothPorts},
        PortsCase{"cancelled silent first install left nothing installed",
                  [](PackageMachine& m) { m.installExit = MsiUserExit; },
                  RunMode::Silent,
                  200,
                  {}},
        PortsCase{"failed first install",
                  [](PackageMachine& m) { m.installExit = MsiInstallFailure; },
                  RunMode::Silent,
                  200,
                  {}},
        PortsCase{"first install that needs a restart", [](PackageMachine& m) { m.installExit = MsiRebootRequired; },
                  RunMode::Silent, 3010, BothPorts},
        PortsCase{"first install that started a restart", [](PackageMachine& m) { m.installExit = MsiRebootInitiated; },
                  RunMode::SilentAcceptNewer, 1641, BothPorts},
        PortsCase{"upgrade from the earlier edition that needs a restart",
                  [](PackageMachine& m) {
                      PackageMachine::PutDriver({1, 5, 0, 0});
                      // The need for a restart does not hold the ports back, and 3010 is still the
                      // result once both have been assigned.
                      m.installExit = MsiRebootRequired;
                  },
                  RunMode::SilentReportNewer, 3010, BothPorts},
        PortsCase{"restart needed, PX port reserved: the port's failure wins",
                  [](PackageMachine& m) {
                      // Each bit of this registry bitmap stands for a port, the lowest for COM1:
                      // 0x04 is bit 2, hence COM3, the PX port asked for. The run ends with 207
                      // and the VK port is not tried. The last case uses 0x08, which is COM4:
                      // there the PX port is already assigned when 208 comes back.
                      PackageMachine::PutComDb("\x04");
                      m.installExit = MsiRebootRequired;
                  },
                  RunMode::Silent,
                  207,
                  {}},
        PortsCase{"reinstall that needs a restart",
                  [](PackageMachine& m) {
                      m.PutInstalledPackage();
                      // With the PX port recorded, the VK port is still to be assigned, and its
                      // success leaves the restart code 3010 as the result.
                      sim::SetRegDword(HKEY_LOCAL_MACHINE, PortRecordKey, L"PXPort", 3);
                      m.installExit = MsiRebootRequired;
                  },
                  RunMode::Silent,
                  3010,
                  {L" -q -VK:COM4"}},
        PortsCase{"interactive first install that needs a restart, tool closed",
                  [](PackageMachine& m) {
                      m.installExit = MsiRebootRequired;
                      // A window closed with 0 has no failure to report, so the restart code gets
                      // through. With the default 42 the tool's code would win, as a case for
                      // InstallFresh below shows.
                      m.toolWindowExit = 0;
                  },
                  RunMode::Interactive,
                  3010,
                  {L" -w"}},
        PortsCase{
            "PX port reserved", [](PackageMachine&) { PackageMachine::PutComDb("\x04"); }, RunMode::Silent, 207, {}},
        PortsCase{"VK port reserved",
                  [](PackageMachine&) { PackageMachine::PutComDb("\x08"); },
                  RunMode::SilentAcceptNewer,
                  208,
                  {L" -q -PX:COM3"}}),
    NamedByPrintTo());

// Like PortsCase, but for InstallFresh, which takes no ports: the tool is expected here just to
// install the driver (-q -i) or to open its window (-w).
struct FreshCase {
    const char* what;
    std::function<void(PackageMachine&)> arrange;
    RunMode runMode;
    ResultCode expected;
    std::vector<const wchar_t*> toolRuns;
};

class InstallFreshTest : public PackageTest, public ::testing::WithParamInterface<FreshCase> {};

TEST_P(InstallFreshTest, OutcomeFollowsTheDriverBeforeAndAfter)
{
    const FreshCase& c = GetParam();
    machine.toolWindowExit = WindowExit;
    c.arrange(machine);
    // Called directly, without the version check of RunInstall, so that the result depends on the
    // package run and on the driver found before and after it.
    EXPECT_EQ(InstallFresh(c.runMode, true), c.expected) << c.what;
    std::vector<std::wstring> expected;
    for (const wchar_t* arguments : c.toolRuns)
        expected.push_back(Tool + arguments);
    EXPECT_EQ(PackageMachine::CommandsOf(Tool), expected) << c.what;
    ExpectNothingLeftOpen();
}

// A machine where the package is registered but the driver's service is gone. The package has to
// be put in place first, since that is what creates the key deleted here.
void RegisteredWithoutDriver(PackageMachine& m)
{
    m.PutInstalledPackage();
    sim::DeleteRegKeyTree(HKEY_LOCAL_MACHINE, ServiceKey);
}

INSTANTIATE_TEST_SUITE_P(
    Branches, InstallFreshTest,
    ::testing::Values(
        // No driver before.
        FreshCase{"package run fails",
                  [](PackageMachine& m) { m.installExit = MsiInstallFailure; },
                  RunMode::Interactive,
                  200,
                  {}},
        FreshCase{"msiexec.exe missing",
                  [](PackageMachine&) { std::filesystem::remove(sim::HostPath(Msiexec)); },
                  RunMode::Silent,
                  200,
                  {}},
        FreshCase{"no system folder",
                  [](PackageMachine&) { sim::FailCall("GetSystemDirectoryW", ERROR_ACCESS_DENIED); },
                  RunMode::Interactive,
                  200,
                  {}},
        FreshCase{"driver install by the tool fails",
                  [](PackageMachine& m) {
                      RegisteredWithoutDriver(m);
                      // The tool's own code 7 is not passed on: the caller gets 200, the same as
                      // for a failed package run.
                      m.toolInstallExit = 7;
                  },
                  RunMode::Silent,
                  200,
                  {L" -q -i"}},
        FreshCase{"user cancels the package's dialogs",
                  [](PackageMachine& m) { m.installExit = MsiUserExit; },
                  RunMode::Interactive,
                  0,
                  {}},
        FreshCase{"silent", Clean, RunMode::SilentAcceptNewer, 0, {}},
        FreshCase{
            "interactive, package registered before", RegisteredWithoutDriver, RunMode::Interactive, 0, {L" -q -i"}},
        FreshCase{"interactive first install", Clean, RunMode::Interactive, WindowExit, {L" -w"}},
        // A driver of the own major version before.
        FreshCase{"first install needs a restart",
                  [](PackageMachine& m) { m.installExit = MsiRebootRequired; },
                  RunMode::Silent,
                  3010,
                  {}},
        FreshCase{"interactive first install needs a restart: the tool's failure wins",
                  [](PackageMachine& m) { m.installExit = MsiRebootInitiated; },
                  RunMode::Interactive,
                  WindowExit,
                  {L" -w"}},
        FreshCase{
            "reinstall succeeds", [](PackageMachine& m) { m.PutInstalledPackage(); }, RunMode::Interactive, 0, {}},
        FreshCase{"reinstall started a restart",
                  [](PackageMachine& m) {
                      m.PutInstalledPackage();
                      // A reinstall keeps the code for a started restart, 1641, apart from 3010,
                      // so the caller can tell that the restart is already under way.
                      m.installExit = MsiRebootInitiated;
                  },
                  RunMode::SilentAcceptNewer,
                  1641,
                  {}},
        FreshCase{"reinstall fails",
                  [](PackageMachine& m) {
                      m.PutInstalledPackage();
                      // With a driver of the same major version before, the failure is reported as
                      // 200; the earlier driver's case below gets msiexec.exe's 1603 for the same
                      // failure.
                      m.installExit = MsiInstallFailure;
                  },
                  RunMode::Silent,
                  200,
                  {}},
        FreshCase{"reinstall cancelled",
                  [](PackageMachine& m) {
                      m.PutInstalledPackage({2, 0, 9, 0});
                      // Cancelling is not a failure in interactive mode: the result is 0, where
                      // the cancelled silent first install above gives 200.
                      m.installExit = MsiUserExit;
                  },
                  RunMode::Interactive,
                  0,
                  {}},
        // A driver of another major version before: the package run's own code.
        FreshCase{"earlier driver, package run fails",
                  [](PackageMachine& m) {
                      PackageMachine::PutDriver({1, 5, 0, 0});
                      // Major version 1 is not the package's own, so 1603 comes back as it is
                      // instead of being turned into 200.
                      m.installExit = MsiInstallFailure;
                  },
                  RunMode::Silent,
                  1603,
                  {}},
        FreshCase{"later driver, restart needed",
                  [](PackageMachine& m) {
                      // RunInstall would answer 108 for a driver this new. InstallFresh runs the
                      // package all the same and returns its code.
                      PackageMachine::PutDriver({3, 0, 0, 0});
                      m.installExit = MsiRebootRequired;
                  },
                  RunMode::SilentReportNewer,
                  3010,
                  {}},
        // version.dll comes from the system folder too: without it no version
        // reads, the earlier driver looks absent, and the failed run is 200.
        FreshCase{"earlier driver, no system folder",
                  [](PackageMachine&) {
                      PackageMachine::PutDriver({1, 5, 0, 0});
                      sim::FailCall("GetSystemDirectoryW", ERROR_ACCESS_DENIED);
                  },
                  RunMode::Interactive,
                  200,
                  {}},
        FreshCase{"earlier driver, interactive success",
                  [](PackageMachine&) {
                      // The tool's window belongs to a first install. With a driver there before,
                      // the result is 0 and not the window's 42, and the tool is not started.
                      PackageMachine::PutDriver({1, 5, 0, 0});
                  },
                  RunMode::Interactive,
                  0,
                  {}}),
    NamedByPrintTo());

}  // namespace
