#include "app/setup_log.h"

#include <vector>

#include "sys/messages.h"
#include "platform/win32.h"
#include "sys/file_version.h"
#include "sys/format_text.h"

namespace {
constexpr int FormatBufferLength = 260;
}  // namespace

std::wstring FormatTimestamp()
{
    SYSTEMTIME now = {};
    GetLocalTime(&now);
    return FormatText(L"%02d/%02d/%04d %02d:%02d:%02d", static_cast<int>(now.wMonth), static_cast<int>(now.wDay),
                      static_cast<int>(now.wYear), static_cast<int>(now.wHour), static_cast<int>(now.wMinute),
                      static_cast<int>(now.wSecond));
}

int WriteSetupLog(ResultCode code)
{
    HANDLE file = CreateFileW(L"setup.log", GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL | FILE_FLAG_WRITE_THROUGH, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return 0;
    if (SetFilePointer(file, 0, nullptr, FILE_END) == INVALID_SET_FILE_POINTER) {
        CloseHandle(file);
        return 0;
    }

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
        const int converted =
            WideCharToMultiByte(CP_ACP, 0, record.c_str(), -1, bytes.data(), needed, nullptr, nullptr);
        if (converted > 1) {
            DWORD written = 0;
            WriteFile(file, bytes.data(), static_cast<DWORD>(converted - 1), &written, nullptr);
        }
    }
    CloseHandle(file);
    return 0;
}
