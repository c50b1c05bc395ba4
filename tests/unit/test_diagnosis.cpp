// The diagnosis of a failing run: the event log entry and the detail log name
// the step, the Windows error and the path or command line that failed.
#include <filesystem>
#include <functional>
#include <optional>

#include "app/diagnosis.h"
#include "app/run.h"
#include "package_machine.h"
#include "case_names.h"

namespace {

using namespace pkg;

const std::wstring StartFolder = L"C:\\Work";
// The simulated clock stands at 2008-03-05 14:07:09.
const std::wstring FirstDetailLog = TempFolder + L"RAVILINK Setup 20080305-140709-1.log";
// Compared as a whole with the subject in the event and the log, so spacing, quotes and the order
// of the options all count.
const std::wstring SilentInstall = Msiexec + L" /i \"" + PackageFile +
                                   L"\" /qn DISABLEADVTSHORTCUTS=1 /l* setupAllLog.log REINSTALL=ALL "
                                   L"REINSTALLMODE=vemus";
// The same command line less "/l* setupAllLog.log", expected when the installer's log can't be
// written.
const std::wstring SilentInstallWithoutLog = Msiexec + L" /i \"" + PackageFile +
                                             L"\" /qn DISABLEADVTSHORTCUTS=1 REINSTALL=ALL REINSTALLMODE=vemus";

class DiagnosisTest : public PackageTest {
  protected:
    void SetUp() override
    {
        // The base class goes first: StartIn works on the machine that it sets up.
        PackageTest::SetUp();
        StartIn();
    }
    // Gives loops inside one test the same starting point that SetUp gives a new test, clearing
    // what the previous round installed, logged or reported.
    void Fresh()
    {
        ResetMachine();
        StartIn();
    }
    static void StartIn()
    {
        // The folder has to exist before it can become the current one, and both steps are
        // repeated after each reset.
        sim::MakeFolder(StartFolder);
        sim::SetCurrentFolder(StartFolder);
    }
    // The detail logs in the temporary folder, by name.
    static std::vector<std::wstring> DetailLogs()
    {
        std::vector<std::wstring> names;
        for (const auto& entry : std::filesystem::directory_iterator(sim::HostPath(TempFolder))) {
            const std::wstring name = entry.path().filename().wstring();
            // rfind with position 0 can match at the very start alone, so this is a begins-with
            // test that does not search the rest of the name.
            if (name.rfind(DetailLogPrefix, 0) == 0)
                names.push_back(name);
        }
        // directory_iterator promises no order, so the names are sorted to give a repeatable
        // result.
        std::sort(names.begin(), names.end());
        return names;
    }
    static std::string Line(const std::string& label, const std::wstring& value)
    {
        // The line end is part of the searched text, so a value has to match up to its last
        // character: "Windows error: 3" is not found in "Windows error: 32".
        return label + ": " + Narrow(value) + "\r\n";
    }
};

struct FailureCase {
    const char* what;
    // Takes the machine as an argument because the table is built outside the fixture and can't
    // reach its member.
    std::function<void(PackageMachine&)> arrange;
    const wchar_t* commandLine;
    ResultCode code;
    std::wstring step;
    // Holds the exit code when a started program failed, such as 3 from the ZENTA removal, and 0
    // when the run was refused by a check of its own without a Windows error.
    DWORD windowsError;
    // What the step worked on: a path, a registry key, a port, a resource, a child's command line,
    // or the run's own options when a check refused them.
    std::wstring subject;
    // False just for the row without a temporary folder, since that is where the log would go.
    bool detailLogWritten;
};

class FailureDiagnosisTest : public DiagnosisTest, public ::testing::WithParamInterface<FailureCase> {};

// One entry per failing run, made also before the package (and its message
// file) exists, and the same facts in the detail log it names.
TEST_P(FailureDiagnosisTest, EntryAndDetailLogNameTheStepErrorAndSubject)
{
    const FailureCase& c = GetParam();
    c.arrange(machine);
    EXPECT_EQ(RunSetup(c.commandLine), c.code);

    // An ASSERT, as the next line takes element 0 and would read outside an empty list.
    ASSERT_EQ(sim::ReportedEvents().size(), 1u);
    const sim::EventRecord& event = sim::ReportedEvents()[0];
    EXPECT_EQ(event.source, L"RAVILINK Setup");
    EXPECT_EQ(event.eventId, RunFailedEventId);
    // A run can report a problem and still leave the package installed; such codes are expected as
    // warnings, the rest as errors. The row needs no column for it, as the type follows from its
    // code.
    EXPECT_EQ(event.type, IsInstalledExitCode(c.code) ? EVENTLOG_WARNING_TYPE : EVENTLOG_ERROR_TYPE);
    // Guards the indexes up to 7 used below. Positions carry the meaning: 0 code, 2 step, 3
    // Windows error, 4 subject, 5 installer's log, 6 detail log, 7 command line. Position 5 is
    // checked by later tests.
    ASSERT_EQ(event.strings.size(), 8u);
    EXPECT_EQ(event.strings[0], std::to_wstring(c.code));
    EXPECT_EQ(event.strings[2], c.step);
    EXPECT_EQ(event.strings[3], std::to_wstring(c.windowsError));
    EXPECT_EQ(event.strings[4], c.subject);
    EXPECT_EQ(event.strings[7], c.commandLine);

    if (c.detailLogWritten) {
        EXPECT_EQ(event.strings[6], FirstDetailLog);
        const std::string log = sim::FileBytes(FirstDetailLog);
        // The file must begin with the UTF-8 byte order mark followed directly by the heading; the
        // 0 passed to rfind rules out a match further down.
        EXPECT_EQ(log.rfind("\xEF\xBB\xBF"
                            "RAVILINK setup.exe 2.0.8.0, run of 2008-03-05 14:07:09\r\n",
                            0),
                  0u)
            << log;
        EXPECT_NE(log.find(Line("Options", c.commandLine)), std::string::npos) << log;
        // More text follows the code on this line, so Line can't be used. The trailing space does
        // its job of ending the number: 106 does not match 1061.
        EXPECT_NE(log.find("Result code: " + std::to_string(c.code) + " "), std::string::npos) << log;
        EXPECT_NE(log.find(Line("Step", c.step)), std::string::npos) << log;
        EXPECT_NE(log.find(Line("Windows error", std::to_wstring(c.windowsError))), std::string::npos) << log;
        EXPECT_NE(log.find(Line("Path or command line", c.subject)), std::string::npos) << log;
    } else {
        // With no log to name, the entry carries the word "none" in that position, so the later
        // strings keep their places.
        EXPECT_EQ(event.strings[6], L"none");
        EXPECT_TRUE(DetailLogs().empty());
    }
    ExpectNothingLeftOpen();
}

const auto Installed = [](PackageMachine& m) { m.PutInstalledPackage(); };

// The result code alone does not identify the failure: five rows share 1001 and two share 306.
// Step, Windows error and subject are what tell them apart, which is why each row spells out all
// three.
INSTANTIATE_TEST_SUITE_P(
    Runs, FailureDiagnosisTest,
    ::testing::Values(
        FailureCase{"no temporary folder", [](PackageMachine&) { sim::SetTempPath(L""); }, L"-s1", 1001,
                    L"temporary folder", ERROR_PATH_NOT_FOUND, L"%TEMP%", false},
        FailureCase{"package missing from the program",
                    [](PackageMachine&) { sim::RemoveModuleResource(RT_RCDATA, 116, 0x0409); }, L"-s1", 1001,
                    L"package resource", ERROR_RESOURCE_TYPE_NOT_FOUND, L"RT_RCDATA 116", true},
        FailureCase{"stale package held by another program",
                    [](PackageMachine&) {
                        sim::PutFile(PackageFile, "planted package");
                        // Sharing is limited to reading, so the leftover file can be neither
                        // overwritten nor deleted, and the run stops with a sharing violation
                        // before msiexec.exe is reached.
                        sim::HoldFile(PackageFile, FILE_SHARE_READ);
                    },
                    L"-s1", 1001, L"package file", ERROR_SHARING_VIOLATION, PackageFile, true},
        FailureCase{"TEMPDIR left over, a file beneath it in use",
                    [](PackageMachine&) {
                        sim::PutFile(TempDir + L"\\Setup.exe", "planted");
                        // The held file keeps the leftover folder from being cleared away. The
                        // error expected is that of the folder's creation, ERROR_ALREADY_EXISTS,
                        // and the subject is the folder, not the file in use.
                        sim::HoldFile(TempDir + L"\\Setup.exe", FILE_SHARE_READ);
                    },
                    L"-s1", 1001, L"TEMPDIR creation", ERROR_ALREADY_EXISTS, TempDir, true},
        FailureCase{"TEMPDIR's descriptor cannot be read back",
                    [](PackageMachine&) { sim::FailCall("GetKernelObjectSecurity", ERROR_ACCESS_DENIED); }, L"-s1",
                    1001, L"TEMPDIR security descriptor", ERROR_INVALID_SECURITY_DESCR, TempDir, true},
        FailureCase{"msiexec.exe fails", [](PackageMachine& m) { m.installExit = MsiInstallFailure; }, L"-s1", 200,
                    L"msiexec.exe install", MsiInstallFailure, SilentInstall, true},
        FailureCase{"msiexec.exe answers a restart", [](PackageMachine& m) { m.installExit = MsiRebootRequired; },
                    L"-s1", 3010, L"msiexec.exe install", MsiRebootRequired, SilentInstall, true},
        FailureCase{"newer edition installed",
                    [](PackageMachine& m) {
                        // One step above the program's 2.0.8.0. The refusal comes from comparing
                        // versions, so the Windows error is 0 and the subject is the run's
                        // options.
                        m.PutInstalledPackage({2, 0, 9, 0});
                    },
                    L"-s1", 108, L"installed edition check", 0, L"-s1", true},
        FailureCase{"PX port reserved", [](PackageMachine&) { PackageMachine::PutComDb(std::string("\0\x01\0\0", 4)); },
                    L"-s1 -PX:COM9", 207, L"port reserved in ComDB", ERROR_ALREADY_EXISTS, L"COM9", true},
        FailureCase{"package removal fails",
                    [](PackageMachine& m) {
                        // The package must be there first, or -u1 would have nothing to hand to
                        // msiexec.exe for removal.
                        m.PutInstalledPackage();
                        m.removeExit = MsiInstallFailure;
                    },
                    L"-u1", 306, L"msiexec.exe removal", MsiInstallFailure,
                    SystemFolder + L"\\MsiExec.exe /x" + ProductCode + L" /qn /l* setupAllLog.log", true},
        FailureCase{"ZENTA driver's removal fails",
                    [](PackageMachine& m) {
                        Installed(m);
                        // Comes back as the Windows error of the entry, while the run itself ends
                        // with its own code 305.
                        m.zentaRemoveExit = 3;
                    },
                    L"-u2", 305, L"ZENTA driver removal", 3, L"\"" + ZentaSetup + L"\" -u2", true},
        FailureCase{"earlier edition's key will not go",
                    [](PackageMachine&) {
                        PackageMachine::PutDriver({1, 5, 0, 0});
                        PackageMachine::PutLegacyEdition();
                        // A subkey with a subkey of its own below the edition's key. Windows
                        // answers a plain delete of a key that still has subkeys with
                        // ERROR_ACCESS_DENIED, the error this row expects.
                        sim::CreateRegKey(HKEY_LOCAL_MACHINE, LegacyEditionKey + L"\\Settings\\Ports");
                    },
                    L"-s1 -PX:COM3", 306, L"earlier edition's removal", ERROR_ACCESS_DENIED, LegacyEditionKey, true},
        FailureCase{"same port for both families", [](PackageMachine&) {}, L"-s1 -PX:COM3 -VK:COM3", 106,
                    L"port options", 0, L"-s1 -PX:COM3 -VK:COM3", true}),
    NamedByPrintTo());

TEST_F(DiagnosisTest, SuccessLeavesNoEntryAndNoDetailLog)
{
    EXPECT_EQ(RunSetup(L"-s1 -PX:COM3"), ResultSuccess);
    EXPECT_TRUE(sim::ReportedEvents().empty());
    // The detail log belongs to failing runs, so a successful one must not leave even an empty
    // file in the temporary folder.
    EXPECT_TRUE(DetailLogs().empty());
}

// A setupAllLog.log that takes no writes (left on a read-only medium, or
// marked read-only) would make Windows Installer refuse to start (1622): the
// run goes without "/l*" and installs, and a failing run says why the
// installer's log is missing.
TEST_F(DiagnosisTest, InstallerLogThatTakesNoWritesIsLeftOutAndSaidSo)
{
    const std::wstring shareFolder = L"E:\\share";
    struct Case {
        const char* what;
        std::function<void()> arrange;
        // Where the log would have been written. It lies beside setup.exe, so the rows that move
        // the module to the share expect it there.
        std::wstring log;
        DWORD error;
    } cases[] = {
        {"leftover log marked read-only",
         [] {
             // The file is written before it is marked read-only.
             sim::PutFile(InstallerLog, "earlier run");
             sim::SetAttributes(InstallerLog, FILE_ATTRIBUTE_READONLY);
         },
         InstallerLog, ERROR_ACCESS_DENIED},
        {"leftover log on a read-only medium",
         [&] {
             // Put in place while drive E: still takes writes; the drive is switched to read-only
             // last.
             sim::PutFile(shareFolder + L"\\setupAllLog.log", "earlier run");
             sim::SetModulePath(shareFolder + L"\\setup.exe");
             sim::SetDriveReadOnly(L'E', true);
         },
         shareFolder + L"\\setupAllLog.log", ERROR_WRITE_PROTECT},
        {"read-only medium without a log",
         [&] {
             // No file is put here that would bring the folder along, so it is made explicitly.
             // This row differs from the one above in having no leftover log, and the error is the
             // same.
             sim::MakeFolder(shareFolder);
             sim::SetModulePath(shareFolder + L"\\setup.exe");
             sim::SetDriveReadOnly(L'E', true);
         },
         shareFolder + L"\\setupAllLog.log", ERROR_WRITE_PROTECT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each row runs twice: first with a working msiexec.exe to show that the install goes
        // through without the log, then with a failing one to see what is reported.
        Fresh();
        c.arrange();
        EXPECT_EQ(RunSetup(L"-s1"), ResultSuccess);
        // Comparing the whole list also shows that msiexec.exe was started once, not first with
        // "/l*" and then again without.
        EXPECT_EQ(PackageMachine::CommandsOf(Msiexec), std::vector<std::wstring>{SilentInstallWithoutLog});
        EXPECT_TRUE(PackageMachine::PackageRegistered());

        // Without this the second run would meet the package installed by the first. The row's
        // obstacle is gone after the reset too, so it is arranged again.
        Fresh();
        c.arrange();
        machine.installExit = MsiInstallFailure;
        EXPECT_EQ(RunSetup(L"-s1"), ResultInstallFailed);
        ASSERT_EQ(sim::ReportedEvents().size(), 1u);
        // For the read-only file the sentence holds "(Windows error 5)", for the read-only drive
        // "(Windows error 19)". The entry and the detail log must carry the same wording.
        const std::wstring said = L"not written: " + c.log + L" could not be created or written (Windows error " +
                                  std::to_wstring(c.error) + L"); msiexec.exe ran without /l*";
        EXPECT_EQ(sim::ReportedEvents()[0].strings[5], said);
        EXPECT_NE(sim::FileBytes(FirstDetailLog).find(Line("Installer log", said)), std::string::npos);
        ExpectNothingLeftOpen();
    }
}

// The installer's own log is named where it was laid down, or why there is none.
TEST_F(DiagnosisTest, EntryNamesTheInstallersLog)
{
    struct Case {
        const wchar_t* commandLine;
        std::function<void(PackageMachine&)> arrange;
        // Three outcomes: the log's path when msiexec.exe ran with it, "none: -l" when the option
        // switched it off, and a third text when the run failed before msiexec.exe was started.
        std::wstring said;
    } cases[] = {
        {L"-s1", [](PackageMachine& m) { m.installExit = MsiInstallFailure; }, InstallerLog},
        {L"-s1 -l", [](PackageMachine& m) { m.installExit = MsiInstallFailure; }, L"none: -l"},
        {L"-s1", [](PackageMachine&) { sim::SetTempPath(L""); }, L"none: msiexec.exe did not run"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Narrow(c.commandLine));
        Fresh();
        c.arrange(machine);
        // The rows end with different codes, which the failure table already checks; here it
        // matters just that the run failed and so made an entry.
        EXPECT_NE(RunSetup(c.commandLine), ResultSuccess);
        ASSERT_EQ(sim::ReportedEvents().size(), 1u);
        EXPECT_EQ(sim::ReportedEvents()[0].strings[5], c.said);
    }
}

// The temporary folder is anyone's: the log is a new file of the run's own,
// a name taken by something else is passed over, never written through, and
// of the logs only plain files under their own names go once more than
// KeptDetailLogs are there.
TEST_F(DiagnosisTest, DetailLogsAreNewFilesAndOnlyTheNewestStay)
{
    const std::wstring victim = L"C:\\Windows\\system32\\victim.dll";
    for (sim::Rules rules : BothRuleSets) {
        SCOPED_TRACE(RulesName(rules));
        Fresh();
        sim::SetRules(rules);
        sim::PutFile(victim, "system file");
        // Occupies the exact name that the run would choose first, so the run has to move on to
        // the number 2. Writing through the link would change the victim file.
        sim::MakeLink(FirstDetailLog, victim);
        // Dated 2000, it sorts as the oldest log, the first candidate for deletion if links were
        // treated like plain files.
        sim::MakeLink(TempFolder + L"RAVILINK Setup 20000101-000000-1.log", victim);
        // Fills the folder to the limit, so the log of this run is one too many and the oldest, of
        // 1 January 2007, has to go. The day is padded to two digits because the names are ordered
        // as text.
        for (int day = 1; day <= KeptDetailLogs; ++day)
            sim::PutFile(TempFolder + L"RAVILINK Setup 200701" + (day < 10 ? L"0" : L"") + std::to_wstring(day) +
                             L"-120000-1.log",
                         "earlier run");
        // The run must fail, since a successful one writes no log and the old ones would stay
        // untouched.
        machine.installExit = MsiInstallFailure;
        EXPECT_EQ(RunSetup(L"-s1"), ResultInstallFailed);

        const std::wstring second = TempFolder + L"RAVILINK Setup 20080305-140709-2.log";
        EXPECT_NE(sim::FileBytes(second).find("Step: msiexec.exe install\r\n"), std::string::npos);
        EXPECT_EQ(sim::FileBytes(victim), "system file");
        // Where a file link lists as its target (Wine) it takes a place among
        // the names kept, so one more of the oldest may go; the newest stay.
        EXPECT_FALSE(sim::FileExists(TempFolder + L"RAVILINK Setup 20070101-120000-1.log"));
        // Starts at 3 because the second of January is certain to stay under the Windows rules
        // alone, where it is checked separately below.
        for (int day = 3; day <= KeptDetailLogs; ++day)
            EXPECT_TRUE(sim::FileExists(TempFolder + L"RAVILINK Setup 200701" + (day < 10 ? L"0" : L"") +
                                        std::to_wstring(day) + L"-120000-1.log"))
                << day;
        if (rules == sim::Rules::Windows) {
            EXPECT_TRUE(sim::FileExists(TempFolder + L"RAVILINK Setup 20070102-120000-1.log"));
        }
        if (rules == sim::Rules::Windows) {
            // Both links must survive: one was passed over when the name was chosen, the other
            // when old logs were deleted.
            EXPECT_TRUE(sim::IsLink(TempFolder + L"RAVILINK Setup 20000101-000000-1.log"));
            EXPECT_TRUE(sim::IsLink(FirstDetailLog));
        }
        ExpectNothingLeftOpen();
    }
}

// A disk that fills up under the log's write leaves no half log behind; the
// entry still carries the facts.
TEST_F(DiagnosisTest, DetailLogIsWholeOrNotThere)
{
    machine.installExit = MsiInstallFailure;
    // The limit is set while msiexec.exe runs, after the package has been unpacked and before the
    // detail log is written, so the log is what meets the full disk.
    machine.onMsiexec = [](const sim::ChildContext&) { sim::LimitDiskSpace(40); };
    EXPECT_EQ(RunSetup(L"-s1 -l"), ResultInstallFailed);
    EXPECT_TRUE(DetailLogs().empty());
    ASSERT_EQ(sim::ReportedEvents().size(), 1u);
    EXPECT_EQ(sim::ReportedEvents()[0].strings[6], L"none");
    // The entry still names the step that made the run fail, not the trouble with writing the log
    // afterwards.
    EXPECT_EQ(sim::ReportedEvents()[0].strings[2], L"msiexec.exe install");
    ExpectNothingLeftOpen();
}

// A command line longer than anything an engine passes is cut, so the entry
// stays within what ReportEventW takes and the log stays small.
TEST_F(DiagnosisTest, LongCommandLineIsCutInBoth)
{
    // The same port for both families makes the run stop at its options, so no install is needed.
    // The options take the first 22 characters, well before the cut, and the filler follows them.
    const std::wstring commandLine = L"-s1 -PX:COM3 -VK:COM3 " + std::wstring(40000, L'x');
    EXPECT_EQ(RunSetup(commandLine), ResultSamePorts);
    ASSERT_EQ(sim::ReportedEvents().size(), 1u);
    // 2048 characters are kept and the three dots come on top, 2051 in all: the 22 of the options,
    // 2026 of the filler and the dots.
    EXPECT_EQ(sim::ReportedEvents()[0].strings[7], commandLine.substr(0, 2048) + L"...");
    // A port conflict has the command line as its subject too, so the log holds it twice. Two cut
    // copies come to about 4100 bytes; a single uncut one would exceed 40000.
    EXPECT_LT(sim::FileBytes(FirstDetailLog).size(), 8192u);
}

}  // namespace
