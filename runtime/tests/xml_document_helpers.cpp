// Test-side tools for the XML document.
#include "runtime/tests/xml_document_helpers.h"

#include <cstdio>
#include <cstring>

#include "runtime/memory/byte_buffer.h"
#include "runtime/memory/queue_buffer.h"
#include "runtime/parse/string_parser.h"
#include "runtime/string/text_encoding.h"

namespace xml_test {

using SSystem::SByteBuffer;
using SSystem::SQueueBuffer;
using SSystem::SString;
using SSystem::SXMLDocument;

// Takes `message` as a zero-terminated, non-null string, since std::u16string finds its length by
// scanning for the end. `positionsValid` is only ever cleared here, so one bad report marks the
// sink for the rest of its life.
void RecordingSink::OutputError(SSystem::SStringParser* parser, const char16_t* message) {
    errors.push_back(Utf8(std::u16string(message)));
    // A position equal to the parsed length passes, because a report made at the very end of the
    // text stands there.
    if (!parser || parser->GetPosition() > parser->GetParsedLength())
        positionsValid = false;
}

// Shares `positionsValid` with OutputError, so the flag alone doesn't tell which kind of report
// cleared it.
void RecordingSink::OutputWarning(SSystem::SStringParser* parser, const char16_t* message) {
    warnings.push_back(Utf8(std::u16string(message)));
    if (!parser || parser->GetPosition() > parser->GetParsedLength())
        positionsValid = false;
}

std::string Utf8(const char16_t* text, std::size_t length) {
    SSystem::SArray<unsigned char> bytes;
    const int n =
        SSystem::EncodeText(bytes, SSystem::kEncodingUTF8, text, static_cast<int>(length));
    // Built from a pointer and a count, so a zero character inside the text survives; the dump of
    // "&#;" as \x00 depends on that.
    return std::string(reinterpret_cast<const char*>(bytes.GetData()), static_cast<std::size_t>(n));
}

std::string Utf8(const std::u16string& text) {
    return Utf8(text.data(), text.size());
}

std::string Utf8(const SString& text) {
    return Utf8(text.GetText(), text.GetLength());
}

// The marker keeps a missing string apart from an empty one, which comes back as "".
std::string Utf8OrNull(const SString* text) {
    return text ? Utf8(*text) : std::string("<null>");
}

std::u16string Utf16(const std::string& utf8) {
    SString text;
    NBX_IGNORE_STATUS(SSystem::DecodeText(text, SSystem::kEncodingUTF8,
                                          reinterpret_cast<const unsigned char*>(utf8.data()),
                                          static_cast<int>(utf8.size())),
                      "a text that fails to decode shows as a mismatch in the test");
    return std::u16string(text.GetText(), text.GetLength());
}

int ReadBytes(SXMLDocument& document, const std::string& bytes,
              SSystem::SParserErrorInterface* err) {
    SByteBuffer buffer;
    // The qualified name calls the base array's SetLength directly, whatever SByteBuffer declares
    // under that name.
    if (!buffer.SArray<unsigned char>::SetLength(static_cast<u32>(bytes.size())))
        return 1;  // no room for the bytes: reported as a failed read
    // With no bytes GetData may have nothing to point at, and memcpy needs valid pointers even for
    // a size of zero.
    if (!bytes.empty())
        std::memcpy(buffer.GetData(), bytes.data(), bytes.size());
    return document.Read(&buffer, err);
}

namespace {

// Empties the queue into a string sized from its length, then cuts to the count Read returned, so
// a short read leaves no padding zeros.
std::string Drain(SQueueBuffer& queue) {
    std::string out(static_cast<std::size_t>(queue.GetLength()), '\0');
    if (!out.empty())
        out.resize(queue.Read(out.data(), static_cast<u32>(out.size())));
    return out;
}

void DumpText(std::string& out, const SString& text) {
    for (char c : Utf8(text)) {
        // Where char is signed, the bytes of "あ" (E3 81 82) would be negative and pass the < 0x20
        // test; unsigned, they go out unchanged. The backslash is escaped too, as \x5C, so a real
        // one can't be mistaken for an escape.
        const unsigned char u = static_cast<unsigned char>(c);
        if (u < 0x20 || c == '\\') {
            char code[8];
            std::snprintf(code, sizeof code, "\\x%02X", u);
            out += code;
        } else {
            out += c;
        }
    }
}

// Declared ahead because DumpChildren and DumpNode call each other, one level of recursion per
// level of the tree.
void DumpNode(std::string& out, const SXMLDocument& node);

void DumpChildren(std::string& out, const SXMLDocument& node) {
    for (u32 i = 0; i < node.GetChildCount(); ++i) {
        if (i)
            out += ',';
        DumpNode(out, *node.GetChildAt(i));
    }
}

// Documents and elements return from inside the switch; the other kinds only write their opening
// mark and share the quoted ending below it. `<a k="1">x<b/></a>` gives a{k=1}('x',b).
void DumpNode(std::string& out, const SXMLDocument& node) {
    switch (node.GetKind()) {
        case SXMLDocument::typeDocument:
            DumpChildren(out, node);
            return;
        case SXMLDocument::typeElement:
            out += Utf8(node.GetTag());
            if (node.GetAttributeCount()) {
                out += '{';
                for (u32 i = 0; i < node.GetAttributeCount(); ++i) {
                    if (i)
                        out += ';';
                    out += Utf8(*node.GetAttributeNameAt(i));
                    out += '=';
                    // An attribute can have a name but no value: that shows as k=<null>, an empty
                    // value as k=.
                    const SString* value = node.GetAttributeValueAt(i);
                    if (value) {
                        DumpText(out, *value);
                    } else {
                        out += "<null>";
                    }
                }
                out += '}';
            }
            if (node.GetChildCount()) {
                out += '(';
                DumpChildren(out, node);
                out += ')';
            }
            return;
        case SXMLDocument::typeText:
            out += '\'';
            break;
        case SXMLDocument::typeCData:
            out += "C'";
            break;
        case SXMLDocument::typeComment:
            out += "!'";
            break;
        // A kind not listed above still prints its text, and the ?' makes it stand out in a
        // comparison.
        default:
            out += "?'";
            break;
    }
    DumpText(out, node.GetText());
    out += '\'';
}

}  // namespace

std::string WriteBytes(SXMLDocument& document) {
    SQueueBuffer queue;
    NBX_IGNORE_STATUS(document.Write(&queue),
                      "a queue takes every byte: the text is what the tests compare");
    return Drain(queue);
}

std::string WriteNodeBytes(SXMLDocument& document, int indent, int encoding) {
    SQueueBuffer queue;
    NBX_IGNORE_STATUS(document.WriteNode(&queue, indent, encoding),
                      "a queue takes every byte: the text is what the tests compare");
    return Drain(queue);
}

// A document node adds no mark of its own, so an empty one dumps as "" and one holding a single
// element dumps just like that element.
std::string Dump(const SXMLDocument& node) {
    std::string out;
    DumpNode(out, node);
    return out;
}

}  // namespace xml_test
