// Numbers written into strings and scanned out of them.
#include <cmath>

#include "base/string/string.h"
#include "base/system/memory.h"

namespace {

// Digit value of "0"-"9", "A"-"F" and "a"-"f", or -1.
int NumberDigitValue(char16_t c) {
    if (c >= u'0' && c <= u'9')
        return c - u'0';
    if (c >= u'A' && c <= u'F')
        return c - u'A' + 10;
    if (c >= u'a' && c <= u'f')
        return c - u'a' + 10;
    return -1;
}

// Writes the decimal digits of value at out (at least one digit); returns the
// count.
u32 WriteDecimal(char16_t* out, u64 value) {
    // Twenty digits hold the largest u64, 18446744073709551615. The digits come out lowest first
    // and are reversed below. No terminator is written; the callers add it.
    char16_t digits[20];
    u32 n = 0;
    do {
        digits[n++] = static_cast<char16_t>(u'0' + value % 10);
        value /= 10;
    } while (value);
    for (u32 i = 0; i < n; ++i)
        out[i] = digits[n - 1 - i];
    return n;
}

u32 WriteDecimal(char* out, u64 value) {
    char16_t wide[20];
    const u32 n = WriteDecimal(wide, value);
    for (u32 i = 0; i < n; ++i)
        out[i] = static_cast<char>(wide[i]);
    return n;
}

}  // namespace

EString& EString::SetHexNumber(u64 value) {
    static const char kDigits[] = "0123456789ABCDEF";
    AllocBuffer(32);
    if (!buffer_)
        return *this;
    // Only the low 32 bits are written, padded to 8 digits: 0x1A2B gives "00001A2B". The shift
    // runs from 28 down to 0, so the highest digit comes first.
    const u32 low = static_cast<u32>(value);
    for (int i = 0; i < 8; ++i)
        buffer_[i] = kDigits[(low >> (28 - 4 * i)) & 0xF];
    buffer_[8] = 0;
    length_ = 8;
    return *this;
}

EString& EString::SetRealNumber(double value) {
    // The longest result is a sign, 10 whole digits, the point and 9 decimals, 21 characters in
    // all, so the writes below need no further checks.
    AllocBuffer(32);
    if (!buffer_)
        return *this;
    u32 n = 0;
    if (value < 0) {
        buffer_[n++] = '-';
        value = -value;
    }
    // The scaled value must fit a signed 64-bit integer; NaN and values out
    // of that range are written as "0.0".
    const double scaled = value * 1e9 + 0.5;
    // The test is negated so that NaN, for which every comparison is false, also ends up here.
    if (!(scaled < 9223372036854775808.0)) {
        buffer_[n++] = '0';
        buffer_[n++] = '.';
        buffer_[n++] = '0';
        buffer_[n] = 0;
        length_ = n;
        return *this;
    }
    // The whole part is taken after rounding to nine decimals, so a carry reaches it: 1.9999999999
    // scales to about 2000000000.4 and gives 2.
    const i64 whole = static_cast<i64>(scaled) / 1000000000;
    n += WriteDecimal(buffer_ + n, static_cast<u64>(whole));
    buffer_[n++] = '.';
    double fraction = (value - static_cast<double>(whole)) * 1e9 + 0.5;
    // After such a carry the difference is slightly negative and the added half brings it back to
    // about zero; rounding errors below that are cut off here.
    if (!(fraction >= 0))
        fraction = 0;
    i64 f = static_cast<i64>(fraction < 999999999.0 ? fraction : 999999999.0);
    i64 scale = 1000000000;
    // Stops once the rest is 0, so no trailing zeros are written: 500000000 gives "5" and 50000000
    // gives "05". A whole number ends with its point.
    for (int digit = 0; digit < 9 && f != 0; ++digit) {
        scale /= 10;
        const i64 d = f / scale;
        buffer_[n++] = static_cast<char>('0' + d);
        f -= d * scale;
    }
    buffer_[n] = 0;
    length_ = n;
    return *this;
}

EWideString& EWideString::SetNumber(i64 value) {
    AllocBuffer(32);
    if (!buffer_)
        return *this;
    u32 n = 0;
    u64 magnitude = static_cast<u64>(value);
    if (value < 0) {
        buffer_[n++] = u'-';
        // Negating in unsigned arithmetic also works for the smallest i64, whose magnitude does
        // not fit an i64.
        magnitude = 0 - magnitude;
    }
    n += WriteDecimal(buffer_ + n, magnitude);
    buffer_[n] = 0;
    length_ = n;
    return *this;
}

i32 EWideString::ToInteger(int radix, bool signAllowed, bool* error) const {
    if (error)
        *error = false;
    // Starting at 0x80000000 makes a scan without digits yield that value;
    // with an even radix the first digit shifts it out.
    u32 accumulator = 0x80000000u;
    u32 digits = 0;
    bool negative = false;
    bool signSeen = false;
    bool failed = false;
    for (u32 i = 0; i < length_; ++i) {
        const char16_t c = buffer_[i];
        const int d = NumberDigitValue(c);
        if (d >= 0) {
            // A digit too large for the radix is an error, but the value so far is still returned:
            // "12A" in radix 10 gives 12 with the error set. Any other foreign character, as in
            // "12px", just ends the scan.
            if (d >= radix) {
                failed = true;
                break;
            }
            // Wraps modulo 2^32 without setting the error, so "FFFFFFFF" in radix 16 comes back as
            // -1.
            accumulator = accumulator * static_cast<u32>(radix) + static_cast<u32>(d);
            ++digits;
        } else if ((c == u'+' || c == u'-') && signAllowed && !signSeen && digits == 0) {
            signSeen = true;
            negative = c == u'-';
        } else if (c <= 0x20) {
            // Spaces and control characters are skipped anywhere, even between digits: "1 234"
            // reads as 1234.
            continue;
        } else {
            break;
        }
    }
    if (digits == 0) {
        failed = true;
        accumulator = 0x80000000u;
    }
    if (failed && error)
        *error = true;
    if (negative)
        accumulator = 0 - accumulator;
    return static_cast<i32>(accumulator);
}

// Reads the radix from a suffix after the digits: "1Fh" gives 16, "17o" gives 8, and anything else
// with a digit gives 10. The letters A to F count as digits, so "FF" alone also gives 10.
// ToInteger stops at such a suffix without an error, so it can scan the same string with this
// radix.
int EWideString::DetectRadix(bool pointAllowed) const {
    bool digit = false;
    bool signSeen = false;
    bool pointSeen = false;
    for (u32 i = 0; i < length_; ++i) {
        const char16_t c = buffer_[i];
        if (NumberDigitValue(c) >= 0) {
            digit = true;
        } else if ((c == u'+' || c == u'-') && !signSeen && !digit) {
            signSeen = true;
        } else if (c == u'.' && pointAllowed && !pointSeen) {
            pointSeen = true;
        } else if (c <= 0x20) {
            continue;
        } else {
            if (!digit)
                return -1;
            if (c == u'H' || c == u'h')
                return 16;
            if (c == u'O' || c == u'o')
                return 8;
            return 10;
        }
    }
    return digit ? 10 : -1;
}

double EWideString::ToReal(int radix, bool* error) const {
    if (error)
        *error = false;
    double sum = 0;
    u32 digits = 0;
    u32 fractionDigits = 0;
    bool point = false;
    bool negative = false;
    bool signSeen = false;
    bool failed = false;
    for (u32 i = 0; i < length_; ++i) {
        const char16_t c = buffer_[i];
        const int d = NumberDigitValue(c);
        if (d >= 0) {
            // There is no exponent form: in radix 10 the 'E' of "1E5" is a digit too large, so the
            // result is 1 with the error set.
            if (d >= radix) {
                failed = true;
                break;
            }
            if (point) {
                ++fractionDigits;
                // Each digit after the point is divided by its own power of the radix: "2.25" adds
                // 2/10 and 5/100, and "A.8" in radix 16 gives 10.5.
                sum += d / std::pow(static_cast<double>(radix), fractionDigits);
            } else {
                sum = sum * radix + d;
            }
            ++digits;
        } else if ((c == u'+' || c == u'-') && !signSeen && digits == 0) {
            signSeen = true;
            negative = c == u'-';
        } else if (c == u'.' && !point) {
            point = true;
        } else if (c <= 0x20) {
            continue;
        } else {
            break;
        }
    }
    if (digits == 0)
        failed = true;
    if (failed && error)
        *error = true;
    return negative ? -sum : sum;
}

EWideString& EWideString::TrimLeft() {
    u32 skip = 0;
    while (skip < length_ && buffer_[skip] <= 0x20)
        ++skip;
    if (skip == 0)
        return *this;
    // A borrowed text is never written: take a copy of our own first.
    if (IsBorrowed())
        AllocBuffer(length_);
    // A failed copy has set length_ to 0, so this test must come before the rest is worked out
    // from it.
    if (!buffer_)
        return *this;
    const u32 rest = length_ - skip;
    // Source and target overlap, so this has to be a move. With two leading spaces in "  ab", skip
    // and rest are both 2.
    nbxMoveMemory(buffer_, buffer_ + skip, static_cast<std::size_t>(rest) * sizeof(char16_t));
    length_ = rest;
    buffer_[rest] = 0;
    return *this;
}
