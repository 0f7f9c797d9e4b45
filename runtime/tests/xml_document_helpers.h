// Test-side tools for the XML document: bytes in and out through memory
// streams, a sink that records what the reader reports, UTF-8 views of
// wide text for readable failures, and a compact form of a tree to compare.
#pragma once

#include <string>
#include <vector>

#include "runtime/parse/parser_error.h"
#include "runtime/string/string.h"
#include "runtime/xml/xml_document.h"

namespace xml_test {

// Records every error and warning as UTF-8, with the parser position.
class RecordingSink : public SSystem::SParserErrorInterface {
public:
    void OutputError(SSystem::SStringParser* parser, const char16_t* message) override;
    void OutputWarning(SSystem::SStringParser* parser, const char16_t* message) override;

    std::vector<std::string> errors;
    std::vector<std::string> warnings;
    bool positionsValid = true;  // every report came with a parser inside its text
};

std::string Utf8(const char16_t* text, std::size_t length);
std::string Utf8(const std::u16string& text);
std::string Utf8(const SSystem::SString& text);
// Null for a null string pointer.
std::string Utf8OrNull(const SSystem::SString* text);
std::u16string Utf16(const std::string& utf8);

// Read over a byte buffer holding `bytes`.
int ReadBytes(SSystem::SXMLDocument& document, const std::string& bytes,
              SSystem::SParserErrorInterface* err);
// Everything Write puts out.
std::string WriteBytes(SSystem::SXMLDocument& document);
// Everything WriteNode puts out.
std::string WriteNodeBytes(SSystem::SXMLDocument& document, int indent, int encoding);

// The tree in a compact form: an element is its tag, then {name=value;...}
// when it has attributes, then (child,child) when it has children; a text is
// '...', CDATA C'...', a comment !'...'; a document lists its children with
// commas. Control characters inside texts show as \xNN.
std::string Dump(const SSystem::SXMLDocument& node);

}  // namespace xml_test
