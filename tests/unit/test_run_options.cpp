/*
 * Checks how a command line becomes a run mode, the log and message switches, and two port
 * numbers. The mode and port suites each run from a table whose rows pair a command line with its
 * expected results, and a plain test covers the switches. A row's command line also supplies the
 * test's name through SpelledCommandLine, so two rows of one table must not spell alike. PrintTo
 * gives the readable text that GoogleTest shows when a row fails.
 */
#include <gtest/gtest.h>

#include "app/run_options.h"
#include "sim_test.h"

namespace {

// Command lines as test names: every character that tells cases apart kept.
std::string SpelledCommandLine(const wchar_t* commandLine)
{
    // GoogleTest does not accept an empty parameter name, so the empty command line needs a word
    // of its own.
    if (*commandLine == L'\0')
        return "NoOptions";
    std::string name;
    for (const wchar_t* c = commandLine; *c != L'\0'; ++c) {
        // GoogleTest names take only letters, digits and underscores, so signs become words: "-s1
        // -m" turns into Dashs1_Dashm. A character without a branch, such as the colon of
        // "-PX:COM3", is dropped, giving DashPXCOM3.
        if ((*c >= L'a' && *c <= L'z') || (*c >= L'A' && *c <= L'Z') || (*c >= L'0' && *c <= L'9'))
            name += static_cast<char>(*c);
        else if (*c == L' ')
            name += '_';
        else if (*c == L'-')
            name += "Dash";
        else if (*c == L'+')
            name += "Plus";
        else if (*c == L',')
            name += "Comma";
        else if (*c == L'/')
            name += "Slash";
    }
    return name;
}

// Works for a case type that has a commandLine member, which is how both suites share it.
template <class Case>
std::string CommandLineName(const ::testing::TestParamInfo<Case>& info)
{
    return SpelledCommandLine(info.param.commandLine);
}

struct ModeCase {
    const wchar_t* commandLine;
    RunMode expected;
};

void PrintTo(const ModeCase& c, std::ostream* out)
{
    *out << (*c.commandLine ? Narrow(c.commandLine) : "no options");
}

class RunModeTest : public ::testing::TestWithParam<ModeCase> {};

TEST_P(RunModeTest, FirstOptionOfTheFixedOrderDecides)
{
    EXPECT_EQ(ParseRunMode(GetParam().commandLine), GetParam().expected);
}

// The rows fix the order in which the options are looked for: s1 wins over s2, s3 over u1, and u1
// over u2, with upper and lower case alike. So "-U2 -u1" is Uninstall although -U2 comes first.
INSTANTIATE_TEST_SUITE_P(
    Options, RunModeTest,
    ::testing::Values(ModeCase{L"", RunMode::Interactive}, ModeCase{L"-m -l", RunMode::Interactive},
                      ModeCase{L"-s1", RunMode::Silent}, ModeCase{L"-S1", RunMode::Silent},
                      ModeCase{L"-S2 -M", RunMode::SilentAcceptNewer}, ModeCase{L"-s3", RunMode::SilentReportNewer},
                      ModeCase{L"-U1", RunMode::Uninstall}, ModeCase{L"-u2", RunMode::UninstallWithZenta},
                      // precedence is the list's, not the command line's
                      ModeCase{L"-u1 -s3", RunMode::SilentReportNewer}, ModeCase{L"-S2 -s1", RunMode::Silent},
                      ModeCase{L"-s1 -u2", RunMode::Silent}, ModeCase{L"-U2 -u1", RunMode::Uninstall},
                      // substrings count wherever they stand
                      ModeCase{L"-s10", RunMode::Silent}, ModeCase{L"x-s2y", RunMode::SilentAcceptNewer},
                      ModeCase{L"/s1", RunMode::Interactive}, ModeCase{L"- s1", RunMode::Interactive}),
    CommandLineName<ModeCase>);

// The two switches work in opposite directions: "-l" turns the log off, while "-m" turns the
// message on. With neither given there is a log and no message.
TEST(RunSwitches, LogAndMessageSwitchesAreSubstrings)
{
    EXPECT_TRUE(ParseWriteLog(L"-s1 -m"));
    EXPECT_FALSE(ParseWriteLog(L"-l"));
    EXPECT_FALSE(ParseWriteLog(L"-L"));
    EXPECT_FALSE(ParseWriteLog(L"-list"));
    EXPECT_FALSE(ParseShowMessage(L"-s1 -l"));
    EXPECT_TRUE(ParseShowMessage(L"-m"));
    EXPECT_TRUE(ParseShowMessage(L"-M"));
    EXPECT_TRUE(ParseShowMessage(L"-mode"));
}

struct PortCase {
    const wchar_t* commandLine;
    RunMode mode;
    int px;
    int vk;
};

void PrintTo(const PortCase& c, std::ostream* out)
{
    *out << Narrow(c.commandLine);
}

class PortOptionsTest : public ::testing::TestWithParam<PortCase> {};

TEST_P(PortOptionsTest, ReadsPortNumbers)
{
    // Starting at -1 shows that the parser writes both outputs. An absent or refused port must
    // come back as 0, so a value left untouched fails the row.
    int px = -1;
    int vk = -1;
    ParsePortOptions(GetParam().commandLine, GetParam().mode, px, vk);
    EXPECT_EQ(px, GetParam().px);
    EXPECT_EQ(vk, GetParam().vk);
}

// Numbers from 1 to 32 are taken: COM32 gives 32, while COM33 and COM0 give 0. Reading stops at
// the first character that is no digit, so COM3x gives 3 and COM07 gives 7. Unlike the mode
// options, the port options must be in upper case.
INSTANTIATE_TEST_SUITE_P(Options, PortOptionsTest,
                         ::testing::Values(PortCase{L"-s1 -PX:COM3", RunMode::Silent, 3, 0},
                                           PortCase{L"-s1 -PX:COM3 -VK:COM5", RunMode::Silent, 3, 5},
                                           PortCase{L"-s2 -VK:COM12 -PX:COM07", RunMode::SilentAcceptNewer, 7, 12},
                                           PortCase{L"-s3 -PX:COM3,", RunMode::SilentReportNewer, 3, 0},
                                           PortCase{L"-s1 -PX:COM3x -VK:COM4", RunMode::Silent, 3, 4},
                                           PortCase{L"-s1 -PX:COM -VK:COM4", RunMode::Silent, 0, 4},
                                           PortCase{L"-s1 -PX:COM", RunMode::Silent, 0, 0},
                                           PortCase{L"-s1 -PX:COM33", RunMode::Silent, 0, 0},
                                           PortCase{L"-s1 -PX:COM32", RunMode::Silent, 32, 0},
                                           PortCase{L"-s1 -PX:COM0", RunMode::Silent, 0, 0},
                                           PortCase{L"-s1 -PX:COM-3", RunMode::Silent, 0, 0},
                                           PortCase{L"-s1 -PX:COM+4", RunMode::Silent, 4, 0},
                                           PortCase{L"-s1 -PX:COM99999999999999999999", RunMode::Silent, 0, 0},
                                           PortCase{L"-s1 -px:com3", RunMode::Silent, 0, 0},
                                           // the first occurrence is read
                                           PortCase{L"-s1 -PX:COM3 -PX:COM4", RunMode::Silent, 3, 0},
                                           // ignored outside the silent install modes
                                           PortCase{L"-PX:COM3 -VK:COM3", RunMode::Interactive, 0, 0},
                                           PortCase{L"-u1 -PX:COM3 -VK:COM3", RunMode::Uninstall, 0, 0},
                                           PortCase{L"-u2 -PX:COM3", RunMode::UninstallWithZenta, 0, 0}),
                         CommandLineName<PortCase>);

}  // namespace
