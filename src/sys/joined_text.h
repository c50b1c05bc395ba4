// Two wide literals joined at compile time, so a key path can be written from
// the identifier it names instead of repeating it.
#pragma once

#include <cstddef>

template <size_t Length>
struct JoinedText {
    wchar_t text[Length] = {};
};

template <size_t First, size_t Second>
constexpr JoinedText<First + Second - 1> JoinText(const wchar_t (&first)[First], const wchar_t (&second)[Second])
{
    JoinedText<First + Second - 1> joined;
    for (size_t i = 0; i + 1 < First; ++i)
        joined.text[i] = first[i];
    for (size_t i = 0; i < Second; ++i)
        joined.text[First - 1 + i] = second[i];
    return joined;
}
