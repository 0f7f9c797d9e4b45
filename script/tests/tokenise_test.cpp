// The tokeniser: tokens, groups, literals and its reported errors.
#include <gtest/gtest.h>

#include <string>

#include "runtime/parse/parser_error.h"
#include "script/interp/context.h"
#include "script/parse/code.h"
#include "script/tests/script_run_helpers.h"

namespace {

using script_test::ScriptMachine;
using script_test::Utf16;
using script_test::Utf8;

std::string Describe(const Pellion::PLParenthesis* group) {
    std::string out;
    const auto& children = group->GetChildren();
    for (u32 i = 0; i < children.GetLength(); ++i) {
        const Pellion::PLCode* node = children[i];
        if (!out.empty())
            out += ' ';
        switch (node->GetKind()) {
            case Pellion::kCodeLiteral: {
                SSystem::SString text;
                (void)static_cast<const Pellion::PLCodeLiteral*>(node)->GetValue()->ToString(text);
                out += "L:" + Utf8(text);
                break;
            }
            case Pellion::kCodeControl:
                out += "K:" + std::to_string(
                                  static_cast<const Pellion::PLCodeControl*>(node)->GetKeyword());
                break;
            case Pellion::kCodeOperator: {
                const u32 code = static_cast<const Pellion::PLCodeOperator*>(node)->GetOperator();
                const char16_t* text = Pellion::kOperatorTable[code].text;
                out += "O:" + Utf8(text, std::char_traits<char16_t>::length(text));
                break;
            }
            case Pellion::kCodeSymbol:
                out += "S:" + Utf8(static_cast<const Pellion::PLCodeSymbol*>(node)->GetName());
                break;
            default: {
                auto* inner = static_cast<const Pellion::PLParenthesis*>(node);
                const char* open[] = {"(", "[", "{"};
                out += std::string("G") + open[inner->GetBracket()] + " " + Describe(inner) + " )";
                break;
            }
        }
    }
    return out;
}

struct Tokenised {
    std::string tokens;
    std::string errors;
};

Tokenised Tokenise(ScriptMachine& machine, const std::string& text, bool describe = true) {
    Pellion::PLScript script;
    SSystem::SParserErrorLogger logger;
    (void)script.LoadText(machine.Machine().GetParseContext(),
                          SSystem::SString(Utf16(text).c_str()), &logger);
    Tokenised result{describe ? Describe(&script) : std::string(), ""};
    for (u32 i = 0; i < logger.GetErrorCount(); ++i)
        result.errors += Utf8(logger.GetError(i)->message) + ";";
    return result;
}

struct Case {
    const char* text;
    const char* tokens;
    const char* errors;
};

const Case kCases[] = {
    {"a ? b : c", "S:a O:? S:b O:: S:c", ""},
    {"a?b:c", "S:a?b O:: S:c", ""},
    {"x=-1", "S:x S:=- L:1", ""},
    {"x = - 1", "S:x O:= O:- L:1", ""},
    {"a>>>b a>>>=b a>>=b a<<=b a->b a.*b",
     "S:a O:>>> S:b S:a O:>>>= S:b S:a O:>>= S:b S:a O:<<= S:b S:a O:-> S:b S:a O:.* S:b", ""},
    {"a>>>", "S:a O:>>>", ""},
    {"a<b", "S:a O:< S:b", ""},
    {"'A' '\\x41' '\\101'", "L:65 L:65 L:65", ""},
    {"'AB'", "L:4259906", ""},
    {"017 019 0x1F 0 10h", "L:15 L:19 L:31 L:0 L:10 S:h", ""},
    {"1.5 1e3 2.", "L:1.5 L:1000. L:2.", ""},
    {"18446744073709551617", "L:1", ""},
    {"if instanceof new var", "K:9 O:instanceof O:new K:29", ""},
    {"\"a\\tb\" \"\\q\"", "L:a\tb L:\\q", ""},
    {"f(a, [1]) { }", "S:f G( S:a O:, G[ L:1 ) ) G{  )", ""},
    {"( a ) )", "G( S:a )", "')' が '(' に対応していません;"},
    {"[ a )", "G[ S:a )", "')' が '(' に対応していません;括弧が閉じられていまっせん;"},
    {"(a", "G( S:a )", "括弧が閉じられていまっせん;"},
    {"a /* b", "S:a", "/* が */ で閉じられていません;"},
    {"a // b\nc", "S:a S:c", ""},
    {"\"open", "L:open", "二重引用符が閉じられていません;"},
    {"'x", "L:120", "引用符が閉じられていません;"},
    {"#define X 1\na", "S:a", "不正なディレクティブです;"},
    {"a # b", "S:a S:# S:b", ""},
};

TEST(ScriptTokeniser, EdgeCases) {
    ScriptMachine machine;
    for (const Case& c : kCases) {
        const Tokenised t = Tokenise(machine, c.text);
        EXPECT_EQ(t.tokens, c.tokens) << c.text;
        EXPECT_EQ(t.errors, c.errors) << c.text;
    }
}

TEST(ScriptTokeniser, CharacterLiteralKeepsLastFourCharacters) {
    ScriptMachine machine;
    const i64 expected = (i64{'B'} << 48) | (i64{'C'} << 32) | (i64{'D'} << 16) | 'E';
    EXPECT_EQ(Tokenise(machine, "'ABCDE'").tokens, "L:" + std::to_string(expected));
}

TEST(ScriptTokeniser, DefinedWordBecomesLiteralCopy) {
    ScriptMachine machine;
    Pellion::PLContext* parse = machine.Machine().GetParseContext();
    parse->DefineVariable(u"LIMIT", parse->NewInteger(42, 7));
    EXPECT_EQ(Tokenise(machine, "x < LIMIT").tokens, "S:x O:< L:42");
}

TEST(ScriptTokeniser, PositionsPointAtTokens) {
    ScriptMachine machine;
    Pellion::PLScript script;
    SSystem::SParserErrorInterface silent;
    (void)script.LoadText(machine.Machine().GetParseContext(), SSystem::SString(u"ab \"cd\" (e)"),
                          &silent);
    const auto& children = script.GetChildren();
    ASSERT_EQ(children.GetLength(), 3u);
    EXPECT_EQ(children[0]->GetPosition(), 0u);  // a symbol: its first character
    EXPECT_EQ(children[1]->GetPosition(), 7u);  // a string literal: just past it
    EXPECT_EQ(children[2]->GetPosition(), 8u);  // a group: its opening bracket
}

TEST(ScriptTokeniser, DeepBracketsDoNotExhaustTheStack) {
    ScriptMachine machine;
    const std::string text = std::string(200000, '(') + "1" + std::string(200000, ')');
    const Tokenised t = Tokenise(machine, text, false);
    EXPECT_EQ(t.errors, "");
}

}  // namespace
