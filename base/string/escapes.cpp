// C-style backslash escapes and XML character references of EWideString
// text, and the XML character-data writer.
#include <utility>

#include "base/encoding/encoding.h"
#include "base/string/string.h"

namespace {

// Serves both as a test and as a conversion: callers check for a result of 0 or more and then use
// it as the digit. Both letter cases count, so "b" and "B" give 11.
int HexValue(char16_t c) {
    if (c >= u'0' && c <= u'9') {
        return c - u'0';
    }
    if (c >= u'A' && c <= u'F') {
        return c - u'A' + 10;
    }
    if (c >= u'a' && c <= u'f') {
        return c - u'a' + 10;
    }
    return -1;
}

bool IsOctal(char16_t c) {
    return c >= u'0' && c <= u'7';
}
bool IsDecimal(char16_t c) {
    return c >= u'0' && c <= u'9';
}

// The units a character takes once escaped; next is the character after it
// (0 at the end).
unsigned EscapedLength(char16_t c, char16_t next) {
    switch (c) {
        case u'"':
        case u'\'':
        case u'\\':
        case u'\n':
        case u'\r':
        case u'\t':
            return 2;
        default:
            // Codes from 0x20 up, those beyond ASCII included, pass through unchanged. Below that,
            // code 1 before "g" becomes \x01, four units, while code 1 before "A" becomes \x001,
            // five units, so that the "A" is not read as a third digit.
            if (c >= 0x20) {
                return 1;
            }
            // "\x" and two digits, with a "0" first when a hexadecimal digit
            // follows, so that a decoder reading up to three digits stops.
            return HexValue(next) >= 0 ? 5 : 4;
    }
}

// The name is a slice of the text without a terminator, so its length bounds the loop. Testing
// known for its end inside the loop stops "ampx" from reading past "amp"; the final test rejects a
// mere prefix such as "am". Case matters.
bool NameIs(const char16_t* name, std::size_t length, const char* known) {
    std::size_t k = 0;
    for (; k < length; ++k) {
        if (known[k] == 0 || name[k] != static_cast<char16_t>(known[k])) {
            return false;
        }
    }
    return known[k] == 0;
}

}  // namespace

// Decodes in place with a read index r and a write index w. An escape takes at least two units and
// yields one, so w cannot overtake r and unread characters stay intact. Text without a backslash
// returns early, before a borrowed buffer would need replacing.
NBXError EWideString::DecodeCEscapes() {
    if (length_ == 0 || Find(u'\\') < 0) {
        return NBX_SUCCESS;
    }
    // The loop writes into the buffer, so borrowed text needs storage of its own first. The
    // characters are then read back from buffer_, which relies on AllocBuffer carrying them over.
    if (IsBorrowed()) {
        AllocBuffer(length_);
        if (!buffer_) {
            return NBX_FAILURE;
        }
    }
    // Fetched only after AllocBuffer, which may have replaced the buffer.
    char16_t* s = buffer_;
    const u32 n = length_;
    u32 r = 0;
    u32 w = 0;
    while (r < n) {
        char16_t c = s[r++];
        if (c != u'\\') {
            s[w++] = c;
            continue;
        }
        if (r == n) {
            break;  // a backslash at the very end is dropped
        }
        c = s[r++];
        // One to three octal digits: "\101" runs through 1, 8 and 65 and gives "A". The largest,
        // "\777", is 511 and fits one unit. "\0" puts a NUL inside the text, which the length
        // still covers.
        if (IsOctal(c)) {
            unsigned value = c - u'0';
            for (int digits = 1; digits < 3 && r < n && IsOctal(s[r]); ++digits) {
                value = value * 8 + (s[r++] - u'0');
            }
            s[w++] = static_cast<char16_t>(value);
            continue;
        }
        // At most three hexadecimal digits are taken, so the value stays within 0xFFF. "\x41G"
        // gives 4 * 16 + 1 = 65 and stops at the "G"; without a digit after the "x" the value is
        // 0.
        if (c == u'x') {
            unsigned value = 0;
            for (int digits = 0; digits < 3 && r < n && HexValue(s[r]) >= 0; ++digits) {
                value = value * 16 + static_cast<unsigned>(HexValue(s[r++]));
            }
            s[w++] = static_cast<char16_t>(value);
            continue;
        }
        switch (c) {
            case u'n':
                c = 0x0A;
                break;
            case u'r':
                c = 0x0D;
                break;
            case u't':
                c = 0x09;
                break;
            case u'v':
                c = 0x0B;
                break;
            case u'b':
                c = 0x08;
                break;
            case u'a':
                c = 0x07;
                break;
            case u'f':
                c = 0x0C;
                break;
            default:
                break;  // "?", "\", quotes and unknown escapes: the character
        }
        s[w++] = c;
    }
    // At least one backslash was dropped on the way here, so w is below the old length and the
    // terminator lands on a unit the text already occupied.
    buffer_[w] = 0;
    length_ = w;
    return NBX_SUCCESS;
}

// Works in two passes: the first adds up the escaped length, the second fills the enlarged buffer.
// Both ask EscapedLength with the same neighbours, and they must agree, or the write index would
// not come out at 0.
NBXError EWideString::EncodeCEscapes() {
    const u32 n = length_;
    // 64 bits wide because a character can grow to five units, which could overflow a 32-bit sum
    // for a long text.
    u64 total = 0;
    for (u32 k = 0; k < n; ++k) {
        total += EscapedLength(buffer_[k], k + 1 < n ? buffer_[k + 1] : 0);
    }
    // An equal total means that each character takes one unit, so nothing needs escaping. Empty
    // text leaves here too.
    if (total == n) {
        return NBX_SUCCESS;
    }
    if (total > kMaxCapacity) {
        return NBX_FAILURE;
    }
    // Grow, then write from the back: a character's output never reaches
    // the characters before it, and an escaped character's successor is
    // still unread when it is looked at.
    AllocBuffer(static_cast<u32>(total));
    // Both are checked because the loop below writes directly up to index total.
    if (!buffer_ || capacity_ < total) {
        return NBX_FAILURE;
    }
    static const char16_t kDigits[] = u"0123456789ABCDEF";
    char16_t* s = buffer_;
    u32 w = static_cast<u32>(total);
    // Testing before decrementing lets the unsigned index run down to 0 and stop. For a"b the
    // total is 4: "b" goes to index 3, the escaped quote to 1 and 2, and "a" stays at 0.
    for (u32 r = n; r-- > 0;) {
        char16_t c = s[r];
        // When s[r] needs escaping, w still stands at r + 2 or beyond, so s[r + 1] has not been
        // overwritten. For a plain character this unit may already be changed, but its size does
        // not depend on next.
        char16_t next = r + 1 < n ? s[r + 1] : 0;
        unsigned size = EscapedLength(c, next);
        w -= size;
        char16_t* out = s + w;
        if (size == 1) {
            out[0] = c;
            continue;
        }
        out[0] = u'\\';
        switch (c) {
            case u'\n':
                out[1] = u'n';
                break;
            case u'\r':
                out[1] = u'r';
                break;
            case u'\t':
                out[1] = u't';
                break;
            case u'"':
            case u'\'':
            case u'\\':
                out[1] = c;
                break;
            default:
                out[1] = u'x';
                // Moving out on by one lets the same two digit writes serve both lengths. Only
                // codes below 0x20 arrive here, so the first of those digits is 0 or 1.
                if (size == 5) {
                    out[2] = u'0';
                    ++out;
                }
                out[2] = kDigits[c >> 4];
                out[3] = kDigits[c & 0xF];
                break;
        }
    }
    buffer_[total] = 0;
    length_ = static_cast<u32>(total);
    return NBX_SUCCESS;
}

// Decodes in place: a reference is longer than the one or two units it yields, so writing stays
// behind reading. Names other than the five below, and hexadecimal references, are left as they
// stand.
NBXError EWideString::DecodeXMLEntities() {
    if (length_ == 0 || Find(u'&') < 0) {
        return NBX_SUCCESS;
    }
    if (IsBorrowed()) {
        AllocBuffer(length_);
        if (!buffer_) {
            return NBX_FAILURE;
        }
    }
    char16_t* s = buffer_;
    const u32 n = length_;
    u32 r = 0;
    u32 w = 0;
    u32 semicolon = 0;  // the first ";" after r once r < semicolon (the scan is linear)
    while (r < n) {
        char16_t c = s[r];
        if (c != u'&') {
            s[w++] = c;
            ++r;
            continue;
        }
        // A ";" found earlier is still the nearest one while r is before it, so several "&" in
        // front of one ";" share a single scan. Writes land at or before r and cannot disturb it.
        if (semicolon <= r) {
            semicolon = r + 1;
            while (semicolon < n && s[semicolon] != u';') {
                ++semicolon;
            }
            if (semicolon == n) {
                // No ";" after this "&": the rest stays as it is.
                while (r < n) {
                    s[w++] = s[r++];
                }
                break;
            }
        }
        u32 first = r + 1;
        u32 last = semicolon;
        // Blanks and control characters around the name are ignored, so "& lt ;" decodes like
        // "&lt;".
        while (first < last && s[first] <= 0x20) {
            ++first;
        }
        while (last > first && s[last - 1] <= 0x20) {
            --last;
        }
        const char16_t* name = s + first;
        const std::size_t size = last - first;
        char16_t decoded[2];
        int units = 0;
        if (size >= 2 && name[0] == u'#' && IsDecimal(name[1])) {
            // A decimal reference; reading stops at the first non-digit.
            u32 value = 0;
            for (std::size_t k = 1; k < size && IsDecimal(name[k]); ++k) {
                value = value * 10 + (name[k] - u'0');
                // Clamping on each digit keeps the product far below the 32-bit limit however many
                // digits follow, and further digits cannot bring the value back into range.
                if (value > 0x10FFFF) {
                    value = 0x110000;  // no such character; stays out of range
                }
            }
            if (value <= 0xFFFF) {
                decoded[0] = static_cast<char16_t>(value);
                units = 1;
            } else if (value <= 0x10FFFF) {
                // Builds a surrogate pair. For 128512 (0x1F600), 0xF600 >> 10 is 0x3D, giving
                // 0xD83D, and the low ten bits 0x200 give 0xDE00. The low half can use value
                // directly because 0x10000 has no bits there.
                decoded[0] = static_cast<char16_t>(0xD800 | (value - 0x10000) >> 10);
                decoded[1] = static_cast<char16_t>(0xDC00 | (value & 0x3FF));
                units = 2;
            } else {
                decoded[0] = 0xFFFD;
                units = 1;
            }
        } else if (NameIs(name, size, "lt")) {
            decoded[0] = u'<';
            units = 1;
        } else if (NameIs(name, size, "gt")) {
            decoded[0] = u'>';
            units = 1;
        } else if (NameIs(name, size, "quot")) {
            decoded[0] = u'"';
            units = 1;
        } else if (NameIs(name, size, "amp")) {
            decoded[0] = u'&';
            units = 1;
        } else if (NameIs(name, size, "nbsp")) {
            decoded[0] = u' ';
            units = 1;
        }
        if (units == 0) {
            // Unknown: the "&" stays and the search goes on after it.
            s[w++] = c;
            ++r;
            continue;
        }
        for (int k = 0; k < units; ++k) {
            s[w++] = decoded[k];
        }
        // Reading resumes after the ";", so a decoded "&" is not examined again: "&amp;lt;"
        // becomes "&lt;", not "<".
        r = semicolon + 1;
    }
    buffer_[w] = 0;
    length_ = w;
    return NBX_SUCCESS;
}

// Copies runs of plain characters in one piece and puts a reference between them for markup
// characters and for codes up to 0x20. The blank is among these and becomes "&#32;"; the
// apostrophe stays plain.
NBXError nbxEncodeXMLText(EWideString& out, const EWideString& text, int indent) {
    const char16_t* s = text.GetBuffer();
    const u32 n = text.GetLength();
    // Keeps n + 16 within the largest capacity, so the first allocation cannot ask for too much.
    if (n > EWideString::kMaxCapacity - 16) {
        return NBX_FAILURE;
    }
    // Written into a string of its own, so that out may be text itself.
    EWideString result;
    result.AllocBuffer(n + 16);
    u32 plain = 0;  // start of the characters not yet copied
    for (u32 k = 0; k < n; ++k) {
        char16_t c = s[k];
        const char16_t* entity = nullptr;
        char16_t reference[8];
        if (c > 0x20) {
            switch (c) {
                case u'<':
                    entity = u"&lt;";
                    break;
                case u'>':
                    entity = u"&gt;";
                    break;
                case u'"':
                    entity = u"&quot;";
                    break;
                case u'&':
                    entity = u"&amp;";
                    break;
                default:
                    // Leaves plain where it is, so the character joins the run that is copied
                    // before the next reference or at the end.
                    continue;
            }
        } else {
            // The code is at most 32, so two digits are enough and the longest reference takes six
            // units with its NUL.
            int p = 0;
            reference[p++] = u'&';
            reference[p++] = u'#';
            if (c >= 10) {
                reference[p++] = static_cast<char16_t>(u'0' + c / 10);
            }
            reference[p++] = static_cast<char16_t>(u'0' + c % 10);
            reference[p++] = u';';
            reference[p] = 0;
            entity = reference;
        }
        if (k > plain) {
            result.Append(s + plain, k - plain);
        }
        result.Append(entity);
        plain = k + 1;
        // The reference already carries the line feed; the real line break and tabs only lay out
        // the output. With indent 1, "a", a line feed and "b" become "a&#10;", CR LF, a tab and
        // "b". A final line feed or a negative indent adds nothing.
        if (c == u'\n' && k + 1 < n && indent >= 0) {
            result.Append(u"\r\n");
            for (int t = 0; t < indent; ++t) {
                result.Append(u'\t');
            }
        }
    }
    if (n > plain) {
        result.Append(s + plain, n - plain);
    }
    out = std::move(result);
    return NBX_SUCCESS;
}
