/*
 * Pins how the installed driver and the package's uninstall key are read: which install state,
 * version text, registration and uninstall string come back for a given simulated machine. Tests
 * arrange registry values and files through PackageMachine, the sim functions and the two short
 * helpers Driver and ImagePath, then call the detection functions and compare. Two tables carry
 * the single-step cases, one for the driver's state and one for the registration, which combines
 * that driver with the uninstall key. The remaining tests change the machine several times in one
 * body, or reset it between the rows of a local table. The machine has to be arranged before the
 * call under test, as detection works from what is there at that moment.
 */
#include <filesystem>

#include "package/detection.h"
#include "package_machine.h"
#include "case_names.h"

// Found by argument lookup, so failures name the state instead of dumping bytes.
void PrintTo(InstallState state, std::ostream* out)
{
    // The three values are 0, 0x1000 and 0x1001, too far apart to serve as indexes, so each is
    // matched by hand. 0x1000 prints as "NewerInstalled (4096)"; an unlisted value prints as "?"
    // with its number instead of reading outside the array.
    const char* names[] = {"None", "NewerInstalled", "OlderInstalled"};
    const int value = static_cast<int>(state);
    *out << (value == 0        ? names[0]
             : value == 0x1000 ? names[1]
             : value == 0x1001 ? names[2]
                               : "?")
         << " (" << value << ")";
}

void PrintTo(PackageRegistration registration, std::ostream* out)
{
    // Here the value itself is the index, so the names must stay in enumerator order from 0. A new
    // enumerator needs a name at its position, or the lookup runs past the end.
    const char* names[] = {"NotRegistered", "WithEarlierDriver", "WithoutDriver"};
    *out << names[static_cast<int>(registration)];
}

namespace {

using namespace pkg;

struct DriverCase {
    const char* what;
    // Called in the test body, not while the table is built, so it changes the machine of the test
    // that is running.
    std::function<void()> arrange;
    InstallState state;
    // Two different texts stand for failure: "0.0" when no usable ImagePath could be read, and an
    // empty text when a path was read but no version came from the file it names.
    const wchar_t* versionText;
};

class DriverStateTest : public PackageTest, public ::testing::WithParamInterface<DriverCase> {};

TEST_P(DriverStateTest, StateAndVersionTextComeFromTheServicesDriverFile)
{
    GetParam().arrange();
    EXPECT_EQ(DetectInstallState(), GetParam().state);
    EXPECT_EQ(GetDriverVersionText(), GetParam().versionText);
    // Placed after both calls so that it covers the two of them together.
    ExpectNothingLeftOpen();
}

// A second call replaces the driver put there before, which lets one test step through several
// versions. The braces at the call sites build the Version.
void Driver(const Version& version)
{
    PackageMachine::PutDriver(version);
}

// Writes the registry value and no file. Cases that use it together with Driver call it second, so
// the service points elsewhere while the driver's own file stays on disk.
void ImagePath(const std::wstring& text, DWORD type = REG_EXPAND_SZ)
{
    sim::SetRegString(HKEY_LOCAL_MACHINE, ServiceKey, L"ImagePath", text, type);
}

// A driver file whose ImagePath "\??\<file>" is `length` characters long.
std::wstring DriverFileForImagePathOf(size_t length)
{
    // The fixed parts are 4 + 3 + 1 + 10 = 18 characters. For 259 that leaves 241, split into
    // folder names of 120 and 121. A length below 20 would leave a folder name empty, and below 18
    // the unsigned subtraction wraps around.
    const size_t names = length - 18;  // "\??\" "C:\" "\" "\QxSer.sys" take the rest
    // The returned path lacks the four-character prefix, so it is 255 characters long for a length
    // of 259; callers put the prefix in front for the registry value.
    return L"C:\\" + std::wstring(names / 2, L'd') + L"\\" + std::wstring(names - names / 2, L'e') + L"\\QxSer.sys";
}

INSTANTIATE_TEST_SUITE_P(
    Drivers, DriverStateTest,
    ::testing::Values(DriverCase{"no service", [] {}, InstallState::None, L"0.0"},
                      DriverCase{"service without ImagePath", [] { sim::CreateRegKey(HKEY_LOCAL_MACHINE, ServiceKey); },
                                 InstallState::None, L"0.0"},
                      DriverCase{"same version",
                                 [] {
                                     Driver({2, 0, 8, 0});
                                 },
                                 InstallState::None, L"2.0.8.0"},
                      DriverCase{"newer build",
                                 [] {
                                     Driver({2, 0, 9, 0});
                                 },
                                 InstallState::NewerInstalled, L"2.0.9.0"},
                      DriverCase{"newer last field",
                                 [] {
                                     Driver({2, 0, 8, 1});
                                 },
                                 InstallState::NewerInstalled, L"2.0.8.1"},
                      DriverCase{"newer major",
                                 [] {
                                     // The leftmost difference wins: 3 beats 2 although the third
                                     // field, 0, is below 8.
                                     Driver({3, 0, 0, 0});
                                 },
                                 InstallState::NewerInstalled, L"3.0.0.0"},
                      DriverCase{"older build",
                                 [] {
                                     Driver({2, 0, 7, 0});
                                 },
                                 InstallState::OlderInstalled, L"2.0.7.0"},
                      DriverCase{"earlier edition",
                                 [] {
                                     // Older because 1 is below 2; the second field, 5 against 0,
                                     // no longer matters.
                                     Driver({1, 5, 0, 0});
                                 },
                                 InstallState::OlderInstalled, L"1.5.0.0"},
                      DriverCase{"exactly 1.0",
                                 [] {
                                     // The lower neighbour of the next row: a first field of 1 is
                                     // enough to count as an installed older driver, even with
                                     // zeros behind it.
                                     Driver({1, 0, 0, 0});
                                 },
                                 InstallState::OlderInstalled, L"1.0.0.0"},
                      DriverCase{"older with version number 0.0",
                                 [] {
                                     Driver({0, 0, 3, 0});
                                 },
                                 InstallState::None, L"0.0.3.0"},
                      DriverCase{"driver file deleted",
                                 [] {
                                     Driver({1, 5, 0, 0});
                                     // The service and its ImagePath stay behind, so a path is
                                     // read and the text is empty rather than "0.0". HostPath is
                                     // needed because std::filesystem works on the host's disk,
                                     // not on simulated paths.
                                     std::filesystem::remove(sim::HostPath(DriverFile));
                                 },
                                 InstallState::None, L""},
                      DriverCase{"driver file without a version",
                                 [] {
                                     // Value and file are laid down separately, since Driver would
                                     // supply a file that has a version.
                                     ImagePath(ServiceImagePath);
                                     sim::PutFile(DriverFile, "MZ no resources");
                                 },
                                 InstallState::None, L""},
                      DriverCase{"ImagePath without the NT prefix",
                                 [] {
                                     Driver({1, 5, 0, 0});
                                     ImagePath(L"system32\\DRIVERS\\QxSer.sys");
                                 },
                                 InstallState::None, L""},
                      DriverCase{"any four characters are the prefix",
                                 [] {
                                     Driver({2, 0, 7, 0});
                                     ImagePath(L"abcd" + DriverFile, REG_SZ);
                                 },
                                 InstallState::OlderInstalled, L"2.0.7.0"},
                      DriverCase{"ImagePath of four characters", [] { ImagePath(L"\\??\\"); }, InstallState::None, L""},
                      DriverCase{"ImagePath of two characters", [] { ImagePath(L"C:"); }, InstallState::None, L""},
                      DriverCase{"ImagePath filling the buffer",
                                 [] {
                                     // With its terminating null a value of 259 characters takes
                                     // 260, the most that fits.
                                     const std::wstring file = DriverFileForImagePathOf(259);
                                     ImagePath(L"\\??\\" + file);
                                     sim::PutVersionedFile(file, VersionInfo({1, 2, 0, 0}));
                                 },
                                 InstallState::OlderInstalled, L"1.2.0.0"},
                      DriverCase{"ImagePath longer than the buffer",
                                 [] {
                                     // One character more than the row above and otherwise the
                                     // same, with a versioned file in place, so the length alone
                                     // explains the result. It ends as if there were no ImagePath:
                                     // "0.0", not an empty text.
                                     const std::wstring file = DriverFileForImagePathOf(260);
                                     ImagePath(L"\\??\\" + file);
                                     sim::PutVersionedFile(file, VersionInfo({1, 2, 0, 0}));
                                 },
                                 InstallState::None, L"0.0"},
                      DriverCase{"not an administrator: the service key stays shut",
                                 [] {
                                     // Would give NewerInstalled if the key could be read, so None
                                     // can't come from the version itself.
                                     Driver({2, 0, 9, 0});
                                     // S-1-1-0 is the Everyone group; with no administrators group
                                     // in the token the outcome is that of a missing service.
                                     sim::SetProcessTokenGroups({{L"S-1-1-0", SE_GROUP_ENABLED}});
                                 },
                                 InstallState::None, L"0.0"}),
    NamedByPrintTo());

class DetectionTest : public PackageTest {};

TEST_F(DetectionTest, EveryCallReadsTheMachineAfresh)
{
    // Asked before there is a driver, so an answer remembered from this call would show up in the
    // checks below.
    EXPECT_EQ(GetDriverVersionText(), L"0.0");
    Driver({1, 5, 0, 0});
    EXPECT_EQ(DetectInstallState(), InstallState::OlderInstalled);
    EXPECT_EQ(GetDriverVersionText(), L"1.5.0.0");
    Driver({2, 0, 9, 0});
    EXPECT_EQ(DetectInstallState(), InstallState::NewerInstalled);
    EXPECT_EQ(GetDriverVersionText(), L"2.0.9.0");
}

TEST_F(DetectionTest, ComparesWithTheProgramsOwnFileVersion)
{
    // Takes away the version resource of the running module, leaving the file written next to
    // supply the program's version.
    sim::RemoveModuleResource(RT_VERSION, 1, 0x0409);
    sim::PutVersionedFile(ProgramFolder + L"\\setup.exe", VersionInfo({2, 1, 0, 0}));
    Driver({2, 0, 9, 0});
    EXPECT_EQ(DetectInstallState(), InstallState::OlderInstalled);
    Driver({2, 1, 0, 0});
    EXPECT_EQ(DetectInstallState(), InstallState::None);
}

struct RegistrationCase {
    const char* what;
    std::function<void()> driver;
    // Stands for the UninstallString value, not just for the key; the key without that value does
    // not count as a registration.
    bool uninstallKey;
    PackageRegistration expected;
};

void PrintTo(const RegistrationCase& c, std::ostream* out)
{
    *out << c.what << (c.uninstallKey ? ", package key" : ", no package key");
}

class RegistrationTest : public PackageTest, public ::testing::WithParamInterface<RegistrationCase> {};

TEST_P(RegistrationTest, RegistrationDependsOnKeyAndDriverVersion)
{
    GetParam().driver();
    if (GetParam().uninstallKey)
        sim::SetRegString(HKEY_LOCAL_MACHINE, UninstallKey, L"UninstallString", RegisteredUninstallString);
    EXPECT_EQ(ReadPackageRegistration(), GetParam().expected);
    ExpectNothingLeftOpen();
}

const auto NoDriver = [] {};
// A service whose ImagePath is well formed but whose file was never put on disk.
const auto MissingDriverFile = [] { ImagePath(ServiceImagePath); };

INSTANTIATE_TEST_SUITE_P(
    Registrations, RegistrationTest,
    ::testing::Values(RegistrationCase{"no driver", NoDriver, true, PackageRegistration::WithoutDriver},
                      RegistrationCase{"no driver", NoDriver, false, PackageRegistration::NotRegistered},
                      RegistrationCase{"service without driver file", MissingDriverFile, true,
                                       PackageRegistration::WithoutDriver},
                      RegistrationCase{"driver 0.0.3.0",
                                       [] {
                                           // Counts as no driver here too, in line with the None
                                           // it gives in the driver table.
                                           Driver({0, 0, 3, 0});
                                       },
                                       true, PackageRegistration::WithoutDriver},
                      RegistrationCase{"driver 1.0.0.0",
                                       [] {
                                           Driver({1, 0, 0, 0});
                                       },
                                       true, PackageRegistration::WithEarlierDriver},
                      RegistrationCase{"driver 1.2.0.0",
                                       [] {
                                           Driver({1, 2, 0, 0});
                                       },
                                       true, PackageRegistration::WithEarlierDriver},
                      RegistrationCase{"driver 1.2.0.0",
                                       [] {
                                           Driver({1, 2, 0, 0});
                                       },
                                       false, PackageRegistration::NotRegistered},
                      RegistrationCase{"driver 2.0.8.0",
                                       [] {
                                           Driver({2, 0, 8, 0});
                                       },
                                       true, PackageRegistration::NotRegistered},
                      RegistrationCase{"driver 3.0.0.0",
                                       [] {
                                           Driver({3, 0, 0, 0});
                                       },
                                       true, PackageRegistration::NotRegistered}),
    NamedByPrintTo());

// The package writes its own values into the uninstall key early in its run;
// only the Windows Installer's registration at its end makes it registered.
TEST_F(DetectionTest, AKeyWithoutTheInstallersRegistrationIsNotRegistered)
{
    sim::SetRegString(HKEY_LOCAL_MACHINE, UninstallKey, L"Path", InstallFolder);
    sim::SetRegDword(HKEY_LOCAL_MACHINE, UninstallKey, L"NoRepair", 1);
    EXPECT_EQ(ReadPackageRegistration(), PackageRegistration::NotRegistered);
    EXPECT_FALSE(IsPackageRegistered());
    // This value is the sole difference from the checks above, and it turns both answers. With no
    // driver on the machine the registration is WithoutDriver, which IsPackageRegistered counts as
    // registered.
    sim::SetRegString(HKEY_LOCAL_MACHINE, UninstallKey, L"UninstallString", RegisteredUninstallString);
    EXPECT_EQ(ReadPackageRegistration(), PackageRegistration::WithoutDriver);
    EXPECT_TRUE(IsPackageRegistered());
    ExpectNothingLeftOpen();
}

// ImagePath values that name no disk file: a device (a serial port waits for
// bytes that never come), a folder or nothing. Each reads as an absent driver,
// and no read reaches the device.
TEST_F(DetectionTest, AnImagePathNamingNoDiskFileIsAnAbsentDriver)
{
    struct Case {
        const char* what;
        std::wstring imagePath;
        InstallState state;
        const wchar_t* versionText;
        PackageRegistration registration;
    } cases[] = {
        {"the driver", ServiceImagePath, InstallState::OlderInstalled, L"1.5.0.0",
         PackageRegistration::WithEarlierDriver},
        {"a missing file", L"\\??\\" + SystemFolder + L"\\drivers\\gone.sys", InstallState::None, L"",
         PackageRegistration::WithoutDriver},
        {"a folder", L"\\??\\" + SystemFolder + L"\\drivers", InstallState::None, L"",
         PackageRegistration::WithoutDriver},
        {"a bare device name", L"\\??\\COM1", InstallState::None, L"", PackageRegistration::WithoutDriver},
        {"a device name in a folder", L"\\??\\C:\\x\\COM1", InstallState::None, L"",
         PackageRegistration::WithoutDriver},
        {"a device name as the driver's file", L"\\??\\" + SystemFolder + L"\\drivers\\com1.sys", InstallState::None,
         L"", PackageRegistration::WithoutDriver},
        {"the null device", L"\\??\\" + SystemFolder + L"\\drivers\\NUL", InstallState::None, L"",
         PackageRegistration::WithoutDriver},
        {"the device namespace", L"\\??\\\\\\.\\COM1", InstallState::None, L"", PackageRegistration::WithoutDriver},
    };
    for (const Case& c : cases) {
        // Registry values, files and devices of the previous row would otherwise carry over.
        ResetMachine();
        // The names have to lead to real devices in the simulation, or a read that wrongly opens
        // them would go unnoticed by the BlockedReads check.
        sim::SetDosDevice(L"COM1", {L"\\Device\\Serial0"});
        sim::SetDosDevice(L"NUL", {L"\\Device\\Null"});
        Driver({1, 5, 0, 0});
        ImagePath(c.imagePath);
        sim::SetRegString(HKEY_LOCAL_MACHINE, UninstallKey, L"UninstallString", RegisteredUninstallString);
        EXPECT_EQ(DetectInstallState(), c.state) << c.what;
        EXPECT_EQ(GetDriverVersionText(), c.versionText) << c.what;
        EXPECT_EQ(ReadPackageRegistration(), c.registration) << c.what;
        EXPECT_TRUE(sim::BlockedReads().empty()) << c.what;
        ExpectNothingLeftOpen();
    }
}

TEST_F(DetectionTest, UninstallStringIsReturnedAsStored)
{
    machine.PutInstalledPackage();
    EXPECT_EQ(GetUninstallString(), RegisteredUninstallString);

    // 20 characters of folder plus 239 make 259, which with the terminating null is the longest
    // value that comes back. The 260-character case in the next test is refused.
    const std::wstring longest = L"C:\\Windows\\system32\\" + std::wstring(239, L'x');  // 259 characters
    sim::SetRegString(HKEY_LOCAL_MACHINE, UninstallKey, L"UninstallString", longest);
    EXPECT_EQ(GetUninstallString(), longest);
    ExpectNothingLeftOpen();
}

TEST_F(DetectionTest, MissingOrUnfittingUninstallStringGivesEmptyText)
{
    struct Case {
        const char* what;
        std::function<void()> arrange;
    } cases[] = {
        {"no uninstall key", [] {}},
        {"key without the value", [] { sim::SetRegDword(HKEY_LOCAL_MACHINE, UninstallKey, L"NoRepair", 1); }},
        {"value of 260 characters",
         [] {
             // Pads a valid command line with spaces to exactly 260 characters. A cut-off copy
             // would still look usable, so the empty result shows that an oversized value is
             // dropped whole, not shortened.
             sim::SetRegString(HKEY_LOCAL_MACHINE, UninstallKey, L"UninstallString",
                               RegisteredUninstallString + std::wstring(260 - RegisteredUninstallString.size(), L' '));
         }},
    };
    for (const Case& c : cases) {
        // The first row needs a machine without the uninstall key, and the second a key without
        // UninstallString, so nothing may remain from an earlier test step.
        ResetMachine();
        c.arrange();
        EXPECT_EQ(GetUninstallString(), L"") << c.what;
        ExpectNothingLeftOpen();
    }
}

}  // namespace
