// Base64 coding. Both directions size their output once and then run a
// tight loop over whole groups; the decoder leaves that loop for blanks,
// padding and errors.
#include "runtime/string/base64.h"

#include <cstring>

namespace SSystem {

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

constexpr signed char kInvalid = -1;
constexpr signed char kPad = 64;

struct DecodeTable {
    signed char value[128];
    constexpr DecodeTable() : value() {
        for (auto& v : value)
            v = kInvalid;
        for (int i = 0; i < 64; ++i)
            value[static_cast<unsigned char>(kAlphabet[i])] = static_cast<signed char>(i);
        value[static_cast<unsigned char>('=')] = kPad;
    }
};
constexpr DecodeTable kDecode;

// 0-63 for an alphabet character, kPad for '=', kInvalid for the rest.
inline int ValueOf(char16_t unit) {
    return unit < 128 ? kDecode.value[unit] : kInvalid;
}

// Two output characters per 12 bits of input, as the units they are in
// memory, so that a group of three bytes is written with two stores.
struct PairTable {
    char16_t units[4096][2];
    constexpr PairTable() : units() {
        for (int i = 0; i < 4096; ++i) {
            units[i][0] = static_cast<char16_t>(kAlphabet[i >> 6]);
            units[i][1] = static_cast<char16_t>(kAlphabet[i & 63]);
        }
    }
};
constexpr PairTable kPairs;

// The value of a character already shifted to its place in a group, per
// place; characters that the fast loop must not take have bit 31 set.
constexpr u32 kNotFast = 0x80000000u;
struct PlaceTables {
    u32 place[4][256];
    constexpr PlaceTables() : place() {
        for (int k = 0; k < 4; ++k) {
            for (int c = 0; c < 256; ++c) {
                const int v = c < 128 ? kDecode.value[c] : kInvalid;
                place[k][c] = v < 0 || v > 63 ? kNotFast : static_cast<u32>(v) << (18 - 6 * k);
            }
        }
    }
};
constexpr PlaceTables kPlaces;

}  // namespace

void EncodeBase64(SString& out, const unsigned char* bytes, unsigned count) {
    if (!bytes)
        count = 0;
    const u64 size = (static_cast<u64>(count) + 2) / 3 * 4;
    if (size > kMaxStringLength) {
        NBX_IGNORE_STATUS(out.Assign(nullptr), "freeing never fails");
        return;
    }
    char16_t* p = out.GetBuffer(static_cast<int>(size));
    if (!p) {
        NBX_IGNORE_STATUS(out.Assign(nullptr), "freeing never fails");
        return;
    }
    u64 i = 0;
    for (; i + 3 <= count; i += 3, p += 4) {
        const u32 v = u32{bytes[i]} << 16 | u32{bytes[i + 1]} << 8 | bytes[i + 2];
        std::memcpy(p, kPairs.units[v >> 12], sizeof kPairs.units[0]);
        std::memcpy(p + 2, kPairs.units[v & 0xFFF], sizeof kPairs.units[0]);
    }
    const u64 rest = count - i;
    if (rest) {
        const u32 v = u32{bytes[i]} << 16 | (rest == 2 ? u32{bytes[i + 1]} << 8 : 0);
        p[0] = static_cast<char16_t>(kAlphabet[v >> 18]);
        p[1] = static_cast<char16_t>(kAlphabet[(v >> 12) & 63]);
        p[2] = rest == 2 ? static_cast<char16_t>(kAlphabet[(v >> 6) & 63]) : u'=';
        p[3] = u'=';
    }
    out.ReleaseBuffer(static_cast<int>(size));
}

bool DecodeBase64(SArray<unsigned char>& out, const char16_t* text, int length) {
    u64 n = 0;
    if (text) {
        if (length >= 0) {
            n = static_cast<u64>(length);
        } else {
            while (text[n])
                ++n;
        }
    }
    // Every group of four characters gives at most three bytes.
    const u64 room = n / 4 * 3;
    NBX_IGNORE_STATUS(out.SetLength(0), "the text or array is empty either way");
    if (room > kMaxArrayLength || !out.Reserve(static_cast<u32>(room)) ||
        !out.SetLength(static_cast<u32>(room))) {
        out.RemoveAll();
        return true;
    }
    unsigned char* const begin = out.GetData();
    unsigned char* p = begin;
    bool failed = false;
    u64 i = 0;
    while (i < n) {
        // Whole groups of four alphabet characters.
        while (i + 4 <= n) {
            const char16_t a = text[i];
            const char16_t b = text[i + 1];
            const char16_t c = text[i + 2];
            const char16_t d = text[i + 3];
            if ((a | b | c | d) > 0xFF)
                break;
            const u32 v = kPlaces.place[0][a] | kPlaces.place[1][b] | kPlaces.place[2][c] |
                          kPlaces.place[3][d];
            if (v & kNotFast)  // padding, blanks and invalid characters
                break;
            p[0] = static_cast<unsigned char>(v >> 16);
            p[1] = static_cast<unsigned char>(v >> 8);
            p[2] = static_cast<unsigned char>(v);
            p += 3;
            i += 4;
        }
        // Blanks between groups.
        while (i < n && text[i] <= 0x20)
            ++i;
        if (i == n)
            break;
        // One group the fast loop could not take: padding, an invalid
        // character or the end of the text inside it.
        u32 v = 0;
        int pads = 0;
        int taken = 0;
        for (; taken < 4 && i < n; ++taken, ++i) {
            const int value = ValueOf(text[i]);
            if (value == kInvalid)
                break;
            if (value == kPad)
                ++pads;
            v = v << 6 | static_cast<u32>(value & 63);
        }
        if (taken < 4) {
            failed = true;
            break;
        }
        *p++ = static_cast<unsigned char>(v >> 16);
        if (pads == 0) {
            *p++ = static_cast<unsigned char>(v >> 8);
            *p++ = static_cast<unsigned char>(v);
            continue;
        }
        if (pads == 1)
            *p++ = static_cast<unsigned char>(v >> 8);
        break;
    }
    NBX_IGNORE_STATUS(out.SetLength(static_cast<u32>(p - begin)), "shortening never fails");
    return failed;
}

}  // namespace SSystem
