// Version texts: the decimal version number, its major part, and the
// field-by-field comparison of two files' FileVersion strings.
#include <climits>

#include "fuzz_support.h"
#include "sys/file_version.h"

namespace {

const std::wstring First = L"C:\\Fuzz\\first.sys";
const std::wstring Second = L"C:\\Fuzz\\second.sys";

void PutVersionText(const std::wstring& path, const std::wstring& text)
{
    sim::FileVersionInfo info;
    // With no fixed info in the file, the comparison has only the version string to go by.
    info.hasFixedInfo = false;
    info.fileVersionString = text;
    sim::PutVersionedFile(path, info);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzedDataProvider input(data, size);
    const std::wstring first = fuzz::TakeText(input, 300);
    const std::wstring second = fuzz::TakeText(input, 300);

    const double number = VersionNumber(first);
    const int major = MajorVersion(number);
    // The check asks for rounding down, not cutting towards zero: 1.9 gives 1 and -1.5 gives -2.
    // The limits are computed as doubles because INT_MAX + 1 would overflow an int. A NaN fails
    // all three conditions and goes unchecked.
    if (number > static_cast<double>(INT_MIN) - 1.0 && number < static_cast<double>(INT_MAX) + 1.0)
        fuzz::Require(major <= number && major > number - 1.0, "the major version is not the number's whole part");
    else if (number >= static_cast<double>(INT_MAX) + 1.0)
        fuzz::Require(major == INT_MAX, "a huge version was not held to the int range");
    else if (number <= static_cast<double>(INT_MIN) - 1.0)
        fuzz::Require(major == INT_MIN, "a huge negative version was not held to the int range");

    // The number checks above need no files, so they cover empty texts as well; only the file
    // comparison is skipped.
    if (first.empty() || second.empty())
        return 0;  // an empty FileVersion is no FileVersion at all
    sim::Reset();
    PutVersionText(First, first);
    PutVersionText(Second, second);
    const int forward = CompareFileVersions(First, Second);
    const int backward = CompareFileVersions(Second, First);
    fuzz::Require(forward >= -1 && forward <= 1, "comparison out of range");
    // Swapping the files must flip the sign: 1 one way demands -1 the other, and a tie is 0 both
    // ways.
    fuzz::Require(forward == -backward, "comparison is not antisymmetric");
    fuzz::Require(CompareFileVersions(First, First) == 0, "a version differs from itself");
    fuzz::RequireNothingOpen();
    return 0;
}
