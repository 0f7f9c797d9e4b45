// A UTF-16 text with a read cursor: loading in the library's encodings,
// blanks, lines, tokens, numbers in several radixes, and matching against
// usage patterns (the small pattern language of command and statement forms;
// see base/usage/usage_pattern.h for its syntax).
//
// Tokens are cut by two 128-bit character sets: delimiters end a word and
// form symbol tokens; single-token characters always form a token of their
// own. Characters of code 128 and above belong to neither set.
//
// The reading and matching steps are virtual so that a subclass (the XML
// reader's stream, for one) can change how tokens and skips are read and the
// usage operations follow.
#pragma once

#include "base/object/ptr_array.h"
#include "base/string/string.h"
#include "base/types.h"

class NBXFileObject;

namespace nbx::usage {
class UsageRun;
}

class EStreamWideString : public EWideString {
    NBX_DECLARE_CLASS()

public:
    // Token kinds that ScanToken and ReadToken report.
    static constexpr int kWordToken = 0;
    static constexpr int kSymbolToken = 1;
    static constexpr int kSingleToken = 2;

    // Search modes of FindUsage / FindNext / FindElement: the kinds of %t,
    // %s and %x. Modes 4 and 6 step by tokens; other modes step by
    // characters before character literals and classes.
    static constexpr int kSearchToken = 4;
    static constexpr int kSearchUsage = 5;
    static constexpr int kSearchExpression = 6;

    // One node of a parsed usage pattern: it owns its children (the elements
    // of a sequence, an optional group or an alternatives node).
    class EUsage : public EObjArray<EUsage> {
    public:
        EUsage() = default;
        explicit EUsage(int kind, EUsage* parent = nullptr) : kind(kind), parent(parent) {}

        bool InSet(char16_t c) const { return c < 128 && (set[c >> 5] >> (c & 31)) & 1u; }
        void AddToSet(char16_t c) {
            if (c < 128)
                set[c >> 5] |= 1u << (c & 31);
        }

        int kind = 0;
        u32 flags = 0;  // usage flags: 1 ignore ASCII case, 2 negated class, 4 repeated class
        EUsage* parent = nullptr;   // not owned; null for the root
        EWideString text;           // the literal, the symbol, or class characters >= 128
        u32 set[4] = {0, 0, 0, 0};  // class characters below 128
    };

    EStreamWideString();
    explicit EStreamWideString(const EWideString& text);
    EStreamWideString(const EStreamWideString& other);
    EStreamWideString& operator=(const EStreamWideString& other);
    ~EStreamWideString() override;

    // ---- loading ----
    // The text becomes one character of code 0 and the position 0.
    virtual void Reset();
    // Reads the rest of the file and converts it with the named encoding, or
    // the detected one without a name (a leading UTF-16 byte-order mark
    // selects UTF-16), or the ANSI code page when neither works. 0, or 1
    // when memory runs out (text unchanged).
    [[nodiscard]] virtual NBXError LoadText(NBXFileObject& file, const char* encodingName);
    // The rest of the file in the ANSI code page: 0, or 1 on a short read
    // (text unchanged).
    [[nodiscard]] virtual NBXError LoadAnsiText(NBXFileObject& file);
    // The rest of the file as UTF-16 units: 0, or 1 on a short read.
    [[nodiscard]] virtual NBXError LoadWideText(NBXFileObject& file);

    // ---- cursor ----
    // Passes characters of code 32 and below; 1 when the end is reached.
    virtual int SkipSpace();
    // Passes the next line break (CR, LF, CR LF or LF CR); 1 at the end.
    virtual int SkipLine();
    // Passes characters of code above 32.
    virtual void SkipToSpace();
    // Moves to the next ch (not consumed) or the end; mode is for subclasses.
    virtual void SkipTo(char16_t ch, int mode);
    // Reads one token from the position (no blanks skipped first).
    virtual void ScanToken(int* kind);
    virtual void SkipToken();
    // After blanks, the text up to the next blank.
    virtual void ReadWord(EWideString& out);
    // The text before the next ch (which is consumed when present).
    virtual void ReadUntil(EWideString& out, char16_t ch, int mode);
    // After blanks, one token; kind -1 at the end.
    virtual void ReadToken(EWideString& out, int* kind);

    // ---- numbers ----
    // The radix of the number at the position (0 plain decimal, 2, 8, 10,
    // 16) or -1; the position does not move.
    virtual int GetNumberRadix();
    virtual double ReadReal(int radix);
    virtual i64 ReadInteger(int radix);
    virtual i64 ReadLargeInteger(int radix);

    // ---- usage patterns ----
    // Matches the pattern (read from its position) at this stream's
    // position: null when it matches (the position then stands after the
    // match), else a message text. captures, when given, is emptied and gets
    // one string per captured substring in the order of the capture ends.
    [[nodiscard]] virtual const char* MatchUsage(EStreamWideString& pattern, EString& message,
                                                 EObjArray<EWideString>* captures);
    // The first position from which the pattern can match, or -1.
    virtual i32 FindUsage(EStreamWideString& pattern, int mode);
    // out becomes the text with every match of the pattern replaced by the
    // replacement (captures expanded). 0, or a message text for a pattern
    // with a syntax error.
    [[nodiscard]] virtual NBXError ReplaceUsage(EWideString& out, EStreamWideString& pattern,
                                                const char16_t* replacement, int mode);
    // Replaces %N% by capture N, %% by %, and drops other %...% runs. 0.
    [[nodiscard]] virtual NBXError ExpandCaptures(EWideString& text,
                                                  EObjArray<EWideString>& captures);

    // The steps of the usage operations. Messages: null for a match, else a
    // message text (the detailed one in message when given).
    [[nodiscard]] virtual const char* MatchElement(EUsage& element, EString* message,
                                                   EObjArray<EWideString>* captures);
    [[nodiscard]] virtual const char* MatchSequence(EUsage& node, u32 first, EString& message,
                                                    EObjArray<EWideString>* captures);
    virtual i32 FindNext(EUsage& node, u32 first, int mode);
    virtual i32 FindElement(EUsage* parent, i32 index, EUsage& element, int mode);
    // Appends one node per element of the pattern to list: 0, or 1 with
    // message set after a syntax error.
    [[nodiscard]] virtual NBXError ParseUsage(EUsage& list, EStreamWideString& pattern,
                                              EString& message);

    // ---- plain access ----
    u32 GetPosition() const { return position_; }
    // The position becomes n, at most the length.
    void SetPosition(u32 n) { position_ = n < length_ ? n : length_; }
    bool IsEnd() const { return position_ >= length_; }
    // The character at the position (which then advances); 0 at the end.
    char16_t GetChar() { return position_ < length_ ? buffer_[position_++] : u'\0'; }
    char16_t PeekChar() const { return position_ < length_ ? buffer_[position_] : u'\0'; }
    // After blanks: consumes and returns the character when it is one of
    // chars (NUL-terminated); else 0.
    char16_t MatchOneOf(const char16_t* chars);
    // The number of capture starts in node and every node below it.
    static u32 CountCaptures(const EUsage& node);

    bool IsDelimiter(char16_t c) const { return InSet(delimiters_, c); }
    bool IsSingleToken(char16_t c) const { return InSet(singleTokens_, c); }

protected:
    static bool InSet(const u32* set, char16_t c) {
        return c < 128 && (set[c >> 5] >> (c & 31)) & 1u;
    }
    // Fills both character sets with their defaults.
    void InitCharacterSets();

    u32 position_ = 0;
    u32 delimiters_[4] = {0, 0, 0, 0};
    u32 singleTokens_[4] = {0, 0, 0, 0};

private:
    friend class EStreamUsageHost;
    // The bookkeeping of the usage operation in progress (search memo and
    // nesting depth); null between operations.
    nbx::usage::UsageRun* usageRun_ = nullptr;
};
