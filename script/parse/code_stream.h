// PLCodeStream: the cursor with which the interpreter reads the children of
// one group of the code tree, or a range of them. It owns nothing. Statement
// markers are invisible to the match operations: each skips (and consumes)
// markers at the cursor first.
#pragma once

#include "base/object/object.h"
#include "base/types.h"
#include "script/parse/code.h"

namespace Pellion {

class PLCodeStream : public NBXObject {
    NBX_DECLARE_CLASS()

public:
    PLCodeStream() = default;
    // The whole group.
    explicit PLCodeStream(PLParenthesis* group);
    // [start, end) of another stream's tokens (end at most the other's end).
    PLCodeStream(const PLCodeStream& other, u32 start, u32 end);
    PLCodeStream(const PLCodeStream& other)
        : NBXObject(),
          owner_(other.owner_),
          tokens_(other.tokens_),
          index_(other.index_),
          base_(other.base_),
          end_(other.end_) {}
    PLCodeStream& operator=(const PLCodeStream& other) {
        owner_ = other.owner_;
        tokens_ = other.tokens_;
        index_ = other.index_;
        base_ = other.base_;
        end_ = other.end_;
        return *this;
    }

    bool AtEnd() {
        SkipMarkers();
        return Position() >= Limit();
    }
    // The token at cursor + offset without moving (offset 0 skips markers).
    PLCode* Peek(u32 offset = 0) {
        if (offset == 0)
            SkipMarkers();
        return TokenAt(Position() + offset);
    }
    // The token at cursor + offset; the cursor moves just past it.
    PLCode* Next(u32 offset = 0) {
        if (offset == 0)
            SkipMarkers();
        const u32 at = Position() + offset;
        PLCode* token = TokenAt(at);
        if (at < end_)
            index_ = at + 1 - base_;
        return token;
    }
    // Moves the cursor just past the token at it (markers skipped).
    void Skip() { Next(0); }
    // Passes the operator when it stands at the cursor: a ';' or ':' that a
    // script may leave out.
    void SkipOptional(u32 operatorCode) { MatchOperator(operatorCode); }

    PLParenthesis* MatchGroup(i32 bracket);
    PLCode* MatchOperator(u32 code);
    // keyword -1 matches any keyword.
    PLCode* MatchKeyword(i32 keyword);
    // Null text matches any symbol.
    PLCode* MatchSymbol(const char16_t* text);
    PLParenthesis* FindGroupBeforeSemicolon(i32 bracket);
    PLCode* FindColonBeforeSemicolon();
    void SkipStatement();

    PLParenthesis* GetOwner() const { return owner_; }
    // Absolute index of the cursor.
    u32 Position() const { return base_ + index_; }
    void SetPosition(u32 absolute) { index_ = absolute >= base_ ? absolute - base_ : 0; }
    u32 GetBase() const { return base_; }
    u32 GetEnd() const { return end_; }
    u32 GetIndex() const { return index_; }

    // The kind tests the interpreter uses on a peeked token.
    static bool IsOperator(PLCode* token, u32 code) {
        return token && token->GetKind() == kCodeOperator &&
               static_cast<PLCodeOperator*>(token)->GetOperator() == code;
    }
    static bool IsKeyword(PLCode* token, u32 keyword) {
        return token && token->GetKind() == kCodeControl &&
               static_cast<PLCodeControl*>(token)->GetKeyword() == keyword;
    }
    static bool IsGroup(PLCode* token, i32 bracket) {
        return token && token->GetKind() == kCodeParenthesis &&
               static_cast<PLParenthesis*>(token)->GetBracket() == bracket;
    }

private:
    // The streams are read token by token on every step of a script, so
    // these stay inline.
    u32 Limit() const {
        const u32 count = tokens_ ? tokens_->GetLength() : 0;
        return end_ < count ? end_ : count;
    }
    PLCode* TokenAt(u32 absolute) const {
        return absolute < Limit() ? (*tokens_)[absolute] : nullptr;
    }
    void SkipMarkers() {
        while (PLCode* token = TokenAt(Position())) {
            if (token->GetKind() != kCodeControl ||
                static_cast<PLCodeControl*>(token)->GetKeyword() != kStatementMarker)
                return;
            ++index_;
        }
    }

    PLParenthesis* owner_ = nullptr;
    const SSystem::SPointerArray<PLCode>* tokens_ = nullptr;
    u32 index_ = 0;
    u32 base_ = 0;
    u32 end_ = 0;
};

}  // namespace Pellion
