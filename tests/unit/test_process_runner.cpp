/*
 * Tests how a child program is started, watched for its first window, waited for and turned into a
 * result code. Each test registers a sim::ProgramScript under the program's path, which sets how
 * many polls the child outlives, which windows it shows and how it exits; the run is then judged
 * by the recorded ChildRuns and call counts. RunChild yields the result code alone, while
 * RunAndWait yields a ProcessResult that keeps the Windows error and that ChildResult converts. A
 * script has to be registered before the run, and again after sim::Reset.
 */
#include "sim_test.h"
#include "sys/process_runner.h"

namespace {

const std::wstring Tool = L"C:\\Program Files\\NORVA\\RAVILINK\\QxAsg.exe";

class ProcessRunnerTest : public SimTest {
  protected:
    // The tool with these arguments, as the program starts it.
    static ResultCode Run(const std::wstring& arguments) { return RunChild({Tool, Tool + arguments}); }
    static void Register(const std::wstring& path, sim::ProgramScript script) { sim::RegisterProgram(path, script); }
    // The lambda captures the code by value because the script outlives this call. The other
    // script fields keep their defaults, and tests that need polls or windows set them on the
    // returned copy.
    static sim::ProgramScript Exits(DWORD code)
    {
        sim::ProgramScript script;
        script.run = [code](const sim::ChildContext&) { return code; };
        return script;
    }
    // Filters the call record but keeps its order and its repeats, so a test can compare a whole
    // sequence and not just counts.
    static std::vector<std::string> CallsNamed(std::initializer_list<const char*> names)
    {
        std::vector<std::string> picked;
        for (const std::string& call : sim::Calls()) {
            for (const char* name : names) {
                if (call == name)
                    picked.push_back(call);
            }
        }
        return picked;
    }
};

TEST_F(ProcessRunnerTest, StartsTheChildAsAskedAndReturnsItsExitCode)
{
    Register(Tool, Exits(1603));
    EXPECT_EQ(Run(L" -q -PX:COM3"), 1603);
    ASSERT_EQ(sim::ChildRuns().size(), 1u);
    const sim::ChildRun& run = sim::ChildRuns()[0];
    EXPECT_EQ(run.context.applicationName, Tool);
    EXPECT_EQ(run.context.commandLine, Tool + L" -q -PX:COM3");
    EXPECT_EQ(run.context.currentFolder, sim::CurrentFolder());
    // Windows ignores wShowWindow and the dwX and dwY position unless these flags are set, so the
    // flags matter as much as the values below.
    EXPECT_EQ(run.startup.dwFlags, static_cast<DWORD>(STARTF_USESHOWWINDOW | STARTF_USEPOSITION));
    EXPECT_EQ(run.startup.wShowWindow, SW_SHOWNORMAL);
    EXPECT_EQ(run.startup.dwX, 0u);
    EXPECT_EQ(run.startup.dwY, 0u);
    ExpectNothingLeftOpen();
}

TEST_F(ProcessRunnerTest, NothingStartsWithoutTheProgramFile)
{
    Register(L"C:\\Windows\\system32\\msiexec.exe", Exits(0));
    const ProcessResult missing = RunAndWait({L"C:\\Windows\\system32\\missing.exe", L"missing.exe /i x"});
    EXPECT_FALSE(missing.started);
    EXPECT_EQ(missing.error, static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    // The 2 is a fixed code for a child that did not start, not the Windows error passed on.
    // ERROR_FILE_NOT_FOUND happens to be 2 as well, but FailedCreationGives2 gets 2 for
    // ERROR_ACCESS_DENIED, which is 5.
    EXPECT_EQ(ChildResult(missing), 2);
    // The command line names a registered program, yet an empty program path starts nothing: the
    // path is not recovered from the text.
    EXPECT_FALSE(RunAndWait({L"", L"C:\\Windows\\system32\\msiexec.exe /i x"}).started);
    EXPECT_TRUE(sim::ChildRuns().empty());
}

// The caller names the program; a ".exe " inside a quoted argument (a temporary
// folder such as "C:\my.exe files") must not be taken for its end.
TEST_F(ProcessRunnerTest, TheProgramIsTheCallersNotCutFromTheText)
{
    Register(L"C:\\Windows\\system32\\msiexec.exe", Exits(0));
    const std::wstring line = L"C:\\Windows\\system32\\msiexec.exe /i \"C:\\my.exe files\\setup.msi\" /qn";
    const ProcessResult run = RunAndWait({L"C:\\Windows\\system32\\msiexec.exe", line});
    EXPECT_TRUE(run.started);
    EXPECT_EQ(ChildResult(run), 0);
    ASSERT_EQ(sim::ChildRuns().size(), 1u);
    EXPECT_EQ(sim::ChildRuns()[0].context.applicationName, L"C:\\Windows\\system32\\msiexec.exe");
    EXPECT_EQ(sim::ChildRuns()[0].context.commandLine, line);
}

TEST_F(ProcessRunnerTest, FailedCreationGives2)
{
    Register(Tool, Exits(0));
    sim::FailCall("CreateProcessW", ERROR_ACCESS_DENIED);
    EXPECT_EQ(Run(L" -w"), 2);
    // Run a second time through RunAndWait because RunChild reduces the failure to 2; only the
    // ProcessResult still tells why creation failed.
    const ProcessResult run = RunAndWait({Tool, Tool + L" -w"});
    EXPECT_FALSE(run.started);
    EXPECT_EQ(run.error, static_cast<DWORD>(ERROR_ACCESS_DENIED));
    ExpectNothingLeftOpen();
}

TEST_F(ProcessRunnerTest, ChildWithoutWindowIsEnumeratedAtMost1001Times)
{
    sim::ProgramScript script = Exits(5);
    // Well beyond the 1001 looks, so the child is still running when the window search gives up
    // and the runner must go on waiting for the exit code.
    script.pollsBeforeExit = 5000;
    Register(Tool, script);
    EXPECT_EQ(Run(L" -q -i"), 5);
    EXPECT_EQ(sim::CallCount("EnumWindows"), 1001);
    // As long as a 1 ms sleep between the looks gave it on Windows, where
    // such a sleep lasts a timer tick (15.6 ms): a slow child still gets
    // its window brought forward.
    EXPECT_GE(sim::ChildWaitMilliseconds(), 15000u);
    // 1001 looks have 1000 gaps between them, so the two bounds allow 15 to 20 ms of waiting for
    // each gap.
    EXPECT_LE(sim::ChildWaitMilliseconds(), 20000u);
    ExpectNothingLeftOpen();
}

// Between two looks for its window the runner waits on the child itself, so
// the child's end is seen when it comes; it never sleeps past it, and it
// never looks so often that the looks take the machine from the child.
TEST_F(ProcessRunnerTest, WaitsOnTheChildBetweenLooksAndNeverSleeps)
{
    const struct {
        const char* what;
        int pollsBeforeExit;
    } cases[] = {{"ends at once", 0}, {"ends after a few looks", 4}, {"outlasts the looks", 5000}};
    for (const auto& c : cases) {
        sim::Reset();
        sim::ProgramScript script = Exits(0);
        script.pollsBeforeExit = c.pollsBeforeExit;
        Register(Tool, script);
        EXPECT_EQ(Run(L" -q -i"), 0) << c.what;
        EXPECT_EQ(sim::SleptMilliseconds(), 0u) << c.what;
        const int looks = sim::CallCount("EnumWindows");
        // A gap needs two looks. With one look the division below would be by zero, and with none
        // looks - 1 would turn into a huge DWORD.
        if (looks > 1) {
            const DWORD apart = sim::ChildWaitMilliseconds() / static_cast<DWORD>(looks - 1);
            EXPECT_GE(apart, 10u) << c.what;
            EXPECT_LE(apart, 20u) << c.what;
        }
    }
}

TEST_F(ProcessRunnerTest, ChildThatEndsDuringThePhaseEndsItAtTheNextPoll)
{
    sim::ProgramScript script = Exits(0);
    script.pollsBeforeExit = 3;
    Register(Tool, script);
    EXPECT_EQ(Run(L" -q -i"), 0);
    // The child is polled before each look: three polls find it running and give three looks, the
    // fourth finds it ended. With no polls before exit, as below, there is no look at all.
    EXPECT_EQ(sim::CallCount("EnumWindows"), 3);

    sim::Reset();
    Register(Tool, Exits(0));
    EXPECT_EQ(Run(L" -q -i"), 0);
    EXPECT_EQ(sim::CallCount("EnumWindows"), 0);  // ended before the first poll
}

TEST_F(ProcessRunnerTest, FirstWindowOfTheChildIsBroughtForwardOnce)
{
    // This window is there from the start and is not the child's. If it were taken, the search
    // would end at the first look and not at the fifth.
    sim::AddWindow({L"Shell_TrayWnd", L""}, 77);
    sim::ProgramScript script = Exits(0);
    script.pollsBeforeExit = 50;
    script.windowsAfterPolls = 4;
    script.windows = {{L"Hidden", L"", false}, {L"Visible", L"RAVILINK", true}};
    Register(Tool, script);
    EXPECT_EQ(Run(L" -w"), 0);
    ASSERT_EQ(sim::ForegroundRequests().size(), 1u);
    EXPECT_EQ(sim::CallCount("EnumWindows"), 5);  // found at the fifth enumeration
    // The full sequence for one window: a single SetForegroundWindow first, then two
    // AttachThreadInput calls around three SystemParametersInfoW calls. The child lives on for 50
    // polls, so a second attempt on a later poll would lengthen the list.
    EXPECT_EQ(CallsNamed({"SetForegroundWindow", "GetForegroundWindow", "AttachThreadInput", "SystemParametersInfoW"}),
              (std::vector<std::string>{"SetForegroundWindow", "GetForegroundWindow", "AttachThreadInput",
                                        "SystemParametersInfoW", "SystemParametersInfoW", "SystemParametersInfoW",
                                        "AttachThreadInput"}));
}

// Visibility plays no part in the choice: the first window enumerated is taken, and the single
// look shows that the search does not go on to the visible one.
TEST_F(ProcessRunnerTest, HiddenFirstWindowIsTheOneTaken)
{
    sim::ProgramScript script = Exits(0);
    script.pollsBeforeExit = 2;
    script.windows = {{L"Hidden", L"", false}, {L"Visible", L"", true}};
    Register(Tool, script);
    Run(L" -w");
    EXPECT_EQ(sim::ForegroundRequestClasses(), std::vector<std::wstring>{L"Hidden"});
    EXPECT_EQ(sim::CallCount("EnumWindows"), 1);
}

TEST_F(ProcessRunnerTest, ExitCodeIsReadAgainWhileStillActive)
{
    sim::ProgramScript script = Exits(1602);
    // Seven reads return STILL_ACTIVE (259) before the real code appears, well within the 100
    // reads allowed.
    script.stillActiveReads = 7;
    Register(Tool, script);
    EXPECT_EQ(Run(L" -w"), 1602);

    sim::Reset();
    script.stillActiveReads = 500;  // never settles within the rereads
    Register(Tool, script);
    EXPECT_EQ(Run(L" -w"), STILL_ACTIVE);
    // The rereads are bounded so that a code that stays at 259 cannot hang the run; after 100
    // reads STILL_ACTIVE itself is returned.
    EXPECT_EQ(sim::CallCount("GetExitCodeProcess"), 100);
}

TEST_F(ProcessRunnerTest, UnreadableExitCodeIsNeverSuccess)
{
    // The child exits with 0, so a result of 0 could not be told from a genuine success; the
    // expected 259 shows that the failed read is not passed off as one.
    Register(Tool, Exits(0));
    sim::FailCall("GetExitCodeProcess", ERROR_ACCESS_DENIED);
    EXPECT_EQ(Run(L" -w"), static_cast<int>(STILL_ACTIVE));
    ExpectNothingLeftOpen();
}

}  // namespace
