// The folders the program reads from outside: Program Files and the Start
// menu from fuzzed registry values whose variables resolve from fuzzed machine
// values (never from the fuzzed environment), the temporary folder (the
// user's TEMP) and the program's own folder.
#include "fuzz_support.h"
#include "sys/folders.h"

namespace {

void RequirePathText(const std::wstring& folder)
{
    fuzz::Require(folder.size() <= MAX_PATH - 1, "a folder longer than a path buffer");
    fuzz::Require(folder.find(L'\0') == std::wstring::npos, "a folder with a NUL inside");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzedDataProvider input(data, size);
    sim::Reset();
    sim::SetRegBinary(HKEY_LOCAL_MACHINE, L"Software\\Microsoft\\Windows\\CurrentVersion", L"ProgramFilesPath",
                      fuzz::TakeRegistryBytes(input));
    sim::SetRegBinary(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders",
                      L"Common Programs", fuzz::TakeRegistryBytes(input));
    sim::SetRegBinary(HKEY_LOCAL_MACHINE, L"Software\\Microsoft\\Windows\\CurrentVersion", L"ProgramFilesDir",
                      fuzz::TakeRegistryBytes(input));
    sim::SetRegBinary(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\ProfileList",
                      L"ProgramData", fuzz::TakeRegistryBytes(input));
    sim::SetEnvironment(L"ProgramFiles", fuzz::TakeText(input, 400));
    sim::SetEnvironment(L"ProgramData", fuzz::TakeText(input, 400));
    sim::SetEnvironment(fuzz::TakeText(input, 40), fuzz::TakeText(input, 400));

    // Windows hands these over as texts: no NUL inside.
    std::wstring temp = fuzz::TakeText(input, 600);
    temp = temp.substr(0, temp.find(L'\0'));
    sim::SetTempPath(temp);
    if (input.ConsumeBool())
        sim::SetWindowsFolder(temp);
    const std::wstring module = fuzz::TakeText(input, 600);
    sim::SetModulePath(module.substr(0, module.find(L'\0')));

    const std::wstring programFiles = GetProgramFilesFolder();
    const std::wstring programs = GetCommonProgramsFolder();
    RequirePathText(programFiles);
    RequirePathText(programs);
    // The caller's environment never changes them.
    sim::SetEnvironment(L"ProgramFiles", L"C:\\Elsewhere");
    sim::SetEnvironment(L"ProgramData", L"C:\\Elsewhere");
    fuzz::Require(GetProgramFilesFolder() == programFiles && GetCommonProgramsFolder() == programs,
                  "a registry folder that follows the environment");
    const std::wstring tempFolder = GetTempFolder();
    RequirePathText(tempFolder);
    fuzz::Require(tempFolder.empty() || tempFolder == temp, "a temporary folder other than the system's");
    const std::wstring previous = EnterModuleFolder();
    RequirePathText(previous);
    fuzz::RequireNothingOpen();
    return 0;
}
