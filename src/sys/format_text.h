// One small formatter for both platforms: the C runtimes disagree on what %s
// means in a wide format, so the program never hands its formats to them.
// Directives: %s (wide text), %d / %i / %u, %x / %X, %f with "l" and a precision
// (%.2lf), a width with zero padding (%02d, %04x), and %%.
#pragma once

#include <cstddef>
#include <string>

struct FormatArg {
    enum class Kind { Integer, Real, Text };
    Kind kind;
    long long integer = 0;
    double real = 0.0;
    const wchar_t* text = nullptr;

    FormatArg(int value) : kind(Kind::Integer), integer(value) {}
    FormatArg(unsigned int value) : kind(Kind::Integer), integer(value) {}
    FormatArg(long value) : kind(Kind::Integer), integer(value) {}
    FormatArg(unsigned long value) : kind(Kind::Integer), integer(static_cast<long long>(value)) {}
    FormatArg(double value) : kind(Kind::Real), real(value) {}
    FormatArg(const wchar_t* value) : kind(Kind::Text), text(value) {}
    FormatArg(const std::wstring& value) : kind(Kind::Text), text(value.c_str()) {}
};

// A directive whose argument is missing or of another kind produces nothing.
std::wstring FormatTextArgs(const std::wstring& format, const FormatArg* args, size_t count);

template <typename... Args>
std::wstring FormatText(const std::wstring& format, const Args&... args)
{
    const FormatArg list[] = {FormatArg(args)..., FormatArg(0)};
    return FormatTextArgs(format, list, sizeof...(Args));
}
