// C-style character escapes over SString text.
#include <utility>

#include "runtime/string/text_encoding.h"

namespace SSystem {

namespace {

// The letter of U+0007-U+000D: \a \b \t \n \v \f \r.
constexpr char16_t kControlLetters[] = u"abtnvfr";

char16_t HexDigit(unsigned value) {
    return static_cast<char16_t>(value < 10 ? u'0' + value : u'A' + value - 10);
}

// -1 marks a unit that is no hex digit, which ends the digit loop in UnescapeText.
int HexValue(char16_t unit) {
    if (unit >= u'0' && unit <= u'9')
        return unit - u'0';
    if (unit >= u'A' && unit <= u'F')
        return unit - u'A' + 10;
    if (unit >= u'a' && unit <= u'f')
        return unit - u'a' + 10;
    return -1;
}

bool IsOctal(char16_t unit) {
    return unit >= u'0' && unit <= u'7';
}

// Units the escaped form of one character takes.
u32 EscapedSize(char16_t unit) {
    // These sizes must match what EscapeText writes in each branch, since it fills its buffer
    // without a bounds check. U+0041 takes 1, U+000A takes 2 and U+001B takes 4.
    if (unit > 0x1F)
        return 1;
    if (unit == 0 || (unit >= 0x07 && unit <= 0x0D))
        return 2;
    return 4;
}

u64 EscapeTextLength(const char16_t* text, int length) {
    if (length >= 0)
        return static_cast<u64>(length);
    u64 n = 0;
    // Stops at kMaxStringLength + 1 at the latest, enough for callers to see that the text is too
    // long without scanning the rest.
    while (text[n] && n <= kMaxStringLength)
        ++n;
    return n;
}

}  // namespace

// Works in two passes: the first adds up the escaped size, the second writes into a buffer of
// exactly that size.
void EscapeText(SString& out, const char16_t* text, int length) {
    if (!text) {
        NBX_IGNORE_STATUS(out.Assign(nullptr), "freeing never fails");
        return;
    }
    const u64 n = EscapeTextLength(text, length);
    u64 size = 0;
    // The sum ends once it passes the limit, so a huge length cannot make it wrap and look small.
    for (u64 i = 0; i < n && size <= kMaxStringLength; ++i)
        size += EscapedSize(text[i]);
    if (size > kMaxStringLength) {
        NBX_IGNORE_STATUS(out.Assign(nullptr), "freeing never fails");
        return;
    }
    // The text may be out's own: escape into a fresh string.
    SString result;
    char16_t* p = result.GetBuffer(static_cast<int>(size));
    if (!p) {
        NBX_IGNORE_STATUS(out.Assign(nullptr), "freeing never fails");
        return;
    }
    for (u64 i = 0; i < n; ++i) {
        const char16_t unit = text[i];
        // A tab is 0x09, so index 2 of the letters, t; U+001B falls to the last branch and gives
        // the hex digits 1 and B.
        if (unit > 0x1F) {
            *p++ = unit;
        } else if (unit >= 0x07 && unit <= 0x0D) {
            *p++ = u'\\';
            *p++ = kControlLetters[unit - 0x07];
        } else if (unit == 0) {
            *p++ = u'\\';
            *p++ = u'0';
        } else {
            *p++ = u'\\';
            *p++ = u'x';
            *p++ = HexDigit(unit >> 4);
            *p++ = HexDigit(unit & 15);
        }
    }
    result.ReleaseBuffer(static_cast<int>(size));
    out = std::move(result);
}

// Scans once, with i just past the backslash when an escape is decoded. The text may be out's own,
// so out is replaced only after the last unit has been read.
NBXError UnescapeText(SString& out, const char16_t* text) {
    if (!text) {
        NBX_IGNORE_STATUS(out.Assign(nullptr), "freeing never fails");
        return NBX_SUCCESS;
    }
    const u64 n = EscapeTextLength(text, -1);
    if (n > kMaxStringLength) {
        NBX_IGNORE_STATUS(out.Assign(nullptr), "freeing never fails");
        return NBX_SUCCESS;
    }
    // Every escape is at least as long as what it gives.
    SString result;
    char16_t* const begin = result.GetBuffer(static_cast<int>(n));
    if (!begin) {
        NBX_IGNORE_STATUS(out.Assign(nullptr), "freeing never fails");
        return NBX_SUCCESS;
    }
    char16_t* p = begin;
    NBXError status = NBX_SUCCESS;
    u64 i = 0;
    while (i < n) {
        const char16_t unit = text[i++];
        if (unit != u'\\') {
            *p++ = unit;
            continue;
        }
        // A last backslash has nothing after it; leaving here keeps the read of text[i] below
        // within the n measured units.
        if (i == n) {
            *p++ = u'\\';
            status = NBX_INVALID_PARAMETER;
            break;
        }
        const char16_t next = text[i];
        if (IsOctal(next)) {
            // \101 runs through 1, 8 and 65 and gives A. The mask in each step keeps the low 16
            // bits, so a long run of digits cannot overflow value.
            u32 value = 0;
            while (i < n && IsOctal(text[i]))
                value = (value << 3 | static_cast<u32>(text[i++] - u'0')) & 0xFFFF;
            *p++ = static_cast<char16_t>(value);
        } else if (next == u'x' || next == u'X') {
            ++i;
            u32 value = 0;
            while (i < n && HexValue(text[i]) >= 0)
                value = (value << 4 | static_cast<u32>(HexValue(text[i++]))) & 0xFFFF;
            *p++ = static_cast<char16_t>(value);
        } else if (next == u'?' || next == u'\\' || next == u'"' || next == u'\'') {
            ++i;
            *p++ = next;
        } else {
            int letter = -1;
            // The index of a letter is its distance from U+0007: n is at 3 and gives U+000A.
            for (int k = 0; kControlLetters[k]; ++k) {
                if (kControlLetters[k] == next)
                    letter = k;
            }
            ++i;
            if (letter >= 0) {
                *p++ = static_cast<char16_t>(0x07 + letter);
            } else {
                *p++ = u'\\';
                *p++ = next;
                // Nothing resets this, so one unknown escape decides the status although the rest
                // is still converted.
                status = NBX_INVALID_PARAMETER;
            }
        }
    }
    result.ReleaseBuffer(static_cast<int>(p - begin));
    out = std::move(result);
    return status;
}

}  // namespace SSystem
