// The usage-pattern parser: one recursive descent over the pattern text, one
// call per group level, each level bounded by its closing bracket.
#include "base/usage/usage_pattern.h"

#include <new>
#include <string>

namespace nbx::usage {
namespace {

bool IsDigit(char16_t c) {
    return c >= u'0' && c <= u'9';
}
bool IsUpperHex(char16_t c) {
    return IsDigit(c) || (c >= u'A' && c <= u'F');
}
bool IsHex(char16_t c) {
    return IsUpperHex(c) || (c >= u'a' && c <= u'f');
}
int HexValue(char16_t c) {
    if (IsDigit(c))
        return c - u'0';
    if (c >= u'A' && c <= u'F')
        return c - u'A' + 10;
    return c - u'a' + 10;
}

void AddToSet(PatternElement& element, std::u16string& list, char16_t c) {
    if (c < 128) {
        element.set[c >> 5] |= 1u << (c & 31);
    } else if (list.find(c) == std::u16string::npos) {
        list.push_back(c);
    }
}

class Parser {
public:
    Parser(PatternReader& reader, PatternBuilder& builder) : reader_(reader), builder_(builder) {}

    SyntaxError Parse(u32 begin, u32 end, int depth);

private:
    char16_t At(u32 i) { return reader_.CharAt(i); }

    // Index of the bracket that closes the one just before from, counting
    // nested brackets of the same kind and passing over escaped characters
    // and the symbol of %c; end when it is missing.
    u32 FindClose(u32 from, u32 end, char16_t open, char16_t close);
    // Length of the escape that starts at k (\x or %cx), 0 for none.
    u32 EscapeLength(u32 k, u32 end);

    [[nodiscard]] bool AddLeaf(int kind, u32 flags, const std::u16string& text = {});
    // One character item of a class: \x, %H, %HH or the character itself.
    char16_t ClassItem(u32& i, u32 end);
    SyntaxError ParseAlternatives(u32 begin, u32 close, int depth);

    // One level of the pattern: its end, its group depth, whether its
    // capture is open, and how it ends.
    struct Level {
        u32 end = 0;
        int depth = 0;
        bool captureOpen = false;
        SyntaxError error;
    };
    // One construct each, starting at i: true with i past the construct, or
    // false when the level ends there (a fault, or a trailing backslash),
    // with level.error telling how.
    bool ParseConstruct(u32& i, Level& level);
    bool ParsePercent(u32& i, Level& level);
    bool ParseLiteral(u32& i, Level& level);
    bool ParseEscape(u32& i, Level& level);
    bool ParseClass(u32& i, Level& level);
    bool ParseCapture(u32& i, Level& level);
    bool ParseGroup(u32& i, Level& level);
    bool ParseToken(u32& i, Level& level);
    // Records the fault at `at` and returns false.
    static bool Fail(Level& level, SyntaxFault fault, u32 at);
    // True when the element was stored, else the out-of-memory fault.
    static bool Stored(bool stored, u32 at, Level& level);

    PatternReader& reader_;
    PatternBuilder& builder_;
};

u32 Parser::EscapeLength(u32 k, u32 end) {
    const char16_t c = At(k);
    if (c == u'\\')
        return 2;
    if (c == u'%' && k + 1 < end && At(k + 1) == u'c')
        return 3;
    return 0;
}

u32 Parser::FindClose(u32 from, u32 end, char16_t open, char16_t close) {
    u32 depth = 1;
    u32 k = from;
    while (k < end) {
        if (const u32 skip = EscapeLength(k, end)) {
            k += skip;
            continue;
        }
        const char16_t c = At(k);
        if (c == open) {
            ++depth;
        } else if (c == close && --depth == 0) {
            return k;
        }
        ++k;
    }
    return end;
}

bool Parser::AddLeaf(int kind, u32 flags, const std::u16string& text) {
    PatternElement element;
    element.kind = kind;
    element.flags = flags;
    element.text = text.data();
    element.textLength = static_cast<u32>(text.size());
    return builder_.AddElement(element);
}

char16_t Parser::ClassItem(u32& i, u32 end) {
    char16_t c = At(i++);
    if (c == u'\\') {
        if (i < end)
            c = At(i++);
    } else if (c == u'%') {
        int value = -1;
        for (int n = 0; n < 2 && i < end && IsUpperHex(At(i)); ++n)
            value = (value < 0 ? 0 : value * 16) + HexValue(At(i++));
        if (value >= 0)
            c = static_cast<char16_t>(value);
    }
    return c;
}

SyntaxError Parser::ParseAlternatives(u32 begin, u32 close, int depth) {
    // Only a '|' outside nested braces and brackets separates alternatives.
    u32 braces = 0;
    u32 brackets = 0;
    u32 start = begin;
    u32 k = begin;
    for (;;) {
        const bool atEnd = k >= close;
        if (!atEnd) {
            if (const u32 skip = EscapeLength(k, close)) {
                k += skip;
                continue;
            }
        }
        const char16_t c = atEnd ? u'\0' : At(k);
        if (atEnd || (c == u'|' && braces == 0 && brackets == 0)) {
            const u32 stop = atEnd ? close : k;
            if (!builder_.OpenGroup(kSequence)) {
                SyntaxError error;
                error.fault = SyntaxFault::kOutOfMemory;
                error.position = error.levelStart = start;
                return error;
            }
            SyntaxError inner = Parse(start, stop, depth);
            builder_.CloseGroup();
            if (inner || atEnd)
                return inner;
            start = k + 1;
        } else if (c == u'{') {
            ++braces;
        } else if (c == u'}' && braces > 0) {
            --braces;
        } else if (c == u'[') {
            ++brackets;
        } else if (c == u']' && brackets > 0) {
            --brackets;
        }
        ++k;
    }
}

SyntaxError Parser::Parse(u32 begin, u32 end, int depth) {
    Level level;
    level.end = end;
    level.depth = depth;
    level.error.levelStart = begin;
    u32 i = begin;
    while (i < end) {
        if (!ParseConstruct(i, level))
            return level.error;
    }
    level.error.position = end;
    return level.error;
}

bool Parser::ParseConstruct(u32& i, Level& level) {
    const u32 at = i;
    const char16_t c = At(i);
    if (c <= 32) {
        while (i < level.end && At(i) <= 32)
            ++i;
        return Stored(AddLeaf(kBlanks, 0), i, level);
    }
    switch (c) {
        case u'%':
            return ParsePercent(i, level);
        case u'&':
            return ParseLiteral(i, level);
        case u'\\':
            return ParseEscape(i, level);
        case u'<':
            return ParseClass(i, level);
        case u'*':
            ++i;
            return Stored(AddLeaf(kRepeat, 0), at, level);
        case u'(':
        case u')':
            return ParseCapture(i, level);
        case u'[':
        case u'{':
            return ParseGroup(i, level);
        default:
            return ParseToken(i, level);
    }
}

bool Parser::Fail(Level& level, SyntaxFault fault, u32 at) {
    level.error.fault = fault;
    level.error.position = at;
    return false;
}

bool Parser::Stored(bool stored, u32 at, Level& level) {
    return stored || Fail(level, SyntaxFault::kOutOfMemory, at);
}

// %n %t %s %x: a kind of token; %c followed by a symbol: skip to it; %HH: a
// character by its code.
bool Parser::ParsePercent(u32& i, Level& level) {
    const u32 at = i;
    const u32 end = level.end;
    if (i + 1 >= end) {
        level.error.hasCharacter = false;
        return Fail(level, SyntaxFault::kUnknownTokenType, at);
    }
    const char16_t d = At(i + 1);
    if (d == u'n' || d == u't' || d == u's' || d == u'x') {
        const int kind = d == u'n'   ? kDecimal
                         : d == u't' ? kAnyToken
                         : d == u's' ? kSkipChars
                                     : kSkipTokens;
        i += 2;
        return Stored(AddLeaf(kind, 0), at, level);
    }
    if (d == u'c') {
        if (i + 2 >= end) {
            // No symbol follows: nothing to skip to.
            level.error.character = d;
            level.error.hasCharacter = true;
            return Fail(level, SyntaxFault::kUnknownTokenType, at);
        }
        const char16_t symbol = At(i + 2);
        i += 3;
        return Stored(AddLeaf(kSkipToSymbol, 0, std::u16string(1, symbol)), at, level);
    }
    if (IsHex(d)) {
        if (i + 2 >= end || !IsUpperHex(At(i + 2)))
            return Fail(level, SyntaxFault::kBadCharacterCode, at);
        const auto code = static_cast<char16_t>(HexValue(d) * 16 + HexValue(At(i + 2)));
        i += 3;
        return Stored(AddLeaf(kCharLiteral, 0, std::u16string(1, code)), at, level);
    }
    level.error.character = d;
    level.error.hasCharacter = true;
    return Fail(level, SyntaxFault::kUnknownTokenType, at);
}

// &text& (a character literal), &+text& (ignoring case) or &!text& (a token
// literal ignoring case); a backslash keeps the next character.
bool Parser::ParseLiteral(u32& i, Level& level) {
    const u32 at = i;
    const u32 end = level.end;
    ++i;
    int kind = kCharLiteral;
    u32 flags = 0;
    if (i < end && At(i) == u'+') {
        flags = kIgnoreCase;
        ++i;
    } else if (i < end && At(i) == u'!') {
        kind = kTokenLiteral;
        flags = kIgnoreCase;
        ++i;
    }
    std::u16string text;
    while (i < end && At(i) != u'&') {
        if (At(i) == u'\\') {
            if (i + 1 < end)
                text.push_back(At(i + 1));
            i += 2;
        } else {
            text.push_back(At(i++));
        }
    }
    if (i < end)
        ++i;  // the closing '&'
    return Stored(AddLeaf(kind, flags, text), at, level);
}

// \x: the character x; a trailing backslash stands for the end of the text
// and ends this level of the pattern.
bool Parser::ParseEscape(u32& i, Level& level) {
    const u32 at = i;
    if (i + 1 >= level.end) {
        if (!AddLeaf(kEndOfText, 0))
            return Fail(level, SyntaxFault::kOutOfMemory, at);
        level.error.position = level.end;
        return false;
    }
    const char16_t x = At(i + 1);
    i += 2;
    return Stored(AddLeaf(kCharLiteral, 0, std::u16string(1, x)), at, level);
}

// <list>, <-list> (negated), either followed by '*' (repeated); items are
// characters and ranges a-b.
bool Parser::ParseClass(u32& i, Level& level) {
    const u32 at = i;
    const u32 end = level.end;
    ++i;
    PatternElement element;
    element.kind = kCharClass;
    if (i < end && At(i) == u'-') {
        element.flags |= kNegatedClass;
        ++i;
    }
    std::u16string list;
    while (i < end && At(i) != u'>') {
        const char16_t x = ClassItem(i, end);
        AddToSet(element, list, x);
        if (i + 1 < end && At(i) == u'-' && At(i + 1) != u'>') {
            ++i;
            const char16_t y = ClassItem(i, end);
            if (y < 128) {
                for (u32 k = static_cast<u32>(x) + 1; k <= y; ++k)
                    AddToSet(element, list, static_cast<char16_t>(k));
            } else {
                AddToSet(element, list, y);
            }
        }
    }
    if (i < end) {
        ++i;  // the closing '>'
        if (i < end && At(i) == u'*') {
            element.flags |= kRepeatedClass;
            ++i;
        }
    }
    element.text = list.data();
    element.textLength = static_cast<u32>(list.size());
    return Stored(builder_.AddElement(element), at, level);
}

// ( and ): one capture per level, never nested.
bool Parser::ParseCapture(u32& i, Level& level) {
    const u32 at = i++;
    if (At(at) == u'(') {
        if (level.captureOpen)
            return Fail(level, SyntaxFault::kDoubleCaptureStart, at);
        level.captureOpen = true;
        return Stored(AddLeaf(kCaptureStart, 0), at, level);
    }
    if (!level.captureOpen)
        return Fail(level, SyntaxFault::kCaptureEndWithoutStart, at);
    level.captureOpen = false;
    return Stored(AddLeaf(kCaptureEnd, 0), at, level);
}

// [optional] and {alternatives|...}: a nested level up to the closing
// bracket (or the end of this level when it is missing).
bool Parser::ParseGroup(u32& i, Level& level) {
    const u32 at = i;
    const u32 end = level.end;
    if (level.depth >= kMaxGroupDepth)
        return Fail(level, SyntaxFault::kTooDeep, at);
    const bool optional = At(i) == u'[';
    const u32 close = FindClose(i + 1, end, At(i), optional ? u']' : u'}');
    if (!builder_.OpenGroup(optional ? kOptional : kAlternatives))
        return Fail(level, SyntaxFault::kOutOfMemory, at);
    SyntaxError inner = optional ? Parse(i + 1, close, level.depth + 1)
                                 : ParseAlternatives(i + 1, close, level.depth + 1);
    builder_.CloseGroup();
    if (inner) {
        level.error = inner;
        return false;
    }
    i = close < end ? close + 1 : end;
    return true;
}

// A token literal: the token the pattern's own rules read here, kept
// within this level.
bool Parser::ParseToken(u32& i, Level& level) {
    const u32 at = i;
    u32 tokenEnd = reader_.TokenEnd(i);
    if (tokenEnd > level.end)
        tokenEnd = level.end;
    if (tokenEnd <= i)
        tokenEnd = i + 1;
    std::u16string text;
    for (u32 k = i; k < tokenEnd; ++k)
        text.push_back(At(k));
    i = tokenEnd;
    return Stored(AddLeaf(kTokenLiteral, 0, text), at, level);
}

}  // namespace

SyntaxError ParsePattern(PatternReader& reader, PatternBuilder& builder, u32 begin, u32 end) {
    const u32 length = reader.GetLength();
    if (end > length)
        end = length;
    if (begin > end)
        begin = end;
    Parser parser(reader, builder);
    try {
        return parser.Parse(begin, end, 0);
    } catch (const std::bad_alloc&) {
        // Element texts are gathered in standard strings; running out of
        // memory for them is reported like any other failed store.
        SyntaxError error;
        error.fault = SyntaxFault::kOutOfMemory;
        error.position = error.levelStart = begin;
        return error;
    }
}

}  // namespace nbx::usage
