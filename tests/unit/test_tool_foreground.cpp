// After a wizard install, setup.exe opens the COM Assignment Tool. By then the
// person's clicks went to the wizard, so setup.exe has lost the right it had at
// its start to bring a window forward; the wizard's Finish passes a fresh one
// on ("QxAsg.exe -f", started by the wizard while it holds the foreground).
#include "app/run.h"
#include "package_machine.h"

namespace {

using namespace pkg;

constexpr DWORD OtherProgram = 4000;

struct Case {
    const char* name;
    const char* what;
    sim::Rules rules;
    bool finishPassesForeground;  // the package's Finish starts QxAsg.exe -f
    bool inputElsewhereAfterFinish;
    bool toolInFront;
};

void PrintTo(const Case& c, std::ostream* out)
{
    *out << c.what;
}

class ToolForegroundTest : public PackageTest, public ::testing::WithParamInterface<Case> {
  protected:
    // The tool as the package installs it: -f passes the right to set the
    // foreground to every process, -w shows its dialog for a while.
    void ArrangeTool()
    {
        sim::ProgramScript tool;
        tool.run = [this](const sim::ChildContext& child) -> DWORD {
            const std::wstring arguments = child.commandLine.substr(child.commandLine.find(L".exe") + 4);
            toolRuns.push_back(arguments);
            if (arguments == L" -f")
                return AllowSetForegroundWindow(ASFW_ANY) ? 0 : 1;
            if (arguments == L" -w") {
                toolWindowProcess = child.processId;
                return 0;
            }
            return 1;
        };
        tool.windows = {{L"#32770", L"COM Assignment Tool", true}};
        tool.windowsAfterPolls = 2;
        tool.pollsBeforeExit = 10;
        sim::RegisterProgram(Tool, tool);
    }

    // The wizard: the person works its pages, then clicks Finish.
    void ArrangeWizard(const Case& c)
    {
        machine.onMsiexecEnd = [this, c](const sim::ChildContext& msiexec) {
            if (msiexec.commandLine.find(L"/q") != std::wstring::npos)
                return;
            sim::UserInput(msiexec.processId);
            if (c.finishPassesForeground) {
                const std::wstring line = Tool + L" -f";
                std::vector<WCHAR> writable(line.begin(), line.end());
                writable.push_back(L'\0');
                STARTUPINFOW startup = {};
                startup.cb = sizeof(startup);
                PROCESS_INFORMATION process = {};
                ASSERT_TRUE(CreateProcessW(Tool.c_str(), writable.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                                           &startup, &process));
                WaitForSingleObject(process.hProcess, INFINITE);
                CloseHandle(process.hProcess);
                CloseHandle(process.hThread);
            }
            if (c.inputElsewhereAfterFinish)
                sim::UserInput(OtherProgram);
        };
    }

    std::vector<std::wstring> toolRuns;
    DWORD toolWindowProcess = 0;
};

TEST_P(ToolForegroundTest, ToolComesToTheFrontAfterTheWizardOnlyWhenFinishPassedTheRightOn)
{
    const Case& c = GetParam();
    sim::SetRules(c.rules);
    sim::AddWindow({L"MailWindow", L"Inbox"}, OtherProgram);
    ArrangeTool();
    ArrangeWizard(c);

    EXPECT_EQ(RunSetup(L""), 0);

    const std::vector<std::wstring> expectedRuns = c.finishPassesForeground ? std::vector<std::wstring>{L" -f", L" -w"}
                                                                            : std::vector<std::wstring>{L" -w"};
    ASSERT_EQ(toolRuns, expectedRuns);
    ASSERT_NE(toolWindowProcess, 0u);
    // setup.exe asked either way; the system decides.
    EXPECT_EQ(sim::ForegroundRequestClasses(), std::vector<std::wstring>{L"#32770"});
    const std::vector<DWORD> front = sim::ForegroundProcesses();
    const bool toolInFront = !front.empty() && front.back() == toolWindowProcess;
    EXPECT_EQ(toolInFront, c.toolInFront);
    ExpectNothingLeftOpen();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ToolForegroundTest,
    ::testing::Values(Case{"Passed", "Finish passes the right on", sim::Rules::Windows, true, false, true},
                      Case{"NotPassed", "nothing passed on: the taskbar button flashes", sim::Rules::Windows, false,
                           false, false},
                      Case{"InputElsewhere", "the person went to another program after Finish", sim::Rules::Windows,
                           true, true, false},
                      Case{"WineGrantsAll", "Wine grants every request", sim::Rules::Wine, false, false, true}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// Without the right, the time-out trick setup.exe tries does not help either:
// the time-out stays, and no process can pass on what it lacks.
class ForegroundRightTest : public SimTest {};

TEST_F(ForegroundRightTest, AProcessWithoutTheRightCanNeitherPassItOnNorChangeTheTimeOut)
{
    sim::UserInput(OtherProgram);
    DWORD timeout = 0;
    ASSERT_TRUE(SystemParametersInfoW(SPI_GETFOREGROUNDLOCKTIMEOUT, 0, &timeout, 0));
    EXPECT_FALSE(SystemParametersInfoW(SPI_SETFOREGROUNDLOCKTIMEOUT, 0, nullptr, 0));
    EXPECT_FALSE(AllowSetForegroundWindow(ASFW_ANY));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    DWORD after = 1;
    ASSERT_TRUE(SystemParametersInfoW(SPI_GETFOREGROUNDLOCKTIMEOUT, 0, &after, 0));
    EXPECT_EQ(after, timeout);
}

}  // namespace
