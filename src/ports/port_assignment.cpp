#include "ports/port_assignment.h"

#include <vector>

#include "platform/win32.h"
#include "sys/format_text.h"
#include "sys/handle_holder.h"
#include "sys/process_runner.h"
#include "sys/run_failure.h"

namespace {
constexpr const wchar_t* ComNameArbiterKey = L"SYSTEM\\CurrentControlSet\\Control\\COM Name Arbiter";
}  // namespace

PortReservation ReadComDb(int port)
{
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, ComNameArbiterKey, 0, KEY_READ, &key) != ERROR_SUCCESS)
        return PortReservation::Unknown;
    const HeldKey held(key);
    DWORD type = REG_BINARY;
    DWORD size = 0;
    if (RegQueryValueExW(key, L"ComDB", nullptr, &type, nullptr, &size) != ERROR_SUCCESS)
        return PortReservation::Unknown;
    std::vector<BYTE> bits(size, 0);
    // Bits that were never read are no free ports: a failing read, or a value
    // that grew in between, leaves the answer unknown.
    const LSTATUS read = size > 0 ? RegQueryValueExW(key, L"ComDB", nullptr, &type, bits.data(), &size)
                                  : static_cast<LSTATUS>(ERROR_SUCCESS);
    if (read != ERROR_SUCCESS)
        return PortReservation::Unknown;

    // A port past the end of the stored bits was never reserved: Windows grows
    // the value as it hands numbers out.
    if (port < 1)
        return PortReservation::Free;
    const size_t byte = static_cast<size_t>(port - 1) / 8;
    if (byte >= bits.size())
        return PortReservation::Free;
    return ((bits[byte] >> ((port - 1) % 8)) & 1) != 0 ? PortReservation::Reserved : PortReservation::Free;
}

int RunPortAssignment(const std::wstring& program, int port, PortFamily family)
{
    if (program.empty()) {
        NoteFailure(RunStep::InstallFolder, ERROR_FILE_NOT_FOUND, std::wstring());
        return ResultInternalError;
    }
    ChildCommand command;
    command.program = program;
    command.commandLine = program + L" -q";
    command.commandLine += family == PortFamily::Px ? L" -PX:COM" : L" -VK:COM";
    command.commandLine += FormatText(L"%d", port);
    return RunNotedChild(command, RunStep::PortTool);
}

ResultCode CheckRequestedPorts(int pxPort, int vkPort)
{
    if (pxPort != 0 && pxPort == vkPort)
        return ResultSamePorts;
    if (pxPort == 0 && vkPort != 0)
        return ResultVkPortOnly;
    return ResultSuccess;
}

namespace {

// True when the family's port is to be handed to the tool now.
bool IsDue(const PortTool& tool, int port, PortFamily family, PortChange change)
{
    return port != 0 && (change == PortChange::Always || RecordedPort(tool.recordKey, family) == 0);
}

// The database's reservation, then the tool; false when either refuses.
bool AssignPort(const PortTool& tool, int port, PortFamily family)
{
    if (ReadComDb(port) == PortReservation::Reserved) {
        NoteFailure(RunStep::PortReserved, ERROR_ALREADY_EXISTS, FormatText(L"COM%d", port));
        return false;
    }
    return RunPortAssignment(tool.program, port, family) == 0;
}

}  // namespace

ResultCode AssignPorts(const PortTool& tool, int pxPort, int vkPort, PortChange change)
{
    // The run has refused such a pair before anything ran; checked here too so
    // that no caller can hand the tool one port for both families.
    const ResultCode requested = CheckRequestedPorts(pxPort, vkPort);
    if (requested != ResultSuccess)
        return requested;
    if (IsDue(tool, pxPort, PortFamily::Px, change) && !AssignPort(tool, pxPort, PortFamily::Px))
        return ResultPxPortUsed;
    if (IsDue(tool, vkPort, PortFamily::Vk, change) && !AssignPort(tool, vkPort, PortFamily::Vk))
        return ResultVkPortUsed;
    return ResultSuccess;
}
