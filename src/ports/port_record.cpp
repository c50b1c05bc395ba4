#include "ports/port_record.h"

#include "platform/win32.h"
#include "sys/handle_holder.h"

namespace {
constexpr int HighestPort = 32;
}  // namespace

int RecordedPort(const std::wstring& recordKey, PortFamily family)
{
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, recordKey.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
        return 0;
    const HeldKey held(key);
    DWORD port = 0;
    DWORD type = 0;
    DWORD size = sizeof(port);
    const LSTATUS read = RegQueryValueExW(key, family == PortFamily::Px ? L"PXPort" : L"VKPort", nullptr, &type,
                                          reinterpret_cast<LPBYTE>(&port), &size);
    if (read != ERROR_SUCCESS || type != REG_DWORD || size != sizeof(port) || port < 1 || port > HighestPort)
        return 0;
    return static_cast<int>(port);
}
