// The parser error sinks.
#include "runtime/parse/parser_error.h"

#include <cstring>
#include <new>

#include "runtime/parse/string_parser.h"
#include "runtime/string/text_encoding.h"
#include "runtime/system/platform_utilities.h"

namespace SSystem {

// Receives a parser's error and warning reports and ignores them, prints them to the debugger
// output or stores them, depending on the sink class. In the logger both kinds go through
// MakeEntry, which asks the parser for its file name, line and column at the moment of the report;
// the entry is then printed if asked and handed to one of two lists. Printed messages are
// converted by NarrowText first. The records below link logger to tracer to interface, and the
// class queries answer from them.
const NBXClassInfo SParserErrorInterface::classInfo = {"SSystem::SParserErrorInterface", nullptr,
                                                       nullptr};
const NBXClassInfo SParserErrorTracer::classInfo = {"SSystem::SParserErrorTracer",
                                                    &SParserErrorInterface::classInfo, nullptr};
const NBXClassInfo SParserErrorLogger::classInfo = {"SSystem::SParserErrorLogger",
                                                    &SParserErrorTracer::classInfo, nullptr};

namespace {

// The debugger output takes narrow text in the engine's narrow form
// (UTF-8; the platform layer shows it through the wide calls).
class NarrowText {
public:
    // Debugger output only: without memory it shows an empty text.
    explicit NarrowText(const char16_t* text) {
        // A null text is encoded as an empty one, so the sinks can pass their message on
        // unchecked.
        NBX_IGNORE_STATUS(EncodeText(bytes_, kEncodingUTF8, text ? text : u"", -1),
                          "debugger output only");
        // DebugPrint reads these bytes through %s, which needs a closing zero.
        NBX_IGNORE_STATUS(bytes_.Add(0), "debugger output only");
    }
    // The pointer belongs to bytes_ and dies with this object. The sinks use a temporary inside
    // the DebugPrint call, which lives until that full expression ends; a stored pointer would
    // dangle.
    const char* Get() const {
        return bytes_.GetData() ? reinterpret_cast<const char*>(bytes_.GetData()) : "";
    }

private:
    SArray<unsigned char> bytes_;
};

// Compares the text of the name, so another record object carrying the same name also fits. A null
// record or one without a name matches nothing.
bool IsNamed(const NBXClassInfo* record, const char* name) {
    return record && record->className && std::strcmp(record->className, name) == 0;
}

}  // namespace

// ---- SParserErrorInterface ----

SParserErrorInterface::~SParserErrorInterface() = default;

void SParserErrorInterface::OutputError(SStringParser*, const char16_t*) {}

void SParserErrorInterface::OutputWarning(SStringParser*, const char16_t*) {}

// ---- SParserErrorTracer ----

void SParserErrorTracer::OutputError(SStringParser*, const char16_t* message) {
    DebugPrint("%s error: %s\n", GetParserName(), NarrowText(message).Get());
}

void SParserErrorTracer::OutputWarning(SStringParser*, const char16_t*) {}

const NBXClassInfo* SParserErrorTracer::GetClassInfo() const {
    return &classInfo;
}

const char* SParserErrorTracer::GetClassName() const {
    return classInfo.className;
}

// Answers from this class's static record, so a derived sink that does not override the class
// queries is reported as a tracer.
bool SParserErrorTracer::IsKindOf(const NBXClassInfo* record) const {
    return nbxRecordIsKindOf(&classInfo, record);
}

void* SParserErrorTracer::DynamicCast(const NBXClassInfo* record) {
    if (record == &classInfo)
        return this;
    // The cast comes before the conversion to void*, because a void* no longer knows which base
    // part it points to.
    if (IsNamed(record, SParserErrorInterface::classInfo.className))
        return static_cast<SParserErrorInterface*>(this);
    return nullptr;
}

const char* SParserErrorTracer::GetParserName() const {
    return "parser";
}

// ---- SParserErrorLogger ----

SParserErrorLogger::~SParserErrorLogger() = default;

// The caller owns the returned entry until it adds it to a list. Without a parser, line and column
// keep their initial 0, which cannot be confused with a real place because both count from 1.
SParserErrorLogger::ErrorEntry* SParserErrorLogger::MakeEntry(SStringParser* parser,
                                                              const char16_t* message) const {
    auto* entry = new (std::nothrow) ErrorEntry;
    if (!entry)
        return nullptr;
    // An entry whose texts find no memory is still kept and counted.
    if (parser) {
        NBX_IGNORE_STATUS(
            entry->fileName.Assign(parser->GetFileName() ? parser->GetFileName() : u""),
            "the entry counts without its texts");
        int column = static_cast<int>(parser->GetPosition());
        entry->line = parser->GetLineAndColumn(entry->lineText, &column);
        entry->column = column;
    } else {
        NBX_IGNORE_STATUS(entry->fileName.Assign(u""), "the entry counts without its texts");
        NBX_IGNORE_STATUS(entry->lineText.Assign(u""), "the entry counts without its texts");
    }
    NBX_IGNORE_STATUS(entry->message.Assign(message ? message : u""),
                      "the entry counts without its texts");
    entry->level = level_;
    return entry;
}

void SParserErrorLogger::OutputError(SStringParser* parser, const char16_t* message) {
    ErrorEntry* entry = MakeEntry(parser, message);
    if (!entry)
        return;
    // Printing has to come before Add, which may delete the entry whose line, column and text are
    // shown here.
    if (printErrors_) {
        DebugPrint("%s error: %s\n", GetParserName(), NarrowText(message).Get());
        DebugPrint("(%d行 %d桁):%s\n", entry->line, entry->column,
                   NarrowText(entry->lineText.GetText()).Get());
    }
    // A list without room deletes the entry itself; it is lost either way.
    NBX_IGNORE_STATUS(errors_.Add(entry), "no room for one more entry loses only that entry");
}

void SParserErrorLogger::OutputWarning(SStringParser* parser, const char16_t* message) {
    ErrorEntry* entry = MakeEntry(parser, message);
    if (!entry)
        return;
    if (printWarnings_)
        DebugPrint("%s warning: %s\n", GetParserName(), NarrowText(message).Get());
    // A list without room deletes the entry itself; it is lost either way.
    NBX_IGNORE_STATUS(warnings_.Add(entry), "no room for one more entry loses only that entry");
}

const NBXClassInfo* SParserErrorLogger::GetClassInfo() const {
    return &classInfo;
}

const char* SParserErrorLogger::GetClassName() const {
    return classInfo.className;
}

bool SParserErrorLogger::IsKindOf(const NBXClassInfo* record) const {
    return nbxRecordIsKindOf(&classInfo, record);
}

void* SParserErrorLogger::DynamicCast(const NBXClassInfo* record) {
    if (record == &classInfo)
        return this;
    if (record == &SParserErrorTracer::classInfo)
        return static_cast<SParserErrorTracer*>(this);
    if (IsNamed(record, SParserErrorInterface::classInfo.className))
        return static_cast<SParserErrorInterface*>(this);
    return nullptr;
}

}  // namespace SSystem
