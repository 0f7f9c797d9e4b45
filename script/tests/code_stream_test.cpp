// The code stream: statement extents, searches before ";", statement markers.
#include <gtest/gtest.h>

#include "runtime/parse/parser_error.h"
#include "script/core/context.h"
#include "script/parse/code.h"
#include "script/parse/code_stream.h"
#include "script/tests/script_run_helpers.h"

namespace {

using script_test::ScriptMachine;
using script_test::Utf16;

struct SkipCase {
    const char* text;
    u32 end;  // index of the first token after the skipped statement
};

// A bracket group counts as one token whatever it holds. In the first row if, (a), return, b, ;,
// else, return, c and ; are tokens 0 to 8, so "next" is 9. Else and catch branches belong to the
// statement, and so does a ";" after a class body. With no ";" at all, "a b c" is skipped to the
// end of the text, 3.
const SkipCase kSkips[] = {
    {"if (a) return b; else return c; next", 9},
    {"while (x) this.step(); next", 7},
    {"f = function(a) { return a; }; next", 6},
    {"name (a) { body } next", 3},
    {"for (;;) { } next", 3},
    {"do x++; while (y); next", 7},
    {"try { } catch (e) { } catch (f) { } next", 8},
    {"{ a: 1 } next", 1},
    {"class A { } ; next", 4},
    {"case 1 : next", 3},
    {"a b c", 3},
};

TEST(ScriptCodeStream, SkipStatementExtents) {
    ScriptMachine machine;
    for (const SkipCase& c : kSkips) {
        Pellion::PLScript script;
        SSystem::SParserErrorInterface silent;
        (void)script.LoadText(machine.Machine().GetParseContext(),
                              SSystem::SString(Utf16(c.text).c_str()), &silent);
        Pellion::PLCodeStream stream(&script);
        stream.SkipStatement();
        EXPECT_EQ(stream.Position(), c.end) << c.text;
    }
}

TEST(ScriptCodeStream, SearchesStopAtSemicolon) {
    ScriptMachine machine;
    Pellion::PLScript script;
    SSystem::SParserErrorInterface silent;
    (void)script.LoadText(machine.Machine().GetParseContext(),
                          SSystem::SString(u"A extends B ; { }"), &silent);
    Pellion::PLCodeStream stream(&script);
    // The curly group is token 4, behind the ";" at 3, so the search gives up and leaves the
    // position where it was.
    EXPECT_EQ(stream.FindGroupBeforeSemicolon(Pellion::kBracketCurly), nullptr);
    EXPECT_EQ(stream.Position(), 0u);
    EXPECT_EQ(stream.FindColonBeforeSemicolon(), nullptr);
    // A range ends where it is told, at most where the other stream ends.
    Pellion::PLCodeStream range(stream, 1, 3);
    // The range holds tokens 1 and 2. Its end index 3 is excluded, so two reads succeed and the
    // third gives null.
    EXPECT_NE(range.Next(0), nullptr);
    EXPECT_NE(range.Next(0), nullptr);
    EXPECT_TRUE(range.AtEnd());
    EXPECT_EQ(range.Next(0), nullptr);
}

TEST(ScriptCodeStream, StatementMarkersAreInvisible) {
    ScriptMachine machine;
    // Set before Run, so the option is in force while the script is loaded and run.
    machine.Machine().SetScriptOption(1);
    const auto outcome = machine.Run("var a = 1; var b = a + 2; if (b > 2) { a = 5; }");
    EXPECT_EQ(outcome.exception, "");
    EXPECT_EQ(machine.Global("a"), "5");
    EXPECT_EQ(machine.Global("b"), "3");
}

}  // namespace
