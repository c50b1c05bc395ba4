/*
 * Tests how a requested pair of COM ports is checked, looked up in the COM port database and
 * handed to a command line tool, on a simulated machine. The tests arrange registry values,
 * programs and injected call failures, then compare the result code with the child runs and the
 * ports left in the registry. The two families run one after the other, PX first, so the list of
 * runs shows how far an assignment came before it ended. Parameterized cases carry their
 * arrangement as a callable that runs in the test body, after SetUp, and so can replace what SetUp
 * stored.
 */
#include <filesystem>

#include "package_machine.h"
#include "package/tool_command.h"
#include "ports/port_assignment.h"
#include "case_names.h"

// GoogleTest finds this overload by argument-dependent lookup, so it has to stand outside the
// unnamed namespace, where that lookup would miss it.
void PrintTo(PortReservation reservation, std::ostream* out)
{
    // Indexed by the enumerator's numeric value: the order must match the enum, and a further
    // enumerator without a name here would read past the array.
    const char* names[] = {"Free", "Reserved", "Unknown"};
    *out << names[static_cast<int>(reservation)];
}

namespace {

using namespace pkg;

// Takes ints so that values such as 0x80 and 0xFF need no cast at the call. Zero bytes are kept,
// whereas a string built from a plain literal would end at the first one.
std::string Bytes(std::initializer_list<int> values)
{
    std::string bytes;
    for (int v : values)
        bytes.push_back(static_cast<char>(v));
    return bytes;
}

// One database content and the answer for one port. The callable delays the registry write until
// the test body runs, because the cases themselves are built before any test starts.
struct ComDbCase {
    const char* what;
    std::function<void()> arrange;
    int port;
    PortReservation expected;
};

class ComDbTest : public PackageTest, public ::testing::WithParamInterface<ComDbCase> {};

// Port n is bit (n - 1) % 8 of byte (n - 1) / 8, counted from the lowest bit. COM12 gives 11,
// hence byte 1, bit 3, mask 0x08.
TEST_P(ComDbTest, ReadsTheBitOfThePort)
{
    GetParam().arrange();
    EXPECT_EQ(ReadComDb(GetParam().port), GetParam().expected);
    ExpectNothingLeftOpen();
}

// Plain fixture for the TEST_F below, which has no parameter that a WithParamInterface fixture
// could hand out.
class ComDbReadTest : public PackageTest {};

// Captures the bytes by value, since the argument is gone by the time the callable runs.
auto Db(std::string bytes)
{
    return [bytes] { PackageMachine::PutComDb(bytes); };
}

// A value that ends before the port's byte reads as Free, while a missing value or key reads as
// Unknown. In the 32-byte value only the last byte is set, which covers COM249 to COM256, so COM17
// in byte 2 stays free.
INSTANTIATE_TEST_SUITE_P(
    Bits, ComDbTest,
    ::testing::Values(ComDbCase{"COM1 is bit 0 of byte 0", Db(Bytes({0x01, 0, 0, 0})), 1, PortReservation::Reserved},
                      ComDbCase{"COM2 clear beside COM1", Db(Bytes({0x01, 0, 0, 0})), 2, PortReservation::Free},
                      ComDbCase{"COM3 is bit 2", Db(Bytes({0x04, 0, 0, 0})), 3, PortReservation::Reserved},
                      ComDbCase{"COM3 clear among set bits", Db(Bytes({0xFB, 0xFF, 0xFF, 0xFF})), 3, PortReservation::Free},
                      ComDbCase{"COM8 is bit 7", Db(Bytes({0x80, 0, 0, 0})), 8, PortReservation::Reserved},
                      ComDbCase{"COM9 is bit 0 of byte 1", Db(Bytes({0, 0x01, 0, 0})), 9, PortReservation::Reserved},
                      ComDbCase{"COM9 not taken from byte 0", Db(Bytes({0x01, 0, 0, 0})), 9, PortReservation::Free},
                      ComDbCase{"COM32 is bit 7 of byte 3", Db(Bytes({0, 0, 0, 0x80})), 32, PortReservation::Reserved},
                      ComDbCase{"COM12 is bit 3 of byte 1", Db(Bytes({0, 0x08, 0, 0})), 12, PortReservation::Reserved},
                      ComDbCase{"value of Windows' full length", Db(std::string(31, '\0') + Bytes({0xFF})), 17, PortReservation::Free},
                      ComDbCase{"value shorter than the port's byte", Db(Bytes({0xFF})), 9, PortReservation::Free},
                      ComDbCase{"empty value", Db(""), 1, PortReservation::Free},
                      ComDbCase{"no value", [] { sim::CreateRegKey(HKEY_LOCAL_MACHINE, ComDbKey); }, 1, PortReservation::Unknown},
                      ComDbCase{"no key", [] {}, 1, PortReservation::Unknown},
                      ComDbCase{"value grew between the reads",
                                [] {
                                    // This sets the bit of COM9, not of COM10, so data used in
                                    // spite of the failure would give Free instead of Unknown.
                                    PackageMachine::PutComDb(Bytes({0, 0x01, 0, 0}));
                                    // Lets one call pass, the one for the size, and fails the next
                                    // one once, as happens when the value has grown in between.
                                    sim::FailCall("RegQueryValueExW", ERROR_MORE_DATA, 1, 1);
                                },
                                10, PortReservation::Unknown}),
    NamedByPrintTo());

// Bits that were never read are no free ports.
TEST_F(ComDbReadTest, UnreadableComDbIsUnknown)
{
    // With every bit set the stored answer would be Reserved and that of a zeroed buffer Free, so
    // Unknown can come from neither.
    PackageMachine::PutComDb(Bytes({0xFF, 0xFF, 0xFF, 0xFF}));
    sim::FailCall("RegQueryValueExW", ERROR_ACCESS_DENIED, 1);  // the size is read, the data is not
    EXPECT_EQ(ReadComDb(5), PortReservation::Unknown);
    ExpectNothingLeftOpen();
}

// Starts from an installed package and a database in which COM1 to COM32 are known to be free.
// Cases that need another state overwrite it afterwards.
class PortAssignmentTest : public PackageTest {
  protected:
    void SetUp() override
    {
        PackageTest::SetUp();
        machine.PutInstalledPackage();
        // The count is needed: a literal of zero bytes would convert to an empty string.
        PackageMachine::PutComDb(std::string(4, '\0'));
    }
};

// 0 means that no port is requested, so the pair 0, 0 passes although both are equal. A VK port
// needs a PX port beside it, but not the reverse.
TEST(RequestedPortsTest, OneRuleForThePairServesTheRunAndTheAssignment)
{
    const struct {
        int px, vk;
        ResultCode expected;
    } cases[] = {{0, 0, ResultSuccess},   {3, 0, ResultSuccess},     {3, 4, ResultSuccess},
                 {3, 3, ResultSamePorts}, {32, 32, ResultSamePorts}, {0, 4, ResultVkPortOnly}};
    for (const auto& c : cases)
        EXPECT_EQ(CheckRequestedPorts(c.px, c.vk), c.expected) << "PX " << c.px << ", VK " << c.vk;
}

TEST_F(PortAssignmentTest, NothingRequestedTouchesNothing)
{
    EXPECT_EQ(AssignToolPorts(0, 0, PortChange::Always), ResultSuccess);
    EXPECT_TRUE(sim::ChildRuns().empty());
    // No key is opened at all, so the return comes before both the package lookup and the database
    // read.
    EXPECT_EQ(sim::CallCount("RegOpenKeyExW"), 0);
}

TEST_F(PortAssignmentTest, PxPortAloneRunsTheToolOnce)
{
    EXPECT_EQ(AssignToolPorts(3, 0, PortChange::Always), ResultSuccess);
    EXPECT_EQ(PackageMachine::ChildCommands(), std::vector<std::wstring>{Tool + L" -q -PX:COM3"});
    EXPECT_EQ(PackageMachine::RecordedPort(L"PXPort"), 3u);
    // SetUp left this bit clear, so it was set during the run.
    EXPECT_TRUE(PackageMachine::PortReserved(3));
    ExpectNothingLeftOpen();
}

TEST_F(PortAssignmentTest, BothFamiliesRunSeparatelyPxFirst)
{
    EXPECT_EQ(AssignToolPorts(5, 12, PortChange::Always), ResultSuccess);
    EXPECT_EQ(PackageMachine::ChildCommands(),
              (std::vector<std::wstring>{Tool + L" -q -PX:COM5", Tool + L" -q -VK:COM12"}));
    EXPECT_EQ(PackageMachine::RecordedPort(L"PXPort"), 5u);
    EXPECT_EQ(PackageMachine::RecordedPort(L"VKPort"), 12u);
    ExpectNothingLeftOpen();
}

// The callable receives the machine so that a case can also change how the simulated tool exits.
struct AssignCase {
    const char* what;
    std::function<void(PackageMachine&)> arrange;
    int px;
    int vk;
    ResultCode expected;
    std::vector<const wchar_t*> runs;  // tool arguments, in order
};

class AssignOutcomeTest : public PortAssignmentTest, public ::testing::WithParamInterface<AssignCase> {};

// The runs tell apart failures that share a code: 207 without a run means PX ended before the tool
// started, 207 after one run means the tool refused.
TEST_P(AssignOutcomeTest, FailuresOfAFamilyEndTheAssignment)
{
    const AssignCase& c = GetParam();
    c.arrange(machine);
    EXPECT_EQ(AssignToolPorts(c.px, c.vk, PortChange::Always), c.expected) << c.what;
    std::vector<std::wstring> expected;
    // Cases hold only the arguments; the tool's path in front makes the full command line.
    for (const wchar_t* arguments : c.runs)
        expected.push_back(Tool + arguments);
    EXPECT_EQ(PackageMachine::ChildCommands(), expected) << c.what;
    ExpectNothingLeftOpen();
}

// Keeps the zeroed database from SetUp.
const auto Free = [](PackageMachine&) {};
auto Reserved(std::string bytes)
{
    return [bytes](PackageMachine&) { PackageMachine::PutComDb(bytes); };
}

// Codes are written as numbers, which pins their values: 106 and 107 for a bad pair, 207 for PX,
// 208 for VK. Byte 1 set to 0x01 reserves COM9, so the pair 3, 9 runs PX and then ends with 208.
// An unknown reservation does not block: without a database both families run. Exit code
// 0x80000000 is negative as a signed number, so a test for greater than zero would miss it.
INSTANTIATE_TEST_SUITE_P(
    Outcomes, AssignOutcomeTest,
    ::testing::Values(
        AssignCase{"equal ports", Free, 3, 3, 106, {}}, AssignCase{"VK port alone", Free, 0, 4, 107, {}},
        AssignCase{"PX port reserved", Reserved(Bytes({0, 0x01, 0, 0})), 9, 0, 207, {}},
        AssignCase{"PX port reserved with a VK port", Reserved(Bytes({0, 0x01, 0, 0})), 9, 4, 207, {}},
        AssignCase{"VK port reserved", Reserved(Bytes({0, 0x01, 0, 0})), 3, 9, 208, {L" -q -PX:COM3"}},
        AssignCase{
            "tool refuses the PX port", [](PackageMachine& m) { m.toolPortExit = 1; }, 3, 4, 207, {L" -q -PX:COM3"}},
        AssignCase{"tool refuses with any code",
                   [](PackageMachine& m) { m.toolPortExit = 0x80000000u; },
                   3,
                   0,
                   207,
                   {L" -q -PX:COM3"}},
        AssignCase{"no COM port database", [](PackageMachine&) { sim::DeleteRegKeyTree(HKEY_LOCAL_MACHINE, ComDbKey); },
                   3, 4, 0, (std::vector<const wchar_t*>{L" -q -PX:COM3", L" -q -VK:COM4"})},
        AssignCase{"database short of the VK port's byte", Reserved(Bytes({0x01})), 2, 32, 0,
                   (std::vector<const wchar_t*>{L" -q -PX:COM2", L" -q -VK:COM32"})},
        AssignCase{"tool gone", [](PackageMachine&) { std::filesystem::remove(sim::HostPath(Tool)); }, 3, 4, 207, {}},
        AssignCase{"package not registered",
                   [](PackageMachine&) { sim::DeleteRegKeyTree(HKEY_LOCAL_MACHINE, UninstallKey); },
                   3,
                   4,
                   207,
                   {}},
        AssignCase{"empty install folder",
                   [](PackageMachine&) { sim::SetRegString(HKEY_LOCAL_MACHINE, UninstallKey, L"Path", L""); },
                   3,
                   4,
                   207,
                   {}}),
    NamedByPrintTo());

// The tool records PX before the VK family fails; nothing undoes it.
TEST_F(PortAssignmentTest, PxAssignmentStandsWhenVkFails)
{
    PackageMachine::PutComDb(Bytes({0, 0x01, 0, 0}));
    EXPECT_EQ(AssignToolPorts(3, 9, PortChange::Always), ResultVkPortUsed);
    EXPECT_EQ(PackageMachine::RecordedPort(L"PXPort"), 3u);
    EXPECT_TRUE(PackageMachine::PortReserved(3));
    // RecordedPort gives 0 here because the VK run never took place.
    EXPECT_EQ(PackageMachine::RecordedPort(L"VKPort"), 0u);
}

TEST_F(PortAssignmentTest, VkRunFailingAfterThePxRunGives208)
{
    // Another program takes COM4 while the PX run goes on.
    sim::ProgramScript tool;
    // Fails only the run whose command line holds the VK option. COM4 is free in the database, so
    // 208 must come from the exit code.
    tool.run = [](const sim::ChildContext& child) -> DWORD {
        return child.commandLine.find(L"-VK:") != std::wstring::npos ? 4 : 0;
    };
    sim::RegisterProgram(Tool, tool);
    EXPECT_EQ(AssignToolPorts(3, 4, PortChange::Always), ResultVkPortUsed);
    EXPECT_EQ(sim::ChildRuns().size(), 2u);
}

TEST_F(PortAssignmentTest, InstallFolderWithoutBackslashGetsOne)
{
    const std::wstring folder = L"C:\\Tools\\RAVILINK";
    sim::SetRegString(HKEY_LOCAL_MACHINE, UninstallKey, L"Path", folder);
    sim::ProgramScript tool;
    tool.run = [](const sim::ChildContext&) -> DWORD { return 0; };
    // Registered under the joined path, so a join without the separator would find no program to
    // start.
    sim::RegisterProgram(folder + L"\\QxAsg.exe", tool);
    EXPECT_EQ(AssignToolPorts(7, 0, PortChange::Always), ResultSuccess);
    EXPECT_EQ(PackageMachine::ChildCommands(), std::vector<std::wstring>{folder + L"\\QxAsg.exe -q -PX:COM7"});
}

// Calls the run directly: the tool's exit code, here 9, must come back unchanged.
TEST_F(PortAssignmentTest, FamilySelectsThePortOption)
{
    struct Case {
        PortFamily family;
        const wchar_t* arguments;
    } cases[] = {
        {PortFamily::Px, L" -q -PX:COM6"},
        {PortFamily::Vk, L" -q -VK:COM6"},
    };
    for (const Case& c : cases) {
        sim::ProgramScript tool;
        tool.run = [](const sim::ChildContext&) -> DWORD { return 9; };
        sim::RegisterProgram(Tool, tool);
        // Child runs add up over the loop, so the count is compared with the one before this run.
        const size_t before = sim::ChildRuns().size();
        EXPECT_EQ(RunPortAssignment(Tool, 6, c.family), 9) << Narrow(c.arguments);
        // Has to be an ASSERT, since back() on an empty list is undefined.
        ASSERT_EQ(sim::ChildRuns().size(), before + 1) << Narrow(c.arguments);
        EXPECT_EQ(sim::ChildRuns().back().context.commandLine, Tool + c.arguments);
    }
}

// An empty path gives 1001 and a missing program gives 2, the value of ERROR_FILE_NOT_FOUND;
// neither counts as a child run.
TEST_F(PortAssignmentTest, ToolRunReportsLookupFailureAndStartFailure)
{
    EXPECT_EQ(RunPortAssignment(L"", 3, PortFamily::Px), 1001);
    EXPECT_EQ(RunPortAssignment(L"C:\\Nowhere\\QxAsg.exe", 3, PortFamily::Px), 2);
    EXPECT_TRUE(sim::ChildRuns().empty());
}

// A retry or a reinstall hands over only what no earlier run recorded: a port
// the tool keeps is the user's, and a damaged record is no port at all.
struct RecordCase {
    const char* what;
    std::function<void()> arrange;
    PortChange change;
    // Full command lines, unlike the bare arguments in AssignCase.
    std::vector<std::wstring> toolRuns;
};

class RecordedPortTest : public PortAssignmentTest, public ::testing::WithParamInterface<RecordCase> {};

// Success is expected even where both families are skipped and nothing runs.
TEST_P(RecordedPortTest, OnlyUnrecordedFamiliesAreAssigned)
{
    machine.PutInstalledPackage();
    GetParam().arrange();
    EXPECT_EQ(AssignToolPorts(3, 4, GetParam().change), ResultSuccess);
    EXPECT_EQ(PackageMachine::ChildCommands(), GetParam().toolRuns);
    ExpectNothingLeftOpen();
}

// 7 differs from the requested 3, so a record counts by being valid, not by matching the request.
const auto RecordPx = [] { sim::SetRegDword(HKEY_LOCAL_MACHINE, PortRecordKey, L"PXPort", 7); };

// A record counts only as a number from 1 to 32: text, 0, 33 and a single byte all lead to a new
// run. Each family is judged by itself, so a VK record leaves the PX run in place.
INSTANTIATE_TEST_SUITE_P(
    Records, RecordedPortTest,
    ::testing::Values(
        RecordCase{
            "nothing recorded", [] {}, PortChange::WhereUnrecorded, {Tool + L" -q -PX:COM3", Tool + L" -q -VK:COM4"}},
        RecordCase{"PX recorded", RecordPx, PortChange::WhereUnrecorded, {Tool + L" -q -VK:COM4"}},
        RecordCase{"both recorded",
                   [] {
                       RecordPx();
                       sim::SetRegDword(HKEY_LOCAL_MACHINE, PortRecordKey, L"VKPort", 8);
                   },
                   PortChange::WhereUnrecorded,
                   {}},
        RecordCase{"VK recorded: PX still goes first",
                   [] { sim::SetRegDword(HKEY_LOCAL_MACHINE, PortRecordKey, L"VKPort", 8); },
                   PortChange::WhereUnrecorded,
                   {Tool + L" -q -PX:COM3"}},
        RecordCase{"PX recorded as text",
                   [] { sim::SetRegString(HKEY_LOCAL_MACHINE, PortRecordKey, L"PXPort", L"7"); },
                   PortChange::WhereUnrecorded,
                   {Tool + L" -q -PX:COM3", Tool + L" -q -VK:COM4"}},
        RecordCase{"PX recorded as 0",
                   [] { sim::SetRegDword(HKEY_LOCAL_MACHINE, PortRecordKey, L"PXPort", 0); },
                   PortChange::WhereUnrecorded,
                   {Tool + L" -q -PX:COM3", Tool + L" -q -VK:COM4"}},
        RecordCase{"PX recorded as 33",
                   [] { sim::SetRegDword(HKEY_LOCAL_MACHINE, PortRecordKey, L"PXPort", 33); },
                   PortChange::WhereUnrecorded,
                   {Tool + L" -q -PX:COM3", Tool + L" -q -VK:COM4"}},
        RecordCase{"PX recorded in too few bytes",
                   [] { sim::SetRegBinary(HKEY_LOCAL_MACHINE, PortRecordKey, L"PXPort", std::string("\x07", 1)); },
                   PortChange::WhereUnrecorded,
                   {Tool + L" -q -PX:COM3", Tool + L" -q -VK:COM4"}},
        RecordCase{"a new major version assigns over a record",
                   RecordPx,
                   PortChange::Always,
                   {Tool + L" -q -PX:COM3", Tool + L" -q -VK:COM4"}}),
    NamedByPrintTo());

}  // namespace
