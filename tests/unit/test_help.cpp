/*
 * Checks which command lines ask for help, and what a run that asks for it shows and leaves
 * behind. One table goes straight to AsksForHelp; the fixture's tests go through RunSetup and then
 * read the simulated machine: its message boxes, child runs, mutex handles, log files and current
 * folder. Most of the box is compared with the localized texts, so literal wording is pinned just
 * where the language test needs it.
 */
#include "app/help.h"
#include "app/preflight.h"
#include "app/run.h"
#include "sim_test.h"
#include "sys/messages.h"

namespace {

const std::wstring StartFolder = L"C:\\Work";

// A command line and whether one of its words asks for help. PrintTo below must stay in the same
// namespace, since GoogleTest finds it by argument-dependent lookup and would otherwise print the
// raw bytes.
struct WordCase {
    const wchar_t* commandLine;
    bool help;
};

// The quotes make blanks at either end visible in a failure message, as in the case with two
// blanks around /help.
void PrintTo(const WordCase& c, std::ostream* out)
{
    *out << '"' << Narrow(c.commandLine) << '"';
}

class HelpWordTest : public ::testing::TestWithParam<WordCase> {};

TEST_P(HelpWordTest, OnlyWholeHelpWordsAskForHelp)
{
    EXPECT_EQ(AsksForHelp(GetParam().commandLine), GetParam().help);
}

INSTANTIATE_TEST_SUITE_P(
    CommandLines, HelpWordTest,
    ::testing::Values(WordCase{L"/?", true}, WordCase{L"-?", true}, WordCase{L"/help", true}, WordCase{L"--help", true},
                      WordCase{L"/HELP", true}, WordCase{L"--Help", true}, WordCase{L"-s1 /?", true},
                      WordCase{L"/? -s1", true}, WordCase{L"-u2\t-?", true}, WordCase{L"\"/?\"", true},
                      WordCase{L"  /help  ", true}, WordCase{L"-s1 -PX:COM3 -VK:COM3 --help", true},
                      // not help: the run keeps its meaning
                      WordCase{L"", false}, WordCase{L"-s1", false}, WordCase{L"/??", false}, WordCase{L"-s1/?", false},
                      WordCase{L"/helpme", false}, WordCase{L"--helper", false}, WordCase{L"C:\\x/help", false},
                      WordCase{L"\"/?", false}, WordCase{L"-h", false}, WordCase{L"help", false},
                      WordCase{L"?", false}),
    // Command lines are mostly punctuation: each sign gets a word in the name.
    [](const ::testing::TestParamInfo<WordCase>& info) {
        // GoogleTest wants names that are unique and made of letters, digits and underscores. "-s1
        // /?" becomes "Dashs1_SlashQuestion", then "Help_Dashs1_SlashQuestion" with the prefix
        // added below.
        std::string name;
        for (const wchar_t c : std::wstring(info.param.commandLine)) {
            switch (c) {
            case L'/': name += "Slash"; break;
            case L'-': name += "Dash"; break;
            case L'?': name += "Question"; break;
            case L'"': name += "Quote"; break;
            case L'\\': name += "Backslash"; break;
            case L':': name += "Colon"; break;
            case L' ': name += "_"; break;
            case L'\t': name += "Tab"; break;
            default:
                // Any other character is dropped without a trace, so two command lines that differ
                // in such a sign alone would get the same name and clash.
                if ((c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z') || (c >= L'0' && c <= L'9'))
                    name += static_cast<char>(c);
            }
        }
        // The empty command line becomes plain "NoHelp", without an underscore at its end.
        return (info.param.help ? "Help" : "NoHelp") + std::string(name.empty() ? "" : "_") + name;
    });

class HelpRunTest : public SimTest {
  protected:
    // The base class goes first, and the folder is made on the machine it has set up.
    // HelpShowsItsBoxAndEndsWith0WhateverElseHolds also calls this by hand between its cases.
    void SetUp() override
    {
        SimTest::SetUp();
        sim::MakeFolder(StartFolder);
        sim::SetCurrentFolder(StartFolder);
    }
    static std::wstring HelpText() { return LoadLocalizedText(12000) + L"\r\n\r\n" + LoadLocalizedText(12001); }
};

// Whatever else the machine or the command line would refuse, help shows its
// box and ends with 0; nothing runs, nothing is logged, no mutex is taken.
TEST_F(HelpRunTest, HelpShowsItsBoxAndEndsWith0WhateverElseHolds)
{
    struct Case {
        const char* what;
        std::function<void()> arrange;
        const wchar_t* commandLine;
    } cases[] = {
        {"plain", [] {}, L"/?"},
        {"with an install mode", [] {}, L"-s1 -PX:COM3 --help"},
        {"with an uninstall mode and the message switch", [] {}, L"-u2 -m -?"},
        {"equal ports", [] {}, L"-s1 -PX:COM3 -VK:COM3 /help"},
        {"second copy running", [] { sim::AsAnotherProcess([] { CheckPreconditions(); }); }, L"-s1 /?"},
        {"64-bit Windows", [] { sim::SetWow64(true); }, L"/?"},
        {"no administrator",
         [] {
             // Membership of Users (S-1-5-32-545) alone: the Administrators group is missing from
             // the token.
             sim::SetProcessTokenGroups({{L"S-1-5-32-545", SE_GROUP_ENABLED}});
         },
         L"/?"},
        {"unsupported Windows", [] { sim::SetOsVersion(4, 0); }, L"-m /?"},
    };
    for (const Case& c : cases) {
        // Each case needs its own machine: without this, boxes would add up and the count of 1
        // below would fail from the second case on.
        SetUp();
        c.arrange();
        EXPECT_EQ(RunSetup(c.commandLine), ResultSuccess) << c.what;
        ASSERT_EQ(sim::MessageBoxes().size(), 1u) << c.what;
        const sim::MessageBoxCall& box = sim::MessageBoxes()[0];
        EXPECT_EQ(box.owner, nullptr);
        EXPECT_EQ(box.caption, L"NORVA RAVILINK Serial Emulation Driver");
        EXPECT_EQ(box.type, static_cast<UINT>(MB_OK | MB_ICONINFORMATION)) << c.what;
        EXPECT_EQ(box.text, HelpText()) << c.what;
        EXPECT_TRUE(sim::ChildRuns().empty()) << c.what;
        EXPECT_EQ(sim::MutexHandleCount(), 0) << c.what;
        EXPECT_FALSE(sim::FileExists(StartFolder + L"\\setup.log")) << c.what;
        EXPECT_FALSE(sim::FileExists(L"C:\\Setup\\setup.log")) << c.what;
        // Help must also leave the current folder where the caller had it.
        EXPECT_EQ(sim::CurrentFolder(), StartFolder) << c.what;
        ExpectNothingLeftOpen();
    }
}

TEST_F(HelpRunTest, BoxListsTheOptionsAndTheCodesInTheUsersLanguage)
{
    RunSetup(L"/?");
    sim::SetUserLangId(0x0411);
    // 0x0411 is the language identifier for Japanese; the run before it used the machine's
    // starting language.
    RunSetup(L"/?");
    ASSERT_EQ(sim::MessageBoxes().size(), 2u);
    const std::wstring english = sim::MessageBoxes()[0].text;
    const std::wstring japanese = sim::MessageBoxes()[1].text;
    // rfind with position 0 can match at the very start alone, so this is a prefix test.
    EXPECT_EQ(english.rfind(L"Usage: setup.exe [options]\r\n", 0), 0u);
    EXPECT_NE(english.find(L"\r\n\r\nResult codes:\r\n0\tsuccess\r\n3010\t"), std::wstring::npos);
    EXPECT_EQ(japanese.rfind(L"使い方: setup.exe [オプション]\r\n", 0), 0u);
    EXPECT_NE(japanese.find(L"\r\n\r\n終了コード:\r\n0\t成功\r\n3010\t"), std::wstring::npos);
    // The line break before and the tab or line break after make each option match as an entry of
    // its own, not as a mention inside another entry's text.
    for (const wchar_t* option : {L"\r\n-s1\t", L"\r\n-s2\t", L"\r\n-s3\t", L"\r\n-u1\t", L"\r\n-u2\t",
                                  L"\r\n-PX:COMn -VK:COMn\r\n", L"\r\n-l\t", L"\r\n-m\t", L"\r\n/?\t"}) {
        EXPECT_NE(english.find(option), std::wstring::npos) << Narrow(option);
        EXPECT_NE(japanese.find(option), std::wstring::npos) << Narrow(option);
    }
    // A double-click is the run without options: its entry goes on to say that
    // a failure shows its box, since that person has no -m to give.
    const auto entryWithoutOptions = [](const std::wstring& text, const wchar_t* entry) {
        // Cuts from the entry up to the -s1 line. A missing entry, or one listed after -s1, gives
        // an empty string, so the searches below fail instead of finding the sentence under
        // another option.
        const size_t start = text.find(entry);
        const size_t end = text.find(L"\r\n-s1\t");
        return start == std::wstring::npos || end < start ? std::wstring() : text.substr(start, end - start);
    };
    const std::wstring englishEntry = entryWithoutOptions(english, L"\r\n(none)\t");
    const std::wstring japaneseEntry = entryWithoutOptions(japanese, L"\r\n(なし)\t");
    EXPECT_NE(englishEntry.find(L"\r\n\ta failing run shows its message"), std::wstring::npos) << Narrow(englishEntry);
    EXPECT_NE(japaneseEntry.find(L"\r\n\t失敗時はメッセージを表示"), std::wstring::npos) << Narrow(japaneseEntry);
}

TEST_F(HelpRunTest, OtherCommandLinesKeepTheirMeaning)
{
    // The other process takes its place as the running copy first, so this run is refused with
    // 101. Had /helpme counted as help, the result would be 0.
    sim::AsAnotherProcess([] { CheckPreconditions(); });
    EXPECT_EQ(RunSetup(L"-s1 /helpme -m"), 101);
    ASSERT_EQ(sim::MessageBoxes().size(), 1u);
    // The error icon tells the refusal's box, asked for by -m, from the help box, which has the
    // information icon.
    EXPECT_EQ(sim::MessageBoxes()[0].type, static_cast<UINT>(MB_OK | MB_ICONERROR));
}

}  // namespace
