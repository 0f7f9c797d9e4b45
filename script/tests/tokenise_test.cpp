// The tokeniser: tokens, groups, literals and its reported errors.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "runtime/parse/parser_error.h"
#include "script/core/context.h"
#include "script/parse/code.h"
#include "script/tests/script_run_helpers.h"
#include "testing/scratch_folder.h"

namespace {

using script_test::ScriptMachine;
using script_test::Utf16;
using script_test::Utf8;

// Writes each child as a tag and its text, parted by spaces, and calls itself for a group inside
// the group. It therefore uses native stack for every level of nesting, and callers with very deep
// text must not ask for it.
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
                // Strings are written without quotes, while a floating-point value shows its
                // point: 1e3 gives L:1000. with the point, not L:1000.
                out += "L:" + Utf8(text);
                break;
            }
            // Written as a number, so the expected texts (K:9 for if, K:29 for var) depend on the
            // numbering of the keywords.
            case Pellion::kCodeControl:
                out += "K:" + std::to_string(
                                  static_cast<const Pellion::PLCodeControl*>(node)->GetKeyword());
                break;
            case Pellion::kCodeOperator: {
                // The operator's code is also its index in the table, which gives back the text it
                // was written with.
                const u32 code = static_cast<const Pellion::PLCodeOperator*>(node)->GetOperator();
                const char16_t* text = Pellion::kOperatorTable[code].text;
                out += "O:" + Utf8(text, std::char_traits<char16_t>::length(text));
                break;
            }
            case Pellion::kCodeSymbol:
                out += "S:" + Utf8(static_cast<const Pellion::PLCodeSymbol*>(node)->GetName());
                break;
            // Every other kind is cast to a group unchecked, so a new kind of node needs a case of
            // its own above.
            default: {
                auto* inner = static_cast<const Pellion::PLParenthesis*>(node);
                // GetBracket is -1 for an imported file, hence the + 1: -1 picks I, 0 picks the
                // round bracket, 1 the square and 2 the curly one. The closing mark is a round
                // bracket for all of them, and an empty group leaves two spaces before it.
                const char* open[] = {"I", "(", "[", "{"};  // I: an imported file
                out +=
                    std::string("G") + open[inner->GetBracket() + 1] + " " + Describe(inner) + " )";
                break;
            }
        }
    }
    return out;
}

// What one run of the tokeniser gave: the tokens as Describe writes them, and the error messages
// in the order logged, each ended by a semicolon.
struct Tokenised {
    std::string tokens;
    std::string errors;
};

// Each call makes a new script but loads it with the machine's parse context, so a #define from
// one call is still known in the next call on the same machine. Pass false for describe when the
// text nests too deeply for Describe.
Tokenised Tokenise(ScriptMachine& machine, const std::string& text, bool describe = true) {
    Pellion::PLScript script;
    SSystem::SParserErrorLogger logger;
    (void)script.LoadText(machine.Machine().GetParseContext(),
                          SSystem::SString(Utf16(text).c_str()), &logger);
    // The tokens are described whether or not loading reported errors, since many cases check what
    // is kept of faulty text.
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

// 'AB' packs its characters 16 bits apart: 65 * 65536 + 66 is 4259906. 017 is octal and gives 15,
// but 019 holds a 9 and is read as decimal. 18446744073709551617 is 2 to the 64th plus 1, so it
// wraps to 1. Spaces matter: a?b and =- each stay one symbol when written together. A wrong
// closing bracket is reported and dropped, so the square bracket in the case "[ a )" is then
// reported as unclosed too.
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
    {"a # b", "S:a S:# S:b", ""},
};

TEST(ScriptTokeniser, EdgeCases) {
    ScriptMachine machine;
    // The cases share one machine, which works because none of them defines a name that a later
    // one would see.
    for (const Case& c : kCases) {
        const Tokenised t = Tokenise(machine, c.text);
        EXPECT_EQ(t.tokens, c.tokens) << c.text;
        EXPECT_EQ(t.errors, c.errors) << c.text;
    }
}

// The units of the one string literal a source text holds, as the
// tokeniser decoded them ("<none>" when it made no literal).
std::u16string LiteralUnits(ScriptMachine& machine, const std::u16string& source) {
    Pellion::PLScript script;
    // Errors are not looked at here, so a literal that is never closed can still be checked by its
    // units.
    SSystem::SParserErrorInterface silent;
    (void)script.LoadText(machine.Machine().GetParseContext(), SSystem::SString(source.c_str()),
                          &silent);
    const auto& children = script.GetChildren();
    SSystem::SString text;
    // Anything but exactly one literal counts as a failure, so a literal cut in two cannot pass
    // for its first part.
    if (children.GetLength() != 1 || children[0]->GetKind() != Pellion::kCodeLiteral ||
        !static_cast<const Pellion::PLCodeLiteral*>(children[0])->GetValue()->ToString(text))
        return u"<none>";
    // The length is passed on because a literal may hold a zero unit, where a copy from the bare
    // pointer would stop.
    return std::u16string(text.GetText(), text.GetLength());
}

struct EscapeCase {
    const char16_t* source;  // one string literal
    // A string with its own length, since one case expects a single zero unit.
    std::u16string units;    // what it holds
};

// Every escape form, its bounds (runs of digits of any length keep their
// low 16 bits) and the backslashes that stay as they are.
const EscapeCase kEscapeCases[] = {
    {u"\"\\a\\b\\t\\n\\v\\f\\r\\?\\\\\\\"\\'\"", {7, 8, 9, 10, 11, 12, 13, 63, 92, 34, 39}},
    {u"\"\\0\"", std::u16string(1, u'\0')},
    {u"\"\\101\\1010x\"", u"A\u0208x"},
    {u"\"\\177777\\200000\\7777777\"", std::u16string{0xFFFF, 0, 0xFFFF}},
    {u"\"\\x41\\X7e\\x1F600\\xfffff\"", u"A~\uF600\uFFFF"},
    {u"\"\\xg\\8\\q\\ \"", u"\\xg\\8\\q\\ "},
    {u"\"end\\x\"", u"end\\x"},
    {u"\"\\\\x41\"", u"\\x41"},
    {u"\"a\\", u"a\\"},  // unclosed: the last backslash is kept
    {u"\"\"", u""},
    {u"\"\u00e9\\x41\u3042\"", u"\u00e9A\u3042"},
};

TEST(ScriptTokeniser, EscapeFormsDecodeToTheirUnits) {
    ScriptMachine machine;
    // Worked cases: the octal digits 1010 make 520, which is 0x208; octal 200000 is 65536, whose
    // low 16 bits are 0; hexadecimal 1F600 keeps F600. A backslash before a character that starts
    // no escape stays in the text, as does \x without a digit after it.
    for (const EscapeCase& c : kEscapeCases) {
        const std::u16string units = LiteralUnits(machine, c.source);
        EXPECT_EQ(units, c.units) << Utf8(c.source, std::char_traits<char16_t>::length(c.source));
    }
}

// A literal of a million units, escapes spread all through it, decodes to
// the pieces' units in order.
TEST(ScriptTokeniser, LongLiteralHoldsEveryPiece) {
    ScriptMachine machine;
    const std::u16string piece = u"ab\\tc\\x41\\101\\q\u3042";
    const std::u16string decoded = u"ab\tcAA\\q\u3042";
    std::u16string source = u"\"", expected;
    // A piece is 16 units of source and 9 decoded. With the opening quote counted, the loop ends
    // after 62500 pieces, so 562500 units are expected.
    while (source.size() < 1000000) {
        source += piece;
        expected += decoded;
    }
    source += u"\"";
    // Compared inside EXPECT_TRUE so that a failure does not print both huge texts.
    EXPECT_TRUE(LiteralUnits(machine, source) == expected);
}

TEST(ScriptTokeniser, CharacterLiteralKeepsLastFourCharacters) {
    ScriptMachine machine;
    // Each character takes 16 bits and moves the earlier ones up, so a fifth one pushes the A out
    // of the 64-bit value and leaves B at the top.
    const i64 expected = (i64{'B'} << 48) | (i64{'C'} << 32) | (i64{'D'} << 16) | 'E';
    EXPECT_EQ(Tokenise(machine, "'ABCDE'").tokens, "L:" + std::to_string(expected));
}

TEST(ScriptTokeniser, DefinedWordBecomesLiteralCopy) {
    ScriptMachine machine;
    Pellion::PLContext* parse = machine.Machine().GetParseContext();
    // Defined in the context that Tokenise loads with; in any other the word would stay the symbol
    // LIMIT.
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
    // The checks below index the children, so a wrong count must end the test here. In the text,
    // the quotes stand at 3 and 6 and the bracket at 8, which puts the string's position at 7.
    ASSERT_EQ(children.GetLength(), 3u);
    EXPECT_EQ(children[0]->GetPosition(), 0u);  // a symbol: its first character
    EXPECT_EQ(children[1]->GetPosition(), 7u);  // a string literal: just past it
    EXPECT_EQ(children[2]->GetPosition(), 8u);  // a group: its opening bracket
}

TEST(ScriptTokeniser, DeepBracketsDoNotExhaustTheStack) {
    ScriptMachine machine;
    const std::string text = std::string(200000, '(') + "1" + std::string(200000, ')');
    // No description is asked for, as Describe would itself recurse 200000 levels deep.
    const Tokenised t = Tokenise(machine, text, false);
    EXPECT_EQ(t.errors, "");
}

// The keyword and operator lookups against a scan of their tables: the
// first text equal to the word, or -1.
constexpr u32 kKeywords = Pellion::kKeywordCount;
constexpr u32 kOperators = Pellion::kOperatorCount;

// Serves as the plain reference for the fast lookups. It returns the lowest index that matches, so
// a text listed twice in a table must be found at its first place.
int ScanFor(Pellion::PLName word, bool keywords) {
    const u32 count = keywords ? kKeywords : kOperators;
    for (u32 i = 0; i < count; ++i) {
        const char16_t* text =
            keywords ? Pellion::kKeywordTexts[i] : Pellion::kOperatorTable[i].text;
        if (word == Pellion::PLName(text))
            return static_cast<int>(i);
    }
    return -1;
}

TEST(ScriptTokeniser, WordLookupsFindWhatAScanOfTheTablesFinds) {
    // Starts with the empty word and with words holding units beyond ASCII, before, after or
    // without a keyword's letters, which a lookup must reject without reading outside its tables.
    std::vector<std::u16string> words = {u"", u"\x3042", u"\x3042if", u"i\x3042", u"\x00FF", u"x"};
    // Every text, each of its prefixes, and each with a unit more or
    // changed at its end.
    for (u32 i = 0; i < kKeywords + kOperators; ++i) {
        // One index runs through both tables: the keywords come first, and the operators follow
        // from kKeywords on.
        const std::u16string text =
            i < kKeywords ? Pellion::kKeywordTexts[i] : Pellion::kOperatorTable[i - kKeywords].text;
        for (std::size_t n = 0; n <= text.size(); ++n)
            words.push_back(text.substr(0, n));
        // Near misses: a lookup that checks only the length or the first units would accept some
        // of these. The zero unit catches one that takes a zero for the end of the word.
        for (char16_t c : {u'a', u'=', u'>', u'.', u'\x3042', u'\0'}) {
            words.push_back(text + c);
            words.push_back(text.substr(0, text.size() - 1) + c);
        }
    }
    // Every word of one and two printable units.
    for (char16_t a = 0x20; a < 0x7F; ++a) {
        // The range 0x20 to 0x7E holds 95 units, so this adds 95 single words and 9025 pairs.
        words.push_back(std::u16string(1, a));
        for (char16_t b = 0x20; b < 0x7F; ++b)
            words.push_back(std::u16string{a, b});
    }
    // Counts the hits, because lookups and scans that gave -1 for every word would agree as well
    // and prove nothing.
    int found = 0;
    for (const std::u16string& word : words) {
        SCOPED_TRACE(Utf8(word.data(), word.size()));
        const int keyword = Pellion::PLScript::FindKeyword(word);
        const int op = Pellion::PLScript::FindOperator(word);
        ASSERT_EQ(keyword, ScanFor(word, true));
        ASSERT_EQ(op, ScanFor(word, false));
        // A word that is both a keyword and an operator counts twice, as it is a hit in each
        // table.
        found += (keyword >= 0) + (op >= 0);
    }
    // Each text is found at least once, as itself.
    EXPECT_GE(found, static_cast<int>(kKeywords + kOperators));
}

}  // namespace

namespace {

// Only the first true branch of a block is kept, and conditions inside an inactive block are not
// evaluated: 1 / 0 there reports nothing. A #define takes effect even in an inactive block, so X
// becomes 5. Its value is evaluated, so Y becomes the text a1. Inactive text may hold an open
// quote, but a comment in it still hides the #endif it contains. Extra words after #else or #endif
// are reported once each, yet the directive still works.
const Case kDirectiveCases[] = {
    {"#if 0\na\n#elseif 1\nb\n#else\nc\n#endif\nd", "S:b S:d", ""},
    {"#if 1\na\n#elif 1\nb\n#else\nc\n#endif", "S:a", ""},
    {"#if 0\n#if 1 / 0\na\n#elif 2 / 0\nb\n#else\nc\n#endif\n#endif\nd", "S:d", ""},
    {"#if 1 + \\\n  1 == 2\na\n#endif", "S:a", ""},
    {"#endif\na", "S:a", "#endif に対応する #if がみつかりません;"},
    {"#else\n", "", "#else に対応する #if がみつかりません;"},
    {"#elif 1\n", "", "#elseif に対応する #if がみつかりません;"},
    {"#if 1\na\n#else junk\nb\n#endif x", "S:a", "構文エラーです;構文エラーです;"},
    {"#importlib anything <at> all\na", "S:a", ""},
    {"#pragma once\na", "S:a", "不正なディレクティブです;"},
    {"  #if 0\nb\n  #endif\nc", "S:c", ""},
    {"#if 0\n#define X 5\n#endif\nX", "L:5", ""},
    {"#define + 1", "", "マクロ変数名が不正です;"},
    {"#define Y \"a\" + 1\nY", "L:a1", ""},
    {"#if 0\n\"open\n#endif\nb", "S:b", ""},
    {"#if 0\n/* a\n#endif */\n#endif\nb", "S:b", ""},
    {"#if 0\n", "", ""},  // a block left open is not reported
    {"#import missing\n", "", "構文エラーです;"},
    {"#import \"missing\n", "", "構文エラーです;"},
    {"#import <no-such-file.pl>\n", "", "'no-such-file.pl' を開けません;"},
};

TEST(ScriptDirectives, ConditionsDefinitionsAndMessages) {
    for (const Case& c : kDirectiveCases) {
        ScriptMachine machine;  // definitions live in the parse context
        const Tokenised t = Tokenise(machine, c.text);
        EXPECT_EQ(t.tokens, c.tokens) << c.text;
        EXPECT_EQ(t.errors, c.errors) << c.text;
    }
}

TEST(ScriptDirectives, UndefinedConditionCountsAsFalseAndIsReported) {
    ScriptMachine machine;
    const Tokenised t = Tokenise(machine, "#if nothing.here\na\n#else\nb\n#endif");
    EXPECT_EQ(t.tokens, "S:b");
    // Only the presence of an error is checked, not its wording.
    EXPECT_FALSE(t.errors.empty());
}

TEST(ScriptDirectives, DefiningANameTwiceIsReported) {
    ScriptMachine machine;
    const Tokenised t = Tokenise(machine, "#define Z 1\n#define Z 2\nZ");
    // The first definition stands: the second is reported and does not replace the value 1.
    EXPECT_EQ(t.tokens, "L:1");
    EXPECT_FALSE(t.errors.empty());
}

// A file in a scratch folder of its own, removed with it.
class TempFile {
public:
    // Only settles the path and writes no file, so a test can learn the path first and then write
    // a text that names it.
    explicit TempFile(const std::string& name) : path_(folder_.Folder() / name) {}
    TempFile(const std::string& name, const std::string& bytes) : TempFile(name) { Write(bytes); }
    void Write(const std::string& bytes) const { nbx_test::ScratchFolder::WriteFile(path_, bytes); }
    // Given as UTF-8, the form in which the tests build their script texts before Utf16 converts
    // them.
    std::string Path() const { return Utf8(path_.u16string().c_str(), path_.u16string().size()); }

private:
    // Must stay declared before path_: members are made in the order declared, and path_ is built
    // from this folder.
    nbx_test::ScratchFolder folder_{u"nbx_directive"};
    std::filesystem::path path_;
};

// Gives the text's UTF-16 bytes, low byte first and with no byte order mark: U+3042 becomes 42 30.
// The importing text must therefore name the encoding.
std::string Utf16LeBytes(const std::string& utf8) {
    std::string out;
    for (char16_t c : Utf16(utf8)) {
        out.push_back(static_cast<char>(c & 0xFF));
        out.push_back(static_cast<char>(c >> 8));
    }
    return out;
}

TEST(ScriptDirectives, ImportedFileSharesConditionsAndDefinitions) {
    // The imported text closes the importer's block and opens a false one,
    // so the importer's next line is inactive; its definition stays visible.
    const TempFile file("import_a.pl",
                        Utf16LeBytes("inner \"\u3042\"\n#define W 9\n#endif\n#if 0\n"));
    ScriptMachine machine;
    // The importer's own #endif closes the #if 0 that the file opened, so the blocks balance
    // across the two texts and no error is expected. The file's tokens form a group of their own,
    // and W, used after it, becomes 9.
    const Tokenised t =
        Tokenise(machine, "#if 1\n#import \"" + file.Path() + "\", utf-16\nhidden\n#endif\nW");
    EXPECT_EQ(t.tokens, "GI S:inner L:\u3042 ) L:9");
    EXPECT_EQ(t.errors, "");
}

TEST(ScriptDirectives, ImportedFileWithTrailingTextIsRejected) {
    // The file exists, so the syntax error can only come from the extra word after the encoding; a
    // missing file has another message.
    const TempFile file("import_b.pl", "x");
    ScriptMachine machine;
    const Tokenised t = Tokenise(machine, "#import <" + file.Path() + "> , utf-8 more\n");
    EXPECT_EQ(t.tokens, "");
    EXPECT_EQ(t.errors, "構文エラーです;");
}

TEST(ScriptDirectives, SelfImportStopsAtTheNestingBound) {
    // Made in two steps, since the file's content must hold its own path.
    const TempFile file("import_self.pl");
    const std::string path = file.Path();
    file.Write("a\n#import \"" + path + "\"\n");
    ScriptMachine machine;
    // Every level of import adds a nested group, so the tokens are not described. One message is
    // expected in all: the levels above the one that hit the bound add none of their own.
    const Tokenised t = Tokenise(machine, "#import \"" + path + "\"\n", false);
    EXPECT_EQ(t.errors, "入れ子が深すぎます;");
}

// An error in an imported file is recorded with that file's name, line and
// column; one in the importing text after the import keeps the importer's.
TEST(ScriptDirectives, ErrorsInAnImportedFileNameThatFile) {
    const TempFile inner("inner.pl", "var deep = 1;\nvar text = \"never closed;\n");
    const TempFile outer("outer.pl", "var middle = 1;\n#import \"" + inner.Path() + "\"\n");
    const TempFile plain("plain.pl", "var fine = 1;\n");
    struct Case {
        const char* what;
        std::string importer;
        // The file the error must name: the one that holds the faulty text, not the one that
        // imports it.
        std::string file;
        int line;
        int column;
        // The whole line with its line ending, as the error record keeps it.
        const char* lineText;
    };
    const Case cases[] = {
        {"in the imported file", "var a = 0;\n#import \"" + inner.Path() + "\"\n", inner.Path(), 2,
         12, "var text = \"never closed;\n"},
        {"in a file imported by the imported one", "#import \"" + outer.Path() + "\"\n",
         inner.Path(), 2, 12, "var text = \"never closed;\n"},
        {"in the importer after the import",
         "#import \"" + plain.Path() + "\"\nvar b = 0;\nvar s = \"open;\n", "main.pl", 3, 9,
         "var s = \"open;\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new machine for each case keeps the error count at one and the error at index 0.
        ScriptMachine machine;
        Pellion::PLVirtualMachine& vm = machine.Machine();
        // The text does not parse, so no result object comes back. The last argument is the name
        // under which errors in the importing text are recorded.
        EXPECT_EQ(vm.RunScriptText(machine.Context(), SSystem::SString(Utf16(c.importer).c_str()),
                                   SSystem::SString(u"main.pl")),
                  nullptr);
        // Exactly one error: the importing files must not add another for the same fault. The test
        // ends here if there is none, as the next line reads the first.
        ASSERT_EQ(vm.GetErrorCount(), 1u);
        const Pellion::PLScriptError* error = vm.GetError(0);
        EXPECT_EQ(Utf8(error->message), "二重引用符が閉じられていません");
        EXPECT_EQ(Utf8(error->fileName), c.file);
        EXPECT_EQ(error->line, c.line);
        EXPECT_EQ(error->column, c.column);
        EXPECT_EQ(Utf8(error->lineText), c.lineText);
    }
}

}  // namespace
