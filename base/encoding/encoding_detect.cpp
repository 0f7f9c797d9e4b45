// Encoding names and the guess of the encoding of unknown bytes.
#include <bit>

#include "base/encoding/encoding.h"
#include "base/encoding/encoding_internal.h"
#include "base/string/string.h"

using namespace nbx::encoding;

namespace {

const char* const kEncodingNames[] = {"shift_jis", "utf-8", "iso-2022-jp", "euc-jp", "utf-16"};

template <class Char>
int EncodingCode(const Char* name) {
    if (!name) {
        return 0;
    }
    for (int code = 0; code < 5; ++code) {
        const char* known = kEncodingNames[code];
        std::size_t k = 0;
        for (;; ++k) {
            u32 a = static_cast<u32>(name[k]);
            u32 b = static_cast<unsigned char>(known[k]);
            if (a >= 'A' && a <= 'Z') {
                a += 'a' - 'A';
            }
            if (a != b || b == 0) {
                break;
            }
        }
        if (known[k] == 0 && name[k] == 0) {
            return code;
        }
    }
    return 0;
}

enum Candidate : unsigned { kShiftJis = 1, kUtf8 = 2, kIso2022Jp = 4, kEucJp = 8 };

}  // namespace

int nbxGetEncodingCode(const char* name) {
    return EncodingCode(name);
}
int nbxGetEncodingCode(const char16_t* name) {
    return EncodingCode(name);
}

int nbxDetectEncoding(const char* bytes, int length) {
    std::size_t n = SourceLength(bytes, length);
    auto s = reinterpret_cast<const unsigned char*>(bytes);
    unsigned possible = kShiftJis | kUtf8 | kIso2022Jp | kEucJp;
    bool eucOdd = false;      // inside an EUC-JP pair
    bool sjisTrail = false;   // a Shift_JIS trail byte is due
    unsigned utf8Due = 0;     // UTF-8 continuation bytes due
    bool escapeSeen = false;  // ESC $ B met
    for (std::size_t i = 0; i < n && std::popcount(possible) >= 2; ++i) {
        unsigned byte = s[i];
        if (byte >= 0x80) {
            if (byte > 0x9F || byte == 0x8E || byte == 0x8F) {
                possible &= ~kIso2022Jp;
                eucOdd = !eucOdd;
            } else {
                possible &= ~(kIso2022Jp | kEucJp);
            }
            if (sjisTrail) {
                if (byte >= 0xFD) {
                    possible &= ~kShiftJis;
                }
                sjisTrail = false;
            } else {
                if (byte >= 0xF0) {
                    possible &= ~kShiftJis;
                }
                if (byte <= 0x9F || byte >= 0xE0) {
                    sjisTrail = true;
                }
            }
            if (possible & kUtf8) {
                if (utf8Due > 0) {
                    --utf8Due;
                } else {
                    // 1 plus the run of one bits from bit 5 down.
                    utf8Due = 1;
                    for (unsigned bit = 0x20; bit != 0 && (byte & bit); bit >>= 1) {
                        ++utf8Due;
                    }
                }
            }
        } else {
            if (sjisTrail && byte < 0x40) {
                possible &= ~kShiftJis;
            }
            if (eucOdd) {
                possible &= ~kEucJp;
            }
            if (utf8Due > 0) {
                possible &= ~kUtf8;
            }
            eucOdd = false;
            sjisTrail = false;
            if ((possible & kIso2022Jp) && byte == 0x1B && n - i >= 3 && s[i + 1] == '$' &&
                s[i + 2] == 'B') {
                escapeSeen = true;
            }
        }
    }
    if ((possible & kIso2022Jp) && escapeSeen) {
        return NBX_ENCODING_ISO2022JP;
    }
    if ((possible | kIso2022Jp) == (kShiftJis | kUtf8 | kIso2022Jp | kEucJp)) {
        return NBX_ENCODING_SHIFT_JIS;
    }
    if (possible & kEucJp) {
        return NBX_ENCODING_EUCJP;
    }
    if (!(possible & kShiftJis)) {
        return (possible & kUtf8) ? NBX_ENCODING_UTF8 : -1;
    }
    return NBX_ENCODING_SHIFT_JIS;
}

int EString::DetectEncoding() const {
    // The bytes of the string, not a terminated text: a string may hold NULs.
    if (length_ > static_cast<u32>(INT_MAX)) {
        return nbxDetectEncoding(buffer_, INT_MAX);
    }
    return nbxDetectEncoding(buffer_, static_cast<int>(length_));
}
