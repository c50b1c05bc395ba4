#include "sys/decimal_text.h"

#include <climits>

bool IsBlank(wchar_t c)
{
    return c == L' ' || c == L'\t' || c == L'\n' || c == L'\r' || c == L'\v' || c == L'\f';
}

int ReadDecimal(const std::wstring& text, size_t from, size_t to)
{
    if (to > text.size())
        to = text.size();
    size_t i = from;
    while (i < to && IsBlank(text[i]))
        ++i;
    bool negative = false;
    if (i < to && (text[i] == L'+' || text[i] == L'-'))
        negative = text[i++] == L'-';
    // Held one past INT_MAX once it gets there, so the sign can still reach INT_MIN.
    long long value = 0;
    for (; i < to && text[i] >= L'0' && text[i] <= L'9'; ++i) {
        value = value * 10 + (text[i] - L'0');
        if (value > INT_MAX)
            value = static_cast<long long>(INT_MAX) + 1;
    }
    value = negative ? -value : value;
    if (value > INT_MAX)
        return INT_MAX;
    if (value < INT_MIN)
        return INT_MIN;
    return static_cast<int>(value);
}
