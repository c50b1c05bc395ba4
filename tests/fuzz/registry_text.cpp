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

    const size_t capacityBytes = MAX_PATH * sizeof(WCHAR);
    if (stored.size() > capacityBytes) {
        fuzz::Require(found == RegistryText::TooLong, "a value past the buffer was not too long");
        fuzz::Require(text == L"unchanged", "a too-long value changed the text");
        return 0;
    }
    fuzz::Require(found == RegistryText::Found, "a value that fits was not found");
    fuzz::Require(text.find(L'\0') == std::wstring::npos, "the text holds a NUL");
    fuzz::Require(text.size() <= MAX_PATH - 1, "the text does not fit a path buffer with its NUL");
    const std::wstring units(reinterpret_cast<const wchar_t*>(stored.data()), stored.size() / sizeof(wchar_t));
    fuzz::Require(units.compare(0, text.size(), text) == 0, "the text is not what was stored");
    return 0;
}
