/*
 * Takes RunSetup from a command line to its exit code on the simulated machine and checks what is
 * left for the user: the code, the record in setup.log and the message boxes. Most cases arrange a
 * failing precondition or bad port options, so that the run ends before any child process starts.
 * The fixture gives each test a start folder of its own, because the log goes there and the
 * current folder must be the same after the run. Which switches are given decides whether the log
 * and the box appear.
 */
#include "app/preflight.h"
#include "app/run.h"
#include "sim_test.h"
#include "case_names.h"

namespace {

const std::wstring StartFolder = L"C:\\Work";
const std::wstring ProgramFolder = L"C:\\Setup";

class RunTest : public SimTest {
  protected:
    void SetUp() override
    {
        // The base class comes first, so that its set-up cannot undo the start folder chosen here.
        SimTest::SetUp();
        sim::MakeFolder(StartFolder);
        sim::SetCurrentFolder(StartFolder);
    }
    static std::string StartLog() { return sim::FileBytes(StartFolder + L"\\setup.log"); }
};

// The machine is arranged by a function and not by values, because the setting has to be made
// inside the running test, just before RunSetup, and not when the cases are listed.
struct RunCase {
    const char* what;
    std::function<void()> arrange;
    const wchar_t* commandLine;
    ResultCode expected;
};

class RunOutcomeTest : public RunTest, public ::testing::WithParamInterface<RunCase> {};

TEST_P(RunOutcomeTest, CodeBecomesExitCodeAndLogRecord)
{
    GetParam().arrange();
    EXPECT_EQ(RunSetup(GetParam().commandLine), GetParam().expected) << GetParam().what;
    EXPECT_EQ(sim::CurrentFolder(), StartFolder);
    // The blank before the line break belongs to the log format, and it also keeps a search for 10
    // from matching 101.
    const std::string expectedCodeLine = "ResultCode = " + std::to_string(GetParam().expected) + " \r\n";
    EXPECT_NE(StartLog().find(expectedCodeLine), std::string::npos) << GetParam().what;
    // The log belongs to the folder the user started from, not to the folder of the program.
    EXPECT_FALSE(sim::FileExists(ProgramFolder + L"\\setup.log"));
    EXPECT_TRUE(sim::ChildRuns().empty()) << "no package operation may run";
}

const auto Nothing = [] {};
// Leaves another simulated process holding the instance mutex, so the run under test becomes the
// second copy.
const auto SecondCopy = [] { sim::AsAnotherProcess([] { CheckPreconditions(); }); };

// The port options are judged before the preconditions: a second copy with a VK port alone ends
// with 107 and one with equal ports with 106, not with 101. An out-of-range port counts as not
// given, so -PX:COM33 with -VK:COM5 is a VK port alone and gives 107.
INSTANTIATE_TEST_SUITE_P(
    Runs, RunOutcomeTest,
    ::testing::Values(RunCase{"second copy", SecondCopy, L"-s1", 101},
                      RunCase{"second copy with a VK-only port", SecondCopy, L"-s1 -VK:COM2", 107},
                      RunCase{"second copy with equal ports", SecondCopy, L"-s2 -PX:COM2 -VK:COM2", 106},
                      RunCase{"Windows NT 4.0", [] { sim::SetOsVersion(4, 0); }, L"-s1", 102},
                      RunCase{"64-bit Windows", [] { sim::SetWow64(true); }, L"-s3 -m", 103},
                      RunCase{"no administrator",
                              [] {
                                  sim::SetProcessTokenGroups({{L"S-1-5-32-545", SE_GROUP_ENABLED}});
                              },
                              L"-u1", 104},
                      RunCase{"held driver port",
                              [] {
                                  sim::SetDosDevice(L"COM3", {L"\\Device\\QxSer2"});
                                  sim::HoldDevice(L"COM3");
                              },
                              L"-u2", 105},
                      RunCase{"equal ports", Nothing, L"-s1 -PX:COM3 -VK:COM3", 106},
                      RunCase{"VK port only", Nothing, L"-s1 -VK:COM4", 107},
                      RunCase{"PX port out of range leaves VK alone", Nothing, L"-s1 -PX:COM33 -VK:COM5", 107}),
    NamedByPrintTo());

TEST_F(RunTest, LogRecordIsWrittenOnlyWithTheLogSwitchOn)
{
    SecondCopy();
    EXPECT_EQ(RunSetup(L"-s1 -l"), 101);
    EXPECT_EQ(RunSetup(L"-s1 -L"), 101);
    // Checked before the third run, which creates the file. The -l switch turns the record off, in
    // either case of the letter.
    EXPECT_FALSE(sim::FileExists(StartFolder + L"\\setup.log"));
    EXPECT_EQ(RunSetup(L"-s1"), 101);
    // The whole file is compared, so the two runs with -l must not have left anything in it, and a
    // run writes one record of four lines: time, product, code and text.
    EXPECT_EQ(StartLog(), "03/05/2008 14:07:09\r\n[RAVILINK Serial Emulation Driver Ver.2.00]\r\nResultCode = 101 \r\n"
                          "This installer is already running.\r\n");
}

TEST_F(RunTest, NoMessageBoxWithoutTheMessageSwitch)
{
    sim::SetOsVersion(4, 0);
    EXPECT_EQ(RunSetup(L"-s1"), 102);
    EXPECT_TRUE(sim::MessageBoxes().empty());
}

TEST_F(RunTest, MessageBoxWithoutLogRecordUnderMessageAndLogSwitches)
{
    sim::SetOsVersion(4, 0);
    // The two switches are independent: -l suppresses the record while -m still brings up the box.
    EXPECT_EQ(RunSetup(L"-s1 -l -m"), 102);
    ASSERT_EQ(sim::MessageBoxes().size(), 1u);
    const sim::MessageBoxCall& box = sim::MessageBoxes()[0];
    EXPECT_EQ(box.owner, nullptr);
    EXPECT_EQ(box.text, L"This installer does not support the OS that is now running.");
    EXPECT_EQ(box.caption, L"NORVA RAVILINK Serial Emulation Driver");
    EXPECT_EQ(box.type, static_cast<UINT>(MB_OK | MB_ICONERROR));
    EXPECT_FALSE(sim::FileExists(StartFolder + L"\\setup.log"));
}

TEST_F(RunTest, JapaneseUserGetsTheJapaneseBox)
{
    sim::SetUserLangId(0x0411);
    // Capital letters work like small ones. The machine itself is fine; the failure comes from the
    // VK port given alone.
    RunSetup(L"-S1 -M -VK:COM2");
    ASSERT_EQ(sim::MessageBoxes().size(), 1u);
    EXPECT_EQ(sim::MessageBoxes()[0].text,
              L"VK用COMポートのみが指定されています。\r\nPX用COMポートとVK用COMポートを同時に指定してください。");
}

// A double-click passes no option: its failure is shown without -m, in the
// same box; any option at all keeps the run as quiet as before.
struct UnaskedBoxCase {
    const char* what;
    std::function<void()> arrange;
    const wchar_t* commandLine;
    ResultCode expected;
    std::vector<std::wstring> boxes;
};

class UnaskedBoxTest : public RunTest, public ::testing::WithParamInterface<UnaskedBoxCase> {};

TEST_P(UnaskedBoxTest, OnlyARunWithoutOptionsSpeaksUnasked)
{
    const UnaskedBoxCase& c = GetParam();
    c.arrange();
    EXPECT_EQ(RunSetup(c.commandLine), c.expected);
    // Texts are collected from all boxes and compared as one list, so a missing box, a second box
    // and a wrong text each fail the same expectation.
    std::vector<std::wstring> texts;
    for (const sim::MessageBoxCall& box : sim::MessageBoxes()) {
        texts.push_back(box.text);
        EXPECT_EQ(box.owner, nullptr);
        EXPECT_EQ(box.caption, L"NORVA RAVILINK Serial Emulation Driver");
        EXPECT_EQ(box.type, static_cast<UINT>(MB_OK | MB_ICONERROR));
    }
    EXPECT_EQ(texts, c.boxes);
    EXPECT_TRUE(sim::ChildRuns().empty());
}

// The COM number and the device number differ on purpose: COM3 sits on QxSer2, so the driver's
// port cannot be recognised by equal numbers.
const auto HeldDriverPort = [] {
    sim::SetDosDevice(L"COM3", {L"\\Device\\QxSer2"});
    sim::HoldDevice(L"COM3");
};
const auto OldWindows = [] { sim::SetOsVersion(4, 0); };
const std::wstring HeldPortText =
    L"A COM port of RAVILINK is used.\r\nPlease exit all applications that are using the COM port of RAVILINK and "
    L"run this installer.";
const std::wstring OldWindowsText = L"This installer does not support the OS that is now running.";

// Blanks and a word that is no option count as a double-click and bring up the box. Options that
// do not choose a mode, such as -l or the ignored ports, already make the run quiet. With -m the
// box is asked for, and it must appear once, not twice.
INSTANTIATE_TEST_SUITE_P(
    CommandLines, UnaskedBoxTest,
    ::testing::Values(
        UnaskedBoxCase{"double-click, driver port held", HeldDriverPort, L"", 105, {HeldPortText}},
        UnaskedBoxCase{"double-click, unsupported Windows", OldWindows, L"", 102, {OldWindowsText}},
        UnaskedBoxCase{"only blanks", OldWindows, L"  \t", 102, {OldWindowsText}},
        UnaskedBoxCase{"a word that is no option", OldWindows, L"C:\\Downloads\\x", 102, {OldWindowsText}},
        UnaskedBoxCase{"with -m as well: one box", OldWindows, L"-m", 102, {OldWindowsText}},
        UnaskedBoxCase{"-s1", HeldDriverPort, L"-s1", 105, {}}, UnaskedBoxCase{"-S2", HeldDriverPort, L"-S2", 105, {}},
        UnaskedBoxCase{"-s3", OldWindows, L"-s3", 102, {}}, UnaskedBoxCase{"-u1", OldWindows, L"-u1", 102, {}},
        UnaskedBoxCase{"-U2", HeldDriverPort, L"-U2", 105, {}},
        UnaskedBoxCase{"interactive without a log", OldWindows, L"-l", 102, {}},
        UnaskedBoxCase{"interactive with ignored ports", OldWindows, L"-PX:COM3 -VK:COM4", 102, {}}),
    NamedByPrintTo());

TEST_F(RunTest, UnaskedBoxStillLeavesTheLogRecord)
{
    sim::SetUserLangId(0x0411);
    sim::SetOsVersion(4, 0);
    EXPECT_EQ(RunSetup(L""), 102);
    ASSERT_EQ(sim::MessageBoxes().size(), 1u);
    EXPECT_EQ(sim::MessageBoxes()[0].text, L"本インストーラは、現在動作中のOSをサポートしていません。");
    // The unasked box does not replace the record; only -l leaves that out.
    EXPECT_NE(StartLog().find("ResultCode = 102 \r\n"), std::string::npos);
}

struct IgnoredPortsCase {
    // Becomes the test's name unchanged through the lambda below, so it must be unique and made of
    // letters and digits only, as gtest requires.
    const char* name;
    const wchar_t* commandLine;
    ResultCode expected;
};

class IgnoredPortsTest : public RunTest, public ::testing::WithParamInterface<IgnoredPortsCase> {};

// Outside the silent installs the package operation runs as if no port had
// been given: an uninstall with nothing installed succeeds, and an install on
// a bare machine, where not even the package can be laid down, fails with
// 1001, not with 106 or 107.
TEST_P(IgnoredPortsTest, PortOptionsAreIgnoredOutsideTheSilentInstallModes)
{
    EXPECT_EQ(RunSetup(GetParam().commandLine), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Modes, IgnoredPortsTest,
    ::testing::Values(IgnoredPortsCase{"UninstallWithEqualPorts", L"-u1 -PX:COM3 -VK:COM3", ResultSuccess},
                      IgnoredPortsCase{"UninstallWithZentaAndVkAlone", L"-u2 -VK:COM4", ResultSuccess},
                      IgnoredPortsCase{"InteractiveInstallWithEqualPorts", L"-PX:COM3 -VK:COM3", ResultInternalError}),
    [](const ::testing::TestParamInfo<IgnoredPortsCase>& info) { return std::string(info.param.name); });

TEST_F(RunTest, ReadOnlyStartFolderKeepsTheExitCode)
{
    sim::MakeFolder(L"E:\\cd");
    sim::SetDriveReadOnly(L'E', true);
    sim::SetCurrentFolder(L"E:\\cd");
    // The log cannot be written on the read-only drive, yet the result is still the 107 of the
    // port check: a failing log does not change the exit code.
    EXPECT_EQ(RunSetup(L"-s1 -VK:COM9"), 107);
    EXPECT_FALSE(sim::FileExists(L"E:\\cd\\setup.log"));
    EXPECT_EQ(sim::CurrentFolder(), L"E:\\cd");
}

// The DLL search leaves out the start and program folders before the run makes
// any other call, whatever the command line asks.
TEST_F(RunTest, DllSearchIsRestrictedBeforeAnythingElse)
{
    // The list mixes a double-click, help, a silent install, an uninstall and an unknown option,
    // because the restriction must come before the command line decides anything.
    for (const wchar_t* commandLine : {L"", L"/?", L"-s1", L"-u1", L"-bogus"}) {
        // Starts a new call record, so the six calls taken below belong to this run and not to the
        // one before.
        sim::Reset();
        RunSetup(commandLine);
        const std::vector<std::string> first(sim::Calls().begin(), sim::Calls().begin() + 6);
        // Both functions are looked up at run time, which is why GetModuleHandleW and
        // GetProcAddress come before each. SetDefaultDllDirectories is absent on older Windows,
        // and linking to it directly would keep the program from starting there.
        EXPECT_EQ(first, (std::vector<std::string>{"GetModuleHandleW", "GetProcAddress", "SetDefaultDllDirectories",
                                                   "GetModuleHandleW", "GetProcAddress", "SetDllDirectoryW"}))
            << Narrow(commandLine);
        // 0x800 is LOAD_LIBRARY_SEARCH_SYSTEM32. Comparing with a filled optional also fails when
        // the call was not made at all.
        EXPECT_EQ(sim::DefaultDllDirectories(), std::optional<DWORD>(0x800u)) << Narrow(commandLine);
        EXPECT_EQ(sim::DllDirectory(), std::optional<std::wstring>(L"")) << Narrow(commandLine);
    }
}

}  // namespace
