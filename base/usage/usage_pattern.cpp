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
    SyntaxError error;
    error.levelStart = begin;
    auto fail = [&](SyntaxFault fault, u32 at) {
        error.fault = fault;
        error.position = at;
        return error;
    };
    bool captureOpen = false;
    u32 i = begin;
    while (i < end) {
        const char16_t c = At(i);
        if (c <= 32) {
            while (i < end && At(i) <= 32)
                ++i;
            if (!AddLeaf(kBlanks, 0))
                return fail(SyntaxFault::kOutOfMemory, i);
            continue;
        }
        const u32 at = i;
        bool stored = true;
        switch (c) {
            case u'%': {
                if (i + 1 >= end) {
                    error.hasCharacter = false;
                    return fail(SyntaxFault::kUnknownTokenType, at);
                }
                const char16_t d = At(i + 1);
                if (d == u'n' || d == u't' || d == u's' || d == u'x') {
                    const int kind = d == u'n'   ? kDecimal
                                     : d == u't' ? kAnyToken
                                     : d == u's' ? kSkipChars
                                                 : kSkipTokens;
                    stored = AddLeaf(kind, 0);
                    i += 2;
                } else if (d == u'c') {
                    if (i + 2 >= end) {
                        // No symbol follows: nothing to skip to.
                        error.character = d;
                        error.hasCharacter = true;
                        return fail(SyntaxFault::kUnknownTokenType, at);
                    }
                    stored = AddLeaf(kSkipToSymbol, 0, std::u16string(1, At(i + 2)));
                    i += 3;
                } else if (IsHex(d)) {
                    if (i + 2 >= end || !IsUpperHex(At(i + 2)))
                        return fail(SyntaxFault::kBadCharacterCode, at);
                    const auto code = static_cast<char16_t>(HexValue(d) * 16 + HexValue(At(i + 2)));
                    stored = AddLeaf(kCharLiteral, 0, std::u16string(1, code));
                    i += 3;
                } else {
                    error.character = d;
                    error.hasCharacter = true;
                    return fail(SyntaxFault::kUnknownTokenType, at);
                }
                break;
            }
            case u'&': {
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
                stored = AddLeaf(kind, flags, text);
                break;
            }
            case u'\\':
                if (i + 1 >= end) {
                    // A trailing backslash stands for the end of the text and
                    // ends this level of the pattern.
                    if (!AddLeaf(kEndOfText, 0))
                        return fail(SyntaxFault::kOutOfMemory, at);
                    error.position = end;
                    return error;
                }
                stored = AddLeaf(kCharLiteral, 0, std::u16string(1, At(i + 1)));
                i += 2;
                break;
            case u'<': {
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
                stored = builder_.AddElement(element);
                break;
            }
            case u'*':
                stored = AddLeaf(kRepeat, 0);
                ++i;
                break;
            case u'(':
                if (captureOpen)
                    return fail(SyntaxFault::kDoubleCaptureStart, at);
                captureOpen = true;
                stored = AddLeaf(kCaptureStart, 0);
                ++i;
                break;
            case u')':
                if (!captureOpen)
                    return fail(SyntaxFault::kCaptureEndWithoutStart, at);
                captureOpen = false;
                stored = AddLeaf(kCaptureEnd, 0);
                ++i;
                break;
            case u'[':
            case u'{': {
                if (depth >= kMaxGroupDepth)
                    return fail(SyntaxFault::kTooDeep, at);
                const bool optional = c == u'[';
                const u32 close = FindClose(i + 1, end, c, optional ? u']' : u'}');
                if (!builder_.OpenGroup(optional ? kOptional : kAlternatives))
                    return fail(SyntaxFault::kOutOfMemory, at);
                SyntaxError inner = optional ? Parse(i + 1, close, depth + 1)
                                             : ParseAlternatives(i + 1, close, depth + 1);
                builder_.CloseGroup();
                if (inner)
                    return inner;
                i = close < end ? close + 1 : end;
                break;
            }
            default: {
                // A token literal: the token the pattern's own rules read
                // here, kept within this group.
                u32 tokenEnd = reader_.TokenEnd(i);
                if (tokenEnd > end)
                    tokenEnd = end;
                if (tokenEnd <= i)
                    tokenEnd = i + 1;
                std::u16string text;
                for (u32 k = i; k < tokenEnd; ++k)
                    text.push_back(At(k));
                stored = AddLeaf(kTokenLiteral, 0, text);
                i = tokenEnd;
                break;
            }
        }
        if (!stored)
            return fail(SyntaxFault::kOutOfMemory, at);
    }
    error.position = end;
    return error;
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
