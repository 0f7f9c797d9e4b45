// The parser error sinks.
#include "runtime/parse/parser_error.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/platform/platform.h"
#include "runtime/parse/string_parser.h"
#include "runtime/tests/counting_hooks.h"

namespace {

using SSystem::SParserErrorInterface;
using SSystem::SParserErrorLogger;
using SSystem::SParserErrorTracer;
using SSystem::SString;
using SSystem::SStringParser;

// Copies by length, so a zero character inside the text would not cut the comparison short.
std::u16string Text(const SString& s) {
    return std::u16string(s.GetText(), s.GetLength());
}

// Global because the hook is a plain function and cannot carry a pointer to the fixture.
std::vector<std::string> gPrinted;

void CatchOutput(const char* text) {
    gPrinted.push_back(text);
}

// Catches the debugger output for the test's lifetime.
class ParserErrorTest : public ::testing::Test {
protected:
    void SetUp() override {
        gPrinted.clear();
        // The hook that was set before is kept and put back in TearDown, so output from later
        // tests does not end up in gPrinted.
        previous = nbx::platform::SetDebugOutputHook(CatchOutput);
    }
    void TearDown() override { nbx::platform::SetDebugOutputHook(previous); }
    nbx::platform::DebugOutputHook previous = nullptr;
};

TEST_F(ParserErrorTest, TheInterfaceIgnoresReports) {
    SStringParser parser(u"text");
    SParserErrorInterface sink;
    sink.OutputError(&parser, u"error");
    sink.OutputWarning(&parser, u"warning");
    EXPECT_TRUE(gPrinted.empty());
}

TEST_F(ParserErrorTest, TheTracerPrintsErrorsOnly) {
    SStringParser parser(u"text");
    SParserErrorTracer tracer;
    // Reports go in through the interface, as a parser would make them, so the tracer's overrides
    // have to be found by virtual call.
    SParserErrorInterface& sink = tracer;
    // Five characters outside ASCII show that the wide message is converted for the narrow output,
    // not cut down to single bytes.
    sink.OutputError(&parser, u"\u4e0d\u6b63\u306a\u6587\u5b57");
    sink.OutputWarning(&parser, u"ignored");
    ASSERT_EQ(gPrinted.size(), 1u);
    EXPECT_EQ(gPrinted[0], "parser error: 不正な文字\n");
    // Null for both parser and message is allowed: the message counts as empty, and the prefix and
    // line break are still printed.
    sink.OutputError(nullptr, nullptr);
    ASSERT_EQ(gPrinted.size(), 2u);
    EXPECT_EQ(gPrinted[1], "parser error: \n");
}

// Replaces only the name; the tracer puts " error: " and the message after it.
class NamedTracer : public SParserErrorTracer {
public:
    const char* GetParserName() const override { return "xml parser"; }
};

TEST_F(ParserErrorTest, DerivedSinksNameThemselves) {
    NamedTracer tracer;
    tracer.OutputError(nullptr, u"bad tag");
    ASSERT_EQ(gPrinted.size(), 1u);
    EXPECT_EQ(gPrinted[0], "xml parser error: bad tag\n");
}

TEST_F(ParserErrorTest, TheLoggerRecordsPositionsAndPrintsWhenAsked) {
    SStringParser parser(u"ab\nxy");
    parser.SetFileName(u"dir/file.txt");
    parser.SetPosition(3);  // the x
    SParserErrorLogger logger;
    logger.SetPrintErrors(true);
    // The level in force at the time of a report is stored with its entry.
    logger.SetLevel(5);
    logger.OutputError(&parser, u"unexpected");
    EXPECT_EQ(parser.GetPosition(), 3u);  // reporting does not move the parser

    ASSERT_EQ(logger.GetErrorCount(), 1u);
    const SParserErrorLogger::ErrorEntry* entry = logger.GetError(0);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(Text(entry->fileName), u"dir/file.txt");
    EXPECT_EQ(entry->line, 2);
    EXPECT_EQ(entry->column, 1);
    EXPECT_EQ(Text(entry->lineText), u"xy");
    EXPECT_EQ(Text(entry->message), u"unexpected");
    EXPECT_EQ(entry->level, 5);
    // An index past the end gives null.
    EXPECT_EQ(logger.GetError(1), nullptr);

    // One report prints twice: the message first, then the position with the text of the line.
    ASSERT_EQ(gPrinted.size(), 2u);
    EXPECT_EQ(gPrinted[0], "parser error: unexpected\n");
    EXPECT_EQ(gPrinted[1], "(2行 1桁):xy\n");
}

TEST_F(ParserErrorTest, TheLoggerKeepsErrorsAndWarningsApart) {
    SStringParser parser(u"first line\r\nsecond");
    SParserErrorLogger logger;
    parser.SetPosition(6);
    // Reported before SetLevel, so this entry keeps level 0 while the later error gets 2.
    logger.OutputWarning(&parser, u"w1");
    logger.SetLevel(2);
    // The second line starts at 12, after the \r\n at 10 and 11, so position 15 is column 15 - 12
    // + 1 = 4.
    parser.SetPosition(15);
    logger.OutputError(&parser, u"e1");
    logger.OutputWarning(nullptr, u"w2");  // without a parser: no position
    EXPECT_TRUE(gPrinted.empty());         // nothing printed unless asked

    ASSERT_EQ(logger.GetWarningCount(), 2u);
    ASSERT_EQ(logger.GetErrorCount(), 1u);
    const auto* w1 = logger.GetWarning(0);
    EXPECT_EQ(w1->line, 1);
    EXPECT_EQ(w1->column, 7);
    // The line text keeps its line break; only a last line without one comes back bare.
    EXPECT_EQ(Text(w1->lineText), u"first line\r\n");
    EXPECT_EQ(Text(w1->fileName), u"");
    EXPECT_EQ(w1->level, 0);
    const auto* e1 = logger.GetError(0);
    EXPECT_EQ(e1->line, 2);
    EXPECT_EQ(e1->column, 4);
    EXPECT_EQ(e1->level, 2);
    const auto* w2 = logger.GetWarning(1);
    // Real lines start at 1, so 0 marks an entry without a position.
    EXPECT_EQ(w2->line, 0);
    EXPECT_EQ(Text(w2->message), u"w2");

    // Printing starts with the next report: w1 and w2 are recorded but not printed afterwards. A
    // warning prints its message alone, without the position line that an error adds.
    logger.SetPrintWarnings(true);
    logger.OutputWarning(&parser, u"w3");
    ASSERT_EQ(gPrinted.size(), 1u);
    EXPECT_EQ(gPrinted[0], "parser warning: w3\n");
}

TEST_F(ParserErrorTest, ClassRecords) {
    SParserErrorTracer tracer;
    EXPECT_STREQ(tracer.GetClassName(), "SSystem::SParserErrorTracer");
    EXPECT_TRUE(tracer.IsKindOf(&SParserErrorTracer::classInfo));
    EXPECT_TRUE(tracer.IsKindOf(&SParserErrorInterface::classInfo));
    EXPECT_FALSE(tracer.IsKindOf(&SParserErrorLogger::classInfo));
    EXPECT_EQ(tracer.DynamicCast(&SParserErrorTracer::classInfo), &tracer);
    // A cast to a base must give the address of that base part, hence the static_cast on the
    // expected side.
    EXPECT_EQ(tracer.DynamicCast(&SParserErrorInterface::classInfo),
              static_cast<SParserErrorInterface*>(&tracer));
    EXPECT_EQ(tracer.DynamicCast(&SParserErrorLogger::classInfo), nullptr);

    SParserErrorLogger logger;
    EXPECT_STREQ(logger.GetClassName(), "SSystem::SParserErrorLogger");
    EXPECT_STREQ(logger.GetParserName(), "parser");
    // The logger builds on the tracer, so it must answer to every record up to the interface.
    for (const NBXClassInfo* record :
         {&SParserErrorLogger::classInfo, &SParserErrorTracer::classInfo,
          &SParserErrorInterface::classInfo})
        EXPECT_TRUE(logger.IsKindOf(record)) << record->className;
    EXPECT_EQ(logger.DynamicCast(&SParserErrorTracer::classInfo),
              static_cast<SParserErrorTracer*>(&logger));
    // The interface is recognised by its record's name.
    const NBXClassInfo named = {"SSystem::SParserErrorInterface", nullptr, nullptr};
    // This record is a separate object with the same name, so a comparison of record addresses
    // alone would not find it.
    EXPECT_EQ(logger.DynamicCast(&named), static_cast<SParserErrorInterface*>(&logger));
    // Casts stop at the interface: NBXObject's record is not answered.
    EXPECT_EQ(logger.DynamicCast(&NBXObject::classInfo), nullptr);
}

TEST_F(ParserErrorTest, ALoggerDeletedThroughTheInterfaceFreesItsEntries) {
    // Made before the hooks are installed, so the parser's own text is not part of the live count
    // that must return to zero.
    SStringParser parser(u"first line\nsecond");
    // Every string and array block the logger takes comes from the
    // allocator words, which count them on every platform.
    nbx_test::CountingAllocatorHooks hooks;
    SParserErrorInterface* sink = new SParserErrorLogger;
    sink->OutputError(&parser, u"an error");
    sink->OutputWarning(&parser, u"a warning");
    const std::size_t held = hooks.LiveBlocks();
    // Without this check the test would also pass if the hooks counted nothing at all.
    EXPECT_GT(held, 0u);  // the entries' texts and the lists
    // Works through the interface pointer only because the destructor is virtual; otherwise the
    // entries would not be freed.
    delete sink;
    EXPECT_EQ(hooks.LiveBlocks(), 0u);
    // Can be more than held, since a list that grew may have freed its earlier blocks before the
    // count was taken.
    EXPECT_GE(hooks.Frees(), held);
    EXPECT_EQ(hooks.ForeignBlocks(), 0u);
}

}  // namespace
