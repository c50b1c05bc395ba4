#include "sys/file_version.h"

#include <climits>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/win32.h"
#include "sys/decimal_text.h"
#include "sys/disk_file.h"
#include "sys/format_text.h"
#include "sys/version_functions.h"

namespace {

bool ReadVersionBlock(const VersionFunctions& api, const std::wstring& path, std::wstring& text)
{
    DWORD ignored = 0;
    const DWORD size = api.getSize(path.c_str(), &ignored);
    if (size == 0)
        return false;
    std::vector<BYTE> block(size, 0);
    if (!api.getInfo(path.c_str(), 0, size, block.data()))
        return false;

    const WORD* translation = nullptr;
    LPVOID value = nullptr;
    UINT length = 0;
    if (api.query(block.data(), L"\\VarFileInfo\\Translation", &value, &length) && value != nullptr &&
        length >= 2 * sizeof(WORD))
        translation = static_cast<const WORD*>(value);

    value = nullptr;
    length = 0;
    if (api.query(block.data(), L"\\", &value, &length) && value != nullptr && length >= sizeof(VS_FIXEDFILEINFO)) {
        const VS_FIXEDFILEINFO* fixed = static_cast<const VS_FIXEDFILEINFO*>(value);
        text = FormatText(L"%d.%d.%d.%d", static_cast<int>(HIWORD(fixed->dwFileVersionMS)),
                          static_cast<int>(LOWORD(fixed->dwFileVersionMS)),
                          static_cast<int>(HIWORD(fixed->dwFileVersionLS)),
                          static_cast<int>(LOWORD(fixed->dwFileVersionLS)));
        return true;
    }
    if (translation == nullptr)
        return false;

    const std::wstring name = FormatText(L"\\StringFileInfo\\%04x%04x\\FileVersion", static_cast<int>(translation[0]),
                                         static_cast<int>(translation[1]));
    value = nullptr;
    length = 0;
    if (api.query(block.data(), name.c_str(), &value, &length) && value != nullptr) {
        const WCHAR* chars = static_cast<const WCHAR*>(value);
        size_t count = 0;
        while (count < length && chars[count] != L'\0')
            ++count;
        text.assign(chars, count);
        return true;
    }
    return false;
}

}  // namespace

void ReadVersionResources(std::vector<VersionRead>& reads)
{
    // The version functions read what the name opens: a device would keep them
    // (and the instance mutex with them) waiting for bytes that never come.
    std::vector<VersionRead*> disk;
    for (VersionRead& read : reads) {
        read.found = false;
        if (IsDiskFile(read.path))
            disk.push_back(&read);
    }
    if (disk.empty())
        return;
    VersionFunctions api;
    if (!LoadVersionFunctions(api))
        return;
    for (VersionRead* read : disk)
        read->found = ReadVersionBlock(api, read->path, read->text);
}

bool ReadVersionResource(const std::wstring& path, std::wstring& text)
{
    std::vector<VersionRead> reads{VersionRead{path, text, false}};
    ReadVersionResources(reads);
    if (reads[0].found)
        text = reads[0].text;
    return reads[0].found;
}

bool ReadProgramPath(std::wstring& path)
{
    WCHAR module[MAX_PATH] = {};
    const DWORD length = GetModuleFileNameW(nullptr, module, MAX_PATH);
    if (length == 0 || length >= MAX_PATH)
        return false;
    path.assign(module, length);
    return true;
}

std::wstring ProgramVersionText(const std::wstring& read, bool found)
{
    std::wstring text = found ? read : std::wstring(L"0");
    for (size_t at = text.find(L", "); at != std::wstring::npos; at = text.find(L", ", at + 1))
        text.replace(at, 2, L".");
    return text;
}

std::wstring GetFileVersionText()
{
    std::wstring module;
    std::wstring text;
    const bool found = ReadProgramPath(module) && ReadVersionResource(module, text);
    return ProgramVersionText(text, found);
}

int CompareFileVersions(const std::wstring& first, const std::wstring& second)
{
    std::wstring a;
    std::wstring b;
    ReadVersionResource(first, a);
    ReadVersionResource(second, b);
    return CompareVersionTexts(a, b);
}

int CompareVersionTexts(const std::wstring& a, const std::wstring& b)
{
    size_t posA = 0;
    size_t posB = 0;
    for (;;) {
        const size_t dotA = a.find(L'.', posA);
        const size_t dotB = b.find(L'.', posB);
        const int fieldA = ReadDecimal(a, posA, dotA == std::wstring::npos ? a.size() : dotA);
        const int fieldB = ReadDecimal(b, posB, dotB == std::wstring::npos ? b.size() : dotB);
        if (fieldA > fieldB)
            return 1;
        if (fieldA < fieldB)
            return -1;
        if (dotA == std::wstring::npos || dotB == std::wstring::npos)
            return 0;
        posA = dotA + 1;
        posB = dotB + 1;
    }
}

double VersionNumber(const std::wstring& text)
{
    size_t i = 0;
    while (i < text.size() && IsBlank(text[i]))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == L'+' || text[i] == L'-'))
        negative = text[i++] == L'-';
    // Up to 19 significant digits as an integer and the decimals among them.
    uint64_t significand = 0;
    int significant = 0;
    int decimals = 0;
    int dropped = 0;  // integer digits beyond those kept
    bool digits = false;
    auto take = [&](wchar_t c, bool fraction) {
        digits = true;
        if (significant == 0 && c == L'0') {
            if (fraction)
                ++decimals;
            return;
        }
        if (significant < 19) {
            significand = significand * 10 + static_cast<unsigned>(c - L'0');
            ++significant;
            if (fraction)
                ++decimals;
        } else if (!fraction) {
            ++dropped;
        }
    };
    for (; i < text.size() && text[i] >= L'0' && text[i] <= L'9'; ++i)
        take(text[i], false);
    if (i < text.size() && text[i] == L'.')
        for (++i; i < text.size() && text[i] >= L'0' && text[i] <= L'9'; ++i)
            take(text[i], true);
    if (!digits)
        return 0.0;
    // One rounding when both operands are exact doubles; longer texts go
    // through the wider type, which holds 19 digits exactly.
    double value;
    if (significand <= (uint64_t{1} << 53) && decimals <= 22 && dropped == 0) {
        double power = 1.0;
        for (int n = 0; n < decimals; ++n)
            power *= 10.0;
        value = static_cast<double>(significand) / power;
    } else {
        long double wide = static_cast<long double>(significand);
        for (; dropped > 0; --dropped)
            wide *= 10.0L;
        long double power = 1.0L;
        for (int n = 0; n < decimals; ++n)
            power *= 10.0L;
        value = static_cast<double>(wide / power);
    }
    return negative ? -value : value;
}

int MajorVersion(double versionNumber)
{
    // A version text of many digits reads as a number no int holds.
    if (std::isnan(versionNumber))
        return 0;
    if (versionNumber >= static_cast<double>(INT_MAX))
        return INT_MAX;
    if (versionNumber <= static_cast<double>(INT_MIN))
        return INT_MIN;
    // The floor, by hand: the C runtime's floor is not linked for this alone.
    const int whole = static_cast<int>(versionNumber);
    return whole > versionNumber ? whole - 1 : whole;
}
