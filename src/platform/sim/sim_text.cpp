// Text at the machine's edges: case folding, UTF-8, ANSI output.
#include <iconv.h>

#include <cwctype>

#include "platform/sim/sim_internal.h"

namespace sim::detail {

// ASCII is folded by arithmetic and so never depends on the locale. Characters from 0x80 up go
// through towupper, whose answer follows the C locale in force.
wchar_t FoldChar(wchar_t c)
{
    if (c >= L'a' && c <= L'z')
        return c - L'a' + L'A';
    if (c < 0x80)
        return c;
    return static_cast<wchar_t>(std::towupper(static_cast<wint_t>(c)));
}

// Folding maps one character to one, so the length stays the same. The result serves as a lookup
// key, as in SeedUserAccess.
std::wstring Fold(const std::wstring& text)
{
    std::wstring out(text);
    for (auto& c : out)
        c = FoldChar(c);
    return out;
}

bool SameNoCase(const std::wstring& a, const std::wstring& b)
{
    // Because folding keeps lengths, texts of different size can't match, and the loop may index b
    // with a's positions.
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (FoldChar(a[i]) != FoldChar(b[i]))
            return false;
    return true;
}

static void AppendUtf8(std::string& out, uint32_t c)
{
    if (c >= 0xD800 && c <= 0xDFFF)
        c = 0xFFFD;  // a lone surrogate, as Windows replaces it
    // A negative wchar_t also ends up here as a huge unsigned value. The four-byte branch below
    // therefore sees nothing above 0x10FFFF.
    if (c > 0x10FFFF)
        c = 0xFFFD;
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        // U+20AC, for example, gives 0xE0|0x2, 0x80|0x02 and 0x80|0x2C, that is E2 82 AC.
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

std::string ToUtf8(const std::wstring& text)
{
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        uint32_t c = static_cast<uint32_t>(text[i]);
        // A surrogate pair (from a widened 16-bit text) stands for one character.
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size()) {
            uint32_t d = static_cast<uint32_t>(text[i + 1]);
            if (d >= 0xDC00 && d <= 0xDFFF) {
                // D83D DE00 becomes 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
                c = 0x10000 + ((c - 0xD800) << 10) + (d - 0xDC00);
                // The low half is used up here; left in place, it would come out again as a U+FFFD
                // of its own.
                ++i;
            }
        }
        AppendUtf8(out, c);
    }
    return out;
}

std::wstring FromUtf8(const std::string& text)
{
    std::wstring out;
    size_t i = 0, n = text.size();
    while (i < n) {
        unsigned char b = static_cast<unsigned char>(text[i]);
        int extra;
        uint32_t c;
        if (b < 0x80) {
            extra = 0, c = b;
        } else if ((b & 0xE0) == 0xC0) {
            extra = 1, c = b & 0x1F;
        } else if ((b & 0xF0) == 0xE0) {
            extra = 2, c = b & 0x0F;
        } else if ((b & 0xF8) == 0xF0) {
            extra = 3, c = b & 0x07;
        } else {
            // A continuation byte, or one from 0xF8 up, can't start a character; -1 makes the test
            // below fail before any further byte is read.
            extra = -1, c = 0;
        }
        // The sign is tested first, since -1 would wrap once added to the unsigned i. The second
        // test keeps the whole sequence inside the text: E2 82 at the end has i + 2 == n and
        // fails.
        bool ok = extra >= 0 && i + extra < n;
        for (int k = 1; ok && k <= extra; ++k) {
            unsigned char next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80)
                ok = false;
            c = (c << 6) | (next & 0x3F);
        }
        if (!ok) {
            out += L'\xFFFD';
            // Skipping just one byte lets decoding pick up at the next good character: C3 41 gives
            // U+FFFD and then "A", not one replacement for both.
            ++i;
            continue;
        }
        out += static_cast<wchar_t>(c);
        i += extra + 1;
    }
    return out;
}

std::string Narrow(const std::wstring& text)
{
    return ToUtf8(text);
}

std::wstring Str(LPCWSTR text)
{
    return text ? std::wstring(text) : std::wstring();
}

bool CopyOut(const std::wstring& text, LPWSTR buffer, size_t length)
{
    // The length counts wide characters with the terminator, so "AB" needs 3. On refusal the
    // buffer is left untouched.
    if (!buffer || length < text.size() + 1)
        return false;
    std::copy(text.begin(), text.end(), buffer);
    buffer[text.size()] = L'\0';
    return true;
}

static bool MatchFrom(const std::wstring& p, size_t pi, const std::wstring& n, size_t ni)
{
    while (pi < p.size()) {
        if (p[pi] == L'*') {
            while (pi < p.size() && p[pi] == L'*')
                ++pi;
            if (pi == p.size())
                return true;
            // The star takes nothing at first, then one character more on each try. For "a*c"
            // against "abc", "c" fails at "b" and then matches at the last character.
            for (size_t k = ni; k <= n.size(); ++k)
                if (MatchFrom(p, pi, n, k))
                    return true;
            return false;
        }
        if (ni == n.size())
            return false;
        if (p[pi] != L'?' && FoldChar(p[pi]) != FoldChar(n[ni]))
            return false;
        ++pi;
        ++ni;
    }
    // The pattern is used up, so the name must be too: "ab" does not match "abc".
    return ni == n.size();
}

bool WildcardMatch(const std::wstring& pattern, const std::wstring& name)
{
    // MatchFrom would demand a dot for "*.*", yet the pattern has to take names without one.
    if (pattern == L"*.*" || pattern == L"*")
        return true;
    // "x.*" also takes names without an extension, as Windows matches it.
    if (pattern.size() >= 2 && pattern.compare(pattern.size() - 2, 2, L".*") == 0 &&
        MatchFrom(pattern.substr(0, pattern.size() - 2), 0, name, 0))
        return true;
    return MatchFrom(pattern, 0, name, 0);
}

namespace {

// One character in the ANSI code page; empty when the code page lacks it.
std::string AnsiChar(iconv_t cd, wchar_t c)
{
    uint32_t in32 = static_cast<uint32_t>(c);
    char inBuf[4];
    // The bytes are laid out by hand, lowest first, to suit the UTF-32LE descriptor whatever the
    // host's byte order.
    inBuf[0] = static_cast<char>(in32 & 0xFF);
    inBuf[1] = static_cast<char>((in32 >> 8) & 0xFF);
    inBuf[2] = static_cast<char>((in32 >> 16) & 0xFF);
    inBuf[3] = static_cast<char>((in32 >> 24) & 0xFF);
    char outBuf[8];
    char* ip = inBuf;
    char* op = outBuf;
    size_t il = 4, ol = sizeof outBuf;
    // The descriptor is shared by the whole text, so it goes back to its initial state before each
    // character.
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    if (iconv(cd, &ip, &il, &op, &ol) == static_cast<size_t>(-1))
        return {};
    return std::string(outBuf, op - outBuf);
}

}  // namespace

}  // namespace sim::detail

int WideCharToMultiByte(UINT codePage, DWORD flags, LPCWSTR text, int length, LPSTR out, int outSize,
                        LPCSTR defaultChar, LPBOOL usedDefault)
{
    using namespace sim::detail;
    (void)flags;
    if (Enter("WideCharToMultiByte"))
        return 0;
    // The program converts whole texts, first for the size, without a default character.
    if (!text || length == 0 || length < -1 || outSize < 0 || (outSize > 0 && !out) || defaultChar || usedDefault)
        Unmodelled("WideCharToMultiByte", "an empty or missing text, no output buffer or a default character");
    if (codePage == CP_ACP)
        codePage = AnsiCodePage();
    // With -1 the terminator is converted and counted too: "AB" yields 3 bytes, but 2 when the
    // length is given as 2.
    std::wstring input = length == -1 ? std::wstring(text, wcslen(text) + 1) : std::wstring(text, length);
    std::string result;
    if (codePage == CP_UTF8) {
        result = ToUtf8(input);
    } else if (codePage == 1252 || codePage == 932) {
        iconv_t cd = iconv_open(codePage == 932 ? "CP932" : "CP1252", "UTF-32LE");
        if (cd == reinterpret_cast<iconv_t>(-1)) {
            SetError(ERROR_INVALID_PARAMETER);
            return 0;
        }
        for (wchar_t c : input) {
            if (c == 0) {
                result += '\0';
                continue;
            }
            // A character the code page lacks becomes "?", and the conversion goes on.
            std::string bytes = AnsiChar(cd, c);
            result += bytes.empty() ? std::string("?") : bytes;
        }
        iconv_close(cd);
    } else {
        Unmodelled("WideCharToMultiByte", "code page " + std::to_string(codePage));
    }
    // The size query runs the full conversion, so it returns exactly what the second call will
    // need.
    if (outSize == 0)
        return static_cast<int>(result.size());
    // A short buffer gets nothing at all rather than a cut-off text.
    if (static_cast<size_t>(outSize) < result.size()) {
        SetError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    std::copy(result.begin(), result.end(), out);
    return static_cast<int>(result.size());
}
