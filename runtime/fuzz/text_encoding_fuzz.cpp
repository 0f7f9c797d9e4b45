// Bytes and text from outside through the text encodings, base64, hex and
// the escapes: no crash, no read past the input, and the promised sizes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "runtime/string/base64.h"
#include "runtime/string/hex.h"
#include "runtime/string/text_encoding.h"
#include "testing/fuzz_check.h"

namespace {

using nbx_test::Check;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace SSystem;
    const int n = static_cast<int>(size);
    const int guess = DetectEncoding(data, n);
    Check(guess >= -1 && guess <= 4);
    // FF FE is the little-endian UTF-16 byte order mark, which must win over a guess from the
    // content.
    if (size >= 2 && data[0] == 0xFF && data[1] == 0xFE)
        Check(guess == 4);

    for (int encoding = 0; encoding <= 4; ++encoding) {
        SString text;
        const int units = DecodeText(text, encoding, data, n);
        Check(units == static_cast<int>(text.GetLength()));
        // No encoding may yield more UTF-16 units than it was given bytes.
        Check(units <= n);
        // What was decoded encodes again without trouble.
        SArray<unsigned char> bytes;
        const int written = EncodeText(bytes, encoding, text.GetData(), units);
        Check(written == static_cast<int>(bytes.GetLength()));
    }

    // The bytes as UTF-16 text for the text-side readers.
    std::u16string text;
    // Little-endian pairs; an odd last byte is left out, so 5 bytes give 2 units.
    for (std::size_t i = 0; i + 1 < size; i += 2)
        text.push_back(static_cast<char16_t>(data[i] | data[i + 1] << 8));
    const int units = static_cast<int>(text.size());

    SArray<unsigned char> decoded;
    NBX_IGNORE_STATUS(DecodeBase64(decoded, text.data(), units),
                      "fuzzed input may fail; only a crash or a hang is a fault");
    // Checked even after a failed decode. The division comes first: 10 units hold two whole groups
    // of four, so at most 6 bytes.
    Check(decoded.GetLength() <= static_cast<u32>(units) / 4 * 3);
    DecodeHex(decoded, text.data(), units);
    // The hex length must follow from the count alone, whether or not the units are digits: 5
    // units give 2 bytes. The exact match also requires the base64 result in the same array to
    // have been replaced.
    Check(decoded.GetLength() == static_cast<u32>(units) / 2);

    // Bytes survive base64 and hex unchanged.
    SString coded;
    EncodeBase64(coded, data, static_cast<unsigned>(size));
    Check(!DecodeBase64(decoded, coded.GetText(), static_cast<int>(coded.GetLength())));
    Check(decoded.GetLength() == size &&
          (size == 0 || !std::memcmp(decoded.GetData(), data, size)));
    EncodeHex(coded, data, static_cast<unsigned>(size));
    // With -1 instead of a count, the end has to come from the text itself.
    DecodeHex(decoded, coded.GetText(), -1);
    Check(decoded.GetLength() == size &&
          (size == 0 || !std::memcmp(decoded.GetData(), data, size)));

    SString plain;
    NBX_IGNORE_STATUS(UnescapeText(plain, text.c_str()),
                      "fuzzed input may fail; only a crash or a hang is a fault");
    // UnescapeText gets no length, so the bound is measured up to the first zero unit: for a, 0, b
    // it is 1, although text holds 3 units.
    Check(plain.GetLength() <= std::u16string(text.c_str()).size());
    SString escaped;
    EscapeText(escaped, text.data(), units);
    Check(escaped.GetLength() >= static_cast<u32>(units));
    return 0;
}
