// Named objects in their namespaces, private namespaces, and the DOS device
// table with its serial ports.
#include <algorithm>
#include <functional>
#include <set>
#include <type_traits>

#include "platform/sim/sim_internal.h"

namespace sim::detail {
namespace {

// A private namespace: its boundary (a name and SIDs) is its identity, the alias
// only what one process calls it.
struct ObjectHandle : Object {
    // Several handles may share one Named, as when a second create finds the existing object. The
    // object counts as alive while such a handle is open or heldElsewhere is set.
    std::shared_ptr<Named> named;
    sim::ObjectType type = sim::ObjectType::Mutex;
};

// The alias belongs to the handle and not to the Space, so two handles can reach one namespace
// under different aliases.
struct NamespaceHandle : Object {
    std::shared_ptr<Space> space;
    std::wstring alias;
};

struct Device : Object {
    std::wstring name;  // folded
    // The share mode of this open, kept so that OpenDevice can test later opens against it.
    DWORD share = 0;
};

// Tells whether an open handle of the program, or one kept for another process in objects.others,
// points at the target. The use count of the shared_ptr cannot answer this, because the lists in
// M().objects hold references of their own.
template <class T>
bool Referenced(const T* target)
{
    auto refers = [&](const Object* o) {
        // Mutexes, events and private namespaces all sit in the handle table as Kind::Mutex, so
        // the dynamic_cast tells object handles from namespace handles.
        if constexpr (std::is_same_v<T, Named>) {
            auto* h = dynamic_cast<const ObjectHandle*>(o);
            return h && h->named.get() == target;
        } else {
            auto* h = dynamic_cast<const NamespaceHandle*>(o);
            return h && h->space.get() == target;
        }
    };
    for (const auto& [value, entry] : Handles())
        if (entry.kind == Kind::Mutex && refers(entry.object.get()))
            return true;
    for (const auto& other : M().objects.others)
        if (refers(other.get()))
            return true;
    return false;
}

// An object whose last handle is closed stays in objects.named but is dead, which frees its name
// for a new one. An object with heldElsewhere set needs no handle to live.
bool Alive(const Named& n)
{
    return n.heldElsewhere || Referenced(&n);
}
// A namespace lives only through handles on it. Once the last is closed, the same boundary can be
// made again as a new Space.
bool Alive(const Space& s)
{
    return Referenced(&s);
}

// The outcome of Resolve and the key FindNamed searches by: all three fields must match for two
// names to mean the same object.
struct Place {
    std::wstring space;
    std::shared_ptr<Space> privateSpace;
    std::wstring name;
};

// Searches only the program's own handles, so a namespace kept open in objects.others lends no
// alias here. Aliases are compared without case; if two handles use one alias, the first in the
// table wins.
std::shared_ptr<Space> AliasOfThisProcess(const std::wstring& alias)
{
    for (const auto& [value, entry] : Handles())
        if (auto* h = dynamic_cast<NamespaceHandle*>(entry.object.get()); h && SameNoCase(h->alias, alias))
            return h->space;
    return nullptr;
}

// A standard user's programs run in session 1 when the program is a service.
DWORD UserSession()
{
    return CurrentSession() == 0 ? 1 : CurrentSession();
}

// Where a name lives for a process of `session`; `aliases` says whether the
// program's own private namespace aliases count.
std::optional<Place> Resolve(const std::wstring& text, bool aliases, DWORD* error, DWORD session = CurrentSession())
{
    // In session 0 the local names are the global ones, so "App", "Local\App" and "Global\App" all
    // reach the same place. In session 2 the first two lie in "Session 2" instead.
    const std::wstring sessionSpace = session == 0 ? L"Global" : L"Session " + std::to_wstring(session);
    const size_t slash = text.find(L'\\');
    if (!Rule().objectNamespaces) {
        // One session: "Local\" is the plain name, "Global\NAME" a name of its own.
        std::wstring name = text.rfind(L"Local\\", 0) == 0 ? text.substr(6) : text;
        // "Local\App" has become "App" by now and "Global\App" passes whole, prefix included.
        // Another backslash, as in "Other\App" or "Local\a\b", fails as a missing path.
        if (name.find(L'\\') != std::wstring::npos && name.rfind(L"Global\\", 0) != 0) {
            *error = ERROR_PATH_NOT_FOUND;
            return std::nullopt;
        }
        // The session argument plays no part under these rules: the program and the simulated user
        // share one space.
        return Place{L"Session 1", nullptr, name};
    }
    if (slash == std::wstring::npos)
        return Place{sessionSpace, nullptr, text};
    // Only the first backslash separates the prefix, so "Global\a\b" means the name "a\b" in the
    // global space.
    const std::wstring prefix = text.substr(0, slash);
    const std::wstring rest = text.substr(slash + 1);
    if (prefix == L"Global")
        return Place{L"Global", nullptr, rest};
    if (prefix == L"Local")
        return Place{sessionSpace, nullptr, rest};
    // Calls that stand for another process pass false for `aliases`, since an alias means nothing
    // outside the process that opened the namespace. They end in the path error below, as an
    // unknown prefix does.
    if (auto space = aliases ? AliasOfThisProcess(prefix) : nullptr)
        return Place{L"Private " + space->boundary, space, rest};
    *error = ERROR_PATH_NOT_FOUND;
    return std::nullopt;
}

// Dead entries are passed over, so a name can be reused after its last handle closes. Comparing
// the Space pointer as well as the text keeps a namespace made anew from showing the objects of an
// earlier one with the same boundary. Names are compared with case.
std::shared_ptr<Named> FindNamed(const Place& place)
{
    for (const auto& n : M().objects.named)
        if (n->space == place.space && n->privateSpace == place.privateSpace && n->name == place.name && Alive(*n))
            return n;
    return nullptr;
}

std::string TypeText(sim::ObjectType type)
{
    return type == sim::ObjectType::Mutex ? "mutex " : "event ";
}

// Create*W of the program: a new object, the existing one of that type
// (ERROR_ALREADY_EXISTS), or nothing when another type has the name.
HANDLE CreateNamed(sim::ObjectType type, LPSECURITY_ATTRIBUTES security, LPCWSTR text)
{
    auto handle = std::make_shared<ObjectHandle>();
    handle->type = type;
    // Every object the program makes has a name: another copy must find it.
    const std::wstring name = Str(text);
    // Stops the test before anything is added to the machine.
    if (name.empty())
        Unmodelled(type == sim::ObjectType::Mutex ? "CreateMutexW" : "CreateEventW", "an object without a name");
    DWORD error = 0;
    auto place = Resolve(name, true, &error);
    if (!place) {
        SetError(error);
        return nullptr;
    }
    if (auto existing = FindNamed(*place)) {
        // Mutexes and events share one set of names, so an event called "App" blocks a mutex "App"
        // and the caller gets no handle.
        if (existing->type != type) {
            SetError(ERROR_INVALID_HANDLE);
            return nullptr;
        }
        // The new handle joins the existing object; its owner and descriptor stay as they were,
        // and the descriptor passed in this call is not used.
        handle->named = existing;
        HANDLE h = AddHandle(Kind::Mutex, handle, TypeText(type) + Narrow(name));
        // The caller gets a valid handle together with this error, which is its only sign that the
        // object was there before. It is set after AddHandle so that it is the last word.
        SetError(ERROR_ALREADY_EXISTS);
        return h;
    }
    auto made = std::make_shared<Named>();
    made->space = place->space;
    made->privateSpace = place->privateSpace;
    made->name = place->name;
    made->type = type;
    // Stays empty when the caller gave no descriptor; ObjectSecurity then builds a default one
    // from the owner chosen below.
    made->security = DescriptorOf(security);
    // Wine gives an object made without a descriptor no owner at all.
    made->owner = made->security && !made->security->owner.empty() ? made->security->owner
                  : Rule().undescribedObjectsHaveOwner             ? DefaultOwner()
                                                                   : std::wstring();
    made->madeBy = L"program";
    M().objects.named.push_back(made);
    handle->named = made;
    HANDLE h = AddHandle(Kind::Mutex, handle, TypeText(type) + Narrow(name));
    // Clears any earlier error, because callers tell a new object from an existing one by the last
    // error alone.
    SetError(ERROR_SUCCESS);
    return h;
}

// Makes an object without any handle in the program's table; heldElsewhere is what keeps it alive.
// The callers check with FindNamed first, as a second live object at the same place would be
// hidden behind the first.
std::shared_ptr<Named> MakeElsewhere(const Place& place, sim::ObjectType type, const std::wstring& owner,
                                     const std::wstring& madeBy)
{
    auto made = std::make_shared<Named>();
    made->space = place.space;
    made->privateSpace = place.privateSpace;
    made->name = place.name;
    made->type = type;
    made->owner = owner;
    made->madeBy = madeBy;
    made->heldElsewhere = true;
    M().objects.named.push_back(made);
    return made;
}

// The DACL an object or namespace gets without one given: its creator, the
// Administrators and SYSTEM.
FolderSecurity DefaultSecurity(const std::wstring& creator)
{
    FolderSecurity security;
    security.daclPresent = true;
    security.control = SE_DACL_PRESENT;
    security.owner = creator;
    for (const wchar_t* sid : {creator.c_str(), L"S-1-5-32-544", L"S-1-5-18"})
        security.aces.push_back({ACCESS_ALLOWED_ACE_TYPE, 0, 0x1F0001, sid});
    return security;
}

// An absent DACL lets everyone in, while a present but empty one lets nobody in, since any_of over
// no entries is false. `holds` decides whose token is asked about: TokenHolds for the program,
// UserHolds for the standard user.
bool Grants(const FolderSecurity& security, const std::function<bool(const std::wstring&)>& holds)
{
    if (!security.daclPresent)
        return true;
    return std::any_of(security.aces.begin(), security.aces.end(),
                       [&](const AceRecord& ace) { return ace.type == ACCESS_ALLOWED_ACE_TYPE && holds(ace.sid); });
}

// What a standard program of the same user holds: the user and the ordinary
// groups; Administrators only for deny.
bool UserHolds(const std::wstring& sid)
{
    // S-1-5-32-544, the Administrators, is left out on purpose of this test: a boundary that names
    // it cannot be made by the user, and an entry allowing only it does not let the user in.
    return sid == sim::AdminUserSid || sid == L"S-1-1-0" || sid == L"S-1-5-32-545" || sid == L"S-1-5-11" ||
           sid == L"S-1-5-4";
}

// The SID lists are compared element by element, so callers must pass them sorted; otherwise {A,
// B} and {B, A} would count as two boundaries.
std::shared_ptr<Space> FindSpace(const std::wstring& boundary, const std::vector<std::wstring>& sids)
{
    for (const auto& space : M().objects.spaces)
        if (space->boundary == boundary && space->sids == sids && Alive(*space))
            return space;
    return nullptr;
}

// Points into objects.devices, so the result must not be kept across SetDosDevice, which may
// replace the list or move it. A device defined with no targets still gives a pointer, not
// nullptr.
const std::vector<std::wstring>* DeviceTargets(const std::wstring& name)
{
    for (const auto& [key, targets] : M().objects.devices)
        if (SameNoCase(key, name))
            return &targets;
    return nullptr;
}

// The device a file name's last part names: the part up to its first dot,
// trailing blanks dropped, when that is a reserved name ("com1.txt " is COM1).
std::optional<std::wstring> ReservedDeviceName(const std::wstring& part)
{
    // Without a dot, find gives npos and the whole part is taken. "nul.tar.gz" is cut at its first
    // dot and so becomes "nul".
    std::wstring stem = part.substr(0, part.find(L'.'));
    while (!stem.empty() && stem.back() == L' ')
        stem.pop_back();
    for (const wchar_t* fixed : {L"CON", L"PRN", L"AUX", L"NUL"})
        if (SameNoCase(stem, fixed))
            return std::wstring(fixed);
    // Four characters with a last digit of 1 to 9: "lpt3" gives "LPT3", while "COM0" and "COM10"
    // remain ordinary file names.
    if (stem.size() == 4 && stem[3] >= L'1' && stem[3] <= L'9')
        for (const wchar_t* numbered : {L"COM", L"LPT"})
            if (SameNoCase(stem.substr(0, 3), numbered))
                return std::wstring(numbered) + stem[3];
    return std::nullopt;
}

}  // namespace

std::vector<std::string> OpenBoundaries()
{
    std::vector<std::string> out;
    // The map is ordered by address, so the order of the result carries no meaning.
    for (const auto& [b, owned] : M().objects.boundaries)
        out.push_back("boundary descriptor " + Narrow(b->name));
    return out;
}

void DropBoundaries()
{
    M().objects.boundaries.clear();
}

// A namespace handle has the same Kind but fails the dynamic_cast, so it answers false like a
// handle that is not open. `security` is left untouched then.
bool ObjectSecurity(HANDLE handle, FolderSecurity* security)
{
    HandleEntry* e = FindHandle(handle);
    auto* h = e && e->kind == Kind::Mutex ? dynamic_cast<ObjectHandle*>(e->object.get()) : nullptr;
    if (!h)
        return false;
    *security = h->named->security ? *h->named->security : DefaultSecurity(h->named->owner);
    // The owner recorded at creation wins, because the descriptor handed in may have named none.
    security->owner = h->named->owner;
    return true;
}

std::optional<std::wstring> DeviceNameOf(const std::wstring& path)
{
    // A "\\.\" path names a device whatever follows: the rest is returned as written, with no
    // check that it is reserved or defined.
    if (path.rfind(L"\\\\.\\", 0) == 0)
        return path.substr(4);
    // "\\?\" hands the name to the file system as it is.
    if (path.rfind(L"\\\\?\\", 0) == 0)
        return std::nullopt;
    auto parsed = ParsePath(path);
    if (!parsed || parsed->IsRoot())
        return std::nullopt;
    return ReservedDeviceName(parsed->parts.back());
}

bool DeviceDefined(const std::wstring& name)
{
    return DeviceTargets(name) != nullptr;
}

void NoteBlockedRead(const std::wstring& path)
{
    M().objects.blockedReads.push_back(path);
}

HANDLE OpenDevice(const std::wstring& name, DWORD access, DWORD share)
{
    (void)access;
    // Recorded before any check, so DeviceOpens() also lists the attempts that fail below.
    M().objects.deviceOpens.push_back(name);
    if (!DeviceTargets(name)) {
        SetError(ERROR_FILE_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    // Folded, so that an open of "com1" conflicts with one of "COM1"; HoldDevice stores its names
    // folded too.
    std::wstring key = Fold(name);
    // A serial port is exclusive: Windows refuses a second open with access denied.
    bool busy = M().objects.heldDevices.count(key) > 0;
    for (const auto& [value, entry] : Handles())
        if (entry.kind == Kind::Device) {
            auto* d = static_cast<Device*>(entry.object.get());
            // One side opening with share mode 0 is enough for a conflict, whether it is the
            // earlier open or this one.
            if (d->name == key && (d->share == 0 || share == 0))
                busy = true;
        }
    if (busy) {
        SetError(ERROR_ACCESS_DENIED);
        return INVALID_HANDLE_VALUE;
    }
    auto device = std::make_shared<Device>();
    device->name = key;
    device->share = share;
    SetError(ERROR_SUCCESS);
    return AddHandle(Kind::Device, device, "device \\\\.\\" + Narrow(name));
}

}  // namespace sim::detail

namespace sim {

using namespace detail;

// Plays another copy of the program that already holds the mutex. An object of either type already
// living at that name is left alone, and a name that cannot be resolved has no effect.
void HoldMutex(const std::wstring& name)
{
    EnsureMachine();
    DWORD error = 0;
    auto place = Resolve(name, false, &error);
    if (place && !FindNamed(*place))
        MakeElsewhere(*place, ObjectType::Mutex, L"S-1-5-32-544", L"other copy");
}

// Aliases count here, so a mutex in a private namespace is found only while the program has that
// namespace open. An event of the same name answers false.
bool MutexExists(const std::wstring& name)
{
    EnsureMachine();
    DWORD error = 0;
    auto place = Resolve(name, true, &error);
    auto found = place ? FindNamed(*place) : nullptr;
    return found && found->type == ObjectType::Mutex;
}

// Counts handles, not objects: creating the same mutex twice without closing gives 2. Handles
// moved away by AsAnotherProcess no longer count.
int MutexHandleCount()
{
    EnsureMachine();
    int count = 0;
    for (const auto& [value, entry] : Handles())
        if (auto* h = entry.kind == Kind::Mutex ? dynamic_cast<ObjectHandle*>(entry.object.get()) : nullptr;
            h && h->type == ObjectType::Mutex)
            ++count;
    return count;
}

std::vector<NamedObjectInfo> NamedObjects()
{
    EnsureMachine();
    std::vector<NamedObjectInfo> out;
    for (const auto& n : M().objects.named)
        if (Alive(*n))
            out.push_back({n->space, n->name, n->type, n->owner, n->madeBy});
    return out;
}

// Gives the error as its result and leaves the last error alone. With the program in session 0,
// the user's "App" lands in "Session 1" while the program's "App" is global, so the two do not
// meet; "Global\App" would.
DWORD UserCreateObject(const std::wstring& name, ObjectType type)
{
    EnsureMachine();
    DWORD error = 0;
    auto place = Resolve(name, false, &error, UserSession());
    if (!place)
        return error;
    if (auto existing = FindNamed(*place))
        return existing->type == type ? ERROR_ALREADY_EXISTS : ERROR_INVALID_HANDLE;
    MakeElsewhere(*place, type, sim::AdminUserSid, L"user");
    return ERROR_SUCCESS;
}

DWORD UserCreatePrivateNamespace(const std::wstring& boundary, const std::vector<std::wstring>& sids)
{
    EnsureMachine();
    // The same condition the program meets in CreatePrivateNamespaceW: whoever makes a namespace
    // must hold every SID of its boundary.
    for (const auto& sid : sids)
        if (!UserHolds(sid))
            return ERROR_ACCESS_DENIED;
    std::vector<std::wstring> sorted = sids;
    std::sort(sorted.begin(), sorted.end());
    if (FindSpace(boundary, sorted))
        return ERROR_ALREADY_EXISTS;
    auto space = std::make_shared<Space>(Space{boundary, sorted, DefaultSecurity(sim::AdminUserSid), L"user"});
    M().objects.spaces.push_back(space);
    auto handle = std::make_shared<NamespaceHandle>();
    handle->space = space;
    // Keeping the handle here, and not in the program's table, keeps the namespace alive without
    // giving the program an alias for it.
    M().objects.others.push_back(handle);
    return ERROR_SUCCESS;
}

// Only answers whether the open would succeed; no handle is kept, so the namespace lives no longer
// for it. A boundary that no live namespace has is reported as not found before access is
// considered.
DWORD UserOpenPrivateNamespace(const std::wstring& boundary, const std::vector<std::wstring>& sids)
{
    EnsureMachine();
    std::vector<std::wstring> sorted = sids;
    std::sort(sorted.begin(), sorted.end());
    auto space = FindSpace(boundary, sorted);
    if (!space)
        return ERROR_FILE_NOT_FOUND;
    return Grants(space->security ? *space->security : DefaultSecurity(L""), UserHolds) ? ERROR_SUCCESS
                                                                                        : ERROR_ACCESS_DENIED;
}

// Runs `code` through the ordinary functions, then takes the mutex, event and namespace handles it
// left open out of the program's table. They go to objects.others, so their objects stay alive
// while the program can neither use nor close them.
void AsAnotherProcess(const std::function<void()>& code)
{
    EnsureMachine();
    std::set<uintptr_t> before;
    for (const auto& [value, entry] : Handles())
        before.insert(value);
    code();
    // Collected first and dropped after the loop, since removing entries from the map while
    // walking it would break the iteration.
    std::vector<uintptr_t> moved;
    for (const auto& [value, entry] : Handles()) {
        if (before.count(value) || entry.kind != Kind::Mutex)
            continue;
        // Objects made by the simulated user keep their label; only the "program" label that
        // CreateNamed writes is changed.
        if (auto* h = dynamic_cast<ObjectHandle*>(entry.object.get()); h && h->named && h->named->madeBy == L"program")
            h->named->madeBy = L"other copy";
        if (auto* h = dynamic_cast<NamespaceHandle*>(entry.object.get()); h && h->space->madeBy == L"program")
            h->space->madeBy = L"other copy";
        // Stored before the handle is dropped, so the object has a reference at every moment.
        M().objects.others.push_back(entry.object);
        moved.push_back(value);
    }
    for (uintptr_t value : moved)
        DropHandle(reinterpret_cast<HANDLE>(value));
}

void SetDosDevice(const std::wstring& name, const std::vector<std::wstring>& targets)
{
    EnsureMachine();
    for (auto& [key, old] : M().objects.devices)
        if (SameNoCase(key, name)) {
            // Replacing in place keeps the device's position and the spelling it was first defined
            // with.
            old = targets;
            return;
        }
    M().objects.devices.emplace_back(name, targets);
}

void HoldDevice(const std::wstring& name)
{
    EnsureMachine();
    // Independent of SetDosDevice: a held device that was not defined still fails to open with
    // ERROR_FILE_NOT_FOUND, because OpenDevice checks the definition first.
    M().objects.heldDevices.insert(Fold(name));
}

std::vector<std::wstring> DeviceOpens()
{
    EnsureMachine();
    return M().objects.deviceOpens;
}

std::vector<std::wstring> BlockedReads()
{
    EnsureMachine();
    return M().objects.blockedReads;
}

}  // namespace sim

using namespace sim::detail;

// Who owns the mutex is not modelled, only that it exists and under which name. When a fault hits,
// Enter has already set the last error, so returning nullptr is enough.
HANDLE CreateMutexW(LPSECURITY_ATTRIBUTES security, BOOL initialOwner, LPCWSTR name)
{
    (void)initialOwner;
    if (Enter("CreateMutexW"))
        return nullptr;
    return CreateNamed(sim::ObjectType::Mutex, security, name);
}

// Neither the reset mode nor the signalled state is kept; the event matters here for its name,
// owner and descriptor.
HANDLE CreateEventW(LPSECURITY_ATTRIBUTES security, BOOL manualReset, BOOL initialState, LPCWSTR name)
{
    (void)manualReset;
    (void)initialState;
    if (Enter("CreateEventW"))
        return nullptr;
    return CreateNamed(sim::ObjectType::Event, security, name);
}

// Private namespaces: kernel32 exports of Vista and later, reached through GetProcAddress.
namespace {

// The pointer is only a lookup key until it is found, so a stale or foreign value gives nullptr
// without being dereferenced. Boundary descriptors live in their own map, outside the handle
// table.
Boundary* BoundaryOf(HANDLE handle)
{
    auto* b = static_cast<Boundary*>(handle);
    return M().objects.boundaries.count(b) ? b : nullptr;
}

HANDLE WINAPI SimCreateBoundaryDescriptorW(LPCWSTR name, ULONG flags)
{
    if (Enter("CreateBoundaryDescriptorW"))
        return nullptr;
    // Wine 8 exports it and answers nothing.
    if (!Rule().privateNamespaces)
        return nullptr;
    if (!name || flags != 0)
        Unmodelled("CreateBoundaryDescriptorW", "no name or flags");
    auto b = std::make_unique<Boundary>(Boundary{name, {}});
    Boundary* handle = b.get();
    // The address was taken before the move and stays valid, because moving a unique_ptr does not
    // move what it owns.
    M().objects.boundaries.emplace(handle, std::move(b));
    return handle;
}

BOOL WINAPI SimAddSIDToBoundaryDescriptor(HANDLE* boundary, PSID sid)
{
    if (Enter("AddSIDToBoundaryDescriptor"))
        return FALSE;
    Boundary* b = boundary ? BoundaryOf(*boundary) : nullptr;
    auto text = AllocatedSidText(sid);
    if (!b || !text)
        Unmodelled("AddSIDToBoundaryDescriptor", "a boundary or SID this process does not hold");
    b->sids.push_back(*text);
    // Keeps the list in the order FindSpace needs, whatever order the program adds the SIDs in.
    // The caller's handle value does not change.
    std::sort(b->sids.begin(), b->sids.end());
    return TRUE;
}

// A handle on a private namespace, made or opened under `alias`.
HANDLE NamespaceHandleOf(const std::shared_ptr<Space>& space, LPCWSTR alias)
{
    auto handle = std::make_shared<NamespaceHandle>();
    handle->space = space;
    handle->alias = alias;
    SetError(ERROR_SUCCESS);
    return AddHandle(Kind::Mutex, handle, "private namespace " + Narrow(alias));
}

HANDLE WINAPI SimCreatePrivateNamespaceW(LPSECURITY_ATTRIBUTES security, LPVOID boundary, LPCWSTR alias)
{
    if (Enter("CreatePrivateNamespaceW"))
        return nullptr;
    Boundary* b = BoundaryOf(boundary);
    if (!b || !alias || !*alias)
        Unmodelled("CreatePrivateNamespaceW", "no boundary or alias");
    // Only a token that holds every SID of the boundary may make the namespace.
    for (const auto& sid : b->sids)
        if (!TokenHolds(sid)) {
            SetError(ERROR_ACCESS_DENIED);
            return nullptr;
        }
    // Comes after the SID check, so a token lacking one of the SIDs is told access denied even
    // when the namespace exists.
    if (FindSpace(b->name, b->sids)) {
        SetError(ERROR_ALREADY_EXISTS);
        return nullptr;
    }
    // The program gives its namespace a DACL of its own; the default one is not modelled.
    auto descriptor = DescriptorOf(security);
    if (!descriptor)
        Unmodelled("CreatePrivateNamespaceW", "no security descriptor");
    auto space = std::make_shared<Space>();
    // Name and SIDs are copied, so the program may delete the boundary descriptor afterwards
    // without touching the namespace.
    space->boundary = b->name;
    space->sids = b->sids;
    space->security = descriptor;
    space->madeBy = L"program";
    M().objects.spaces.push_back(space);
    return NamespaceHandleOf(space, alias);
}

HANDLE WINAPI SimOpenPrivateNamespaceW(LPVOID boundary, LPCWSTR alias)
{
    if (Enter("OpenPrivateNamespaceW"))
        return nullptr;
    Boundary* b = BoundaryOf(boundary);
    if (!b || !alias || !*alias)
        Unmodelled("OpenPrivateNamespaceW", "no boundary or alias");
    auto space = FindSpace(b->name, b->sids);
    if (!space) {
        SetError(ERROR_FILE_NOT_FOUND);
        return nullptr;
    }
    // The descriptor can be read without a test because both places that make a Space fill it:
    // this process must supply one, and the user's gets the default.
    if (!Grants(*space->security, TokenHolds)) {
        SetError(ERROR_ACCESS_DENIED);
        return nullptr;
    }
    return NamespaceHandleOf(space, alias);
}

BOOLEAN WINAPI SimClosePrivateNamespace(HANDLE handle, ULONG flags)
{
    (void)flags;
    if (Enter("ClosePrivateNamespace"))
        return FALSE;
    HandleEntry* e = FindHandle(handle);
    // Mutex and event handles share this Kind, so the cast is needed to refuse them here.
    if (!e || e->kind != Kind::Mutex || !dynamic_cast<NamespaceHandle*>(e->object.get())) {
        SetError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    // Objects inside the namespace live on through their own handles, but the alias stops
    // resolving unless another open handle carries it.
    DropHandle(handle);
    return TRUE;
}

VOID WINAPI SimDeleteBoundaryDescriptor(HANDLE boundary)
{
    if (Enter("DeleteBoundaryDescriptor"))
        return;
    // An unknown or already deleted descriptor is ignored, as BoundaryOf gives nullptr for it.
    if (Boundary* b = BoundaryOf(boundary))
        M().objects.boundaries.erase(b);
}

}  // namespace

namespace sim::detail {

// Stands behind a lookup by name, so nullptr means the export is absent. The first test must
// precede the rule check: under Wine's rules that function is found, yet returns nullptr when
// called.
void* NamespaceExport(const std::string& function)
{
    // Wine 8's kernel32 has only the first of them.
    if (function == "CreateBoundaryDescriptorW")
        return reinterpret_cast<void*>(&SimCreateBoundaryDescriptorW);
    if (!Rule().privateNamespaces)
        return nullptr;
    if (function == "AddSIDToBoundaryDescriptor")
        return reinterpret_cast<void*>(&SimAddSIDToBoundaryDescriptor);
    if (function == "CreatePrivateNamespaceW")
        return reinterpret_cast<void*>(&SimCreatePrivateNamespaceW);
    if (function == "OpenPrivateNamespaceW")
        return reinterpret_cast<void*>(&SimOpenPrivateNamespaceW);
    if (function == "ClosePrivateNamespace")
        return reinterpret_cast<void*>(&SimClosePrivateNamespace);
    if (function == "DeleteBoundaryDescriptor")
        return reinterpret_cast<void*>(&SimDeleteBoundaryDescriptor);
    return nullptr;
}

}  // namespace sim::detail

DWORD QueryDosDeviceW(LPCWSTR deviceName, LPWSTR targetPath, DWORD length)
{
    if (Enter("QueryDosDeviceW"))
        return 0;
    // The program asks for the targets of one port it names, never for the list of all.
    if (!deviceName)
        Unmodelled("QueryDosDeviceW", "no device name");
    const auto* targets = DeviceTargets(deviceName);
    if (!targets) {
        SetError(ERROR_FILE_NOT_FOUND);
        return 0;
    }
    // Builds a list of strings, each ended by NUL, with one more NUL to close it. A single target
    // "\Device\Serial0" has 15 characters and so needs 17.
    std::wstring out;
    for (const auto& t : *targets) {
        out += t;
        out += L'\0';
    }
    out += L'\0';
    // The length is in characters and must cover both closing NULs; an exact fit is accepted.
    // Nothing is written to the buffer when it is too small.
    if (!targetPath || out.size() > length) {
        SetError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    std::copy(out.begin(), out.end(), targetPath);
    // The count includes the NULs, so even a device with no targets returns 1 and cannot be
    // mistaken for the failure value 0.
    return static_cast<DWORD>(out.size());
}
