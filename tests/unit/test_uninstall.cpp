/*
 * Runs the uninstall against a simulated machine and compares the result code, the child command
 * lines in their order, and what is left in the registry and on disk. The plain mode runs one
 * removal through MsiExec.exe. The ZENTA mode first repairs the package to bring back the ZENTA
 * setup program, then removes the package, then starts that program with -u2. A step that fails
 * stops the ones after it and picks the code: 1001 for the repair, 306 for the removal, 305 for
 * the ZENTA setup. Tests that need a second machine state call ResetMachine and set it up again.
 */
#include <filesystem>

#include "package/uninstall.h"
#include "case_names.h"
#include "package_machine.h"

namespace {

using namespace pkg;

// The expected line is made from the registered uninstall command: the program gets the system
// folder in front, its /I becomes /x, and /qn goes at the end. A run with a log adds " /l*
// setupAllLog.log" after that.
const std::wstring Removal = SystemFolder + L"\\MsiExec.exe /x" + ProductCode + L" /qn";
// The quotes keep a package path with blanks in one piece. In REINSTALLMODE the v makes the
// installer take the package from this file instead of its cached copy, and the o puts back files
// that are missing or older.
const std::wstring Repair = Msiexec + L" /i \"" + PackageFile + L"\" /qn REINSTALL=ALL REINSTALLMODE=vomus";
const std::wstring ZentaRemoval = L"\"" + ZentaSetup + L"\" -u2";

class UninstallTest : public PackageTest {
  protected:
    void SetUp() override
    {
        PackageTest::SetUp();
        Installed();
    }
    void Installed(const Version& driver = {2, 0, 8, 0})
    {
        machine.PutInstalledPackage(driver);
        // The record and the port database must agree on port 3, so that the removal has a
        // reservation to release: 0x04 has only its third bit set. The length 4 is needed because
        // the text holds zero bytes; without it the string would end after the first byte.
        sim::SetRegDword(HKEY_LOCAL_MACHINE, PortRecordKey, L"PXPort", 3);
        PackageMachine::PutComDb(std::string("\x04\0\0\0", 4));
    }
};

TEST_F(UninstallTest, RemovalWithLogRemovesThePackageAndItsLeftovers)
{
    // This file makes TempDir exist before the run, so the folder check at the end shows a real
    // deletion and not a folder that was never there.
    sim::PutFile(TempDir + L"\\USBDrv\\ztusb.sys", "left by the package");
    EXPECT_EQ(RunUninstall(RunMode::Uninstall, true), ResultSuccess);
    EXPECT_EQ(PackageMachine::ChildCommands(), std::vector<std::wstring>{Removal + L" /l* setupAllLog.log"});
    EXPECT_FALSE(PackageMachine::PackageRegistered());
    EXPECT_FALSE(PackageMachine::ServiceRegistered());
    EXPECT_FALSE(PackageMachine::PortReserved(3));
    EXPECT_FALSE(sim::FileExists(InstallerLog));
    EXPECT_FALSE(sim::FolderExists(TempDir));
    ExpectNothingLeftOpen();
}

TEST_F(UninstallTest, RemovalWithoutLogEndsWithQuietOption)
{
    // Without a log option the removal is not asked to write a log, so the file stands for one
    // left by an earlier run.
    sim::PutFile(InstallerLog, "earlier log");
    EXPECT_EQ(RunUninstall(RunMode::Uninstall, false), ResultSuccess);
    EXPECT_EQ(PackageMachine::ChildCommands(), std::vector<std::wstring>{Removal});
    EXPECT_FALSE(sim::FileExists(InstallerLog));  // a leftover goes after a success all the same
}

// The order of the three commands matters. The ZENTA setup program is not on disk at the start, so
// the repair has to restore it from the package before the removal takes the package away. It then
// runs from TempDir, which is why that folder can be deleted only after the last command.
TEST_F(UninstallTest, WithZentaDriverRepairsRemovesThenRunsItsSetup)
{
    sim::SetRegString(HKEY_LOCAL_MACHINE, ZentaServiceKey, L"ImagePath", L"\\SystemRoot\\System32\\drivers\\ztusb.sys");
    ASSERT_FALSE(sim::FileExists(ZentaSetup));  // the install run deleted TEMPDIR
    EXPECT_EQ(RunUninstall(RunMode::UninstallWithZenta, true), ResultSuccess);
    EXPECT_EQ(PackageMachine::ChildCommands(),
              (std::vector<std::wstring>{Repair, Removal + L" /l* setupAllLog.log", ZentaRemoval}));
    EXPECT_FALSE(sim::RegKeyExists(HKEY_LOCAL_MACHINE, ZentaServiceKey));
    EXPECT_FALSE(PackageMachine::PackageRegistered());
    EXPECT_FALSE(sim::FileExists(PackageFile));
    EXPECT_FALSE(sim::FolderExists(TempDir));
    EXPECT_FALSE(sim::FileExists(InstallerLog));
    ExpectNothingLeftOpen();
}

// Names a standard program of the user can leave in TEMPDIR before the run:
// all go with the folder, which is then made afresh, and the run succeeds.
TEST_F(UninstallTest, DotNamedLeftoversInTempDirDoNotStopTheRun)
{
    // Each name begins like the "." and ".." entries of a folder listing. A delete that skipped
    // whatever starts with a dot, and not just those two, would leave them behind and could not
    // remove the folder. For ".x" the loop makes the file .x, the folder .xd and the file .xd\.x,
    // so the nested level is covered as well.
    for (const std::wstring name : {L".x", L"..x", L".settings", L". x"}) {
        // SetUp runs once for the whole test, so each pass has to clear the machine and install
        // the package again; the run before has removed it.
        ResetMachine();
        Installed();
        sim::SetRegString(HKEY_LOCAL_MACHINE, ZentaServiceKey, L"ImagePath", L"\\SystemRoot\\drivers\\ztusb.sys");
        ASSERT_EQ(sim::UserMakeFolder(TempDir), 0u);
        ASSERT_EQ(sim::UserPutFile(TempDir + L"\\" + name, "planted"), 0u) << Narrow(name);
        ASSERT_EQ(sim::UserMakeFolder(TempDir + L"\\" + name + L"d"), 0u) << Narrow(name);
        ASSERT_EQ(sim::UserPutFile(TempDir + L"\\" + name + L"d\\" + name, "planted"), 0u) << Narrow(name);
        EXPECT_EQ(RunUninstall(RunMode::UninstallWithZenta, true), ResultSuccess) << Narrow(name);
        EXPECT_FALSE(sim::RegKeyExists(HKEY_LOCAL_MACHINE, ZentaServiceKey)) << Narrow(name);
        EXPECT_FALSE(sim::FolderExists(TempDir)) << Narrow(name);
        ExpectNothingLeftOpen();
    }
}

// The ZENTA driver's setup program lies in the user's temporary folder: its
// path goes in quotes, so blanks or ".exe " there do not split it apart.
TEST_F(UninstallTest, ZentaSetupPathIsQuotedWhateverTheTemporaryFolder)
{
    // Without quotes, a split at the first ".exe " would take C:\my.exe as the program in the
    // second folder. In the third it would take C:\tools.exe with -s2 as its argument. The last
    // folder has ".exe" followed by a backslash and not a blank.
    for (const std::wstring temp : {L"C:\\Users\\Jane Doe\\Local Settings\\Temp\\", L"C:\\my.exe files\\",
                                    L"C:\\tools.exe -s2\\", L"C:\\x.exe\\"}) {
        ResetMachine();
        sim::MakeFolder(temp);
        sim::SetTempPath(temp);
        machine.UseTempFolder(temp);
        Installed();
        sim::SetRegString(HKEY_LOCAL_MACHINE, ZentaServiceKey, L"ImagePath", L"\\SystemRoot\\drivers\\ztusb.sys");
        const std::wstring zenta = temp + ProductCode + L"\\Setup.exe";
        EXPECT_EQ(RunUninstall(RunMode::UninstallWithZenta, false), ResultSuccess) << Narrow(temp);
        // Asserted, not just expected, because the lines below read the third run, the ZENTA setup
        // after the repair and the removal, and would reach past the end of a shorter list.
        ASSERT_EQ(sim::ChildRuns().size(), 3u) << Narrow(temp);
        EXPECT_EQ(sim::ChildRuns()[2].context.applicationName, zenta);
        EXPECT_EQ(sim::ChildRuns()[2].context.commandLine, L"\"" + zenta + L"\" -u2");
        EXPECT_FALSE(sim::RegKeyExists(HKEY_LOCAL_MACHINE, ZentaServiceKey)) << Narrow(temp);
        EXPECT_FALSE(sim::FolderExists(temp + ProductCode)) << Narrow(temp);
        ExpectNothingLeftOpen();
    }
}

struct WindowCase {
    const char* what;
    std::function<void(PackageMachine&)> driver;
    // True when the run is expected to start at least one child process. The result code cannot
    // tell the cases apart, as it is success both inside and outside the window.
    bool runs;
};

// Built on PackageTest and not on UninstallTest, so nothing is installed until the case's own
// function does it; the "nothing installed" case depends on this.
class VersionWindowTest : public PackageTest, public ::testing::WithParamInterface<WindowCase> {};

// Versions 1.0 and 2.99 lie inside the window and start children; 0.9 and 3.0 lie outside. An
// outside version must leave the machine alone: the earlier log and the setup program in TempDir
// stay, and no package file is written.
TEST_P(VersionWindowTest, VersionWindowIsFrom1UpToBelow3)
{
    const WindowCase& c = GetParam();
    c.driver(machine);
    sim::PutFile(InstallerLog, "earlier log");
    sim::PutFile(TempDir + L"\\Setup.exe", "left over");
    EXPECT_EQ(RunUninstall(RunMode::UninstallWithZenta, true), ResultSuccess);
    EXPECT_EQ(sim::ChildRuns().empty(), !c.runs);
    if (!c.runs) {
        EXPECT_TRUE(sim::FileExists(InstallerLog));
        EXPECT_TRUE(sim::FileExists(TempDir + L"\\Setup.exe"));
        EXPECT_FALSE(sim::FileExists(PackageFile));
    }
}

INSTANTIATE_TEST_SUITE_P(Drivers, VersionWindowTest,
                         // With nothing installed, the ZENTA setup program left in TEMPDIR tells of
                         // a -u2 cut short: this one finishes it.
                         ::testing::Values(WindowCase{"nothing installed", [](PackageMachine&) {}, true},
                                           WindowCase{"driver 0.9",
                                                      [](PackageMachine& m) {
                                                          m.PutInstalledPackage({0, 9, 0, 0});
                                                      },
                                                      false},
                                           WindowCase{"driver 1.0",
                                                      [](PackageMachine& m) {
                                                          m.PutInstalledPackage({1, 0, 0, 0});
                                                      },
                                                      true},
                                           WindowCase{"driver 2.99",
                                                      [](PackageMachine& m) {
                                                          m.PutInstalledPackage({2, 99, 0, 0});
                                                      },
                                                      true},
                                           WindowCase{"driver 3.0",
                                                      [](PackageMachine& m) {
                                                          m.PutInstalledPackage({3, 0, 0, 0});
                                                      },
                                                      false},
                                           // The service's file is gone: version "", still registered.
                                           WindowCase{"driver file gone",
                                                      [](PackageMachine& m) {
                                                          m.PutInstalledPackage();
                                                          // The simulated disk is backed by real files.
                                                          // HostPath gives the one behind a simulated path, so
                                                          // std::filesystem can delete it while the service
                                                          // key and the registration stay.
                                                          std::filesystem::remove(sim::HostPath(DriverFile));
                                                      },
                                                      true}),
                         NamedByPrintTo());

// The package is registered but its driver cannot be read: the removal still
// runs, and without a registered command the answer is 306, never a silent 0.
struct UnreadableDriverCase {
    const char* what;
    // Runs after SetUp has installed the package, so each case takes one thing away from a
    // complete installation.
    std::function<void()> damage;
    ResultCode expected;
    std::vector<std::wstring> commands;
};

class UnreadableDriverTest : public UninstallTest, public ::testing::WithParamInterface<UnreadableDriverCase> {};

TEST_P(UnreadableDriverTest, RegisteredPackageIsStillRemoved)
{
    const UnreadableDriverCase& c = GetParam();
    c.damage();
    EXPECT_EQ(RunUninstall(RunMode::Uninstall, true), c.expected);
    EXPECT_EQ(PackageMachine::ChildCommands(), c.commands);
}

INSTANTIATE_TEST_SUITE_P(
    Values, UnreadableDriverTest,
    ::testing::Values(UnreadableDriverCase{"driver file missing",
                                           [] { std::filesystem::remove(sim::HostPath(DriverFile)); },
                                           ResultSuccess,
                                           {Removal + L" /l* setupAllLog.log"}},
                      UnreadableDriverCase{"ImagePath not a text",
                                           [] { sim::SetRegDword(HKEY_LOCAL_MACHINE, ServiceKey, L"ImagePath", 7); },
                                           ResultSuccess,
                                           {Removal + L" /l* setupAllLog.log"}},
                      UnreadableDriverCase{"no service and no uninstall command",
                                           [] {
                                               // The uninstall key itself stays, so the package
                                               // still counts as registered although no removal
                                               // command can be made from it. That is why the
                                               // expected list of commands is empty.
                                               sim::DeleteRegKeyTree(HKEY_LOCAL_MACHINE, ServiceKey);
                                               sim::SetRegString(HKEY_LOCAL_MACHINE, UninstallKey, L"UninstallString",
                                                                 L"");
                                           },
                                           ResultDriverUninstallFailed,
                                           {}}),
    NamedByPrintTo());

// A registered package whose ImagePath names a device reads as one without a
// driver: the removal runs as it does when the file is missing, and the
// device is never read (on Windows that read waits for the port's bytes,
// holding the instance mutex, and every later copy ends with 101).
TEST_F(UninstallTest, AnImagePathNamingADeviceIsRemovedAsAMissingDriver)
{
    const std::vector<std::wstring> removal{Removal + L" /l* setupAllLog.log"};
    struct Case {
        const char* what;
        std::wstring imagePath;
        std::vector<std::wstring> commands;
    } cases[] = {
        {"the driver", ServiceImagePath, removal},
        {"a missing file", L"\\??\\" + SystemFolder + L"\\drivers\\gone.sys", removal},
        {"a bare device name", L"\\??\\COM1", removal},
        {"a device name in a folder", L"\\??\\" + SystemFolder + L"\\drivers\\COM1", removal},
        {"the device namespace", L"\\??\\\\\\.\\COM1", removal},
    };
    for (const Case& c : cases) {
        ResetMachine();
        Installed();
        // COM1 has to exist as a device here, so that an attempt to read it would show up in
        // BlockedReads, which the loop expects to be empty.
        sim::SetDosDevice(L"COM1", {L"\\Device\\Serial0"});
        sim::SetRegString(HKEY_LOCAL_MACHINE, ServiceKey, L"ImagePath", c.imagePath, REG_EXPAND_SZ);
        EXPECT_EQ(RunUninstall(RunMode::Uninstall, true), ResultSuccess) << c.what;
        EXPECT_EQ(PackageMachine::ChildCommands(), c.commands) << c.what;
        EXPECT_FALSE(PackageMachine::PackageRegistered()) << c.what;
        EXPECT_TRUE(sim::BlockedReads().empty()) << c.what;
        ExpectNothingLeftOpen();
    }
}

// Nothing registered: a device behind a leftover service key is no driver.
TEST_F(UninstallTest, ADeviceWithoutARegisteredPackageRemovesNothing)
{
    // Drops the package that SetUp installed, so that only the service key written below is left.
    // No ZENTA setup program lies in TempDir either; with one there, the same mode would start
    // children even with nothing installed, as VersionWindowTest shows.
    ResetMachine();
    sim::SetDosDevice(L"COM1", {L"\\Device\\Serial0"});
    sim::SetRegString(HKEY_LOCAL_MACHINE, ServiceKey, L"ImagePath", L"\\??\\COM1", REG_EXPAND_SZ);
    EXPECT_EQ(RunUninstall(RunMode::UninstallWithZenta, true), ResultSuccess);
    EXPECT_TRUE(sim::ChildRuns().empty());
    EXPECT_TRUE(sim::BlockedReads().empty());
    ExpectNothingLeftOpen();
}

// Cleaning up is tied to success. After a failed removal the log stays to tell the cause, TempDir
// stays with its files, and the package is still registered, so the uninstall can be run again.
TEST_F(UninstallTest, FailedRemovalGives306AndKeepsItsLogAndTempDir)
{
    machine.removeExit = MsiInstallFailure;
    sim::PutFile(TempDir + L"\\USBDrv\\ztusb.sys", "left by the package");
    EXPECT_EQ(RunUninstall(RunMode::Uninstall, true), ResultDriverUninstallFailed);
    EXPECT_TRUE(sim::FileExists(InstallerLog));
    EXPECT_TRUE(sim::FolderExists(TempDir));
    EXPECT_TRUE(PackageMachine::PackageRegistered());

    // The same failure after a repair that worked: the list ends with the removal, so the ZENTA
    // setup is not started while the package is still installed. The copy the repair restored
    // stays in TempDir.
    ResetMachine();
    Installed();
    machine.removeExit = MsiInstallFailure;
    EXPECT_EQ(RunUninstall(RunMode::UninstallWithZenta, true), ResultDriverUninstallFailed);
    EXPECT_EQ(PackageMachine::ChildCommands(), (std::vector<std::wstring>{Repair, Removal + L" /l* setupAllLog.log"}));
    EXPECT_TRUE(sim::FileExists(ZentaSetup));
}

struct ZentaCase {
    const char* what;
    std::function<void(PackageMachine&)> arrange;
};

class ZentaFailureTest : public UninstallTest, public ::testing::WithParamInterface<ZentaCase> {};

// The removal has already succeeded when this step fails, so 305 comes with a package that is no
// longer registered. TempDir is kept, and if the setup program lies there, a later run in this
// mode can still start it with nothing installed.
TEST_P(ZentaFailureTest, ZentaSetupFailureGives305AfterTheRemoval)
{
    GetParam().arrange(machine);
    EXPECT_EQ(RunUninstall(RunMode::UninstallWithZenta, false), ResultZentaUninstallFailed);
    EXPECT_FALSE(PackageMachine::PackageRegistered());
    EXPECT_TRUE(sim::FolderExists(TempDir));
    ExpectNothingLeftOpen();
}

INSTANTIATE_TEST_SUITE_P(Causes, ZentaFailureTest,
                         ::testing::Values(ZentaCase{"its setup program fails",
                                                     [](PackageMachine& m) { m.zentaRemoveExit = 4; }},
                                           ZentaCase{"the repair cannot restore it",
                                                     [](PackageMachine& m) { m.packageCarriesZentaSetup = false; }}),
                         NamedByPrintTo());

TEST_F(UninstallTest, FailedRepairGives1001AndRemovesNothing)
{
    // The repair is an /i call, so installExit decides how it ends. The removal must not follow,
    // because it would take away the package that the ZENTA setup program has to come from.
    machine.installExit = MsiInstallFailure;
    EXPECT_EQ(RunUninstall(RunMode::UninstallWithZenta, true), ResultInternalError);
    EXPECT_EQ(PackageMachine::ChildCommands(), std::vector<std::wstring>{Repair});
    EXPECT_TRUE(PackageMachine::PackageRegistered());
    EXPECT_TRUE(sim::FileExists(PackageFile));
    ExpectNothingLeftOpen();
}

struct RepairStartCase {
    const char* what;
    std::function<void()> arrange;
    // Tells how far the run got. Without the resource or a temporary folder it stops before the
    // package file is on disk. The system folder and msiexec.exe matter only after the file is
    // written, so in those two cases it is left behind.
    bool packageFileLeft;
};

class RepairStartTest : public UninstallTest, public ::testing::WithParamInterface<RepairStartCase> {};

TEST_P(RepairStartTest, RepairThatCannotStartGives1001)
{
    GetParam().arrange();
    EXPECT_EQ(RunUninstall(RunMode::UninstallWithZenta, true), ResultInternalError);
    EXPECT_TRUE(PackageMachine::PackageRegistered());
    EXPECT_EQ(sim::FileExists(PackageFile), GetParam().packageFileLeft);
    ExpectNothingLeftOpen();
}

INSTANTIATE_TEST_SUITE_P(
    Causes, RepairStartTest,
    ::testing::Values(
        RepairStartCase{"package resource missing", [] { sim::RemoveModuleResource(RT_RCDATA, 116, 0x0409); }, false},
        RepairStartCase{"no temporary folder", [] { sim::SetTempPath(L""); }, false},
        RepairStartCase{"no system folder", [] { sim::FailCall("GetSystemDirectoryW", ERROR_ACCESS_DENIED); }, true},
        RepairStartCase{"msiexec.exe missing", [] { std::filesystem::remove(sim::HostPath(Msiexec)); }, true}),
    NamedByPrintTo());

// The package's removal is known only by its registration; none is guessed.
struct UnusableCommandCase {
    const char* what;
    std::function<void()> arrange;
};

class UnusableCommandTest : public UninstallTest, public ::testing::WithParamInterface<UnusableCommandCase> {};

TEST_P(UnusableCommandTest, WithoutAUsableRegisteredCommandNothingRuns)
{
    ResetMachine();
    Installed({1, 5, 0, 0});
    GetParam().arrange();
    EXPECT_EQ(RunUninstall(RunMode::Uninstall, true), ResultDriverUninstallFailed);
    EXPECT_TRUE(sim::ChildRuns().empty());
    ExpectNothingLeftOpen();
}

INSTANTIATE_TEST_SUITE_P(
    Commands, UnusableCommandTest,
    ::testing::Values(UnusableCommandCase{"only the earlier edition",
                                          [] { sim::DeleteRegKeyTree(HKEY_LOCAL_MACHINE, UninstallKey); }},
                      UnusableCommandCase{"empty command",
                                          [] {
                                              sim::SetRegString(HKEY_LOCAL_MACHINE, UninstallKey, L"UninstallString",
                                                                L"", REG_EXPAND_SZ);
                                          }},
                      UnusableCommandCase{"lower-case verb",
                                          [] {
                                              // Only an upper-case /I is turned into /x. A command
                                              // with /i is refused, since running it unchanged
                                              // would ask the installer for an install and not a
                                              // removal.
                                              sim::SetRegString(HKEY_LOCAL_MACHINE, UninstallKey, L"UninstallString",
                                                                L"MsiExec.exe /i" + ProductCode);
                                          }},
                      UnusableCommandCase{"no system folder",
                                          [] { sim::FailCall("GetSystemDirectoryW", ERROR_ACCESS_DENIED); }}),
    NamedByPrintTo());

TEST_F(UninstallTest, OnlyTheFirstVerbOfTheRegisteredCommandIsTurned)
{
    // The second /I, in /IGNORED, must survive. Replacing each match would give "/xGNORED", while
    // turning only the first gives "/x", the product code and then "/IGNORED" as registered.
    sim::SetRegString(HKEY_LOCAL_MACHINE, UninstallKey, L"UninstallString",
                      L"MsiExec.exe /I" + ProductCode + L" /IGNORED");
    EXPECT_EQ(UninstallPackage(false), ResultDriverUninstallFailed);  // the installer rejects the rest
    EXPECT_EQ(PackageMachine::ChildCommands(),
              std::vector<std::wstring>{SystemFolder + L"\\MsiExec.exe /x" + ProductCode + L" /IGNORED /qn"});
}

TEST_F(UninstallTest, WithoutTemporaryFolderNothingRelativeIsDeleted)
{
    // With no temporary folder, joining it to the product code would leave a relative path. The
    // file is put below the program folder, where a delete following such a path could end up.
    sim::SetTempPath(L"");
    const std::wstring relative = ProgramFolder + L"\\" + ProductCode + L"\\keep.txt";
    sim::PutFile(relative, "not ours to delete");
    EXPECT_EQ(RunUninstall(RunMode::Uninstall, true), ResultSuccess);
    EXPECT_FALSE(PackageMachine::PackageRegistered());
    EXPECT_TRUE(sim::FileExists(relative));

    // The temporary folder becomes unusable once the package is removed.
    ResetMachine();
    Installed();
    sim::PutFile(relative, "not ours to delete");
    // The check for /x lets the repair, an /i call, still use the temporary folder. Losing it
    // before then would end the run with 1001, as RepairStartTest shows, and never reach the ZENTA
    // step.
    machine.onMsiexec = [](const sim::ChildContext& child) {
        if (child.commandLine.find(L"/x") != std::wstring::npos)
            sim::SetTempPath(L"");
    };
    // A setup program below the drive's root must not stand in for the lost one.
    const std::wstring rootSetup = L"C:\\" + ProductCode + L"\\Setup.exe";
    // The stray program would exit with 0, so starting it by mistake would make the run look like
    // a success. The 305 and the empty command list together show that it was left alone.
    sim::ProgramScript stray;
    stray.run = [](const sim::ChildContext&) -> DWORD { return 0; };
    sim::RegisterProgram(rootSetup, stray);
    EXPECT_EQ(RunUninstall(RunMode::UninstallWithZenta, true), ResultZentaUninstallFailed);
    EXPECT_TRUE(PackageMachine::CommandsOf(ZentaSetup).empty());
    EXPECT_TRUE(PackageMachine::CommandsOf(rootSetup).empty());
    EXPECT_TRUE(sim::FileExists(relative));
    EXPECT_TRUE(sim::FileExists(rootSetup));
}

}  // namespace
