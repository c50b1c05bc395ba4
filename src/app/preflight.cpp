#include "app/preflight.h"

#include "package/product.h"
#include "platform/win32.h"
#include "ports/port_probe.h"
#include "sys/handle_holder.h"
#include "sys/kernel_function.h"
#include "sys/protected_folder.h"

namespace {

// Held, never closed, until the process ends: while this copy runs, the mutex
// tells every later copy that it is not alone. The private namespace it lives
// in is held too, so that the namespace lasts as long as the mutex.
HANDLE instanceMutex = nullptr;
HANDLE instanceNamespace = nullptr;

// Only a token with Administrators enabled can make a namespace bounded by
// that group, and its DACL lets only Administrators and SYSTEM open it: no
// program of a standard user can put an object where the copies look.
constexpr const wchar_t* InstanceBoundary = L"NORVA RAVILINK Setup";
constexpr const wchar_t* InstanceAlias = L"NorvaRavilinkSetup";

typedef HANDLE(WINAPI* CreateBoundaryDescriptorFunction)(LPCWSTR, ULONG);
typedef BOOL(WINAPI* AddSidToBoundaryFunction)(HANDLE*, PSID);
typedef HANDLE(WINAPI* CreatePrivateNamespaceFunction)(LPSECURITY_ATTRIBUTES, LPVOID, LPCWSTR);
typedef HANDLE(WINAPI* OpenPrivateNamespaceFunction)(LPVOID, LPCWSTR);
typedef VOID(WINAPI* DeleteBoundaryDescriptorFunction)(HANDLE);

// The instance namespace, made or opened; nullptr where Windows has no private
// namespaces (2000, XP) or this token cannot have it.
HANDLE OpenInstanceNamespace(const TrustedSids& sids)
{
    const auto createBoundary = KernelFunction<CreateBoundaryDescriptorFunction>("CreateBoundaryDescriptorW");
    const auto addSid = KernelFunction<AddSidToBoundaryFunction>("AddSIDToBoundaryDescriptor");
    const auto createNamespace = KernelFunction<CreatePrivateNamespaceFunction>("CreatePrivateNamespaceW");
    const auto openNamespace = KernelFunction<OpenPrivateNamespaceFunction>("OpenPrivateNamespaceW");
    const auto deleteBoundary = KernelFunction<DeleteBoundaryDescriptorFunction>("DeleteBoundaryDescriptor");
    if (createBoundary == nullptr || addSid == nullptr || createNamespace == nullptr || openNamespace == nullptr ||
        deleteBoundary == nullptr)
        return nullptr;
    HANDLE boundary = createBoundary(InstanceBoundary, 0);
    if (boundary == nullptr)
        return nullptr;
    HANDLE space = nullptr;
    AdminOnlyDescriptor security;
    if (addSid(&boundary, sids.administrators.get()) && BuildAdminOnlyDescriptor(security, sids, GENERIC_ALL, 0)) {
        space = createNamespace(&security.attributes, boundary, InstanceAlias);
        // Another copy made it: its objects are found by opening it.
        if (space == nullptr && GetLastError() == ERROR_ALREADY_EXISTS)
            space = openNamespace(boundary, InstanceAlias);
    }
    deleteBoundary(boundary);
    return space;
}

// Whether another copy runs. Outside the private namespace anyone may have
// taken the name first: an object of another type, one that keeps this
// program out, or one owned by neither Administrators nor SYSTEM is not a copy
// of this program, and the run goes on without holding anything of it.
bool AnotherCopyRuns()
{
    TrustedSids sids;
    const bool trusted = AllocateTrustedSids(sids);
    HANDLE space = trusted ? OpenInstanceNamespace(sids) : nullptr;
    std::wstring name = InstanceName;
    if (space != nullptr) {
        instanceNamespace = space;
        name = std::wstring(InstanceAlias) + L"\\" + InstanceName;
    }
    // Owned by Administrators: how later copies tell this one from a squatter.
    AdminOnlyDescriptor security;
    const bool described = trusted && BuildAdminOnlyDescriptor(security, sids, GENERIC_ALL, 0);
    HeldHandle mutex(CreateMutexW(described ? &security.attributes : nullptr, FALSE, name.c_str()));
    const DWORD error = GetLastError();
    bool another = false;
    if (!mutex) {
        another = space != nullptr || (error != ERROR_INVALID_HANDLE && error != ERROR_ACCESS_DENIED);
    } else if (error == ERROR_ALREADY_EXISTS && space == nullptr && trusted && !OwnedByTrustedSid(mutex.get(), sids)) {
        // Not a copy of this program: nothing of it is kept.
        mutex.reset();
    } else {
        instanceMutex = mutex.release();
        another = error == ERROR_ALREADY_EXISTS;
        if (another) {
            HWND other = FindWindowW(InstanceName, nullptr);
            if (other != nullptr)
                SetForegroundWindow(other);
        }
    }
    return another;
}

bool ReportedVersionIs(DWORD major, DWORD minor, bool anyMinor)
{
    OSVERSIONINFOW info = {};
    info.dwOSVersionInfoSize = sizeof(info);
    info.dwMajorVersion = 0;
    // A failed call leaves major version 0, which no supported version has.
    GetVersionExW(&info);
    return info.dwMajorVersion == major && (anyMinor || info.dwMinorVersion == minor);
}

bool IsOsVersion50()
{
    return ReportedVersionIs(5, 0, false);
}
bool IsOsVersion51()
{
    return ReportedVersionIs(5, 1, false);
}
bool IsOsVersion52()
{
    return ReportedVersionIs(5, 2, false);
}
bool IsOsVersion6x()
{
    return ReportedVersionIs(6, 0, true);
}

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
    if (!AllocateAndInitializeSid(&ntAuthority, 2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS, 0, 0, 0, 0, 0,
                                  0, &administrators))
        return false;
    const HeldSid held(administrators);
    BOOL member = FALSE;
    if (!CheckTokenMembership(nullptr, administrators, &member))
        member = FALSE;
    return member != FALSE;
}

}  // namespace

ResultCode CheckPreconditions()
{
    if (AnotherCopyRuns())
        return ResultAlreadyRunning;
    if (!IsOsVersion50() && !IsOsVersion51() && !IsOsVersion52() && !IsOsVersion6x())
        return ResultUnsupportedOs;
    if (IsWow64())
        return ResultWow64;
    if (!IsUserAdmin())
        return ResultNotAdministrator;
    if (IsDriverPortOpen(DriverDeviceName))
        return ResultDriverPortInUse;
    return ResultSuccess;
}
