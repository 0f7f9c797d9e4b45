// Usage patterns: the small pattern language that describes the expected
// form of a command line or statement. This file holds the syntax only: the
// node kinds and flags, and a parser that reads pattern text through a
// reader and hands the elements to a builder, so that every owner of a
// pattern tree (the base library's text stream, the runtime layer's matcher)
// parses the same language.
//
// Pattern characters:
//   blanks        optional blanks (a run counts as one)
//   %n %t %s %x   decimal integer, any token, skip by characters, skip by
//                 tokens;  %c<ch> skip to the symbol ch;  %HH character HH
//   &...&         character literal (\ escapes); &+...& ignores ASCII case;
//                 &!...& token literal ignoring ASCII case
//   \<ch>         the character ch;  \ at the end: the end of the text
//   <...> <-...>  character class / negated class (\, %H, %HH, x-y);
//                 a * right after > matches a run
//   *             repeats the element before it
//   ( )           capture start and end (one level of group each)
//   [...]         optional group;  {a|b|...} alternatives
//   other         a token literal (the token the pattern's own token rules
//                 read there)
#pragma once

#include <new>

#include "base/types.h"

namespace nbx::usage {

// Node kinds.
inline constexpr int kTokenLiteral = 0;
inline constexpr int kCharLiteral = 1;
inline constexpr int kBlanks = 2;
inline constexpr int kSkipToSymbol = 3;
inline constexpr int kAnyToken = 4;
inline constexpr int kSkipChars = 5;
inline constexpr int kSkipTokens = 6;
inline constexpr int kDecimal = 7;
inline constexpr int kEndOfText = 8;
inline constexpr int kCharClass = 9;
inline constexpr int kRepeat = 10;
inline constexpr int kCaptureStart = 11;
inline constexpr int kCaptureEnd = 12;
inline constexpr int kOptional = 13;
inline constexpr int kAlternatives = 14;
inline constexpr int kSequence = 15;

// Node flags.
inline constexpr u32 kIgnoreCase = 1;
inline constexpr u32 kNegatedClass = 2;
inline constexpr u32 kRepeatedClass = 4;

// Groups may nest this deep; a deeper pattern is a syntax error rather than
// a risk to the stack of the parser and the matcher.
inline constexpr int kMaxGroupDepth = 64;

enum class SyntaxFault {
    kNone,
    kUnknownTokenType,        // '%' + a character that names nothing
    kBadCharacterCode,        // '%' + a hexadecimal digit + no second digit
    kDoubleCaptureStart,      // '(' while a capture is open
    kCaptureEndWithoutStart,  // ')' without an open '('
    kTooDeep,                 // groups nested beyond kMaxGroupDepth
    kOutOfMemory,             // the builder could not store an element
};

struct SyntaxError {
    SyntaxFault fault = SyntaxFault::kNone;
    // kUnknownTokenType: the character after '%' (hasCharacter false when
    // the pattern ended there).
    char16_t character = 0;
    bool hasCharacter = false;
    // Where the parse stopped, and where the level holding the fault began.
    u32 position = 0;
    u32 levelStart = 0;

    explicit operator bool() const { return fault != SyntaxFault::kNone; }
};

// The pattern text as the parser sees it.
class PatternReader {
public:
    virtual ~PatternReader() = default;
    virtual u32 GetLength() = 0;
    // The character at index (index < GetLength()).
    virtual char16_t CharAt(u32 index) = 0;
    // The end of the token that the pattern's token rules read at start
    // (start < GetLength()); the parser clips it to the group being parsed.
    virtual u32 TokenEnd(u32 start) = 0;
};

// One leaf element handed to the builder. text is valid during the call.
struct PatternElement {
    int kind = 0;
    u32 flags = 0;
    const char16_t* text = nullptr;
    u32 textLength = 0;
    u32 set[4] = {0, 0, 0, 0};
};

// Receives the parsed elements in pattern order.
class PatternBuilder {
public:
    virtual ~PatternBuilder() = default;
    // Appends a leaf to the current node; false when out of memory.
    [[nodiscard]] virtual bool AddElement(const PatternElement& element) = 0;
    // Appends a group node (kOptional, kAlternatives, or kSequence for one
    // alternative inside kAlternatives) and makes it the current node.
    [[nodiscard]] virtual bool OpenGroup(int kind) = 0;
    // Makes the current node's parent current again.
    virtual void CloseGroup() = 0;
};

// Builds a tree of usage nodes for either matcher. A Node has a constructor
// (kind, parent), the fields `flags`, `set`, `text` and `parent`; AddChild
// hands a new node to its parent, which owns it from then on: when it cannot
// be stored, AddChild has deleted it and returns false.
template <class Node, bool (*AddChild)(Node& parent, Node* child)>
class UsageTreeBuilder final : public PatternBuilder {
public:
    explicit UsageTreeBuilder(Node& root) : current_(&root) {}

    [[nodiscard]] bool AddElement(const PatternElement& element) override {
        Node* node = Append(element.kind);
        if (!node)
            return false;
        node->flags = element.flags;
        for (int i = 0; i < 4; ++i)
            node->set[i] = element.set[i];
        if (element.textLength) {
            NBX_IGNORE_STATUS(node->text.Assign(element.text, static_cast<int>(element.textLength)),
                              "the length is checked instead, alike for every string class");
            if (node->text.GetLength() != element.textLength)
                return false;
        }
        return true;
    }
    [[nodiscard]] bool OpenGroup(int kind) override {
        Node* node = Append(kind);
        if (!node)
            return false;
        current_ = node;
        return true;
    }
    void CloseGroup() override {
        if (current_->parent)
            current_ = current_->parent;
    }

private:
    Node* Append(int kind) {
        Node* node = new (std::nothrow) Node(kind, current_);
        if (!node)
            return nullptr;
        return AddChild(*current_, node) ? node : nullptr;
    }

    Node* current_;
};

// Parses the characters [begin, end) of the pattern into the builder's
// current node. Elements parsed before a syntax error stay with the builder.
SyntaxError ParsePattern(PatternReader& reader, PatternBuilder& builder, u32 begin, u32 end);

// The character-class test shared by every matcher: set bits for codes below
// 128, the listed characters for the others.
inline bool ClassContains(const u32* set, const char16_t* list, u32 listLength, char16_t c) {
    if (c < 128)
        return (set[c >> 5] >> (c & 31)) & 1u;
    for (u32 i = 0; i < listLength; ++i) {
        if (list[i] == c)
            return true;
    }
    return false;
}

}  // namespace nbx::usage
