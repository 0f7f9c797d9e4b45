// SXMLDocument: the engine's XML tree. One class is both the document and
// every node in it: a document is a node of kind typeDocument whose children
// are the top-level nodes; elements, texts, CDATA sections and comments are
// the other kinds. A node reads a whole stream into a tree, writes a tree
// back as UTF-8, gives typed access to attributes, finds children and values
// by a backslash-separated path, and stores flag words as names.
//
// The dialect is the engine's own: text is trimmed line by line and the
// lines joined with nothing between them (meaningful blanks travel as
// character references), names are words of the string parser, declarations
// other than comments and CDATA are skipped except for <!ENTITY>
// definitions, and syntax errors are reported and passed over, so a damaged
// document still yields the tree read so far.
//
// Every node is also a syntax-error sink (an SParserErrorTracer named "xml
// parser"), so a caller without a sink of its own can pass the document.
#pragma once

#include "base/types.h"
#include "runtime/memory/array.h"
#include "runtime/memory/array_tagged.h"
#include "runtime/object/object.h"
#include "runtime/parse/parser_error.h"
#include "runtime/string/string.h"

namespace SSystem {

class SFileInterface;
class SOutputStream;
class SStringParser;

class SXMLDocument : public SObject, public SParserErrorTracer {
public:
    // Node kinds.
    enum : int {
        typeDocument = 0,
        typeElement = 1,
        typeText = 2,
        typeCData = 3,
        typeComment = 4,
    };

    // One entry of a flag table; a table ends with an entry whose name is
    // null.
    struct FlagName {
        const char16_t* name;
        u64 value;
    };

    // Elements may nest this deep in a document that is read; a deeper one
    // is reported and ends the read instead of exhausting the stack (of the
    // reader, and later of the writer, the copy and the destructor).
    static constexpr int kMaxNestingDepth = 256;

    static const NBXClassInfo classInfo;

    SXMLDocument() = default;
    // Kind, tag, text, attributes and a deep copy of the children; the
    // attached object is not copied.
    SXMLDocument(const SXMLDocument& source);
    SXMLDocument& operator=(const SXMLDocument&) = delete;
    // Deletes the attached object first, then the children and attributes.
    ~SXMLDocument() override;

    // Back to an empty document: kind, tag, text, attributes, children and
    // the attached object are all dropped.
    void RemoveContents();

    // ---- the node's own fields ----
    int GetKind() const { return kind; }
    void SetKind(int newKind) { kind = newKind; }
    const SString& GetTag() const { return tag; }
    // The setters have no result: without memory the field is null.
    void SetTag(const char16_t* newTag) {
        NBX_IGNORE_STATUS(tag.Assign(newTag), "null without memory");
    }
    // The text of a text, CDATA or comment node.
    const SString& GetText() const { return text; }
    void SetText(const char16_t* newText) {
        NBX_IGNORE_STATUS(text.Assign(newText), "null without memory");
    }
    void SetText(const SString& newText) {
        NBX_IGNORE_STATUS(text.Assign(newText), "null without memory");
    }

    // An object that other subsystems hang on the node: owned by it (deleted
    // with it and by RemoveContents), never copied, never read or written.
    SObject* GetAttachedObject() const { return attached; }
    // Deletes the object held before (unless it is the same one).
    void SetAttachedObject(SObject* object);

    // ---- attributes (a missing one, or one whose value is null, is absent) ----
    const SString* GetAttribute(const char16_t* name) const;
    SString& GetAttributeString(SString& out, const char16_t* name,
                                const char16_t* defaultText) const;
    // Signed decimal; the default when absent or not a number.
    i64 GetAttributeInteger(const char16_t* name, i64 defaultValue) const;
    // Hexadecimal without sign or prefix.
    i64 GetAttributeHex(const char16_t* name, i64 defaultValue) const;
    // The string parser's literal forms: decimal, "0x" hexadecimal,
    // leading-zero octal and the radix suffix letters.
    i64 GetAttributeNumber(const char16_t* name, i64 defaultValue) const;
    // The default only when absent.
    double GetAttributeReal(double defaultValue, const char16_t* name) const;
    // Replaces the value, or inserts the attribute at its place in name
    // order. A null text stores a null value (which reads as absent).
    void SetAttribute(const char16_t* name, const char16_t* value);
    void SetAttribute(const char16_t* name, const SString& value);
    void SetAttributeInteger(const char16_t* name, i64 value);
    void SetAttributeHex(const char16_t* name, u64 value);
    void SetAttributeReal(double value, const char16_t* name);
    // Removes the attribute when it exists.
    void RemoveAttribute(const char16_t* name);
    u32 GetAttributeCount() const { return attributes.GetLength(); }
    // The name and value at index (name order), or null past the end.
    const SString* GetAttributeNameAt(u32 index) const { return attributes.GetTagAt(index); }
    const SString* GetAttributeValueAt(u32 index) const { return attributes.GetValueAt(index); }

    // ---- flag words, always in the attribute "flags" ----
    // The value of the first entry whose name is the whole text; 0 when
    // absent or nothing matches.
    u64 GetEnumFlags(const FlagName* table) const;
    // The OR of the values of the names listed (blanks, ',' or '|' between
    // them); unknown names are ignored.
    u64 GetBitFlags(const FlagName* table) const;
    // 0 and the name stored when an entry has exactly the value; else the
    // attribute is removed and 1 returned.
    [[nodiscard]] int SetEnumFlags(const FlagName* table, u64 value);
    // Stores the names, in table order, of the entries whose bits are all
    // still set (their bits then removed); an entry of value 0 only for a
    // zero value. 1 when bits are left that no name covered.
    [[nodiscard]] int SetBitFlags(const FlagName* table, u64 bits);

    // ---- children ----
    u32 GetChildCount() const { return children.GetLength(); }
    SXMLDocument* GetChildAt(u32 index) const { return children.GetAt(index); }
    // Appends a child the node owns from here on; false (and the child
    // deleted) when it cannot be stored.
    [[nodiscard]] bool AddChild(SXMLDocument* child);
    // Deletes the child at index.
    void RemoveChildAt(u32 index) { children.RemoveAt(index); }
    // Index of the first child at or after start with that kind and exactly
    // that tag (null equals the empty tag), else -1.
    int FindChild(int childKind, const char16_t* childTag, int start) const;
    // The first child element with that tag, or null.
    SXMLDocument* GetChildByTag(const char16_t* childTag) const;
    // The text of the first text or CDATA child, or null.
    const SString* GetContents() const;
    // The first child element with that tag, appended when there is none
    // (null only when memory runs out).
    [[nodiscard]] SXMLDocument* GetOrAddElement(const char16_t* childTag);
    // The first text child gets the text; one is appended when there is none.
    void SetContents(const char16_t* newText);
    void SetContents(const SString& newText);
    // Parts split at '\': all but the last walk child elements by tag; the
    // last names an attribute of the node reached, or else a child element
    // whose only child is a text or CDATA node. Null when nothing is found.
    const SString* GetPathValue(const char16_t* path) const;
    SString& GetPathString(SString& out, const char16_t* path, const char16_t* defaultText) const;

    // ---- reading (xml_document_reader.cpp) ----
    // Opens the path through the process-wide open dispatch (read, share
    // read): 1 when it cannot be opened, else Read.
    [[nodiscard]] int ReadFile(const char16_t* path, SParserErrorInterface* err);
    // The whole stream replaces the node's contents: 0 when no syntax error
    // was counted, else 1 (the tree read so far stays). Errors and warnings
    // go to err, which must be given (pass the document itself when there is
    // no other sink).
    [[nodiscard]] int Read(SFileInterface* in, SParserErrorInterface* err);
    // The reader's steps over a parser, for callers that read XML from a
    // text of their own. Each returns the number of errors it reported.
    // ReadContents reads the children of this node up to its closing tag;
    // ReadNode replaces the node with the one node at the parser's position.
    [[nodiscard]] int ReadContents(SStringParser& parser, STagSortArray<SString>& entities,
                                   SParserErrorInterface* err);
    [[nodiscard]] int ReadNode(SStringParser& parser, STagSortArray<SString>& entities,
                               SParserErrorInterface* err);
    // Replaces character references and entities (the table's, then lt, gt,
    // quot, amp and nbsp) in place. Replacements are not scanned again.
    static void DecodeEntities(SString& text, const STagSortArray<SString>& entities);

    // ---- writing (xml_document_writer.cpp) ----
    // Creates the file (with missing parent directories) through the
    // process-wide open dispatch: 1 when it cannot be opened, else Write.
    [[nodiscard]] int WriteFile(const char16_t* path);
    // The declaration line, then the node (a document: its children) as
    // UTF-8. Returns 0, or 1 when the stream did not take every byte (or a
    // line found no memory): a failed write is never reported as done.
    [[nodiscard]] int Write(SOutputStream* out);
    // The node as Write writes it, without the declaration, as text: 0, or
    // 1 (out empty) when memory ran out.
    [[nodiscard]] int ToString(SString& out);
    // The recursive writers: the node, or its children, with indent tabs
    // (none for indent < 1), each line converted with the encoding code;
    // results as Write's.
    [[nodiscard]] int WriteChildren(SOutputStream* out, int indent, int encoding);
    [[nodiscard]] int WriteNode(SOutputStream* out, int indent, int encoding);
    // Escapes a text for the writer: markup characters as entities, control
    // characters and the blanks the reader would trim as character
    // references. indent >= 0: after each inner LF a line break and indent
    // tabs follow (the reader drops them again).
    static void EncodeEntities(SString& out, const SString& value, int indent);

    // ---- class information (both tables) ----
    const NBXClassInfo* GetClassInfo() const override;
    const char* GetClassName() const override;
    // True for this class, SObject, NBXObject and SParserErrorInterface.
    bool IsKindOf(const NBXClassInfo* record) const override;
    // The node for the first three; the error-sink part for a record named
    // "SSystem::SParserErrorInterface"; else null.
    void* DynamicCast(const NBXClassInfo* record) override;
    // "xml parser".
    const char* GetParserName() const override;

private:
    class Reader;
    class Writer;
    class LentNode;
    friend class Reader;
    friend class Writer;

    // Deletes the attached object, the children, the attributes, the text
    // and the tag, in that order, with the lent buffers counted into one
    // batch of returns.
    void FreeContents(SBufferReturns& returns);
    // Deletes the children in order, each with its contents counted into
    // the batch, and lets go of the list.
    void FreeChildren(SBufferReturns& returns);

    int kind = typeDocument;
    SString tag;
    SString text;
    SObject* attached = nullptr;
    STagSortArray<SString> attributes;
    SObjectArray<SXMLDocument> children;
};

}  // namespace SSystem
