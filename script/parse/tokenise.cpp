// The tokeniser: source text to a code tree of tokens and bracket groups.
#include <cstdlib>
#include <string>

#include "runtime/parse/parser_error.h"
#include "runtime/parse/string_parser.h"
#include "script/core/context.h"
#include "script/parse/code.h"
#include "script/parse/source_parser.h"

namespace Pellion {

namespace {

// Turns script source into a tree of code nodes. The Load methods prepare a parser and end in
// LoadParser, which runs Tokenise and then keeps a copy of the text. Tokenise walks the characters
// once, adding nodes to the innermost open group, going down at an opening bracket and up at a
// closing one. ScanToken sets the word boundaries, both here and for the parser's own cursor.
// Lines that start with '#' go to HandleDirective, which maintains the condition stack that
// IsTextActive checks before ordinary text is read.
bool IsBlank(char16_t c) {
    return c <= 32;
}

// These characters do not join a run of symbols, so "=(" splits into two tokens. '<' and '>' are
// listed too, but ScanToken tries their compound operators before it gets here.
bool IsSinglePunctuation(char16_t c) {
    switch (c) {
        case u'"':
        case u'\'':
        case u'(':
        case u')':
        case u',':
        case u';':
        case u'<':
        case u'>':
        case u'[':
        case u']':
        case u'{':
        case u'}':
            return true;
        default:
            return false;
    }
}

// Whatever is neither listed here nor blank counts as a word character. That includes '_', '@',
// '?' and all characters above 127, so names may be written in Japanese.
bool IsSymbolChar(char16_t c) {
    if (IsSinglePunctuation(c))
        return true;
    switch (c) {
        case u'!':
        case u'#':
        case u'$':
        case u'%':
        case u'&':
        case u'*':
        case u'+':
        case u'-':
        case u'.':
        case u'/':
        case u':':
        case u'=':
        case u'\\':
        case u'^':
        case u'`':
        case u'|':
        case u'~':
        case 127:
            return true;
        default:
            return false;
    }
}

bool IsDigit(char16_t c) {
    return c >= u'0' && c <= u'9';
}

int HexValue(char16_t c) {
    if (c >= u'0' && c <= u'9')
        return c - u'0';
    if (c >= u'a' && c <= u'f')
        return c - u'a' + 10;
    if (c >= u'A' && c <= u'F')
        return c - u'A' + 10;
    return -1;
}

// Compares up to the terminator of what and answers false if the text ends first, so callers may
// pass an at close to or beyond the end.
bool Follows(const char16_t* text, u32 length, u32 at, const char16_t* what) {
    for (u32 i = 0; what[i]; ++i) {
        if (at + i >= length || text[at + i] != what[i])
            return false;
    }
    return true;
}

// Hands each unit of a quoted literal's body, its escape sequences decoded,
// to `put` in order.
template <typename Put>
void ForEachDecodedUnit(const char16_t* text, u32 length, Put put) {
    for (u32 i = 0; i < length; ++i) {
        const char16_t c = text[i];
        // A backslash that is the last character of the body has nothing to escape and is kept as
        // it is.
        if (c != u'\\' || i + 1 >= length) {
            put(c);
            continue;
        }
        const char16_t e = text[i + 1];
        int simple = -1;
        switch (e) {
            case u'a':
                simple = 7;
                break;
            case u'b':
                simple = 8;
                break;
            case u't':
                simple = 9;
                break;
            case u'n':
                simple = 10;
                break;
            case u'v':
                simple = 11;
                break;
            case u'f':
                simple = 12;
                break;
            case u'r':
                simple = 13;
                break;
            case u'?':
                simple = 63;
                break;
            case u'\\':
                simple = 92;
                break;
            case u'"':
                simple = 34;
                break;
            case u'\'':
                simple = 39;
                break;
            default:
                break;
        }
        if (simple >= 0) {
            put(static_cast<char16_t>(simple));
            ++i;
        } else if (e >= u'0' && e <= u'7') {
            u32 value = 0;
            u32 k = i + 1;
            // Takes as many octal digits as follow, not just three, and keeps the low 16 bits.
            // "\101" runs through 1 and 8 to 65, the letter A.
            while (k < length && text[k] >= u'0' && text[k] <= u'7')
                value = ((value << 3) | (text[k++] - u'0')) & 0xFFFF;
            put(static_cast<char16_t>(value));
            // k stands on the first character after the digits. The loop's own ++i follows, so i
            // is set one short of it.
            i = k - 1;
        } else if ((e == u'x' || e == u'X') && i + 2 < length && HexValue(text[i + 2]) >= 0) {
            // At least one hex digit is known to follow. "\x41" gives 65, while a longer run such
            // as "\x12345" keeps only its last four digits, 0x2345. An x without a digit falls to
            // the last branch and stays in the text.
            u32 value = 0;
            u32 k = i + 2;
            while (k < length && HexValue(text[k]) >= 0)
                value = ((value << 4) | static_cast<u32>(HexValue(text[k++]))) & 0xFFFF;
            put(static_cast<char16_t>(value));
            i = k - 1;
        } else {
            // Only the backslash is passed on and i is not moved further, so the next round
            // delivers the following character. "\q" therefore stays two characters.
            put(c);  // kept together with the next character
        }
    }
}

// Decodes the escape sequences of a quoted literal's body. The decoded
// length is counted first, so that a long literal costs one allocation and
// linear time. Null for an empty body, and when memory runs out, never a
// part of the text.
SSystem::SString DecodeEscapes(const char16_t* text, u32 length) {
    u64 count = 0;
    ForEachDecodedUnit(text, length, [&count](char16_t) { ++count; });
    SSystem::SString out;
    // The size is checked before count is cast to int for the buffer calls.
    if (count == 0 || count > SSystem::kMaxStringLength)
        return out;
    char16_t* buffer = out.GetBuffer(static_cast<int>(count));
    if (!buffer)
        return SSystem::SString();
    u32 at = 0;
    // This second pass runs the same decoder over the same text, so it writes exactly the count
    // units that the buffer was requested for.
    ForEachDecodedUnit(text, length, [buffer, &at](char16_t unit) { buffer[at++] = unit; });
    out.ReleaseBuffer(static_cast<int>(count));
    return out;
}

// One number literal from `at`; `end` receives the index just past it.
PLObject* ReadNumber(PLContext* ctx, const char16_t* text, u32 length, u32 at, u32& end) {
    u32 i = at;
    // The prefix counts only when a hex digit follows. "0xg" is read as the number 0, and "xg" is
    // left for the next token.
    if (text[i] == u'0' && i + 1 < length && (text[i + 1] == u'x' || text[i + 1] == u'X') &&
        i + 2 < length && HexValue(text[i + 2]) >= 0) {
        u64 value = 0;
        i += 2;
        // Digits beyond sixteen push the highest ones out of the 64 bits. The cast below keeps the
        // bit pattern, so 0xFFFFFFFFFFFFFFFF becomes -1.
        while (i < length && HexValue(text[i]) >= 0)
            value = (value << 4) | static_cast<u64>(HexValue(text[i++]));
        end = i;
        return ctx->NewInteger(static_cast<i64>(value), 7);
    }
    // Real: digits, an optional fraction, an optional exponent.
    u32 k = i;
    while (k < length && IsDigit(text[k]))
        ++k;
    bool real = false;
    u32 realEnd = k;
    // The point alone makes the number real, so "1." is 1.0 even without digits after it.
    if (k < length && text[k] == u'.') {
        real = true;
        ++k;
        while (k < length && IsDigit(text[k]))
            ++k;
        realEnd = k;
    }
    if (k < length && (text[k] == u'e' || text[k] == u'E')) {
        u32 e = k + 1;
        if (e < length && (text[e] == u'+' || text[e] == u'-'))
            ++e;
        // The exponent is accepted only with a digit in it. In "2e+" neither real nor realEnd
        // changes, so the integer 2 is read and "e" starts the next token.
        if (e < length && IsDigit(text[e])) {
            real = true;
            while (e < length && IsDigit(text[e]))
                ++e;
            realEnd = e;
        }
    }
    if (real) {
        // The range holds only digits, a point, an exponent letter and a sign, so narrowing to
        // char loses nothing. The copy also gives strtod a terminated string that ends at realEnd.
        std::string ascii;
        for (u32 n = i; n < realEnd; ++n)
            ascii.push_back(static_cast<char>(text[n]));
        end = realEnd;
        return ctx->NewNumber(std::strtod(ascii.c_str(), nullptr));
    }
    u32 radix = 10;
    // A leading zero means octal unless an 8, a 9 or a hex letter other than e follows in the run,
    // which switches back to decimal. "017" gives 1 * 8 + 7 = 15, and "019" gives 19.
    if (text[i] == u'0') {
        radix = 8;
        for (u32 n = i; n < length && HexValue(text[n]) >= 0; ++n) {
            const char16_t c = text[n];
            if (c == u'8' || c == u'9' || (HexValue(c) >= 10 && c != u'e' && c != u'E')) {
                radix = 10;
                break;
            }
        }
    }
    u64 value = 0;
    // There is no overflow check: the unsigned value wraps modulo 2^64, so 18446744073709551616 is
    // read as 0.
    while (i < length && IsDigit(text[i]) && static_cast<u32>(text[i] - u'0') < radix)
        value = value * radix + static_cast<u64>(text[i++] - u'0');
    end = i;
    return ctx->NewInteger(static_cast<i64>(value), 7);
}

}  // namespace

// The token rule of the language, shared by the tokeniser and the cursor.
u32 ScanToken(const char16_t* text, u32 length, u32 at, int& tokenClass) {
    if (at >= length || IsBlank(text[at])) {
        tokenClass = -1;
        return at;
    }
    const char16_t c = text[at];
    if (c == u'<') {
        // Longer operators come first. If "<" were tried before "<=", the text "<<=" would split
        // into "<<" and "=".
        for (const char16_t* tail : {u"<=", u"<", u"="}) {
            if (Follows(text, length, at + 1, tail)) {
                tokenClass = 1;
                return at + 1 + static_cast<u32>(std::char_traits<char16_t>::length(tail));
            }
        }
    } else if (c == u'>') {
        // The same longest-first order gives ">>>=", ">>>", ">>=", ">>" and ">=". A '>' that none
        // of them fits goes on to the single punctuation below.
        for (const char16_t* tail : {u">>=", u">>", u">=", u">", u"="}) {
            if (Follows(text, length, at + 1, tail)) {
                tokenClass = 1;
                return at + 1 + static_cast<u32>(std::char_traits<char16_t>::length(tail));
            }
        }
    } else if ((c == u'-' && Follows(text, length, at + 1, u">")) ||
               (c == u'.' && Follows(text, length, at + 1, u"*"))) {
        // Without this case "->" would split, since '>' cannot join a run, and ".*" would swallow
        // any symbol characters that follow it.
        tokenClass = 1;
        return at + 2;
    }
    if (IsSinglePunctuation(c)) {
        tokenClass = 2;
        return at + 1;
    }
    u32 i = at;
    if (IsSymbolChar(c)) {
        // The run is greedy and knows no operators: "x=-1" yields "=-" as one token. It stops at
        // single punctuation, so "+=(" gives "+=" and leaves the bracket.
        while (i < length && IsSymbolChar(text[i]) && !IsSinglePunctuation(text[i]))
            ++i;
        tokenClass = 1;
        return i;
    }
    // The first character is neither blank nor a symbol, so this run always holds at least one
    // character.
    while (i < length && !IsBlank(text[i]) && !IsSymbolChar(text[i]))
        ++i;
    tokenClass = 0;
    return i;
}

const NBXClassInfo PLSourceParser::classInfo = {"Pellion::PLSourceParser",
                                                &SSystem::SStringParser::classInfo, nullptr};

bool PLSourceParser::IsKindOf(const NBXClassInfo* record) const {
    return nbxRecordIsKindOf(&classInfo, record);
}

void* PLSourceParser::DynamicCast(const NBXClassInfo* record) {
    return record == &classInfo ? this : SStringParser::DynamicCast(record);
}

// Uses the same ScanToken as the tokeniser, so a name that ReadWord takes from a #define line is
// split by the same rule as its uses in the script.
int PLSourceParser::SkipTokenChars() {
    int tokenClass = -1;
    position_ = ScanToken(text_, textLength_, position_, tokenClass);
    return tokenClass;
}

PLScript::PLScript() : PLParenthesis(nullptr, kBracketScript, 0) {}

PLScript::PLScript(PLParenthesis* parent) : PLParenthesis(parent, kBracketScript, 0) {}

PLScript::~PLScript() = default;

// Text counts only when every open condition is in state 2, its active branch. With no condition
// open the loop does not run and the answer is true.
bool PLScript::IsTextActive() const {
    for (u32 i = 0; i < conditions_.GetLength(); ++i) {
        if (conditions_[i].state != 2)
            return false;
    }
    return true;
}

// Answers 1 only when the file cannot be read. Syntax errors go to errors and still give 0, so a
// caller that must know of them has to pass a reporter.
int PLScript::LoadFile(PLContext* ctx, const char16_t* path,
                       SSystem::SParserErrorInterface* errors) {
    PLSourceParser parser;
    if (parser.LoadFile(path, -1) != 0) {
        if (errors)
            errors->OutputError(&parser, u"ソースファイルを読み込めませんでした");
        return 1;
    }
    NBX_IGNORE_STATUS(LoadParser(ctx, parser, errors),
                      "syntax errors go to errors; the tokens read are kept");
    fileName_ = path;
    return 0;
}

// Tokens are added to this script's own group, and the text is kept even when errors were
// reported. The result is 0 in every case.
int PLScript::LoadParser(PLContext* ctx, SSystem::SStringParser& parser,
                         SSystem::SParserErrorInterface* errors) {
    NBX_IGNORE_STATUS(Tokenise(this, ctx, 0, parser, errors),
                      "syntax errors go to errors; the tokens read are kept");
    sourceText_ =
        SSystem::SString(parser.GetParsedText(), static_cast<int>(parser.GetParsedLength()));
    return 0;
}

// The file name set earlier on this script is handed to the parser, so that messages about text
// from memory can name their source.
int PLScript::LoadText(PLContext* ctx, const SSystem::SString& text,
                       SSystem::SParserErrorInterface* errors) {
    PLSourceParser parser(text);
    if (!fileName_.IsNull())
        parser.SetFileName(fileName_.GetText());
    return LoadParser(ctx, parser, errors);
}

int PLScript::LoadBuffer(PLContext* ctx, const char16_t* characters, u32 length,
                         SSystem::SParserErrorInterface* errors) {
    PLSourceParser parser;
    parser.AttachText(characters, static_cast<int>(length));
    if (!fileName_.IsNull())
        parser.SetFileName(fileName_.GetText());
    return LoadParser(ctx, parser, errors);
}

int PLScript::Tokenise(PLParenthesis* group, PLContext* ctx, u32 flags,
                       SSystem::SStringParser& parser, SSystem::SParserErrorInterface* errors) {
    SSystem::SParserErrorInterface silent;
    // From here on errors is non-null, so neither the code below nor the directive handlers need
    // to test it.
    if (!errors)
        errors = &silent;
    // The pointer and length are read once and used for the whole loop, so the parser's text must
    // not be replaced while this runs. HandleDirective only moves its cursor.
    const char16_t* text = parser.GetParsedText();
    const u32 length = parser.GetParsedLength();
    PLParenthesis* current = group;
    // lineStart allows '#' to open a directive. It is set by a line feed and cleared by tokens,
    // while blanks and comments leave it alone, so a directive may be indented.
    bool lineStart = true;
    bool statementStart = true;
    u32 i = parser.GetPosition();
    auto report = [&](u32 at, const char16_t* message) {
        // The reporter receives only the parser, so the cursor has to be moved to the place of the
        // error first.
        parser.SetPosition(at);
        errors->OutputError(&parser, message);
    };
    auto append = [&](PLCode* node) {
        // With markerOption_ set, a marker goes in front of the first token of a statement, so "a;
        // b" is stored as marker, a, ;, marker, b. Callers must update statementStart after
        // appending, because it is not cleared here.
        if (markerOption_ && statementStart && node->GetKind() != kCodeParenthesis)
            current->Append(new PLCodeControl(kStatementMarker, node->GetPosition()));
        current->Append(node);
        lineStart = false;
    };

    while (i < length) {
        const char16_t c = text[i];
        if (!(flags & kTokeniseNoComments) && c == u'/' && i + 1 < length) {
            if (text[i + 1] == u'/') {
                // Stops on the line feed without passing it, so that the next round sees it and
                // sets lineStart.
                while (i < length && text[i] != u'\n')
                    ++i;
                continue;
            }
            if (text[i + 1] == u'*') {
                const u32 start = i;
                i += 2;
                bool closed = false;
                while (i + 1 < length) {
                    if (text[i] == u'*' && text[i + 1] == u'/') {
                        closed = true;
                        break;
                    }
                    ++i;
                }
                if (!closed) {
                    report(start, u"/* が */ で閉じられていません");
                    parser.SetPosition(length);
                    return 0;
                }
                i += 2;
                continue;
            }
        }
        if (IsBlank(c)) {
            if (c == u'\n')
                lineStart = true;
            ++i;
            continue;
        }
        if (c == u'#' && lineStart && !(flags & kTokeniseNoDirectives)) {
            // The group open at this point is passed on, so an imported file lands inside the
            // bracket where its directive stands.
            i = HandleDirective(ctx, parser, i + 1, errors, current);
            lineStart = true;
            continue;
        }
        // Comes after the directive test, because #else and #endif must still be recognised in
        // inactive text. The rest of the line is dropped unread, so quotes and brackets in it have
        // no effect.
        if (!(flags & kTokeniseNoDirectives) && !IsTextActive()) {
            while (i < length && text[i] != u'\n')
                ++i;
            continue;
        }
        if (c == u'"' || c == u'\'') {
            const u32 start = i + 1;
            u32 k = start;
            // A backslash takes the next character with it, so an escaped quote does not end the
            // literal. The bound check keeps k from passing length when a backslash is the last
            // character.
            while (k < length && text[k] != c)
                k += (text[k] == u'\\' && k + 1 < length) ? 2 : 1;
            const bool closed = k < length;
            if (!closed)
                report(i, c == u'"' ? u"二重引用符が閉じられていません"
                                    : u"引用符が閉じられていません");
            const u32 bodyEnd = closed ? k : length;
            SSystem::SString body =
                DecodeEscapes(text + start, (bodyEnd > length ? length : bodyEnd) - start);
            i = closed ? k + 1 : length;
            PLObject* value = nullptr;
            if (c == u'"') {
                value = ctx->NewString(body);
            } else {
                u64 packed = 0;
                // A single-quoted literal is an integer built from its 16-bit units, the first one
                // highest: 'AB' gives 65 * 65536 + 66 = 4259906. Beyond four units the earliest
                // ones are shifted out, and an empty literal is 0.
                for (u32 n = 0; n < body.GetLength(); ++n)
                    packed = (packed << 16) + body.GetText()[n];
                value = ctx->NewInteger(static_cast<i64>(packed), 7);
            }
            if (value)
                append(new PLCodeLiteral(value, i));
            statementStart = false;
            continue;
        }
        if (c == u'(' || c == u'[' || c == u'{') {
            const i32 bracket =
                c == u'(' ? kBracketRound : (c == u'[' ? kBracketSquare : kBracketCurly);
            auto* opened = new PLParenthesis(current, bracket, i);
            if (current->Append(opened))
                current = opened;
            lineStart = false;
            // Only a curly bracket opens a place for statements. What follows '(' or '[' is an
            // expression and gets no marker.
            statementStart = c == u'{' ? true : false;
            ++i;
            continue;
        }
        if (c == u')' || c == u']' || c == u'}') {
            const i32 bracket =
                c == u')' ? kBracketRound : (c == u']' ? kBracketSquare : kBracketCurly);
            // The outermost group cannot be closed from inside its own text, hence the test
            // against group as well as the bracket kind.
            if (current == group || current->GetBracket() != bracket) {
                report(i, c == u')' ? u"')' が '(' に対応していません"
                                    : (c == u']' ? u"']' が '[' に対応していません"
                                                 : u"'}' が '{' に対応していません"));
                PLParenthesis* found = current;
                // Recovery looks outward for the nearest group of the right kind and closes
                // everything inside it. In "( [ )" the ')' is reported, then both groups are
                // closed. When nothing matches, the bracket is ignored and current stays.
                while (found && found != group && found->GetBracket() != bracket)
                    found = found->GetParent();
                if (found && found != group && found->GetBracket() == bracket)
                    current = found->GetParent();
            } else {
                current = current->GetParent();
            }
            lineStart = false;
            statementStart = c == u'}';
            ++i;
            continue;
        }
        // Numbers must be read before ScanToken is tried, which would split "1.5" at the point.
        if (IsDigit(c)) {
            u32 end = i;
            PLObject* value = ReadNumber(ctx, text, length, i, end);
            if (value)
                append(new PLCodeLiteral(value, end));
            statementStart = false;
            i = end;
            continue;
        }
        int tokenClass = -1;
        const u32 end = ScanToken(text, length, i, tokenClass);
        if (end <= i) {
            ++i;
            continue;
        }
        const PLName word(text + i, end - i);
        const u32 position = i;
        i = end;
        // The order settles what a word is: keyword, operator, defined name, then plain symbol. A
        // #define therefore cannot replace a keyword or an operator.
        const int keyword = FindKeyword(word);
        if (keyword >= 0) {
            append(new PLCodeControl(static_cast<u32>(keyword), position));
            statementStart = false;
            continue;
        }
        const int op = FindOperator(word);
        if (op >= 0) {
            append(new PLCodeOperator(static_cast<u32>(op), position));
            statementStart = op == kOpSemicolon;
            continue;
        }
        // A name that is not defined is normal here, so an exception raised by this lookup is
        // cleared. One that was already pending is left in place.
        const bool hadError = ctx->HasPendingException();
        PLObject* defined = ctx->LookupVariable(word);
        if (!hadError && ctx->HasPendingException())
            ctx->ClearException();
        if (defined) {
            // After "#define N 4" a later N becomes a literal node here instead of a symbol. The
            // object for the node is made before defined is released, since target is reached
            // through it. If none can be made, the name falls through to a plain symbol.
            PLObject* target = defined->Dereference();
            PLObject* copy = target ? target->Instantiate(ctx) : nullptr;
            ctx->ReleaseObject(defined);
            if (copy) {
                append(new PLCodeLiteral(copy, position));
                statementStart = false;
                continue;
            }
        }
        append(new PLCodeSymbol(SSystem::SString(word.data(), static_cast<int>(word.size())),
                                position));
        statementStart = false;
    }
    parser.SetPosition(length);
    // One message covers all the groups still open. They stay in the tree with the tokens they
    // have, and the result is 0 here too.
    if (current != group)
        report(length, u"括弧が閉じられていまっせん");
    return 0;
}

}  // namespace Pellion
