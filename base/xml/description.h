// The base library's XML element tree. One class serves as document,
// element, text run and comment; a node's kind follows from its shape:
//   comment    tag "!--", text from "!--" through "-->"
//   text run   empty tag, no children
//   container  empty tag with children (a document root)
//   element    any other tag
//
// The dialect is the library's own: text is taken line by line with the
// blanks that start a line dropped and the lines joined without separator
// (blanks that matter travel as character references), five named entities
// exist, processing instructions and declarations are skipped, and most
// syntax errors are reported and passed over so that a damaged document
// still yields the tree read so far.
//
// Derived documents customise the factory of new nodes and the receivers of
// error and warning texts (UTF-8, Japanese).
#pragma once

#include "base/object/object.h"
#include "base/object/ptr_array.h"
#include "base/string/stream_wide_string.h"
#include "base/string/string.h"
#include "base/types.h"
#include "base/xml/description_arena.h"

class EStreamBuffer;
class NBXFileObject;

class EDescription : public NBXObject {
    NBX_DECLARE_CLASS()

public:
    // Reading and writing modes.
    //   0: optional declaration; character references in attribute values.
    //   1: no declaration; backslash escapes in attribute values (a
    //      backslash may escape a quote inside a quoted value).
    //   2: reads as mode 0 (an optional declaration, character references
    //      with or without it); writing puts a declaration first and
    //      continues as mode 0.
    static constexpr int kModeXML = 0;
    static constexpr int kModeEscaped = 1;
    static constexpr int kModeDeclared = 2;

    // Elements may nest this deep in a document read from bytes; a deeper
    // document is reported as a syntax error instead of exhausting the stack
    // of the recursive reader (and later of the writer and the destructor).
    static constexpr int kMaxNestingDepth = 256;

    // The text stream the reader parses: words also run through '-', '.'
    // and ':', and in mode 1 a backslash keeps a quote from ending a quoted
    // value. It has no class record of its own.
    class EStreamXMLString : public EStreamWideString {
    public:
        EStreamXMLString() = default;
        explicit EStreamXMLString(const EWideString& text) : EStreamWideString(text) {}
        // Takes the text over without copying it.
        explicit EStreamXMLString(EWideString&& text);

        void SkipTo(char16_t ch, int mode) override;
        void ScanToken(int* kind) override;

        // After blanks, scans one token: start receives where it begins (it
        // ends at the position); the kind, or -1 at the end.
        int ScanTokenRange(u32* start);
        // Appends to out the run of plain text at the position: characters
        // above 32 other than '<' and '&', and blanks and tabs once a visible
        // character has been read on the line (lineFlag). Other characters
        // below 32 are passed over and clear lineFlag. Stops at '<', '&' or
        // the end.
        void ScanPlainText(EWideString& out, bool& lineFlag);
        // True for the characters that continue a word: non-delimiters and
        // '-', '.', ':'.
        bool IsWordChar(char16_t c) const {
            return !IsDelimiter(c) || c == u'-' || c == u'.' || c == u':';
        }
        const char16_t* Data() const { return GetText(); }
    };

    EDescription() = default;
    EDescription(const EDescription&) = delete;
    EDescription& operator=(const EDescription&) = delete;
    // Deletes the children (last first), the attributes, then text and tag.
    ~EDescription() override;

    // ---- customisation ----
    // A new empty node from the global heap; the reader makes every element
    // and text run through it (comments are always plain EDescription).
    [[nodiscard]] virtual EDescription* CreateDescription();
    // Receive the reader's syntax errors and entity warnings (UTF-8 texts;
    // the warnings end with a line feed). Ignored by default; 0.
    virtual int OutputError(const char* message);
    virtual int OutputWarning(const char* message);

    // ---- attributes ----
    // Absent or unparsable values give the default.
    virtual int GetAttrInteger(const char16_t* name, int defaultValue);
    virtual int GetAttrHex(const char16_t* name, int defaultValue);
    virtual double GetAttrReal(const char16_t* name, double defaultValue);
    virtual EWideString GetAttrString(const char16_t* name, const char16_t* defaultValue);
    // Store a new value under the name, replacing an earlier one. Integers
    // from -32768 to 32768 are written in decimal, others as 8 hexadecimal
    // digits and "H" (with a leading "0" when the first digit is a letter).
    virtual void SetAttrInteger(const char16_t* name, int value);
    virtual void SetAttrHex(const char16_t* name, int value);
    virtual void SetAttrReal(const char16_t* name, double value);
    virtual void SetAttrString(const char16_t* name, const char16_t* value);

    // The attributes in name order (case-sensitive), each an owned value.
    const EWStrTagArray<EWideString>& GetAttributes() const { return attributes_; }
    // The value stored under name, or null.
    const EWideString* FindAttribute(const char16_t* name) const;

    // ---- tree ----
    const EWideString& GetTag() const { return tag_; }
    void SetTag(const char16_t* tag) { tag_.Assign(tag); }
    const EWideString& GetText() const { return text_; }
    void SetText(const char16_t* text) { text_.Assign(text); }
    EDescription* GetParent() const { return parent_; }

    u32 GetContentCount() const { return children_.GetCount(); }
    // The child at index, or null out of range.
    EDescription* GetContentAt(u32 index) const { return children_.GetAt(index); }
    // The first child at or after start whose tag equals tag ignoring the
    // case of ASCII letters (a null tag finds an empty tag); -1 when none.
    i32 FindContentIndex(i32 start, const char16_t* tag) const;
    // That child or null; next (when given) gets its index + 1, or -1.
    EDescription* FindContent(i32 start, const char16_t* tag, i32* next) const;
    // Makes this node the child's parent and appends it; the tree owns it
    // from now on (also when it cannot be stored: it is then deleted).
    void AddContent(EDescription* child);
    // Deletes every child and attribute; tag and text stay.
    void RemoveContents();

    bool IsComment() const;
    bool IsTextRun() const { return tag_.IsEmpty() && children_.GetCount() == 0; }

    // ---- reading and writing ----
    // Takes every byte out of source and reads them into this node's
    // attributes and children (tag and text stay). 0; 1 when a syntax error
    // was reported; or the message text of a failed character conversion.
    // defaultEncoding applies when no declaration names an encoding.
    [[nodiscard]] NBXError ReadDescription(EStreamBuffer& source, int mode, int defaultEncoding);
    // Writes this node and its subtree with indent tabs in the encoding
    // (0 Shift_JIS, 1 UTF-8, 2 ISO-2022-JP, 3 EUC-JP, 4 UTF-16). 0; the
    // conversion's message text for an unknown encoding (nothing written);
    // 1 when memory ran out or the file took fewer bytes than it was given.
    [[nodiscard]] NBXError WriteDescription(NBXFileObject& file, int indent, int mode,
                                            int encoding);

protected:
    // Reads characters until node's closing tag or the end of text; 0 or 1.
    [[nodiscard]] NBXError ReadContents(EDescription* node, EStreamXMLString& text, int escapeMode);

private:
    class Writer;
    struct ReadState;
    [[nodiscard]] NBXError ReadContentsAt(EDescription* node, ReadState& state, int depth);
    // Reads one element after "<" (blanks skipped); sets *stop when the
    // node's reading must end with the returned result.
    [[nodiscard]] NBXError ReadElement(EDescription* node, ReadState& state, int depth, bool* stop);
    // Reads a reference after "&" into the pending text.
    void ReadReference(ReadState& state);
    void AddTextRun(EDescription* node, ReadState& state);

    EDescription* parent_ = nullptr;  // not owned
    // Texts of the descendants read into this node; destroyed last.
    EDescriptionArena arena_;
    EWideString tag_;
    EWideString text_;
    EWStrTagArray<EWideString> attributes_;
    EObjArray<EDescription> children_;
};
