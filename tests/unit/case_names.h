// Readable names for the cases of parameterized tests.
#pragma once

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <string_view>

// Each file's cases live in its unnamed namespace; this joins them there, so
// gtest finds it by argument lookup. A case that says what it is in `what`
// (or `name`) prints as that; a case with a PrintTo of its own keeps it.
namespace {

template <class Case>
requires requires(const Case& c)
{
    std::string_view(c.what);
} || requires(const Case& c)
{
    std::string_view(c.name);
}
void PrintTo(const Case& c, std::ostream* out)
{
    if constexpr (requires { std::string_view(c.what); })
        *out << c.what;
    else
        *out << c.name;
}

}  // namespace

// Names parameterized cases after what they print (their PrintTo), as an
// identifier: "newer driver, -s1" becomes NewerDriverS1.
struct NamedByPrintTo {
    template <class Param>
    std::string operator()(const ::testing::TestParamInfo<Param>& info) const
    {
        const std::string text = ::testing::PrintToString(info.param);
        std::string name;
        bool upper = true;
        for (size_t i = 0; i < text.size(); ++i) {
            const char c = text[i];
            const bool alnum = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
            // Version numbers keep their fields apart: 1.10.3 becomes 1_10_3.
            if (c == '.' && i > 0 && IsDigit(text[i - 1]) && i + 1 < text.size() && IsDigit(text[i + 1])) {
                name += '_';
                continue;
            }
            if (!alnum) {
                upper = true;
                continue;
            }
            name += upper && c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
            upper = false;
        }
        return name.empty() ? "Case" + std::to_string(info.index) : name;
    }

    static bool IsDigit(char c) { return c >= '0' && c <= '9'; }
};
