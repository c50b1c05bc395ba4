// Reading numbers out of texts the way the C library does, for both platforms.
#pragma once

#include <cstddef>
#include <string>

// The blanks the C library skips before a number.
bool IsBlank(wchar_t c);

// A base-10 integer from text[from, to): blanks, an optional sign, digits up to
// the first non-digit; 0 without digits; saturated to the 32-bit range.
int ReadDecimal(const std::wstring& text, size_t from, size_t to);
