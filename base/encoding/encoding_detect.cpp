// Encoding names and the guess of the encoding of unknown bytes.

#include "base/encoding/encoding.h"
#include "base/encoding/encoding_internal.h"
#include "base/string/string.h"

namespace encoding_detect {
using namespace nbx::encoding;

namespace {

// The index is the encoding code that EncodingCode returns, so the order must follow the
// NBX_ENCODING constants.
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
            // Units are compared at full width: cut to a byte, a char16_t of 0x0173 would pass for
            // "s".
            u32 a = static_cast<u32>(name[k]);
            u32 b = static_cast<unsigned char>(known[k]);
            if (a >= 'A' && a <= 'Z') {
                a += 'a' - 'A';
            }
            // Stops at the first difference or at the common end. The name "utf" stops at k = 3,
            // where 0 meets "-", so nothing past its terminator is read.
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

// Clearing the lowest set bit leaves something only when a second bit is set.
bool TwoOrMore(unsigned candidates) {
    return (candidates & (candidates - 1)) != 0;
}

// Continuation bytes a UTF-8 lead byte announces: 1 plus its run of set
// bits from bit 5 down (a stray continuation byte counts as a lead too).
unsigned ContinuationsDue(unsigned byte) {
    // For 0xE3 bit 5 is set and bit 4 clear, giving 2; for 0xF0 bits 5 and 4 are set, giving 3.
    unsigned due = 1;
    for (unsigned bit = 0x20; bit != 0 && (byte & bit); bit >>= 1)
        ++due;
    return due;
}

}  // namespace
}  // namespace encoding_detect

int nbxGetEncodingCode(const char* name) {
    using namespace encoding_detect;
    return EncodingCode(name);
}
int nbxGetEncodingCode(const char16_t* name) {
    using namespace encoding_detect;
    return EncodingCode(name);
}

int nbxDetectEncodingPreferring(const unsigned char* bytes, std::size_t n, int whenAllFit) {
    using namespace encoding_detect;
    unsigned candidates = kShiftJis | kUtf8 | kIso2022Jp | kEucJp;
    bool shiftJisTrailDue = false;
    bool eucTrailDue = false;
    unsigned utf8Due = 0;
    bool escapeSeen = false;  // ESC $ B met
    // Once a single candidate is left the remaining bytes cannot change the answer, so they go
    // unread.
    for (std::size_t i = 0; i < n && TwoOrMore(candidates); ++i) {
        const unsigned byte = bytes[i];
        if (byte < 0x80) {
            // An ASCII byte may complete a Shift_JIS pair from 0x40 up, but it breaks an EUC-JP
            // pair or an unfinished UTF-8 sequence.
            if (shiftJisTrailDue && byte < 0x40)
                candidates &= ~kShiftJis;
            if (eucTrailDue)
                candidates &= ~kEucJp;
            if (utf8Due > 0)
                candidates &= ~kUtf8;
            shiftJisTrailDue = false;
            eucTrailDue = false;
            // Escapes consist of ASCII bytes and rule out no other encoding, so the sighting is
            // remembered and weighed after the loop. The length test comes before the two bytes
            // ahead are read.
            if ((candidates & kIso2022Jp) && byte == 0x1B && n - i >= 3 && bytes[i + 1] == '$' &&
                bytes[i + 2] == 'B')
                escapeSeen = true;
            continue;
        }
        candidates &= ~kIso2022Jp;
        // The flag flips with each accepted high byte: the first opens a pair, the second closes
        // it.
        if (candidates & kEucJp) {
            if (byte >= 0xA0 || byte == 0x8E || byte == 0x8F)
                eucTrailDue = !eucTrailDue;
            else
                candidates &= ~kEucJp;
        }
        if (candidates & kShiftJis) {
            // A due trail byte is judged only as a trail: in 0x93 0xFA the 0xFA is accepted,
            // though as a lead it would rule Shift_JIS out.
            if (shiftJisTrailDue) {
                if (byte > 0xFC)
                    candidates &= ~kShiftJis;
                shiftJisTrailDue = false;
            } else if (byte >= 0xF0) {
                candidates &= ~kShiftJis;
            } else if (byte <= 0x9F || byte >= 0xE0) {
                shiftJisTrailDue = true;  // 0xA0-0xDF are half-width katakana
            }
        }
        if (candidates & kUtf8)
            utf8Due = utf8Due > 0 ? utf8Due - 1 : ContinuationsDue(byte);
    }
    if ((candidates & kIso2022Jp) && escapeSeen)
        return NBX_ENCODING_ISO2022JP;
    if ((candidates & (kShiftJis | kUtf8 | kEucJp)) == (kShiftJis | kUtf8 | kEucJp))
        return whenAllFit;
    // When two candidates remain, this order decides: EUC-JP, then Shift_JIS, then UTF-8.
    if (candidates & kEucJp)
        return NBX_ENCODING_EUCJP;
    if (candidates & kShiftJis)
        return NBX_ENCODING_SHIFT_JIS;
    if (candidates & kUtf8)
        return NBX_ENCODING_UTF8;
    return -1;
}

int nbxDetectEncoding(const char* bytes, int length) {
    using namespace encoding_detect;
    // Null or empty input runs no loop step, keeps every candidate and so yields Shift_JIS.
    return nbxDetectEncodingPreferring(reinterpret_cast<const unsigned char*>(bytes),
                                       SourceLength(bytes, length), NBX_ENCODING_SHIFT_JIS);
}

int EString::DetectEncoding() const {
    // The bytes of the string, not a terminated text: a string may hold NULs.
    if (length_ > static_cast<u32>(INT_MAX)) {
        // A larger length cast to int could turn negative and be taken for "NUL-terminated", so
        // only the first INT_MAX bytes are examined.
        return nbxDetectEncoding(buffer_, INT_MAX);
    }
    return nbxDetectEncoding(buffer_, static_cast<int>(length_));
}
