#include "media/directshow/check_byte_pattern.h"

namespace ZerovaGL::directshow {

namespace {

class PatternReader {
public:
    explicit PatternReader(std::u16string_view text) : text_(text) {}

    void SkipBlanks() {
        while (at_ < text_.size() && text_[at_] <= 32)
            ++at_;
    }
    bool AtEnd() {
        SkipBlanks();
        return at_ >= text_.size();
    }
    bool Comma() {
        SkipBlanks();
        if (at_ >= text_.size() || text_[at_] != u',')
            return false;
        ++at_;
        return true;
    }
    // A decimal integer with an optional sign, kept in 64 bits and
    // saturated, so that a huge number is only a number that never matches.
    bool Number(i64* value) {
        SkipBlanks();
        bool negative = false;
        if (at_ < text_.size() && (text_[at_] == u'-' || text_[at_] == u'+'))
            negative = text_[at_++] == u'-';
        const std::size_t first = at_;
        i64 v = 0;
        while (at_ < text_.size() && text_[at_] >= u'0' && text_[at_] <= u'9') {
            if (v < (i64{1} << 40))
                v = v * 10 + (text_[at_] - u'0');
            ++at_;
        }
        if (at_ == first)
            return false;
        *value = negative ? -v : v;
        return true;
    }
    // `count` bytes as hexadecimal pairs into `out`; an empty field (the
    // next item starts at once) gives `empty` and succeeds when allowed.
    bool Bytes(std::size_t count, u8* out, bool allowEmpty) {
        SkipBlanks();
        if (allowEmpty && (at_ >= text_.size() || text_[at_] == u',')) {
            for (std::size_t i = 0; i < count; ++i)
                out[i] = 0xFF;
            return true;
        }
        for (std::size_t i = 0; i < count; ++i) {
            int high, low;
            if (at_ + 2 > text_.size() || (high = Digit(text_[at_])) < 0 ||
                (low = Digit(text_[at_ + 1])) < 0)
                return false;
            out[i] = static_cast<u8>(high << 4 | low);
            at_ += 2;
        }
        return true;
    }

private:
    static int Digit(char16_t c) {
        if (c >= u'0' && c <= u'9')
            return c - u'0';
        if (c >= u'a' && c <= u'f')
            return c - u'a' + 10;
        if (c >= u'A' && c <= u'F')
            return c - u'A' + 10;
        return -1;
    }

    std::u16string_view text_;
    std::size_t at_ = 0;
};

}  // namespace

bool MatchesCheckBytes(std::u16string_view patternSet, const u8* header) {
    PatternReader reader(patternSet);
    bool any = false;
    for (;;) {
        i64 offset = 0;
        i64 count = 0;
        if (!reader.Number(&offset) || !reader.Comma() || !reader.Number(&count) || !reader.Comma())
            return false;
        // A count beyond the header can never match; it is refused before
        // anything is sized by it.
        if (count <= 0 || count > static_cast<i64>(kPatternHeaderBytes))
            return false;
        u8 mask[kPatternHeaderBytes];
        u8 value[kPatternHeaderBytes];
        const std::size_t n = static_cast<std::size_t>(count);
        if (!reader.Bytes(n, mask, true) || !reader.Comma() || !reader.Bytes(n, value, false))
            return false;
        // A negative offset lies outside the header, as one past its end.
        if (offset < 0)
            return false;
        for (std::size_t k = 0; k < n; ++k) {
            const u64 at = static_cast<u64>(offset) + k;
            if (at >= kPatternHeaderBytes || (mask[k] & value[k]) != (mask[k] & header[at]))
                return false;
        }
        any = true;
        if (reader.AtEnd())
            return any;
        if (!reader.Comma())
            return false;
    }
}

bool IsSourceFilterValueName(std::u16string_view name) {
    constexpr std::u16string_view kName = u"Source Filter";
    if (name.size() != kName.size())
        return false;
    for (std::size_t i = 0; i < name.size(); ++i) {
        char16_t a = name[i];
        char16_t b = kName[i];
        if (a >= u'A' && a <= u'Z')
            a = static_cast<char16_t>(a - u'A' + u'a');
        if (b >= u'A' && b <= u'Z')
            b = static_cast<char16_t>(b - u'A' + u'a');
        if (a != b)
            return false;
    }
    return true;
}

}  // namespace ZerovaGL::directshow
