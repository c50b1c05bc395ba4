// A simulated machine on which the driver package behaves as it does on
// Windows: msiexec.exe in the system folder installs, repairs and removes it,
// and the programs it installs (the port assignment tool, the ZENTA driver's
// setup program) leave the traces the setup program reads back.
#pragma once

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "package/detection.h"
#include "package/install_decision.h"
#include "package/install_run.h"
#include "package/upgrade.h"
#include "sim_test.h"

namespace pkg {

inline const std::wstring ProductCode = L"{3B7E52C1-94AF-4D08-B6E2-7C15A9D04F36}";
inline const std::wstring SystemFolder = L"C:\\Windows\\system32";
inline const std::wstring Msiexec = SystemFolder + L"\\msiexec.exe";
inline const std::wstring InstallFolder = L"C:\\Program Files\\NORVA\\RAVILINK\\";
inline const std::wstring Tool = InstallFolder + L"QxAsg.exe";
inline const std::wstring DriverFile = SystemFolder + L"\\drivers\\QxSer.sys";
inline const std::wstring TempFolder = L"C:\\Users\\admin\\AppData\\Local\\Temp\\";
inline const std::wstring PackageFile = TempFolder + L"setup.msi";
inline const std::wstring TempDir = TempFolder + ProductCode;  // the package's TEMPDIR
inline const std::wstring ZentaSetup = TempDir + L"\\Setup.exe";
inline const std::wstring ProgramFolder = L"C:\\Setup";  // where setup.exe lies
inline const std::wstring InstallerLog = ProgramFolder + L"\\setupAllLog.log";

inline const std::wstring UninstallKey = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\" + ProductCode;
inline const std::wstring RegisteredUninstallString = L"MsiExec.exe /I" + ProductCode;
inline const std::wstring ServiceKey = L"SYSTEM\\CurrentControlSet\\Services\\QxSer";
inline const std::wstring ServiceImagePath = L"\\??\\" + DriverFile;
inline const std::wstring PortRecordKey = ServiceKey + L"\\Parameters";
inline const std::wstring ZentaServiceKey = L"SYSTEM\\CurrentControlSet\\Services\\ZtUsb";
inline const std::wstring SettingsKey = L"SOFTWARE\\NORVA\\RAVILINK";
inline const std::wstring ComDbKey = L"SYSTEM\\CurrentControlSet\\Control\\COM Name Arbiter";

// The earlier edition, installed by a setup program of its own.
inline const std::wstring LegacyProductCode = L"{A04D9E7B-2F61-4C3A-9E85-D61B0C7F2A94}";
inline const std::wstring LegacyAppPathsKey = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\QxAsg.exe";
inline const std::wstring LegacyEditionKey = L"SOFTWARE\\NORVA\\NORVA RAVILINK Serial Emulation Driver";
inline const std::wstring LegacyUninstallKey = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\" +
                                               LegacyProductCode;
inline const std::wstring LegacyProgramFolder = L"C:\\Program Files\\NORVA\\RAVILINK Serial Emulation Driver\\";
inline const std::wstring CommonPrograms = L"C:\\ProgramData\\Microsoft\\Windows\\Start Menu\\Programs";
inline const std::wstring LegacyStartMenuFolder = CommonPrograms + L"\\NORVA RAVILINK Serial Emulation Driver";
inline const std::wstring LegacyCacheFolder = L"C:\\Program Files\\InstallShield Installation Information\\" +
                                              LegacyProductCode;

using Version = std::array<WORD, 4>;

// A version resource carrying `version` as its fixed file version.
inline sim::FileVersionInfo VersionInfo(const Version& version)
{
    sim::FileVersionInfo info;
    for (size_t i = 0; i < version.size(); ++i)
        info.fields[i] = version[i];
    return info;
}

// msiexec.exe's answers that the package operations meet.
constexpr DWORD MsiUserExit = 1602;
constexpr DWORD MsiInstallFailure = 1603;
constexpr DWORD MsiUnknownProduct = 1605;
constexpr DWORD MsiPackageOpenFailed = 1619;
constexpr DWORD MsiLogOpenFailed = 1622;
constexpr DWORD MsiInvalidCommandLine = 1639;
constexpr DWORD MsiRebootInitiated = 1641;
constexpr DWORD MsiRebootRequired = 3010;

class PackageMachine {
  public:
    // What the programs answer; set before the run.
    // msiexec.exe "/i" (install, reinstall, repair); any failure changes nothing but the log, while the
    // restart answers (1641, 3010) install like 0
    DWORD installExit = 0;
    DWORD removeExit = 0;                  // msiexec.exe "/x"; non-zero changes nothing but the log
    Version packageDriver = {2, 0, 8, 0};  // the QxSer.sys the package carries
    bool packageCarriesZentaSetup = true;  // false: a damaged package lays down no ZENTA Setup.exe
    DWORD toolWindowExit = 0;              // QxAsg.exe -w
    DWORD toolInstallExit = 0;             // QxAsg.exe -q -i when the setup program runs it
    std::optional<DWORD> toolPortExit;     // forces the answer of every port run (nothing changes)
    DWORD zentaRemoveExit = 0;             // ZENTA Setup.exe -u2
    // Called at the start of every msiexec.exe run, before it changes anything.
    std::function<void(const sim::ChildContext&)> onMsiexec;
    // Called as any of the package's programs (msiexec.exe, the tool, the ZENTA
    // setup program) starts, before it reads or changes anything.
    std::function<void(const sim::ChildContext&)> onChild;
    // Called as every msiexec.exe run ends, after its changes: where a person
    // clicks Finish on the wizard's last page.
    std::function<void(const sim::ChildContext&)> onMsiexecEnd;
    // msiexec.exe ends part-way (killed, power lost) after this many of its
    // changes to the machine, answering `endedExit` (a killed process reads as
    // 0 under Wine); counted over all its runs. None: every run completes.
    std::optional<int> msiexecChangesBeforeEnd;
    DWORD endedExit = 0;
    // How many changes msiexec.exe made so far (to find every place to end it).
    int msiexecChanges = 0;

    // The bytes of the package file each install run of msiexec.exe read, as
    // it opened it; "" where nothing was there.
    std::vector<std::string> packagesRead;

    // The custom actions the package ran, in order ("QxAsg.exe -q -i", ...).
    std::vector<std::wstring> packageActions;

    // Puts msiexec.exe, the package resource and the scripts of the tool and of
    // the ZENTA setup program on the current machine; after every sim::Reset().
    void Arrange();
    // The package lays down the ZENTA driver's files in the user's temporary
    // folder (`folder`, with its trailing backslash) and the product code;
    // TempFolder after Arrange().
    void UseTempFolder(const std::wstring& folder);

    // ---- states of the machine ----
    // The driver service and its file of this version; no package registration.
    static void PutDriver(const Version& version);
    // What a successful silent install of this package leaves, with `driver`.
    void PutInstalledPackage(const Version& driver = {2, 0, 8, 0});
    // Every trace of the earlier edition (not its driver).
    static void PutLegacyEdition();
    static void PutComDb(const std::string& bytes);

    // ---- observations ----
    static std::vector<std::wstring> ChildCommands();  // every child's command line, in order
    static std::vector<std::wstring> CommandsOf(const std::wstring& program);
    static bool PackageRegistered()
    {
        return sim::RegValueExists(HKEY_LOCAL_MACHINE, UninstallKey, L"UninstallString");
    }
    static bool ServiceRegistered() { return sim::RegKeyExists(HKEY_LOCAL_MACHINE, ServiceKey); }
    static DWORD RecordedPort(const std::wstring& family);  // "PXPort" / "VKPort"; 0 when none
    static bool PortReserved(int port);                     // its bit in "ComDB"
    static std::string PackageBytes();                      // the package resource the fixture carries

  private:
    DWORD RunMsiexec(const sim::ChildContext& child);
    DWORD RunTool(const sim::ChildContext& child);
    DWORD RunZentaSetup(const sim::ChildContext& child);
    void LayDownFiles(bool withDriverActions, bool toolInstallRun);
    void RemovePackage();
    // Runs each change in order while msiexec.exe has not been ended; false
    // when it was ended before all of them.
    bool Change(const std::vector<std::function<void()>>& changes);
    bool ended_ = false;
    std::wstring tempDir_ = TempDir;
};

// Tests of the package operations: a machine with the package's programs in
// place and, as during a run, the program's own folder current.
class PackageTest : public SimTest {
  protected:
    void SetUp() override
    {
        SimTest::SetUp();
        Prepare();
    }
    // A fresh machine for the next case of a table.
    void ResetMachine()
    {
        sim::Reset();
        machine = PackageMachine();
        Prepare();
    }

    PackageMachine machine;

  private:
    void Prepare()
    {
        machine.Arrange();
        sim::SetCurrentFolder(pkg::ProgramFolder);
    }
};

// The package steps as a run calls them, with the driver's facts read just
// before: what the tests ask of the machine at that moment.
inline std::wstring GetDriverVersionText()
{
    return ReadDriverFacts().versionText;
}
inline InstallState DetectInstallState()
{
    return ::DetectInstallState(ReadDriverFacts());
}
inline PackageRegistration ReadPackageRegistration()
{
    return ::ReadPackageRegistration(ReadDriverFacts());
}
inline bool IsPackageInstalled()
{
    return ::IsPackageInstalled(ReadDriverFacts());
}
inline bool IsNewerEditionInstalled()
{
    return ::IsNewerEditionInstalled(ReadDriverFacts());
}
inline ResultCode InstallPackage(RunMode runMode, bool writeLog, InstallFiles files)
{
    DriverFacts after;
    return ::InstallPackage(runMode, writeLog, std::move(files), ReadDriverFacts(), after);
}
inline ResultCode InstallFresh(RunMode runMode, bool writeLog)
{
    DriverFacts after;
    return ::InstallFresh(runMode, writeLog, ReadDriverFacts(), after);
}
inline ResultCode InstallUpgrade(RunMode runMode, bool writeLog)
{
    DriverFacts after;
    return ::InstallUpgrade(runMode, writeLog, ReadDriverFacts(), after);
}

}  // namespace pkg
