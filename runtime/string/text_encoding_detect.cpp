// Guessing the encoding of unlabelled bytes. Unlike the base library's guess
// it knows the UTF-16 mark and prefers UTF-8 when every candidate fits.
#include <cstring>

#include "runtime/string/text_encoding.h"

namespace SSystem {

namespace {

enum : unsigned {
    kShiftJIS = 1,
    kUTF8 = 2,
    kISO2022JP = 4,
    kEUCJP = 8,
};

bool TwoOrMore(unsigned candidates) {
    return (candidates & (candidates - 1)) != 0;
}

// Continuation bytes a UTF-8 lead byte announces: 1 plus its run of set
// bits from bit 5 down (a stray continuation byte counts as a lead too).
int ContinuationsDue(unsigned byte) {
    int due = 1;
    for (unsigned bit = 0x20; bit && (byte & bit); bit >>= 1)
        ++due;
    return due;
}

}  // namespace

int DetectEncoding(const unsigned char* bytes, int length) {
    if (!bytes)
        return kEncodingUnknown;
    const std::size_t n = length < 0 ? std::strlen(reinterpret_cast<const char*>(bytes))
                                     : static_cast<std::size_t>(length);
    if (n >= 2 && bytes[0] == 0xFF && bytes[1] == 0xFE)
        return kEncodingUTF16;

    unsigned candidates = kShiftJIS | kUTF8 | kISO2022JP | kEUCJP;
    bool shiftJISTrailDue = false;
    bool eucTrailDue = false;
    int utf8Due = 0;
    bool sawEscDollarB = false;

    for (std::size_t i = 0; i < n && TwoOrMore(candidates); ++i) {
        const unsigned byte = bytes[i];
        if (byte < 0x80) {
            if (shiftJISTrailDue) {
                if (byte < 0x40)
                    candidates &= ~kShiftJIS;
                shiftJISTrailDue = false;
            }
            if (eucTrailDue) {
                candidates &= ~kEUCJP;
                eucTrailDue = false;
            }
            if (utf8Due > 0)
                candidates &= ~kUTF8;
            if ((candidates & kISO2022JP) && byte == 0x1B && i + 2 < n && bytes[i + 1] == '$' &&
                bytes[i + 2] == 'B')
                sawEscDollarB = true;
            continue;
        }

        candidates &= ~kISO2022JP;
        if (candidates & kEUCJP) {
            if (byte >= 0xA0 || byte == 0x8E || byte == 0x8F)
                eucTrailDue = !eucTrailDue;
            else
                candidates &= ~kEUCJP;
        }
        if (candidates & kShiftJIS) {
            if (shiftJISTrailDue) {
                if (byte > 0xFC)
                    candidates &= ~kShiftJIS;
                shiftJISTrailDue = false;
            } else if (byte >= 0xF0) {
                candidates &= ~kShiftJIS;
            } else if (byte <= 0x9F || byte >= 0xE0) {
                shiftJISTrailDue = true;  // 0xA0-0xDF are half-width katakana
            }
        }
        if (candidates & kUTF8) {
            if (utf8Due > 0)
                --utf8Due;
            else
                utf8Due = ContinuationsDue(byte);
        }
    }

    if ((candidates & kISO2022JP) && sawEscDollarB)
        return kEncodingISO2022JP;
    if ((candidates & (kShiftJIS | kUTF8 | kEUCJP)) == (kShiftJIS | kUTF8 | kEUCJP))
        return kEncodingUTF8;
    if (candidates & kEUCJP)
        return kEncodingEUCJP;
    if (candidates & kShiftJIS)
        return kEncodingShiftJIS;
    if (candidates & kUTF8)
        return kEncodingUTF8;
    return kEncodingUnknown;
}

}  // namespace SSystem
