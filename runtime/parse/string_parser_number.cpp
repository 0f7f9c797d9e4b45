// SStringParser: recognising and reading numbers, and lists of them.
#include "runtime/parse/string_parser.h"

namespace SSystem {

namespace {

bool IsNumberDigit(char16_t c) {
    return c >= u'0' && c <= u'9';
}

// 0-15 for a hexadecimal digit, -1 otherwise.
int HexValue(char16_t c) {
    // This test must come first so that the letter ranges below only add 10 to 15: 'A' and 'a'
    // both give 0 + 10 = 10, 'F' and 'f' give 15.
    if (IsNumberDigit(c))
        return c - u'0';
    if (c >= u'A' && c <= u'F')
        return c - u'A' + 10;
    if (c >= u'a' && c <= u'f')
        return c - u'a' + 10;
    return -1;
}

// The radix a suffix letter names, or 0.
int SuffixRadix(char16_t c) {
    // Setting bit 0x20 folds an upper-case ASCII letter to lower case: 'H' is 0x48 and becomes
    // 0x68, 'h'. A zero character becomes 0x20 and gives 0.
    switch (c | 0x20) {
        case u'h':
            return 16;
        case u't':
            return 10;
        case u'o':
            return 8;
        case u'b':
            return 2;
        default:
            return 0;
    }
}

// The value of c as a digit of radix, or -1: decimal digits below the
// radix, and in radix 16 the letters A-F.
int DigitIn(char16_t c, u32 radix) {
    // A digit that is too large ends the number instead of being clamped: '8' in radix 8 gives -1,
    // and the reading loops stop in front of it.
    if (IsNumberDigit(c))
        return static_cast<u32>(c - u'0') < radix ? c - u'0' : -1;
    return radix == 16 ? HexValue(c) : -1;
}

// The radix of a number kind: its low eight bits, 0 meaning 10.
u32 RadixOf(int kind) {
    // The mask drops the flag bits, so a kind from CheckNumber can be passed on unchanged.
    const u32 radix = static_cast<u32>(kind) & SStringParser::numberRadixMask;
    return radix ? radix : 10;
}

// A number starts with a decimal digit; in radix 16 also with A-F, so that
// hexadecimal lists without prefix can begin with a letter.
bool StartsNumber(char16_t c, u32 radix) {
    return IsNumberDigit(c) || (radix == 16 && HexValue(c) >= 0);
}

// base ^ exponent by repeated squaring.
double PowerOf(double base, u64 exponent) {
    // Each set bit of the exponent multiplies in the current square. For 10 ^ 5 (binary 101),
    // result becomes 10, base goes through 100 to 10000, and result ends as 100000. Exponent 0
    // gives 1.
    double result = 1;
    while (exponent) {
        if (exponent & 1)
            result *= base;
        base *= base;
        exponent >>= 1;
    }
    return result;
}

// Exponents beyond this already give infinity or zero.
constexpr u64 kMaxExponent = 100000;

}  // namespace

// Looks ahead only: it classifies the number at the position and puts position_ back on each way
// out, so that ReadInteger or ReadReal can then read the same characters with the returned kind. A
// leading hexadecimal letter is not accepted here, only a decimal digit after an optional sign;
// blanks may stand before and after the sign.
int SStringParser::CheckNumber(u32 ctrlFlags) {
    const u32 saved = position_;
    const bool cStyle = (ctrlFlags & ctrlCStyleNumber) != 0;
    SkipBlanks();
    char16_t c = GetChar();
    if (c == u'+' || c == u'-') {
        SkipBlanks();
        c = GetChar();
    }
    if (!IsNumberDigit(c)) {
        position_ = saved;
        return numberInvalid;
    }
    int kind = numberDefault;
    // In C style a leading 0 means octal unless x follows. This is provisional: a point, an
    // exponent or a digit above 7 found later takes it back.
    if (cStyle && c == u'0') {
        const char16_t next = CurrentChar();
        if (next == u'x' || next == u'X') {
            position_ = saved;
            return numberStyleHex;
        }
        kind = numberStyleOct;
    }

    // The last character accepted decides the radix suffix after the scan.
    char16_t last = c;
    int highestDigit = c - u'0';
    bool fraction = false;
    bool exponent = false;
    // The radix is not known yet, so every hexadecimal digit is taken, and the highest one is kept
    // for the octal check.
    while (position_ < textLength_) {
        const char16_t ch = text_[position_];
        // This has to stand before the digit test, because 'e' is also the hexadecimal digit 14.
        // In C style "1e5" is therefore a real number; otherwise the e counts as a digit.
        if (cStyle && (ch == u'e' || ch == u'E')) {
            exponent = true;
            break;
        }
        const int digit = HexValue(ch);
        if (digit >= 0) {
            if (digit > highestDigit)
                highestDigit = digit;
            last = ch;
        } else if (ch == u'.') {
            if (fraction)
                break;
            fraction = true;
            last = ch;
        } else if (SuffixRadix(ch)) {
            // h, t and o get here and end the number. A 'b' never does, as it is taken above as
            // the digit 11, but it is still kept in last, so "1010b" is recognised as binary.
            last = ch;
            break;
        } else {
            break;
        }
        ++position_;
    }
    position_ = saved;

    // A point or exponent cancels the octal meaning of a leading 0. "017" stays octal, while "089"
    // has highest digit 9 and falls back to the default kind.
    if (cStyle) {
        if (fraction || exponent)
            kind = numberFlagReal;
        else if (kind == numberStyleOct && highestDigit > 7)
            kind = numberDefault;
    }
    // A suffix replaces the kind found so far, the real flag included, which is why the flag is
    // set again below for a fraction.
    if (!(ctrlFlags & ctrlNoRadixPostfix)) {
        if (const int radix = SuffixRadix(last))
            kind = radix;
    }
    if (fraction)
        kind |= numberFlagReal;
    return kind;
}

// Takes the kind that CheckNumber returned, or a bare radix. Callers should know that a number is
// there: the result 0 for text that starts no number cannot be told from a read zero.
i64 SStringParser::ReadInteger(int kind) {
    SkipBlanks();
    char16_t c = GetChar();
    const bool negative = c == u'-';
    if (c == u'+' || c == u'-') {
        SkipBlanks();
        c = GetChar();
    }
    const u32 radix = RadixOf(kind);
    if (!StartsNumber(c, radix))
        return 0;
    // A prefix is skipped only for numberStyleHex. Otherwise c was a real digit and GetChar has
    // moved past it, so stepping back by one lands on it again.
    if (kind == numberStyleHex && c == u'0' && (CurrentChar() == u'x' || CurrentChar() == u'X'))
        GetChar();
    else
        --position_;  // the first digit is read with the others
    u64 value = 0;    // wraps like the 64-bit register it models
    while (position_ < textLength_) {
        const int digit = DigitIn(text_[position_], radix);
        if (digit < 0)
            break;
        value = value * radix + static_cast<u64>(digit);
        ++position_;
    }
    // A suffix is taken only when it names the radix the number was read in. "0FFh" with kind 16
    // reads 255 and then passes the h; another letter stays in the text.
    if ((kind == 2 || kind == 8 || kind == 10 || kind == 16) && SuffixRadix(CurrentChar()) == kind)
        GetChar();
    // Negating as unsigned avoids signed overflow: for the digits 9223372036854775808 the value is
    // 2^63, and its negation converts to the smallest i64.
    if (negative)
        value = u64{0} - value;
    return static_cast<i64>(value);
}

double SStringParser::ReadReal(int kind) {
    SkipBlanks();
    char16_t c = GetChar();
    // The sign is kept apart and multiplied in at the end, so "-0" gives negative zero.
    const double sign = c == u'-' ? -1.0 : 1.0;
    if (c == u'+' || c == u'-') {
        SkipBlanks();
        c = GetChar();
    }
    const u32 radix = RadixOf(kind);
    if (!StartsNumber(c, radix))
        return sign * 0.0;
    if (kind == numberStyleHex && c == u'0' && (CurrentChar() == u'x' || CurrentChar() == u'X'))
        GetChar();
    else
        --position_;
    double value = 0;
    while (position_ < textLength_) {
        const int digit = DigitIn(text_[position_], radix);
        if (digit < 0)
            break;
        value = value * radix + digit;
        ++position_;
    }
    if (CurrentChar() == u'.') {
        GetChar();
        // The weight of the next fraction digit is 1 / power. "1.25" adds 2 / 10 and 5 / 100; in
        // radix 16, "1.8" adds 8 / 16 and gives 1.5.
        double power = radix;
        while (position_ < textLength_) {
            const int digit = DigitIn(text_[position_], radix);
            if (digit < 0)
                break;
            value += digit / power;
            power *= radix;
            ++position_;
        }
    }
    // The exponent is decimal and scales by powers of 10 whatever the radix. In radix 16 this is
    // not reached, because the digit loops have already taken the e.
    if (CurrentChar() == u'e' || CurrentChar() == u'E') {
        GetChar();
        bool negativeExponent = false;
        if (CurrentChar() == u'+' || CurrentChar() == u'-')
            negativeExponent = GetChar() == u'-';
        u64 exponent = 0;
        while (IsNumberDigit(CurrentChar())) {
            // Clamping at each step keeps the exponent from overflowing while the remaining digits
            // are still consumed. With no digits the exponent is 0 and the scale 1.
            exponent = exponent * 10 + static_cast<u64>(GetChar() - u'0');
            if (exponent > kMaxExponent)
                exponent = kMaxExponent;
        }
        const double scale = PowerOf(10.0, exponent);
        value = negativeExponent ? value / scale : value * scale;
    }
    // Without the real flag the kind can be compared with a suffix again: "1.1b" is read in radix
    // 2 as 1.5, and the b is then passed.
    const int plain = kind & ~numberFlagReal;
    if ((plain == 2 || plain == 8 || plain == 10 || plain == 16) &&
        SuffixRadix(CurrentChar()) == plain)
        GetChar();
    return sign * value;
}

// Each number is classified on its own, so one list may mix radixes. With null delimiters only
// blanks separate the numbers.
int SStringParser::ReadIntegers(i64 items[], int count, u32 ctrlFlags, const char16_t* delimiters) {
    if (!items)
        return 0;
    for (int i = 0; i < count; ++i) {
        const int kind = CheckNumber(ctrlFlags);
        if (kind == numberInvalid)
            return i;
        items[i] = ReadInteger(kind);
        // No delimiter is looked for after the last item, so one that follows the list stays in
        // the text for the caller.
        if (i + 1 < count && delimiters && !ReadCharOf(delimiters))
            return i;
    }
    // A negative count skips the loop and gives 0.
    return count < 0 ? 0 : count;
}

int SStringParser::ReadHexIntegers(i64 items[], int count, const char16_t* delimiters) {
    if (!items)
        return 0;
    for (int i = 0; i < count; ++i) {
        // CheckNumber would refuse a leading letter, so the first digit is tested here. "FF,10"
        // gives 255 and 16. A sign ends the list.
        if (!SkipBlanks() || HexValue(CurrentChar()) < 0)
            return i;
        items[i] = ReadInteger(numberRadix16);
        if (i + 1 < count && delimiters && !ReadCharOf(delimiters))
            return i;
    }
    return count < 0 ? 0 : count;
}

int SStringParser::ReadReals(double items[], int count, u32 ctrlFlags, const char16_t* delimiters) {
    if (!items)
        return 0;
    for (int i = 0; i < count; ++i) {
        const int kind = CheckNumber(ctrlFlags);
        if (kind == numberInvalid)
            return i;
        // ReadReal also handles kinds without the real flag, so whole numbers may stand in the
        // list.
        items[i] = ReadReal(kind);
        if (i + 1 < count && delimiters && !ReadCharOf(delimiters))
            return i;
    }
    return count < 0 ? 0 : count;
}

}  // namespace SSystem
