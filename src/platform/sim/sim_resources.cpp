// The program's resources, read from the compiled .res file the Windows build
// links. String-table blocks are handed out widened: one wchar_t per 16-bit unit.
#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "platform/sim/sim_internal.h"

namespace sim::detail {
namespace {

// Little-endian. The step through unsigned char keeps bytes from 0x80 up from being sign-extended
// into the higher ones. The caller makes sure that o + 4 lies within b.
uint32_t U32(const std::string& b, size_t o)
{
    return static_cast<uint32_t>(static_cast<unsigned char>(b[o])) |
           static_cast<uint32_t>(static_cast<unsigned char>(b[o + 1])) << 8 |
           static_cast<uint32_t>(static_cast<unsigned char>(b[o + 2])) << 16 |
           static_cast<uint32_t>(static_cast<unsigned char>(b[o + 3])) << 24;
}

uint16_t U16(const std::string& b, size_t o)
{
    return static_cast<uint16_t>(static_cast<unsigned char>(b[o]) | static_cast<unsigned char>(b[o + 1]) << 8);
}

// A type or name field: 0xFFFF and an id. The program's resources have no
// names of text.
bool ReadId(const std::string& b, size_t& p, size_t end, WORD* id)
{
    // When the field would cross the end of the header, p stays where it was and ParseRes stops.
    if (p + 4 > end)
        return false;
    if (U16(b, p) != 0xFFFF)
        Unmodelled("the resource file", "a type or resource named by text");
    *id = U16(b, p + 2);
    p += 4;
    return true;
}

// Fills wide for type id 6 alone. For other types it stays empty, which LoadResource and
// SizeofResource take as the sign to use bytes. Call it again whenever bytes or typeId change.
void Widen(ResourceEntry& e)
{
    e.wide.clear();
    if (e.typeId == 6)
        for (uint16_t u : Units(e.bytes))
            e.wide.push_back(static_cast<wchar_t>(u));
}

// Walks the entries one after another: two sizes, a header with type, id and fixed fields, then
// the data. A malformed entry ends the walk, and the entries read before it are kept.
std::vector<ResourceEntry> ParseRes(const std::string& file)
{
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "sim: cannot read the resource file %s\n", file.c_str());
        std::abort();
    }
    std::string b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<ResourceEntry> out;
    size_t offset = 0;
    while (offset + 8 <= b.size()) {
        uint32_t dataSize = U32(b, offset), headerSize = U32(b, offset + 4);
        size_t headerEnd = offset + headerSize;
        // The header must at least hold its two size fields, which also guarantees that offset
        // advances, and the data must lie inside the file.
        if (headerSize < 8 || headerEnd + dataSize > b.size())
            break;
        ResourceEntry e;
        size_t p = offset + 8;
        if (!ReadId(b, p, headerEnd, &e.typeId) || !ReadId(b, p, headerEnd, &e.id))
            break;
        // Rounds up to the next multiple of 4: 18 becomes 20, and 20 stays 20.
        p = (p + 3) & ~static_cast<size_t>(3);
        // The fixed fields take 16 bytes; the language is read at byte 6 of them.
        if (p + 16 > headerEnd)
            break;
        e.language = U16(b, p + 6);
        e.bytes = b.substr(headerEnd, dataSize);
        if (e.typeId != 0) {  // not the leading marker entry
            Widen(e);
            out.push_back(std::move(e));
        }
        // Entries start at multiples of 4, so data ending at 70 puts the next one at 72.
        offset = (headerEnd + dataSize + 3) & ~static_cast<size_t>(3);
    }
    return out;
}

// A file is parsed once per process. The machine gets its own copies, so adding or removing
// resources does not alter the cache. They sit behind unique_ptr because their addresses serve as
// HRSRC handles and must not move when the vector grows.
void Load(const std::string& file)
{
    static std::map<std::string, std::vector<ResourceEntry>> cache;
    auto it = cache.find(file);
    if (it == cache.end())
        it = cache.emplace(file, ParseRes(file)).first;
    M().resources.entries.clear();
    for (const auto& e : it->second)
        M().resources.entries.push_back(std::make_unique<ResourceEntry>(e));
}

// A resource type or name as the API passes it: the program passes ids alone.
WORD IdOf(LPCWSTR value, const char* function)
{
    // Null passes IS_INTRESOURCE as well, so it is tested on its own.
    if (!value || !IS_INTRESOURCE(value))
        Unmodelled(function, "a type or resource named by text");
    return static_cast<WORD>(reinterpret_cast<uintptr_t>(value));
}

// Finds type/name in the first language of `languages` that has it (-1: any).
ResourceEntry* Lookup(const char* function, HMODULE module, LPCWSTR type, LPCWSTR name,
                      std::initializer_list<int> languages)
{
    // The program reads resources of its own module alone.
    if (module && module != ProgramModule())
        Unmodelled(function, "another module");
    const WORD t = IdOf(type, function), n = IdOf(name, function);
    // Noted separately so that a missing type, a missing name and a missing language each give
    // their own error.
    bool typeSeen = false, nameSeen = false;
    for (const auto& e : M().resources.entries)
        if (e->typeId == t) {
            typeSeen = true;
            nameSeen = nameSeen || e->id == n;
        }
    if (!typeSeen || !nameSeen) {
        SetError(typeSeen ? ERROR_RESOURCE_NAME_NOT_FOUND : ERROR_RESOURCE_TYPE_NOT_FOUND);
        return nullptr;
    }
    // Languages form the outer loop, so the caller's preference decides and not the order of the
    // entries.
    for (int language : languages)
        for (const auto& e : M().resources.entries)
            if (e->typeId == t && e->id == n && (language < 0 || e->language == language))
                return e.get();
    SetError(ERROR_RESOURCE_LANG_NOT_FOUND);
    return nullptr;
}

// Compares addresses without following the handle, so one whose entry has been removed gives null
// instead of a read of freed memory.
ResourceEntry* Valid(HRSRC resource)
{
    for (const auto& e : M().resources.entries)
        if (reinterpret_cast<HRSRC>(e.get()) == resource)
            return e.get();
    return nullptr;
}

}  // namespace

// A last odd byte is dropped: 5 bytes give 2 units.
std::vector<uint16_t> Units(const std::string& bytes)
{
    std::vector<uint16_t> units(bytes.size() / 2);
    for (size_t i = 0; i < units.size(); ++i)
        units[i] = U16(bytes, 2 * i);
    return units;
}

// Unlike Lookup, this leaves the last error alone. A negative language takes the first entry with
// that type and id.
const ResourceEntry* FindModuleResource(WORD typeId, WORD id, int language)
{
    for (const auto& e : M().resources.entries)
        if (e->typeId == typeId && e->id == id && (language < 0 || e->language == language))
            return e.get();
    return nullptr;
}

void SeedResources()
{
#ifdef SIM_MODULE_RESOURCES
    Load(SIM_MODULE_RESOURCES);
#endif
}

}  // namespace sim::detail

namespace sim {

using namespace detail;

// Replaces an entry with the same type, id and language, so one added twice is not listed twice.
// The replaced entry's handle and data pointers are no longer valid.
void AddModuleResource(LPCWSTR type, WORD id, WORD language, const std::string& bytes)
{
    EnsureMachine();
    RemoveModuleResource(type, id, language);
    auto e = std::make_unique<ResourceEntry>();
    e->typeId = IdOf(type, "AddModuleResource");
    e->id = id;
    e->language = language;
    e->bytes = bytes;
    // Needs typeId and bytes set beforehand, since wide is made from them.
    Widen(*e);
    M().resources.entries.push_back(std::move(e));
}

// Other languages of the same type and id remain.
void RemoveModuleResource(LPCWSTR type, WORD id, WORD language)
{
    EnsureMachine();
    const WORD t = IdOf(type, "RemoveModuleResource");
    auto& entries = M().resources.entries;
    for (auto it = entries.begin(); it != entries.end();)
        if ((*it)->typeId == t && (*it)->id == id && (*it)->language == language)
            it = entries.erase(it);
        else
            ++it;
}

}  // namespace sim

using namespace sim::detail;

// Takes the exact language with no fallback, unlike FindResourceW. The name and type parameters
// also come in the opposite order there.
HRSRC FindResourceExW(HMODULE module, LPCWSTR type, LPCWSTR name, WORD language)
{
    if (Enter("FindResourceExW"))
        return nullptr;
    return reinterpret_cast<HRSRC>(Lookup("FindResourceExW", module, type, name, {language}));
}

HRSRC FindResourceW(HMODULE module, LPCWSTR name, LPCWSTR type)
{
    if (Enter("FindResourceW"))
        return nullptr;
    // Tries the user's language, then 0x0409, then whatever language is there.
    return reinterpret_cast<HRSRC>(Lookup("FindResourceW", module, type, name, {UserLanguage(), 0x0409, -1}));
}

// The pointer leads into the entry itself: the caller does not free it, and it is good until the
// entry is removed or replaced.
HGLOBAL LoadResource(HMODULE module, HRSRC resource)
{
    (void)module;
    if (Enter("LoadResource"))
        return nullptr;
    ResourceEntry* e = Valid(resource);
    if (!e) {
        SetError(ERROR_RESOURCE_DATA_NOT_FOUND);
        return nullptr;
    }
    if (!e->wide.empty())
        return e->wide.data();
    return const_cast<char*>(e->bytes.data());
}

LPVOID LockResource(HGLOBAL data)
{
    if (Enter("LockResource"))
        return nullptr;
    // LoadResource has already given the address of the data, so nothing is left to convert.
    return data;
}

DWORD SizeofResource(HMODULE module, HRSRC resource)
{
    (void)module;
    if (Enter("SizeofResource"))
        return 0;
    ResourceEntry* e = Valid(resource);
    if (!e) {
        SetError(ERROR_RESOURCE_DATA_NOT_FOUND);
        return 0;
    }
    // Must measure the same form that LoadResource hands out: 10 widened units are 40 bytes where
    // wchar_t has 4, though the file holds 20.
    return static_cast<DWORD>(e->wide.empty() ? e->bytes.size() : e->wide.size() * sizeof(wchar_t));
}

int LoadStringW(HINSTANCE instance, UINT id, LPWSTR buffer, int length)
{
    if (Enter("LoadStringW"))
        return 0;
    // The program copies texts into a buffer; the read-only pointer of length 0 is not modelled.
    if (!buffer || length <= 0)
        Unmodelled("LoadStringW", "no buffer or a length of " + std::to_string(length));
    // A block holds 16 strings and blocks count from 1: id 100 lies in block 7, at position 4.
    LPCWSTR block = MAKEINTRESOURCEW(id / 16 + 1);
    ResourceEntry* e = Lookup("LoadStringW", instance, RT_STRING, block, {UserLanguage()});
    if (!e)
        e = Lookup("LoadStringW", instance, RT_STRING, block, {0x0409});
    if (!e)
        return 0;
    const std::vector<wchar_t>& units = e->wide;
    size_t p = 0;
    // A string is a length unit followed by its text, and an empty one is a lone 0. In the units
    // 2, H, i, 0, 3, ... position 1 starts at 3 and position 2 at 4.
    for (UINT i = 0; i < id % 16 && p < units.size(); ++i)
        p += 1 + static_cast<size_t>(units[p]);
    size_t count = p < units.size() ? static_cast<size_t>(units[p]) : 0;
    const wchar_t* text = p + 1 <= units.size() ? units.data() + p + 1 : nullptr;
    // An empty position counts as a missing string. The length read from the block is checked
    // against its end before anything is copied.
    if (count == 0 || !text || p + 1 + count > units.size()) {
        buffer[0] = L'\0';
        SetError(ERROR_RESOURCE_NAME_NOT_FOUND);
        return 0;
    }
    // One place is kept for the NUL: with a length of 4, a text of 5 is cut to 3 characters and 3
    // is returned.
    size_t n = std::min(count, static_cast<size_t>(length - 1));
    std::copy(text, text + n, buffer);
    buffer[n] = L'\0';
    return static_cast<int>(n);
}
