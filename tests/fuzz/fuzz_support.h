// What every fuzz target shares: turning fuzz bytes into Windows texts and
// registry data, a fresh simulated machine per input, and invariants that stop
// the run with a message (libFuzzer keeps the input as a finding).
#pragma once

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/sim/sim_control.h"

namespace fuzz {

// 16-bit units as Windows has them: a byte below 0x80 is one ASCII unit (so
// option and path texts are easy to reach), a higher byte and the next one
// make a unit of 0x8000 and above.
inline std::wstring Units(const std::string& bytes)
{
    std::wstring text;
    for (size_t i = 0; i < bytes.size(); ++i) {
        const unsigned char b = static_cast<unsigned char>(bytes[i]);
        if (b < 0x80 || i + 1 == bytes.size())
            text.push_back(static_cast<wchar_t>(b));
        else
            text.push_back(static_cast<wchar_t>(b << 8 | static_cast<unsigned char>(bytes[++i])));
    }
    return text;
}

inline std::wstring TakeText(FuzzedDataProvider& input, size_t maxBytes = 600)
{
    return Units(input.ConsumeRandomLengthString(maxBytes));
}

// A text value as the registry hands it over: the units with or without their
// NUL, and possibly cut inside a unit (a value need not be a whole text).
inline std::string RegistryBytes(const std::wstring& text, bool terminated, unsigned cut)
{
    std::string bytes((text.size() + (terminated ? 1 : 0)) * sizeof(wchar_t), '\0');
    std::memcpy(bytes.data(), text.data(), text.size() * sizeof(wchar_t));
    bytes.resize(bytes.size() - std::min<size_t>(bytes.size(), cut % sizeof(wchar_t)));
    return bytes;
}

inline std::string TakeRegistryBytes(FuzzedDataProvider& input, size_t maxBytes = 1200)
{
    const bool terminated = input.ConsumeBool();
    const unsigned cut = input.ConsumeIntegral<unsigned char>();
    return RegistryBytes(TakeText(input, maxBytes), terminated, cut);
}

[[noreturn]] inline void Fail(const char* what)
{
    std::fprintf(stderr, "fuzz invariant broken: %s\n", what);
    std::abort();
}

inline void Require(bool holds, const char* what)
{
    if (!holds)
        Fail(what);
}

// Every handle, key, search and SID the code under test opened is closed again.
inline void RequireNothingOpen()
{
    const auto open = sim::OpenHandles();
    if (open.empty())
        return;
    for (const std::string& handle : open)
        std::fprintf(stderr, "still open: %s\n", handle.c_str());
    Fail("a handle leaked");
}

}  // namespace fuzz
