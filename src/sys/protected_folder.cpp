#include "sys/protected_folder.h"

#include <vector>

namespace {

constexpr DWORD InheritedByAll = OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE;

bool BuildAcl(std::vector<DWORD>& storage, PSID administrators, PSID system)
{
    const DWORD aceBase = sizeof(ACCESS_ALLOWED_ACE) - sizeof(DWORD);
    const DWORD size = sizeof(ACL) + 2 * aceBase + GetLengthSid(administrators) + GetLengthSid(system);
    storage.assign((size + sizeof(DWORD) - 1) / sizeof(DWORD), 0);
    PACL acl = reinterpret_cast<PACL>(storage.data());
    return InitializeAcl(acl, size, ACL_REVISION) &&
           AddAccessAllowedAceEx(acl, ACL_REVISION, InheritedByAll, FILE_ALL_ACCESS, administrators) &&
           AddAccessAllowedAceEx(acl, ACL_REVISION, InheritedByAll, FILE_ALL_ACCESS, system);
}

}  // namespace

bool CreateAdminOnlyFolder(const std::wstring& path)
{
    SID_IDENTIFIER_AUTHORITY ntAuthority = SECURITY_NT_AUTHORITY;
    PSID administrators = nullptr;
    PSID system = nullptr;
    if (!AllocateAndInitializeSid(&ntAuthority, 2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS, 0, 0, 0,
                                  0, 0, 0, &administrators))
        return false;
    if (!AllocateAndInitializeSid(&ntAuthority, 1, SECURITY_LOCAL_SYSTEM_RID, 0, 0, 0, 0, 0, 0, 0, &system)) {
        FreeSid(administrators);
        return false;
    }

    std::vector<DWORD> aclStorage;
    SECURITY_DESCRIPTOR descriptor = {};
    bool created = BuildAcl(aclStorage, administrators, system) &&
                   InitializeSecurityDescriptor(&descriptor, SECURITY_DESCRIPTOR_REVISION) &&
                   SetSecurityDescriptorDacl(&descriptor, TRUE, reinterpret_cast<PACL>(aclStorage.data()), FALSE) &&
                   SetSecurityDescriptorControl(&descriptor, SE_DACL_PROTECTED, SE_DACL_PROTECTED);
    if (created) {
        SECURITY_ATTRIBUTES attributes = {};
        attributes.nLength = sizeof(attributes);
        attributes.lpSecurityDescriptor = &descriptor;
        attributes.bInheritHandle = FALSE;
        created = CreateDirectoryW(path.c_str(), &attributes) != FALSE;
    }
    FreeSid(system);
    FreeSid(administrators);
    return created;
}
