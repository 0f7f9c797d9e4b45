// The texts an HTTP file takes from outside: URLs (with credentials to
// percent-decode), header lines, and the response's Content-Length and
// Content-Type values. Checks: no crash; a parsed length matches the
// decimal digits; a URL's parts are pieces of the URL; a charset has no
// blanks.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "runtime/net/internet_file.h"
#include "testing/fuzz_check.h"

namespace {

using SSystem::SInternetFile;
using SSystem::SString;

bool IsPartOf(const SString& part, const SString& whole) {
    return part.GetLength() == 0 || whole.Find(part.GetText()) >= 0;
}

// The reference: digits between optional blanks, without overflow.
bool ReferenceLength(const char* text, std::size_t n, u64& out) {
    std::size_t i = 0;
    while (i < n && (text[i] == ' ' || text[i] == '\t'))
        ++i;
    std::size_t digits = 0;
    unsigned __int128 value = 0;
    for (; i < n && text[i] >= '0' && text[i] <= '9'; ++i, ++digits) {
        value = value * 10 + static_cast<unsigned>(text[i] - '0');
        if (value > ~u64{0})
            return false;
    }
    while (i < n && (text[i] == ' ' || text[i] == '\t'))
        ++i;
    if (digits == 0 || i != n)
        return false;
    out = static_cast<u64>(value);
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 4096)
        return 0;
    const char* bytes = reinterpret_cast<const char*>(data);

    u64 length = 0, expected = 0;
    const bool parsed =
        SSystem::internet::ParseContentLength(bytes, static_cast<u32>(size), length);
    nbx_test::Check(parsed == ReferenceLength(bytes, size, expected) &&
                    (!parsed || length == expected));

    // The bytes as UTF-16 units, two by two.
    SString text;
    char16_t* units = text.GetBuffer(static_cast<int>(size / 2));
    if (!units)
        return 0;
    std::memcpy(units, data, size / 2 * 2);
    text.ReleaseBuffer(static_cast<int>(size / 2));

    SString charset;
    if (SSystem::internet::ExtractCharset(text, charset)) {
        for (u32 i = 0; i < charset.GetLength(); ++i) {
            nbx_test::Check(charset.GetAt(static_cast<int>(i)) > 0x20);
        }
        nbx_test::Check(IsPartOf(charset, text));
    }
    SSystem::internet::PercentDecode(text);

    SInternetFile file;
    if (file.SetRequest(text.GetText(), u"POST") == NBX_SUCCESS) {
        const SString& path = file.GetPath();
        nbx_test::Check(path.GetLength() != 0 && path.GetAt(0) == u'/');
        nbx_test::Check(IsPartOf(file.GetScheme(), text) && IsPartOf(file.GetHost(), text) &&
                        IsPartOf(file.GetPort(), text));
    }
    NBX_IGNORE_STATUS(file.AddHeader(text.GetText()),
                      "fuzzed input may fail; only a crash or a hang is a fault");
    NBX_IGNORE_STATUS(file.SetSendData(data, static_cast<int>(size)),
                      "fuzzed input may fail; only a crash or a hang is a fault");
    const SString block = file.GetHeaderBlock();
    // At most the two lines added, each ended by one line feed (after an
    // optional CR): a header line cannot smuggle in another.
    u32 lineFeeds = 0;
    for (u32 i = 0; i < block.GetLength(); ++i) {
        const char16_t c = block.GetAt(static_cast<int>(i));
        nbx_test::Check(c != u'\r' || block.GetAt(static_cast<int>(i + 1)) == u'\n');
        lineFeeds += c == u'\n';
    }
    nbx_test::Check(lineFeeds <= 2 && (!block.GetLength() || block.GetAtFromEnd(0) == u'\n'));
    return 0;
}
