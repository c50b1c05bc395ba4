// FormatText over a fuzzed format and fuzzed arguments of every kind.
#include <vector>

#include "fuzz_support.h"
#include "sys/format_text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzedDataProvider input(data, size);
    const std::wstring format = fuzz::TakeText(input, 200);

    std::vector<std::wstring> texts;
    texts.reserve(8);
    std::vector<FormatArg> args;
    while (args.size() < 8 && input.remaining_bytes() > 0) {
        switch (input.ConsumeIntegralInRange(0, 4)) {
        case 0: args.emplace_back(input.ConsumeIntegral<int>()); break;
        case 1: args.emplace_back(input.ConsumeIntegral<unsigned long>()); break;
        case 2: args.emplace_back(input.ConsumeFloatingPoint<double>()); break;
        case 3:
            texts.push_back(fuzz::TakeText(input, 100));
            args.emplace_back(texts.back());
            break;
        default: args.emplace_back(static_cast<const wchar_t*>(nullptr)); break;
        }
    }

    const std::wstring out = FormatTextArgs(format, args.data(), args.size());
    // Widths and precisions are held to a limit: no format of 200 units may
    // ask for an unbounded text.
    fuzz::Require(out.size() < 1000000, "a width or precision went unbounded");
    if (format.find(L'%') == std::wstring::npos)
        fuzz::Require(out == format, "a format without directives changed");
    return 0;
}
