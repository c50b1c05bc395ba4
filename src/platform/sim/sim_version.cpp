// Version blocks: the program's own RT_VERSION resource, or a file written by
// PutVersionedFile (a magic header and a VS_VERSIONINFO block in its 16-bit
// layout). A block handed out is three times the raw size: the raw bytes, then
// a wchar_t copy of every 16-bit unit, so text values can be given as WCHAR*.
#include <cstring>
#include <fstream>

#include "platform/sim/sim_internal.h"

namespace sim::detail {
namespace {

// The array holds eight bytes including the closing zero, so sizeof kMagic is 8. It is always
// compared and written with that explicit length, because a plain C string would stop before the
// zero.
const char kMagic[8] = {'S', 'I', 'M', 'V', 'E', 'R', '1', '\0'};

// Rounds up to the next multiple of four: 30 gives 32, and 32 stays 32. Writer and reader both
// depend on this alignment.
size_t Round4(size_t n)
{
    return (n + 3) & ~static_cast<size_t>(3);
}

// Writes the low byte first whatever the host's byte order, so At can read the value back: 0x0409
// becomes 09 04.
void PutU16(std::string& out, uint16_t v)
{
    out += static_cast<char>(v & 0xFF);
    out += static_cast<char>(v >> 8);
}

void PutU32(std::string& out, uint32_t v)
{
    PutU16(out, static_cast<uint16_t>(v & 0xFFFF));
    PutU16(out, static_cast<uint16_t>(v >> 16));
}

void Pad(std::string& out)
{
    while (out.size() % 4)
        out += '\0';
}

// One block of the version tree. For type 1 (text) valueLength counts 16-bit units with the
// closing zero; for type 0 (binary) it counts bytes. The value "1.2" therefore has valueLength 4
// but fills 8 bytes.
struct Node {
    std::wstring key;
    WORD type = 1;
    WORD valueLength = 0;
    std::string value;
    std::vector<Node> children;
};

// Serialises a node and its children depth first. A child is padded relative to its own start,
// which agrees with the whole block only because the parent pads to four before appending it.
std::string Build(const Node& n)
{
    std::string out;
    // Reserves the length word, which is known only once the children are in. The size patched in
    // at the end leaves out any padding that the parent adds after this block, so a reader must
    // round up to find the next sibling.
    PutU16(out, 0);
    PutU16(out, n.valueLength);
    PutU16(out, n.type);
    for (wchar_t c : n.key)
        PutU16(out, static_cast<uint16_t>(c));
    PutU16(out, 0);
    Pad(out);
    out += n.value;
    for (const Node& child : n.children) {
        Pad(out);
        out += Build(child);
    }
    out[0] = static_cast<char>(out.size() & 0xFF);
    out[1] = static_cast<char>(out.size() >> 8);
    return out;
}

std::string Utf16Value(const std::wstring& text)
{
    std::string out;
    for (wchar_t c : text)
        PutU16(out, static_cast<uint16_t>(c));
    PutU16(out, 0);
    return out;
}

std::string VersionBlock(const FileVersionInfo& version)
{
    Node root;
    root.key = L"VS_VERSION_INFO";
    root.type = 0;
    if (version.hasFixedInfo) {
        uint32_t ms = static_cast<uint32_t>(version.fields[0]) << 16 | version.fields[1];
        uint32_t ls = static_cast<uint32_t>(version.fields[2]) << 16 | version.fields[3];
        // Thirteen 32-bit values in the field order of VS_FIXEDFILEINFO, 52 bytes in all, which is
        // the valueLength set below. The ms and ls pair appears twice because file version and
        // product version are given the same number.
        for (uint32_t v : {0xFEEF04BDu, 0x00010000u, ms, ls, ms, ls, 0x3Fu, 0u, 0x40004u, 1u, 0u, 0u, 0u})
            PutU32(root.value, v);
        root.valueLength = 52;
    }
    if (!version.fileVersionString.empty()) {
        Node text{L"FileVersion",
                  1,
                  static_cast<WORD>(version.fileVersionString.size() + 1),
                  Utf16Value(version.fileVersionString),
                  {}};
        wchar_t tableName[16];
        // The table's key is language then code page, four hex digits each: 0x0409 and 0x04B0 give
        // "040904b0". Callers build the same name from the translation value to find the strings.
        std::swprintf(tableName, 16, L"%04x%04x", version.language, version.codePage);
        Node table{tableName, 1, 0, {}, {text}};
        root.children.push_back(Node{L"StringFileInfo", 1, 0, {}, {table}});
    }
    if (version.hasTranslation) {
        Node var{L"Translation", 0, 4, {}, {}};
        // The language goes into the low half so that it comes first in memory: 0x0409 with 0x04B0
        // is stored as 09 04 B0 04, two consecutive WORDs.
        PutU32(var.value, static_cast<uint32_t>(version.codePage) << 16 | version.language);
        root.children.push_back(Node{L"VarFileInfo", 1, 0, {}, {var}});
    }
    return Build(root);
}

// The raw block of a file, or an error for GetFileVersionInfo*.
bool RawBlock(LPCWSTR file, std::string* raw, DWORD* error)
{
    std::wstring name = Str(file);
    // The program's own file carries the module's resources; without a version
    // resource there, the file on disk is read like any other.
    const ResourceEntry* own = FindModuleResource(16, 1, -1);
    if (own && !name.empty() && SameNoCase(name, ModulePath())) {
        *raw = own->bytes;
    } else if (auto device = DeviceNameOf(name)) {
        // Windows opens the device and waits for its bytes; the test sees the
        // read that would never have ended, and the call fails instead.
        if (DeviceDefined(*device)) {
            NoteBlockedRead(name);
            *error = 121;  // ERROR_SEM_TIMEOUT
        } else {
            *error = ERROR_FILE_NOT_FOUND;
        }
        return false;
    } else {
        // An ordinary path must name an existing host file that starts with the magic header and
        // has room for the six fixed bytes of a block. The magic is stripped here, so both sources
        // leave the same raw layout behind.
        auto path = ParsePath(name);
        if (!path || !IsHostFile(*path)) {
            *error = ERROR_FILE_NOT_FOUND;
            return false;
        }
        std::ifstream in(HostOf(*path), std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (bytes.size() < sizeof kMagic + 6 ||
            bytes.compare(0, sizeof kMagic, std::string(kMagic, sizeof kMagic)) != 0) {
            *error = ERROR_RESOURCE_DATA_NOT_FOUND;
            return false;
        }
        *raw = bytes.substr(sizeof kMagic);
    }
    // The casts to unsigned char matter: a plain char may be signed, and a byte of 0x80 or more
    // would then spoil the combined length. Fewer than two bytes count as length 0 and are refused
    // below.
    size_t length = raw->size() >= 2
                        ? static_cast<unsigned char>((*raw)[0]) | static_cast<unsigned char>((*raw)[1]) << 8
                        : 0;
    if (length < 6 || length > raw->size()) {
        *error = ERROR_RESOURCE_TYPE_NOT_FOUND;
        return false;
    }
    // Drops bytes after the root block. From here raw->size() equals the block's own length word,
    // which lets VerQueryValueW work out where the wide copy starts from the block alone.
    raw->resize(length);
    return true;
}

// A decoded block header. Both offsets are counted from the start of the whole version block, not
// from this node.
struct Header {
    size_t length, valueLength, type, valueOffset, valueBytes, childrenOffset;
    std::wstring key;
};

uint16_t At(const BYTE* b, size_t o)
{
    return static_cast<uint16_t>(b[o] | b[o + 1] << 8);
}

// Reads the block header at `offset`; false when it does not fit in `end`.
bool ReadHeader(const BYTE* b, size_t offset, size_t end, Header* h)
{
    if (offset + 6 > end)
        return false;
    h->length = At(b, offset);
    h->valueLength = At(b, offset + 2);
    h->type = At(b, offset + 4);
    if (h->length < 6 || offset + h->length > end)
        return false;
    size_t p = offset + 6;
    h->key.clear();
    // Collects the key up to its zero unit; a key that runs past the block's length makes the
    // header invalid.
    while (true) {
        if (p + 2 > offset + h->length)
            return false;
        uint16_t unit = At(b, p);
        p += 2;
        if (!unit)
            break;
        h->key += static_cast<wchar_t>(unit);
    }
    // The key "FileVersion" in a block at offset 0 ends at 6 + 24 = 30, so its value starts at 32.
    h->valueOffset = Round4(p);
    h->valueBytes = h->type == 1 ? 2 * h->valueLength : h->valueLength;
    // A block without a value may end right after its key, before the rounded value offset, so the
    // bounds check applies only when there is a value.
    if (h->valueOffset + h->valueBytes > offset + h->length && h->valueLength)
        return false;
    h->childrenOffset = Round4(h->valueOffset + h->valueBytes);
    return true;
}

}  // namespace
}  // namespace sim::detail

namespace sim {

void PutVersionedFile(const std::wstring& path, const FileVersionInfo& version)
{
    detail::EnsureMachine();
    PutFile(path, std::string(detail::kMagic, sizeof detail::kMagic) + detail::VersionBlock(version));
}

}  // namespace sim

using namespace sim::detail;

DWORD GetFileVersionInfoSizeW(LPCWSTR file, LPDWORD handle)
{
    if (Enter("GetFileVersionInfoSizeW"))
        return 0;
    if (handle)
        *handle = 0;
    std::string raw;
    DWORD error = 0;
    if (!RawBlock(file, &raw, &error)) {
        SetError(error);
        return 0;
    }
    // Must agree with the size that GetFileVersionInfoW builds: 90 raw bytes round to 92, and the
    // answer is 276.
    return static_cast<DWORD>(3 * Round4(raw.size()));
}

BOOL GetFileVersionInfoW(LPCWSTR file, DWORD handle, DWORD length, LPVOID data)
{
    (void)handle;
    if (Enter("GetFileVersionInfoW"))
        return FALSE;
    std::string raw;
    DWORD error = 0;
    if (!data)
        Unmodelled("GetFileVersionInfoW", "no buffer");
    if (!RawBlock(file, &raw, &error)) {
        SetError(error);
        return FALSE;
    }
    size_t r = Round4(raw.size());
    std::string full(3 * r, '\0');
    std::memcpy(full.data(), raw.data(), raw.size());
    // Widens each 16-bit unit at offset o to a four-byte wchar_t at r + 2 * o. Everything is
    // widened, headers and binary values too, so that the position of a text follows from its raw
    // offset alone.
    for (size_t o = 0; o + 1 < r; o += 2) {
        wchar_t unit = static_cast<wchar_t>(At(reinterpret_cast<const BYTE*>(full.data()), o));
        std::memcpy(full.data() + r + 2 * o, &unit, sizeof unit);
    }
    // A buffer shorter than the block receives only its leading bytes, and the call still
    // succeeds.
    std::memcpy(data, full.data(), std::min<size_t>(length, full.size()));
    return TRUE;
}

// Walks the backslash-separated path from the root, one tree level per part, ignoring case. The
// answer points into the caller's block and lives only as long as it does.
BOOL VerQueryValueW(LPCVOID block, LPCWSTR subBlock, LPVOID* buffer, UINT* length)
{
    if (Enter("VerQueryValueW"))
        return FALSE;
    if (!block || !subBlock || !buffer)
        Unmodelled("VerQueryValueW", "no block, path or place for the answer");
    const BYTE* b = static_cast<const BYTE*>(block);
    size_t end = At(b, 0);
    size_t r = Round4(end);
    Header node;
    if (!ReadHeader(b, 0, end, &node)) {
        SetError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    size_t nodeOffset = 0;
    std::wstring path(subBlock);
    size_t start = 0;
    bool isRoot = true;
    while (start < path.size()) {
        size_t slash = path.find(L'\\', start);
        std::wstring part = path.substr(start, slash == std::wstring::npos ? std::wstring::npos : slash - start);
        start = slash == std::wstring::npos ? path.size() : slash + 1;
        // Skips the empty part before a leading backslash. A path of "\" alone therefore never
        // leaves the root and asks for its fixed info.
        if (part.empty())
            continue;
        isRoot = false;
        size_t c = node.childrenOffset;
        size_t nodeEnd = nodeOffset + node.length;
        bool found = false;
        Header child;
        // ReadHeader refuses lengths under six, so each step moves c forward and the search ends.
        // A malformed sibling stops it as not found.
        while (c < nodeEnd && ReadHeader(b, c, nodeEnd, &child)) {
            if (SameNoCase(child.key, part)) {
                found = true;
                break;
            }
            c = Round4(c + child.length);
        }
        if (!found) {
            SetError(ERROR_RESOURCE_TYPE_NOT_FOUND);
            return FALSE;
        }
        node = child;
        nodeOffset = c;
    }
    if (isRoot && node.valueLength == 0) {
        SetError(ERROR_RESOURCE_TYPE_NOT_FOUND);
        return FALSE;
    }
    // Text comes from the wide copy: with r = 92, a value at raw offset 40 is found at 92 + 80 =
    // 172. Binary values, and the root's fixed info whatever its type says, come from the raw
    // bytes.
    if (node.type == 1 && !isRoot)
        *buffer = const_cast<BYTE*>(b + r + 2 * node.valueOffset);
    else
        *buffer = const_cast<BYTE*>(b + node.valueOffset);
    if (length)
        *length = static_cast<UINT>(node.valueLength);
    return TRUE;
}
