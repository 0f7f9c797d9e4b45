// SString: numbers written into the string's own buffer and read back.
#include <cstdint>

#include "runtime/string/string.h"

namespace SSystem {

namespace {

char16_t DigitUnit(u32 digit) {
    return static_cast<char16_t>(digit < 10 ? u'0' + digit : u'A' + digit - 10);
}

// Value of a digit unit ('0'-'9', 'A'-'F', 'a'-'f'), or -1.
int DigitValue(char16_t unit) {
    if (unit >= u'0' && unit <= u'9')
        return unit - u'0';
    if (unit >= u'A' && unit <= u'F')
        return unit - u'A' + 10;
    if (unit >= u'a' && unit <= u'f')
        return unit - u'a' + 10;
    return -1;
}

bool IsNumberBlank(char16_t unit) {
    return unit <= 0x20;
}

// Scaled values at or above 2^63 do not fit the integer part.
constexpr double kTwoTo63 = 9223372036854775808.0;
// The fraction is built in a 64-bit integer: at most 18 digits at once.
constexpr int kMaxFractionScaleDigits = 18;

}  // namespace

bool SString::SetInteger(i64 value, int width, int radix) {
    if (radix < 2 || radix > 36)
        return false;
    if (!GrowExact(width > 70 ? u64(width) + 1 : 72))
        return false;
    u32 sign = 0;
    // The magnitude as unsigned, so that the most negative value works too.
    u64 magnitude = static_cast<u64>(value);
    if (value < 0) {
        data_[0] = u'-';
        sign = 1;
        magnitude = u64{0} - magnitude;
    }
    u32 count;
    if (width > 0) {
        count = static_cast<u32>(width) - sign;
    } else {
        count = 1;
        const u64 r = static_cast<u64>(radix);
        for (u64 power = r; power <= magnitude; power *= r) {
            ++count;
            if (power > UINT64_MAX / r)
                break;  // the next power would wrap
        }
    }
    length_ = sign + count;
    Terminate();
    for (u32 i = length_; i > sign; --i) {
        data_[i - 1] = DigitUnit(static_cast<u32>(magnitude % static_cast<u64>(radix)));
        magnitude /= static_cast<u64>(radix);
    }
    return true;
}

bool SString::SetHex(u64 value, int digits) {
    if (!GrowExact(digits >= 32 ? u64(digits) + 1 : 40))
        return false;
    u32 count = static_cast<u32>(digits);
    if (digits < 1) {
        count = 1;
        while (count < 16 && (value >> (4 * count)) != 0)
            ++count;
    }
    length_ = count;
    Terminate();
    for (u32 i = 0; i < count; ++i) {
        const u32 nibble = i < 16 ? static_cast<u32>(value >> (4 * i)) & 15 : 0;
        data_[count - 1 - i] = DigitUnit(nibble);
    }
    return true;
}

bool SString::SetReal(double value, int fractionDigits) {
    // Sign, 19 digits and the point come before the fraction digits.
    if (fractionDigits > 0 && u64(fractionDigits) > kMaxStringLength - 21)
        return false;
    if (!GrowExact(40))
        return false;
    u32 pos = 0;
    if (value < 0) {
        data_[pos++] = u'-';
        value = -value;
    }
    // Without a digit count: up to 9 digits, trailing zeros dropped.
    const bool given = fractionDigits > 0;
    const u32 count = given ? static_cast<u32>(fractionDigits) : 9;
    const u32 scaled = count < kMaxFractionScaleDigits ? count : kMaxFractionScaleDigits;
    i64 scale = 1;
    for (u32 i = 0; i < scaled; ++i)
        scale *= 10;

    const double rounded = value * static_cast<double>(scale) + 0.5;
    if (!(rounded < kTwoTo63)) {  // too large (or not a number)
        data_[pos++] = u'0';
        data_[pos++] = u'.';
        data_[pos++] = u'0';
        length_ = pos;
        Terminate();
        return true;
    }
    i64 whole = static_cast<i64>(rounded) / scale;
    i64 fraction =
        static_cast<i64>((value - static_cast<double>(whole)) * static_cast<double>(scale) + 0.5);
    // Rounding of large values can leave the fraction a unit outside
    // [0, scale); carry it instead of writing a digit of ten.
    if (fraction < 0)
        fraction = 0;
    if (fraction >= scale) {
        ++whole;
        fraction -= scale;
    }

    char16_t digits[20];
    u32 n = 0;
    do {
        digits[n++] = static_cast<char16_t>(u'0' + whole % 10);
        whole /= 10;
    } while (whole);
    while (n)
        data_[pos++] = digits[--n];
    data_[pos++] = u'.';
    length_ = pos;

    if (!NeedText(u64{length_} + count)) {
        Terminate();
        return false;
    }
    for (u32 i = 0; i < scaled; ++i) {
        if (!given && fraction == 0)
            break;
        scale /= 10;
        const i64 digit = fraction / scale;
        data_[length_++] = static_cast<char16_t>(u'0' + digit);
        fraction -= digit * scale;
    }
    // Digits asked for beyond what a 64-bit fraction holds are zeros.
    if (given) {
        for (u32 i = scaled; i < count; ++i)
            data_[length_++] = u'0';
    }
    Terminate();
    return true;
}

i64 SString::ParseInteger(int radix, bool allowSign, bool* error) const {
    u64 accumulator = 0;
    bool negative = false;
    bool signAllowed = allowSign;
    bool noDigit = true;
    bool failed = false;
    for (u32 i = 0; i < length_; ++i) {
        const char16_t unit = data_[i];
        const int digit = DigitValue(unit);
        if (digit >= 0) {
            if (digit >= radix) {
                failed = true;
                break;
            }
            accumulator = accumulator * static_cast<u64>(radix) + static_cast<u64>(digit);
            noDigit = false;
            signAllowed = false;
        } else if ((unit == u'-' || unit == u'+') && signAllowed) {
            negative = unit == u'-';
            signAllowed = false;
        } else if (!IsNumberBlank(unit)) {
            failed = true;
            break;
        }
    }
    if (error)
        *error = length_ == 0 || noDigit || failed;
    // Without a digit the result is the most negative value.
    if (noDigit)
        accumulator = u64{1} << 63;
    if (negative)
        accumulator = u64{0} - accumulator;
    return static_cast<i64>(accumulator);
}

double SString::ParseReal() const {
    double sum = 0;
    double scale = 1;
    double sign = 1;
    bool signAllowed = true;
    bool afterPoint = false;
    for (u32 i = 0; i < length_; ++i) {
        const char16_t unit = data_[i];
        if (unit >= u'0' && unit <= u'9') {
            const int digit = unit - u'0';
            if (afterPoint) {
                scale /= 10;
                sum += digit * scale;
            } else {
                sum = sum * 10 + digit;
            }
            signAllowed = false;
        } else if (unit == u'.' && !afterPoint) {
            afterPoint = true;
        } else if ((unit == u'-' || unit == u'+') && signAllowed) {
            sign = unit == u'-' ? -1 : 1;
            signAllowed = false;
        } else if (!IsNumberBlank(unit)) {
            break;  // a hexadecimal letter, a second '.', anything else
        }
    }
    return sign * sum;
}

}  // namespace SSystem
