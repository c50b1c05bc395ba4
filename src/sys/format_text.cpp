#include "sys/format_text.h"

#include <cstdint>
#include <cstdio>
#include <string>

namespace {

std::wstring Widen(const char* text)
{
    std::wstring out;
    for (; *text != '\0'; ++text)
        out.push_back(static_cast<wchar_t>(static_cast<unsigned char>(*text)));
    return out;
}

// Widths and precisions beyond these would only ever come from a damaged
// format; they are held here instead of sizing an allocation.
constexpr int FieldLimit = 1024;
constexpr int RealPrecisionLimit = 64;

int CappedDigits(int value, wchar_t digit)
{
    const int next = value * 10 + (digit - L'0');
    return next > FieldLimit ? FieldLimit : next;
}

struct Directive {
    bool zeroPad = false;
    bool leftAlign = false;
    int width = 0;
    int precision = -1;
    wchar_t conversion = 0;
};

// Reads the directive after a '%'; returns the position after it, or npos when
// the text is no directive this formatter knows.
size_t ParseDirective(const std::wstring& format, size_t at, Directive& d)
{
    size_t i = at;
    for (; i < format.size() && (format[i] == L'0' || format[i] == L'-'); ++i) {
        if (format[i] == L'0')
            d.zeroPad = true;
        else
            d.leftAlign = true;
    }
    for (; i < format.size() && format[i] >= L'0' && format[i] <= L'9'; ++i)
        d.width = CappedDigits(d.width, format[i]);
    if (i < format.size() && format[i] == L'.') {
        d.precision = 0;
        for (++i; i < format.size() && format[i] >= L'0' && format[i] <= L'9'; ++i)
            d.precision = CappedDigits(d.precision, format[i]);
    }
    while (i < format.size() && (format[i] == L'l' || format[i] == L'h'))
        ++i;
    if (i >= format.size())
        return std::wstring::npos;
    switch (format[i]) {
    case L'd': case L'i': case L'u': case L'x': case L'X': case L'f': case L's':
        d.conversion = format[i];
        return i + 1;
    default:
        return std::wstring::npos;
    }
}

std::wstring Pad(std::wstring body, const Directive& d)
{
    if (static_cast<int>(body.size()) >= d.width)
        return body;
    const size_t fill = d.width - body.size();
    if (d.leftAlign)
        return body + std::wstring(fill, L' ');
    if (d.zeroPad && d.conversion != L's') {
        const size_t signLength = (!body.empty() && body[0] == L'-') ? 1 : 0;
        return body.insert(signLength, fill, L'0');
    }
    return std::wstring(fill, L' ') + body;
}

std::wstring Convert(const Directive& d, const FormatArg& arg)
{
    char buffer[64];
    switch (d.conversion) {
    case L'd': case L'i':
        if (arg.kind != FormatArg::Kind::Integer)
            return std::wstring();
        std::snprintf(buffer, sizeof buffer, "%d", static_cast<int32_t>(arg.integer));
        return Widen(buffer);
    case L'u': case L'x': case L'X':
        if (arg.kind != FormatArg::Kind::Integer)
            return std::wstring();
        std::snprintf(buffer, sizeof buffer, d.conversion == L'u' ? "%u" : d.conversion == L'x' ? "%x" : "%X",
                      static_cast<uint32_t>(arg.integer));
        return Widen(buffer);
    case L'f': {
        if (arg.kind != FormatArg::Kind::Real)
            return std::wstring();
        // Room for the largest double's digits and the precision.
        char real[400];
        const int precision = d.precision < 0 ? 6 : (d.precision > RealPrecisionLimit ? RealPrecisionLimit : d.precision);
        std::snprintf(real, sizeof real, "%.*f", precision, arg.real);
        return Widen(real);
    }
    case L's': {
        if (arg.kind != FormatArg::Kind::Text || arg.text == nullptr)
            return std::wstring();
        std::wstring text(arg.text);
        if (d.precision >= 0 && text.size() > static_cast<size_t>(d.precision))
            text.resize(d.precision);
        return text;
    }
    default:
        return std::wstring();
    }
}

}  // namespace

std::wstring FormatTextArgs(const std::wstring& format, const FormatArg* args, size_t count)
{
    std::wstring out;
    size_t next = 0;
    for (size_t i = 0; i < format.size(); ++i) {
        if (format[i] != L'%') {
            out.push_back(format[i]);
            continue;
        }
        if (i + 1 < format.size() && format[i + 1] == L'%') {
            out.push_back(L'%');
            ++i;
            continue;
        }
        Directive d;
        const size_t end = ParseDirective(format, i + 1, d);
        if (end == std::wstring::npos) {
            out.push_back(L'%');
            continue;
        }
        if (next < count)
            out += Pad(Convert(d, args[next]), d);
        ++next;
        i = end - 1;
    }
    return out;
}
