#include "ports/port_probe.h"

#include "platform/win32.h"
#include "sys/format_text.h"
#include "sys/handle_holder.h"

namespace {
constexpr int FirstPort = 1;
constexpr int LastPort = 32;
constexpr DWORD QueryBufferLength = 4096;
}  // namespace

bool ListDriverPorts(std::wstring deviceName, std::vector<std::wstring>& targets)
{
    targets.clear();
    std::wstring buffer(QueryBufferLength, L'\0');
    const DWORD length = QueryDosDeviceW(deviceName.c_str(), buffer.data(), QueryBufferLength);
    if (length == 0)
        return false;
    size_t position = 0;
    while (position < length && position < QueryBufferLength && buffer[position] != L'\0') {
        std::wstring target(buffer.data() + position);
        position += target.size() + 1;
        targets.push_back(std::move(target));
    }
    return true;
}

bool IsDriverPortOpen(const std::wstring& driverName)
{
    std::vector<std::wstring> targets;
    for (int port = FirstPort; port <= LastPort; ++port) {
        ListDriverPorts(FormatText(L"COM%d", port), targets);
        for (const std::wstring& target : targets) {
            if (target.find(driverName) == std::wstring::npos)
                continue;
            const std::wstring path = FormatText(L"\\\\.\\COM%d", port);
            // Opened only to learn whether another program has it: let go at once.
            const bool busy = !TakeHandle(CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
            if (busy)
                return true;
        }
    }
    return false;
}
