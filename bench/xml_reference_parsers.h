// The comparison libraries' side of the XML benchmarks: pugixml (parse into
// a tree, save a tree) and expat (a streaming parser: callbacks only, no
// tree), both on the shared generated document.
#pragma once

#include <benchmark/benchmark.h>
#include <expat.h>

#include <cstddef>
#include <pugixml.hpp>
#include <string>
#include <utility>

#include "bench/bench_check.h"
#include "bench/xml_fixture.h"

namespace xml_reference {

inline void PugixmlRead(benchmark::State& state) {
    const std::string& text = xml_fixture::Document().text;
    for (auto _ : state) {
        pugi::xml_document document;
        const pugi::xml_parse_result result = document.load_buffer(text.data(), text.size());
        if (!result)
            state.SkipWithError(result.description());
        benchmark::DoNotOptimize(document.first_child());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

struct ExpatCounts {
    std::size_t elements = 0;
    std::size_t attributes = 0;
    std::size_t characters = 0;
};

inline void XMLCALL ExpatStart(void* data, const XML_Char*, const XML_Char** attributes) {
    auto* counts = static_cast<ExpatCounts*>(data);
    ++counts->elements;
    for (const XML_Char** a = attributes; *a; a += 2)
        ++counts->attributes;
}

inline void XMLCALL ExpatEnd(void*, const XML_Char*) {}

inline void XMLCALL ExpatText(void* data, const XML_Char*, int length) {
    static_cast<ExpatCounts*>(data)->characters += static_cast<std::size_t>(length);
}

inline void ExpatRead(benchmark::State& state) {
    const std::string& text = xml_fixture::Document().text;
    for (auto _ : state) {
        ExpatCounts counts;
        XML_Parser parser = XML_ParserCreate(nullptr);
        XML_SetUserData(parser, &counts);
        XML_SetElementHandler(parser, ExpatStart, ExpatEnd);
        XML_SetCharacterDataHandler(parser, ExpatText);
        if (XML_Parse(parser, text.data(), static_cast<int>(text.size()), 1) != XML_STATUS_OK)
            state.SkipWithError(XML_ErrorString(XML_GetErrorCode(parser)));
        XML_ParserFree(parser);
        benchmark::DoNotOptimize(counts.elements);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

// The elements of the text as each library reads them: what every read
// benchmark must see of the document before its time means anything.
inline std::size_t ExpatElementCount(const std::string& text) {
    ExpatCounts counts;
    XML_Parser parser = XML_ParserCreate(nullptr);
    XML_SetUserData(parser, &counts);
    XML_SetElementHandler(parser, ExpatStart, ExpatEnd);
    XML_SetCharacterDataHandler(parser, ExpatText);
    const bool ok =
        XML_Parse(parser, text.data(), static_cast<int>(text.size()), 1) == XML_STATUS_OK;
    XML_ParserFree(parser);
    return ok ? counts.elements : 0;
}

// What a text holds as expat reads it, for the comparisons of written
// documents: elements, attributes and the characters of the text runs that
// are not blanks (writers lay the lines out differently); all 0 when expat
// refuses the text.
inline void XMLCALL ExpatInk(void* data, const XML_Char* text, int length) {
    auto* counts = static_cast<ExpatCounts*>(data);
    for (int i = 0; i < length; ++i)
        counts->characters +=
            text[i] != ' ' && text[i] != '\t' && text[i] != '\n' && text[i] != '\r';
}

inline ExpatCounts ExpatContent(const std::string& text) {
    ExpatCounts counts;
    XML_Parser parser = XML_ParserCreate(nullptr);
    XML_SetUserData(parser, &counts);
    XML_SetElementHandler(parser, ExpatStart, ExpatEnd);
    XML_SetCharacterDataHandler(parser, ExpatInk);
    const bool ok =
        XML_Parse(parser, text.data(), static_cast<int>(text.size()), 1) == XML_STATUS_OK;
    XML_ParserFree(parser);
    return ok ? counts : ExpatCounts{};
}

inline bool SameContent(const ExpatCounts& a, const ExpatCounts& b) {
    return a.elements == b.elements && a.attributes == b.attributes && a.characters == b.characters;
}

inline std::size_t PugixmlElementCount(const std::string& text) {
    pugi::xml_document document;
    if (!document.load_buffer(text.data(), text.size()))
        return 0;
    struct Counter : pugi::xml_tree_walker {
        bool for_each(pugi::xml_node& node) override {
            elements += node.type() == pugi::node_element;
            return true;
        }
        std::size_t elements = 0;
    } counter;
    document.traverse(counter);
    return counter.elements;
}

class StringWriter final : public pugi::xml_writer {
public:
    explicit StringWriter(std::string& out) : out_(out) {}
    void write(const void* data, size_t size) override {
        out_.append(static_cast<const char*>(data), size);
    }

private:
    std::string& out_;
};

// pugixml's writing of the text's tree, as PugixmlWrite times it.
inline std::string PugixmlWritten(const std::string& text) {
    pugi::xml_document document;
    document.load_buffer(text.data(), text.size());
    std::string out;
    StringWriter writer(out);
    document.save(writer, PUGIXML_TEXT("\t"));
    return out;
}

// Both writers' documents, read back by expat, hold the same elements,
// attributes and text (but its blanks) as the original; stops the run if
// either does not.
inline void RequireWrittenAlike(const std::string& text, const std::string& written) {
    const ExpatCounts original = ExpatContent(text), ours = ExpatContent(written),
                      theirs = ExpatContent(PugixmlWritten(text));
    for (const auto& [who, counts] : {std::pair{"the engine's", ours}, {"pugixml's", theirs}})
        BenchRequireSame(SameContent(counts, original),
                         "%s written document: %zu elements, %zu attributes, %zu characters; "
                         "the original %zu, %zu, %zu",
                         who, counts.elements, counts.attributes, counts.characters,
                         original.elements, original.attributes, original.characters);
}

inline void PugixmlWrite(benchmark::State& state) {
    const std::string& text = xml_fixture::Document().text;
    pugi::xml_document document;
    document.load_buffer(text.data(), text.size());
    std::string out;
    for (auto _ : state) {
        out.clear();
        StringWriter writer(out);
        document.save(writer, PUGIXML_TEXT("\t"));
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

}  // namespace xml_reference
