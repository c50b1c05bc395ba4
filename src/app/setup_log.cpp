#include "app/setup_log.h"

#include <vector>

#include "package/product.h"
#include "platform/win32.h"
#include "sys/messages.h"
#include "sys/file_version.h"
#include "sys/format_text.h"
#include "sys/handle_holder.h"
#include "sys/link_guard.h"

namespace {
constexpr int FormatBufferLength = 260;
constexpr const wchar_t* LogFileName = L"setup.log";
}  // namespace

std::wstring FormatTimestamp()
{
    SYSTEMTIME now = {};
    GetLocalTime(&now);
    return FormatText(L"%02d/%02d/%04d %02d:%02d:%02d", static_cast<int>(now.wMonth), static_cast<int>(now.wDay),
                      static_cast<int>(now.wYear), static_cast<int>(now.wHour), static_cast<int>(now.wMinute),
                      static_cast<int>(now.wSecond));
}

namespace {

// Another copy that writes its record holds setup.log without sharing for a
// moment; a writer that finds it so waits this often, this long each time
// (about two seconds in all), and then drops its record.
constexpr int HeldLogAttempts = 40;
constexpr DWORD HeldLogPauseMilliseconds = 50;

// setup.log lies in the start folder, which anybody may have prepared: it is
// opened as itself or created new, never reached through a link.
HeldHandle OpenLogOnce()
{
    HeldHandle file = TakeHandle(
        CreateFileW(LogFileName, GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                    FILE_ATTRIBUTE_NORMAL | FILE_FLAG_WRITE_THROUGH | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!file) {
        if (GetLastError() != ERROR_FILE_NOT_FOUND)
            return file;
        file = TakeHandle(CreateFileW(LogFileName, GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                      FILE_ATTRIBUTE_NORMAL | FILE_FLAG_WRITE_THROUGH, nullptr));
        if (!file)
            return file;
    }
    return KeepIfPlain(std::move(file), LogFileName, false);
}

// Held by another copy, or created by one between our two opens (which then
// holds it): both pass once that copy's record is written.
bool HeldByAnotherWriter(DWORD error)
{
    return error == ERROR_SHARING_VIOLATION || error == ERROR_FILE_EXISTS;
}

HeldHandle OpenPlainLog()
{
    for (int attempt = 1;; ++attempt) {
        HeldHandle file = OpenLogOnce();
        if (file || attempt == HeldLogAttempts || !HeldByAnotherWriter(GetLastError()))
            return file;
        Sleep(HeldLogPauseMilliseconds);
    }
}

// The record goes on whole or not at all: a short or failed write is cut
// back to where the record began, so the next one starts on a clean line.
void AppendWhole(HANDLE file, const std::vector<char>& bytes, DWORD length)
{
    LONG startHigh = 0;
    const DWORD startLow = SetFilePointer(file, 0, &startHigh, FILE_END);
    if (startLow == INVALID_SET_FILE_POINTER && GetLastError() != ERROR_SUCCESS)
        return;
    DWORD written = 0;
    if (WriteFile(file, bytes.data(), length, &written, nullptr) && written == length)
        return;
    LONG high = startHigh;
    if (SetFilePointer(file, static_cast<LONG>(startLow), &high, FILE_BEGIN) != INVALID_SET_FILE_POINTER ||
        GetLastError() == ERROR_SUCCESS)
        SetEndOfFile(file);
}

}  // namespace

void WriteSetupLog(ResultCode code)
{
    const HeldHandle file = OpenPlainLog();
    if (!file)
        return;

    const std::wstring timestamp = FormatTimestamp();
    const double version = VersionNumber(GetFileVersionText());
    WCHAR format[FormatBufferLength] = {};
    LoadStringW(GetModuleHandleW(nullptr), LogRecordFormatId, format, FormatBufferLength);
    const std::wstring message = LoadLocalizedText(code);
    const std::wstring record = FormatText(format, timestamp, version, static_cast<int>(code), message);

    // Sized to the record, so a long message is written whole rather than cut.
    const int needed = WideCharToMultiByte(CP_ACP, 0, record.c_str(), -1, nullptr, 0, nullptr, nullptr);
    if (needed > 1) {
        std::vector<char> bytes(needed, '\0');
        const int converted = WideCharToMultiByte(CP_ACP, 0, record.c_str(), -1, bytes.data(), needed, nullptr,
                                                  nullptr);
        if (converted > 1)
            AppendWhole(file.get(), bytes, static_cast<DWORD>(converted - 1));
    }
}
