// SStringParser: skipping and reading blanks, lines, tokens, enclosed
// strings, words, terms and expressions.
#include <vector>

#include "runtime/parse/string_parser.h"

namespace SSystem {

namespace {

// Fixed 128-bit tables of the character classes.
struct CharClassTable {
    // Character c has bit c & 63 of word c >> 6: ',' (44) is bit 44 of the first word, '{' (123)
    // is bit 59 of the second.
    u64 bits[2] = {};
    // The members must be ASCII, since two words hold only 128 bits. With controls set, the blanks
    // 0 to 0x20 and 0x7F belong to the class too.
    constexpr CharClassTable(const char* members, bool controls) {
        if (controls) {
            for (unsigned c = 0; c <= 0x20; ++c)
                bits[c >> 6] |= u64{1} << (c & 63);
            bits[1] |= u64{1} << (0x7F & 63);
        }
        for (const char* p = members; *p; ++p) {
            const unsigned c = static_cast<unsigned char>(*p);
            bits[c >> 6] |= u64{1} << (c & 63);
        }
    }
    // The range test protects the index. Characters from 128 up are in no class, so Japanese text
    // counts as ordinary token characters.
    constexpr bool Has(char16_t c) const { return c < 128 && (bits[c >> 6] >> (c & 63)) & 1; }
};

constexpr CharClassTable kSpecialMarks("\"'(),;<>[]{}", false);
// Contains all the special marks, so code that tells the two apart must ask for the special marks
// first. '?', '@' and '_' are absent and so can be part of a normal token. The controls are
// included so that a blank ends such a token.
constexpr CharClassTable kPunctuation("!\"#$%&'()*+,-./:;<=>[\\]^`{|}~", true);

bool InSet(const char16_t* set, char16_t c) {
    if (!set)
        return false;
    // The set ends at its zero, so U+0000 is never found in it.
    for (; *set; ++set) {
        if (*set == c)
            return true;
    }
    return false;
}

// The closer of an opening bracket, or 0.
char16_t CloserOf(char16_t c) {
    switch (c) {
        case u'(':
            return u')';
        case u'[':
            return u']';
        case u'{':
            return u'}';
        default:
            return 0;
    }
}

}  // namespace

bool IsParserSpecialMark(char16_t c) {
    return kSpecialMarks.Has(c);
}

bool IsParserPunctuation(char16_t c) {
    return kPunctuation.Has(c);
}

// Every character up to 0x20 is a blank, line breaks included. The result tells whether any text
// is left, which callers use as their end test.
bool SStringParser::SkipBlanks() {
    while (position_ < textLength_ && text_[position_] <= 0x20)
        ++position_;
    return position_ < textLength_;
}

// Moves past the line end and returns its code, with CR LF packed as 0x000D000A. 0 means that the
// text ended without a line break.
u32 SStringParser::SkipLine() {
    while (position_ < textLength_) {
        const char16_t c = text_[position_++];
        if (c == u'\n')
            return 0x0A;
        if (c == u'\r') {
            if (position_ < textLength_ && text_[position_] == u'\n') {
                ++position_;
                return 0x000D000A;
            }
            return 0x0D;
        }
    }
    return 0;
}

void SStringParser::SkipNonBlanks() {
    while (position_ < textLength_ && text_[position_] > 0x20)
        ++position_;
}

// Stops on the closer without passing it, or at the end of the text, so the caller must take the
// closer itself. Backslash escapes count only when the closer is a quote and the flags allow them:
// in a\"b" the first quote is passed and the second one stops the scan.
void SStringParser::SkipEnclosed(char16_t closer, u32 ctrlFlags) {
    const bool escapes = (closer == u'"' && !(ctrlFlags & ctrlNoEscInDQuote)) ||
                         (closer == u'\'' && !(ctrlFlags & ctrlNoEscInQuote));
    while (position_ < textLength_) {
        const char16_t c = text_[position_];
        if (c == closer)
            return;
        if (escapes && c == u'\\' && position_ + 1 < textLength_)
            ++position_;  // the escaped character is passed unseen
        ++position_;
    }
}

// Does not skip leading blanks: a blank here is consumed as one character and reported as
// tokenInvalid. ReadWord and SkipNested therefore skip blanks first.
int SStringParser::SkipTokenChars() {
    if (position_ >= textLength_)
        return tokenInvalid;
    const char16_t c = text_[position_++];
    if (c <= 0x20)
        return tokenInvalid;
    // A special mark is a token by itself, so "((" is two tokens.
    if (kSpecialMarks.Has(c))
        return tokenSpecialMark;
    // Other punctuation joins into one token but stops at a special mark: "+=(" gives "+=" and
    // leaves the bracket.
    if (kPunctuation.Has(c)) {
        while (position_ < textLength_) {
            const char16_t next = text_[position_];
            if (next <= 0x20 || !kPunctuation.Has(next) || kSpecialMarks.Has(next))
                break;
            ++position_;
        }
        return tokenPunctuation;
    }
    while (position_ < textLength_ && !kPunctuation.Has(text_[position_]))
        ++position_;
    return tokenNormal;
}

// Stops in front of the first closer that stands outside all brackets and quotes opened on the
// way, and returns it, or 0 at the end. With the closer ',' the text "f(a, b), c" passes the comma
// inside the brackets and stops at the second one. A closer is seen only where a token starts: '='
// inside "+=" is passed.
int SStringParser::SkipNested(const char16_t* closers, u32 ctrlFlags) {
    // Closers of the brackets opened inside, innermost last.
    std::vector<char16_t> open;
    while (SkipBlanks()) {
        const char16_t c = CurrentChar();
        // While a bracket is open the caller's closers have no meaning; only the innermost
        // bracket's own closer is looked for.
        if (open.empty()) {
            if (InSet(closers, c))
                return c;
        } else if (c == open.back()) {
            const char16_t closer[2] = {c, 0};
            ReadCharOf(closer);
            open.pop_back();
            continue;
        }
        // Quoted text is passed as a whole, so that brackets and closers inside it do not count.
        if (c == u'"' || c == u'\'') {
            GetChar();
            SkipEnclosed(c, ctrlFlags);
            const char16_t quote[2] = {c, 0};
            ReadCharOf(quote);
        } else if (const char16_t closer = CloserOf(c)) {
            GetChar();
            open.push_back(closer);
        } else {
            const u32 before = position_;
            SkipTokenChars();
            if (position_ == before)
                GetChar();  // a replaced tokeniser that passes nothing must not stall us
        }
    }
    return 0;
}

// Passes one quoted string, one bracket group or one token. For the first two the result is the
// closer, or 0 if the text ended before it; for a token it is the token kind.
int SStringParser::SkipTerm(u32 ctrlFlags) {
    if (!SkipBlanks())
        return 0;
    const char16_t c = CurrentChar();
    if (c == u'"' || c == u'\'') {
        GetChar();
        SkipEnclosed(c, ctrlFlags);
        const char16_t quote[2] = {c, 0};
        return ReadCharOf(quote);
    }
    if (const char16_t closer = CloserOf(c)) {
        GetChar();
        const char16_t closers[2] = {closer, 0};
        SkipNested(closers, ctrlFlags);
        return ReadCharOf(closers);
    }
    return SkipTokenChars();
}

// The closer stays unread, so ReadExpression can cut its range before taking it.
int SStringParser::SkipExpression(const char16_t* closers, u32 ctrlFlags) {
    return SkipNested(closers, ctrlFlags);
}

// ---- reading ----

u32 SStringParser::ReadLine(SString& out) {
    const u32 start = position_;
    const u32 code = SkipLine();
    // The range goes up to the position after SkipLine, so it includes the line break characters.
    AssignRange(out, start, position_);
    return code;
}

SString SStringParser::ReadLine(u32* code) {
    SString out;
    const u32 result = ReadLine(out);
    if (code)
        *code = result;
    return out;
}

bool SStringParser::ReadToken(SString& out) {
    if (!SkipBlanks()) {
        NBX_IGNORE_STATUS(out.Assign(nullptr), "freeing never fails");
        return false;
    }
    const u32 start = position_;
    // Only blanks end this kind of token, unlike ReadWord: "a,b c" gives "a,b".
    SkipNonBlanks();
    AssignRange(out, start, position_);
    return true;
}

SString SStringParser::ReadToken() {
    SString out;
    NBX_IGNORE_STATUS(ReadToken(out), "the value form gives an empty text for no token");
    return out;
}

// Expects the opening character to be read already. The range leaves out the closer, which is then
// consumed and returned; 0 means that it was missing. Escapes stay in the text as written.
char16_t SStringParser::ReadEnclosed(SString& out, char16_t closer, u32 ctrlFlags) {
    const u32 start = position_;
    SkipEnclosed(closer, ctrlFlags);
    AssignRange(out, start, position_);
    const char16_t closers[2] = {closer, 0};
    return closer ? ReadCharOf(closers) : 0;
}

SString SStringParser::ReadEnclosed(char16_t closer, u32 ctrlFlags, char16_t* gotCloser) {
    SString out;
    const char16_t result = ReadEnclosed(out, closer, ctrlFlags);
    if (gotCloser)
        *gotCloser = result;
    return out;
}

// At the end of the text the range is empty and the kind is tokenInvalid.
int SStringParser::ReadWord(SString& out) {
    SkipBlanks();
    const u32 start = position_;
    const int kind = SkipTokenChars();
    AssignRange(out, start, position_);
    return kind;
}

SString SStringParser::ReadWord(int* kind) {
    SString out;
    const int result = ReadWord(out);
    if (kind)
        *kind = result;
    return out;
}

bool SStringParser::GetStringOrToken(SString& out, u32 ctrlFlags) {
    // The quote found is also the closer, so a string in double quotes may contain single ones. A
    // string without its closing quote runs to the end and still counts as read.
    const char16_t quote = ReadCharOf(u"\"'");
    if (quote) {
        ReadEnclosed(out, quote, ctrlFlags);
        return true;
    }
    return ReadToken(out);
}

SString SStringParser::GetStringOrToken(u32 ctrlFlags) {
    SString out;
    NBX_IGNORE_STATUS(GetStringOrToken(out, ctrlFlags),
                      "the value form gives an empty text for nothing read");
    return out;
}

bool SStringParser::ReadTerm(SString& out, u32 ctrlFlags) {
    if (!SkipBlanks()) {
        NBX_IGNORE_STATUS(out.Assign(nullptr), "freeing never fails");
        return false;
    }
    const u32 start = position_;
    // The range includes the quotes or brackets around the term, unlike ReadEnclosed.
    SkipTerm(ctrlFlags);
    AssignRange(out, start, position_);
    return true;
}

SString SStringParser::ReadTerm(u32 ctrlFlags) {
    SString out;
    NBX_IGNORE_STATUS(ReadTerm(out, ctrlFlags), "the value form gives an empty text for no term");
    return out;
}

// Blanks in front are dropped, but those before the closer are kept, because SkipNested passes
// them before it sees the closer: "a + b ;" with closer ';' gives "a + b ".
char16_t SStringParser::ReadExpression(SString& out, const char16_t* closers, u32 ctrlFlags) {
    SkipBlanks();
    const u32 start = position_;
    SkipExpression(closers, ctrlFlags);
    AssignRange(out, start, position_);
    return ReadCharOf(closers);
}

SString SStringParser::ReadExpression(const char16_t* closers, u32 ctrlFlags, char16_t* gotCloser) {
    SString out;
    const char16_t result = ReadExpression(out, closers, ctrlFlags);
    if (gotCloser)
        *gotCloser = result;
    return out;
}

// Consumes a character only if it is in the set, but the blanks before it stay skipped either way.
char16_t SStringParser::ReadCharOf(const char16_t* set) {
    if (!SkipBlanks())
        return 0;
    const char16_t c = text_[position_];
    if (!InSet(set, c))
        return 0;
    ++position_;
    return c;
}

namespace {

// Only a to z are folded, so other letters must match exactly.
char16_t FoldAscii(char16_t c) {
    return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - 0x20) : c;
}

}  // namespace

// Compares a prefix, not a whole word: "int" matches the start of "integer". An empty text matches
// everywhere. On failure only the leading blanks have been passed.
bool SStringParser::MatchString(const char16_t* text) {
    SkipBlanks();
    if (!text)
        return false;
    u32 n = 0;
    while (text[n]) {
        // Comparing n with the remaining length, instead of adding to position_, stops at the end
        // of the text before the character is read.
        if (n >= textLength_ - position_ || text_[position_ + n] != text[n])
            return false;
        ++n;
    }
    position_ += n;
    return true;
}

bool SStringParser::MatchStringNoCase(const char16_t* text) {
    SkipBlanks();
    if (!text)
        return false;
    u32 n = 0;
    while (text[n]) {
        if (n >= textLength_ - position_ || FoldAscii(text_[position_ + n]) != FoldAscii(text[n]))
            return false;
        ++n;
    }
    position_ += n;
    return true;
}

// Compares one whole token, so "int" does not match "integer". On failure the position goes back
// to before the leading blanks, unlike in MatchString.
bool SStringParser::MatchWord(const char16_t* text) {
    const u32 saved = position_;
    SString word;
    NBX_IGNORE_STATUS(ReadWord(word), "no word compares unequal below");
    if (text && word.CompareWide(text) == 0)
        return true;
    position_ = saved;
    return false;
}

}  // namespace SSystem
