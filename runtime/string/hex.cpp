// Hexadecimal coding of bytes.
#include "runtime/string/hex.h"

namespace SSystem {

namespace {

constexpr char16_t kDigits[] = u"0123456789ABCDEF";

// Both letter cases are accepted. Any other character counts as 0 instead of being reported, so
// "4G" decodes to 0x40.
unsigned NibbleOf(char16_t unit) {
    if (unit >= u'0' && unit <= u'9')
        return unit - u'0';
    if (unit >= u'A' && unit <= u'F')
        return unit - u'A' + 10;
    if (unit >= u'a' && unit <= u'f')
        return unit - u'a' + 10;
    return 0;
}

}  // namespace

int EncodeHex(SString& out, const unsigned char* bytes, unsigned count) {
    if (!bytes)
        count = 0;
    // Doubled in 64 bits, since a count of 0x80000000 would wrap to 0 in 32 bits and pass the
    // length check.
    const u64 size = 2 * static_cast<u64>(count);
    if (size > kMaxStringLength) {
        NBX_IGNORE_STATUS(out.Assign(nullptr), "freeing never fails");
        return 0;
    }
    char16_t* p = out.GetBuffer(static_cast<int>(size));
    if (!p) {
        NBX_IGNORE_STATUS(out.Assign(nullptr), "freeing never fails");
        return 0;
    }
    // High nibble first: 0x3A becomes "3A".
    for (unsigned i = 0; i < count; ++i) {
        *p++ = kDigits[bytes[i] >> 4];
        *p++ = kDigits[bytes[i] & 15];
    }
    out.ReleaseBuffer(static_cast<int>(size));
    return 0;
}

int DecodeHex(SArray<unsigned char>& out, const char16_t* text, int length) {
    u64 n = 0;
    if (text) {
        if (length >= 0) {
            n = static_cast<u64>(length);
        } else {
            while (text[n])
                ++n;
        }
    }
    // An odd last character is dropped: "ABC" has n = 3, so count is 1 and only 0xAB comes out.
    const u64 count = n / 2;
    NBX_IGNORE_STATUS(out.SetLength(0), "the text or array is empty either way");
    if (count > kMaxArrayLength || !out.Reserve(static_cast<u32>(count)) ||
        !out.SetLength(static_cast<u32>(count))) {
        // Too long a text or failed memory leaves out empty and still returns 0, so the result
        // does not tell this from an empty text.
        out.RemoveAll();
        return 0;
    }
    unsigned char* p = out.GetData();
    for (u64 i = 0; i < count; ++i)
        p[i] = static_cast<unsigned char>(NibbleOf(text[2 * i]) << 4 | NibbleOf(text[2 * i + 1]));
    return 0;
}

}  // namespace SSystem
