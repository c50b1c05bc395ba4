#include "app/run_options.h"

#include "sys/decimal_text.h"

namespace {

bool Contains(const std::wstring& text, const wchar_t* option)
{
    return text.find(option) != std::wstring::npos;
}

int ReadPortOption(const std::wstring& commandLine, const wchar_t* option)
{
    const size_t at = commandLine.find(option);
    if (at == std::wstring::npos)
        return 0;
    const size_t start = at + std::wstring(option).size();
    const size_t blank = commandLine.find(L' ', start);
    const std::wstring number = commandLine.substr(start,
                                                   blank == std::wstring::npos ? std::wstring::npos : blank - start);
    const int port = ReadDecimal(number, 0, number.size());
    if (port < 0 || port > 32)
        return 0;
    return port;
}

const struct {
    const wchar_t* option;
    RunMode mode;
} ModeOptions[] = {
    {L"-s1", RunMode::Silent},
    {L"-S1", RunMode::Silent},
    {L"-s2", RunMode::SilentAcceptNewer},
    {L"-S2", RunMode::SilentAcceptNewer},
    {L"-s3", RunMode::SilentReportNewer},
    {L"-S3", RunMode::SilentReportNewer},
    {L"-u1", RunMode::Uninstall},
    {L"-U1", RunMode::Uninstall},
    {L"-u2", RunMode::UninstallWithZenta},
    {L"-U2", RunMode::UninstallWithZenta},
};

// A named constant array: a braced list in a loop would be a writable copy.
const wchar_t* const OtherOptions[] = {L"-l", L"-L", L"-m", L"-M", L"-PX:COM", L"-VK:COM"};

}  // namespace

RunMode ParseRunMode(const std::wstring& commandLine)
{
    for (const auto& entry : ModeOptions) {
        if (Contains(commandLine, entry.option))
            return entry.mode;
    }
    return RunMode::Interactive;
}

bool ParseWriteLog(const std::wstring& commandLine)
{
    return !(Contains(commandLine, L"-l") || Contains(commandLine, L"-L"));
}

bool ParseShowMessage(const std::wstring& commandLine)
{
    return Contains(commandLine, L"-m") || Contains(commandLine, L"-M");
}

bool HoldsNoOption(const std::wstring& commandLine)
{
    for (const auto& entry : ModeOptions) {
        if (Contains(commandLine, entry.option))
            return false;
    }
    for (const wchar_t* option : OtherOptions) {
        if (Contains(commandLine, option))
            return false;
    }
    return true;
}

void ParsePortOptions(const std::wstring& commandLine, RunMode runMode, int& pxPort, int& vkPort)
{
    pxPort = 0;
    vkPort = 0;
    if (!IsSilent(runMode))
        return;
    pxPort = ReadPortOption(commandLine, L"-PX:COM");
    vkPort = ReadPortOption(commandLine, L"-VK:COM");
}
