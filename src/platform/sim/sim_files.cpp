// Drives, folders and files: Windows paths over a host folder per drive letter.
// Attributes, share modes and write protection live here, not in the host.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cwctype>
#include <fstream>
#include <set>
#include <sstream>

#include "platform/sim/sim_internal.h"

namespace fs = std::filesystem;

namespace sim::detail {
namespace {

// Share modes belong to the file object, whatever name reached it.
std::wstring ObjectKey(const WinPath& path)
{
    // The key is the host path with its links resolved. weakly_canonical also takes a path whose
    // tail does not exist yet, and when resolving fails the host path serves as it stands.
    std::error_code ec;
    fs::path host = HostOf(path);
    fs::path canonical = fs::weakly_canonical(host, ec);
    return FromUtf8((ec ? host : canonical).string());
}

bool IsHostLink(const WinPath& path)
{
    std::error_code ec;
    return !path.IsRoot() && fs::is_symlink(HostOf(path), ec);
}

// The object manager's folders a user's junction may lead into: they live
// beside the drives, so nothing there is a file of any drive.
fs::path ObjectsRoot()
{
    return M().files.root / "objects";
}

bool WithinObjects(const fs::path& host)
{
    // Both texts end in a slash before they are compared, so the folder itself matches and a
    // neighbour does not: with a root of /t/objects/, the path /t/objects2/ differs at its
    // eleventh character.
    const std::string root = ObjectsRoot().string() + "/";
    const std::string text = host.string() + "/";
    return text.compare(0, root.size(), root) == 0;
}

// A name in an object folder: an object-manager symbolic link to a file. Every
// open follows it, with or without FILE_FLAG_OPEN_REPARSE_POINT.
bool IsObjectLink(const WinPath& path)
{
    std::error_code ec;
    if (path.IsRoot() || !fs::is_symlink(HostOf(path), ec))
        return false;
    // Just the parent is resolved. Resolving the whole path would follow the link and lose the
    // folder its name stands in.
    const fs::path parent = fs::weakly_canonical(HostOf(path).parent_path(), ec);
    return !ec && WithinObjects(parent);
}

// A folder link (junction) keeps a trailing separator in its host text, so it
// stays one even while its target is missing; any other link is a file link.
bool IsFolderLink(const WinPath& path)
{
    std::error_code ec;
    if (!IsHostLink(path))
        return false;
    // CreateLink writes the slash when the target is a folder at that moment, so a link to
    // /r/c/data/ is a folder link and one to /r/c/data is a file link.
    std::string text = fs::read_symlink(HostOf(path), ec).string();
    return !ec && !text.empty() && text.back() == '/';
}

// The link object itself: its folder's place (links there followed) and its own name.
fs::path LinkObject(const WinPath& path)
{
    std::error_code ec;
    // Resolving the parent gives the link a single place even when its folder is reached through
    // another link. OpenLinkItself and DeleteKey both use this form, so their keys match.
    fs::path host = HostOf(path);
    fs::path parent = fs::weakly_canonical(host.parent_path(), ec);
    return (ec ? host.parent_path() : parent) / host.filename();
}

// Under Windows' rules a link named last is an object of its own; Wine follows it.
bool LinkIsItself(const WinPath& path)
{
    // With the rule off this is false for every path, so the callers' own branches for a link as
    // an object are not taken.
    return Rule().linkNamedLastIsItself && IsHostLink(path) && !IsObjectLink(path);
}

// The object a delete or rename of `path` acts on, for share modes.
std::wstring DeleteKey(const WinPath& path)
{
    // This must give the same text as the key an open stored: the link's own place from
    // OpenLinkItself, the resolved path from CreateFileW and OpenFolder. Otherwise ShareConflict
    // would miss the open.
    return LinkIsItself(path) ? FromUtf8(LinkObject(path).string()) : ObjectKey(path);
}

void RemoveRoot()
{
    if (!M().files.root.empty()) {
        std::error_code ec;
        fs::remove_all(M().files.root, ec);
        M().files.root.clear();
    }
}

// The state behind a Kind::File handle, be it a file, a folder or a link. Folders and links keep
// fd at -1, so code that uses fd must expect that. The struct owns the descriptor, so a copied
// OpenFile would close it twice.
struct OpenFile : Object {
    WinPath path;
    bool link = false;  // the link itself, opened with FILE_FLAG_OPEN_REPARSE_POINT
    std::wstring key;   // the file object (links resolved), for share modes
    fs::path object;    // the host object the handle reaches
    bool directory = false;
    DWORD access = 0, share = 0;
    // Each handle has its own offset, passed to pread and pwrite, so two handles on one file do
    // not move each other.
    uint64_t position = 0;
    int fd = -1;
    ~OpenFile() override
    {
        if (fd >= 0)
            ::close(fd);
    }
};

bool Reads(DWORD access)
{
    // The bit 0x10000000 is in the masks of Reads, Writes and Deletes alike, so an access that has
    // it needs all three kinds of sharing from the other opens. An access of 0 matches none of
    // them.
    return access & (GENERIC_READ | 0x10000000u | 0x20000000u | 0x1u);
}
bool Writes(DWORD access)
{
    return access & (GENERIC_WRITE | 0x10000000u | 0x2u | 0x4u);
}
bool Deletes(DWORD access)
{
    return access & (0x10000u | 0x10000000u);
}

// Whether an open with this access and share mode fits beside every other open
// of the same file; another program's hold reads the file.
bool ShareConflict(const std::wstring& key, DWORD access, DWORD share)
{
    // Sharing is tested both ways: each side's access must be allowed by the other's share mode.
    // If a file is open for GENERIC_READ with FILE_SHARE_READ, a new GENERIC_WRITE open clashes on
    // the second test, even if it shares everything itself.
    auto clash = [&](DWORD otherAccess, DWORD otherShare) {
        return (Reads(access) && !(otherShare & FILE_SHARE_READ)) ||
               (Writes(access) && !(otherShare & FILE_SHARE_WRITE)) ||
               (Deletes(access) && !(otherShare & FILE_SHARE_DELETE)) ||
               (Reads(otherAccess) && !(share & FILE_SHARE_READ)) ||
               (Writes(otherAccess) && !(share & FILE_SHARE_WRITE)) ||
               (Deletes(otherAccess) && !(share & FILE_SHARE_DELETE));
    };
    for (const auto& [value, entry] : Handles()) {
        if (entry.kind != Kind::File)
            continue;
        // The cast is unchecked and relies on Kind::File entries holding an OpenFile. Another
        // class added under that kind would break this loop and the one in OpenBeneath.
        auto* f = static_cast<OpenFile*>(entry.object.get());
        if (f->key == key && clash(f->access, f->share))
            return true;
    }

    auto hold = M().files.held.find(key);
    return hold != M().files.held.end() && clash(GENERIC_READ, hold->second);
}

bool ValidName(const WinPath& path)
{
    // The drive's colon is not in parts, so C:\a passes, while C:\a:b is refused for the colon in
    // its name. ParsePath has already split on separators.
    for (const auto& part : path.parts)
        for (wchar_t c : part)
            if (c < 32 || std::wstring(L"<>:\"|?*").find(c) != std::wstring::npos)
                return false;
    return true;
}

// The error for a path whose object is missing: 2 when the folder exists, else 3.
DWORD MissingError(const WinPath& path)
{
    return IsHostFolder(path.Parent()) ? ERROR_FILE_NOT_FOUND : ERROR_PATH_NOT_FOUND;
}

void WriteHost(const WinPath& path, const std::string& bytes)
{
    std::ofstream out(HostOf(path), std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

void MakeHostFolders(const WinPath& path)
{
    WinPath walk;
    walk.drive = path.drive;
    std::error_code ec;
    fs::create_directories(HostOf(walk), ec);
    for (const auto& part : path.parts) {
        walk.parts.push_back(part);
        if (!IsHostFolder(walk))
            fs::create_directory(HostOf(walk), ec);
    }
}

WinPath MustParse(const std::wstring& text)
{
    // For paths given to the simulator's own helpers, where a bad one ends the process. The
    // Windows calls use ParsePath and turn the same failure into ERROR_PATH_NOT_FOUND.
    auto path = ParsePath(text);
    if (!path) {
        std::fprintf(stderr, "sim: not a drive path: %s\n", Narrow(text).c_str());
        std::abort();
    }
    return *path;
}

}  // namespace

// Tells whether a path, once its links are followed, ends in the object folders, as it can through
// a junction. CreateFileW reports such a path as not found, and CreateDirectoryW makes no folder
// under one. A path that cannot be resolved gives false.
bool ReachesObjects(const WinPath& path)
{
    // A link there leads to a drive's file, present or not.
    if (IsObjectLink(path))
        return false;
    std::error_code ec;
    const fs::path host = fs::weakly_canonical(HostOf(path), ec);
    return !ec && WithinObjects(host);
}

std::optional<fs::path> MakeObjectFolder(const std::vector<std::pair<std::wstring, WinPath>>& links)
{
    std::error_code ec;
    fs::path folder;
    // Numbers are tried from 1 upward and the first free one is taken, so folders made earlier
    // keep their links.
    for (int n = 1;; ++n) {
        folder = ObjectsRoot() / std::to_string(n);
        if (!fs::exists(folder, ec))
            break;
    }
    fs::create_directories(folder, ec);
    for (const auto& [name, target] : links)
        fs::create_symlink(HostOf(target), folder / ToUtf8(name), ec);
    if (ec)
        return std::nullopt;
    return folder;
}

std::wstring WinPath::Text() const
{
    std::wstring out;
    out += drive;
    out += L":\\";
    for (size_t i = 0; i < parts.size(); ++i) {
        if (i)
            out += L'\\';
        out += parts[i];
    }
    return out;
}

// Folding makes C:\Setup and c:\SETUP one key. Links are not resolved, so attributes are kept by
// name, unlike share modes, which go by ObjectKey.
std::wstring WinPath::Key() const
{
    return Fold(Text());
}

WinPath WinPath::Parent() const
{
    WinPath p = *this;
    if (!p.parts.empty())
        p.parts.pop_back();
    return p;
}

// Turns Windows text into a drive and a list of names, filling in what is left out from the
// current folder. Dots are worked out on the text alone, before links are looked at, so
// C:\link\..\x is C:\x wherever the link leads. The path need not exist.
std::optional<WinPath> ParsePath(const std::wstring& input)
{
    std::wstring text = input;
    for (auto& c : text)
        if (c == L'/')
            c = L'\\';
    if (text.rfind(L"\\\\?\\", 0) == 0)
        text = text.substr(4);
    // The long-path prefix is gone by now, so a double separator here means a network or device
    // form, which has no drive. A bare prefix leaves an empty text and is refused too.
    if (text.empty() || text.rfind(L"\\\\", 0) == 0)
        return std::nullopt;
    WinPath path;
    std::wstring rest;
    const WinPath& current = M().files.current;
    if (text.size() >= 2 && text[1] == L':' && std::iswalpha(text[0])) {
        path.drive = FoldChar(text[0]);
        rest = text.substr(2);
        // A drive with no separator after it is relative, and one current folder is kept for all
        // drives. With C:\Users\admin current, C:x becomes C:\Users\admin\x and D:x becomes D:\x.
        if (rest.empty() || rest[0] != L'\\') {
            if (path.drive == current.drive)
                path.parts = current.parts;
        }
    } else if (text[0] == L'\\') {
        path.drive = current.drive;
        rest = text;
    } else {
        path = current;
        rest = text;
    }
    std::wstringstream parts(rest);
    std::wstring part;
    while (std::getline(parts, part, L'\\')) {
        if (part.empty() || part == L".")
            continue;
        // A .. at the root is dropped, so the names cannot climb above the drive folder on the
        // host.
        if (part == L"..") {
            if (!path.parts.empty())
                path.parts.pop_back();
            continue;
        }
        // Windows drops trailing dots and blanks of a name.
        while (!part.empty() && (part.back() == L'.' || part.back() == L' '))
            part.pop_back();
        // A name such as ... shrinks to nothing and is skipped, so C:\a\...\b becomes C:\a\b.
        if (part.empty())
            continue;
        path.parts.push_back(part);
    }
    return path;
}

fs::path HostOf(const WinPath& path)
{
    fs::path host = M().files.root / std::string(1, static_cast<char>(std::tolower(path.drive)));
    // Names are mostly given as they were created: one look finds them.
    fs::path exact = host;
    for (const auto& part : path.parts)
        exact /= ToUtf8(part);
    std::error_code missing;
    // symlink_status does not follow the last link, so a link whose target is missing is found
    // here as well.
    if (fs::symlink_status(exact, missing).type() != fs::file_type::not_found && !missing)
        return exact;
    // The slower walk matches one name at a time without regard to case. With Setup on the host,
    // C:\SETUP\New\x.txt gives Setup/New/x.txt: a part that exists takes the host's spelling, and
    // from the first missing part on the names are used as asked for.
    bool exists = fs::is_directory(host);
    for (const auto& part : path.parts) {
        fs::path next;
        if (exists) {
            std::error_code ec;
            for (const auto& entry : fs::directory_iterator(host, ec))
                if (SameNoCase(FromUtf8(entry.path().filename().string()), part)) {
                    next = entry.path();
                    break;
                }
        }
        if (next.empty()) {
            next = host / ToUtf8(part);
            exists = false;
        } else {
            // is_directory follows links, so the walk goes on through a junction into its target.
            exists = fs::is_directory(next);
        }
        host = next;
    }
    return host;
}

// Links are followed here and in IsHostFile, so a link to a folder is a folder, and a link whose
// target is missing is neither a folder nor a file.
bool IsHostFolder(const WinPath& path)
{
    std::error_code ec;
    return fs::is_directory(HostOf(path), ec);
}

bool IsHostFile(const WinPath& path)
{
    std::error_code ec;
    return fs::is_regular_file(HostOf(path), ec);
}

namespace {

DWORD StoredOr(const WinPath& path, DWORD otherwise)
{
    // A stored 0 differs from no entry: it means the attributes were cleared, so the default must
    // not replace it.
    auto stored = M().files.attributes.find(path.Key());
    return stored == M().files.attributes.end() ? otherwise : stored->second;
}

DWORD LinkAttributes(const WinPath& path)
{
    auto stored = M().files.attributes.find(path.Key());
    if (LinkIsItself(path)) {
        if (IsFolderLink(path))
            return FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT;
        return (stored == M().files.attributes.end() ? FILE_ATTRIBUTE_ARCHIVE : stored->second) |
               FILE_ATTRIBUTE_REPARSE_POINT;
    }
    // Here the link is followed. A linked folder still shows the reparse bit, a linked file looks
    // like a plain file, and a missing target makes the path invalid.
    if (IsHostFolder(path))
        return FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT;
    if (!IsHostFile(path))
        return INVALID_FILE_ATTRIBUTES;
    DWORD value = stored == M().files.attributes.end() ? FILE_ATTRIBUTE_ARCHIVE : stored->second;
    return value == 0 ? FILE_ATTRIBUTE_NORMAL : value;
}

}  // namespace

// Asked before nearly every call the program makes: one look at the host
// object unless it is a link.
DWORD AttributesOfPath(const WinPath& path)
{
    std::error_code ec;
    const fs::file_type type = fs::symlink_status(HostOf(path), ec).type();
    if (type == fs::file_type::symlink)
        return LinkAttributes(path);
    if (type == fs::file_type::directory)
        return FILE_ATTRIBUTE_DIRECTORY | StoredOr(path, 0);
    if (type != fs::file_type::regular)
        return INVALID_FILE_ATTRIBUTES;
    // StoreAttributes strips FILE_ATTRIBUTE_NORMAL, so a file set to it is stored as 0 and is
    // turned back into that value here. A file with no entry counts as FILE_ATTRIBUTE_ARCHIVE.
    const DWORD value = StoredOr(path, FILE_ATTRIBUTE_ARCHIVE);
    return value == 0 ? FILE_ATTRIBUTE_NORMAL : value;
}

static void StoreAttributes(const WinPath& path, DWORD attributes)
{
    // The folder bit comes from the host object and the normal bit from an empty value, so neither
    // is stored. The map takes an entry whether or not the path exists, which is why
    // SetFileAttributesW checks first.
    M().files.attributes[path.Key()] = attributes & ~(FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_NORMAL) & 0xFFFF;
}

void ForgetAttributes(const WinPath& path)
{
    std::wstring key = path.Key();
    auto& map = M().files.attributes;
    for (auto it = map.begin(); it != map.end();) {
        // The separator in the prefix keeps C:\ab when C:\a goes, while C:\a\x goes with it. erase
        // returns the next entry, as an erased iterator may not be advanced.
        if (it->first == key || it->first.rfind(key + L"\\", 0) == 0)
            it = map.erase(it);
        else
            ++it;
    }
}

// The host folder itself stays writable, so a call that honours write protection has to ask here
// before it changes anything. PutFile does not ask and can fill a protected drive.
bool DriveWriteProtected(const WinPath& path)
{
    return M().files.readOnlyDrives.count(path.drive) > 0;
}

const WinPath& CurrentFolderPath()
{
    return M().files.current;
}

void DropHostDrives()
{
    RemoveRoot();
}

void SeedFiles()
{
    // The exit handler is registered once even if SeedFiles runs again. It reads the root when it
    // runs, so it removes the latest one.
    static bool cleanupRegistered = false;
    if (!cleanupRegistered) {
        cleanupRegistered = true;
        std::atexit(RemoveRoot);
    }
    std::string templ = (fs::temp_directory_path() / "win32sim-XXXXXX").string();
    std::vector<char> name(templ.begin(), templ.end());
    // mkdtemp writes the folder's final name over the X characters, so it needs a writable buffer
    // that ends in a null character.
    name.push_back('\0');
    if (!::mkdtemp(name.data())) {
        std::perror("sim: mkdtemp");
        std::abort();
    }
    Files& f = M().files;
    // The root is set before the folders are made, because HostOf builds its paths from it.
    f.root = name.data();
    fs::create_directory(f.root / "c");
    for (const wchar_t* folder :
         {L"C:\\Windows\\system32", L"C:\\Program Files", L"C:\\Setup", L"C:\\Users\\admin\\AppData\\Local\\Temp"})
        MakeHostFolders(MustParse(folder));
    WriteHost(MustParse(L"C:\\Setup\\setup.exe"), "");
    f.current = MustParse(L"C:\\Users\\admin");
}

void CreateLink(const WinPath& target, const WinPath& link, std::error_code& ec)
{
    fs::path to = HostOf(target);
    // Appending an empty name adds the trailing slash that IsFolderLink looks for. A target that
    // is not a folder yet gives a file link, so the folder must be made first.
    if (IsHostFolder(target))
        to /= "";
    fs::create_symlink(to, HostOf(link), ec);
}

std::optional<WinPath> WinPathOfHost(const fs::path& host)
{
    // The inverse of HostOf, worked out on the text alone. With a root of /r, /r/c/Users/x gives
    // C:\Users\x, while /r/objects/1 gives nothing because its first name is longer than one
    // letter.
    fs::path relative = host.lexically_relative(M().files.root);
    if (relative.empty() || *relative.begin() == "..")
        return std::nullopt;
    WinPath out;
    bool first = true;
    for (const auto& part : relative) {
        std::wstring name = FromUtf8(part.string());
        if (first) {
            if (name.size() != 1)
                return std::nullopt;  // the object folders: no drive's
            out.drive = static_cast<wchar_t>(std::towupper(name[0]));
            first = false;
        } else if (!name.empty() && name != L".") {
            out.parts.push_back(name);
        }
    }
    return out;
}

// Gives the drive path where the object really lies. With followLast the last name is resolved as
// well; without it a link named last stays itself while the links before it are followed. Nothing
// comes back when resolving fails or the place is on no drive.
std::optional<WinPath> PlaceOf(const WinPath& path, bool followLast)
{
    std::error_code ec;
    if (path.IsRoot())
        return path;
    fs::path host = followLast ? fs::weakly_canonical(HostOf(path), ec) : LinkObject(path);
    if (ec)
        return std::nullopt;
    return WinPathOfHost(host);
}

// Tells whether opens keep a folder in place, and with which error. An open beneath it counts
// whatever it shares, while one of the folder itself counts only without delete sharing. With
// C:\Users\admin current and nothing else open, C:\Users gives ERROR_ACCESS_DENIED and
// C:\Users\admin gives ERROR_SHARING_VIOLATION.
DWORD OpenBeneath(const WinPath& folder)
{
    const std::wstring self = ObjectKey(folder);
    const std::wstring prefix = self + L"/";
    bool itself = false, beneath = false;
    auto note = [&](const std::wstring& key, bool sharesDelete) {
        if (key.rfind(prefix, 0) == 0)
            beneath = true;
        if (key == self && !sharesDelete)
            itself = true;
    };
    for (const auto& [value, entry] : Handles()) {
        if (entry.kind != Kind::File)
            continue;
        auto* f = static_cast<OpenFile*>(entry.object.get());
        note(f->key, (f->share & FILE_SHARE_DELETE) != 0);
    }
    for (const auto& [key, share] : M().files.held)
        note(key, (share & FILE_SHARE_DELETE) != 0);
    // The process holds its current folder open, without delete sharing.
    note(ObjectKey(M().files.current), false);
    if (itself)
        return ERROR_SHARING_VIOLATION;
    return beneath ? ERROR_ACCESS_DENIED : ERROR_SUCCESS;
}

}  // namespace sim::detail

namespace sim {

using namespace detail;

std::string HostPath(const std::wstring& path)
{
    EnsureMachine();
    return HostOf(MustParse(path)).string();
}

void PutFile(const std::wstring& path, const std::string& bytes)
{
    EnsureMachine();
    WinPath p = MustParse(path);
    MakeHostFolders(p.Parent());
    WriteHost(p, bytes);
}

std::string FileBytes(const std::wstring& path)
{
    EnsureMachine();
    WinPath p = MustParse(path);
    // A missing file and an empty one both give an empty string; FileExists tells them apart.
    if (!IsHostFile(p))
        return {};
    std::ifstream in(HostOf(p), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool FileExists(const std::wstring& path)
{
    EnsureMachine();
    return IsHostFile(MustParse(path));
}

bool FolderExists(const std::wstring& path)
{
    EnsureMachine();
    return IsHostFolder(MustParse(path));
}

void MakeFolder(const std::wstring& path)
{
    EnsureMachine();
    MakeHostFolders(MustParse(path));
}

void SetAttributes(const std::wstring& path, DWORD attributes)
{
    EnsureMachine();
    StoreAttributes(MustParse(path), attributes);
}

DWORD AttributesOf(const std::wstring& path)
{
    EnsureMachine();
    return AttributesOfPath(MustParse(path));
}

void HoldFile(const std::wstring& path, DWORD shareMode)
{
    EnsureMachine();
    // One hold is kept per file, so a second call replaces the share mode. ReleaseFile finds it by
    // the resolved path, so the name must still lead to the same file.
    M().files.held[ObjectKey(MustParse(path))] = shareMode;
}

void ReleaseFile(const std::wstring& path)
{
    EnsureMachine();
    M().files.held.erase(ObjectKey(MustParse(path)));
}

void SetDriveReadOnly(wchar_t drive, bool readOnly)
{
    EnsureMachine();
    if (readOnly)
        M().files.readOnlyDrives.insert(FoldChar(drive));
    else
        M().files.readOnlyDrives.erase(FoldChar(drive));
}

void SetCurrentFolder(const std::wstring& path)
{
    EnsureMachine();
    // Unlike SetCurrentDirectoryW, this takes a folder that does not exist.
    M().files.current = MustParse(path);
}

std::wstring CurrentFolder()
{
    EnsureMachine();
    return M().files.current.Text();
}

void MakeLink(const std::wstring& path, const std::wstring& target)
{
    EnsureMachine();
    WinPath p = MustParse(path);
    WinPath t = MustParse(target);
    // The link's folder is made if needed, but the target is not. A link name already taken ends
    // the process, since create_symlink does not replace.
    MakeHostFolders(p.Parent());
    std::error_code ec;
    CreateLink(t, p, ec);
    if (ec) {
        std::fprintf(stderr, "sim: cannot make link %s\n", Narrow(path).c_str());
        std::abort();
    }
}

bool IsLink(const std::wstring& path)
{
    EnsureMachine();
    return IsHostLink(MustParse(path));
}

void MakeHardLink(const std::wstring& path, const std::wstring& existing)
{
    EnsureMachine();
    WinPath p = MustParse(path);
    MakeHostFolders(p.Parent());
    std::error_code ec;
    fs::create_hard_link(HostOf(MustParse(existing)), HostOf(p), ec);
    if (ec) {
        std::fprintf(stderr, "sim: cannot make hard link %s\n", Narrow(path).c_str());
        std::abort();
    }
}

void LimitDiskSpace(uint64_t bytes)
{
    EnsureMachine();
    // WriteFile takes the bytes it writes off this amount, overwrites included, so it is a budget
    // for coming writes and not a measure of what the drive holds.
    M().files.diskSpace = bytes;
}

void OnNextClose(const std::wstring& path, std::function<void()> action)
{
    EnsureMachine();
    // The action is kept per file object and runs once. A second call for the same file before the
    // close replaces the first.
    M().files.onClose[ObjectKey(MustParse(path))] = std::move(action);
}

}  // namespace sim

namespace sim::detail {

void NoteClosed(Object* object)
{
    auto* f = dynamic_cast<OpenFile*>(object);
    if (!f)
        return;
    auto it = M().files.onClose.find(f->key);
    if (it == M().files.onClose.end())
        return;
    // The action is taken out of the map before it runs, so it may register a new one or close the
    // same file again without being run twice.
    auto action = std::move(it->second);
    M().files.onClose.erase(it);
    action();
}

bool OpenRefusesDelete(const WinPath& path)
{
    // The question is put as an open that asks for deletion alone and shares everything. Of the
    // six tests in ShareConflict just one can then report a clash: another open of the object that
    // does not share deletion.
    return ShareConflict(DeleteKey(path), 0x10000u, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE);
}

std::wstring FinalPathOf(HANDLE handle, bool* found)
{
    auto* f = HandleObject<OpenFile>(handle, Kind::File);
    *found = f != nullptr;
    if (!f)
        return {};
    // Back from the host object to the drive it stands for.
    auto place = WinPathOfHost(f->object);
    // The object was resolved at open, so a followed link yields its target's path. An object on
    // no drive is given as C:\.
    return L"\\\\?\\" + (place ? place->Text() : std::wstring(L"C:\\"));
}

}  // namespace sim::detail

namespace {

using namespace sim::detail;

// A folder opened as a file (FILE_FLAG_BACKUP_SEMANTICS): it follows a link,
// as Wine does, and holds the folder with its share mode.
HANDLE OpenFolder(const WinPath& path, DWORD access, DWORD shareMode, DWORD disposition)
{
    // The program opens folders only as they are, to pin or inspect them.
    if (disposition != OPEN_EXISTING && disposition != OPEN_ALWAYS)
        Unmodelled("CreateFileW", "a folder with disposition " + std::to_string(disposition));
    std::wstring key = ObjectKey(path);
    if (ShareConflict(key, access, shareMode)) {
        SetError(ERROR_SHARING_VIOLATION);
        return INVALID_HANDLE_VALUE;
    }
    auto file = std::make_shared<OpenFile>();
    file->path = path;
    file->key = key;
    file->object = ToUtf8(key);
    // No host descriptor is opened, so fd stays -1 and a read gives nothing.
    file->directory = true;
    file->access = access;
    file->share = shareMode;
    SetError(disposition == OPEN_ALWAYS ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
    return AddHandle(Kind::File, file, "folder " + Narrow(path.Text()));
}

// The link itself, as Windows opens it under FILE_FLAG_OPEN_REPARSE_POINT: its
// own object, with no data of the target behind it (reads give nothing, writes
// are refused), and a junction only as a folder is opened.
HANDLE OpenLinkItself(const WinPath& path, DWORD access, DWORD shareMode, DWORD disposition, DWORD flags)
{
    const bool folder = IsFolderLink(path);
    if (disposition == CREATE_NEW) {
        SetError(ERROR_FILE_EXISTS);
        return INVALID_HANDLE_VALUE;
    }
    // The remaining dispositions would create or empty a file. A junction also needs
    // FILE_FLAG_BACKUP_SEMANTICS, as a folder does.
    if ((disposition != OPEN_EXISTING && disposition != OPEN_ALWAYS) ||
        (folder && !(flags & FILE_FLAG_BACKUP_SEMANTICS))) {
        SetError(ERROR_ACCESS_DENIED);
        return INVALID_HANDLE_VALUE;
    }
    auto file = std::make_shared<OpenFile>();
    file->path = path;
    file->link = true;
    file->object = LinkObject(path);
    file->key = FromUtf8(file->object.string());
    file->directory = folder;
    file->access = access;
    file->share = shareMode;
    // The new object is not in the handle table yet, so it cannot clash with itself. On a clash
    // the shared pointer frees it.
    if (ShareConflict(file->key, access, shareMode)) {
        SetError(ERROR_SHARING_VIOLATION);
        return INVALID_HANDLE_VALUE;
    }
    SetError(disposition == OPEN_ALWAYS ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
    return AddHandle(Kind::File, file, "link " + Narrow(path.Text()));
}

}  // namespace

using namespace sim::detail;

// The checks run from the name to the object: device names, text that is no path, links, folders,
// the parent, the disposition, then protection, attributes and sharing. The order decides which
// error a caller sees when several apply, and a plain file is not touched on the host until
// ::open.
HANDLE CreateFileW(LPCWSTR name, DWORD access, DWORD shareMode, LPSECURITY_ATTRIBUTES security, DWORD disposition,
                   DWORD flags, HANDLE templateFile)
{
    (void)security;
    (void)templateFile;
    if (Enter("CreateFileW"))
        return INVALID_HANDLE_VALUE;
    std::wstring text = Str(name);
    if (auto device = DeviceNameOf(text))
        return OpenDevice(*device, access, shareMode);
    auto parsed = ParsePath(text);
    if (!parsed) {
        SetError(ERROR_PATH_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    const WinPath& path = *parsed;
    if (!ValidName(path)) {
        SetError(ERROR_INVALID_NAME);
        return INVALID_HANDLE_VALUE;
    }
    // This stands before the folder tests because they follow links and would take a junction for
    // its target.
    if (LinkIsItself(path) && (flags & FILE_FLAG_OPEN_REPARSE_POINT))
        return OpenLinkItself(path, access, shareMode, disposition, flags);
    if (ReachesObjects(path)) {
        SetError(ERROR_FILE_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    if (IsHostFolder(path) && (flags & FILE_FLAG_BACKUP_SEMANTICS))
        return OpenFolder(path, access, shareMode, disposition);
    if (path.IsRoot() || IsHostFolder(path)) {
        SetError(ERROR_ACCESS_DENIED);
        return INVALID_HANDLE_VALUE;
    }
    if (!IsHostFolder(path.Parent())) {
        SetError(ERROR_PATH_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    // Links are followed, so a link whose target is missing counts as not existing, and
    // OPEN_ALWAYS and CREATE_ALWAYS then create the target through it.
    bool exists = IsHostFile(path);
    bool create = false, truncate = false;
    switch (disposition) {
    case CREATE_NEW:
        // The name is taken even by a link that points nowhere; an object
        // link is followed, and its target made.
        if (exists || (IsHostLink(path) && !IsObjectLink(path))) {
            SetError(ERROR_FILE_EXISTS);
            return INVALID_HANDLE_VALUE;
        }
        create = true;
        break;
    case CREATE_ALWAYS:
        create = !exists;
        truncate = exists;
        break;
    case OPEN_EXISTING:
    case TRUNCATE_EXISTING:
        if (!exists) {
            SetError(ERROR_FILE_NOT_FOUND);
            return INVALID_HANDLE_VALUE;
        }
        truncate = disposition == TRUNCATE_EXISTING;
        break;
    case OPEN_ALWAYS: create = !exists; break;
    default: Unmodelled("CreateFileW", "disposition " + std::to_string(disposition));
    }
    // Reading an existing file on a protected drive stays possible.
    if (DriveWriteProtected(path) && (create || truncate || Writes(access))) {
        SetError(ERROR_WRITE_PROTECT);
        return INVALID_HANDLE_VALUE;
    }
    if (exists) {
        DWORD attributes = AttributesOfPath(path);
        bool readOnly = attributes & FILE_ATTRIBUTE_READONLY;
        // Replacing a hidden or system file must restate those attributes.
        DWORD guarded = attributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM);
        // For a hidden file guarded is FILE_ATTRIBUTE_HIDDEN. CREATE_ALWAYS with
        // FILE_ATTRIBUTE_NORMAL alone in flags leaves that bit out and is refused, while flags
        // that include the hidden bit pass.
        if ((readOnly && (Writes(access) || truncate)) ||
            (disposition == CREATE_ALWAYS && (flags & guarded) != guarded)) {
            SetError(ERROR_ACCESS_DENIED);
            return INVALID_HANDLE_VALUE;
        }
        // Sharing must be settled before ::open, because O_TRUNC empties the file at once.
        if (ShareConflict(ObjectKey(path), access, shareMode)) {
            SetError(ERROR_SHARING_VIOLATION);
            return INVALID_HANDLE_VALUE;
        }
    }
    std::string host = HostOf(path).string();
    // The host file is opened for reading and writing whatever was asked; ReadFile and WriteFile
    // enforce the access kept in OpenFile. O_CREAT has no effect on a file that exists, and the
    // switch has already refused a missing one where the disposition does not create.
    int fd = ::open(host.c_str(), O_RDWR | O_CREAT | (truncate ? O_TRUNC : 0), 0644);
    if (fd < 0) {
        SetError(ERROR_ACCESS_DENIED);
        return INVALID_HANDLE_VALUE;
    }
    // CREATE_ALWAYS resets the attributes of a file it replaces, taking just these three bits from
    // flags. OPEN_ALWAYS on an existing file leaves them as they are.
    if (create || disposition == CREATE_ALWAYS) {
        DWORD attributes = flags & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM);
        StoreAttributes(path, attributes | FILE_ATTRIBUTE_ARCHIVE);
    }
    if (create)
        NoteProgramMade(path, std::nullopt);
    auto file = std::make_shared<OpenFile>();
    file->path = path;
    // The key is taken after ::open, when a link that led nowhere has its target and resolves to
    // the real file.
    file->key = ObjectKey(path);
    file->object = ToUtf8(file->key);
    file->access = access;
    file->share = shareMode;
    file->fd = fd;
    HANDLE handle = AddHandle(Kind::File, file, "file " + Narrow(path.Text()));
    // ERROR_ALREADY_EXISTS goes with a valid handle here: it tells the caller that the file was
    // there before.
    SetError(exists && (disposition == CREATE_ALWAYS || disposition == OPEN_ALWAYS) ? ERROR_ALREADY_EXISTS
                                                                                    : ERROR_SUCCESS);
    return handle;
}

BOOL WriteFile(HANDLE file, LPCVOID data, DWORD length, LPDWORD written, void* overlapped)
{
    (void)overlapped;
    if (Enter("WriteFile"))
        return FALSE;
    // A port is opened only to learn whether it is free.
    HandleEntry* e = FindHandle(file);
    if (e && e->kind == Kind::Device)
        Unmodelled("WriteFile", "a device handle");
    auto* f = HandleObject<OpenFile>(file, Kind::File);
    if (!f) {
        SetError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (written)
        *written = 0;
    if (!Writes(f->access) || f->link) {
        SetError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    if (DriveWriteProtected(f->path)) {
        SetError(ERROR_WRITE_PROTECT);
        return FALSE;
    }
    // With a limit set, the write is cut to what is left. With 10 bytes left and a length of 25,
    // 10 are written and counted, the limit falls to 0, and the call fails with ERROR_DISK_FULL.
    DWORD fits = length;
    if (M().files.diskSpace && *M().files.diskSpace < fits)
        fits = static_cast<DWORD>(*M().files.diskSpace);
    ssize_t done = fits ? ::pwrite(f->fd, data, fits, static_cast<off_t>(f->position)) : 0;
    if (done < 0) {
        SetError(ERROR_HANDLE_DISK_FULL);
        return FALSE;
    }
    f->position += static_cast<uint64_t>(done);
    if (written)
        *written = static_cast<DWORD>(done);
    if (M().files.diskSpace)
        *M().files.diskSpace -= static_cast<uint64_t>(done);
    if (fits < length) {
        SetError(ERROR_DISK_FULL);
        return FALSE;
    }
    return TRUE;
}

BOOL ReadFile(HANDLE file, LPVOID data, DWORD length, LPDWORD read, void* overlapped)
{
    (void)overlapped;
    if (Enter("ReadFile"))
        return FALSE;
    HandleEntry* e = FindHandle(file);
    if (e && e->kind == Kind::Device)
        Unmodelled("ReadFile", "a device handle");
    auto* f = HandleObject<OpenFile>(file, Kind::File);
    if (!f) {
        SetError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (read)
        *read = 0;
    if (!Reads(f->access)) {
        SetError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    // At the end of the file pread returns 0 and the call still succeeds, so a caller sees the end
    // as TRUE with a count of 0. A folder or link handle has no descriptor, and its failed pread
    // becomes the same answer.
    ssize_t done = length ? ::pread(f->fd, data, length, static_cast<off_t>(f->position)) : 0;
    if (done < 0)
        done = 0;
    f->position += static_cast<uint64_t>(done);
    if (read)
        *read = static_cast<DWORD>(done);
    return TRUE;
}

DWORD SetFilePointer(HANDLE file, LONG distance, PLONG distanceHigh, DWORD method)
{
    if (Enter("SetFilePointer"))
        return INVALID_SET_FILE_POINTER;
    auto* f = HandleObject<OpenFile>(file, Kind::File);
    if (!f) {
        SetError(ERROR_INVALID_HANDLE);
        return INVALID_SET_FILE_POINTER;
    }
    // With distanceHigh the two halves form one signed 64-bit number and distance is its unsigned
    // low half: high 0 and distance -1 move by 4294967295. Without it distance is signed, so -1
    // moves back by one.
    int64_t move = distanceHigh
                       ? static_cast<int64_t>((static_cast<uint64_t>(static_cast<uint32_t>(*distanceHigh)) << 32) |
                                              static_cast<uint32_t>(distance))
                       : static_cast<int64_t>(distance);
    if (method != FILE_BEGIN && method != FILE_END)
        Unmodelled("SetFilePointer", "method " + std::to_string(method));
    int64_t base = 0;
    if (method == FILE_END) {
        struct stat st {};
        ::fstat(f->fd, &st);
        base = st.st_size;
    }
    int64_t target = base + move;
    // A target before the start is refused and leaves the position alone. One past the end is
    // accepted, and this call does not make the file grow.
    if (target < 0) {
        SetError(131);  // ERROR_NEGATIVE_SEEK
        return INVALID_SET_FILE_POINTER;
    }
    f->position = static_cast<uint64_t>(target);
    if (distanceHigh)
        *distanceHigh = static_cast<LONG>(static_cast<uint64_t>(target) >> 32);
    DWORD low = static_cast<DWORD>(static_cast<uint64_t>(target) & 0xFFFFFFFFu);
    // An offset such as 4294967295 has a low half equal to the failure value. Clearing the last
    // error lets the caller tell the two apart.
    if (low == INVALID_SET_FILE_POINTER)
        SetError(ERROR_SUCCESS);
    return low;
}

DWORD GetFileSize(HANDLE file, LPDWORD sizeHigh)
{
    if (Enter("GetFileSize"))
        return 0xFFFFFFFFu;
    auto* f = HandleObject<OpenFile>(file, Kind::File);
    if (!f) {
        SetError(ERROR_INVALID_HANDLE);
        return 0xFFFFFFFFu;
    }
    struct stat st {};
    ::fstat(f->fd, &st);
    // 5368709120 bytes give 1 in the high half and 1073741824 as the result.
    uint64_t size = static_cast<uint64_t>(st.st_size);
    if (sizeHigh)
        *sizeHigh = static_cast<DWORD>(size >> 32);
    if ((size & 0xFFFFFFFFu) == 0xFFFFFFFFu)
        SetError(ERROR_SUCCESS);
    return static_cast<DWORD>(size & 0xFFFFFFFFu);
}

namespace {

// DeleteFileW and RemoveDirectoryW on a link under Windows' rules: each takes
// The name goes where the drive, its read-only attribute and, when
// `sharingCounts`, the other opens of its object allow.
BOOL RemoveName(const WinPath& path, bool sharingCounts)
{
    if (DriveWriteProtected(path)) {
        SetError(ERROR_WRITE_PROTECT);
        return FALSE;
    }
    if (AttributesOfPath(path) & FILE_ATTRIBUTE_READONLY) {
        SetError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    if (sharingCounts && OpenRefusesDelete(path)) {
        SetError(ERROR_SHARING_VIOLATION);
        return FALSE;
    }
    std::error_code ec;
    // remove takes a link's name away and leaves its target. The attributes are forgotten too, so
    // a later file of the same name does not inherit them.
    fs::remove(HostOf(path), ec);
    ForgetAttributes(path);
    NoteGone(path);
    return TRUE;
}

// the link of its own kind away and never touches the target.
BOOL DeleteLinkItself(const WinPath& path, bool folderCall)
{
    // A junction given to DeleteFileW fails with ERROR_ACCESS_DENIED, and a file link given to
    // RemoveDirectoryW with 267.
    if (IsFolderLink(path) != folderCall) {
        SetError(folderCall ? 267 : ERROR_ACCESS_DENIED);  // ERROR_DIRECTORY
        return FALSE;
    }
    return RemoveName(path, true);
}

}  // namespace

BOOL DeleteFileW(LPCWSTR name)
{
    if (Enter("DeleteFileW"))
        return FALSE;
    auto parsed = ParsePath(Str(name));
    if (!parsed) {
        SetError(ERROR_PATH_NOT_FOUND);
        return FALSE;
    }
    const WinPath& path = *parsed;
    if (LinkIsItself(path))
        return DeleteLinkItself(path, false);
    if (IsObjectLink(path)) {
        // Opened for deletion through the link: what it leads to goes.
        auto target = PlaceOf(path, true);
        if (target && IsHostFile(*target))
            return RemoveName(*target, true);
        SetError(ERROR_FILE_NOT_FOUND);
        return FALSE;
    }
    if (IsHostFolder(path)) {
        SetError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    if (!IsHostFile(path) && !IsHostLink(path)) {
        SetError(MissingError(path));
        return FALSE;
    }
    // A link gets here when the rule does not make it an object of its own. Its key would resolve
    // to the target, so sharing is left out and opens of the target do not hold the link's name.
    return RemoveName(path, !IsHostLink(path));
}

BOOL CreateDirectoryW(LPCWSTR name, LPSECURITY_ATTRIBUTES security)
{
    if (Enter("CreateDirectoryW"))
        return FALSE;
    auto parsed = ParsePath(Str(name));
    if (!parsed) {
        SetError(ERROR_PATH_NOT_FOUND);
        return FALSE;
    }
    const WinPath& path = *parsed;
    if (!ValidName(path)) {
        SetError(ERROR_INVALID_NAME);
        return FALSE;
    }
    if (path.IsRoot() || IsHostFolder(path) || IsHostFile(path)) {
        SetError(ERROR_ALREADY_EXISTS);
        return FALSE;
    }
    // One level is made per call, so the parent must exist already.
    if (!IsHostFolder(path.Parent()) || ReachesObjects(path.Parent())) {
        SetError(ERROR_PATH_NOT_FOUND);
        return FALSE;
    }
    if (DriveWriteProtected(path)) {
        SetError(ERROR_WRITE_PROTECT);
        return FALSE;
    }
    std::error_code ec;
    fs::create_directory(HostOf(path), ec);
    ForgetAttributes(path);
    RecordFolderSecurity(path, security);
    NoteProgramMade(path, sim::CreatedFolderSecurity(path.Text()));
    return TRUE;
}

BOOL RemoveDirectoryW(LPCWSTR name)
{
    if (Enter("RemoveDirectoryW"))
        return FALSE;
    auto parsed = ParsePath(Str(name));
    if (!parsed) {
        SetError(ERROR_PATH_NOT_FOUND);
        return FALSE;
    }
    const WinPath& path = *parsed;
    if (LinkIsItself(path))
        return DeleteLinkItself(path, true);
    if (IsHostFile(path)) {
        SetError(267);  // ERROR_DIRECTORY
        return FALSE;
    }
    if (!IsHostFolder(path)) {
        SetError(MissingError(path));
        return FALSE;
    }
    if (path.IsRoot()) {
        SetError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    if (DriveWriteProtected(path)) {
        SetError(ERROR_WRITE_PROTECT);
        return FALSE;
    }
    // The tests below look at the target, so a link is removed before them and the linked folder
    // need not be empty.
    if (IsHostLink(path)) {
        std::error_code ec;
        fs::remove(HostOf(path), ec);  // the link itself, as Windows removes a junction
        return TRUE;
    }
    if (ShareConflict(ObjectKey(path), 0x10000u, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE)) {
        SetError(ERROR_SHARING_VIOLATION);
        return FALSE;
    }
    // The process keeps its current folder open without delete sharing.
    if (path.Key() == M().files.current.Key()) {
        SetError(ERROR_SHARING_VIOLATION);
        return FALSE;
    }
    if (AttributesOfPath(path) & FILE_ATTRIBUTE_READONLY) {
        SetError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    std::error_code ec;
    if (!fs::is_empty(HostOf(path), ec)) {
        SetError(ERROR_DIR_NOT_EMPTY);
        return FALSE;
    }
    fs::remove(HostOf(path), ec);
    ForgetAttributes(path);
    NoteGone(path);
    return TRUE;
}

DWORD GetFileAttributesW(LPCWSTR name)
{
    if (Enter("GetFileAttributesW"))
        return INVALID_FILE_ATTRIBUTES;
    const std::wstring text = Str(name);
    // Device names are tested first, because ParsePath would take a bare one for a file in the
    // current folder.
    if (auto device = DeviceNameOf(text)) {
        // Wine's answers: a device name passes for a file; \\.\NAME has none.
        if (text.rfind(L"\\\\.\\", 0) == 0) {
            SetError(ERROR_INVALID_PARAMETER);
            return INVALID_FILE_ATTRIBUTES;
        }
        if (DeviceDefined(*device))
            return FILE_ATTRIBUTE_ARCHIVE;
        SetError(ERROR_FILE_NOT_FOUND);
        return INVALID_FILE_ATTRIBUTES;
    }
    auto parsed = ParsePath(text);
    if (!parsed) {
        SetError(ERROR_PATH_NOT_FOUND);
        return INVALID_FILE_ATTRIBUTES;
    }
    DWORD attributes = AttributesOfPath(*parsed);
    if (attributes == INVALID_FILE_ATTRIBUTES)
        SetError(MissingError(*parsed));
    return attributes;
}

BOOL SetFileAttributesW(LPCWSTR name, DWORD attributes)
{
    if (Enter("SetFileAttributesW"))
        return FALSE;
    auto parsed = ParsePath(Str(name));
    if (!parsed) {
        SetError(ERROR_PATH_NOT_FOUND);
        return FALSE;
    }
    // StoreAttributes accepts a path that does not exist, so the test has to be made here. The
    // host file's own permissions are not changed.
    if (AttributesOfPath(*parsed) == INVALID_FILE_ATTRIBUTES) {
        SetError(MissingError(*parsed));
        return FALSE;
    }
    if (DriveWriteProtected(*parsed)) {
        SetError(ERROR_WRITE_PROTECT);
        return FALSE;
    }
    StoreAttributes(*parsed, attributes);
    return TRUE;
}

DWORD GetCurrentDirectoryW(DWORD length, LPWSTR buffer)
{
    if (Enter("GetCurrentDirectoryW"))
        return 0;
    std::wstring text = M().files.current.Text();
    // A copy that fits returns the length without the null, and one that does not returns the size
    // needed with it. For C:\Users\admin that is 14 or 15.
    if (!CopyOut(text, buffer, length))
        return static_cast<DWORD>(text.size() + 1);
    return static_cast<DWORD>(text.size());
}

BOOL SetCurrentDirectoryW(LPCWSTR path)
{
    if (Enter("SetCurrentDirectoryW"))
        return FALSE;
    auto parsed = ParsePath(Str(path));
    if (!parsed) {
        SetError(ERROR_PATH_NOT_FOUND);
        return FALSE;
    }
    if (IsHostFile(*parsed)) {
        SetError(267);  // ERROR_DIRECTORY
        return FALSE;
    }
    if (!IsHostFolder(*parsed)) {
        SetError(MissingError(*parsed));
        return FALSE;
    }
    // The folder is kept by the name it was given, with links unresolved. Relative paths build on
    // it from now on, and it counts as open for OpenBeneath and RemoveDirectoryW.
    M().files.current = *parsed;
    return TRUE;
}

BOOL SetEndOfFile(HANDLE file)
{
    if (Enter("SetEndOfFile"))
        return FALSE;
    auto* f = HandleObject<OpenFile>(file, Kind::File);
    if (!f || f->directory) {
        SetError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (!Writes(f->access)) {
        SetError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    // The handle's position becomes the length. At 100 in a file of 40 bytes the file grows by 60
    // zero bytes; at 10 it is cut to 10.
    if (::ftruncate(f->fd, static_cast<off_t>(f->position)) != 0) {
        SetError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    return TRUE;
}

BOOL GetFileInformationByHandle(HANDLE file, LPBY_HANDLE_FILE_INFORMATION information)
{
    if (Enter("GetFileInformationByHandle"))
        return FALSE;
    auto* f = HandleObject<OpenFile>(file, Kind::File);
    if (!f || !information) {
        SetError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    struct stat st {};
    if ((f->link ? ::lstat(f->object.c_str(), &st) : ::stat(f->object.c_str(), &st)) != 0) {
        SetError(ERROR_FILE_NOT_FOUND);
        return FALSE;
    }
    *information = BY_HANDLE_FILE_INFORMATION{};
    // What the handle reached: a followed link shows its target's attributes.
    auto stored = M().files.attributes.find(Fold(f->path.Text()));
    if (f->link) {
        information->dwFileAttributes = AttributesOfPath(f->path);
        information->nNumberOfLinks = 1;
        // lstat gives the length of the target's text as the size of a link, and a link opened as
        // itself has no data to read.
        st.st_size = 0;
    } else if (f->directory) {
        information->dwFileAttributes = FILE_ATTRIBUTE_DIRECTORY;
        information->nNumberOfLinks = 1;
    } else {
        DWORD value = stored == M().files.attributes.end() ? FILE_ATTRIBUTE_ARCHIVE : stored->second;
        information->dwFileAttributes = value == 0 ? FILE_ATTRIBUTE_NORMAL : value;
        information->nNumberOfLinks = static_cast<DWORD>(st.st_nlink);
    }
    information->nFileSizeHigh = static_cast<DWORD>(static_cast<uint64_t>(st.st_size) >> 32);
    information->nFileSizeLow = static_cast<DWORD>(static_cast<uint64_t>(st.st_size) & 0xFFFFFFFFu);
    // The host's device and inode numbers serve as the file's identity, so two handles on one file
    // give equal values, through hard links too.
    information->dwVolumeSerialNumber = static_cast<DWORD>(st.st_dev);
    information->nFileIndexHigh = static_cast<DWORD>(static_cast<uint64_t>(st.st_ino) >> 32);
    information->nFileIndexLow = static_cast<DWORD>(static_cast<uint64_t>(st.st_ino) & 0xFFFFFFFFu);
    return TRUE;
}

DWORD GetFileType(HANDLE file)
{
    if (Enter("GetFileType"))
        return FILE_TYPE_UNKNOWN;
    HandleEntry* e = FindHandle(file);
    if (e && e->kind == Kind::Device)
        return FILE_TYPE_CHAR;
    if (e && e->kind == Kind::File)
        return FILE_TYPE_DISK;  // folders too, as on Windows
    SetError(ERROR_INVALID_HANDLE);
    return FILE_TYPE_UNKNOWN;
}

DWORD GetLongPathNameW(LPCWSTR shortPath, LPWSTR longPath, DWORD length)
{
    if (Enter("GetLongPathNameW"))
        return 0;
    auto parsed = ParsePath(Str(shortPath));
    if (!parsed) {
        SetError(ERROR_PATH_NOT_FOUND);
        return 0;
    }
    if (AttributesOfPath(*parsed) == INVALID_FILE_ATTRIBUTES) {
        SetError(MissingError(*parsed));
        return 0;
    }
    // The simulated machine has no short names: the text comes back as given.
    std::wstring text = Str(shortPath);
    // The parsed path served for the existence test alone. The return value follows the same rule
    // as in GetCurrentDirectoryW.
    if (!CopyOut(text, longPath, length))
        return static_cast<DWORD>(text.size() + 1);
    return static_cast<DWORD>(text.size());
}
