#include "app/diagnosis.h"

#include <cstdlib>
#include <cwchar>
#include <memory>
#include <vector>

#include "package/run_step_name.h"
#include "sys/file_version.h"
#include "sys/folders.h"
#include "sys/format_text.h"
#include "sys/handle_holder.h"
#include "sys/link_guard.h"
#include "sys/messages.h"
#include "sys/run_failure.h"

namespace {

// A command line or path is cut here: the entry and the file stay small
// whatever the caller passed, and ReportEventW refuses strings past 31,839.
constexpr size_t SubjectLimit = 2048;
constexpr int SameSecondNames = 9;
constexpr DWORD PathBufferLength = 1024;

std::wstring Clipped(const std::wstring& text)
{
    return text.size() <= SubjectLimit ? text : text.substr(0, SubjectLimit) + L"...";
}

// Codes decided before any package step, by the checks or the command line.
RunStep StepOfCode(ResultCode code)
{
    switch (code) {
    case ResultAlreadyRunning:
    case ResultUnsupportedOs:
    case ResultWow64:
    case ResultNotAdministrator:
    case ResultDriverPortInUse: return RunStep::Preflight;
    case ResultSamePorts:
    case ResultVkPortOnly: return RunStep::CommandLine;
    case ResultNewerInstalled: return RunStep::EditionCheck;
    default: return RunStep::None;
    }
}

RunFailure FailureOf(const RunFacts& facts)
{
    const RunStep decided = StepOfCode(facts.code);
    if (decided != RunStep::None)
        return RunFailure{decided, 0, facts.options};
    return NotedFailure();
}

std::wstring InstallerLogLine(const RunFacts& facts)
{
    const InstallerLogNote& log = NotedInstallerLog();
    switch (log.state) {
    case LogState::Laid: return log.path;
    case LogState::Skipped:
        return FormatText(L"not written: %s could not be created or written (Windows error %u); msiexec.exe ran "
                          L"without /l*",
                          log.path, log.windowsError);
    case LogState::None: break;
    }
    return facts.installerLogAsked ? L"none: msiexec.exe did not run" : L"none: -l";
}

std::wstring FileStamp()
{
    SYSTEMTIME now = {};
    GetLocalTime(&now);
    return FormatText(L"%04d%02d%02d-%02d%02d%02d", static_cast<int>(now.wYear), static_cast<int>(now.wMonth),
                      static_cast<int>(now.wDay), static_cast<int>(now.wHour), static_cast<int>(now.wMinute),
                      static_cast<int>(now.wSecond));
}

std::wstring ProgramPath()
{
    WCHAR path[PathBufferLength] = {};
    const DWORD length = GetModuleFileNameW(nullptr, path, PathBufferLength);
    return length > 0 && length < PathBufferLength ? std::wstring(path) : std::wstring();
}

std::string Utf8(const std::wstring& text)
{
    const int needed = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
    if (needed <= 1)
        return std::string();
    std::vector<char> bytes(static_cast<size_t>(needed), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, bytes.data(), needed, nullptr, nullptr);
    return std::string(bytes.data());
}

int CompareNames(const void* a, const void* b)
{
    return wcscmp(*static_cast<const LPCWSTR*>(a), *static_cast<const LPCWSTR*>(b));
}

// Only the newest detail logs stay. The temporary folder is anyone's to
// write in, so what goes is only a plain file under the logs' own names,
// never a link or what it leads to.
void DropOldDetailLogs(const std::wstring& folder)
{
    WIN32_FIND_DATAW found = {};
    const std::wstring pattern = folder + DetailLogPrefix + L"*.log";
    HeldSearch search = TakeSearch(FindFirstFileW(pattern.c_str(), &found));
    if (!search)
        return;
    std::vector<std::wstring> names;
    do {
        if (!(found.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)))
            names.push_back(found.cFileName);
    } while (FindNextFileW(search.get(), &found));
    search.reset();
    if (names.size() <= static_cast<size_t>(KeptDetailLogs))
        return;
    // The stamp in the name sorts them by age. The C runtime's qsort over the
    // names' pointers: std::sort's instantiation for strings cost a kilobyte.
    std::vector<LPCWSTR> byAge(names.size());
    for (size_t i = 0; i < names.size(); ++i)
        byAge[i] = names[i].c_str();
    qsort(byAge.data(), byAge.size(), sizeof byAge[0], CompareNames);
    const size_t surplus = names.size() - static_cast<size_t>(KeptDetailLogs);
    for (size_t i = 0; i < surplus; ++i)
        DeletePlainFile(folder + byAge[i]);
}

// A new file of the run's own, written whole or not left at all; "" when
// none could be written.
std::wstring WriteDetailLog(const std::string& bytes)
{
    const std::wstring folder = GetTempFolder();
    if (folder.empty())
        return std::wstring();
    const std::wstring stem = folder + DetailLogPrefix + FileStamp();
    for (int n = 1; n <= SameSecondNames; ++n) {
        const std::wstring path = stem + FormatText(L"-%d.log", n);
        HeldHandle file = KeepIfPlain(TakeHandle(CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                                             FILE_ATTRIBUTE_NORMAL | FILE_FLAG_WRITE_THROUGH, nullptr)),
                                      path, false);
        if (!file) {
            if (GetLastError() == ERROR_FILE_EXISTS || GetLastError() == ERROR_ALREADY_EXISTS)
                continue;
            return std::wstring();
        }
        DWORD written = 0;
        const bool whole = WriteFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
                           written == bytes.size();
        if (!whole) {
            SetFilePointer(file.get(), 0, nullptr, FILE_BEGIN);
            SetEndOfFile(file.get());
        }
        // Opened without sharing: let go before it is deleted or counted.
        file.reset();
        if (!whole) {
            DeletePlainFile(path);
            return std::wstring();
        }
        DropOldDetailLogs(folder);
        return path;
    }
    return std::wstring();
}

struct EventSourceCloser {
    void operator()(HANDLE source) const { DeregisterEventSource(source); }
};

// Written before the package (and its message file) exists too: the viewer
// then shows the strings without the text around them.
void ReportRunEvent(ResultCode code, const std::vector<std::wstring>& strings)
{
    std::unique_ptr<void, EventSourceCloser> source(RegisterEventSourceW(nullptr, EventSourceName));
    if (!source)
        return;
    // Sized at once: no growth path for a vector of pointers in the program.
    std::vector<LPCWSTR> pointers(strings.size());
    for (size_t i = 0; i < strings.size(); ++i)
        pointers[i] = strings[i].c_str();
    const WORD type = IsInstalledExitCode(code) ? EVENTLOG_WARNING_TYPE : EVENTLOG_ERROR_TYPE;
    ReportEventW(source.get(), type, 0, RunFailedEventId, nullptr, static_cast<WORD>(pointers.size()), 0,
                 pointers.data(), nullptr);
}

}  // namespace

void ReportDiagnosis(const RunFacts& facts)
{
    const RunFailure failure = FailureOf(facts);
    const std::wstring codeText = FormatText(L"%d", static_cast<int>(facts.code));
    const std::wstring message = LoadLocalizedText(facts.code);
    const std::wstring step = RunStepName(failure.step);
    const std::wstring error = FormatText(L"%u", failure.windowsError);
    const std::wstring subject = Clipped(failure.subject);
    const std::wstring installerLog = Clipped(InstallerLogLine(facts));
    const std::wstring options = Clipped(facts.options);

    SYSTEMTIME now = {};
    GetLocalTime(&now);
    const std::wstring text =
        FormatText(L"RAVILINK setup.exe %s, run of %04d-%02d-%02d %02d:%02d:%02d\r\n", GetFileVersionText(),
                   static_cast<int>(now.wYear), static_cast<int>(now.wMonth), static_cast<int>(now.wDay),
                   static_cast<int>(now.wHour), static_cast<int>(now.wMinute), static_cast<int>(now.wSecond)) +
        L"Program: " + Clipped(ProgramPath()) + L"\r\n" + L"Options: " + options + L"\r\n" + L"Result code: " +
        codeText + L" " + message + L"\r\n" + L"Step: " + step + L"\r\n" + L"Windows error: " + error + L"\r\n" +
        L"Path or command line: " + subject + L"\r\n" + L"Installer log: " + installerLog + L"\r\n";
    const std::wstring detailLog = WriteDetailLog("\xEF\xBB\xBF" + Utf8(text));

    ReportRunEvent(facts.code, {codeText, message, step, error, subject, installerLog,
                                detailLog.empty() ? std::wstring(L"none") : detailLog, options});
}
