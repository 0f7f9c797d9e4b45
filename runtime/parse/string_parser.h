// SStringParser: the engine's text cursor. A position over a UTF-16 text,
// with a saved mark, and operations that skip or read blanks, lines, runs of
// non-blank characters, enclosed strings, words by character class, nested
// terms and expressions, literal strings and numbers in several radixes.
// Read operations return what they read and leave the position just behind
// it; when nothing fits they return an empty or zero result and (unless
// stated) leave the position where it was.
//
// The SString base is the parser's own copy of the text, used when it loads
// or copies a text; a parser can also parse a text it does not own, which
// must then outlive the parsing. Every operation reaches the others through
// the virtual table, so a derived tokeniser that replaces SkipTokenChars
// changes every operation built on it.
//
// The parser also owns the printf-style formatter FormatText, which takes
// its arguments from an SStringFormatSupplier (format_args.h).
#pragma once

#include "base/object/object.h"
#include "base/types.h"
#include "runtime/string/string.h"

namespace SSystem {

class SInputStream;
class SStringFormatSupplier;

// Class record of SString, which has no virtual table of its own; the
// parser reports it as its base.
extern const NBXClassInfo SStringClassInfo;

class SStringParser : public SString {
public:
    // Token classes (SkipTokenChars, ReadWord).
    enum : int {
        tokenInvalid = -1,     // end of text, or a blank
        tokenNormal = 0,       // a run of word characters
        tokenPunctuation = 1,  // a run of punctuation that is not a special mark
        tokenSpecialMark = 2,  // one special mark
    };
    // Control flags.
    enum : u32 {
        ctrlNoEscInQuote = 1,    // no backslash escapes inside '...'
        ctrlNoEscInDQuote = 2,   // none inside "..."
        ctrlNoRadixPostfix = 4,  // radix suffix letters are not recognised
        ctrlCStyleNumber = 8,    // 0x and leading-zero prefixes, exponents
    };
    // Number kinds (CheckNumber, ReadInteger, ReadReal).
    enum : int {
        numberInvalid = -1,
        numberDefault = 0,
        numberInteger = 0,
        numberRadix2 = 2,
        numberRadix8 = 8,
        numberRadix10 = 10,
        numberRadix16 = 16,
        numberStyleOct = 0x108,
        numberStyleHex = 0x110,
        numberRadixMask = 0xFF,
        numberFlagReal = 0x200,
    };

    static const NBXClassInfo classInfo;

    SStringParser();
    explicit SStringParser(const SString& text);
    explicit SStringParser(const char16_t* text);
    virtual ~SStringParser();
    SStringParser(const SStringParser&) = delete;
    SStringParser& operator=(const SStringParser&) = delete;

    // ---- the text ----
    // Parses s in place (position and mark 0); the own copy is dropped.
    void AttachString(const SString& s);
    // Parses [start, end) of the other parser's text in place: an end below
    // 0 or past its length means its end; a start at or past the length
    // gives an empty text at the end. No file name.
    void AttachSubString(const SStringParser& other, int start, int end);
    // Parses the buffer in place; length < 0: up to the terminator.
    void AttachText(const char16_t* text, int length);
    // Copies the other's own text and takes over its position (mark 0).
    // For a parser of an attached text that copy is not the attached text:
    // copy only parsers that own their text. The position is kept within
    // the copied text.
    void CopyFrom(const SStringParser& other);
    // Stores a copy of the path (null clears it); used in error reports.
    void SetFileName(const char16_t* path);
    // The path the text came from, or null.
    const char16_t* GetFileName() const { return fileName_.GetData(); }

    const char16_t* GetParsedText() const { return text_; }
    u32 GetParsedLength() const { return textLength_; }
    u32 GetPosition() const { return position_; }
    u32 GetMark() const { return mark_; }

    // ---- position ----
    // Moves to the first occurrence of text at or after the position; false
    // (unchanged) when there is none, or text is null or empty.
    [[nodiscard]] bool SeekString(const char16_t* text);
    // The position becomes index, at most the length; returns it.
    u32 SetPosition(u32 index);
    // The character at the position, 0 at the end.
    char16_t CurrentChar() const { return position_ < textLength_ ? text_[position_] : 0; }
    // As CurrentChar, and the position advances when not at the end.
    char16_t GetChar() { return position_ < textLength_ ? text_[position_++] : 0; }
    // The character at position + offset, 0 outside the text.
    char16_t PeekChar(int offset) const;

    // ---- lists of numbers ----
    // Each item must be a number (CheckNumber) and is read with ReadInteger
    // of its kind; after every item but the last a delimiter must follow
    // when delimiters is given. Returns the items read: at a missing
    // delimiter, the index of the item before it (stored, not counted).
    [[nodiscard]] int ReadIntegers(i64 items[], int count, u32 ctrlFlags,
                                   const char16_t* delimiters);
    // As ReadIntegers, with hexadecimal numbers without prefix (an h suffix
    // is passed).
    [[nodiscard]] int ReadHexIntegers(i64 items[], int count, const char16_t* delimiters);
    [[nodiscard]] int ReadReals(double items[], int count, u32 ctrlFlags,
                                const char16_t* delimiters);

    // ---- virtual operations ----
    virtual const NBXClassInfo* GetClassInfo() const;
    virtual const char* GetClassName() const;
    virtual bool IsKindOf(const NBXClassInfo* record) const;
    // The parser for its own record, the SString part for a record named
    // "SSystem::SString", else null.
    virtual void* DynamicCast(const NBXClassInfo* record);

    // Reads the file (the process-wide open dispatch) into the own text:
    // 0, or 1 when it cannot be opened. encoding -1 guesses.
    [[nodiscard]] virtual int LoadFile(const char16_t* path, int encoding);
    // Reads the stream up to its end or a Ctrl-Z (0x1A) into the own text;
    // encoding -1 guesses (UTF-8 when the guess fails). Returns 0.
    [[nodiscard]] virtual int LoadStream(SInputStream* in, int encoding);

    virtual void SetMark();
    virtual void SeekToMark();
    virtual void ReleaseMark();

    // [start, start + count); count < 0 or past the end: to the end; empty
    // when start is at or past the length.
    virtual SString GetSubString(u32 start, int count) const;
    // From the mark to the position; the mark then moves to the position.
    virtual SString GetSubStringFromMark();
    // [start, position); empty unless start is below both length and position.
    virtual SString GetSubStringFrom(u32 start) const;

    // The 1-based line of index (CR, LF and CR LF end a line) and, when
    // lineStart is given, the index where that line starts.
    virtual int GetLinePosition(u32 index, int* lineStart) const;
    // The line of *index; lineText receives the whole line with its line
    // end and *index becomes the 1-based column.
    virtual int GetLineAndColumn(SString& lineText, int* index);

    // Skips characters up to U+0020; false at the end.
    virtual bool SkipBlanks();
    // Moves past the next line end: 13 for CR, 10 for LF, 0x000D000A for
    // CR LF, 0 when the text ends first.
    virtual u32 SkipLine();
    // Moves to the next character up to U+0020, or the end.
    virtual void SkipNonBlanks();
    // Moves to the next closer (not consumed); inside "..." and '...' a
    // backslash hides the next character unless the flags say otherwise.
    virtual void SkipEnclosed(char16_t closer, u32 ctrlFlags);
    // The token class of what it passed.
    virtual int SkipTokenChars();
    // One term: a quoted string, a bracketed expression or one token.
    // Returns the closing character consumed or a token class; 0 at the end.
    virtual int SkipTerm(u32 ctrlFlags);
    // Terms up to one of closers (not consumed); returns that closer, or 0
    // at the end.
    virtual int SkipExpression(const char16_t* closers, u32 ctrlFlags);

    [[nodiscard]] virtual u32 ReadLine(SString& out);
    virtual SString ReadLine(u32* code);
    [[nodiscard]] virtual bool ReadToken(SString& out);
    virtual SString ReadToken();
    // From the position (the opener consumed by the caller) to the closer;
    // returns the closer when it was found and consumed, else 0.
    virtual char16_t ReadEnclosed(SString& out, char16_t closer, u32 ctrlFlags);
    virtual SString ReadEnclosed(char16_t closer, u32 ctrlFlags, char16_t* gotCloser);
    [[nodiscard]] virtual int ReadWord(SString& out);
    virtual SString ReadWord(int* kind);
    // A quoted string (without its quotes) or a token.
    [[nodiscard]] virtual bool GetStringOrToken(SString& out, u32 ctrlFlags);
    virtual SString GetStringOrToken(u32 ctrlFlags);
    [[nodiscard]] virtual bool ReadTerm(SString& out, u32 ctrlFlags);
    virtual SString ReadTerm(u32 ctrlFlags);
    // The expression up to a closer, which is consumed and returned (0 at
    // the end).
    virtual char16_t ReadExpression(SString& out, const char16_t* closers, u32 ctrlFlags);
    virtual SString ReadExpression(const char16_t* closers, u32 ctrlFlags, char16_t* gotCloser);
    // After blanks: the character when it is in set (consumed), else 0.
    virtual char16_t ReadCharOf(const char16_t* set);
    // After blanks: true and passed when the text follows.
    virtual bool MatchString(const char16_t* text);
    virtual bool MatchStringNoCase(const char16_t* text);
    // True when the next word equals text; otherwise the position is kept.
    virtual bool MatchWord(const char16_t* text);
    // The kind of the number at the position (which does not move).
    virtual int CheckNumber(u32 ctrlFlags);
    virtual i64 ReadInteger(int kind);
    virtual double ReadReal(int kind);
    // printf-style formatting of the parser's text into out (see
    // string_parser_format.cpp); returns out's text. A null supplier reads
    // as an empty argument list.
    virtual const char16_t* FormatText(SString& out, SStringFormatSupplier* args);

protected:
    // Drops the own text unless the new text lies in it.
    void DropOwnText(const char16_t* keep);
    // Parses the own text copy from the start.
    void UseOwnText();
    // Nested terms up to one of closers, without recursion (a text of many
    // opening brackets must not exhaust the stack).
    int SkipNested(const char16_t* closers, u32 ctrlFlags);
    // out becomes [start, end) of the text.
    void AssignRange(SString& out, u32 start, u32 end) const;

    const char16_t* text_ = nullptr;
    u32 textLength_ = 0;
    u32 position_ = 0;
    u32 mark_ = 0;
    SString fileName_;
};

// Character classes over U+0000-U+007F (everything above is a word
// character).
bool IsParserSpecialMark(char16_t c);
bool IsParserPunctuation(char16_t c);

}  // namespace SSystem
