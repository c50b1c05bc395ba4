#include "sys/path_pin.h"
#include "sim_test.h"

namespace {

const std::wstring Local = L"C:\\Users\\admin\\AppData\\Local";
const std::wstring Temp = Local + L"\\Temp";
const std::wstring Moved = L"C:\\Users\\admin\\Moved";

class PathPinTest : public SimTest {};

// Under Windows' rules a folder held beneath a junction does not keep the
// junction in place; a pinned path keeps every folder on it, the junction too.
TEST_F(PathPinTest, NothingOnThePathMovesWhilePinned)
{
    ASSERT_TRUE(RemoveDirectoryW(Temp.c_str()));
    sim::MakeFolder(Moved);
    sim::MakeLink(Temp, Moved);
    // What a run holds beneath: a file in the folder the junction leads to.
    HANDLE beneath = CreateFileW((Temp + L"\\held.txt").c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW,
                                 FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(beneath, INVALID_HANDLE_VALUE);
    EXPECT_EQ(sim::UserRename(Temp, Temp + L".old"), 0u) << "the junction moves despite the hold beneath";
    ASSERT_EQ(sim::UserRename(Temp + L".old", Temp), 0u);

    {
        PinnedPath pin;
        ASSERT_TRUE(PinPath(Temp + L"\\", pin));
        EXPECT_EQ(pin.handles.size(), 5u);  // Users, admin, AppData, Local, Temp
        for (const std::wstring& folder : {Temp, Local, std::wstring(L"C:\\Users\\admin\\AppData")}) {
            SCOPED_TRACE(Narrow(folder));
            EXPECT_NE(sim::UserRename(folder, folder + L".old"), 0u);
            EXPECT_TRUE(sim::FolderExists(folder));
        }
        EXPECT_NE(sim::UserDelete(Temp), 0u);
        EXPECT_TRUE(sim::IsLink(Temp));
    }

    // The pin gone, the path is free again.
    CloseHandle(beneath);
    EXPECT_EQ(sim::UserRename(Temp, Temp + L".old"), 0u);
    ExpectNothingLeftOpen();
}

// A path that cannot be held whole is not pinned; the caller gives up, and
// what was held on the way is let go with the pin.
TEST_F(PathPinTest, AFolderThatCannotBeHeldFails)
{
    sim::HoldFile(Local, 0);
    {
        PinnedPath pin;
        EXPECT_FALSE(PinPath(Temp, pin));
        EXPECT_EQ(pin.handles.size(), 3u);  // Users, admin, AppData
    }
    PinnedPath none;
    EXPECT_TRUE(PinPath(L"", none));
    EXPECT_TRUE(none.handles.empty());
    ExpectNothingLeftOpen();
}

}  // namespace
