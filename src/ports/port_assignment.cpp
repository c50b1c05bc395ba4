#include "ports/port_assignment.h"

#include <vector>

#include "ports/tool_command.h"
#include "platform/win32.h"
#include "sys/format_text.h"
#include "sys/process_runner.h"

namespace {
constexpr const wchar_t* ComNameArbiterKey = L"SYSTEM\\CurrentControlSet\\Control\\COM Name Arbiter";
}  // namespace

int ReadComDb(int port)
{
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, ComNameArbiterKey, 0, KEY_READ, &key) != ERROR_SUCCESS)
        return ResultInternalError;
    DWORD type = REG_BINARY;
    DWORD size = 0;
    if (RegQueryValueExW(key, L"ComDB", nullptr, &type, nullptr, &size) != ERROR_SUCCESS) {
        RegCloseKey(key);
        return ResultInternalError;
    }
    std::vector<BYTE> bits(size, 0);
    if (size > 0)
        RegQueryValueExW(key, L"ComDB", nullptr, &type, bits.data(), &size);
    RegCloseKey(key);

    // A port past the end of the stored bits was never reserved: Windows grows
    // the value as it hands numbers out.
    const size_t byte = static_cast<size_t>(port - 1) / 8;
    if (port < 1 || byte >= bits.size())
        return 0;
    return (bits[byte] >> ((port - 1) % 8)) & 1;
}

int RunPortAssignment(int port, std::wstring familyTag)
{
    ChildCommand command;
    if (BuildToolCommand(L"-q", command) != ResultSuccess)
        return ResultInternalError;
    command.commandLine += familyTag.find(L"PXPORT") != std::wstring::npos ? L" -PX:COM" : L" -VK:COM";
    command.commandLine += FormatText(L"%d", port);
    return RunChild(command);
}

ResultCode AssignPorts(int pxPort, int vkPort)
{
    if (pxPort == vkPort)
        return pxPort != 0 ? ResultSamePorts : ResultSuccess;
    if (pxPort == 0)
        return ResultVkPortOnly;
    if (ReadComDb(pxPort) == 1)
        return ResultPxPortUsed;
    if (RunPortAssignment(pxPort, L"PXPORT") != 0)
        return ResultPxPortUsed;
    if (vkPort == 0)
        return ResultSuccess;
    if (ReadComDb(vkPort) == 1)
        return ResultVkPortUsed;
    if (RunPortAssignment(vkPort, L"VKPORT") != 0)
        return ResultVkPortUsed;
    return ResultSuccess;
}
