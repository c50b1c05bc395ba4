// SIDs, tokens, sessions and security descriptors. A SID is compared by its
// authority and sub-authorities; the token's user and groups are given as
// "S-1-5-32-544" texts.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <cwctype>
#include <set>

#include "platform/sim/sim_internal.h"

namespace sim::detail {
namespace {

// Models Windows security in memory: SIDs, token groups, sessions and the descriptors of folders.
// SidValue is the common form: Parse makes one from a text and Of from an allocated SID, and
// Member looks for it in a token's groups. The state lies in M().security, where the sids table
// owns every SID handed out. A program allocates SIDs, initializes an ACL and a descriptor, and
// fills them in that order; RecordFolderSecurity then turns the descriptor into a stored
// FolderSecurity, and GetKernelObjectSecurity lays it out as bytes again. Each Win32 function
// calls Enter first and gives its failure value when that returns true.
struct SidValue {
    uint64_t authority = 0;
    std::vector<DWORD> subs;
    bool operator==(const SidValue& o) const { return authority == o.authority && subs == o.subs; }
};

// Splits at the dashes and skips the first two fields without checking them, so S-1-5-32-544 gives
// authority 5 and subs {32, 544}. Numbers are read as decimal. A text with fewer than three fields
// gives authority 0 and no subs.
SidValue Parse(const std::wstring& text)
{
    SidValue sid;
    // S-1-<authority>-<sub>...
    std::vector<std::wstring> fields;
    size_t start = 0;
    // The <= lets an empty text, or one ending in a dash, still yield its last, empty field; the
    // loop normally ends by the break once no dash is left.
    while (start <= text.size()) {
        size_t dash = text.find(L'-', start);
        fields.push_back(text.substr(start, dash == std::wstring::npos ? std::wstring::npos : dash - start));
        if (dash == std::wstring::npos)
            break;
        start = dash + 1;
    }
    if (fields.size() < 3)
        return sid;
    sid.authority = std::wcstoull(fields[2].c_str(), nullptr, 10);
    for (size_t i = 3; i < fields.size(); ++i)
        sid.subs.push_back(static_cast<DWORD>(std::wcstoul(fields[i].c_str(), nullptr, 10)));
    return sid;
}

// The six authority bytes are folded high byte first, so {0, 0, 0, 0, 0, 5} becomes 5. The pointer
// is read unchecked, so callers look it up in the sids table beforehand.
SidValue Of(const Allocated* a)
{
    SidValue sid;
    for (int i = 0; i < 6; ++i)
        sid.authority = (sid.authority << 8) | a->authority.Value[i];
    sid.subs.assign(a->subs, a->subs + a->count);
    return sid;
}

// The inverse of Parse for a well-formed text: authority 5 with subs {18} gives S-1-5-18.
std::string Text(const SidValue& sid)
{
    std::string out = "S-1-" + std::to_string(sid.authority);
    for (DWORD s : sid.subs)
        out += "-" + std::to_string(s);
    return out;
}

// Being listed is not enough: the group must be enabled (0x4) and not marked for denial only
// (0x10). Attributes 0x7 therefore count, while 0x10 alone, as a token that is not elevated
// carries for Administrators, does not.
bool Member(const std::vector<TokenGroup>& groups, const SidValue& sid)
{
    return std::any_of(groups.begin(), groups.end(), [&](const TokenGroup& g) {
        return Parse(g.sid) == sid && (g.attributes & SE_GROUP_ENABLED) && !(g.attributes & SE_GROUP_USE_FOR_DENY_ONLY);
    });
}

// Impersonation groups replace the process's, they do not add to them. An empty impersonation list
// still hides the process's groups, because the test asks whether one is set, not how long it is.
// The reference leads into the machine's state and must not be kept across a change of it.
const std::vector<TokenGroup>& EffectiveGroups()
{
    return M().security.impersonation ? *M().security.impersonation : M().security.process;
}

// Widens character by character, which is right for ASCII alone; the SID texts passed here hold
// nothing else.
std::wstring Wide(const std::string& text)
{
    return std::wstring(text.begin(), text.end());
}

// Lays out revision 1, the count of sub-authorities, six authority bytes high byte first, then
// four bytes for each sub-authority. S-1-5-32-544 takes 8 + 4 * 2 = 16 bytes, with the 5 in
// out[7].
std::vector<BYTE> SidBytes(const std::wstring& text)
{
    SidValue sid = Parse(text);
    std::vector<BYTE> out(8 + 4 * sid.subs.size());
    out[0] = 1;
    out[1] = static_cast<BYTE>(sid.subs.size());
    for (int i = 0; i < 6; ++i)
        out[2 + i] = static_cast<BYTE>(sid.authority >> (8 * (5 - i)));
    for (size_t i = 0; i < sid.subs.size(); ++i)
        std::memcpy(out.data() + 8 + 4 * i, &sid.subs[i], 4);
    return out;
}

// Room for the ACL header is set aside first and filled in last, when the total size is known. A
// single entry for S-1-5-18 takes 8 + 12 = 20 bytes, so AclSize becomes 8 + 20 = 28.
std::vector<BYTE> AclBytes(const std::vector<AceRecord>& aces)
{
    std::vector<BYTE> out(sizeof(ACL));
    for (const auto& ace : aces) {
        std::vector<BYTE> sid = SidBytes(ace.sid);
        std::vector<BYTE> entry(8);
        entry[0] = ace.type;
        entry[1] = ace.flags;
        // The size covers the SID as well as the eight bytes before it, since readers such as
        // GetAce step from one entry to the next by it.
        const WORD size = static_cast<WORD>(8 + sid.size());
        std::memcpy(entry.data() + 2, &size, 2);
        std::memcpy(entry.data() + 4, &ace.mask, 4);
        entry.insert(entry.end(), sid.begin(), sid.end());
        out.insert(out.end(), entry.begin(), entry.end());
    }
    ACL header{};
    header.AclRevision = ACL_REVISION;
    header.AclSize = static_cast<WORD>(out.size());
    header.AceCount = static_cast<WORD>(aces.size());
    std::memcpy(out.data(), &header, sizeof(header));
    return out;
}

// What a folder's descriptor reads back as: the one it was made with on a
// volume that keeps them; none at all where the volume keeps none; under Wine,
// whatever the host's file modes give (measured: the user and SYSTEM, full
// control, inheritable, not protected, whatever was asked).
FolderSecurity FolderReadBack(const WinPath& path)
{
    if (M().security.drivesWithoutAcls.count(path.drive))
        return FolderSecurity{};
    FolderSecurity inherited;
    inherited.daclPresent = true;
    inherited.control = SE_DACL_PRESENT;
    if (!Rule().folderDescriptorsKept) {
        inherited.owner = M().security.user;
        inherited.aces = {{ACCESS_ALLOWED_ACE_TYPE, 3, 0x1F01FF, L"S-1-5-18"},
                          {ACCESS_ALLOWED_ACE_TYPE, 3, 0x1F01FF, M().security.user}};
        return inherited;
    }
    // A missing key and a key stored without a descriptor both fall through to the inherited
    // entries below. The key is taken from the path as it is, so the caller must pass the folder's
    // real place, not a name that goes through a link.
    auto it = M().security.folders.find(path.Key());
    if (it != M().security.folders.end() && it->second) {
        // Works on a copy, so that the default owner filled in here does not get into the table;
        // it is worked out anew at each read from the token in effect.
        FolderSecurity made = *it->second;
        if (made.owner.empty())
            made.owner = DefaultOwner();
        return made;
    }
    // What a user's temporary folder passes on to a folder made there.
    inherited.owner = DefaultOwner();
    inherited.aces = {{ACCESS_ALLOWED_ACE_TYPE, 0x13, 0x1F01FF, L"S-1-5-18"},
                      {ACCESS_ALLOWED_ACE_TYPE, 0x13, 0x1F01FF, L"S-1-5-32-544"},
                      {ACCESS_ALLOWED_ACE_TYPE, 0x13, 0x1F01FF, M().security.user}};
    return inherited;
}

// Lays a descriptor into the caller's buffer: the header first, owner and DACL
// after it, the header's pointers into the same buffer.
BOOL ReturnDescriptor(const FolderSecurity& security, DWORD requested, PSECURITY_DESCRIPTOR out, DWORD length,
                      LPDWORD needed)
{
    std::vector<BYTE> owner, dacl;
    if ((requested & OWNER_SECURITY_INFORMATION) && !security.owner.empty())
        owner = SidBytes(security.owner);
    // A DACL that was not asked for and one that is not there look the same in the answer: no
    // bytes, a null pointer and a Control of 0.
    const bool withDacl = (requested & DACL_SECURITY_INFORMATION) && security.daclPresent;
    if (withDacl)
        dacl = AclBytes(security.aces);
    const DWORD size = static_cast<DWORD>(sizeof(SECURITY_DESCRIPTOR) + owner.size() + dacl.size());
    if (!needed)
        Unmodelled("GetKernelObjectSecurity", "no place for the size");
    *needed = size;
    // The size is already stored at this point, which makes the usual pair of calls work: one with
    // no buffer fails but tells the size, the next brings a buffer that large.
    if (!out || length < size) {
        SetError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    BYTE* bytes = static_cast<BYTE*>(out);
    SECURITY_DESCRIPTOR header{};
    header.Revision = SECURITY_DESCRIPTOR_REVISION;
    header.Control = static_cast<WORD>(withDacl ? (security.control | SE_DACL_PRESENT) : 0);
    BYTE* at = bytes + sizeof(SECURITY_DESCRIPTOR);
    if (!owner.empty()) {
        std::memcpy(at, owner.data(), owner.size());
        // Owner and Dacl are absolute addresses inside the caller's buffer. They hold only while
        // that buffer lives, and a plain byte copy of it would still point into the first one.
        header.Owner = at;
        at += owner.size();
    }
    if (withDacl) {
        std::memcpy(at, dacl.data(), dacl.size());
        header.Dacl = reinterpret_cast<PACL>(at);
    }
    std::memcpy(bytes, &header, sizeof(header));
    return TRUE;
}

}  // namespace

// Clearing the table destroys the SIDs it owns, so a PSID handed out earlier is no longer valid.
// Folder records and the token's settings stay as they are.
void DropProcessSids()
{
    M().security.sids.clear();
    DropBoundaries();
}

DWORD CurrentSession()
{
    return M().security.session;
}
// The set holds upper-case letters, put there by SetDriveWithoutAcls, so the argument is folded
// the same way before the search.
bool DriveKeepsAcls(wchar_t drive)
{
    return !M().security.drivesWithoutAcls.count(static_cast<wchar_t>(std::towupper(drive)));
}

// The user's own SID counts without regard to attributes, while a group must pass Member.
// Impersonation changes the groups but not the user.
bool TokenHolds(const std::wstring& sid)
{
    return Parse(sid) == Parse(M().security.user) || Member(EffectiveGroups(), Parse(sid));
}

// An elevated administrator's token (and SYSTEM's) names Administrators as the
// owner of what it creates; any other token names its user.
std::wstring DefaultOwner()
{
    // Asks the effective groups, so impersonating a token without Administrators enabled makes the
    // user the owner even when the process token is elevated.
    return Member(EffectiveGroups(), Parse(L"S-1-5-32-544")) ? L"S-1-5-32-544" : M().security.user;
}

// The pointer is first looked up by its address and only then read, so one that is not in the
// table gives nullopt.
std::optional<std::wstring> AllocatedSidText(PSID sid)
{
    auto* a = static_cast<Allocated*>(sid);
    if (!M().security.sids.count(a))
        return std::nullopt;
    return Wide(Text(Of(a)));
}

// A SID in its binary form, as an ACE carries it.
std::wstring SidText(const BYTE* sid)
{
    SidValue value;
    for (int i = 0; i < 6; ++i)
        value.authority = (value.authority << 8) | sid[2 + i];
    // The count is in sid[1] and the values begin at byte 8. The caller must supply a complete
    // SID, as 8 + 4 * sid[1] bytes are used; memcpy spares them from having to be aligned.
    for (BYTE i = 0; i < sid[1]; ++i) {
        DWORD sub;
        std::memcpy(&sub, sid + 8 + 4 * i, 4);
        value.subs.push_back(sub);
    }
    std::string text = Text(value);
    return std::wstring(text.begin(), text.end());
}

// Gives nullopt when no descriptor was passed, as opposed to a record with daclPresent false when
// one came without a DACL. SIDs and entries are copied, so the result no longer depends on the
// caller's memory.
std::optional<FolderSecurity> DescriptorOf(LPSECURITY_ATTRIBUTES security)
{
    if (!security || !security->lpSecurityDescriptor)
        return std::nullopt;
    const auto* sd = static_cast<const SECURITY_DESCRIPTOR*>(security->lpSecurityDescriptor);
    FolderSecurity folder;
    folder.control = sd->Control;
    folder.daclPresent = (sd->Control & SE_DACL_PRESENT) != 0;
    if (sd->Owner)
        folder.owner = SidText(static_cast<const BYTE*>(sd->Owner));
    if (folder.daclPresent && sd->Dacl) {
        const BYTE* acl = reinterpret_cast<const BYTE*>(sd->Dacl);
        size_t offset = sizeof(ACL);
        // Stops at AceCount or where another entry header would no longer fit in AclSize,
        // whichever comes first. Each entry is read with its mask at byte 4 and its SID at byte 8,
        // as AddAccessAllowedAceEx writes them.
        for (WORD i = 0; i < sd->Dacl->AceCount && offset + sizeof(ACE_HEADER) <= sd->Dacl->AclSize; ++i) {
            const auto* header = reinterpret_cast<const ACE_HEADER*>(acl + offset);
            AceRecord ace{header->AceType, header->AceFlags, 0, L""};
            std::memcpy(&ace.mask, acl + offset + 4, 4);
            ace.sid = SidText(acl + offset + 8);
            folder.aces.push_back(ace);
            offset += header->AceSize;
        }
    }
    return folder;
}

void RecordFolderSecurity(const WinPath& path, LPSECURITY_ATTRIBUTES security)
{
    // A volume without persistent ACLs keeps nothing of what it was given.
    // Kept where the folder really lies, whatever links the name passed through.
    const WinPath place = PlaceOf(path, true).value_or(path);
    // The entry is written even when it is empty, which wipes what an earlier folder at the same
    // place had recorded. CreatedFolderSecurity and SetFolderSecurity work out the key in the same
    // way and must stay in step with this.
    M().security.folders[place.Key()] = M().security.drivesWithoutAcls.count(place.drive) ? std::nullopt
                                                                                          : DescriptorOf(security);
}

// What the process allocated and has not given back: SIDs and boundary descriptors.
std::vector<std::string> OpenSids()
{
    std::vector<std::string> out;
    for (const auto& [a, owned] : M().security.sids)
        out.push_back("sid " + Text(Of(a)));
    for (auto& boundary : OpenBoundaries())
        out.push_back(boundary);
    return out;
}

// Looks at the process token alone, so impersonation does not change the answer, unlike in
// TokenHolds and DefaultOwner.
bool ProcessAdminEnabled()
{
    return Member(M().security.process, Parse(L"S-1-5-32-544"));
}

}  // namespace sim::detail

namespace sim {

// Replaces the whole list, but an impersonation in force goes on deciding the effective groups.
// The machine must be ready before the write, because the Reset that makes it ready would discard
// the value.
void SetProcessTokenGroups(const std::vector<TokenGroup>& groups)
{
    detail::EnsureMachine();
    detail::M().security.process = groups;
}

// An empty list is an impersonation too, one that leaves no groups at all. RunAsSystem takes the
// impersonation off again.
void SetImpersonation(const std::vector<TokenGroup>& groups)
{
    detail::EnsureMachine();
    detail::M().security.impersonation = groups;
}

// Gives the bare record, without the owner and inherited entries that FolderReadBack fills in. A
// path that does not parse, a folder without a record and one recorded without a descriptor all
// give nullopt.
std::optional<FolderSecurity> CreatedFolderSecurity(const std::wstring& path)
{
    detail::EnsureMachine();
    auto parsed = detail::ParsePath(path);
    if (!parsed)
        return std::nullopt;
    auto it = detail::M().security.folders.find(detail::PlaceOf(*parsed, true).value_or(*parsed).Key());
    return it == detail::M().security.folders.end() ? std::nullopt : it->second;
}

void SetSessionId(DWORD session)
{
    detail::EnsureMachine();
    detail::M().security.session = session;
}

// All three groups have the enabled bit 0x4 and none has the deny-only bit 0x10, so each counts in
// Member. The impersonation must go as well, or its groups would keep hiding these.
void RunAsSystem()
{
    detail::EnsureMachine();
    detail::M().security.session = 0;
    detail::M().security.user = SystemSid;
    detail::M().security.process = {{L"S-1-5-32-544", 0xF}, {L"S-1-1-0", 0x7}, {L"S-1-5-11", 0x7}};
    detail::M().security.impersonation.reset();
}

// Existing folder records are not touched: FolderReadBack passes over them while the letter is in
// the set and finds them again once it is taken out.
void SetDriveWithoutAcls(wchar_t drive, bool withoutAcls)
{
    detail::EnsureMachine();
    const wchar_t letter = static_cast<wchar_t>(std::towupper(drive));
    if (withoutAcls)
        detail::M().security.drivesWithoutAcls.insert(letter);
    else
        detail::M().security.drivesWithoutAcls.erase(letter);
}

// Writes the record without asking whether the drive keeps ACLs; FolderReadBack makes that check
// when reading. A path that does not parse is ignored.
void SetFolderSecurity(const std::wstring& path, const std::optional<FolderSecurity>& security)
{
    detail::EnsureMachine();
    auto parsed = detail::ParsePath(path);
    if (parsed)
        detail::M().security.folders[detail::PlaceOf(*parsed, true).value_or(*parsed).Key()] = security;
}

}  // namespace sim

using namespace sim::detail;

// The SID handed out is the address of an object owned by the sids table, and lives until FreeSid
// or DropProcessSids. Arguments outside the model end the program through Unmodelled instead of
// making the call fail.
BOOL AllocateAndInitializeSid(PSID_IDENTIFIER_AUTHORITY authority, BYTE subAuthorityCount, DWORD sub0, DWORD sub1,
                              DWORD sub2, DWORD sub3, DWORD sub4, DWORD sub5, DWORD sub6, DWORD sub7, PSID* sid)
{
    if (Enter("AllocateAndInitializeSid"))
        return FALSE;
    if (!authority || !sid || subAuthorityCount == 0 || subAuthorityCount > 8)
        Unmodelled("AllocateAndInitializeSid", "no authority, no place for the SID or a count out of range");
    auto owned = std::make_unique<Allocated>();
    // The raw address is taken before the owner moves into the table, where it serves as both the
    // key and the caller's PSID.
    Allocated* a = owned.get();
    a->count = subAuthorityCount;
    a->authority = *authority;
    DWORD subs[8] = {sub0, sub1, sub2, sub3, sub4, sub5, sub6, sub7};
    std::copy(subs, subs + subAuthorityCount, a->subs);
    M().security.sids.emplace(a, std::move(owned));
    *sid = a;
    return TRUE;
}

// Success gives null and failure gives the SID back. After an armed fault the SID is still in the
// table, so OpenSids goes on listing it.
void* FreeSid(PSID sid)
{
    if (Enter("FreeSid"))
        return sid;
    auto* a = static_cast<Allocated*>(sid);
    // Only the address is used for the search, so a pointer that is not in the table fails without
    // being read.
    if (!M().security.sids.erase(a)) {
        SetError(ERROR_INVALID_PARAMETER);
        return sid;
    }
    return nullptr;
}

BOOL CheckTokenMembership(HANDLE token, PSID sid, PBOOL isMember)
{
    if (Enter("CheckTokenMembership"))
        return FALSE;
    // The program asks of its effective token (NULL) alone.
    auto* a = static_cast<Allocated*>(sid);
    if (token || !isMember || !M().security.sids.count(a))
        Unmodelled("CheckTokenMembership", "a token handle, no answer's place or a SID not allocated");
    const auto& groups = M().security.impersonation ? *M().security.impersonation : M().security.process;
    *isMember = Member(groups, Of(a)) ? TRUE : FALSE;
    return TRUE;
}

DWORD GetLengthSid(PSID sid)
{
    if (Enter("GetLengthSid"))
        return 0;
    auto* a = static_cast<Allocated*>(sid);
    // Eight fixed bytes and four for each sub-authority: S-1-5-18 has one and gives 12.
    return 8 + 4 * static_cast<DWORD>(a->count);
}

// Must come before the functions that set a DACL or an owner, which take the revision written here
// as the sign of an initialized descriptor.
BOOL InitializeSecurityDescriptor(PSECURITY_DESCRIPTOR descriptor, DWORD revision)
{
    if (Enter("InitializeSecurityDescriptor"))
        return FALSE;
    if (!descriptor || revision != SECURITY_DESCRIPTOR_REVISION)
        Unmodelled("InitializeSecurityDescriptor", "no descriptor or another revision");
    auto* sd = static_cast<SECURITY_DESCRIPTOR*>(descriptor);
    *sd = SECURITY_DESCRIPTOR{};
    sd->Revision = SECURITY_DESCRIPTOR_REVISION;
    return TRUE;
}

BOOL SetSecurityDescriptorDacl(PSECURITY_DESCRIPTOR descriptor, BOOL present, PACL dacl, BOOL defaulted)
{
    if (Enter("SetSecurityDescriptorDacl"))
        return FALSE;
    auto* sd = static_cast<SECURITY_DESCRIPTOR*>(descriptor);
    if (!sd || sd->Revision != SECURITY_DESCRIPTOR_REVISION)
        Unmodelled("SetSecurityDescriptorDacl", "a descriptor not initialized");
    // Both bits are cleared before they are set, so a second call fully replaces the first, while
    // the other control bits stay.
    sd->Control = static_cast<WORD>((sd->Control & ~(SE_DACL_PRESENT | 0x0008)) | (present ? SE_DACL_PRESENT : 0) |
                                    (defaulted ? 0x0008 : 0));
    // Only the pointer is stored. The ACL remains the caller's and must live as long as the
    // descriptor is in use.
    sd->Dacl = present ? dacl : nullptr;
    return TRUE;
}

BOOL SetSecurityDescriptorControl(PSECURITY_DESCRIPTOR descriptor, SECURITY_DESCRIPTOR_CONTROL mask,
                                  SECURITY_DESCRIPTOR_CONTROL bits)
{
    if (Enter("SetSecurityDescriptorControl"))
        return FALSE;
    auto* sd = static_cast<SECURITY_DESCRIPTOR*>(descriptor);
    // Only the inheritance bits may be set this way.
    if (!sd || (mask & ~0x3F00) != 0)
        Unmodelled("SetSecurityDescriptorControl", "no descriptor or bits other than the inheritance ones");
    // The mask picks the bits to change and bits gives their values: Control 0x0004 with 0x1000
    // for both becomes 0x1004, so the DACL-present bit survives.
    sd->Control = static_cast<WORD>((sd->Control & ~mask) | (bits & mask));
    return TRUE;
}

BOOL InitializeAcl(PACL acl, DWORD length, DWORD revision)
{
    if (Enter("InitializeAcl"))
        return FALSE;
    if (!acl || length < sizeof(ACL) || length > 0xFFFF || revision != ACL_REVISION) {
        SetError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    *acl = ACL{};
    acl->AclRevision = static_cast<BYTE>(revision);
    // Rounded down to a multiple of four, so a length of 30 leaves 28 usable bytes. The 0xFFFF
    // limit above exists because this field has 16 bits.
    acl->AclSize = static_cast<WORD>(length & ~3u);
    return TRUE;
}

BOOL AddAccessAllowedAceEx(PACL acl, DWORD revision, DWORD flags, DWORD mask, PSID sid)
{
    if (Enter("AddAccessAllowedAceEx"))
        return FALSE;
    auto* a = static_cast<Allocated*>(sid);
    if (!acl || !M().security.sids.count(a) || revision < ACL_REVISION)
        Unmodelled("AddAccessAllowedAceEx", "no ACL, a SID not allocated or an older revision");
    BYTE* bytes = reinterpret_cast<BYTE*>(acl);
    size_t offset = sizeof(ACL);
    // The ACL does not store where its free space begins, so it is found by stepping over the
    // entries already there.
    for (WORD i = 0; i < acl->AceCount; ++i)
        offset += reinterpret_cast<const ACE_HEADER*>(bytes + offset)->AceSize;
    const DWORD sidLength = 8 + 4 * static_cast<DWORD>(a->count);
    const size_t aceSize = 8 + sidLength;
    // Checked before anything is written, so a failure leaves the ACL as it was. With AclSize 28,
    // one 20-byte entry for S-1-5-18 fits exactly after the 8-byte header and a second one fails.
    if (offset + aceSize > acl->AclSize) {
        SetError(1344);  // ERROR_ALLOTTED_SPACE_EXCEEDED
        return FALSE;
    }
    auto* header = reinterpret_cast<ACE_HEADER*>(bytes + offset);
    header->AceType = ACCESS_ALLOWED_ACE_TYPE;
    header->AceFlags = static_cast<BYTE>(flags);
    header->AceSize = static_cast<WORD>(aceSize);
    std::memcpy(bytes + offset + 4, &mask, 4);
    // Copies the start of the Allocated object as it lies in memory, which is why that type must
    // keep the layout of a binary SID.
    std::memcpy(bytes + offset + 8, a, sidLength);
    acl->AceCount++;
    return TRUE;
}

BOOL SetSecurityDescriptorOwner(PSECURITY_DESCRIPTOR descriptor, PSID owner, BOOL defaulted)
{
    if (Enter("SetSecurityDescriptorOwner"))
        return FALSE;
    auto* sd = static_cast<SECURITY_DESCRIPTOR*>(descriptor);
    // A null owner is accepted and takes the owner away; a folder made with such a descriptor
    // reads back with DefaultOwner.
    const bool allocated = !owner || M().security.sids.count(static_cast<Allocated*>(owner));
    if (!sd || sd->Revision != SECURITY_DESCRIPTOR_REVISION || !allocated)
        Unmodelled("SetSecurityDescriptorOwner", "a descriptor not initialized or a SID not allocated");
    // Stores the pointer alone, so the SID must not be freed before the descriptor has been used.
    sd->Owner = owner;
    sd->Control = static_cast<WORD>((sd->Control & ~0x0001) | (defaulted ? 0x0001 : 0));
    return TRUE;
}

BOOL GetKernelObjectSecurity(HANDLE handle, DWORD requested, PSECURITY_DESCRIPTOR descriptor, DWORD length,
                             LPDWORD needed)
{
    if (Enter("GetKernelObjectSecurity"))
        return FALSE;
    sim::FolderSecurity security;
    bool isFile = false;
    const std::wstring final = FinalPathOf(handle, &isFile);
    if (isFile) {
        auto path = ParsePath(final.substr(4));
        if (!path) {
            SetError(ERROR_INVALID_HANDLE);
            return FALSE;
        }
        security = FolderReadBack(*path);
    } else if (!ObjectSecurity(handle, &security)) {
        Unmodelled("GetKernelObjectSecurity", "a handle that is no file, folder or named object");
    }
    return ReturnDescriptor(security, requested, descriptor, length, needed);
}

// The owner comes back as the pointer the descriptor holds, not as a copy. For a descriptor filled
// by GetKernelObjectSecurity it leads into the caller's buffer, and it is null where there is no
// owner.
BOOL GetSecurityDescriptorOwner(PSECURITY_DESCRIPTOR descriptor, PSID* owner, LPBOOL defaulted)
{
    if (Enter("GetSecurityDescriptorOwner"))
        return FALSE;
    const auto* sd = static_cast<const SECURITY_DESCRIPTOR*>(descriptor);
    if (!sd || !owner || !defaulted || sd->Revision != SECURITY_DESCRIPTOR_REVISION)
        Unmodelled("GetSecurityDescriptorOwner", "no descriptor or no place for an answer");
    *owner = sd->Owner;
    *defaulted = (sd->Control & 0x0001) ? TRUE : FALSE;
    return TRUE;
}

// A null *dacl has two meanings, and *present tells them apart: no DACL at all, or one that is
// present but null.
BOOL GetSecurityDescriptorDacl(PSECURITY_DESCRIPTOR descriptor, LPBOOL present, PACL* dacl, LPBOOL defaulted)
{
    if (Enter("GetSecurityDescriptorDacl"))
        return FALSE;
    const auto* sd = static_cast<const SECURITY_DESCRIPTOR*>(descriptor);
    if (!sd || !present || !dacl || !defaulted || sd->Revision != SECURITY_DESCRIPTOR_REVISION)
        Unmodelled("GetSecurityDescriptorDacl", "no descriptor or no place for an answer");
    *present = (sd->Control & SE_DACL_PRESENT) ? TRUE : FALSE;
    *dacl = *present ? sd->Dacl : nullptr;
    *defaulted = (sd->Control & 0x0008) ? TRUE : FALSE;
    return TRUE;
}

BOOL GetSecurityDescriptorControl(PSECURITY_DESCRIPTOR descriptor, SECURITY_DESCRIPTOR_CONTROL* control,
                                  LPDWORD revision)
{
    if (Enter("GetSecurityDescriptorControl"))
        return FALSE;
    const auto* sd = static_cast<const SECURITY_DESCRIPTOR*>(descriptor);
    if (!sd || !control || !revision)
        Unmodelled("GetSecurityDescriptorControl", "no descriptor or no place for an answer");
    *control = sd->Control;
    *revision = sd->Revision;
    return TRUE;
}

// Entries differ in size, so the one asked for is reached by stepping over those before it: behind
// a first entry of 20 bytes, index 1 lies at 8 + 20 = 28. The answer points into the ACL itself.
BOOL GetAce(PACL acl, DWORD index, LPVOID* ace)
{
    if (Enter("GetAce"))
        return FALSE;
    if (!acl || !ace || index >= acl->AceCount)
        Unmodelled("GetAce", "no ACL, no place for the entry or an index past the last");
    BYTE* bytes = reinterpret_cast<BYTE*>(acl);
    size_t offset = sizeof(ACL);
    for (DWORD i = 0; i < index; ++i)
        offset += reinterpret_cast<const ACE_HEADER*>(bytes + offset)->AceSize;
    *ace = bytes + offset;
    return TRUE;
}

// Both are SIDs in their binary form: an allocated one has the same layout.
BOOL EqualSid(PSID first, PSID second)
{
    if (Enter("EqualSid"))
        return FALSE;
    if (!first || !second)
        Unmodelled("EqualSid", "no SID");
    const std::wstring a = SidText(static_cast<const BYTE*>(first));
    const std::wstring b = SidText(static_cast<const BYTE*>(second));
    // FALSE can mean unequal SIDs or a failed call; clearing the error lets the caller tell the
    // two apart.
    SetError(ERROR_SUCCESS);
    return a == b ? TRUE : FALSE;
}
