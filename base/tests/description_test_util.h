// Small tools for the XML element tree tests: reading bytes, writing to
// bytes, and a one-line dump of a tree that shows every node's kind, tag,
// attributes and text.
#pragma once

#include <string>
#include <vector>

#include "base/encoding/encoding.h"
#include "base/file/stream_buffer.h"
#include "base/xml/description.h"
#include "testing/memory_file_object.h"

namespace description_test {

inline EWideString Wide(const std::u16string& text) {
    return EWideString(text.c_str(), static_cast<i32>(text.size()));
}

inline std::u16string U16(const EWideString& text) {
    return std::u16string(text.GetText(), text.GetLength());
}

inline std::string Utf8(const std::u16string& text) {
    std::string out(text.size() * 3 + 1, '\0');
    const int n = nbxUTF16ToUTF8(text.c_str(), static_cast<int>(text.size()), out.data(),
                                 static_cast<int>(out.size()));
    out.resize(static_cast<std::size_t>(n));
    return out;
}

inline std::string Utf8(const EWideString& text) {
    return Utf8(U16(text));
}

// A document that records what the reader reports.
class RecordingDescription : public EDescription {
public:
    int OutputError(const char* message) override {
        errors.emplace_back(message);
        return 0;
    }
    int OutputWarning(const char* message) override {
        warnings.emplace_back(message);
        return 0;
    }
    std::vector<std::string> errors;
    std::vector<std::string> warnings;
};

[[nodiscard]] inline NBXError ReadBytes(EDescription& document, const std::string& bytes, int mode,
                                        int defaultEncoding = NBX_ENCODING_UTF8) {
    EStreamBuffer source;
    if (source.Write(bytes.data(), static_cast<u32>(bytes.size())) != bytes.size())
        return NBX_FAILURE;
    return document.ReadDescription(source, mode, defaultEncoding);
}

// The written bytes; a failed write gives a text no expectation holds (the
// seed writers use this too, outside any test).
inline std::string WriteBytes(EDescription& node, int indent, int mode,
                              int encoding = NBX_ENCODING_UTF8) {
    nbx_test::MemoryFileObject file;
    if (node.WriteDescription(file, indent, mode, encoding) != NBX_SUCCESS)
        return "(WriteDescription failed after: " + file.Text() + ")";
    return file.Text();
}

// UTF-16LE bytes of an ASCII or BMP text.
inline std::string Utf16Bytes(const std::u16string& text) {
    std::string out;
    for (char16_t c : text) {
        out.push_back(static_cast<char>(c & 0xFF));
        out.push_back(static_cast<char>(c >> 8));
    }
    return out;
}

inline void AppendEscaped(std::string& out, const EWideString& text) {
    for (char c : Utf8(text)) {
        if (c == '\\' || c == '[' || c == ']' || c == '(' || c == ')' || c == ',' || c == '=' ||
            c == ';' || c == '{' || c == '}')
            out.push_back('\\');
        out.push_back(c);
    }
}

// element: tag[name=value;...](children,...)  text run: {text}
// comment: C{text}  container: (children,...)
inline std::string Dump(const EDescription& node) {
    std::string out;
    if (node.IsComment()) {
        out += "C{";
        AppendEscaped(out, node.GetText());
        out += "}";
        return out;
    }
    if (node.IsTextRun()) {
        out += "{";
        AppendEscaped(out, node.GetText());
        out += "}";
        return out;
    }
    AppendEscaped(out, node.GetTag());
    const auto& attributes = node.GetAttributes();
    if (attributes.GetCount() > 0) {
        out += "[";
        for (u32 i = 0; i < attributes.GetCount(); ++i) {
            const auto* element = attributes.GetElement(i);
            if (i > 0)
                out += ";";
            AppendEscaped(out, *element);
            out += "=";
            AppendEscaped(out, *element->object);
        }
        out += "]";
    }
    if (node.GetContentCount() > 0 || node.GetTag().IsEmpty()) {
        out += "(";
        for (u32 i = 0; i < node.GetContentCount(); ++i) {
            if (i > 0)
                out += ",";
            out += Dump(*node.GetContentAt(i));
        }
        out += ")";
    }
    return out;
}

}  // namespace description_test
