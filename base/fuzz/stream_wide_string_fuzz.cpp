// Loads fuzzed bytes into a text stream in every encoding (and detected),
// then walks the text with the token, line and number readers. Checks that
// the position never passes the length and that every reader moves on.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "base/string/stream_wide_string.h"
#include "testing/fuzz_check.h"
#include "testing/memory_file_object.h"

namespace {

using nbx_test::Check;

void Walk(EStreamWideString& s) {
    const u32 length = s.GetLength();
    EWideString out;
    while (!s.IsEnd()) {
        const u32 before = s.GetPosition();
        int kind = 0;
        s.ReadToken(out, &kind);
        Check(s.GetPosition() <= length);
        // Short of the end, a token must consume at least one character, or this loop would never
        // finish.
        Check(s.IsEnd() || s.GetPosition() > before);
    }
    s.SetPosition(0);
    while (s.SkipLine() == 0)
        Check(s.GetPosition() <= length);
    // The step grows with the position (0, 1, 2, 3, 4, 6, 8, 11), so a long text is tried from far
    // fewer starts than it has characters.
    for (u32 at = 0; at < length; at += 1 + at / 4) {
        s.SetPosition(at);
        const int radix = s.GetNumberRadix();
        Check(s.GetPosition() == at);
        Check(radix == -1 || radix == 0 || radix == 2 || radix == 8 || radix == 10 || radix == 16);
        s.ReadInteger(0);
        Check(s.GetPosition() <= length);
        s.SetPosition(at);
        // A radix of -1 is replaced by 16 before the call; 0 goes through as it is.
        s.ReadReal(radix < 0 ? 16 : radix);
        Check(s.GetPosition() <= length);
        s.SetPosition(at);
        // There is no reset between these three: each starts where the one before stopped.
        s.ReadUntil(out, u';', 0);
        s.ReadWord(out);
        s.MatchOneOf(u"+-=");
        Check(s.GetPosition() <= length);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0 || size > 1u << 16)
        return 0;
    const u32 n = static_cast<u32>(size);
    static const char* const kNames[] = {nullptr,  "shift_jis", "utf-8", "iso-2022-jp",
                                         "euc-jp", "utf-16",    "bogus"};
    // The selector byte stays part of the text. 0x80 is 128, and 128 % 7 = 2 picks utf-8; its top
    // bit also keeps the claimed length.
    const char* name = kNames[data[0] % 7];
    nbx_test::MemoryFileObject file(data, n);
    if (!(data[0] & 0x80))
        file.claimedLength = 0;  // read as a stream
    EStreamWideString s;
    Check(s.LoadText(file, name) == NBX_SUCCESS);
    Check(s.GetPosition() == 0);
    Walk(s);

    nbx_test::MemoryFileObject wide(data, n);
    Check(s.LoadWideText(wide) == NBX_SUCCESS);
    // The stream is reused, so the load must replace the old text; an odd last byte is dropped, 5
    // bytes giving 2 characters.
    Check(s.GetLength() == n / 2);
    Walk(s);

    nbx_test::MemoryFileObject ansi(data, n);
    Check(s.LoadAnsiText(ansi) == NBX_SUCCESS);
    Walk(s);
    return 0;
}
