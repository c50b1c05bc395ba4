// ReadRegistryText over a fuzzed stored value: any length, with or without its
// NUL, cut inside a unit.
#include "fuzz_support.h"
#include "sys/registry_text.h"

namespace {
const wchar_t* const Key = L"SOFTWARE\\Fuzz";
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzedDataProvider input(data, size);
    sim::Reset();
    const std::string stored = fuzz::TakeRegistryBytes(input, 1400);
    sim::SetRegBinary(HKEY_LOCAL_MACHINE, Key, L"Value", stored);

    std::wstring text = L"unchanged";
    const RegistryText found = ReadRegistryText(HKEY_LOCAL_MACHINE, Key, KEY_READ, L"Value", text);
    fuzz::RequireNothingOpen();

    // What the read leaves in the zero-filled buffer: the stored bytes, a cut
    // unit completed with zero bytes, text up to the first NUL.
    std::string image = stored;
    image.resize((stored.size() + sizeof(wchar_t) - 1) / sizeof(wchar_t) * sizeof(wchar_t), '\0');
    std::wstring units(reinterpret_cast<const wchar_t*>(image.data()), image.size() / sizeof(wchar_t));
    units = units.substr(0, units.find(L'\0'));

    if (stored.size() > MAX_PATH * sizeof(WCHAR) || units.size() > MAX_PATH - 1) {
        fuzz::Require(found == RegistryText::TooLong, "a value past a path buffer was not too long");
        fuzz::Require(text == L"unchanged", "a too-long value changed the text");
        return 0;
    }
    fuzz::Require(found == RegistryText::Found, "a value that fits was not found");
    fuzz::Require(text == units, "the text is not what was stored");
    return 0;
}
