// Whole runs: a fuzzed command line on a machine whose registry holds fuzzed
// values where the program reads them, with the package's programs scripted
// as they behave on Windows.
#include "app/run.h"
#include "fuzz_support.h"
#include "package_machine.h"

namespace {

using namespace pkg;

// Files in the drive root: registry values may name any folder for deletion
// (only administrators write them), but never a drive root.
const std::wstring Victims[] = {
    L"C:\\keep.txt",
    L"C:\\pagefile.sys",
};
const std::wstring StartFolder = L"C:\\Work";

// A registry text: mostly a plausible value with fuzzed parts, sometimes raw.
void PutFuzzedValue(FuzzedDataProvider& input, const std::wstring& key, const std::wstring& name)
{
    sim::SetRegBinary(HKEY_LOCAL_MACHINE, key, name, fuzz::TakeRegistryBytes(input, 500));
}

void Arrange(FuzzedDataProvider& input, PackageMachine& machine)
{
    const auto state = input.ConsumeIntegral<uint16_t>();
    if (state & 1)
        machine.PutInstalledPackage({input.ConsumeIntegralInRange<WORD>(0, 3), input.ConsumeIntegral<WORD>(), 8, 0});
    else if (state & 2)
        PackageMachine::PutDriver({input.ConsumeIntegralInRange<WORD>(0, 3), input.ConsumeIntegral<WORD>(), 0, 0});
    if (state & 4)
        PackageMachine::PutLegacyEdition();
    if (state & 8)
        PackageMachine::PutComDb(input.ConsumeBytesAsString(8));
    if (state & 0x10)
        PutFuzzedValue(input, ServiceKey, L"ImagePath");
    if (state & 0x20)
        PutFuzzedValue(input, LegacyAppPathsKey, L"Path");
    if (state & 0x40)
        PutFuzzedValue(input, UninstallKey, L"UninstallString");
    if (state & 0x80)
        PutFuzzedValue(input, UninstallKey, L"Path");
    if (state & 0x100)
        PutFuzzedValue(input, L"Software\\Microsoft\\Windows\\CurrentVersion", L"ProgramFilesPath");
    if (state & 0x200)
        PutFuzzedValue(input, L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders",
                       L"Common Programs");
    static const DWORD answers[] = {0, MsiUserExit, MsiInstallFailure, MsiRebootRequired, 1};
    machine.installExit = input.PickValueInArray(answers);
    machine.removeExit = input.PickValueInArray(answers);
    machine.toolWindowExit = input.PickValueInArray(answers);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzedDataProvider input(data, size);
    sim::Reset();
    PackageMachine machine;
    machine.Arrange();
    for (const std::wstring& victim : Victims)
        sim::PutFile(victim, "keep");
    sim::MakeFolder(StartFolder);
    sim::SetCurrentFolder(StartFolder);

    const std::wstring commandLine = fuzz::TakeText(input, 200);
    Arrange(input, machine);

    RunSetup(commandLine);

    fuzz::RequireNothingOpen();
    fuzz::Require(sim::MutexHandleCount() == 1, "the run holds other than its one instance mutex");
    fuzz::Require(sim::CurrentFolder() == StartFolder, "the start folder was not restored");
    for (const std::wstring& victim : Victims)
        fuzz::Require(sim::FileBytes(victim) == "keep", "a file in the drive root was changed or deleted");
    return 0;
}
