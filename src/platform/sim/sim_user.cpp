// A standard program of the same user acting between two calls of this one,
// and what Windows lets it do where.
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <type_traits>

#include "platform/sim/sim_internal.h"

namespace fs = std::filesystem;
using namespace sim::detail;

namespace {

// The backslash in the prefix keeps "C:\SETUP2" from counting as beneath "C:\SETUP". The
// comparison is exact, so both keys must already be folded alike.
bool Beneath(const std::wstring& key, const std::wstring& folderKey)
{
    return key == folderKey || key.rfind(folderKey + L"\\", 0) == 0;
}

template <class Container>
void EraseBeneath(Container& keys, const std::wstring& folderKey)
{
    for (auto it = keys.begin(); it != keys.end();) {
        // A set's element is the key itself, while a map's element holds it in first. The choice
        // must be made with if constexpr, as the other branch would not compile for the given
        // container.
        const std::wstring& key = [&]() -> const std::wstring& {
            if constexpr (std::is_same_v<Container, std::set<std::wstring>>)
                return *it;
            else
                return it->first;
        }();
        // The erase returns the following iterator, so the walk stays valid; key refers into the
        // erased element and must not be used after this.
        it = Beneath(key, folderKey) ? keys.erase(it) : std::next(it);
    }
}

// What a descriptor says for the user, for the folder and all beneath it alike
// (inheritance flags are not told apart): 1 grants writing, -1 denies it, 0 is silent.
int Verdict(const sim::FolderSecurity& security)
{
    // Without a DACL the descriptor has no say, and RuleAt goes on to the parent folder.
    if (!security.daclPresent)
        return 0;
    const DWORD writing = 0x10000000u | 0x40000000u | 0x2u | 0x4u | 0x40u | 0x10000u | 0x40000u | 0x80000u;
    // The first entry that names the user and carries one of the writing bits decides, so the
    // order of the list matters: an allow ahead of a deny grants. An entry with mask 0x1 alone is
    // passed over.
    for (const auto& ace : security.aces) {
        const bool forUser = ace.sid == L"S-1-1-0" || ace.sid == L"S-1-5-11" || ace.sid == L"S-1-5-32-545" ||
                             ace.sid == sim::UserSid;
        if (!forUser || !(ace.mask & writing))
            continue;
        if (ace.type == ACCESS_ALLOWED_ACE_TYPE)
            return 1;
        if (ace.type == 1)
            return -1;  // ACCESS_DENIED_ACE_TYPE
    }
    return 0;
}

// The nearest rule up from where `place` lies.
sim::UserAccess RuleAt(WinPath place)
{
    // At each level an explicit rule beats the user's own making, which beats a descriptor; a
    // level with no answer hands over to its parent. With the seeded rules, a file under C:\Setup
    // with no records of its own climbs to that folder and gets Full.
    for (;;) {
        const std::wstring key = place.Key();
        if (auto rule = M().access.rules.find(key); rule != M().access.rules.end())
            return rule->second;
        if (M().access.userMade.count(key))
            return sim::UserAccess::Full;
        if (auto d = M().access.descriptors.find(key); d != M().access.descriptors.end()) {
            const int verdict = Verdict(d->second);
            if (verdict != 0)
                return verdict > 0 ? sim::UserAccess::Full : sim::UserAccess::None;
            // A protected DACL inherits nothing from above, so if it is silent about the user the
            // climb ends in a refusal.
            if (d->second.control & SE_DACL_PROTECTED)
                return sim::UserAccess::None;
        }
        // The root has had its own lookup by now. Stopping here ends the loop, and a place no
        // record covers is closed to the user.
        if (place.IsRoot())
            return sim::UserAccess::None;
        place = place.Parent();
    }
}

// May the user change, rename or delete the object at `path` (a link: the link)?
DWORD MayChange(const WinPath& path)
{
    if (!Rule().userAccessEnforced)
        return ERROR_SUCCESS;
    auto place = PlaceOf(path, false);
    // CreateOnly is not enough here. A path that can't be placed is refused as well.
    return place && RuleAt(*place) == sim::UserAccess::Full ? ERROR_SUCCESS : ERROR_ACCESS_DENIED;
}

// May the user make a new object at `path`?
DWORD MayCreate(const WinPath& path)
{
    if (!Rule().userAccessEnforced)
        return ERROR_SUCCESS;
    auto place = PlaceOf(path, false);
    // The parent's rule decides, and CreateOnly suffices. In C:\Windows\Temp the user may thus add
    // files but not change those of others.
    return place && RuleAt(place->Parent()) != sim::UserAccess::None ? ERROR_SUCCESS : ERROR_ACCESS_DENIED;
}

// Call this after the object has been made. The record gives the user Full over it and what lies
// beneath, even in a CreateOnly folder, unless a nearer record says otherwise.
void NoteUserMade(const WinPath& path)
{
    if (auto place = PlaceOf(path, false))
        M().access.userMade.insert(place->Key());
}

// A rename carries ownership and descriptors along with the tree.
void MoveRecords(const std::wstring& fromKey, const std::wstring& toKey)
{
    // Swaps the leading part: from "C:\A" to "C:\B", the key "C:\A\X" keeps "\X" and becomes
    // "C:\B\X". Keys must lie beneath fromKey.
    auto rekey = [&](const std::wstring& key) { return toKey + key.substr(fromKey.size()); };
    // New keys are gathered apart and added after the walk, so the loop never meets an entry it
    // has just renamed. Explicit rules are not moved: they belong to the path, not to the object.
    std::set<std::wstring> made;
    for (auto it = M().access.userMade.begin(); it != M().access.userMade.end();) {
        if (Beneath(*it, fromKey)) {
            made.insert(rekey(*it));
            it = M().access.userMade.erase(it);
        } else {
            ++it;
        }
    }
    M().access.userMade.insert(made.begin(), made.end());
    std::map<std::wstring, sim::FolderSecurity> moved;
    for (auto it = M().access.descriptors.begin(); it != M().access.descriptors.end();) {
        if (Beneath(it->first, fromKey)) {
            moved[rekey(it->first)] = it->second;
            it = M().access.descriptors.erase(it);
        } else {
            ++it;
        }
    }
    for (auto& [key, security] : moved)
        M().access.descriptors[key] = security;
}

std::optional<WinPath> UserPath(const std::wstring& text)
{
    EnsureMachine();
    auto path = ParsePath(text);
    // A drive root is turned down like an unreadable path, so none of the user's actions can
    // rename, replace or delete one.
    if (path && path->IsRoot())
        return std::nullopt;
    return path;
}

bool Exists(const WinPath& path)
{
    std::error_code ec;
    // The status is that of a link itself, so a link whose target is gone still occupies its name.
    return fs::symlink_status(HostOf(path), ec).type() != fs::file_type::not_found && !ec;
}

DWORD Finish(const WinPath& path, const std::error_code& ec)
{
    // Cached attributes are dropped even after a failure, and any host error is reported as a
    // denied access.
    ForgetAttributes(path);
    return ec ? ERROR_ACCESS_DENIED : ERROR_SUCCESS;
}

// The name must be free and its folder there.
DWORD NewNameError(const WinPath& path)
{
    // The order settles which error is seen when several apply: a taken name is reported even
    // where the user may not write.
    if (Exists(path))
        return ERROR_ALREADY_EXISTS;
    if (!IsHostFolder(path.Parent()))
        return ERROR_PATH_NOT_FOUND;
    if (DriveWriteProtected(path))
        return ERROR_WRITE_PROTECT;
    return MayCreate(path);
}

}  // namespace

namespace sim::detail {

void NoteProgramMade(const WinPath& path, const std::optional<sim::FolderSecurity>& security)
{
    auto place = PlaceOf(path, false);
    if (!place)
        return;
    // RuleAt asks userMade before the descriptors, so a leftover entry would grant Full and hide
    // the new descriptor. Just this one key is cleared, not what lies beneath.
    M().access.userMade.erase(place->Key());
    M().access.descriptors.erase(place->Key());
    if (security)
        M().access.descriptors[place->Key()] = *security;
}

// Records left behind would pass the old object's access on to whatever later takes the same name.
// UserDelete calls this while the object is still there to be placed.
void NoteGone(const WinPath& path)
{
    auto place = PlaceOf(path, false);
    if (!place)
        return;
    EraseBeneath(M().access.userMade, place->Key());
    EraseBeneath(M().access.descriptors, place->Key());
}

void SeedUserAccess()
{
    // The keys are folded because RuleAt looks them up exactly. C:\Windows itself has no entry, so
    // with these seeds alone it ends at None.
    for (const wchar_t* folder : {L"C:\\Users\\admin", L"C:\\Setup"})
        M().access.rules[Fold(folder)] = UserAccess::Full;
    for (const wchar_t* folder : {L"C:\\Windows\\Temp", L"C:\\ProgramData"})
        M().access.rules[Fold(folder)] = UserAccess::CreateOnly;
}

}  // namespace sim::detail

namespace sim {

void SetUserAccess(const std::wstring& folder, UserAccess access)
{
    auto path = UserPath(folder);
    // UserPath refuses a root, but a rule may well be set for one, so the text is parsed again.
    // UserPath still goes first because it calls EnsureMachine. A text that doesn't parse is
    // ignored.
    if (!path)
        path = ParsePath(folder);
    if (path)
        M().access.rules[path->Key()] = access;
}

UserAccess UserAccessOf(const std::wstring& path)
{
    auto parsed = ParsePath(path);
    if (!parsed)
        return UserAccess::None;
    auto place = PlaceOf(*parsed, false);
    // This reports the recorded access even when userAccessEnforced is off and the actions
    // themselves are let through.
    return place ? RuleAt(*place) : UserAccess::None;
}

DWORD UserRename(const std::wstring& from, const std::wstring& to)
{
    auto source = UserPath(from);
    auto target = UserPath(to);
    if (!source || !target)
        return ERROR_INVALID_NAME;
    if (!Exists(*source))
        return ERROR_FILE_NOT_FOUND;
    if (DWORD error = MayChange(*source))
        return error;
    if (DWORD error = NewNameError(*target))
        return error;
    if (OpenRefusesDelete(*source))
        return ERROR_SHARING_VIOLATION;
    std::error_code ec;
    // A link to a folder is left out: renaming it moves the link, not the tree behind it, so files
    // open in there don't matter.
    const bool folder = IsHostFolder(*source) && !fs::is_symlink(HostOf(*source), ec);
    if (Rule().openBeneathBlocksRename && folder)
        if (DWORD error = OpenBeneath(*source))
            return error;
    // The old place must be worked out before the rename, while the source still exists, and the
    // new one after it.
    auto fromPlace = PlaceOf(*source, false);
    fs::rename(HostOf(*source), HostOf(*target), ec);
    ForgetAttributes(*source);
    auto toPlace = PlaceOf(*target, false);
    // Records follow only a rename that succeeded; otherwise access would move away from an object
    // that stayed put.
    if (!ec && fromPlace && toPlace)
        MoveRecords(fromPlace->Key(), toPlace->Key());
    return Finish(*target, ec);
}

DWORD UserMakeLink(const std::wstring& path, const std::wstring& target)
{
    auto link = UserPath(path);
    auto to = UserPath(target);
    if (!link || !to)
        return ERROR_INVALID_NAME;
    // Just the link's own name and folder are checked. The user needs no rights over the target to
    // point at it.
    if (DWORD error = NewNameError(*link))
        return error;
    std::error_code ec;
    CreateLink(*to, *link, ec);
    if (!ec)
        NoteUserMade(*link);
    return Finish(*link, ec);
}

DWORD UserMakeObjectFolder(const std::wstring& path, const std::vector<std::pair<std::wstring, std::wstring>>& links)
{
    auto junction = UserPath(path);
    if (!junction)
        return ERROR_INVALID_NAME;
    if (!Rule().userObjectFolders)
        return 50;  // ERROR_NOT_SUPPORTED
    std::vector<std::pair<std::wstring, WinPath>> targets;
    for (const auto& [name, target] : links) {
        // ParsePath rather than UserPath, so an entry may lead to a drive root. Each name must be
        // a single component.
        auto to = ParsePath(target);
        if (!to || name.empty() || name.find_first_of(L"\\/") != std::wstring::npos)
            return ERROR_INVALID_NAME;
        targets.emplace_back(name, *to);
    }
    // All entries and the junction's name are checked before MakeObjectFolder runs, so a refused
    // call makes no object folder.
    if (DWORD error = NewNameError(*junction))
        return error;
    auto folder = MakeObjectFolder(targets);
    if (!folder)
        return ERROR_ACCESS_DENIED;
    std::error_code ec;
    fs::create_symlink(*folder / "", HostOf(*junction), ec);
    if (!ec)
        NoteUserMade(*junction);
    return Finish(*junction, ec);
}

DWORD UserMakeHardLink(const std::wstring& path, const std::wstring& existing)
{
    auto link = UserPath(path);
    auto file = UserPath(existing);
    if (!link || !file)
        return ERROR_INVALID_NAME;
    if (!IsHostFile(*file))
        return ERROR_FILE_NOT_FOUND;
    if (DWORD error = NewNameError(*link))
        return error;
    std::error_code ec;
    fs::create_hard_link(HostOf(*file), HostOf(*link), ec);
    // The link is not recorded as the user's, since the file behind it may be someone else's. In a
    // CreateOnly folder the user can therefore make it but not delete it again.
    return Finish(*link, ec);
}

DWORD UserPutFile(const std::wstring& path, const std::string& bytes)
{
    auto file = UserPath(path);
    if (!file)
        return ERROR_INVALID_NAME;
    if (IsHostFolder(*file))
        return ERROR_ACCESS_DENIED;
    if (!IsHostFolder(file->Parent()))
        return ERROR_PATH_NOT_FOUND;
    if (DriveWriteProtected(*file))
        return ERROR_WRITE_PROTECT;
    // Writing follows a link named last: the target is what is created or changed.
    auto place = PlaceOf(*file, true);
    // This is taken before the write, which would make the answer true in either case; it selects
    // the right needed now and the record made at the end.
    const bool exists = IsHostFile(*file);
    if (!place && Rule().userAccessEnforced)
        return ERROR_ACCESS_DENIED;
    if (place)
        if (DWORD error = exists ? MayChange(*place) : MayCreate(*place))
            return error;
    if (exists && OpenRefusesDelete(*file))
        return ERROR_SHARING_VIOLATION;
    std::ofstream out(HostOf(*file), std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    ForgetAttributes(*file);
    if (!out)
        return ERROR_ACCESS_DENIED;
    // Overwriting doesn't change who made a file, so only a new one is recorded, under the link's
    // target if a link was named.
    if (!exists && place)
        NoteUserMade(*place);
    return ERROR_SUCCESS;
}

DWORD UserMakeFolder(const std::wstring& path)
{
    auto folder = UserPath(path);
    if (!folder)
        return ERROR_INVALID_NAME;
    // This also makes sure the parent exists, as create_directory adds a single level.
    if (DWORD error = NewNameError(*folder))
        return error;
    std::error_code ec;
    fs::create_directory(HostOf(*folder), ec);
    if (!ec)
        NoteUserMade(*folder);
    return Finish(*folder, ec);
}

DWORD UserDelete(const std::wstring& path)
{
    auto target = UserPath(path);
    if (!target)
        return ERROR_INVALID_NAME;
    if (!Exists(*target))
        return ERROR_FILE_NOT_FOUND;
    if (DriveWriteProtected(*target))
        return ERROR_WRITE_PROTECT;
    if (DWORD error = MayChange(*target))
        return error;
    if (OpenRefusesDelete(*target))
        return ERROR_SHARING_VIOLATION;
    std::error_code ec;
    // A link to a full folder may go, because removing it leaves the target's contents alone; a
    // real folder must be empty.
    if (IsHostFolder(*target) && !fs::is_symlink(HostOf(*target), ec) && !fs::is_empty(HostOf(*target), ec))
        return ERROR_DIR_NOT_EMPTY;
    NoteGone(*target);
    fs::remove(HostOf(*target), ec);
    return Finish(*target, ec);
}

}  // namespace sim
