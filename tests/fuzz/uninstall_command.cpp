// The removal command made from a fuzzed registered UninstallString.
#include "fuzz_support.h"
#include "package/uninstall.h"
#include "package/product.h"

namespace {

const std::wstring System = L"C:\\Windows\\system32";
const std::wstring UninstallKey = std::wstring(L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\") +
                                  PackageProductCode;

// The size test comes first because the subtraction is unsigned and would wrap for a text shorter
// than the ending.
bool EndsWith(const std::wstring& text, const std::wstring& end)
{
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzedDataProvider input(data, size);
    sim::Reset();
    sim::SetCurrentFolder(L"C:\\Setup");
    const bool writeLog = input.ConsumeBool();
    // An input that has run out of bytes also gives 0 here, and false for the flag below.
    const DWORD exitCode = input.ConsumeBool() ? 0 : input.ConsumeIntegral<DWORD>();
    // A removal that answers 0 takes the registration away, unless it was
    // killed part-way (a killed process can read as 0).
    const bool removes = input.ConsumeBool();
    const std::wstring registered = fuzz::TakeText(input, 700);
    sim::SetRegString(HKEY_LOCAL_MACHINE, UninstallKey, L"UninstallString", registered);

    sim::ProgramScript msiexec;
    // The script captures by value and plays the removal: only exit code 0 together with the flag
    // deletes the key, so 0 with the key still there is a case of its own.
    msiexec.run = [exitCode, removes](const sim::ChildContext&) {
        if (exitCode == 0 && removes)
            sim::DeleteRegKeyTree(HKEY_LOCAL_MACHINE, UninstallKey);
        return exitCode;
    };
    sim::RegisterProgram(System + L"\\msiexec.exe", msiexec);

    const ResultCode result = UninstallPackage(writeLog);
    fuzz::RequireNothingOpen();
    fuzz::Require(result == 0 || result == 306, "a result other than 0 or 306");

    // The registered text counts only up to its first NUL; with none, find gives npos and substr
    // keeps everything.
    const std::wstring usable = registered.substr(0, registered.find(L'\0'));
    // The search is case-sensitive, so a lone /i is no verb, and a text of 260 units or more
    // counts as having none.
    const bool hasVerb = usable.size() < MAX_PATH && usable.find(L"/I") != std::wstring::npos;
    const auto& runs = sim::ChildRuns();
    if (!hasVerb)
        fuzz::Require(runs.empty() && result == 306, "a removal ran without a registered /I command");
    fuzz::Require(runs.size() <= 1, "more than one removal ran");
    // A usable command need not lead to a run, but without a run the result has to be 306.
    if (runs.empty()) {
        fuzz::Require(result == 306, "success without running the removal");
        return 0;
    }
    const std::wstring& command = runs[0].context.commandLine;
    fuzz::Require(command.compare(0, System.size() + 1, System + L"\\") == 0,
                  "the removal is not in the system folder");
    // The command is the system folder, a backslash and the registered text, so positions shift by
    // 20. In "MsiExec.exe /I{...}" the verb stands at 12, and /x must stand at 32 in the command.
    fuzz::Require(command.compare(System.size() + 1 + usable.find(L"/I"), 2, L"/x") == 0,
                  "the registered /I did not become /x");
    fuzz::Require(EndsWith(command, writeLog ? L" /qn /l* setupAllLog.log" : L" /qn"), "the switches are wrong");
    // Any exit code but 0 must give 306, and so must 0 when the registration is still there.
    fuzz::Require((result == 0) == (exitCode == 0 && removes),
                  "the result does not follow the removal's exit code and what it left");
    return 0;
}
