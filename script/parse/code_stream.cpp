// PLCodeStream: the cursor over one group's tokens, and the statement skipper.
#include "script/parse/code_stream.h"

#include "script/core/nesting_guard.h"

// Moves a cursor over the children of one code-tree group, or over a sub-range of them. The Match
// methods test the token at the cursor and step past it only on success, so a caller can try
// alternatives in turn. The Find methods scan forward and put the cursor back when they fail.
// SkipStatement combines both to pass one statement without running it. A stream made from another
// shares its token array but keeps its own cursor.
PL_IMPLEMENT_CLASS(PLCodeStream, NBXObject);

namespace Pellion {

PLCodeStream::PLCodeStream(PLParenthesis* group)
    : owner_(group),
      tokens_(group ? &group->GetChildren() : nullptr),
      end_(group ? group->GetChildren().GetLength() : 0) {}

// index_ keeps its default of 0 and counts from base_, so the new cursor stands at start. Only end
// is clamped: asking for [2, 50) of a stream that ends at 10 gives [2, 10).
PLCodeStream::PLCodeStream(const PLCodeStream& other, u32 start, u32 end)
    : NBXObject(),
      owner_(other.owner_),
      tokens_(other.tokens_),
      base_(start),
      end_(end < other.end_ ? end : other.end_) {}

PLParenthesis* PLCodeStream::MatchGroup(i32 bracket) {
    PLCode* token = Peek(0);
    if (!IsGroup(token, bracket))
        return nullptr;
    ++index_;
    return static_cast<PLParenthesis*>(token);
}

PLCode* PLCodeStream::MatchOperator(u32 code) {
    PLCode* token = Peek(0);
    if (!IsOperator(token, code))
        return nullptr;
    ++index_;
    return token;
}

PLCode* PLCodeStream::MatchKeyword(i32 keyword) {
    PLCode* token = Peek(0);
    if (!token || token->GetKind() != kCodeControl)
        return nullptr;
    if (keyword >= 0 &&
        static_cast<PLCodeControl*>(token)->GetKeyword() != static_cast<u32>(keyword))
        return nullptr;
    ++index_;
    return token;
}

PLCode* PLCodeStream::MatchSymbol(const char16_t* text) {
    PLCode* token = Peek(0);
    if (!token || token->GetKind() != kCodeSymbol)
        return nullptr;
    if (text && !(NameOf(static_cast<PLCodeSymbol*>(token)->GetName()) == PLName(text)))
        return nullptr;
    ++index_;
    return token;
}

PLParenthesis* PLCodeStream::FindGroupBeforeSemicolon(i32 bracket) {
    const u32 saved = index_;
    while (PLCode* token = Next(0)) {
        if (IsOperator(token, kOpSemicolon))
            break;
        // Next has already moved past the group, so on success the cursor stands just behind it.
        // SkipStatement relies on this when it looks for a function's body after its parameter
        // list.
        if (IsGroup(token, bracket))
            return static_cast<PLParenthesis*>(token);
    }
    index_ = saved;
    return nullptr;
}

PLCode* PLCodeStream::FindColonBeforeSemicolon() {
    const u32 saved = index_;
    while (PLCode* token = Next(0)) {
        if (IsOperator(token, kOpSemicolon))
            break;
        if (IsOperator(token, kOpColon))
            return token;
    }
    index_ = saved;
    return nullptr;
}

void PLCodeStream::SkipStatement() {
    // Nested statements (if if if ...) recurse: bounded like evaluation.
    PLNestingGuard guard(nullptr);
    if (guard.Exceeded()) {
        // Jumping to the end makes the enclosing SkipStatement calls find no more tokens, so they
        // unwind quickly. The test keeps the unsigned subtraction from wrapping when the range
        // starts beyond the limit.
        index_ = Limit() > base_ ? Limit() - base_ : 0;
        return;
    }
    PLCode* t = Next(0);
    if (!t)
        return;
    if (t->GetKind() == kCodeControl) {
        switch (static_cast<PLCodeControl*>(t)->GetKeyword()) {
            case kKeywordClass:
                if (FindGroupBeforeSemicolon(kBracketCurly))
                    SkipOptional(kOpSemicolon);
                return;
            case kKeywordFunction:
                if (FindGroupBeforeSemicolon(kBracketRound) && MatchGroup(kBracketCurly))
                    SkipOptional(kOpSemicolon);
                return;
            case kKeywordFor:
            case kKeywordWhile:
            case kKeywordSwitch:
            case kKeywordWith:
                if (MatchGroup(kBracketRound))
                    SkipStatement();
                return;
            case kKeywordDo:
                SkipStatement();
                if (MatchKeyword(kKeywordWhile) && MatchGroup(kBracketRound))
                    SkipOptional(kOpSemicolon);
                return;
            case kKeywordIf:
                if (MatchGroup(kBracketRound)) {
                    // The branch consumes its own ';', so in "if (a) x; else y;" the cursor stands
                    // on else when it is tested.
                    SkipStatement();
                    if (MatchKeyword(kKeywordElse))
                        SkipStatement();
                }
                return;
            case kKeywordCase:
                FindColonBeforeSemicolon();
                return;
            case kKeywordDefault:
                SkipOptional(kOpColon);
                return;
            case kKeywordTry:
                SkipStatement();
                while (MatchKeyword(kKeywordCatch)) {
                    if (MatchGroup(kBracketRound))
                        SkipStatement();
                }
                return;
            default:
                break;
        }
    } else if (IsGroup(t, kBracketCurly)) {
        return;
    }
    // The general rule, starting at t.
    for (PLCode* token = t; token; token = Next(0)) {
        if (IsOperator(token, kOpSemicolon))
            return;
        // A round group directly followed by a curly one ends the statement without a ';', as in
        // "name(...) { ... }". The curly group is only peeked at here, so Skip has to pass it.
        if (IsGroup(token, kBracketRound) && IsGroup(Peek(0), kBracketCurly)) {
            Skip();
            SkipOptional(kOpSemicolon);
            return;
        }
    }
}

}  // namespace Pellion
