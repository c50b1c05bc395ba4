#include "sys/format_text.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

namespace {

// The C runtime's formatter and its float conversion are most of a small
// program's size, so numbers are written here.

std::wstring Digits(uint32_t value, unsigned base, bool upper)
{
    const char* digits = upper ? "0123456789ABCDEF" : "0123456789abcdef";
    wchar_t buffer[16];
    size_t at = sizeof buffer / sizeof buffer[0];
    do {
        buffer[--at] = static_cast<wchar_t>(digits[value % base]);
        value /= base;
    } while (value != 0);
    return std::wstring(buffer + at, buffer + sizeof buffer / sizeof buffer[0]);
}

std::wstring Signed(int32_t value)
{
    // Unsigned negation keeps INT_MIN exact.
    const uint32_t magnitude = value < 0 ? 0u - static_cast<uint32_t>(value) : static_cast<uint32_t>(value);
    return (value < 0 ? L"-" : L"") + Digits(magnitude, 10, false);
}

// A decimal number as digits, least significant first, in place: the exact
// value of a double has at most 767 digits (2^53 * 5^1074), and a precision
// adds at most RealPrecisionLimit + 1 more.
struct Decimal {
    uint8_t digits[840];
    size_t count = 0;
};

// number = number * factor + addend, for a factor up to 0x10000 and an addend
// below 2^24: every step fits in 32 bits.
void MultiplyAdd(Decimal& number, unsigned factor, unsigned addend)
{
    unsigned carry = addend;
    for (size_t i = 0; i < number.count; ++i) {
        const unsigned product = number.digits[i] * factor + carry;
        number.digits[i] = static_cast<uint8_t>(product % 10);
        carry = product / 10;
    }
    for (; carry != 0; carry /= 10)
        number.digits[number.count++] = static_cast<uint8_t>(carry % 10);
}

// The exact decimal value of a finite double, rounded half to even at
// `precision` decimals, as the C runtimes print "%.*f".
std::wstring Fixed(double value, int precision)
{
    uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    const bool negative = (bits >> 63) != 0;
    const int biased = static_cast<int>((bits >> 52) & 0x7FF);
    uint64_t mantissa = bits & ((uint64_t{1} << 52) - 1);
    if (biased == 0x7FF)
        return mantissa != 0 ? L"nan" : negative ? L"-inf" : L"inf";
    int exponent = biased == 0 ? -1074 : biased - 1075;
    if (biased != 0)
        mantissa |= uint64_t{1} << 52;

    // value = mantissa * 2^exponent = mantissa * 5^-exponent / 10^-exponent.
    // The mantissa goes in by 16-bit pieces: a 64-bit division would link
    // libgcc's division helpers into the 32-bit program.
    Decimal number;
    MultiplyAdd(number, 1, static_cast<unsigned>(mantissa >> 32));
    MultiplyAdd(number, 0x10000, static_cast<unsigned>(mantissa >> 16) & 0xFFFF);
    MultiplyAdd(number, 0x10000, static_cast<unsigned>(mantissa) & 0xFFFF);
    int scale = 0;  // decimals held in `number`
    for (; exponent > 0; --exponent)
        MultiplyAdd(number, 2, 0);
    for (; exponent < 0; ++exponent, ++scale)
        MultiplyAdd(number, 5, 0);

    // Keep `precision` decimals, rounding what is dropped.
    uint8_t* const digits = number.digits;
    if (scale > precision) {
        const size_t drop = static_cast<size_t>(scale - precision);
        auto at = [&](size_t i) { return i < number.count ? digits[i] : uint8_t{0}; };
        const uint8_t first = at(drop - 1);
        bool rest = false;
        for (size_t i = 0; i + 1 < drop && i < number.count && !rest; ++i)
            rest = digits[i] != 0;
        const bool odd = (at(drop) & 1) != 0;
        const bool up = first > 5 || (first == 5 && (rest || odd));
        const size_t gone = std::min(drop, number.count);
        std::memmove(digits, digits + gone, number.count - gone);
        number.count -= gone;
        if (up) {
            size_t i = 0;
            for (; i < number.count && digits[i] == 9; ++i)
                digits[i] = 0;
            if (i == number.count)
                digits[number.count++] = 1;
            else
                ++digits[i];
        }
    } else {
        const size_t zeros = static_cast<size_t>(precision - scale);
        std::memmove(digits + zeros, digits, number.count);
        std::memset(digits, 0, zeros);
        number.count += zeros;
    }
    while (number.count < static_cast<size_t>(precision) + 1)
        digits[number.count++] = 0;

    std::wstring out = negative ? L"-" : L"";
    for (size_t i = number.count; i-- > 0;) {
        out.push_back(static_cast<wchar_t>(L'0' + digits[i]));
        if (i == static_cast<size_t>(precision) && precision > 0)
            out.push_back(L'.');
    }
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
    case L'd':
    case L'i':
    case L'u':
    case L'x':
    case L'X':
    case L'f':
    case L's': d.conversion = format[i]; return i + 1;
    default: return std::wstring::npos;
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
    switch (d.conversion) {
    case L'd':
    case L'i':
        if (arg.kind != FormatArg::Kind::Integer)
            return std::wstring();
        return Signed(static_cast<int32_t>(arg.integer));
    case L'u':
    case L'x':
    case L'X':
        if (arg.kind != FormatArg::Kind::Integer)
            return std::wstring();
        return Digits(static_cast<uint32_t>(arg.integer), d.conversion == L'u' ? 10 : 16, d.conversion == L'X');
    case L'f':
        if (arg.kind != FormatArg::Kind::Real)
            return std::wstring();
        return Fixed(arg.real,
                     d.precision < 0 ? 6 : (d.precision > RealPrecisionLimit ? RealPrecisionLimit : d.precision));
    case L's': {
        if (arg.kind != FormatArg::Kind::Text || arg.text == nullptr)
            return std::wstring();
        std::wstring text(arg.text);
        if (d.precision >= 0 && text.size() > static_cast<size_t>(d.precision))
            text.resize(d.precision);
        return text;
    }
    default: return std::wstring();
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
