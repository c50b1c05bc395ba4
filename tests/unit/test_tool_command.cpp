/*
 * Checks how BuildToolCommand turns the Path value of the package's uninstall key into a
 * ChildCommand with the tool's full path and its command line. Each test puts a folder in the
 * simulated registry, makes the call, then compares the result code and the command, and checks
 * that nothing was left open.
 */
#include "package/tool_command.h"
#include "sim_test.h"

namespace {

const std::wstring UninstallKey =
    L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\{3B7E52C1-94AF-4D08-B6E2-7C15A9D04F36}";

class ToolCommandTest : public SimTest {};

TEST_F(ToolCommandTest, JoinsTheInstallFolderAndTheToolText)
{
    ChildCommand command;
    sim::SetRegString(HKEY_LOCAL_MACHINE, UninstallKey, L"Path", L"C:\\Program Files\\NORVA\\RAVILINK\\");
    EXPECT_EQ(BuildToolCommand(L"-q -i", command), ResultSuccess);
    EXPECT_EQ(command.program, L"C:\\Program Files\\NORVA\\RAVILINK\\QxAsg.exe");
    EXPECT_EQ(command.commandLine, L"C:\\Program Files\\NORVA\\RAVILINK\\QxAsg.exe -q -i");

    // A Path without a closing backslash gets one: D:\RAVILINK gives D:\RAVILINK\QxAsg.exe. The
    // value above already ends in one and gets no second.
    sim::SetRegString(HKEY_LOCAL_MACHINE, UninstallKey, L"Path", L"D:\\RAVILINK");
    EXPECT_EQ(BuildToolCommand(L"-w", command), ResultSuccess);
    EXPECT_EQ(command.program, L"D:\\RAVILINK\\QxAsg.exe");
    EXPECT_EQ(command.commandLine, L"D:\\RAVILINK\\QxAsg.exe -w");
    ExpectNothingLeftOpen();
}

TEST_F(ToolCommandTest, UnusableFolderGives1001AndNoCommand)
{
    struct Case {
        const char* what;
        std::function<void()> arrange;
    } cases[] = {
        {"no uninstall key", [] {}},
        {"no Path value", [] { sim::CreateRegKey(HKEY_LOCAL_MACHINE, UninstallKey); }},
        {"empty Path value", [] { sim::SetRegString(HKEY_LOCAL_MACHINE, UninstallKey, L"Path", L""); }},
        {"Path longer than supported",
         [] { sim::SetRegString(HKEY_LOCAL_MACHINE, UninstallKey, L"Path", L"C:\\" + std::wstring(280, L'x')); }},
    };
    for (const Case& c : cases) {
        sim::Reset();
        c.arrange();
        // The marker text shows that a failed call leaves the caller's command line as it was.
        ChildCommand command{L"untouched", L"untouched"};
        EXPECT_EQ(BuildToolCommand(L"-w", command), ResultInternalError) << c.what;
        EXPECT_EQ(command.commandLine, L"untouched") << c.what;
        ExpectNothingLeftOpen();
    }
}

}  // namespace
