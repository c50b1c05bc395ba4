// Base fixture: every test starts on a fresh simulated machine.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "case_names.h"
#include "platform/sim/sim_control.h"

class SimTest : public ::testing::Test {
  protected:
    void SetUp() override { sim::Reset(); }

    // Every file, search, key, process and SID an operation opened is closed again.
    static void ExpectNothingLeftOpen()
    {
        std::string open;
        for (const std::string& handle : sim::OpenHandles())
            open += handle + "\n";
        EXPECT_TRUE(open.empty()) << "still open:\n" << open;
    }
};

// Defences against links must hold where Windows shows a link as itself and
// where Wine follows it: such tests run under both.
inline const sim::Rules BothRuleSets[] = {sim::Rules::Windows, sim::Rules::Wine};
inline const char* RulesName(sim::Rules rules)
{
    return rules == sim::Rules::Windows ? "Windows' rules" : "Wine's rules";
}

// Narrow, for readable failure output of wide texts.
inline std::string Narrow(const std::wstring& text)
{
    std::string out;
    for (wchar_t c : text)
        out += (c >= 0x20 && c < 0x7F) ? static_cast<char>(c) : '?';
    return out;
}
