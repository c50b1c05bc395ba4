// SIDs and token membership. A SID is compared by its authority and
// sub-authorities; the token groups are given as "S-1-5-32-544" texts.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <set>

#include "platform/sim/sim_internal.h"

namespace sim::detail {
namespace {

struct SidValue {
    uint64_t authority = 0;
    std::vector<DWORD> subs;
    bool operator==(const SidValue& o) const { return authority == o.authority && subs == o.subs; }
};

struct Allocated {
    BYTE revision = 1;
    BYTE count = 0;
    SID_IDENTIFIER_AUTHORITY authority{};
    DWORD subs[8] = {};
};

struct Security {
    std::vector<TokenGroup> process;
    std::optional<std::vector<TokenGroup>> impersonation;
    std::set<Allocated*> sids;
    std::map<std::wstring, std::optional<FolderSecurity>> folders;  // by WinPath::Key
};

Security& X() {
    static Security security;
    return security;
}

SidValue Parse(const std::wstring& text) {
    SidValue sid;
    // S-1-<authority>-<sub>...
    std::vector<std::wstring> fields;
    size_t start = 0;
    while (start <= text.size()) {
        size_t dash = text.find(L'-', start);
        fields.push_back(text.substr(start, dash == std::wstring::npos ? std::wstring::npos : dash - start));
        if (dash == std::wstring::npos) break;
        start = dash + 1;
    }
    if (fields.size() < 3) return sid;
    sid.authority = std::wcstoull(fields[2].c_str(), nullptr, 10);
    for (size_t i = 3; i < fields.size(); ++i) sid.subs.push_back(static_cast<DWORD>(std::wcstoul(fields[i].c_str(), nullptr, 10)));
    return sid;
}

SidValue Of(const Allocated* a) {
    SidValue sid;
    for (int i = 0; i < 6; ++i) sid.authority = (sid.authority << 8) | a->authority.Value[i];
    sid.subs.assign(a->subs, a->subs + a->count);
    return sid;
}

std::string Text(const SidValue& sid) {
    std::string out = "S-1-" + std::to_string(sid.authority);
    for (DWORD s : sid.subs) out += "-" + std::to_string(s);
    return out;
}

bool Member(const std::vector<TokenGroup>& groups, const SidValue& sid) {
    return std::any_of(groups.begin(), groups.end(), [&](const TokenGroup& g) {
        return Parse(g.sid) == sid && (g.attributes & SE_GROUP_ENABLED) && !(g.attributes & SE_GROUP_USE_FOR_DENY_ONLY);
    });
}

}  // namespace

void DropProcessSids() {
    for (Allocated* a : X().sids) delete a;
    X().sids.clear();
}

void ResetSecurity() {
    for (Allocated* a : X().sids) delete a;
    X() = Security{};
    X().process = {{L"S-1-1-0", 0xF}, {L"S-1-5-32-544", 0xF}};
}

// A SID in its binary form, as an ACE carries it.
std::wstring SidText(const BYTE* sid) {
    SidValue value;
    for (int i = 0; i < 6; ++i) value.authority = (value.authority << 8) | sid[2 + i];
    for (BYTE i = 0; i < sid[1]; ++i) {
        DWORD sub;
        std::memcpy(&sub, sid + 8 + 4 * i, 4);
        value.subs.push_back(sub);
    }
    std::string text = Text(value);
    return std::wstring(text.begin(), text.end());
}

void RecordFolderSecurity(const WinPath& path, LPSECURITY_ATTRIBUTES security) {
    std::optional<FolderSecurity> record;
    if (security && security->lpSecurityDescriptor) {
        const auto* sd = static_cast<const SECURITY_DESCRIPTOR*>(security->lpSecurityDescriptor);
        FolderSecurity folder;
        folder.control = sd->Control;
        folder.daclPresent = (sd->Control & SE_DACL_PRESENT) != 0;
        if (folder.daclPresent && sd->Dacl) {
            const BYTE* acl = reinterpret_cast<const BYTE*>(sd->Dacl);
            size_t offset = sizeof(ACL);
            for (WORD i = 0; i < sd->Dacl->AceCount && offset + sizeof(ACE_HEADER) <= sd->Dacl->AclSize; ++i) {
                const auto* header = reinterpret_cast<const ACE_HEADER*>(acl + offset);
                AceRecord ace{header->AceType, header->AceFlags, 0, L""};
                std::memcpy(&ace.mask, acl + offset + 4, 4);
                ace.sid = SidText(acl + offset + 8);
                folder.aces.push_back(ace);
                offset += header->AceSize;
            }
        }
        record = folder;
    }
    X().folders[path.Key()] = record;
}

std::vector<std::string> OpenSids() {
    std::vector<std::string> out;
    for (Allocated* a : X().sids) out.push_back("sid " + Text(Of(a)));
    return out;
}

bool ProcessAdminEnabled() { return Member(X().process, Parse(L"S-1-5-32-544")); }

}  // namespace sim::detail

namespace sim {

void SetProcessTokenGroups(const std::vector<TokenGroup>& groups) {
    detail::EnsureMachine();
    detail::X().process = groups;
}

void SetImpersonation(const std::vector<TokenGroup>& groups) {
    detail::EnsureMachine();
    detail::X().impersonation = groups;
}

std::optional<FolderSecurity> CreatedFolderSecurity(const std::wstring& path) {
    detail::EnsureMachine();
    auto parsed = detail::ParsePath(path);
    if (!parsed) return std::nullopt;
    auto it = detail::X().folders.find(parsed->Key());
    return it == detail::X().folders.end() ? std::nullopt : it->second;
}

void StopImpersonation() {
    detail::EnsureMachine();
    detail::X().impersonation.reset();
}

}  // namespace sim

using namespace sim::detail;

BOOL AllocateAndInitializeSid(PSID_IDENTIFIER_AUTHORITY authority, BYTE subAuthorityCount, DWORD sub0, DWORD sub1,
                              DWORD sub2, DWORD sub3, DWORD sub4, DWORD sub5, DWORD sub6, DWORD sub7, PSID* sid) {
    if (Enter("AllocateAndInitializeSid")) return FALSE;
    if (!authority || !sid || subAuthorityCount == 0 || subAuthorityCount > 8) {
        SetError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    auto* a = new Allocated;
    a->count = subAuthorityCount;
    a->authority = *authority;
    DWORD subs[8] = {sub0, sub1, sub2, sub3, sub4, sub5, sub6, sub7};
    std::copy(subs, subs + subAuthorityCount, a->subs);
    X().sids.insert(a);
    *sid = a;
    return TRUE;
}

void* FreeSid(PSID sid) {
    if (Enter("FreeSid")) return sid;
    auto* a = static_cast<Allocated*>(sid);
    if (!X().sids.erase(a)) {
        SetError(ERROR_INVALID_PARAMETER);
        return sid;
    }
    delete a;
    return nullptr;
}

BOOL CheckTokenMembership(HANDLE token, PSID sid, PBOOL isMember) {
    if (Enter("CheckTokenMembership")) return FALSE;
    if (token) {
        // Only the caller's effective token (NULL) exists here.
        SetError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    auto* a = static_cast<Allocated*>(sid);
    if (!isMember || !X().sids.count(a)) {
        SetError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const auto& groups = X().impersonation ? *X().impersonation : X().process;
    *isMember = Member(groups, Of(a)) ? TRUE : FALSE;
    return TRUE;
}

DWORD GetLengthSid(PSID sid) {
    if (Enter("GetLengthSid")) return 0;
    auto* a = static_cast<Allocated*>(sid);
    return 8 + 4 * static_cast<DWORD>(a->count);
}

BOOL InitializeSecurityDescriptor(PSECURITY_DESCRIPTOR descriptor, DWORD revision) {
    if (Enter("InitializeSecurityDescriptor")) return FALSE;
    if (!descriptor || revision != SECURITY_DESCRIPTOR_REVISION) {
        SetError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    auto* sd = static_cast<SECURITY_DESCRIPTOR*>(descriptor);
    *sd = SECURITY_DESCRIPTOR{};
    sd->Revision = SECURITY_DESCRIPTOR_REVISION;
    return TRUE;
}

BOOL SetSecurityDescriptorDacl(PSECURITY_DESCRIPTOR descriptor, BOOL present, PACL dacl, BOOL defaulted) {
    if (Enter("SetSecurityDescriptorDacl")) return FALSE;
    auto* sd = static_cast<SECURITY_DESCRIPTOR*>(descriptor);
    if (!sd || sd->Revision != SECURITY_DESCRIPTOR_REVISION) {
        SetError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    sd->Control = static_cast<WORD>((sd->Control & ~(SE_DACL_PRESENT | 0x0008)) | (present ? SE_DACL_PRESENT : 0) |
                                    (defaulted ? 0x0008 : 0));
    sd->Dacl = present ? dacl : nullptr;
    return TRUE;
}

BOOL SetSecurityDescriptorControl(PSECURITY_DESCRIPTOR descriptor, SECURITY_DESCRIPTOR_CONTROL mask,
                                  SECURITY_DESCRIPTOR_CONTROL bits) {
    if (Enter("SetSecurityDescriptorControl")) return FALSE;
    auto* sd = static_cast<SECURITY_DESCRIPTOR*>(descriptor);
    // Only the inheritance bits may be set this way.
    if (!sd || (mask & ~0x3F00) != 0) {
        SetError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    sd->Control = static_cast<WORD>((sd->Control & ~mask) | (bits & mask));
    return TRUE;
}

BOOL InitializeAcl(PACL acl, DWORD length, DWORD revision) {
    if (Enter("InitializeAcl")) return FALSE;
    if (!acl || length < sizeof(ACL) || length > 0xFFFF || revision != ACL_REVISION) {
        SetError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    *acl = ACL{};
    acl->AclRevision = static_cast<BYTE>(revision);
    acl->AclSize = static_cast<WORD>(length & ~3u);
    return TRUE;
}

BOOL AddAccessAllowedAceEx(PACL acl, DWORD revision, DWORD flags, DWORD mask, PSID sid) {
    if (Enter("AddAccessAllowedAceEx")) return FALSE;
    auto* a = static_cast<Allocated*>(sid);
    if (!acl || !X().sids.count(a) || revision < ACL_REVISION) {
        SetError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    BYTE* bytes = reinterpret_cast<BYTE*>(acl);
    size_t offset = sizeof(ACL);
    for (WORD i = 0; i < acl->AceCount; ++i) offset += reinterpret_cast<const ACE_HEADER*>(bytes + offset)->AceSize;
    const DWORD sidLength = 8 + 4 * static_cast<DWORD>(a->count);
    const size_t aceSize = 8 + sidLength;
    if (offset + aceSize > acl->AclSize) {
        SetError(1344);  // ERROR_ALLOTTED_SPACE_EXCEEDED
        return FALSE;
    }
    auto* header = reinterpret_cast<ACE_HEADER*>(bytes + offset);
    header->AceType = ACCESS_ALLOWED_ACE_TYPE;
    header->AceFlags = static_cast<BYTE>(flags);
    header->AceSize = static_cast<WORD>(aceSize);
    std::memcpy(bytes + offset + 4, &mask, 4);
    std::memcpy(bytes + offset + 8, a, sidLength);
    acl->AceCount++;
    return TRUE;
}
