// ReadVersionResource and CompareFileVersions over a fuzzed version block: the
// driver file carries whatever bytes an installer (or an attacker) left there.
#include "fuzz_support.h"
#include "sys/file_version.h"

namespace {
const std::wstring Driver = L"C:\\Windows\\system32\\drivers\\QxSer.sys";
const std::wstring Program = L"C:\\Setup\\setup.exe";
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    sim::Reset();
    // The simulated file system's version-block header, then the fuzzed block.
    sim::PutFile(Driver, std::string("SIMVER1\0", 8) + std::string(reinterpret_cast<const char*>(data), size));

    std::wstring text;
    if (ReadVersionResource(Driver, text))
        fuzz::Require(text.find(L'\0') == std::wstring::npos, "a version text with a NUL inside");
    const int forward = CompareFileVersions(Driver, Program);
    const int backward = CompareFileVersions(Program, Driver);
    fuzz::Require(forward == -backward, "comparison is not antisymmetric");
    fuzz::RequireNothingOpen();
    return 0;
}
