// Every string-table text in both languages, and the README's table of result
// codes, held to one list of the expected wording (tests/result_texts.tsv).
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "sim_test.h"
#include "sys/messages.h"
#include "package/product.h"
#include "sys/result_codes.h"

namespace {

constexpr LANGID English = 0x0409;
constexpr LANGID Japanese = 0x0411;

struct ExpectedText {
    int id;
    std::wstring english;
    std::wstring japanese;
};

// Decodes UTF-8 by the lead byte, which tells how many bytes follow and how many of its own bits
// count. For E3 81 82, extra is 2 and the mask 0x3F >> 2 is 0x0F, so unit starts at 3, becomes
// 0xC1 after 81 and 0x3042 after 82. The input is expected to be valid UTF-8.
std::wstring FromUtf8(const std::string& bytes)
{
    std::wstring text;
    for (size_t i = 0; i < bytes.size();) {
        const auto lead = static_cast<unsigned char>(bytes[i]);
        const int extra = lead < 0x80 ? 0 : lead < 0xE0 ? 1 : lead < 0xF0 ? 2 : 3;
        uint32_t unit = extra == 0 ? lead : lead & (0x3F >> extra);
        // The size check keeps a sequence cut off at the end of the text from reading past it.
        for (int k = 1; k <= extra && i + k < bytes.size(); ++k)
            unit = (unit << 6) | (static_cast<unsigned char>(bytes[i + k]) & 0x3F);
        text += static_cast<wchar_t>(unit);
        i += 1 + extra;
    }
    return text;
}

// The list writes a line break as the four characters \r\n, a tab as \t.
std::wstring Unescaped(std::wstring text)
{
    // The search resumes behind the characters just inserted, so replaced text is not scanned
    // again.
    for (size_t at = text.find(L"\\r\\n"); at != std::wstring::npos; at = text.find(L"\\r\\n", at + 2))
        text.replace(at, 4, L"\r\n");
    for (size_t at = text.find(L"\\t"); at != std::wstring::npos; at = text.find(L"\\t", at + 1))
        text.replace(at, 2, L"\t");
    return text;
}

// Reads lines of id, English and Japanese separated by tabs. Blank lines, lines starting with #
// and lines with fewer than two tabs are skipped, but an id that is no number makes std::stoi
// throw. A file that cannot be opened gives an empty list, which BothTablesHoldExactlyTheListedIds
// reports.
std::vector<ExpectedText> LoadExpectedTexts()
{
    std::vector<ExpectedText> texts;
    std::ifstream file(RESULT_TEXTS_FILE);
    std::string line;
    while (std::getline(file, line)) {
        if (line.empty() || line[0] == '#')
            continue;
        const size_t first = line.find('\t');
        const size_t second = line.find('\t', first + 1);
        if (first == std::string::npos || second == std::string::npos)
            continue;
        texts.push_back({std::stoi(line.substr(0, first)),
                         Unescaped(FromUtf8(line.substr(first + 1, second - first - 1))),
                         Unescaped(FromUtf8(line.substr(second + 1)))});
    }
    return texts;
}

const std::vector<ExpectedText>& ExpectedTexts()
{
    // Loaded at the first call and kept until the process ends, so the returned reference stays
    // valid and the file is read once.
    static const std::vector<ExpectedText> texts = LoadExpectedTexts();
    return texts;
}

struct TextCase {
    ExpectedText text;
    LANGID language;
};

void PrintTo(const TextCase& c, std::ostream* out)
{
    *out << "id " << c.text.id << (c.language == Japanese ? " Japanese" : " English");
}

std::vector<TextCase> AllTextCases()
{
    std::vector<TextCase> cases;
    for (const ExpectedText& text : ExpectedTexts()) {
        cases.push_back({text, English});
        cases.push_back({text, Japanese});
    }
    return cases;
}

class StringTableTextTest : public SimTest, public ::testing::WithParamInterface<TextCase> {};

TEST_P(StringTableTextTest, TextReadsAsWorded)
{
    const TextCase& c = GetParam();
    // The language has to be set before the text is loaded, since LoadLocalizedText takes only the
    // id.
    sim::SetUserLangId(c.language);
    EXPECT_EQ(LoadLocalizedText(c.text.id), c.language == Japanese ? c.text.japanese : c.text.english);
}

INSTANTIATE_TEST_SUITE_P(EveryText, StringTableTextTest, ::testing::ValuesIn(AllTextCases()), NamedByPrintTo());

// Ids whose entry in the language's string tables is not empty.
std::set<int> IdsWithText(LANGID language)
{
    std::set<int> ids;
    HMODULE module = GetModuleHandleW(nullptr);
    // Windows stores strings in blocks of 16, numbered from 1, so block 7 holds ids 96 to 111 and
    // its entry 5 is id 101.
    for (int block = 1; block <= 0xFFFF; ++block) {
        HRSRC found = FindResourceExW(module, RT_STRING, MAKEINTRESOURCEW(block), language);
        if (found == nullptr)
            continue;
        const WCHAR* units = static_cast<const WCHAR*>(LockResource(LoadResource(module, found)));
        const size_t count = SizeofResource(module, found) / sizeof(WCHAR);
        size_t position = 0;
        for (int entry = 0; entry < 16 && position < count; ++entry) {
            if (units[position] != 0)
                ids.insert((block - 1) * 16 + entry);
            // An entry is a length unit followed by that many characters without a NUL; an empty
            // one is a lone 0. Stepping by 1 plus the length lands on the next length unit.
            position += 1 + units[position];
        }
    }
    return ids;
}

TEST(ResultTextsTest, BothTablesHoldExactlyTheListedIds)
{
    std::set<int> listed;
    for (const ExpectedText& text : ExpectedTexts())
        listed.insert(text.id);
    // With an empty list StringTableTextTest would have no cases and nothing to fail, so an
    // unreadable file has to be caught here.
    ASSERT_FALSE(listed.empty()) << "cannot read " << RESULT_TEXTS_FILE;
    sim::Reset();
    // Sets are compared, so a text missing from the list fails as much as a listed id without a
    // text, in either language.
    EXPECT_EQ(IdsWithText(English), listed);
    EXPECT_EQ(IdsWithText(Japanese), listed);
}

// The README shows a line break as the blank between the sentences.
std::wstring AsReadmeShowsIt(const std::wstring& text)
{
    std::wstring shown;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text.compare(i, 2, L"\r\n") == 0) {
            // No second blank is added where the text already has one before the break:
            // "used.\r\nPlease" and "used. \r\nPlease" both become "used. Please".
            if (shown.empty() || shown.back() != L' ')
                shown += L' ';
            // Skips the \n; the loop's own step has passed the \r.
            ++i;
            continue;
        }
        shown += text[i];
    }
    return shown;
}

// "| 101 | This installer is already running. |" under "## Result codes".
std::map<int, std::wstring> ReadmeResultCodes()
{
    std::map<int, std::wstring> codes;
    std::ifstream file(README_FILE);
    std::string line;
    bool inSection = false;
    while (std::getline(file, line)) {
        // Every second-level heading switches the section on or off, so tables under other
        // headings are not read.
        if (line.rfind("## ", 0) == 0)
            inSection = line == "## Result codes";
        if (!inSection || line.rfind("| ", 0) != 0)
            continue;
        const size_t bar = line.find(" | ", 2);
        // A row needs at least the separator and the closing " |" behind bar; a shorter one would
        // make the length computed below wrap around.
        if (bar == std::string::npos || line.size() < bar + 5)
            continue;
        const std::string number = line.substr(2, bar - 2);
        // Drops the table's heading row and its line of dashes, whose first cell is not a number.
        if (number.empty() || number.find_first_not_of("0123456789") != std::string::npos)
            continue;
        // For "| 101 | Text |" bar is 5, the text starts at 8, and size - bar - 5 takes off the
        // separator's three characters and the closing " |".
        codes[std::stoi(number)] = FromUtf8(line.substr(bar + 3, line.size() - bar - 5));
    }
    return codes;
}

TEST(ResultTextsTest, ReadmeTableListsEveryResultCodeWithItsEnglishText)
{
    // Success has no entry in the string table, so its README row is added by hand.
    std::map<int, std::wstring> expected{{0, L"(success)"}};
    for (const ExpectedText& text : ExpectedTexts()) {
        if (text.id < LogRecordFormatId)  // the later ids are no result codes
            expected[text.id] = AsReadmeShowsIt(text.english);
    }
    const std::map<int, std::wstring> readme = ReadmeResultCodes();
    ASSERT_FALSE(readme.empty()) << "no result-code table in " << README_FILE;
    for (const auto& [code, text] : expected) {
        const auto found = readme.find(code);
        if (found == readme.end())
            ADD_FAILURE() << "README lacks code " << code;
        else
            EXPECT_EQ(found->second, text) << "README's text of code " << code;
    }
    // The first loop finds codes the README lacks or words differently; this one finds rows for
    // codes that do not exist.
    for (const auto& [code, text] : readme)
        EXPECT_TRUE(expected.count(code)) << "README lists code " << code << ", which has no text";
}

}  // namespace
