#include "package/detection.h"

#include <vector>

#include "package/product.h"
#include "platform/win32.h"
#include "sys/file_version.h"
#include "sys/registry_text.h"
#include "sys/run_failure.h"

namespace {

constexpr size_t NtPrefixLength = 4;  // "\??\" before the Win32 path

// The driver file named by the service's ImagePath; false when the service key
// or its value cannot be read (or the value is longer than supported).
bool ReadDriverFilePath(std::wstring& path)
{
    std::wstring imagePath;
    if (ReadRegistryText(HKEY_LOCAL_MACHINE, DriverServiceKey, KEY_ALL_ACCESS, L"ImagePath", imagePath) !=
        RegistryText::Found)
        return false;
    // Whatever the first four characters are, they go; a shorter value leaves
    // no path at all, which names no file.
    path = imagePath.size() > NtPrefixLength ? imagePath.substr(NtPrefixLength) : std::wstring();
    return true;
}

// The driver file's version against the program's own (CompareFileVersions'
// sign); 0 when no driver service is registered.
int DriverAgainstProgram(const DriverFacts& facts)
{
    return facts.serviceRegistered ? CompareVersionTexts(facts.versionText, facts.programVersionText) : 0;
}

// The driver's half of the facts, and with `program` this program's version
// too: both files through one load of version.dll.
void ReadFacts(DriverFacts& facts, const std::wstring* program)
{
    std::wstring driverFile;
    facts.serviceRegistered = ReadDriverFilePath(driverFile);
    facts.versionText = facts.serviceRegistered ? std::wstring() : std::wstring(L"0.0");
    // The program's file first, the driver's after it; an empty driver path
    // names no file and is not read.
    std::vector<VersionRead> reads;
    if (program != nullptr)
        reads.push_back(VersionRead{*program, std::wstring(), false});
    const bool readsDriver = facts.serviceRegistered && !driverFile.empty();
    if (readsDriver)
        reads.push_back(VersionRead{driverFile, std::wstring(), false});
    ReadVersionResources(reads);

    if (program != nullptr) {
        const VersionRead& own = reads.front();
        if (own.found)
            facts.programVersionText = own.text;
        facts.programMajor = MajorVersion(VersionNumber(ProgramVersionText(own.text, own.found)));
    }
    if (readsDriver && reads.back().found)
        facts.versionText = reads.back().text;
    facts.version = VersionNumber(facts.versionText);
    facts.packageRegistered = IsPackageRegistered();
}

}  // namespace

DriverFacts ReadDriverFacts()
{
    DriverFacts facts;
    std::wstring program;
    facts.programPathFits = ReadProgramPath(program);
    if (!facts.programPathFits) {
        NoteFailure(RunStep::ProgramPath, ERROR_INSUFFICIENT_BUFFER, std::wstring());
        ReadFacts(facts, nullptr);
        facts.programMajor = MajorVersion(VersionNumber(ProgramVersionText(std::wstring(), false)));
        return facts;
    }
    ReadFacts(facts, &program);
    return facts;
}

DriverFacts RereadDriverFacts(const DriverFacts& earlier)
{
    DriverFacts facts;
    facts.programPathFits = earlier.programPathFits;
    facts.programVersionText = earlier.programVersionText;
    facts.programMajor = earlier.programMajor;
    ReadFacts(facts, nullptr);
    return facts;
}

InstallState DetectInstallState(const DriverFacts& facts)
{
    if (!facts.serviceRegistered)
        return InstallState::None;
    const int comparison = DriverAgainstProgram(facts);
    if (comparison > 0)
        return InstallState::NewerInstalled;
    if (comparison == 0)
        return InstallState::None;
    return facts.version != 0.0 ? InstallState::OlderInstalled : InstallState::None;
}

PackageRegistration ReadPackageRegistration(const DriverFacts& facts)
{
    if (MajorVersion(facts.version) == MajorVersion(EarlierEditionVersion) && facts.packageRegistered)
        return PackageRegistration::WithEarlierDriver;
    if (facts.version == 0.0 && facts.packageRegistered)
        return PackageRegistration::WithoutDriver;
    return PackageRegistration::NotRegistered;
}

bool IsPackageRegistered()
{
    // The package writes its own values into the key early in its run; the
    // Windows Installer's registration (UninstallString) comes near the end,
    // so a key without it is what a run cut short left.
    std::wstring command;
    return ReadRegistryText(HKEY_LOCAL_MACHINE, PackageUninstallKey, KEY_READ, L"UninstallString", command) !=
           RegistryText::Missing;
}

bool IsPackageInstalled(const DriverFacts& facts)
{
    // An upgrade cut short leaves the older driver in place.
    return facts.packageRegistered && facts.serviceRegistered && DriverAgainstProgram(facts) >= 0 &&
           facts.version != 0.0;
}

bool IsNewerEditionInstalled(const DriverFacts& facts)
{
    return !facts.packageRegistered && DetectInstallState(facts) == InstallState::NewerInstalled;
}

std::wstring GetUninstallString()
{
    // A command cut at the buffer's end would run something else than registered.
    std::wstring command;
    if (ReadRegistryText(HKEY_LOCAL_MACHINE, PackageUninstallKey, KEY_READ, L"UninstallString", command) !=
        RegistryText::Found)
        return std::wstring();
    return command;
}
