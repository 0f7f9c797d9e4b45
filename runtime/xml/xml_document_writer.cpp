// SXMLDocument: writing a tree as text. Each line is built whole, converted
// with the encoding and passed on; the bytes of several lines are gathered
// before they reach the stream.
#include <string>

#include "base/encoding/encoding.h"
#include "runtime/file/stream.h"
#include "runtime/memory/smart_buffer.h"
#include "runtime/string/text_encoding.h"
#include "runtime/xml/xml_document.h"

namespace SSystem {

namespace {

constexpr std::size_t kFlushBytes = 64 * 1024;

// A line is wrapped before an attribute that would take it this far.
constexpr std::size_t kWrapColumn = 80;

void AppendDecimal(std::u16string& out, unsigned value) {
    char16_t digits[8];
    int n = 0;
    do {
        digits[n++] = static_cast<char16_t>(u'0' + value % 10);
        value /= 10;
    } while (value);
    while (n)
        out.push_back(digits[--n]);
}

void AppendIndent(std::u16string& out, int indent) {
    if (indent > 0)
        out.append(static_cast<std::size_t>(indent), u'\t');
}

bool IsMarkup(char16_t c) {
    return c == u'<' || c == u'>' || c == u'"' || c == u'&';
}

// EncodeEntities, appending to out.
void AppendEncoded(std::u16string& out, const char16_t* text, u32 length, int indent) {
    bool lastAbove = false;  // the character last written is above U+0020
    for (u32 i = 0; i < length; ++i) {
        // A run that stays as it is goes out in one piece: visible characters
        // other than markup, and a blank between two visible characters (the
        // reader trims blanks at line ends; a second blank would be lost).
        const u32 start = i;
        while (i < length) {
            const char16_t c = text[i];
            if (c > 0x20) {
                if (IsMarkup(c))
                    break;
            } else if (c != u' ' || !(i > start ? text[i - 1] > 0x20 : lastAbove) ||
                       i + 1 >= length || text[i + 1] <= 0x20) {
                break;
            }
            ++i;
        }
        if (i > start) {
            out.append(text + start, i - start);
            lastAbove = text[i - 1] > 0x20;
            if (i >= length)
                break;
        }
        const char16_t c = text[i];
        switch (c) {
            case u'<':
                out.append(u"&lt;");
                lastAbove = true;
                continue;
            case u'>':
                out.append(u"&gt;");
                lastAbove = true;
                continue;
            case u'"':
                out.append(u"&quot;");
                lastAbove = true;
                continue;
            case u'&':
                out.append(u"&amp;");
                lastAbove = true;
                continue;
            default:
                break;
        }
        // Controls, and blanks the reader would trim at a line's ends or
        // that follow another blank, travel as character references.
        out.append(u"&#");
        AppendDecimal(out, c);
        out.push_back(u';');
        lastAbove = true;
        if (c == u'\n' && i + 1 < length && indent >= 0) {
            out.append(u"\r\n");
            AppendIndent(out, indent);
            lastAbove = false;
        }
    }
}

// Appends text with every occurrence of `from` replaced by `to`.
void AppendReplaced(std::u16string& out, const SString& text, std::u16string_view from,
                    std::u16string_view to) {
    const std::u16string_view source(text.GetText(), text.GetLength());
    std::size_t start = 0;
    for (;;) {
        const std::size_t found = source.find(from, start);
        if (found == std::u16string_view::npos)
            break;
        out.append(source.substr(start, found - start));
        out.append(to);
        start = found + from.size();
    }
    out.append(source.substr(start));
}

bool HasLineFeed(const SString& text) {
    return text.FindChar(u'\n') >= 0;
}

}  // namespace

class SXMLDocument::Writer {
public:
    Writer(SOutputStream* out, int encoding) : out(out), encoding(encoding) {}
    Writer(const Writer&) = delete;
    Writer& operator=(const Writer&) = delete;

    void WriteNode(const SXMLDocument& node, int indent);
    void WriteChildren(const SXMLDocument& node, int indent) {
        for (u32 i = 0; i < node.children.GetLength(); ++i) {
            if (const SXMLDocument* child = node.children.GetAt(i))
                WriteNode(*child, indent);
        }
    }
    // The line so far, ended with CR LF, goes out.
    void EndLine() {
        line.append(u"\r\n");
        Convert();
        line.clear();
    }
    void Flush() {
        if (!pending.empty() && out &&
            out->Write(pending.data(), static_cast<u32>(pending.size())) != pending.size())
            failed = true;
        pending.clear();
    }
    // Writes what is left: 0, or 1 when a line could not be converted or
    // the stream took fewer bytes than it was given.
    [[nodiscard]] int Finish() {
        Flush();
        return failed ? 1 : 0;
    }

    std::u16string line;

private:
    // Converts the line into pending bytes, one finished line (up to and
    // including each CR LF) at a time, as a stateful encoding needs.
    void Convert();

    SOutputStream* out;
    int encoding;
    std::u16string scratch;
    std::string pending;
    SArray<unsigned char> bytes;
    bool failed = false;
};

void SXMLDocument::Writer::Convert() {
    if (encoding == kEncodingUTF8) {
        // Stateless: the whole text at once, straight into the pending bytes
        // (at most three bytes a unit).
        const std::size_t used = pending.size();
        pending.resize(used + 3 * line.size());
        const int written =
            nbxUTF16ToUTF8(line.data(), static_cast<int>(line.size()), pending.data() + used,
                           static_cast<int>(3 * line.size()));
        pending.resize(used + static_cast<std::size_t>(written > 0 ? written : 0));
    } else {
        std::size_t start = 0;
        while (start < line.size()) {
            std::size_t end = line.find(u"\r\n", start);
            end = end == std::u16string::npos ? line.size() : end + 2;
            const int n =
                EncodeText(bytes, encoding, line.data() + start, static_cast<int>(end - start));
            if (n == 0)
                failed = true;  // a text of characters gives bytes, unless memory ran out
            pending.append(reinterpret_cast<const char*>(bytes.GetData()),
                           static_cast<std::size_t>(n));
            start = end;
        }
    }
    if (pending.size() >= kFlushBytes)
        Flush();
}

void SXMLDocument::Writer::WriteNode(const SXMLDocument& node, int indent) {
    switch (node.kind) {
        case typeElement: {
            AppendIndent(line, indent);
            line.push_back(u'<');
            line.append(node.tag.GetText(), node.tag.GetLength());
            bool first = true;
            for (u32 i = 0; i < node.attributes.GetLength(); ++i) {
                const SString* value = node.attributes.GetValueAt(i);
                if (!value || value->IsNull())
                    continue;
                const SString& name = *node.attributes.GetTagAt(i);
                scratch.clear();
                AppendEncoded(scratch, value->GetText(), value->GetLength(), -1);
                if (!first && indent >= 0 &&
                    line.size() + name.GetLength() + scratch.size() + 5 >= kWrapColumn) {
                    EndLine();
                    AppendIndent(line, indent);
                    line.append(u"  ");
                }
                line.push_back(u' ');
                line.append(name.GetText(), name.GetLength());
                line.append(u"=\"");
                line.append(scratch);
                line.push_back(u'"');
                first = false;
            }
            const u32 count = node.children.GetLength();
            const SXMLDocument* only = count == 1 ? node.children.GetAt(0) : nullptr;
            if (count == 0) {
                line.append(u"/>");
                EndLine();
            } else if (only && only->kind == typeText && !HasLineFeed(only->text)) {
                line.push_back(u'>');
                AppendEncoded(line, only->text.GetText(), only->text.GetLength(), -1);
                line.append(u"</");
                line.append(node.tag.GetText(), node.tag.GetLength());
                line.push_back(u'>');
                EndLine();
            } else {
                line.push_back(u'>');
                EndLine();
                WriteChildren(node, indent + 1);
                AppendIndent(line, indent);
                line.append(u"</");
                line.append(node.tag.GetText(), node.tag.GetLength());
                line.push_back(u'>');
                EndLine();
            }
            break;
        }
        case typeText:
            AppendIndent(line, indent);
            AppendEncoded(line, node.text.GetText(), node.text.GetLength(), indent);
            EndLine();
            break;
        case typeCData:
            // A "]]>" inside would end the section early: it is split
            // between two sections, which the reader joins again.
            line.append(u"<![CDATA[");
            AppendReplaced(line, node.text, u"]]>", u"]]]]><![CDATA[>");
            line.append(u"]]>");
            EndLine();
            break;
        case typeComment:
            line.append(u"<!--");
            AppendReplaced(line, node.text, u"-->", u"--&gt;");
            line.append(u"-->");
            EndLine();
            break;
        case typeDocument:
            WriteChildren(node, indent);
            break;
        default:
            break;  // not a kind of node: nothing to write
    }
}

// ---- the document's entry points ----

void SXMLDocument::EncodeEntities(SString& out, const SString& value, int indent) {
    std::u16string encoded;
    AppendEncoded(encoded, value.GetText(), value.GetLength(), indent);
    NBX_IGNORE_STATUS(out.Assign(encoded.data(), static_cast<int>(encoded.size())),
                      "no result to report in: out is null without memory");
}

// A write that the stream does not take whole is a failure (1), never
// passed off as a written document.
int SXMLDocument::WriteChildren(SOutputStream* out, int indent, int encoding) {
    Writer writer(out, encoding);
    writer.WriteChildren(*this, indent);
    return writer.Finish();
}

int SXMLDocument::WriteNode(SOutputStream* out, int indent, int encoding) {
    Writer writer(out, encoding);
    writer.WriteNode(*this, indent);
    return writer.Finish();
}

int SXMLDocument::Write(SOutputStream* out) {
    Writer writer(out, kEncodingUTF8);
    writer.line.append(u"<?xml version=\"1.0\" encoding=\"utf-8\"?>");
    writer.EndLine();
    writer.WriteNode(*this, 0);
    return writer.Finish();
}

int SXMLDocument::WriteFile(const char16_t* path) {
    SFileInterface* file =
        SFileOpener::GlobalOpenFile(path, kOpenCreate | kOpenWrite | kOpenCreateParents);
    if (!file)
        return 1;
    const int result = Write(file->AsOutputStream());
    delete file;
    return result;
}

int SXMLDocument::ToString(SString& out) {
    // Without memory out is emptied and 1 returned.
    SSmartBuffer buffer;
    const int written = WriteNode(buffer.AsOutputStream(), 0, kEncodingUTF8);
    const u64 length = buffer.GetLength();
    SArray<unsigned char> bytes;
    if (written != 0 || length > kMaxArrayLength || !bytes.SetLength(static_cast<u32>(length)) ||
        (length && buffer.ReadAt(0, bytes.GetData(), static_cast<u32>(length)) != length)) {
        NBX_IGNORE_STATUS(out.Assign(u""), "emptied either way: an empty text or null");
        return 1;
    }
    SString text;
    if (length)
        NBX_IGNORE_STATUS(
            DecodeText(text, kEncodingUTF8, bytes.GetData(), static_cast<int>(length)),
            "the string tells: null when memory ran out");
    else
        NBX_IGNORE_STATUS(text.Assign(u""), "the string tells: null when memory ran out");
    if (text.IsNull()) {
        NBX_IGNORE_STATUS(out.Assign(u""), "emptied either way: an empty text or null");
        return 1;
    }
    out = std::move(text);
    return 0;
}

}  // namespace SSystem
