#include "app/preflight.h"

#include "platform/win32.h"
#include "ports/port_probe.h"
#include "sys/kernel_function.h"

namespace {

// Held, never closed, until the process ends: while this copy runs, the mutex
// tells every later copy that it is not alone.
HANDLE instanceMutex = nullptr;

bool ReportedVersionIs(DWORD major, DWORD minor, bool anyMinor)
{
    OSVERSIONINFOW info = {};
    info.dwOSVersionInfoSize = sizeof(info);
    info.dwMajorVersion = 0;
    // A failed call leaves major version 0, which no supported version has.
    GetVersionExW(&info);
    return info.dwMajorVersion == major && (anyMinor || info.dwMinorVersion == minor);
}

}  // namespace

bool IsOsVersion50() { return ReportedVersionIs(5, 0, false); }
bool IsOsVersion51() { return ReportedVersionIs(5, 1, false); }
bool IsOsVersion52() { return ReportedVersionIs(5, 2, false); }
bool IsOsVersion6x() { return ReportedVersionIs(6, 0, true); }

bool IsWow64()
{
    typedef BOOL(WINAPI * IsWow64ProcessFunction)(HANDLE, PBOOL);
    const auto isWow64Process = KernelFunction<IsWow64ProcessFunction>("IsWow64Process");
    if (isWow64Process == nullptr)
        return false;
    BOOL wow64 = FALSE;
    if (!isWow64Process(GetCurrentProcess(), &wow64))
        return false;
    return wow64 != FALSE;
}

// Administrator rights are the Administrators group enabled in the effective
// token (the impersonation token of a thread that impersonates, else the
// process token); a group present for deny only grants nothing.
bool IsUserAdmin()
{
    SID_IDENTIFIER_AUTHORITY ntAuthority = SECURITY_NT_AUTHORITY;
    PSID administrators = nullptr;
    if (!AllocateAndInitializeSid(&ntAuthority, 2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS, 0, 0, 0,
                                  0, 0, 0, &administrators))
        return false;
    BOOL member = FALSE;
    if (!CheckTokenMembership(nullptr, administrators, &member))
        member = FALSE;
    FreeSid(administrators);
    return member != FALSE;
}

ResultCode CheckPreconditions()
{
    HANDLE mutex = CreateMutexW(nullptr, FALSE, InstanceName);
    if (mutex == nullptr)
        return ResultAlreadyRunning;
    instanceMutex = mutex;
    if (GetLastError() == ERROR_ALREADY_EXISTS) {
        HWND other = FindWindowW(InstanceName, nullptr);
        if (other != nullptr)
            SetForegroundWindow(other);
        return ResultAlreadyRunning;
    }
    if (!IsOsVersion50() && !IsOsVersion51() && !IsOsVersion52() && !IsOsVersion6x())
        return ResultUnsupportedOs;
    if (IsWow64())
        return ResultWow64;
    if (!IsUserAdmin())
        return ResultNotAdministrator;
    if (IsDriverPortOpen())
        return ResultDriverPortInUse;
    return ResultSuccess;
}
