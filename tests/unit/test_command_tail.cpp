// The command line the program's entry point hands to the run: everything
// after the program's own name and the blanks that follow it.
#include <gtest/gtest.h>

#include <string>

#include "app/command_tail.h"

namespace {

std::string Narrow(const wchar_t* text)
{
    std::string out;
    for (; *text; ++text)
        out += *text < 0x80 ? static_cast<char>(*text) : '?';
    return out;
}

struct TailCase {
    const wchar_t* commandLine;
    const wchar_t* tail;
};

const TailCase kCases[] = {
    {L"setup.exe -s1 -PX:COM3", L"-s1 -PX:COM3"},
    {L"\"C:\\Program Files\\Setup\\setup.exe\" -s1", L"-s1"},
    // A quoted stretch inside the name keeps its blanks.
    {L"C:\\a\" b\"\\setup.exe /x", L"/x"},
    // An unclosed quote runs to the end: nothing is left for the run.
    {L"\"C:\\setup dir\\setup.exe -s1", L""},
    {L"setup.exe", L""},
    {L"setup.exe   \t ", L""},
    {L"setup.exe\t-s2", L"-s2"},
    // Blanks inside the options stay as they were.
    {L"setup.exe  -s1  -l ", L"-s1  -l "},
    // The name ends at the first blank outside quotes, not at a closing quote.
    {L"\"setup.exe\"-s1 -l", L"-l"},
    {L"", L""},
};

TEST(CommandTail, SkipsTheProgramNameAndTheBlanksAfterIt)
{
    for (const TailCase& c : kCases)
        EXPECT_EQ(std::wstring(CommandLineTail(c.commandLine)), c.tail) << "command line: " << Narrow(c.commandLine);
}

TEST(CommandTail, PointsIntoTheGivenCommandLine)
{
    const wchar_t* line = L"\"C:\\setup.exe\" -s1";
    EXPECT_EQ(CommandLineTail(line), line + 15);
}

TEST(CommandTail, NullCommandLineGivesAnEmptyOne)
{
    const wchar_t* tail = CommandLineTail(nullptr);
    ASSERT_NE(tail, nullptr);
    EXPECT_EQ(*tail, L'\0');
}

}  // namespace
