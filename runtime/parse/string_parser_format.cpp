// SStringParser::FormatText: the engine's printf-style formatter over the
// parser's text, with arguments pulled from an SStringFormatSupplier.
//
// A placeholder is '%', flags (blank # + - 0; only 0 has an effect), a
// decimal width, '.' and a decimal precision, any of l L h, and a
// conversion: d i (decimal), x X (upper-case hexadecimal), o (octal), e f g
// E G (fixed-point with precision fraction digits), c C (one character),
// s S (a text). Numbers are always right-aligned. "%%" gives '%'; any other
// conversion character is copied with what follows the first character
// after '%', and takes no argument.
#include <new>
#include <string>

#include "runtime/parse/format_args.h"
#include "runtime/parse/string_parser.h"

namespace SSystem {

namespace {

// Widths and precisions from a format from outside must not make a single
// field allocate without bound.
constexpr u32 kMaxFieldWidth = 1024;

bool IsDecimal(char16_t c) {
    return c >= u'0' && c <= u'9';
}

u32 AddDigit(u32 value, char16_t digit) {
    const u32 next = value * 10 + static_cast<u32>(digit - u'0');
    return next > kMaxFieldWidth ? kMaxFieldWidth : next;
}

void AppendPadded(std::u16string& out, const SString& field, u32 width) {
    const u32 length = field.GetLength();
    if (length < width)
        out.append(width - length, u' ');
    out.append(field.GetText(), length);
}

}  // namespace

const char16_t* SStringParser::FormatText(SString& out, SStringFormatSupplier* args) {
    position_ = mark_ = 0;
    std::u16string result;
    try {
        SString field;
        while (position_ < textLength_) {
            if (text_[position_] != u'%') {
                ++position_;
                continue;
            }
            result.append(text_ + mark_, position_ - mark_);
            ++position_;
            char16_t c = GetChar();
            mark_ = position_;
            if (c == u'%') {
                result.push_back(u'%');
                continue;
            }

            bool zeroPad = false;
            while (c == u' ' || c == u'#' || c == u'+' || c == u'-' || c == u'0') {
                zeroPad = zeroPad || c == u'0';
                c = GetChar();
            }
            u32 width = 0;
            while (IsDecimal(c)) {
                width = AddDigit(width, c);
                c = GetChar();
            }
            u32 precision = 0;
            if (c == u'.') {
                c = GetChar();
                while (IsDecimal(c)) {
                    precision = AddDigit(precision, c);
                    c = GetChar();
                }
            }
            while (c == u'l' || c == u'L' || c == u'h')
                c = GetChar();

            int radix = 0;
            switch (c) {
                case u'd':
                case u'i':
                    radix = 10;
                    break;
                case u'x':
                case u'X':
                    radix = 16;
                    break;
                case u'o':
                    radix = 8;
                    break;
                default:
                    break;
            }
            if (radix) {
                const i64 value = args ? args->GetInteger() : 0;
                const int digits = zeroPad ? static_cast<int>(width) : 0;
                const bool written = radix == 16 ? field.SetHex(static_cast<u64>(value), digits)
                                                 : field.SetInteger(value, digits, radix);
                if (!written)
                    NBX_IGNORE_STATUS(field.SetLength(0), "shortening never fails");
                AppendPadded(result, field, zeroPad ? 0 : width);
            } else if (c == u'e' || c == u'f' || c == u'g' || c == u'E' || c == u'G') {
                const double value = args ? args->GetReal() : 0.0;
                if (!field.SetReal(value, static_cast<int>(precision)))
                    NBX_IGNORE_STATUS(field.SetLength(0), "shortening never fails");
                AppendPadded(result, field, width);
            } else if (c == u'c' || c == u'C') {
                // A missing argument gives nothing rather than a U+0000 in
                // the middle of the text.
                if (const char16_t unit = args ? args->GetChar() : 0)
                    result.push_back(unit);
            } else if (c == u's' || c == u'S') {
                SString buffer;
                if (const char16_t* text = args ? args->GetString(buffer) : nullptr)
                    result.append(text);
            } else {
                result.append(text_ + mark_, position_ - mark_);
            }
            mark_ = position_;
        }
        if (mark_ < textLength_)
            result.append(text_ + mark_, textLength_ - mark_);
    } catch (const std::bad_alloc&) {
        result.clear();
    }
    if (result.size() > kMaxStringLength ||
        !out.Assign(result.data(), static_cast<int>(result.size())))
        NBX_IGNORE_STATUS(out.Assign(u"", 0), "the text is the result: empty without memory");
    return out.GetText();
}

}  // namespace SSystem
