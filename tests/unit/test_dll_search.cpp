#include "sim_test.h"
#include "sys/dll_search.h"

namespace {

class DllSearchTest : public SimTest {};

// Each Windows the program supports: Windows 7 with the update that brought
// SetDefaultDllDirectories, XP SP1 to Vista with SetDllDirectoryW only,
// Windows 2000 with neither (the program must still start).
TEST_F(DllSearchTest, UsesWhatTheRunningWindowsHas)
{
    struct Case {
        const char* what;
        bool hasDefaultDirectories;
        bool hasDllDirectory;
    } cases[] = {
        {"both", true, true},
        {"only SetDllDirectoryW", false, true},
        {"neither (Windows 2000)", false, false},
    };
    for (const Case& c : cases) {
        sim::Reset();
        sim::SetKernelExport("SetDefaultDllDirectories", c.hasDefaultDirectories);
        sim::SetKernelExport("SetDllDirectoryW", c.hasDllDirectory);
        RestrictDllSearch();
        if (c.hasDefaultDirectories)
            EXPECT_EQ(sim::DefaultDllDirectories(), std::optional<DWORD>(LOAD_LIBRARY_SEARCH_SYSTEM32)) << c.what;
        else
            EXPECT_FALSE(sim::DefaultDllDirectories().has_value()) << c.what;
        if (c.hasDllDirectory)
            EXPECT_EQ(sim::DllDirectory(), std::optional<std::wstring>(L"")) << c.what;
        else
            EXPECT_FALSE(sim::DllDirectory().has_value()) << c.what;
    }
}

}  // namespace
