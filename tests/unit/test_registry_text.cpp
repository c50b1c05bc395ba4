/*
 * Checks ReadRegistryText around the size of a path buffer, 260 units with the terminating NUL.
 * Values are written as raw bytes, because a registry value may lack its NUL or hold one in the
 * middle, and the reader has to cope with both. Outcomes are Found, TooLong and Missing.
 */
#include <cstring>

#include "sim_test.h"
#include "sys/registry_text.h"
#include "case_names.h"

namespace {

const wchar_t* const Key = L"SOFTWARE\\NORVA\\Test";

// The value as stored: these units, with or without a terminating NUL.
std::string Stored(const std::wstring& units, bool terminated)
{
    // The string is filled with zeros, so the extra unit of a terminated value is already its NUL
    // and only the text itself is copied over.
    std::string bytes((units.size() + (terminated ? 1 : 0)) * sizeof(wchar_t), '\0');
    std::memcpy(bytes.data(), units.data(), units.size() * sizeof(wchar_t));
    return bytes;
}

struct TextCase {
    const char* what;
    std::wstring units;
    bool terminated;
    RegistryText expected;
    std::wstring text;  // when found
};

class RegistryTextTest : public SimTest, public ::testing::WithParamInterface<TextCase> {};

TEST_P(RegistryTextTest, ReadsWhatFitsAPathBuffer)
{
    sim::SetRegBinary(HKEY_LOCAL_MACHINE, Key, L"Value", Stored(GetParam().units, GetParam().terminated));
    // A marker that must survive: the output is written only on Found, so callers keep their old
    // text on TooLong and Missing.
    std::wstring text = L"before";
    EXPECT_EQ(ReadRegistryText(HKEY_LOCAL_MACHINE, Key, KEY_READ, L"Value", text), GetParam().expected);
    EXPECT_EQ(text, GetParam().expected == RegistryText::Found ? GetParam().text : L"before");
    ExpectNothingLeftOpen();
}

// 259 characters plus a NUL are exactly 260 units, the longest text accepted; one character more
// is refused with or without its NUL.
const std::wstring Chars259(259, L'a');
const std::wstring Chars260(260, L'b');

INSTANTIATE_TEST_SUITE_P(
    Values, RegistryTextTest,
    ::testing::Values(TextCase{"259 characters and a NUL", Chars259, true, RegistryText::Found, Chars259},
                      TextCase{"259 characters without a NUL", Chars259, false, RegistryText::Found, Chars259},
                      TextCase{"260 characters and a NUL", Chars260, true, RegistryText::TooLong, L""},
                      // It fills the buffer exactly, so the read succeeds, but no path buffer
                      // holds it with its NUL.
                      TextCase{"260 characters without a NUL", Chars260, false, RegistryText::TooLong, L""},
                      TextCase{"a NUL inside a full buffer ends the text",
                               L"C:\\x" + std::wstring(1, L'\0') + std::wstring(255, L'c'), false, RegistryText::Found,
                               L"C:\\x"},
                      TextCase{"empty", L"", true, RegistryText::Found, L""}),
    NamedByPrintTo());

TEST_F(SimTest, RegistryTextIsMissingWithoutKeyOrValue)
{
    std::wstring text = L"before";
    EXPECT_EQ(ReadRegistryText(HKEY_LOCAL_MACHINE, Key, KEY_READ, L"Value", text), RegistryText::Missing);
    // With the key created but no value in it, the second read reaches the value lookup.
    sim::CreateRegKey(HKEY_LOCAL_MACHINE, Key);
    EXPECT_EQ(ReadRegistryText(HKEY_LOCAL_MACHINE, Key, KEY_READ, L"Value", text), RegistryText::Missing);
    EXPECT_EQ(text, L"before");
    ExpectNothingLeftOpen();
}

}  // namespace
