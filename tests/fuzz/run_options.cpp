// The command line's options: run mode, log and message switches, port numbers.
#include "app/run_options.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The raw bytes become the command line with no provider in between, so a plain ASCII file
    // holding -PX:COM3 works as a readable seed.
    const std::wstring commandLine = fuzz::Units(std::string(reinterpret_cast<const char*>(data), size));

    const RunMode mode = ParseRunMode(commandLine);
    const int value = static_cast<int>(mode);
    fuzz::Require(value >= 0 && value <= 5, "run mode out of range");
    ParseWriteLog(commandLine);
    ParseShowMessage(commandLine);

    // Both start outside the accepted range, so a parser that leaves either one unset fails the
    // check below.
    int px = -1;
    int vk = -1;
    ParsePortOptions(commandLine, mode, px, vk);
    fuzz::Require(px >= 0 && px <= 32 && vk >= 0 && vk <= 32, "port outside COM1..COM32");
    if (!IsSilent(mode))
        fuzz::Require(px == 0 && vk == 0, "port read outside the silent installs");
    // This holds one way only: the option may be present and still give 0.
    if (commandLine.find(L"-PX:COM") == std::wstring::npos)
        fuzz::Require(px == 0, "PX port without its option");
    return 0;
}
