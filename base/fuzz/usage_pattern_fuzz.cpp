// Parses fuzzed usage patterns and runs them over fuzzed texts: match with
// captures, search in each mode, and replace. Checks that the cursor rules
// hold: a failed match and every search leave the position where it was, a
// match ends inside the text, and the captures are real substrings.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "base/string/stream_wide_string.h"
#include "testing/fuzz_check.h"

namespace {

// Bytes become characters; the top sixteen stand for kana, so that classes
// and words meet characters above 127.
std::vector<char16_t> Characters(const std::uint8_t* data, std::size_t size) {
    std::vector<char16_t> text;
    text.reserve(size + 1);
    for (std::size_t i = 0; i < size; ++i)
        text.push_back(data[i] >= 0xF0 ? static_cast<char16_t>(0x3040 + data[i]) : data[i]);
    text.push_back(0);
    return text;
}

bool IsSubstring(const EWideString& part, const EWideString& whole) {
    const u32 n = part.GetLength();
    if (n == 0)
        return true;
    for (u32 at = 0; at + n <= whole.GetLength(); ++at) {
        if (part.Compare(whole.Middle(at, static_cast<i32>(n))) == 0)
            return true;
    }
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2)
        return 0;
    // First byte: the search mode and the start position; then the pattern
    // up to the first NUL, then the text.
    const std::uint8_t control = data[0];
    ++data;
    --size;
    std::size_t split = 0;
    while (split < size && data[split] != 0)
        ++split;
    const std::size_t patternSize = split < 512 ? split : 512;
    const std::size_t textStart = split < size ? split + 1 : size;
    const std::size_t textSize = size - textStart < 1024 ? size - textStart : 1024;

    const std::vector<char16_t> patternChars = Characters(data, patternSize);
    const std::vector<char16_t> textChars = Characters(data + textStart, textSize);
    const EWideString patternText(patternChars.data(), static_cast<i32>(patternSize));
    const EWideString text(textChars.data(), static_cast<i32>(textSize));
    const int mode = 4 + control % 3;
    const u32 start = (control >> 2) % (static_cast<u32>(textSize) + 1);

    EStreamWideString stream(text);
    stream.SetPosition(start);

    // Match with captures.
    {
        EStreamWideString pattern(patternText);
        EString message;
        EObjArray<EWideString> captures;
        const char* result = stream.MatchUsage(pattern, message, &captures);
        if (result) {
            nbx_test::Check(stream.GetPosition() == start);
        } else {
            nbx_test::Check(stream.GetPosition() >= start &&
                            stream.GetPosition() <= stream.GetLength());
            for (u32 i = 0; i < captures.GetCount(); ++i) {
                nbx_test::Check(IsSubstring(*captures.GetAt(i), text));
            }
        }
        stream.SetPosition(start);
    }

    // Search.
    {
        EStreamWideString pattern(patternText);
        const i32 found = stream.FindUsage(pattern, mode);
        nbx_test::Check(stream.GetPosition() == start);
        nbx_test::Check(found == -1 || (found >= static_cast<i32>(start) &&
                                        static_cast<u32>(found) <= stream.GetLength()));
    }

    // Replace (only for short texts: each match may repeat the captures).
    if (textSize <= 256) {
        EStreamWideString pattern(patternText);
        EWideString out;
        NBX_IGNORE_STATUS(stream.ReplaceUsage(out, pattern, u"<%0%|%1%%%>", mode),
                          "fuzzed input may fail; only a crash or a hang is a fault");
        nbx_test::Check(stream.GetPosition() == start);
    }
    return 0;
}
