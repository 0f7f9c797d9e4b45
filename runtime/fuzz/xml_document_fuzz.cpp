// Arbitrary bytes read as an XML document, then written and read again.
// Reports must come with a parser inside its text, the tree must respect the
// nesting limit, and a tree read without errors must read back unchanged
// from what the writer makes of it, where the dialect allows: no two texts
// in a row (they join), no lone surrogate (written as U+FFFD) and no element
// named like a processing instruction.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "runtime/memory/byte_buffer.h"
#include "runtime/memory/queue_buffer.h"
#include "runtime/parse/string_parser.h"
#include "runtime/xml/xml_document.h"
#include "testing/fuzz_check.h"

namespace {

using nbx_test::Check;

using SSystem::SByteBuffer;
using SSystem::SQueueBuffer;
using SSystem::SString;
using SSystem::SStringParser;
using SSystem::SXMLDocument;

// Sorted attribute inserts move the later names, so huge inputs only slow
// the fuzzer down without reaching new code.
constexpr std::size_t kMaxInput = 1 << 16;

class CheckingSink : public SSystem::SParserErrorInterface {
public:
    void OutputError(SStringParser* parser, const char16_t* message) override {
        Report(parser, message);
        ++errors;
    }
    void OutputWarning(SStringParser* parser, const char16_t* message) override {
        Report(parser, message);
    }
    int errors = 0;

private:
    static void Report(SStringParser* parser, const char16_t* message) {
        Check(parser != nullptr && message != nullptr && message[0] != 0);
        Check(parser->GetPosition() <= parser->GetParsedLength());
    }
};

int Depth(const SXMLDocument& node) {
    int deepest = 0;
    for (u32 i = 0; i < node.GetChildCount(); ++i) {
        const int d = Depth(*node.GetChildAt(i));
        if (d > deepest)
            deepest = d;
    }
    return deepest + 1;
}

bool HasLoneSurrogate(const SString& text) {
    const char16_t* p = text.GetText();
    const u32 n = text.GetLength();
    for (u32 i = 0; i < n; ++i) {
        if (p[i] >= 0xD800 && p[i] < 0xDC00 && i + 1 < n && p[i + 1] >= 0xDC00 &&
            p[i + 1] < 0xE000) {
            ++i;
        } else if (p[i] >= 0xD800 && p[i] < 0xE000) {
            return true;
        }
    }
    return false;
}

// True when the writer's form of the tree must read back as the same tree.
bool WritesFaithfully(const SXMLDocument& node) {
    if (HasLoneSurrogate(node.GetTag()) || HasLoneSurrogate(node.GetText()))
        return false;
    if (node.GetKind() == SXMLDocument::typeElement && node.GetTag().GetAt(0) == u'?')
        return false;
    for (u32 i = 0; i < node.GetAttributeCount(); ++i) {
        if (HasLoneSurrogate(*node.GetAttributeNameAt(i)) ||
            HasLoneSurrogate(*node.GetAttributeValueAt(i)))
            return false;
    }
    int previous = -1;
    for (u32 i = 0; i < node.GetChildCount(); ++i) {
        const SXMLDocument& child = *node.GetChildAt(i);
        if (child.GetKind() == SXMLDocument::typeText && previous == SXMLDocument::typeText)
            return false;
        previous = child.GetKind();
        if (!WritesFaithfully(child))
            return false;
    }
    return true;
}

bool Same(const SXMLDocument& a, const SXMLDocument& b) {
    if (a.GetKind() != b.GetKind() || !a.GetTag().IsEqual(b.GetTag()) ||
        !a.GetText().IsEqual(b.GetText()) || a.GetAttributeCount() != b.GetAttributeCount() ||
        a.GetChildCount() != b.GetChildCount())
        return false;
    for (u32 i = 0; i < a.GetAttributeCount(); ++i) {
        if (!a.GetAttributeNameAt(i)->IsEqual(*b.GetAttributeNameAt(i)) ||
            !a.GetAttributeValueAt(i)->IsEqual(*b.GetAttributeValueAt(i)))
            return false;
    }
    for (u32 i = 0; i < a.GetChildCount(); ++i) {
        if (!Same(*a.GetChildAt(i), *b.GetChildAt(i)))
            return false;
    }
    return true;
}

// Exercises the typed lookups on every element.
void Query(const SXMLDocument& node) {
    static const SXMLDocument::FlagName kFlags[] = {
        {u"a", 1}, {u"b", 2}, {u"zero", 0}, {nullptr, 0}};
    node.GetBitFlags(kFlags);
    node.GetEnumFlags(kFlags);
    node.GetAttributeNumber(u"size", 0);
    node.GetAttributeInteger(u"size", 0);
    node.GetAttributeHex(u"size", 0);
    node.GetAttributeReal(0, u"size");
    node.GetPathValue(u"a\\b\\c");
    node.GetContents();
    for (u32 i = 0; i < node.GetChildCount(); ++i)
        Query(*node.GetChildAt(i));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > kMaxInput)
        return 0;
    SByteBuffer source;
    if (!source.SArray<unsigned char>::SetLength(static_cast<u32>(size)))
        return 0;
    if (size)
        std::memcpy(source.GetData(), data, size);

    SXMLDocument document;
    CheckingSink sink;
    const int result = document.Read(&source, &sink);
    Check(result == (sink.errors ? 1 : 0));
    Check(Depth(document) <= SXMLDocument::kMaxNestingDepth + 1);
    Query(document);

    // The same bytes from a stream that tells no length give the same tree.
    SQueueBuffer unsized;
    Check(unsized.Write(data, static_cast<u32>(size)) == size);
    SXMLDocument again;
    CheckingSink againSink;
    Check(again.Read(&unsized, &againSink) == result);
    Check(againSink.errors == sink.errors && Same(again, document));

    SQueueBuffer written;
    Check(document.Write(&written) == 0);
    SXMLDocument back;
    CheckingSink backSink;
    NBX_IGNORE_STATUS(back.Read(&written, &backSink),
                      "fuzzed input may fail; only a crash or a hang is a fault");
    if (sink.errors == 0 && WritesFaithfully(document)) {
        Check(backSink.errors == 0);
        Check(Same(document, back));
    }

    SXMLDocument copy(document);
    Check(Same(copy, document));
    return 0;
}
