/*
 * Checks how a version is read from a file, turned into a number and compared with another. The
 * fixture tests work on simulated files, devices and failing calls, and look at the returned text,
 * the call counts and what is left open. A failed read returns false and leaves the caller's text
 * as it was, while the program's own version and the comparison then fall back to zero. The number
 * functions need no simulation, so their tests use plain TEST.
 */
#include <climits>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <cstring>

#include "sim_test.h"
#include "sys/file_version.h"

namespace {

class FileVersionTest : public SimTest {
  protected:
    // Returns the path it was given, so that a call can stand directly as an argument of the
    // function under test.
    static std::wstring PutVersion(const std::wstring& path, WORD a, WORD b, WORD c, WORD d)
    {
        sim::FileVersionInfo info;
        info.fields[0] = a;
        info.fields[1] = b;
        info.fields[2] = c;
        info.fields[3] = d;
        sim::PutVersionedFile(path, info);
        return path;
    }
};

TEST_F(FileVersionTest, OwnVersionComesFromTheProgramsResource)
{
    EXPECT_EQ(GetFileVersionText(), L"2.0.8.0");
    EXPECT_DOUBLE_EQ(VersionNumber(GetFileVersionText()), 2.0);
    EXPECT_EQ(MajorVersion(VersionNumber(GetFileVersionText())), 2);
}

TEST_F(FileVersionTest, OwnVersionFromTheStringTableWhenNoFixedInformation)
{
    sim::FileVersionInfo info;
    // Without the fixed fields the reader has to fall back to the version string, which it hands
    // back as written. GetFileVersionText gives the same version with dots in place of the commas
    // and blanks.
    info.hasFixedInfo = false;
    info.fileVersionString = L"2, 0, 8, 0";
    sim::PutVersionedFile(L"C:\\Setup\\setup.exe", info);
    sim::RemoveModuleResource(RT_VERSION, 1, 0x0409);
    sim::SetModulePath(L"C:\\Setup\\setup.exe");
    // The module's own resource is gone; the file on disk is what is read.
    std::wstring raw;
    EXPECT_TRUE(ReadVersionResource(L"C:\\Setup\\setup.exe", raw));
    EXPECT_EQ(raw, L"2, 0, 8, 0");
    EXPECT_EQ(GetFileVersionText(), L"2.0.8.0");
}

// A program path cut to the buffer names another file, one anybody may have
// put there: its version is never taken for the program's.
TEST_F(FileVersionTest, ProgramPathThatDoesNotFitGivesNoVersion)
{
    std::wstring module = L"C:\\Setup";
    // Each round adds 31 characters to the first 8, so the loop ends at 287, and the file name
    // brings the path to 297.
    while (module.size() < MAX_PATH + 20)
        module += L"\\" + std::wstring(30, L'd');
    module += L"\\setup.exe";
    sim::SetModulePath(module);
    PutVersion(module.substr(0, MAX_PATH - 1), 9, 9, 9, 9);
    std::wstring path;
    EXPECT_FALSE(ReadProgramPath(path));
    EXPECT_EQ(GetFileVersionText(), L"0");
    EXPECT_EQ(sim::CallCount("GetFileVersionInfoW"), 0);
}

TEST_F(FileVersionTest, UnreadableOwnVersionIsZero)
{
    sim::RemoveModuleResource(RT_VERSION, 1, 0x0409);
    EXPECT_EQ(GetFileVersionText(), L"0");
}

TEST_F(FileVersionTest, ReadVersionResourceLeavesTheTextWhenThereIsNone)
{
    // One variable serves all four failing reads, so a write by an earlier one still shows in a
    // later check.
    std::wstring text = L"untouched";
    EXPECT_FALSE(ReadVersionResource(L"C:\\nothing.sys", text));
    EXPECT_EQ(text, L"untouched");

    sim::PutFile(L"C:\\plain.sys", "not an image");
    EXPECT_FALSE(ReadVersionResource(L"C:\\plain.sys", text));
    EXPECT_EQ(text, L"untouched");

    sim::FileVersionInfo noFileVersion;
    noFileVersion.hasFixedInfo = false;
    sim::PutVersionedFile(L"C:\\strings.sys", noFileVersion);
    EXPECT_FALSE(ReadVersionResource(L"C:\\strings.sys", text));

    // The string is there, but its block is named after a language and code page. With no
    // translation entry the reader cannot tell which block to ask for.
    sim::FileVersionInfo noTranslation;
    noTranslation.hasFixedInfo = false;
    noTranslation.hasTranslation = false;
    noTranslation.fileVersionString = L"1, 2";
    sim::PutVersionedFile(L"C:\\notrans.sys", noTranslation);
    EXPECT_FALSE(ReadVersionResource(L"C:\\notrans.sys", text));
    EXPECT_EQ(text, L"untouched");
}

TEST_F(FileVersionTest, StringVersionOfAnotherTranslation)
{
    sim::FileVersionInfo info;
    info.hasFixedInfo = false;
    info.fileVersionString = L"3, 20, 2, 0";
    // The block name has to be built from the file's own translation entry, here 041103a4 in
    // hexadecimal, so a fixed 040904b0 would find nothing.
    info.language = 0x0411;
    info.codePage = 932;
    sim::PutVersionedFile(L"C:\\ja.sys", info);
    std::wstring text;
    EXPECT_TRUE(ReadVersionResource(L"C:\\ja.sys", text));
    EXPECT_EQ(text, L"3, 20, 2, 0");
}

TEST_F(FileVersionTest, FixedInformationFieldsUseAll16Bits)
{
    std::wstring text;
    // Values above 32767 catch a signed reading: as signed 16-bit numbers 65535 would come out as
    // -1 and 40000 as -25536.
    EXPECT_TRUE(ReadVersionResource(PutVersion(L"C:\\big.sys", 65535, 1, 40000, 7), text));
    EXPECT_EQ(text, L"65535.1.40000.7");
}

// The expected value is for first against second and must be -1, 0 or 1, because the test negates
// it for the swapped order.
struct CompareCase {
    WORD first[4];
    WORD second[4];
    int expected;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// CompareCase.
void PrintTo(const CompareCase& c, std::ostream* out)
{
    *out << c.first[0] << '.' << c.first[1] << '.' << c.first[2] << '.' << c.first[3] << " against " << c.second[0]
         << '.' << c.second[1] << '.' << c.second[2] << '.' << c.second[3];
}

class CompareVersionsTest : public FileVersionTest, public ::testing::WithParamInterface<CompareCase> {};

TEST_P(CompareVersionsTest, FirstDifferingFieldDecidesNumerically)
{
    const CompareCase& c = GetParam();
    const auto a = PutVersion(L"C:\\a.sys", c.first[0], c.first[1], c.first[2], c.first[3]);
    const auto b = PutVersion(L"C:\\b.sys", c.second[0], c.second[1], c.second[2], c.second[3]);
    EXPECT_EQ(CompareFileVersions(a, b), c.expected);
    EXPECT_EQ(CompareFileVersions(b, a), -c.expected);
}

// The rows with 10 against 9 fail if fields are compared as text, where "10" sorts before "9". The
// last row also fails if the versions are compared through VersionNumber, which makes them 1.1 and
// 1.9.
INSTANTIATE_TEST_SUITE_P(Versions, CompareVersionsTest,
                         ::testing::Values(CompareCase{{2, 0, 8, 0}, {2, 0, 8, 0}, 0},
                                           CompareCase{{2, 0, 8, 0}, {2, 0, 8, 1}, -1},
                                           CompareCase{{3, 0, 0, 0}, {2, 9, 9, 9}, 1},
                                           CompareCase{{2, 0, 10, 0}, {2, 0, 9, 0}, 1},
                                           CompareCase{{1, 10, 3, 0}, {1, 9, 0, 0}, 1}),
                         NamedByPrintTo());

TEST_F(FileVersionTest, UnreadableVersionsCompareAsOneZeroField)
{
    const auto v2080 = PutVersion(L"C:\\v.sys", 2, 0, 8, 0);
    const auto v0123 = PutVersion(L"C:\\w.sys", 0, 1, 2, 3);
    EXPECT_EQ(CompareFileVersions(L"C:\\missing.sys", v2080), -1);
    EXPECT_EQ(CompareFileVersions(v2080, L"C:\\missing.sys"), 1);
    EXPECT_EQ(CompareFileVersions(L"C:\\missing.sys", L"C:\\gone.sys"), 0);
    EXPECT_EQ(CompareFileVersions(L"C:\\missing.sys", v0123), 0);
}

TEST_F(FileVersionTest, StringVersionComparesAsOneField)
{
    sim::FileVersionInfo info;
    info.hasFixedInfo = false;
    info.fileVersionString = L"2, 0, 8, 0";
    sim::PutVersionedFile(L"C:\\s.sys", info);
    EXPECT_EQ(CompareFileVersions(L"C:\\s.sys", PutVersion(L"C:\\f.sys", 2, 9, 9, 9)), 0);
    EXPECT_EQ(CompareFileVersions(L"C:\\s.sys", PutVersion(L"C:\\g.sys", 3, 0, 0, 0)), -1);
}

TEST(VersionNumber, LongestLeadingDecimalNumber)
{
    EXPECT_DOUBLE_EQ(VersionNumber(L"2.0.8.0"), 2.0);
    EXPECT_DOUBLE_EQ(VersionNumber(L"1.10.3.0"), 1.1);
    EXPECT_DOUBLE_EQ(VersionNumber(L"1.9.0.0"), 1.9);
    // As a decimal number 1.10 is less than 1.9, so this value cannot order versions;
    // CompareFileVersions puts the same two the other way round.
    EXPECT_LT(VersionNumber(L"1.10.3.0"), VersionNumber(L"1.9.0.0"));
    EXPECT_DOUBLE_EQ(VersionNumber(L"2, 0, 8, 0"), 2.0);
    EXPECT_DOUBLE_EQ(VersionNumber(L"  3.25abc"), 3.25);
    EXPECT_DOUBLE_EQ(VersionNumber(L""), 0.0);
    EXPECT_DOUBLE_EQ(VersionNumber(L"0"), 0.0);
    EXPECT_DOUBLE_EQ(VersionNumber(L"0.0"), 0.0);
    EXPECT_DOUBLE_EQ(VersionNumber(L"0.0.3.0"), 0.0);
    EXPECT_DOUBLE_EQ(VersionNumber(L"version 2"), 0.0);
    EXPECT_DOUBLE_EQ(VersionNumber(L".5"), 0.5);
    EXPECT_DOUBLE_EQ(VersionNumber(L"-1.5"), -1.5);
}

TEST(VersionNumber, AgreesWithTheCLibrarysConversion)
{
    // The hard cases are 4503599627370497, which is 2^52 + 1 and needs every bit of a double's
    // mantissa, and the twenty nines, which overflow a 64-bit integer.
    const char* texts[] = {"2.08",
                           "2.09",
                           "2.0",
                           "1.10",
                           "0.1",
                           "0.3",
                           "65535.65535",
                           "3.14159265358979",
                           "123456789012345",
                           "-0.25",
                           "+7.5",
                           "0.000123",
                           "00012.500",
                           "4503599627370497",
                           "1.7976931348623157",
                           "99999999999999999999",
                           "2."};
    for (const char* text : texts) {
        const std::wstring wide(text, text + std::strlen(text));
        // EXPECT_EQ and not EXPECT_DOUBLE_EQ: the result must be the very same double, with no
        // tolerance in the last bits.
        EXPECT_EQ(VersionNumber(wide), std::strtod(text, nullptr)) << text;
    }
}

TEST(MajorVersion, FloorOfTheNumber)
{
    EXPECT_EQ(MajorVersion(2.0), 2);
    EXPECT_EQ(MajorVersion(1.9), 1);
    EXPECT_EQ(MajorVersion(0.0), 0);
    // Floor, not truncation: a plain cast to int would turn -0.5 into 0.
    EXPECT_EQ(MajorVersion(-0.5), -1);
    EXPECT_EQ(MajorVersion(-1.0), -1);
    // The floor is -2147483648, which still just fits an int.
    EXPECT_EQ(MajorVersion(-2147483647.5), INT_MIN);
    // A version text of many digits: held at the ends of int, never wrapped.
    EXPECT_EQ(MajorVersion(1e300), INT_MAX);
    EXPECT_EQ(MajorVersion(-1e300), INT_MIN);
    // Converting a NaN to int is undefined in C++, so it needs a case of its own before the
    // conversion.
    EXPECT_EQ(MajorVersion(std::nan("")), 0);
}

// The version functions come from the system folder's version.dll by full
// path: a version.dll beside the program is never the one asked for.
TEST_F(FileVersionTest, VersionFunctionsComeFromTheSystemFoldersDll)
{
    PutVersion(L"C:\\Windows\\system32\\drivers\\QxSer.sys", 2, 0, 8, 0);
    sim::PutFile(L"C:\\Setup\\version.dll", "planted");
    std::wstring text;
    EXPECT_TRUE(ReadVersionResource(L"C:\\Windows\\system32\\drivers\\QxSer.sys", text));
    EXPECT_EQ(text, L"2.0.8.0");
    for (const std::wstring& name : sim::LoadedLibraries())
        EXPECT_EQ(name, L"C:\\Windows\\system32\\version.dll");
    // Equal counts mean each load of the library is paired with a release.
    EXPECT_EQ(sim::CallCount("LoadLibraryW"), sim::CallCount("FreeLibrary"));
    ExpectNothingLeftOpen();
}

TEST_F(FileVersionTest, WithoutVersionDllNoVersionIsRead)
{
    // The module's own version resource stays in place here, so the "0" below shows that the
    // program's version is read through version.dll too.
    sim::FailCall("LoadLibraryW", ERROR_MOD_NOT_FOUND);
    std::wstring text = L"untouched";
    EXPECT_FALSE(ReadVersionResource(L"C:\\Setup\\setup.exe", text));
    EXPECT_EQ(text, L"untouched");
    EXPECT_EQ(GetFileVersionText(), L"0");
}

// Only a disk file is read: a device behind the name would hold the read
// until it sends bytes, which a serial port may never do.
TEST_F(FileVersionTest, OnlyADiskFileIsRead)
{
    const std::wstring driver = L"C:\\Windows\\system32\\drivers\\QxSer.sys";
    // The field read is the expected return value and also picks the expected text. The row with
    // the unshared driver file still expects a read, so the disk-file check must not ask for
    // access that such a hold refuses.
    struct Case {
        const char* what;
        std::wstring path;
        std::function<void()> arrange;
        bool read;
    } cases[] = {
        {"a driver file", driver, [] {}, true},
        {"a driver file another program holds unshared", driver, [&] { sim::HoldFile(driver, 0); }, true},
        {"a bare device name", L"COM1", [] {}, false},
        {"a device name in a folder", L"C:\\Windows\\system32\\drivers\\COM1", [] {}, false},
        {"a device name with an extension", L"C:\\Windows\\system32\\drivers\\com1.sys", [] {}, false},
        {"the device namespace", L"\\\\.\\COM1", [] {}, false},
        {"a folder", L"C:\\Windows\\system32\\drivers", [] {}, false},
        {"a missing file", L"C:\\Windows\\system32\\drivers\\gone.sys", [] {}, false},
        {"the type cannot be told", driver, [] { sim::FailCall("GetFileType", ERROR_INVALID_HANDLE); }, false},
        {"the file does not open", driver, [] { sim::FailCall("CreateFileW", ERROR_ACCESS_DENIED); }, false},
    };
    for (const Case& c : cases) {
        // Held files and failing calls of one row must not reach the next, so the device and the
        // driver file are set up again each time. The row's own change comes last, when the file
        // it may hold exists.
        sim::Reset();
        sim::SetDosDevice(L"COM1", {L"\\Device\\Serial0"});
        PutVersion(driver, 2, 0, 8, 0);
        c.arrange();
        std::wstring text = L"untouched";
        EXPECT_EQ(ReadVersionResource(c.path, text), c.read) << c.what;
        EXPECT_EQ(text, c.read ? L"2.0.8.0" : L"untouched") << c.what;
        EXPECT_TRUE(sim::BlockedReads().empty()) << c.what;
        ExpectNothingLeftOpen();
    }
}

TEST_F(FileVersionTest, ADeviceComparesAsAnUnreadableVersion)
{
    sim::SetDosDevice(L"COM1", {L"\\Device\\Serial0"});
    // A device counts as the single field 0, so the program's file is the higher one on either
    // side.
    EXPECT_EQ(CompareFileVersions(L"C:\\x\\COM1", L"C:\\Setup\\setup.exe"), -1);
    EXPECT_EQ(CompareFileVersions(L"C:\\Setup\\setup.exe", L"\\\\.\\COM1"), 1);
    EXPECT_TRUE(sim::BlockedReads().empty());
    ExpectNothingLeftOpen();
}

TEST(MajorVersion, NumbersBeyondTheIntRangeAreHeld)
{
    // Both steps together: the text becomes about 1e20, far above the largest int, and is held
    // there.
    EXPECT_EQ(MajorVersion(VersionNumber(L"99999999999999999999.0")), 2147483647);
    // Written as a subtraction because 2147483648 does not fit an int, so the negated literal
    // would have another type.
    EXPECT_EQ(MajorVersion(VersionNumber(L"-99999999999999999999")), -2147483647 - 1);
    EXPECT_EQ(MajorVersion(VersionNumber(L"1.9.0.0")), 1);
    EXPECT_EQ(MajorVersion(-0.5), -1);
    EXPECT_EQ(MajorVersion(-1.0), -1);
    EXPECT_EQ(MajorVersion(-2147483647.5), INT_MIN);
    // A version text of many digits: held at the ends of int, never wrapped.
    EXPECT_EQ(MajorVersion(1e300), INT_MAX);
    EXPECT_EQ(MajorVersion(-1e300), INT_MIN);
    EXPECT_EQ(MajorVersion(std::nan("")), 0);
}

}  // namespace
