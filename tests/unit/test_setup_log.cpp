/*
 * Checks the record that WriteSetupLog appends to setup.log in the current folder, and the cases
 * in which it is dropped instead. A record is a timestamp line, a version line, the result code
 * and a message line. The tests first arrange the simulated system (files, holds, links, failing
 * calls, disk space), then write, then compare the file's exact bytes. Tests that loop over cases
 * call sim::Reset before each one, so the arrangement has to follow it. Most end by checking that
 * no handle was left open.
 */
#include <functional>
#include "app/setup_log.h"
#include "sim_test.h"

using namespace std::string_literals;

namespace {

// The log is expected in the simulated current folder, so a test that changes that folder has to
// look elsewhere.
const std::wstring LogPath = L"C:\\Users\\admin\\setup.log";
// The two lines that open a record, with the time the simulated clock shows unless a test sets
// another. A record written twice at that time has the same bytes.
const std::string Header = "03/05/2008 14:07:09\r\n[RAVILINK Serial Emulation Driver Ver.2.00]\r\n";

class SetupLogTest : public SimTest {};

TEST_F(SetupLogTest, RecordBytesOfAnEnglishSystem)
{
    WriteSetupLog(104);
    EXPECT_EQ(sim::FileBytes(LogPath),
              Header + "ResultCode = 104 \r\nThis installer must be executed with administrator rights.\r\n");
    ExpectNothingLeftOpen();
}

struct RecordCase {
    ResultCode code;
    std::string tail;
};

// Spells the sign as a word, so -1 prints as "code minus 1". Widening before the negation keeps
// even the smallest 32-bit value from overflowing.
void PrintTo(const RecordCase& c, std::ostream* out)
{
    *out << "code " << (c.code < 0 ? "minus " : "") << (c.code < 0 ? -static_cast<long long>(c.code) : c.code);
}

// SetupLogTest already derives from the GoogleTest base, so only the parameter interface is added.
// TestWithParam would bring in that base a second time.
class SetupLogRecordTest : public SetupLogTest, public ::testing::WithParamInterface<RecordCase> {};

TEST_P(SetupLogRecordTest, MessageLineFollowsTheCode)
{
    WriteSetupLog(GetParam().code);
    EXPECT_EQ(sim::FileBytes(LogPath), Header + GetParam().tail);
}

INSTANTIATE_TEST_SUITE_P(
    Codes, SetupLogRecordTest,
    ::testing::Values(
        RecordCase{105, "ResultCode = 105 \r\nA COM port of RAVILINK is used.\r\nPlease exit all applications that "
                        "are using the COM port of RAVILINK and run this installer.\r\n"},
        RecordCase{1603, "ResultCode = 1603 \r\n\r\n"},  // a child's exit code has no text
        RecordCase{-1, "ResultCode = -1 \r\n\r\n"}),
    NamedByPrintTo());

TEST_F(SetupLogTest, JapaneseMessageInTheAnsiCodePage)
{
    // Both settings matter: the language selects the Japanese text, and the code page decides the
    // bytes it is written as.
    sim::SetUserLangId(0x0411);
    sim::SetAnsiCodePage(932);
    WriteSetupLog(1001);
    EXPECT_EQ(sim::FileBytes(LogPath), Header + "ResultCode = 1001 \r\n\x93\xE0\x95\x94\x83\x47\x83\x89\x81\x5B\r\n");
}

TEST_F(SetupLogTest, AppendsToWhatIsThere)
{
    sim::PutFile(LogPath, "earlier record\r\n");
    WriteSetupLog(101);
    WriteSetupLog(102);
    EXPECT_EQ(sim::FileBytes(LogPath),
              "earlier record\r\n" + Header + "ResultCode = 101 \r\nThis installer is already running.\r\n" + Header +
                  "ResultCode = 102 \r\nThis installer does not support the OS that is now running.\r\n");
}

TEST_F(SetupLogTest, TimestampIsMonthDayYear)
{
    // Month 12 and day 7 differ, so a swapped order would show, and the one-digit values show the
    // padding to two digits.
    sim::SetLocalTime(2026, 12, 7, 9, 5, 3);
    EXPECT_EQ(FormatTimestamp(), L"12/07/2026 09:05:03");
}

TEST_F(SetupLogTest, UnreadableOwnVersionPrintsZero)
{
    sim::RemoveModuleResource(RT_VERSION, 1, 0x0409);
    WriteSetupLog(101);
    // The first 66 bytes are the two header lines: 21 for the timestamp with its line end and 45
    // for the version line.
    EXPECT_EQ(sim::FileBytes(LogPath).substr(0, 66),
              "03/05/2008 14:07:09\r\n[RAVILINK Serial Emulation Driver Ver.0.00]\r\n");
}

TEST_F(SetupLogTest, ReadOnlyStartFolderDropsTheRecordSilently)
{
    sim::MakeFolder(L"E:\\start");
    sim::SetDriveReadOnly(L'E', true);
    sim::SetCurrentFolder(L"E:\\start");
    WriteSetupLog(104);
    EXPECT_FALSE(sim::FileExists(L"E:\\start\\setup.log"));
    ExpectNothingLeftOpen();
}

TEST_F(SetupLogTest, LockedOrUnpositionableFileDropsTheRecord)
{
    sim::PutFile(LogPath, "kept");
    sim::HoldFile(LogPath, 0);
    WriteSetupLog(104);
    // The hold has to go before the second half, or the open would fail again and the seek would
    // not be reached.
    sim::ReleaseFile(LogPath);
    EXPECT_EQ(sim::FileBytes(LogPath), "kept");

    // Here the file opens but cannot be positioned at its end. Writing anyway would put the record
    // at offset 0, over "kept".
    sim::FailCall("SetFilePointer", ERROR_INVALID_PARAMETER);
    WriteSetupLog(104);
    EXPECT_EQ(sim::FileBytes(LogPath), "kept");
    ExpectNothingLeftOpen();
}

}  // namespace

namespace {

// setup.log planted as a link or a second name of another file: the other
// file keeps its bytes and the record is dropped.
TEST_F(SetupLogTest, NeverWritesThroughALinkOrASecondName)
{
    const std::wstring victim = L"C:\\Windows\\system32\\drivers\\etc\\hosts";
    struct Case {
        const char* what;
        std::function<void()> plant;
    } cases[] = {
        {"link", [&] { sim::MakeLink(LogPath, victim); }},
        {"link to a file not there yet", [] { sim::MakeLink(LogPath, L"C:\\Windows\\system32\\new.dll"); }},
        {"hard link", [&] { sim::MakeHardLink(LogPath, victim); }},
    };
    // Both rule sets are tried because they differ in whether an open can see the link itself or
    // lands on its target.
    for (sim::Rules rules : BothRuleSets)
        for (const Case& c : cases) {
            SCOPED_TRACE(RulesName(rules));
            // Reset comes first because it clears what the previous case set up, and the victim is
            // put in place before plant, since a hard link needs an existing file.
            sim::Reset();
            sim::SetRules(rules);
            sim::PutFile(victim, "127.0.0.1 localhost\r\n");
            c.plant();
            WriteSetupLog(104);
            EXPECT_EQ(sim::FileBytes(victim), "127.0.0.1 localhost\r\n") << c.what;
            // Matters for the link to a missing file, where an open that creates through the link
            // would make new.dll.
            EXPECT_FALSE(sim::FileExists(L"C:\\Windows\\system32\\new.dll")) << c.what;
            ExpectNothingLeftOpen();
        }
}

// Where Windows shows a link as itself, the record's open never reaches what a
// planted link leads to, not even to look.
TEST_F(SetupLogTest, ALinkedLogNeverOpensItsTarget)
{
    const std::wstring victim = L"C:\\Windows\\system32\\drivers\\etc\\hosts";
    sim::PutFile(victim, "127.0.0.1 localhost\r\n");
    sim::MakeLink(LogPath, victim);
    bool opened = false;
    // A close on the victim implies an earlier open, so the callback catches even an open that
    // only reads and leaves the bytes as they were.
    sim::OnNextClose(victim, [&opened] { opened = true; });
    WriteSetupLog(104);
    EXPECT_FALSE(opened);
    EXPECT_EQ(sim::FileBytes(victim), "127.0.0.1 localhost\r\n");
    ExpectNothingLeftOpen();
}

// A full disk cuts the record back to where it began, so the file keeps only
// whole records and the next one starts on a clean line.
TEST_F(SetupLogTest, ARecordIsWrittenWholeOrNotAtAll)
{
    WriteSetupLog(1603);
    const std::string first = sim::FileBytes(LogPath);
    ASSERT_FALSE(first.empty());

    // Ten bytes do not hold even the 21-byte timestamp line, so the record cannot fit whole.
    sim::LimitDiskSpace(10);
    WriteSetupLog(104);
    EXPECT_EQ(sim::FileBytes(LogPath), first);

    // Now there is room, but the next WriteFile fails once: the last two arguments are the calls
    // let through first and the calls that fail.
    sim::FailCall("WriteFile", ERROR_HANDLE_DISK_FULL, 0, 1);
    sim::LimitDiskSpace(1 << 20);
    WriteSetupLog(104);
    EXPECT_EQ(sim::FileBytes(LogPath), first);

    // With the fault used up, the same record goes in whole, directly after the first one, with no
    // remains of the two failed attempts between them.
    WriteSetupLog(1603);
    EXPECT_EQ(sim::FileBytes(LogPath), first + first);
    ExpectNothingLeftOpen();
}

}  // namespace

namespace {

// Concurrent copies: one writer holds setup.log (share mode 0) while it writes
// its record; another waits for it, about two seconds at most, in short pauses.
constexpr DWORD WaitBound = 2000;
const std::string Record104 = Header +
                              "ResultCode = 104 \r\nThis installer must be executed with administrator rights.\r\n";

// The first case has three opens refused with a sharing violation. In the second the first open
// reports no file although one exists, so creating it anew fails as well. Both must end in a
// normal append after the other copy's record.
TEST_F(SetupLogTest, AWriterWaitsForACopyThatHoldsTheLog)
{
    struct Case {
        const char* what;
        std::function<void()> arrange;
    } cases[] = {
        {"held by another copy for three attempts",
         [] { sim::FailCall("CreateFileW", ERROR_SHARING_VIOLATION, 0, 3); }},
        // Not there at the first look; another copy creates it before our CREATE_NEW.
        {"created by another copy between the two opens",
         [] { sim::FailCall("CreateFileW", ERROR_FILE_NOT_FOUND, 0, 1); }},
    };
    for (const Case& c : cases) {
        sim::Reset();
        sim::PutFile(LogPath, "other copy\r\n");
        c.arrange();
        WriteSetupLog(104);
        EXPECT_EQ(sim::FileBytes(LogPath), "other copy\r\n" + Record104) << c.what;
        // Some sleep shows that the writer paused instead of retrying at once. If each of the
        // three refusals costs one pause, the limit of 200 leaves about 66 ms for a pause.
        EXPECT_GT(sim::SleptMilliseconds(), 0u) << c.what;
        EXPECT_LE(sim::SleptMilliseconds(), 200u) << c.what << ": a pause is short";
        ExpectNothingLeftOpen();
    }
}

TEST_F(SetupLogTest, ALogHeldThroughoutIsGivenUpAfterTheBound)
{
    sim::PutFile(LogPath, "kept");
    sim::HoldFile(LogPath, 0);
    WriteSetupLog(104);
    EXPECT_EQ(sim::FileBytes(LogPath), "kept");
    // The total must lie between 1500 and 2000 ms: long enough to outlast another copy's write,
    // yet never beyond the bound.
    EXPECT_GE(sim::SleptMilliseconds(), WaitBound * 3 / 4);
    EXPECT_LE(sim::SleptMilliseconds(), WaitBound);
    ExpectNothingLeftOpen();
}

// A failure that waiting does not mend is not waited for.
TEST_F(SetupLogTest, AnOpenThatIsRefusedIsNotWaitedFor)
{
    sim::FailCall("CreateFileW", ERROR_ACCESS_DENIED);
    WriteSetupLog(104);
    EXPECT_EQ(sim::SleptMilliseconds(), 0u);
    EXPECT_FALSE(sim::FileExists(LogPath));
    ExpectNothingLeftOpen();
}

}  // namespace
