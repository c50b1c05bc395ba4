/*
 * Checks that a text id and the user's language lead LoadLocalizedText to the right entry of the
 * string table, and to empty text where there is none. A parameterized test compares exact texts,
 * with Japanese for 0x0411 and English for the other languages tried. The remaining tests sweep
 * the ids for gaps between the two languages, then remove, fail or damage resources. The simulated
 * language and resources are shared state, so each test sets them before it loads a text.
 */
#include <cstdio>

#include "sys/messages.h"
#include "sim_test.h"

using namespace std::string_literals;

namespace {

class MessagesTest : public SimTest {};

struct TextCase {
    int id;
    LANGID language;
    const wchar_t* expected;
};

// Gives a case a readable form with the sign spelled out: id -101 in 0x0411 prints as "id minus
// 101 language 0411".
void PrintTo(const TextCase& c, std::ostream* out)
{
    // Four hex digits of a 16-bit LANGID and the terminator take 5 of the 8 characters.
    char language[8];
    std::snprintf(language, sizeof language, "%04x", c.language);
    *out << "id " << (c.id < 0 ? "minus " : "") << (c.id < 0 ? -c.id : c.id) << " language " << language;
}

class LocalizedTextTest : public SimTest, public ::testing::WithParamInterface<TextCase> {};

// A block holds 16 entries, so id 101 is entry 5 (101 % 16) of block 7 (101 / 16 + 1).
TEST_P(LocalizedTextTest, WalksTheStringTableOfTheUsersLanguage)
{
    sim::SetUserLangId(GetParam().language);
    EXPECT_EQ(LoadLocalizedText(GetParam().id), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Tables, LocalizedTextTest,
    ::testing::Values(
        TextCase{101, 0x0409, L"This installer is already running."},
        TextCase{101, 0x0411, L"本インストーラは既に起動しています。"},
        TextCase{101, 0x0407, L"This installer is already running."},  // German: English
        TextCase{101, 0x0804, L"This installer is already running."},
        TextCase{105, 0x0409,
                 L"A COM port of RAVILINK is used.\r\nPlease exit all applications that are using the COM port of "
                 L"RAVILINK and run this installer."},
        TextCase{108, 0x0409,
                 L"Newer RAVILINK Driver is already installed. \r\nTo install this RAVILINK Driver, you must "
                 L"uninstall newer RAVILINK Driver."},
        TextCase{108, 0x0411,
                 L"すでに新しいRAVILINKドライバがインストールされています。\r\nこのRAVILINKドライバをインストールす"
                 L"るには、新しいRAVILINKドライバのアンインストールを先に行ってください。"},
        TextCase{204, 0x0409, L"Failed to install shortcut to \"%s.\""},
        TextCase{207, 0x0409, L"The COM port for PX device is already used."},  // entry 15 of block 13
        TextCase{208, 0x0409, L"The COM port for VK device is already used."},  // entry 0 of block 14
        TextCase{208, 0x0411, L"VKデバイス用に指定したCOMポートはすでに使用されています。"},
        TextCase{401, 0x0411, L"インストールログ\"setup.log\" の保存に失敗しました。"},
        TextCase{1001, 0x0411, L"内部エラー"},
        TextCase{9630, 0x0411, L"%s\r\n[RAVILINK Serial Emulation Driver Ver.%.2lf]\r\nResultCode = %d \r\n%s\r\n"},
        TextCase{3010, 0x0409, L"Installation succeeded. Restart Windows to complete it."},
        TextCase{1641, 0x0411,
                 L"インストールは正常に終了しました。インストールを完了するためにWindowsを再起動しています。"},
        TextCase{11003, 0x0409, L"Programs and Features"}, TextCase{11003, 0x0411, L"プログラムと機能"},
        // no text
        TextCase{0, 0x0409, L""}, TextCase{109, 0x0409, L""}, TextCase{1603, 0x0409, L""}, TextCase{-5, 0x0409, L""},
        TextCase{-101, 0x0411, L""},
        // a block number past 16 bits must not wrap onto block 7 (id 101)
        TextCase{16 * 65536 + 101, 0x0409, L""}),
    NamedByPrintTo());

TEST_F(MessagesTest, BothLanguagesHoldTheSameIds)
{
    // Compares only whether a text exists, not its wording. The last id, 12015, is entry 15 of
    // block 751, so the sweep ends on a whole block.
    for (int id = 0; id < 12016; ++id) {
        sim::SetUserLangId(0x0409);
        const bool english = !LoadLocalizedText(id).empty();
        sim::SetUserLangId(0x0411);
        const bool japanese = !LoadLocalizedText(id).empty();
        EXPECT_EQ(english, japanese) << "id " << id;
    }
}

TEST_F(MessagesTest, NoSecondAttemptInTheOtherLanguage)
{
    // Takes away block 7 in Japanese alone; the English lookup below shows that a text was there
    // to fall back on.
    sim::RemoveModuleResource(RT_STRING, 101 / 16 + 1, 0x0411);
    sim::SetUserLangId(0x0411);
    EXPECT_EQ(LoadLocalizedText(101), L"");
    sim::SetUserLangId(0x0409);
    EXPECT_EQ(LoadLocalizedText(101), L"This installer is already running.");
}

TEST_F(MessagesTest, FailuresOfTheResourceCallsGiveEmptyText)
{
    for (const char* call : {"FindResourceExW", "LoadResource"}) {
        sim::Reset();
        sim::FailCall(call, ERROR_RESOURCE_NAME_NOT_FOUND);
        EXPECT_EQ(LoadLocalizedText(101), L"") << call;
    }
}

TEST_F(MessagesTest, DamagedBlockGivesNoTextInsteadOfReadingPastIt)
{
    // Block 7 (ids 96..111) whose first entry claims more units than the block has.
    std::string block;
    // The length is a little-endian 16-bit unit: 0x0040 claims 64 units, but only two follow. Id
    // 101 is entry 5, so the walk has to step over this entry first.
    block += '\x40';
    block += '\x00';
    // The s suffix keeps the zero bytes; appended as a plain literal, the text would end after
    // "A".
    block += "A\0B\0"s;
    sim::RemoveModuleResource(RT_STRING, 7, 0x0409);
    sim::AddModuleResource(RT_STRING, 7, 0x0409, block);
    EXPECT_EQ(LoadLocalizedText(101), L"");
}

}  // namespace
