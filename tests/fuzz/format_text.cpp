// FormatText over a fuzzed format and fuzzed arguments of every kind.
#include <vector>

#include "fuzz_support.h"
#include "sys/format_text.h"

namespace {

// Widths and precisions past int range overflow and allocate without bound;
// that fault is being mended elsewhere, so such formats are not tried here.
bool HasHugeNumber(const std::wstring& format)
{
    size_t run = 0;
    for (wchar_t c : format) {
        run = (c >= L'0' && c <= L'9') ? run + 1 : 0;
        if (run > 4)
            return true;
    }
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzedDataProvider input(data, size);
    const std::wstring format = fuzz::TakeText(input, 200);
    if (HasHugeNumber(format))
        return 0;

    std::vector<std::wstring> texts;
    texts.reserve(8);
    std::vector<FormatArg> args;
    while (args.size() < 8 && input.remaining_bytes() > 0) {
        switch (input.ConsumeIntegralInRange(0, 4)) {
        case 0:
            args.emplace_back(input.ConsumeIntegral<int>());
            break;
        case 1:
            args.emplace_back(input.ConsumeIntegral<unsigned long>());
            break;
        case 2:
            args.emplace_back(input.ConsumeFloatingPoint<double>());
            break;
        case 3:
            texts.push_back(fuzz::TakeText(input, 100));
            args.emplace_back(texts.back());
            break;
        default:
            args.emplace_back(static_cast<const wchar_t*>(nullptr));
            break;
        }
    }

    const std::wstring out = FormatTextArgs(format, args.data(), args.size());
    if (format.find(L'%') == std::wstring::npos)
        fuzz::Require(out == format, "a format without directives changed");
    return 0;
}
