// The Program Files and Start-menu folders read from fuzzed registry values,
// expanded with fuzzed environment variables.
#include "fuzz_support.h"
#include "sys/folders.h"

namespace {

// Both folders must pass this check whatever the registry holds; an empty folder passes too.
void RequirePathText(const std::wstring& folder)
{
    // MAX_PATH is 260 and counts the closing NUL, so 259 units still pass and 260 fail.
    fuzz::Require(folder.size() <= MAX_PATH - 1, "a folder longer than a path buffer");
    fuzz::Require(folder.find(L'\0') == std::wstring::npos, "a folder with a NUL inside");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzedDataProvider input(data, size);
    sim::Reset();
    // The fuzz bytes are used up in the order of these calls, so adding or moving one changes what
    // every saved input means.
    sim::SetRegBinary(HKEY_LOCAL_MACHINE, L"Software\\Microsoft\\Windows\\CurrentVersion", L"ProgramFilesPath",
                      fuzz::TakeRegistryBytes(input));
    sim::SetRegBinary(HKEY_LOCAL_MACHINE,
                      L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders",
                      L"Common Programs", fuzz::TakeRegistryBytes(input));
    sim::SetEnvironment(L"ProgramFiles", fuzz::TakeText(input, 400));
    sim::SetEnvironment(L"ProgramData", fuzz::TakeText(input, 400));
    sim::SetEnvironment(fuzz::TakeText(input, 40), fuzz::TakeText(input, 400));

    // Only the shape of the folders is checked, not which folder a value led to.
    RequirePathText(GetProgramFilesFolder());
    RequirePathText(GetCommonProgramsFolder());
    fuzz::RequireNothingOpen();
    return 0;
}
