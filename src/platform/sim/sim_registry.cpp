// The registry: a tree of keys per root; key and value names without case.
// String values hold wchar_t bytes with their NUL, so sizes stay in bytes.
#include <algorithm>
#include <cstring>
#include <sstream>

#include "platform/sim/sim_internal.h"

namespace sim::detail {
namespace {

// Holding the Key by shared_ptr lets a handle outlive the key's removal from the tree; calls on it
// then find the deleted flag set.
struct OpenKey : Object {
    std::shared_ptr<Key> key;
    HKEY root;
    std::wstring path;
    REGSAM access;
};

// SeedRegistry makes two roots, so whatever is not HKEY_LOCAL_MACHINE is taken as the user's.
const char* RootName(HKEY root)
{
    return root == HKEY_LOCAL_MACHINE ? "HKLM" : "HKCU";
}

// Null means the handle is not a predefined root; Resolve and RegCloseKey use this to tell roots
// from opened keys.
std::shared_ptr<Key> RootKey(HKEY root)
{
    auto it = M().registry.roots.find(reinterpret_cast<uintptr_t>(root));
    return it == M().registry.roots.end() ? nullptr : it->second;
}

std::vector<std::wstring> SplitKey(const std::wstring& path)
{
    std::vector<std::wstring> parts;
    std::wstringstream in(path);
    std::wstring part;
    while (std::getline(in, part, L'\\'))
        if (!part.empty())
            parts.push_back(part);
    return parts;
}

// Follows the path one part at a time by folded name. An empty path gives back the starting key,
// and a null start gives null. Without create, the first missing part ends the walk with null.
std::shared_ptr<Key> Walk(std::shared_ptr<Key> from, const std::wstring& path, bool create)
{
    for (const auto& part : SplitKey(path)) {
        if (!from)
            return nullptr;
        auto it = from->subkeys.find(Fold(part));
        if (it == from->subkeys.end()) {
            if (!create)
                return nullptr;
            // The map key is folded while name keeps the spelling of the first creation, which
            // enumeration and the dump show.
            auto made = std::make_shared<Key>();
            made->name = part;
            it = from->subkeys.emplace(Fold(part), made).first;
        }
        from = it->second;
    }
    return from;
}

// A handle (root or opened) as its key, root and path; false when invalid.
bool Resolve(HKEY handle, std::shared_ptr<Key>* key, HKEY* root, std::wstring* path)
{
    // Roots are tried first because they are fixed values and not entries in the handle table;
    // their path is empty.
    if (auto r = RootKey(handle)) {
        *key = r;
        *root = handle;
        path->clear();
        return true;
    }
    auto* open = HandleObject<OpenKey>(handle, Kind::Key);
    if (!open)
        return false;
    *key = open->key;
    *root = open->root;
    *path = open->path;
    return true;
}

// Leaves out the separator when either side is empty, so joining to a root's empty path gives no
// leading backslash.
std::wstring JoinKey(const std::wstring& a, const std::wstring& b)
{
    if (a.empty())
        return b;
    if (b.empty())
        return a;
    return a + L"\\" + b;
}

// Creates the missing keys on the way and replaces an existing value whole: type, data and the
// spelling of its name. The root must be one that SeedRegistry has made.
void Put(HKEY root, const std::wstring& key, const std::wstring& name, DWORD type, std::string data)
{
    EnsureMachine();
    auto k = Walk(RootKey(root), key, true);
    k->values[Fold(name)] = Value{name, type, std::move(data)};
}

// The pointer leads into the key's own map, so read it before the registry changes again. A
// missing key and a missing value both give null.
const Value* Find(HKEY root, const std::wstring& key, const std::wstring& name)
{
    EnsureMachine();
    auto k = Walk(RootKey(root), key, false);
    if (!k)
        return nullptr;
    auto it = k->values.find(Fold(name));
    return it == k->values.end() ? nullptr : &it->second;
}

// The extra wchar_t stays zero from the fill and is the NUL. "AB" takes 3 * sizeof(wchar_t) bytes:
// 12 where wchar_t has 4 bytes, 6 where it has 2.
std::string WideBytes(const std::wstring& text)
{
    std::string bytes((text.size() + 1) * sizeof(wchar_t), '\0');
    std::memcpy(bytes.data(), text.c_str(), text.size() * sizeof(wchar_t));
    return bytes;
}

// One of these bits in the requested access is enough for OpenSubKey to demand an administrator
// under HKEY_LOCAL_MACHINE. KEY_READ holds none of them.
constexpr REGSAM kWriteAccess = KEY_SET_VALUE | KEY_CREATE_SUB_KEY | 0x20u /*KEY_CREATE_LINK*/ | 0x10000u /*DELETE*/ |
                                0x40000u /*WRITE_DAC*/ | 0x80000u /*WRITE_OWNER*/ | 0x40000000u /*GENERIC_WRITE*/ |
                                0x10000000u /*GENERIC_ALL*/;

}  // namespace

// The roots have to exist before the first Put, which walks down from them.
void SeedRegistry()
{
    // The program reads and writes the machine's keys and the user's, no others.
    for (HKEY root : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE})
        M().registry.roots[reinterpret_cast<uintptr_t>(root)] = std::make_shared<Key>();
    Put(HKEY_LOCAL_MACHINE, L"Software\\Microsoft\\Windows\\CurrentVersion", L"ProgramFilesPath", REG_EXPAND_SZ,
        WideBytes(L"%ProgramFiles%"));
    // SOFTWARE and Software fold to the same key. The first Put above created it, so its spelling
    // is the one that stays.
    Put(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders",
        L"Common Programs", REG_EXPAND_SZ, WideBytes(L"%ProgramData%\\Microsoft\\Windows\\Start Menu\\Programs"));
    Put(HKEY_LOCAL_MACHINE, L"Software\\Microsoft\\Windows\\CurrentVersion", L"ProgramFilesDir", REG_SZ,
        WideBytes(L"C:\\Program Files"));
    Put(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\ProfileList", L"ProgramData",
        REG_EXPAND_SZ, WideBytes(L"%SystemDrive%\\ProgramData"));
    Put(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\ProfileList", L"ProfilesDirectory",
        REG_EXPAND_SZ, WideBytes(L"%SystemDrive%\\Users"));
}

}  // namespace sim::detail

namespace sim {

using namespace detail;

// Parents are created as well, and a key that already exists is left as it is.
void CreateRegKey(HKEY root, const std::wstring& key)
{
    EnsureMachine();
    Walk(RootKey(root), key, true);
}

// The type changes nothing in the stored bytes: a REG_EXPAND_SZ text is kept with its variables
// unexpanded. Like the other setters here, this writes straight to the tree, without the
// administrator check.
void SetRegString(HKEY root, const std::wstring& key, const std::wstring& name, const std::wstring& text, DWORD type)
{
    Put(root, key, name, type, WideBytes(text));
}

// The four bytes are stored in the machine's own order, as RegDword reads them back.
void SetRegDword(HKEY root, const std::wstring& key, const std::wstring& name, DWORD value)
{
    std::string data(sizeof value, '\0');
    std::memcpy(data.data(), &value, sizeof value);
    Put(root, key, name, REG_DWORD, data);
}

void SetRegBinary(HKEY root, const std::wstring& key, const std::wstring& name, const std::string& bytes)
{
    Put(root, key, name, REG_BINARY, bytes);
}

// Unlike RegDeleteKeyW, this removes a key together with its subkeys. A missing key is ignored,
// and an empty path does nothing, so a root cannot be removed this way.
void DeleteRegKeyTree(HKEY root, const std::wstring& key)
{
    EnsureMachine();
    auto parts = SplitKey(key);
    if (parts.empty())
        return;
    std::wstring leaf = parts.back();
    parts.pop_back();
    std::wstring parentPath;
    // For A\B\C the leaf is C and the parent path becomes A\B.
    for (const auto& p : parts)
        parentPath = JoinKey(parentPath, p);
    auto parent = Walk(RootKey(root), parentPath, false);
    if (!parent)
        return;
    auto it = parent->subkeys.find(Fold(leaf));
    if (it == parent->subkeys.end())
        return;
    // Erasing alone would not be enough: open handles keep their keys alive, so the whole subtree
    // is marked for them to answer ERROR_KEY_DELETED.
    std::vector<std::shared_ptr<Key>> stack{it->second};
    while (!stack.empty()) {
        auto k = stack.back();
        stack.pop_back();
        k->deleted = true;
        for (auto& [name, sub] : k->subkeys)
            stack.push_back(sub);
    }
    parent->subkeys.erase(it);
}

namespace {

// Writes a key's path, then its values, then its subkeys in depth. A REG_DWORD of 1 named N under
// HKCU\A becomes "HKCU\A : N = 4:01000000" on a little-endian machine.
void DumpKey(const Key& key, const std::string& path, std::vector<std::string>& lines)
{
    lines.push_back(path);
    for (const auto& [folded, value] : key.values) {
        std::string line = path + " : " + ToUtf8(value.name) + " = " + std::to_string(value.type) + ":";
        static const char digits[] = "0123456789abcdef";
        // Read as unsigned so that bytes from 0x80 up give a valid index; 0xAB becomes "ab".
        for (unsigned char c : value.data) {
            line += digits[c >> 4];
            line += digits[c & 15];
        }
        lines.push_back(line);
    }
    for (const auto& [folded, subkey] : key.subkeys)
        if (!subkey->deleted)
            DumpKey(*subkey, path + "\\" + ToUtf8(subkey->name), lines);
}

}  // namespace

// A handle that is no seeded root gives an empty list.
std::vector<std::string> RegistryDump(HKEY root)
{
    EnsureMachine();
    std::vector<std::string> lines;
    if (auto key = RootKey(root))
        DumpKey(*key, RootName(root), lines);
    return lines;
}

// An empty path asks for the root itself.
bool RegKeyExists(HKEY root, const std::wstring& key)
{
    EnsureMachine();
    return Walk(RootKey(root), key, false) != nullptr;
}

bool RegValueExists(HKEY root, const std::wstring& key, const std::wstring& name)
{
    return Find(root, key, name) != nullptr;
}

// The type is not checked. The text ends at the first NUL, or at the end of the data if there is
// none. A missing value gives an empty text just as an empty one does; RegValueExists tells them
// apart.
std::wstring RegString(HKEY root, const std::wstring& key, const std::wstring& name)
{
    const Value* v = Find(root, key, name);
    if (!v)
        return {};
    // The division drops trailing bytes that do not fill a whole wchar_t.
    std::wstring text(v->data.size() / sizeof(wchar_t), L'\0');
    std::memcpy(text.data(), v->data.data(), text.size() * sizeof(wchar_t));
    return text.substr(0, text.find(L'\0'));
}

// At most four bytes are copied over a zero, so shorter data leaves the remaining bytes zero. A
// missing value also gives 0.
DWORD RegDword(HKEY root, const std::wstring& key, const std::wstring& name)
{
    const Value* v = Find(root, key, name);
    DWORD value = 0;
    if (v)
        std::memcpy(&value, v->data.data(), std::min(v->data.size(), sizeof value));
    return value;
}

std::string RegBinary(HKEY root, const std::wstring& key, const std::wstring& name)
{
    const Value* v = Find(root, key, name);
    return v ? v->data : std::string();
}

}  // namespace sim

using namespace sim::detail;

namespace {

// The order of the checks decides which error is seen: a missing key under HKEY_LOCAL_MACHINE
// gives ERROR_FILE_NOT_FOUND even to a caller who would be denied writing.
LSTATUS OpenSubKey(HKEY key, LPCWSTR subKey, REGSAM access, PHKEY result)
{
    std::shared_ptr<Key> base;
    HKEY root;
    std::wstring path;
    if (!Resolve(key, &base, &root, &path))
        return ERROR_INVALID_HANDLE;
    if (!result)
        return ERROR_INVALID_PARAMETER;
    if (base->deleted)
        return ERROR_KEY_DELETED;
    std::wstring sub = Str(subKey);
    auto target = Walk(base, sub, false);
    if (!target)
        return ERROR_FILE_NOT_FOUND;
    if (root == HKEY_LOCAL_MACHINE && (access & kWriteAccess) && !ProcessAdminEnabled())
        return ERROR_ACCESS_DENIED;
    auto open = std::make_shared<OpenKey>();
    open->key = target;
    open->root = root;
    // Joined to the path of the handle it was opened from, so a key reached in several steps still
    // carries its full path below the root.
    open->path = JoinKey(path, sub);
    open->access = access;
    *result =
        static_cast<HKEY>(AddHandle(Kind::Key, open, std::string("key ") + RootName(root) + "\\" + Narrow(open->path)));
    return ERROR_SUCCESS;
}

}  // namespace

LSTATUS RegOpenKeyExW(HKEY key, LPCWSTR subKey, DWORD options, REGSAM access, PHKEY result)
{
    (void)options;
    // Registry calls hand their error back as the result, so the fault's code is returned here and
    // not left as the last error.
    if (Enter("RegOpenKeyExW"))
        return static_cast<LSTATUS>(FaultError());
    return OpenSubKey(key, subKey, access, result);
}

LSTATUS RegOpenKeyW(HKEY key, LPCWSTR subKey, PHKEY result)
{
    if (Enter("RegOpenKeyW"))
        return static_cast<LSTATUS>(FaultError());
    // Without a subkey the same key comes back, as Windows does.
    if ((!subKey || !*subKey) && (RootKey(key) || HandleObject<OpenKey>(key, Kind::Key)) && result) {
        *result = key;
        // No second handle is made: key and *result are the same one, and closing either closes
        // both.
        return ERROR_SUCCESS;
    }
    // The most access allowed: full for an administrator, reading for anyone else.
    return OpenSubKey(key, subKey, ProcessAdminEnabled() ? KEY_ALL_ACCESS : KEY_READ, result);
}

// Sizes are in bytes and, for texts written through SetRegString, count the NUL. A caller may ask
// for the size with null data first and then fetch into a buffer that large.
LSTATUS RegQueryValueExW(HKEY key, LPCWSTR valueName, LPDWORD reserved, LPDWORD type, LPBYTE data, LPDWORD dataSize)
{
    (void)reserved;
    if (Enter("RegQueryValueExW"))
        return static_cast<LSTATUS>(FaultError());
    std::shared_ptr<Key> base;
    HKEY root;
    std::wstring path;
    if (!Resolve(key, &base, &root, &path))
        return ERROR_INVALID_HANDLE;
    if (base->deleted)
        return ERROR_KEY_DELETED;
    if (data && !dataSize)
        return ERROR_INVALID_PARAMETER;
    auto it = base->values.find(Fold(Str(valueName)));
    if (it == base->values.end())
        return ERROR_FILE_NOT_FOUND;
    const Value& v = it->second;
    if (type)
        *type = v.type;
    DWORD needed = static_cast<DWORD>(v.data.size());
    if (!data) {
        if (dataSize)
            *dataSize = needed;
        return ERROR_SUCCESS;
    }
    // Nothing is copied into a short buffer, but the type and the needed size are already given,
    // so the caller can enlarge it and ask again.
    if (*dataSize < needed) {
        *dataSize = needed;
        return ERROR_MORE_DATA;
    }
    std::memcpy(data, v.data.data(), needed);
    *dataSize = needed;
    return ERROR_SUCCESS;
}

// The index is a position in the current map, so deleting a subkey moves the later ones down by
// one. A caller that deletes while enumerating has to allow for that.
LSTATUS RegEnumKeyExW(HKEY key, DWORD index, LPWSTR name, LPDWORD nameLength, LPDWORD reserved, LPWSTR className,
                      LPDWORD classLength, FILETIME* lastWriteTime)
{
    (void)reserved;
    if (Enter("RegEnumKeyExW"))
        return static_cast<LSTATUS>(FaultError());
    // The program asks for names alone.
    if (className || classLength || lastWriteTime)
        Unmodelled("RegEnumKeyExW", "a class or a write time");
    std::shared_ptr<Key> base;
    HKEY root;
    std::wstring path;
    if (!Resolve(key, &base, &root, &path))
        return ERROR_INVALID_HANDLE;
    if (base->deleted)
        return ERROR_KEY_DELETED;
    if (!name || !nameLength)
        return ERROR_INVALID_PARAMETER;
    // The map is ordered by folded name: the order Windows enumerates in.
    if (index >= base->subkeys.size())
        return ERROR_NO_MORE_ITEMS;
    auto it = base->subkeys.begin();
    std::advance(it, index);
    const std::wstring& found = it->second->name;
    // On entry the length counts room for the NUL, on return it does not: "Run" needs 4 and
    // reports 3. When the room is short, the length is left unchanged.
    if (*nameLength < found.size() + 1)
        return ERROR_MORE_DATA;
    CopyOut(found, name, *nameLength);
    *nameLength = static_cast<DWORD>(found.size());
    return ERROR_SUCCESS;
}

// Deletes a single key without subkeys, given by a path below the handle. Existence is checked
// before rights, so a missing key is reported as missing to anyone.
LSTATUS RegDeleteKeyW(HKEY key, LPCWSTR subKey)
{
    if (Enter("RegDeleteKeyW"))
        return static_cast<LSTATUS>(FaultError());
    std::shared_ptr<Key> base;
    HKEY root;
    std::wstring path;
    if (!Resolve(key, &base, &root, &path))
        return ERROR_INVALID_HANDLE;
    if (base->deleted)
        return ERROR_KEY_DELETED;
    auto parts = SplitKey(Str(subKey));
    if (parts.empty())
        return ERROR_ACCESS_DENIED;  // not the key itself through this call
    std::wstring leaf = parts.back();
    parts.pop_back();
    std::wstring parentPath;
    for (const auto& p : parts)
        parentPath = JoinKey(parentPath, p);
    // With a single name the parent path is empty and Walk gives back base itself.
    auto parent = Walk(base, parentPath, false);
    if (!parent)
        return ERROR_FILE_NOT_FOUND;
    auto it = parent->subkeys.find(Fold(leaf));
    if (it == parent->subkeys.end())
        return ERROR_FILE_NOT_FOUND;
    // The decision rests on the root and the process's rights, not on the access the handle was
    // opened with.
    if (root == HKEY_LOCAL_MACHINE && !ProcessAdminEnabled())
        return ERROR_ACCESS_DENIED;
    // Subkeys have to go first; a caller clearing a tree works from the leaves up.
    if (!it->second->subkeys.empty())
        return ERROR_ACCESS_DENIED;
    // Other handles open on this key keep the object alive and learn of the deletion from this
    // flag.
    it->second->deleted = true;
    parent->subkeys.erase(it);
    return ERROR_SUCCESS;
}

// Closing a root succeeds and changes nothing. A handle to a deleted key can still be closed,
// since the flag is not looked at here.
LSTATUS RegCloseKey(HKEY key)
{
    if (Enter("RegCloseKey"))
        return static_cast<LSTATUS>(FaultError());
    if (RootKey(key))
        return ERROR_SUCCESS;
    if (!HandleObject<OpenKey>(key, Kind::Key))
        return ERROR_INVALID_HANDLE;
    DropHandle(key);
    return ERROR_SUCCESS;
}
