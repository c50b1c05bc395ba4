#include <gtest/gtest.h>

#include <climits>

#include "sys/decimal_text.h"
#include "case_names.h"

namespace {

struct DecimalCase {
    const char* name;
    const wchar_t* text;
    size_t from;
    size_t to;
    int expected;
};

class ReadDecimalTest : public ::testing::TestWithParam<DecimalCase> {};

TEST_P(ReadDecimalTest, ReadsAsTheCLibraryDoesAndSaturates)
{
    const DecimalCase& c = GetParam();
    EXPECT_EQ(ReadDecimal(c.text, c.from, c.to), c.expected);
}

constexpr size_t End = static_cast<size_t>(-1);

INSTANTIATE_TEST_SUITE_P(
    Texts, ReadDecimalTest,
    ::testing::Values(DecimalCase{"Digits", L"12", 0, End, 12},
                      DecimalCase{"BlanksAndPlusSign", L" \t\n+12x", 0, End, 12},
                      DecimalCase{"MinusSign", L"-7", 0, End, -7}, DecimalCase{"LeadingZeros", L"007", 0, End, 7},
                      DecimalCase{"NoDigits", L"x12", 0, End, 0}, DecimalCase{"SignAlone", L"-", 0, End, 0},
                      DecimalCase{"Empty", L"", 0, End, 0}, DecimalCase{"OnlyTheGivenRange", L"912345", 2, 4, 23},
                      DecimalCase{"LargestInt", L"2147483647", 0, End, INT_MAX},
                      DecimalCase{"OnePastLargestInt", L"2147483648", 0, End, INT_MAX},
                      DecimalCase{"SmallestInt", L"-2147483648", 0, End, INT_MIN},
                      DecimalCase{"OnePastSmallestInt", L"-2147483649", 0, End, INT_MIN},
                      DecimalCase{"TwentyDigits", L"99999999999999999999", 0, End, INT_MAX}),
    [](const ::testing::TestParamInfo<DecimalCase>& info) { return std::string(info.param.name); });

}  // namespace
