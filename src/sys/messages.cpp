#include "sys/messages.h"

#include "platform/win32.h"

namespace {
constexpr WORD LangEnglishUs = 0x0409;
constexpr WORD LangJapanese = 0x0411;
constexpr int EntriesPerBlock = 16;
}  // namespace

std::wstring LoadLocalizedText(int id)
{
    std::wstring result;
    const int block = id / EntriesPerBlock + 1;
    const int index = id % EntriesPerBlock;
    // A block number is a 16-bit resource id; a larger one must not wrap onto
    // an unrelated block and lend a child's exit code somebody else's text.
    if (id < 0 || block > 0xFFFF)
        return result;

    const WORD language = GetUserDefaultLangID() == LangJapanese ? LangJapanese : LangEnglishUs;
    HMODULE module = GetModuleHandleW(nullptr);
    HRSRC found = FindResourceExW(module, RT_STRING, MAKEINTRESOURCEW(block), language);
    if (found == nullptr)
        return result;
    HGLOBAL loaded = LoadResource(module, found);
    if (loaded == nullptr)
        return result;
    const WCHAR* units = static_cast<const WCHAR*>(LockResource(loaded));
    const size_t unitCount = SizeofResource(module, found) / sizeof(WCHAR);
    if (units == nullptr)
        return result;

    size_t position = 0;
    for (int entry = 0; entry < EntriesPerBlock && position < unitCount; ++entry) {
        const size_t count = static_cast<WORD>(units[position]);
        if (position + 1 + count > unitCount)
            break;  // a damaged block: give no text rather than read past it
        if (entry == index) {
            result.assign(units + position + 1, count);
            break;
        }
        position += 1 + count;
    }
    return result;
}
