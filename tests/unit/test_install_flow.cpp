/*
 * Drives whole setup runs from command line to exit code on a simulated Windows machine, then
 * checks message boxes, logs, child processes, registry records and leftover files. The fixture
 * puts each test in a start folder apart from the program folder, so a file written to the wrong
 * one shows up. A table of cases covers exit code, box and log for many option mixes, and the
 * single tests below it look at child command lines and machine state. Arrangements come before
 * RunSetup, since a run sees the machine as it stands when called. Within one test, a second run
 * needs either a reset machine or an ended process first.
 */
#include <filesystem>
#include <optional>

#include "app/run.h"
#include "package_machine.h"
#include "case_names.h"

namespace {

using namespace pkg;

// The folder the user starts setup from. setup.log is expected here, while the installer's own log
// is expected at InstallerLog, because msiexec.exe runs with the program folder as its current
// folder.
const std::wstring StartFolder = L"C:\\Work";
// The wide text for the message box. NewerLog below holds the same words as narrow bytes for
// setup.log, so a change to one must be made to the other.
const std::wstring NewerText =
    L"Newer RAVILINK Driver is already installed. \r\nTo install this RAVILINK Driver, you must uninstall newer "
    L"RAVILINK Driver.";
// The command line of a silent install. The log name after /l* is relative, so it resolves against
// the child's current folder, not the folder setup was started from.
const std::wstring SilentInstall = Msiexec + L" /i \"" + PackageFile +
                                   L"\" /qn DISABLEADVTSHORTCUTS=1 /l* setupAllLog.log REINSTALL=ALL "
                                   L"REINSTALLMODE=vemus";

// -u2: the repair from the carried package, the removal, the ZENTA driver's own.
const std::vector<std::wstring> ZentaRemoval{
    Msiexec + L" /i \"" + PackageFile + L"\" /qn REINSTALL=ALL REINSTALLMODE=vomus",
    SystemFolder + L"\\MsiExec.exe /x" + ProductCode + L" /qn /l* setupAllLog.log", L"\"" + ZentaSetup + L"\" -u2"};

// Builds the whole expected content of setup.log, not just one entry: callers compare for
// equality, so a second record, another time or a lost space before the line end fails the test.
// Record(17, "") still ends with an empty message line.
std::string Record(int code, const std::string& text)
{
    return "03/05/2008 14:07:09\r\n[RAVILINK Serial Emulation Driver Ver.2.00]\r\nResultCode = " +
           std::to_string(code) + " \r\n" + text + "\r\n";
}

// Shared base of the tests here. It adds the start folder to the machine that PackageTest sets up,
// plus the two ways to go on to another run in the same test.
class InstallFlowTest : public PackageTest {
  protected:
    void SetUp() override
    {
        // The base goes first: StartIn makes a folder on the machine and would have nothing
        // settled to work on before it.
        PackageTest::SetUp();
        StartIn();
    }
    // Starts over inside one test. The reset comes before StartIn because the start folder belongs
    // to the machine being reset; settings such as installExit are made again after this call.
    void Fresh()
    {
        ResetMachine();
        StartIn();
    }
    static void StartIn()
    {
        sim::MakeFolder(StartFolder);
        sim::SetCurrentFolder(StartFolder);
    }
    // The run before has ended; the next copy starts on the machine it left.
    static void NextRun()
    {
        // Only the process ends. Files, registry and the list of child runs stay, so checks after
        // a second run also see the children of the first.
        sim::EndProcess();
        StartIn();
    }
    static std::string SetupLog() { return sim::FileBytes(StartFolder + L"\\setup.log"); }
    // Texts in the order the boxes were shown. An empty list means no box at all, while a list
    // with one empty string means a box without text.
    static std::vector<std::wstring> BoxTexts()
    {
        std::vector<std::wstring> texts;
        for (const sim::MessageBoxCall& box : sim::MessageBoxes())
            texts.push_back(box.text);
        return texts;
    }
};

struct FlowCase {
    const char* what;
    std::function<void(PackageMachine&)> arrange;
    const wchar_t* commandLine;
    ResultCode expected;
    std::vector<std::wstring> boxes;
    std::optional<std::string> logText;  // the record's message; none: no setup.log
};

class FlowOutcomeTest : public InstallFlowTest, public ::testing::WithParamInterface<FlowCase> {};

TEST_P(FlowOutcomeTest, CommandLineToExitCodeBoxAndLog)
{
    const FlowCase& c = GetParam();
    c.arrange(machine);
    EXPECT_EQ(RunSetup(c.commandLine), c.expected);
    EXPECT_EQ(BoxTexts(), c.boxes);
    if (c.logText) {
        EXPECT_EQ(SetupLog(), Record(c.expected, *c.logText));
    } else {
        EXPECT_FALSE(sim::FileExists(StartFolder + L"\\setup.log"));
    }
    // Children run in the program folder, so this catches a log written after the current folder
    // was changed; the next check catches a run that does not change it back.
    EXPECT_FALSE(sim::FileExists(ProgramFolder + L"\\setup.log"));
    EXPECT_EQ(sim::CurrentFolder(), StartFolder);
    ExpectNothingLeftOpen();
}

const auto Clean = [](PackageMachine&) {};
const auto Newer = [](PackageMachine& m) { m.PutInstalledPackage({2, 0, 9, 0}); };
// Each port is one bit, lowest first: COM9 is bit 0 of the second byte, hence 0, 1, 0, 0. The
// explicit length 4 is needed because the literal begins with a zero byte and would otherwise give
// an empty string.
const auto Com9Reserved = [](PackageMachine&) { PackageMachine::PutComDb(std::string("\0\x01\0\0", 4)); };
const std::string NewerLog =
    "Newer RAVILINK Driver is already installed. \r\nTo install this RAVILINK Driver, you must uninstall newer "
    "RAVILINK Driver.";

// The rows pin how options combine. With a newer driver, -s1 is silent, while -s3 and no mode show
// the box even without -m. In a silent install, -m is what brings up the failure box. -l
// suppresses setup.log but leaves the exit code alone. The restart codes 3010 and 1641 get neither
// box nor log, even with -m, because they count as success.
INSTANTIATE_TEST_SUITE_P(
    Runs, FlowOutcomeTest,
    ::testing::Values(
        FlowCase{"silent first install with a PX port", Clean, L"-s1 -PX:COM3", 0, {}, std::nullopt},
        FlowCase{"newer driver, -s1", Newer, L"-s1", 108, {}, NewerLog},
        FlowCase{"newer driver, -s3", Newer, L"-s3", 108, {NewerText}, NewerLog},
        FlowCase{"newer driver, no mode", Newer, L"", 108, {NewerText}, NewerLog},
        FlowCase{"newer driver, -s3 -m", Newer, L"-s3 -m", 108, {NewerText}, NewerLog},
        FlowCase{"newer driver, no mode, -m -l", Newer, L"-m -l", 108, {NewerText}, std::nullopt},
        FlowCase{"newer driver, -s2", Newer, L"-s2 -PX:COM3", 0, {}, std::nullopt},
        FlowCase{"PX port reserved",
                 Com9Reserved,
                 L"-s1 -PX:COM9",
                 207,
                 {},
                 std::string("The COM port for PX device is already used.")},
        FlowCase{"VK port reserved",
                 Com9Reserved,
                 L"-s3 -PX:COM3 -VK:COM9 -m",
                 208,
                 {L"The COM port for VK device is already used."},
                 std::string("The COM port for VK device is already used.")},
        FlowCase{"interactive first install: the tool's answer",
                 [](PackageMachine& m) { m.toolWindowExit = 17; },
                 L"",
                 17,
                 {},
                 std::string("")},
        FlowCase{"interactive first install, -m: the tool's answer in an empty box",
                 [](PackageMachine& m) { m.toolWindowExit = 17; },
                 L"-m",
                 17,
                 {L""},
                 std::string("")},
        FlowCase{"failed interactive install, no options: told without -m",
                 [](PackageMachine& m) { m.installExit = MsiInstallFailure; },
                 L"",
                 200,
                 {L"Installation failed."},
                 std::string("Installation failed.")},
        FlowCase{"failed install",
                 [](PackageMachine& m) { m.installExit = MsiInstallFailure; },
                 L"-s1 -m",
                 200,
                 {L"Installation failed."},
                 std::string("Installation failed.")},
        FlowCase{"install needs a restart, -m",
                 [](PackageMachine& m) { m.installExit = MsiRebootRequired; },
                 L"-s1 -PX:COM3 -m",
                 3010,
                 {},
                 std::nullopt},
        FlowCase{"interactive install started a restart",
                 [](PackageMachine& m) { m.installExit = MsiRebootInitiated; },
                 L"-m",
                 1641,
                 {},
                 std::nullopt},
        FlowCase{"install needs a restart, PX port reserved",
                 [](PackageMachine& m) {
                     // Two outcomes compete here: the install asks for a restart (3010) and the
                     // port is taken (207). The port error wins, with its box and its record.
                     Com9Reserved(m);
                     m.installExit = MsiRebootRequired;
                 },
                 L"-s2 -PX:COM9 -m",
                 207,
                 {L"The COM port for PX device is already used."},
                 std::string("The COM port for PX device is already used.")},
        FlowCase{"failed install, -l",
                 [](PackageMachine& m) { m.installExit = MsiInstallFailure; },
                 L"-s2 -l",
                 200,
                 {},
                 std::nullopt},
        FlowCase{"earlier edition's cleanup fails",
                 [](PackageMachine&) {
                     PackageMachine::PutDriver({1, 5, 0, 0});
                     PackageMachine::PutLegacyEdition();
                     // This subkey makes the difference: the silent upgrade test below puts the
                     // same driver and edition without it and succeeds, while here the run ends
                     // with 306.
                     sim::CreateRegKey(HKEY_LOCAL_MACHINE, LegacyEditionKey + L"\\Settings\\Ports");
                 },
                 L"-s1 -PX:COM3",
                 306,
                 {},
                 std::string("Failed to uninstall RAVILINK Serial Emulation Device Driver.")},
        FlowCase{"uninstall", [](PackageMachine& m) { m.PutInstalledPackage(); }, L"-u1", 0, {}, std::nullopt},
        FlowCase{"uninstall with the ZENTA driver",
                 [](PackageMachine& m) { m.PutInstalledPackage(); },
                 L"-u2 -m",
                 0,
                 {},
                 std::nullopt},
        FlowCase{"uninstall, ZENTA driver fails",
                 [](PackageMachine& m) {
                     m.PutInstalledPackage();
                     // The child's 3 is not handed on; the run reports 305 instead. That differs
                     // from the tool's window, whose 17 becomes the exit code. The upper-case -U2
                     // also shows that the option's case does not matter.
                     m.zentaRemoveExit = 3;
                 },
                 L"-U2",
                 305,
                 {},
                 std::string("Failed to uninstall ZENTA Device Driver.")}),
    NamedByPrintTo());

TEST_F(InstallFlowTest, SilentFirstInstallAssignsThePxPort)
{
    EXPECT_EQ(RunSetup(L"-s1 -PX:COM3"), ResultSuccess);
    // Order matters in this comparison: the package is installed first, then the tool that assigns
    // the port is run.
    EXPECT_EQ(PackageMachine::ChildCommands(), (std::vector<std::wstring>{SilentInstall, Tool + L" -q -PX:COM3"}));
    EXPECT_EQ(PackageMachine::RecordedPort(L"PXPort"), 3u);
    EXPECT_TRUE(PackageMachine::PortReserved(3));
    // The first child is msiexec.exe. Its current folder decides where the relative log name in
    // its command line ends up.
    EXPECT_EQ(sim::ChildRuns()[0].context.currentFolder, ProgramFolder);
    // After a success both the installer's log and the unpacked package are gone; after a failure
    // both stay, as a later test checks.
    EXPECT_FALSE(sim::FileExists(InstallerLog));
    EXPECT_FALSE(sim::FileExists(PackageFile));
}

// A handle held beneath a folder does not keep a junction above it in place:
// while msiexec.exe runs, no folder on the way to the paths it was given moves,
// the junction of a temporary folder moved elsewhere included.
TEST_F(InstallFlowTest, WhileMsiexecRunsNoFolderOnItsPathsMoves)
{
    // Cuts off the trailing separator, so that appending .old below names a sibling folder and not
    // an entry inside this one.
    const std::wstring temp = TempFolder.substr(0, TempFolder.size() - 1);
    const std::wstring moved = L"C:\\Users\\admin\\Moved\\Temp";
    // The real folder has to go before a link can take its name. RemoveDirectoryW removes only an
    // empty folder, and the assertion stops the test if that fails.
    ASSERT_TRUE(RemoveDirectoryW(temp.c_str()));
    sim::MakeFolder(moved);
    sim::MakeLink(temp, moved);
    std::vector<std::wstring> moving;
    // Called while the simulated msiexec.exe runs. It tries to rename the link itself, a folder
    // above it and the program folder; a result of 0 means the rename worked, so that folder was
    // not held.
    machine.onMsiexec = [&](const sim::ChildContext&) {
        for (const std::wstring& folder : {temp, std::wstring(L"C:\\Users\\admin\\AppData"), ProgramFolder})
            if (sim::UserRename(folder, folder + L".old") == 0)
                moving.push_back(folder);
    };
    EXPECT_EQ(RunSetup(L"-s1"), ResultSuccess);
    // The streamed part is evaluated only when the expectation fails, so front() is not reached on
    // an empty list.
    EXPECT_TRUE(moving.empty()) << Narrow(moving.front());
    // The same rename works once the run is over. This shows that the holds were released, and
    // that the refusal during the run came from them and not from the paths.
    EXPECT_EQ(sim::UserRename(temp, temp + L".old"), 0u);
}

// 3010 and 1641 say the product is installed and Windows must restart: the run
// finishes as after 0 and hands the restart on as its exit code.
TEST_F(InstallFlowTest, InstallThatNeedsARestartFinishesAsAfterSuccess)
{
    for (DWORD restart : {MsiRebootRequired, MsiRebootInitiated}) {
        // Each restart code gets its own machine; otherwise the child list and port records of the
        // first pass would leak into the second.
        Fresh();
        machine.installExit = restart;
        EXPECT_EQ(RunSetup(L"-s1 -PX:COM3 -VK:COM5 -m"), static_cast<ResultCode>(restart));
        EXPECT_EQ(PackageMachine::ChildCommands(),
                  (std::vector<std::wstring>{SilentInstall, Tool + L" -q -PX:COM3", Tool + L" -q -VK:COM5"}));
        EXPECT_EQ(PackageMachine::RecordedPort(L"PXPort"), 3u);
        EXPECT_EQ(PackageMachine::RecordedPort(L"VKPort"), 5u);
        EXPECT_TRUE(PackageMachine::PortReserved(3) && PackageMachine::PortReserved(5));
        EXPECT_TRUE(PackageMachine::PackageRegistered());
        EXPECT_FALSE(sim::FileExists(PackageFile));
        EXPECT_FALSE(sim::FileExists(InstallerLog));
        EXPECT_FALSE(sim::FolderExists(TempDir));
        EXPECT_TRUE(sim::MessageBoxes().empty());
        EXPECT_FALSE(sim::FileExists(StartFolder + L"\\setup.log"));
        ExpectNothingLeftOpen();
    }
}

TEST_F(InstallFlowTest, ReservedVkPortLeavesThePxAssignment)
{
    PackageMachine::PutComDb(std::string("\0\x01\0\0", 4));
    EXPECT_EQ(RunSetup(L"-s1 -PX:COM3 -VK:COM9"), ResultVkPortUsed);
    EXPECT_EQ(PackageMachine::RecordedPort(L"PXPort"), 3u);
    // Zero stands for no record: the refused port leaves nothing behind, while the PX port
    // assigned before it stays.
    EXPECT_EQ(PackageMachine::RecordedPort(L"VKPort"), 0u);
    // The tool is not started for the reserved port, so the refusal comes from setup itself before
    // any child is run for it.
    EXPECT_EQ(PackageMachine::CommandsOf(Tool), std::vector<std::wstring>{Tool + L" -q -PX:COM3"});
}

TEST_F(InstallFlowTest, NewerDriverWithS2RunsNothing)
{
    machine.PutInstalledPackage({2, 0, 9, 0});
    EXPECT_EQ(RunSetup(L"-s2 -PX:COM3"), ResultSuccess);
    // Success here means nothing was done: no installer, no tool and no port record, although a
    // port was asked for.
    EXPECT_TRUE(sim::ChildRuns().empty());
    EXPECT_EQ(PackageMachine::RecordedPort(L"PXPort"), 0u);
}

TEST_F(InstallFlowTest, InteractiveFirstInstallEndsWithTheToolsWindow)
{
    machine.toolWindowExit = 17;
    EXPECT_EQ(RunSetup(L"-m"), 17);
    // Without a mode the installer command has no /qn and so shows its own windows, and the tool
    // is opened with -w instead of the quiet -q.
    EXPECT_EQ(PackageMachine::ChildCommands(),
              (std::vector<std::wstring>{Msiexec + L" /i \"" + PackageFile +
                                             L"\" DISABLEADVTSHORTCUTS=1 /l* setupAllLog.log REINSTALL=ALL "
                                             L"REINSTALLMODE=vemus",
                                         Tool + L" -w"}));
    EXPECT_TRUE(PackageMachine::ServiceRegistered());
}

TEST_F(InstallFlowTest, FailedInstallLeavesTheInstallerLogBesideTheProgram)
{
    machine.installExit = MsiInstallFailure;
    EXPECT_EQ(RunSetup(L"-s1"), ResultInstallFailed);
    EXPECT_TRUE(sim::FileExists(InstallerLog));
    EXPECT_FALSE(sim::FileExists(StartFolder + L"\\setupAllLog.log"));
    // The package stays as well after a failed install, unlike after a success.
    EXPECT_TRUE(sim::FileExists(PackageFile));

    // The second half needs a machine without the log just checked. With -L the command line
    // carries no /l* part, so even a failed install leaves no installer log.
    Fresh();
    machine.installExit = MsiInstallFailure;
    EXPECT_EQ(RunSetup(L"-s1 -L"), ResultInstallFailed);
    EXPECT_EQ(PackageMachine::CommandsOf(Msiexec),
              std::vector<std::wstring>{Msiexec + L" /i \"" + PackageFile +
                                        L"\" /qn DISABLEADVTSHORTCUTS=1 REINSTALL=ALL REINSTALLMODE=vemus"});
    EXPECT_FALSE(sim::FileExists(InstallerLog));
}

// A port recorded by the installed tool is the user's: a reinstall asking for
// another one leaves it; a family without a record gets the one asked for.
TEST_F(InstallFlowTest, SilentReinstallKeepsRecordedPortsAndAssignsTheMissing)
{
    machine.PutInstalledPackage();
    EXPECT_EQ(RunSetup(L"-s3 -PX:COM3 -VK:COM4"), ResultSuccess);
    EXPECT_EQ(PackageMachine::RecordedPort(L"PXPort"), 3u);
    EXPECT_EQ(PackageMachine::RecordedPort(L"VKPort"), 4u);

    NextRun();
    EXPECT_EQ(RunSetup(L"-s3 -PX:COM5 -VK:COM6"), ResultSuccess);
    // The list spans both runs and still holds just the two commands of the first, so the second
    // run did not start the tool for COM5 or COM6.
    EXPECT_EQ(PackageMachine::CommandsOf(Tool),
              (std::vector<std::wstring>{Tool + L" -q -PX:COM3", Tool + L" -q -VK:COM4"}));
    EXPECT_EQ(PackageMachine::RecordedPort(L"PXPort"), 3u);
    EXPECT_EQ(PackageMachine::RecordedPort(L"VKPort"), 4u);
    // Two installer runs prove that the second setup did reinstall and did not merely stop early.
    EXPECT_EQ(PackageMachine::CommandsOf(Msiexec).size(), 2u);
}

// The guide's advice after 207: run again with another port. The refused
// family has no record, so the retry assigns it.
TEST_F(InstallFlowTest, RetryWithAnotherPortAfterAReservedOneAssignsIt)
{
    // Bit 2 of the first byte is COM3, so 0x04 reserves that port and leaves COM5 free for the
    // retry.
    PackageMachine::PutComDb(std::string("\x04\0\0\0", 4));
    EXPECT_EQ(RunSetup(L"-s1 -PX:COM3"), ResultPxPortUsed);
    NextRun();
    EXPECT_EQ(RunSetup(L"-s1 -PX:COM5"), ResultSuccess);
    EXPECT_EQ(PackageMachine::RecordedPort(L"PXPort"), 5u);
    EXPECT_TRUE(PackageMachine::PortReserved(5));
}

TEST_F(InstallFlowTest, SilentUpgradeFromTheEarlierEditionRemovesItAndAssignsBothPorts)
{
    PackageMachine::PutDriver({1, 5, 0, 0});
    PackageMachine::PutLegacyEdition();
    EXPECT_EQ(RunSetup(L"-s1 -PX:COM3 -VK:COM4"), ResultSuccess);
    // The earlier edition must be gone from both the registry and the disk, not just be replaced
    // by the new package.
    EXPECT_FALSE(sim::RegKeyExists(HKEY_LOCAL_MACHINE, LegacyAppPathsKey));
    EXPECT_FALSE(sim::FolderExists(LegacyProgramFolder));
    EXPECT_EQ(PackageMachine::CommandsOf(Tool),
              (std::vector<std::wstring>{Tool + L" -q -PX:COM3", Tool + L" -q -VK:COM4"}));
    EXPECT_FALSE(sim::FileExists(StartFolder + L"\\setup.log"));
}

TEST_F(InstallFlowTest, UninstallWithZentaDriverRunsThreeChildrenInOrder)
{
    machine.PutInstalledPackage();
    EXPECT_EQ(RunSetup(L"-u2"), ResultSuccess);
    EXPECT_EQ(PackageMachine::ChildCommands(), ZentaRemoval);
    EXPECT_FALSE(PackageMachine::PackageRegistered());
    EXPECT_FALSE(sim::FolderExists(TempDir));
}

// With nothing installed, a removal runs nothing, but what a removal cut
// short left of its own goes as it would have at that removal's end.
TEST_F(InstallFlowTest, UninstallWithoutDriverRunsNothingAndClearsLeftovers)
{
    sim::PutFile(TempDir + L"\\Setup.exe", "left over");
    sim::PutFile(InstallerLog, "log of a removal cut short");
    // This file has exactly the bytes of the carried package, which is how it differs from the one
    // put in its place below and kept.
    sim::PutFile(PackageFile, PackageMachine::PackageBytes());
    EXPECT_EQ(RunSetup(L"-u1"), ResultSuccess);
    EXPECT_TRUE(sim::ChildRuns().empty());
    EXPECT_FALSE(sim::FolderExists(TempDir));
    EXPECT_FALSE(sim::FileExists(InstallerLog));
    EXPECT_FALSE(sim::FileExists(PackageFile));

    // Another program's setup.msi, or a link, is not ours to delete.
    NextRun();
    sim::PutFile(PackageFile, "another product's package");
    // The link's target has the carried package's own bytes, so comparing content alone would not
    // spare it; it survives only if the link is noticed.
    sim::PutFile(L"C:\\Victim\\setup.msi", PackageMachine::PackageBytes());
    EXPECT_EQ(RunSetup(L"-u1"), ResultSuccess);
    EXPECT_EQ(sim::FileBytes(PackageFile), "another product's package");
    // Frees the name on the host's disk, since the link created next has to take the place of the
    // file.
    std::filesystem::remove(sim::HostPath(PackageFile));
    sim::MakeLink(PackageFile, L"C:\\Victim\\setup.msi");
    NextRun();
    EXPECT_EQ(RunSetup(L"-u1"), ResultSuccess);
    EXPECT_EQ(sim::FileBytes(L"C:\\Victim\\setup.msi"), PackageMachine::PackageBytes());
}

// A ZENTA setup program left in TEMPDIR with nothing else installed: a -u2
// was cut short after the package's removal. Its retry lays the package down
// again from the carried copy and finishes, running only that copy.
TEST_F(InstallFlowTest, RetryOfACutShortZentaRemovalFinishesIt)
{
    sim::PutFile(TempDir + L"\\Setup.exe", "left over, never run");
    // The driver's service key is still present, as it would be when the last step has not run;
    // the check after the run expects it to be gone.
    sim::SetRegString(HKEY_LOCAL_MACHINE, ZentaServiceKey, L"ImagePath", L"ztusb.sys");
    EXPECT_EQ(RunSetup(L"-u2"), ResultSuccess);
    // The full three-step list is expected although no package was installed at the start. Its
    // last entry runs ZentaSetup, while the leftover file holds only plain text.
    EXPECT_EQ(PackageMachine::ChildCommands(), ZentaRemoval);
    EXPECT_FALSE(sim::RegKeyExists(HKEY_LOCAL_MACHINE, ZentaServiceKey));
    EXPECT_FALSE(PackageMachine::PackageRegistered());
    EXPECT_FALSE(sim::FolderExists(TempDir));
}

}  // namespace
