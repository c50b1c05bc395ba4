#include "sys/protected_folder.h"

namespace {

constexpr DWORD InheritedByAll = OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE;

bool BuildAcl(std::vector<DWORD>& storage, const TrustedSids& sids, DWORD access, DWORD aceFlags)
{
    const DWORD aceBase = sizeof(ACCESS_ALLOWED_ACE) - sizeof(DWORD);
    const DWORD size = sizeof(ACL) + 2 * aceBase + GetLengthSid(sids.administrators.get()) +
                       GetLengthSid(sids.system.get());
    storage.assign((size + sizeof(DWORD) - 1) / sizeof(DWORD), 0);
    PACL acl = reinterpret_cast<PACL>(storage.data());
    return InitializeAcl(acl, size, ACL_REVISION) &&
           AddAccessAllowedAceEx(acl, ACL_REVISION, aceFlags, access, sids.administrators.get()) &&
           AddAccessAllowedAceEx(acl, ACL_REVISION, aceFlags, access, sids.system.get());
}

// The object's descriptor as the system gives it back; empty when unreadable.
std::vector<DWORD> ReadDescriptor(HANDLE handle, DWORD requested)
{
    DWORD needed = 0;
    std::vector<DWORD> storage;
    // The descriptor can grow between the two calls; a second miss is a failure.
    for (int attempt = 0; attempt < 2; ++attempt) {
        const DWORD size = static_cast<DWORD>(storage.size() * sizeof(DWORD));
        if (GetKernelObjectSecurity(handle, requested, storage.empty() ? nullptr : storage.data(), size, &needed))
            return storage;
        if (GetLastError() != ERROR_INSUFFICIENT_BUFFER || needed == 0)
            break;
        storage.assign((needed + sizeof(DWORD) - 1) / sizeof(DWORD), 0);
    }
    return {};
}

bool IsTrusted(PSID sid, const TrustedSids& sids)
{
    return sid != nullptr && (EqualSid(sid, sids.administrators.get()) || EqualSid(sid, sids.system.get()));
}

bool OwnerIsTrusted(PSECURITY_DESCRIPTOR descriptor, const TrustedSids& sids)
{
    PSID owner = nullptr;
    BOOL defaulted = FALSE;
    return GetSecurityDescriptorOwner(descriptor, &owner, &defaulted) && IsTrusted(owner, sids);
}

// Exactly one full-control entry, inherited below, for each trusted SID.
bool DaclIsAdminOnly(PSECURITY_DESCRIPTOR descriptor, const TrustedSids& sids)
{
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    BOOL present = FALSE;
    BOOL defaulted = FALSE;
    PACL dacl = nullptr;
    if (!GetSecurityDescriptorControl(descriptor, &control, &revision) || !(control & SE_DACL_PROTECTED))
        return false;
    // No DACL at all grants everyone everything.
    if (!GetSecurityDescriptorDacl(descriptor, &present, &dacl, &defaulted) || !present || dacl == nullptr)
        return false;
    if (dacl->AceCount != 2)
        return false;
    bool seenAdministrators = false;
    bool seenSystem = false;
    for (DWORD i = 0; i < dacl->AceCount; ++i) {
        void* entry = nullptr;
        if (!GetAce(dacl, i, &entry))
            return false;
        const auto* ace = static_cast<const ACCESS_ALLOWED_ACE*>(entry);
        if (ace->Header.AceType != ACCESS_ALLOWED_ACE_TYPE || ace->Header.AceFlags != InheritedByAll ||
            ace->Mask != FILE_ALL_ACCESS)
            return false;
        PSID sid = const_cast<DWORD*>(&ace->SidStart);
        if (EqualSid(sid, sids.administrators.get()))
            seenAdministrators = true;
        else if (EqualSid(sid, sids.system.get()))
            seenSystem = true;
        else
            return false;
    }
    return seenAdministrators && seenSystem;
}

}  // namespace

bool AllocateTrustedSids(TrustedSids& sids)
{
    SID_IDENTIFIER_AUTHORITY ntAuthority = SECURITY_NT_AUTHORITY;
    sids = TrustedSids{};
    PSID administrators = nullptr;
    if (!AllocateAndInitializeSid(&ntAuthority, 2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS, 0, 0, 0, 0, 0,
                                  0, &administrators))
        return false;
    TrustedSids made;
    made.administrators.reset(administrators);
    PSID system = nullptr;
    if (!AllocateAndInitializeSid(&ntAuthority, 1, SECURITY_LOCAL_SYSTEM_RID, 0, 0, 0, 0, 0, 0, 0, &system))
        return false;
    made.system.reset(system);
    sids = std::move(made);
    return true;
}

bool BuildAdminOnlyDescriptor(AdminOnlyDescriptor& out, const TrustedSids& sids, DWORD access, DWORD aceFlags)
{
    out.attributes = SECURITY_ATTRIBUTES{};
    if (!BuildAcl(out.acl, sids, access, aceFlags) ||
        !InitializeSecurityDescriptor(&out.descriptor, SECURITY_DESCRIPTOR_REVISION) ||
        !SetSecurityDescriptorOwner(&out.descriptor, sids.administrators.get(), FALSE) ||
        !SetSecurityDescriptorDacl(&out.descriptor, TRUE, reinterpret_cast<PACL>(out.acl.data()), FALSE) ||
        !SetSecurityDescriptorControl(&out.descriptor, SE_DACL_PROTECTED, SE_DACL_PROTECTED))
        return false;
    out.attributes.nLength = sizeof(out.attributes);
    out.attributes.lpSecurityDescriptor = &out.descriptor;
    out.attributes.bInheritHandle = FALSE;
    return true;
}

bool VolumeKeepsAcls(const std::wstring& path)
{
    // The volume's own root, also where it is mounted in a folder of another.
    std::wstring root(path.size() + 2, L'\0');
    DWORD flags = 0;
    return GetVolumePathNameW(path.c_str(), root.data(), static_cast<DWORD>(root.size())) &&
           GetVolumeInformationW(root.data(), nullptr, 0, nullptr, nullptr, &flags, nullptr, 0) &&
           (flags & FILE_PERSISTENT_ACLS) != 0;
}

bool CreateAdminOnlyFolder(const std::wstring& path)
{
    TrustedSids sids;
    if (!AllocateTrustedSids(sids))
        return false;
    AdminOnlyDescriptor security;
    return BuildAdminOnlyDescriptor(security, sids, FILE_ALL_ACCESS, InheritedByAll) &&
           CreateDirectoryW(path.c_str(), &security.attributes) != FALSE;
}

bool OwnedByTrustedSid(HANDLE handle, const TrustedSids& sids)
{
    std::vector<DWORD> descriptor = ReadDescriptor(handle, OWNER_SECURITY_INFORMATION);
    return !descriptor.empty() && OwnerIsTrusted(descriptor.data(), sids);
}

bool FolderIsAdminOnly(HANDLE handle)
{
    TrustedSids sids;
    if (!AllocateTrustedSids(sids))
        return false;
    std::vector<DWORD> descriptor = ReadDescriptor(handle, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION);
    return !descriptor.empty() && OwnerIsTrusted(descriptor.data(), sids) && DaclIsAdminOnly(descriptor.data(), sids);
}
