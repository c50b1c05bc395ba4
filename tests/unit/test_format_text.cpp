/*
 * Checks FormatText, which fills printf-like directives in a wide format from typed arguments.
 * Fixed texts cover the directives, wide strings and arguments that are missing or of the wrong
 * type. Numbers are compared with what snprintf writes for the same value, and the last test
 * covers the limits on width and precision.
 */
#include <gtest/gtest.h>

#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "sys/format_text.h"

namespace {

TEST(FormatText, Directives)
{
    EXPECT_EQ(FormatText(L"COM%d", 7), L"COM7");
    EXPECT_EQ(FormatText(L"%d.%d.%d.%d", 2, 0, 8, 0), L"2.0.8.0");
    EXPECT_EQ(FormatText(L"\\\\.\\COM%d", 32), L"\\\\.\\COM32");
    EXPECT_EQ(FormatText(L"Ver.%.2lf]", 2.0), L"Ver.2.00]");
    EXPECT_EQ(FormatText(L"%.2lf", 1.005), L"1.00");  // binary 1.005 lies below the midpoint
    EXPECT_EQ(FormatText(L"%.2lf", 0.0), L"0.00");
    EXPECT_EQ(FormatText(L"%02d/%02d/%04d", 3, 5, 2008), L"03/05/2008");
    // The sign counts towards the width, so the zeros go between it and the digit.
    EXPECT_EQ(FormatText(L"%04d", -5), L"-005");
    EXPECT_EQ(FormatText(L"%04x%04x", 0x409, 1200), L"040904b0");
    // The smallest int has no positive counterpart in int, so negating it before writing the
    // digits would overflow.
    EXPECT_EQ(FormatText(L"%d", -2147483647 - 1), L"-2147483648");
    EXPECT_EQ(FormatText(L"ResultCode = %d \r\n", 1603), L"ResultCode = 1603 \r\n");
    EXPECT_EQ(FormatText(L"100%% %s", L"sure"), L"100% sure");
}

TEST(FormatText, WideTextArgumentsKeepEveryCharacter)
{
    const std::wstring japanese = L"内部エラー";
    EXPECT_EQ(FormatText(L"[%s]", japanese), L"[内部エラー]");
    EXPECT_EQ(FormatText(L"%s|%s", L"", L"b"), L"|b");
    const std::wstring long_text(5000, L'x');
    EXPECT_EQ(FormatText(L"%s!", long_text).size(), 5001u);  // no length limit
}

TEST(FormatText, MissingOrMismatchedArgumentsProduceNothing)
{
    EXPECT_EQ(FormatText(L"a%sb%dc"), L"abc");
    // A directive uses up its argument even when the type is wrong: %d drops the text, %s drops
    // the 5, and only the bar is left.
    EXPECT_EQ(FormatText(L"%d|%s", L"text", 5), L"|");
    // In printf the blank would be a flag and the o an octal conversion; here the characters stay
    // as they are.
    EXPECT_EQ(FormatText(L"50% off"), L"50% off");  // not a directive
    EXPECT_EQ(FormatText(L"trailing %"), L"trailing %");
}

// The formatter writes numbers itself; the C library's printf is the oracle.
std::wstring Printed(const char* format, double value)
{
    char buffer[2048];
    std::snprintf(buffer, sizeof buffer, format, value);
    return std::wstring(buffer, buffer + std::strlen(buffer));
}

TEST(FormatText, RealsMatchTheCLibrary)
{
    // 0.125 and 0.375 are exact ties at two places, and 0.5, 1.5 and 2.5 are ties at none, while
    // 2.675 is stored slightly below its midpoint. -0.0 and -0.001 must keep their minus sign even
    // when only zeros are left.
    const double values[] = {0.0,           -0.0,
                             2.0,           2.08,
                             1.005,         0.125,
                             0.375,         2.675,
                             9.995,         99.995,
                             0.5,           1.5,
                             2.5,           -1.5,
                             -0.001,        1e-7,
                             123456789.125, 4503599627370497.5,
                             1e22,          1.7976931348623157e308,
                             DBL_MIN,       4.9e-324,
                             65535.65535,   0.045,
                             1.0 / 3,       0x1.fffffffffffffp-1022};  // the longest exact value: 767 digits
    for (double value : values) {
        EXPECT_EQ(FormatText(L"%.2lf", value), Printed("%.2f", value)) << value;
        EXPECT_EQ(FormatText(L"%.0f", value), Printed("%.0f", value)) << value;
        EXPECT_EQ(FormatText(L"%f", value), Printed("%f", value)) << value;
        EXPECT_EQ(FormatText(L"%08.3f", value), Printed("%08.3f", value)) << value;
    }
    EXPECT_EQ(FormatText(L"%.2lf", INFINITY), L"inf");
    EXPECT_EQ(FormatText(L"%.2lf", -INFINITY), L"-inf");
}

TEST(FormatText, IntegersMatchTheCLibrary)
{
    const int values[] = {0, 1, -1, 9, 10, 255, 1200, 0x409, 65535, INT_MAX, INT_MIN};
    char buffer[64];
    for (int value : values) {
        const char* formats[] = {"%d", "%04d", "%-5d|", "%u", "%x", "%X", "%04x", "%8X"};
        // Must stay in step with the narrow formats above, as one index picks from both.
        const wchar_t* wide[] = {L"%d", L"%04d", L"%-5d|", L"%u", L"%x", L"%X", L"%04x", L"%8X"};
        for (size_t i = 0; i < sizeof formats / sizeof formats[0]; ++i) {
            // For %u, %x and %X a negative value is written from its unsigned bits: -1 gives
            // 4294967295 and ffffffff.
            std::snprintf(buffer, sizeof buffer, formats[i], value);
            EXPECT_EQ(FormatText(wide[i], value), std::wstring(buffer, buffer + std::strlen(buffer)))
                << formats[i] << " " << value;
        }
    }
}

}  // namespace

namespace {

// Widths and precisions come only from the program's own formats; a damaged
// one must neither overflow nor size an allocation without bound.
TEST(FormatText, HugeWidthsAndPrecisionsAreHeld)
{
    // The width is held at 1024: 1023 blanks and the 7.
    EXPECT_EQ(FormatText(L"%99999999999999999999d", 7).size(), 1024u);
    // For text a precision only cuts, it never pads.
    EXPECT_EQ(FormatText(L"%.99999999999s", L"abc"), L"abc");
    // The precision is held at 64 decimals: the 5 and 63 zeros.
    EXPECT_EQ(FormatText(L"%.999lf", 1.5), L"1." + std::wstring(L"5") + std::wstring(63, L'0'));
    EXPECT_EQ(FormatText(L"%.0lf", 1e300).size(), 301u);  // every digit of a large real
}

}  // namespace
