// SIDs and token membership. A SID is compared by its authority and
// sub-authorities; the token groups are given as "S-1-5-32-544" texts.
#include <algorithm>
#include <cstdlib>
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

void ResetSecurity() {
    for (Allocated* a : X().sids) delete a;
    X() = Security{};
    X().process = {{L"S-1-1-0", 0xF}, {L"S-1-5-32-544", 0xF}};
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
