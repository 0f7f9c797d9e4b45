// Writing an XML element tree: one node per line, indented with tabs,
// attributes in name order with long lists continued on the next line.
#include "base/encoding/encoding.h"
#include "base/file/file_object.h"
#include "base/xml/description.h"

// Collects whole lines as UTF-16 and hands them to the file in blocks, each
// converted to the target encoding. Lines end in CR LF, which is converted
// with them, so that a UTF-16 file has UTF-16 line ends; for the single-byte
// encodings the bytes are the same as writing line by line, because no
// encoder carries a state across a line break.
class EDescription::Writer {
public:
    Writer(NBXFileObject& file, int encoding) : file_(file), encoding_(encoding) {}
    Writer(const Writer&) = delete;
    Writer& operator=(const Writer&) = delete;

    void Write(const EDescription& node, int indent, int mode);
    // Writes what is left; NBX_FAILURE when any text could not be encoded
    // or the file took fewer bytes than it was given.
    [[nodiscard]] NBXError Finish() {
        Flush();
        return failed_ ? NBX_FAILURE : NBX_SUCCESS;
    }

private:
    static constexpr u32 kBlockUnits = 1u << 15;

    void Tabs(int indent) {
        for (int i = 0; i < indent; ++i)
            out_.Append(u'\t');
    }
    void EndLine() {
        out_.Append(u"\r\n");
        lineStart_ = out_.GetLength();
        if (out_.GetLength() >= kBlockUnits)
            Flush();
    }
    u32 LineLength() const { return out_.GetLength() - lineStart_; }
    void Flush() {
        if (out_.IsEmpty())
            return;
        if (nbxWideStringToMultiByte(bytes_, out_, encoding_) != NBX_SUCCESS ||
            file_.Write(bytes_.GetText(), bytes_.GetLength()) != bytes_.GetLength())
            failed_ = true;
        out_.SetLength(0);
        lineStart_ = 0;
    }
    void WriteElement(const EDescription& node, int indent, int mode);
    // scratch_ becomes text with its XML entities.
    void EncodeXMLText(const EWideString& text, int indent) {
        if (nbxEncodeXMLText(scratch_, text, indent) != NBX_SUCCESS)
            failed_ = true;
    }

    NBXFileObject& file_;
    const int encoding_;
    EWideString out_;    // whole lines not yet written, and the current line
    u32 lineStart_ = 0;  // where the current line starts in out_
    EString bytes_;
    EWideString scratch_;
    bool failed_ = false;
};

void EDescription::Writer::Write(const EDescription& node, int indent, int mode) {
    if (mode == kModeDeclared) {
        static const char16_t* const kNames[] = {u"shift_jis", u"utf-8", u"iso-2022-jp", u"euc-jp"};
        out_.Append(u"<?xml version=\"1.0\" encoding=\"");
        if (encoding_ >= 0 && encoding_ < 4)
            out_.Append(kNames[encoding_]);
        out_.Append(u"\"?>");
        EndLine();
        mode = kModeXML;
    }
    if (node.IsComment()) {
        Tabs(indent);
        out_.Append(u'<');
        out_.Append(node.text_);
        EndLine();
        return;
    }
    if (node.tag_.IsEmpty()) {
        const u32 count = node.children_.GetCount();
        if (count == 0) {
            // A text run: line feeds continue on a new line at the same
            // indentation.
            Tabs(indent);
            EncodeXMLText(node.text_, indent);
            out_.Append(scratch_);
            EndLine();
            return;
        }
        for (u32 i = 0; i < count; ++i) {
            if (const EDescription* child = node.children_.GetAt(i))
                Write(*child, indent, mode);
        }
        return;
    }
    WriteElement(node, indent, mode);
}

void EDescription::Writer::WriteElement(const EDescription& node, int indent, int mode) {
    Tabs(indent);
    out_.Append(u'<');
    out_.Append(node.tag_);
    const i64 width = 80 - static_cast<i64>(indent);
    const u32 attributes = node.attributes_.GetCount();
    for (u32 i = 0; i < attributes; ++i) {
        const auto* attribute = node.attributes_.GetElement(i);
        if (!attribute || !attribute->object)
            continue;
        if (mode == kModeXML) {
            EncodeXMLText(*attribute->object, -1);
        } else {
            scratch_.Assign(*attribute->object);
            if (scratch_.EncodeCEscapes() != NBX_SUCCESS)
                failed_ = true;
        }
        const EWideString& name = *attribute;
        if (static_cast<i64>(LineLength()) + name.GetLength() + scratch_.GetLength() + 4 >= width) {
            // Continued on the next line at the same indentation, one blank in.
            EndLine();
            Tabs(indent);
            out_.Append(u' ');
        }
        out_.Append(u' ');
        out_.Append(name);
        out_.Append(u"=\"");
        out_.Append(scratch_);
        out_.Append(u'"');
    }

    const u32 count = node.children_.GetCount();
    if (count == 0) {
        out_.Append(u"/>");
        EndLine();
        return;
    }
    const EDescription* only = count == 1 ? node.children_.GetAt(0) : nullptr;
    if (only && only->IsTextRun() && only->text_.Find(u'\n') < 0 && only->text_.Find(u'\r') < 0) {
        out_.Append(u'>');
        EncodeXMLText(only->text_, indent);
        out_.Append(scratch_);
        out_.Append(u"</");
        out_.Append(node.tag_);
        out_.Append(u'>');
        EndLine();
        return;
    }
    out_.Append(u'>');
    EndLine();
    for (u32 i = 0; i < count; ++i) {
        if (const EDescription* child = node.children_.GetAt(i))
            Write(*child, indent + 1, mode);
    }
    Tabs(indent);
    out_.Append(u"</");
    out_.Append(node.tag_);
    out_.Append(u'>');
    EndLine();
}

NBXError EDescription::WriteDescription(NBXFileObject& file, int indent, int mode, int encoding) {
    if (encoding < NBX_ENCODING_SHIFT_JIS || encoding > NBX_ENCODING_UTF16)
        return nbxErrorFromText(NBX_ENCODING_ERROR_TEXT);
    Writer writer(file, encoding);
    writer.Write(*this, indent, mode);
    return writer.Finish();
}
