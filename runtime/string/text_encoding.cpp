// SString text to and from bytes, through the base library's converters.
#include "runtime/string/text_encoding.h"

#include <climits>
#include <cstring>

#include "base/encoding/encoding.h"

namespace SSystem {

namespace {

// Converts text to bytes and back by encoding code. EncodeText and DecodeText measure the input,
// then pick a converter; UTF-16 is built and read here, while the other encodings go through a
// converter run twice, first to count and then to write. Failures empty the output and return 0.
// The names stand in the order of their codes, since GetEncodingCode returns the index, and in
// lower case, since only the caller's name is folded.
const char16_t* const kEncodingNames[] = {u"shift_jis", u"utf-8", u"iso-2022-jp", u"euc-jp",
                                          u"utf-16"};

char16_t FoldAscii(char16_t unit) {
    return unit >= u'A' && unit <= u'Z' ? static_cast<char16_t>(unit + 0x20) : unit;
}

// Units of a text; a negative length measures up to the terminator. The
// converters take int lengths, so a longer text is reported as too long.
[[nodiscard]] bool TextLength(const char16_t* text, int length, int* n) {
    if (length >= 0) {
        *n = length;
        return true;
    }
    std::size_t k = 0;
    while (text[k]) {
        // INT_MAX units still pass; one more fails here, before the cast below could overflow.
        if (++k > static_cast<std::size_t>(INT_MAX))
            return false;
    }
    *n = static_cast<int>(k);
    return true;
}

[[nodiscard]] bool ByteLength(const unsigned char* bytes, int length, int* n) {
    if (length >= 0) {
        *n = length;
        return true;
    }
    // A zero byte ends the count, so UTF-16 bytes need an explicit length: FF FE 41 00 would
    // measure 3.
    const std::size_t k = std::strlen(reinterpret_cast<const char*>(bytes));
    if (k > static_cast<std::size_t>(INT_MAX))
        return false;
    *n = static_cast<int>(k);
    return true;
}

// out holds exactly n bytes (its buffer reused when large enough).
[[nodiscard]] bool SizeBytes(SArray<unsigned char>& out, u64 n) {
    if (n > kMaxArrayLength)
        return false;
    NBX_IGNORE_STATUS(out.SetLength(0), "the text or array is empty either way");
    return out.Reserve(static_cast<u32>(n)) && out.SetLength(static_cast<u32>(n));
}

// Empties out and gives the 0 that callers return directly, so a failure leaves no earlier
// contents behind.
[[nodiscard]] int FailBytes(SArray<unsigned char>& out) {
    out.RemoveAll();
    return 0;
}

[[nodiscard]] int FailText(SString& out) {
    if (!out.IsNull())
        NBX_IGNORE_STATUS(out.SetLength(0), "the text or array is empty either way");
    return 0;
}

using Encoder = int (*)(const char16_t*, int, char*, int);
using Decoder = int (*)(const char*, int, char16_t*, int);

// Counts, sizes the output exactly, then converts.
[[nodiscard]] int EncodeCounted(SArray<unsigned char>& out, Encoder encoder, const char16_t* text,
                                int n) {
    // A null buffer of size 0 makes the converter count without writing; the second call gets
    // exactly that much room.
    const int count = encoder(text, n, nullptr, 0);
    // Counting stops at INT_MAX, which is beyond any array.
    if (count < 0 || !SizeBytes(out, static_cast<u64>(count)))
        return FailBytes(out);
    if (count == 0)
        return 0;
    const int written = encoder(text, n, reinterpret_cast<char*>(out.GetData()), count);
    NBX_IGNORE_STATUS(out.SetLength(static_cast<u32>(written)), "never more than counted");
    return written;
}

[[nodiscard]] int DecodeCounted(SString& out, Decoder decoder, const unsigned char* bytes, int n) {
    const char* source = reinterpret_cast<const char*>(bytes);
    const int count = decoder(source, n, nullptr, 0);
    if (count < 0 || static_cast<u64>(count) > kMaxStringLength)
        return FailText(out);
    // Runs for a count of 0 too, with the second conversion skipped, so out ends with length 0
    // whatever it held.
    char16_t* buffer = out.GetBuffer(count);
    if (!buffer)
        return FailText(out);
    const int written = count ? decoder(source, n, buffer, count) : 0;
    out.ReleaseBuffer(written);
    return written;
}

[[nodiscard]] int EncodeUTF16(SArray<unsigned char>& out, const char16_t* text, int n) {
    // Two bytes per unit plus the mark: 3 units take 8 bytes and an empty text takes 2. The sum is
    // 64-bit because doubling a large int would overflow, and the INT_MAX check keeps the returned
    // count valid.
    const u64 bytes = 2 * static_cast<u64>(n) + 2;
    if (bytes > INT_MAX || !SizeBytes(out, bytes))
        return FailBytes(out);
    unsigned char* p = out.GetData();
    *p++ = 0xFF;  // the byte-order mark U+FEFF, little-endian
    *p++ = 0xFE;
    // Low byte first, by mask and shift, so the result does not depend on the machine's byte
    // order: U+3042 becomes 42 30.
    for (int i = 0; i < n; ++i) {
        *p++ = static_cast<unsigned char>(text[i] & 0xFF);
        *p++ = static_cast<unsigned char>(text[i] >> 8);
    }
    return static_cast<int>(bytes);
}

[[nodiscard]] int DecodeUTF16(SString& out, const unsigned char* bytes, int n) {
    // The division drops an odd last byte. FF FE 41 00 42 is 5 bytes, so 2 units, and 1 after the
    // mark.
    int units = n / 2;
    if (units > 0 && bytes[0] == 0xFF && bytes[1] == 0xFE) {
        bytes += 2;  // a little-endian mark is dropped; FE FF is taken as text
        --units;
    }
    char16_t* buffer = out.GetBuffer(units);
    if (!buffer)
        return FailText(out);
    for (int i = 0; i < units; ++i)
        buffer[i] = static_cast<char16_t>(bytes[2 * i] | bytes[2 * i + 1] << 8);
    out.ReleaseBuffer(units);
    return units;
}

}  // namespace

int GetEncodingCode(const char16_t* name) {
    if (!name)
        return kEncodingUnknown;
    for (int code = 0; code < 5; ++code) {
        const char16_t* known = kEncodingNames[code];
        std::size_t i = 0;
        // A name that ends early differs from known[i] here, so the loop never reads past its
        // terminator.
        while (known[i] && FoldAscii(name[i]) == known[i])
            ++i;
        // Both must end together: utf-16x runs through all of utf-16 but still has an x left.
        if (!known[i] && !name[i])
            return code;
    }
    return kEncodingUnknown;
}

int EncodeText(SArray<unsigned char>& out, int encoding, const char16_t* text, int length) {
    int n = 0;
    if (!text || !TextLength(text, length, &n))
        return FailBytes(out);
    switch (encoding) {
        case kEncodingShiftJIS:
            return EncodeCounted(out, nbxUTF16ToShiftJIS, text, n);
        case kEncodingISO2022JP:
            return EncodeCounted(out, nbxUTF16ToISO2022JP, text, n);
        case kEncodingEUCJP:
            return EncodeCounted(out, nbxUTF16ToEUCJP, text, n);
        case kEncodingUTF16:
            return EncodeUTF16(out, text, n);
        default:
            return EncodeCounted(out, nbxUTF16ToUTF8, text, n);
    }
}

int DecodeText(SString& out, int encoding, const unsigned char* bytes, int length) {
    int n = 0;
    if (!bytes || !ByteLength(bytes, length, &n))
        return FailText(out);
    switch (encoding) {
        case kEncodingShiftJIS:
            return DecodeCounted(out, nbxShiftJISToUTF16, bytes, n);
        case kEncodingISO2022JP:
            return DecodeCounted(out, nbxISO2022JPToUTF16, bytes, n);
        case kEncodingEUCJP:
            return DecodeCounted(out, nbxEUCJPToUTF16, bytes, n);
        case kEncodingUTF16:
            return DecodeUTF16(out, bytes, n);
        default:
            return DecodeCounted(out, nbxUTF8ToUTF16, bytes, n);
    }
}

}  // namespace SSystem
