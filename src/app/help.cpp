#include "app/help.h"

#include "package/product.h"
#include "platform/win32.h"
#include "sys/messages.h"

namespace {

// Only a blank or a tab ends a word of the command line, as Windows splits it.
bool EndsWord(wchar_t c)
{
    return c == L' ' || c == L'\t';
}

wchar_t Lower(wchar_t c)
{
    return c >= L'A' && c <= L'Z' ? static_cast<wchar_t>(c - L'A' + L'a') : c;
}

bool IsHelpWord(std::wstring word)
{
    if (word.size() >= 2 && word.front() == L'"' && word.back() == L'"')
        word = word.substr(1, word.size() - 2);
    for (wchar_t& c : word)
        c = Lower(c);
    return word == L"/?" || word == L"-?" || word == L"/help" || word == L"--help";
}

}  // namespace

bool AsksForHelp(const std::wstring& commandLine)
{
    size_t at = 0;
    while (at < commandLine.size()) {
        while (at < commandLine.size() && EndsWord(commandLine[at]))
            ++at;
        size_t end = at;
        while (end < commandLine.size() && !EndsWord(commandLine[end]))
            ++end;
        if (end > at && IsHelpWord(commandLine.substr(at, end - at)))
            return true;
        at = end;
    }
    return false;
}

void ShowHelpBox()
{
    const std::wstring text = LoadLocalizedText(HelpOptionsTextId) + L"\r\n\r\n" + LoadLocalizedText(HelpCodesTextId);
    MessageBoxW(nullptr, text.c_str(), InstanceName, MB_OK | MB_ICONINFORMATION);
}
