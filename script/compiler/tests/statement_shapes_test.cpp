// The code shapes of compiled statements, read on the disassembled listing:
// the release code of the scopes that break and return leave, the switch
// selector evaluated once, the register cache cleared at every label, and
// the constructs that stop compilation without a message.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "script/compiler/tests/support/statement_harness.h"

namespace {

using statement_test::CompiledBody;
using statement_test::CountOccurrences;
using statement_test::ListingFrom;
using statement_test::StatementHarness;

std::vector<std::string> Lines(const std::string& listing) {
    std::vector<std::string> lines;
    std::istringstream in(listing);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// The owned-reference words read before each release call, in code order:
// "load.64 acc,[bp-N]" lines give -N.
std::vector<int> ReleasedWords(const std::string& listing) {
    std::vector<int> words;
    const std::string prefix = "load.64 acc,[bp-";
    for (const std::string& line : Lines(listing)) {
        if (line.rfind(prefix, 0) == 0 && line.back() == ']')
            words.push_back(-std::stoi(line.substr(prefix.size())));
    }
    return words;
}

// The operand words of an instruction line, in order: "add r1,r1,#one"
// gives r1, r1, #one; memory operands give their parts.
std::vector<std::string> Operands(const std::string& line) {
    std::vector<std::string> words;
    std::string word;
    const size_t space = line.find(' ');
    if (space == std::string::npos)
        return words;
    for (size_t i = space + 1; i <= line.size(); ++i) {
        const char c = i < line.size() ? line[i] : ',';
        if (c == ',' || c == '[' || c == ']' || c == '+' || c == '-' || c == ' ') {
            if (!word.empty())
                words.push_back(word);
            word.clear();
        } else {
            word += c;
        }
    }
    return words;
}

// The cache register (1 to 7) a word names, or 0.
int CacheRegister(const std::string& word) {
    return word.size() == 2 && word[0] == 'r' && word[1] >= '1' && word[1] <= '7' ? word[1] - '0'
                                                                                  : 0;
}

// The text up to (not including) the first line that starts with `prefix`.
std::string ListingUntil(const std::string& listing, const std::string& prefix) {
    std::string out;
    for (const std::string& line : Lines(listing)) {
        if (line.rfind(prefix, 0) == 0)
            break;
        out += line + "\n";
    }
    return out;
}

TEST(StatementShapes, BreakReleasesTheScopesItLeavesInNameOrder) {
    StatementHarness harness;
    // Loop body: zeta (slot -32, owned word -8), alpha (-64, -40); if block:
    // beta (-96, -72), able (-128, -104).
    const CompiledBody body = harness.Compile(
        "for (;;) { var zeta; var alpha; if (true) { var beta; var able; break; } }");
    ASSERT_TRUE(body.errors.empty()) << body.errors.front();
    ASSERT_FALSE(body.stopped);
    // From the if's test on: the break releases the if block's variables in
    // name order, then the loop body's, then jumps; the same releases follow
    // at the block's and the body's normal ends.
    const std::string fromIf = ListingFrom(body.listing, "cnjump");
    EXPECT_EQ(ReleasedWords(fromIf), (std::vector<int>{-104, -72, -40, -8, -104, -72, -40, -8}));
    // The break's jump goes to the loop's exit: the label after the loop's
    // back jump.
    const std::vector<std::string> lines = Lines(fromIf);
    std::string breakJump;
    for (const std::string& line : lines) {
        if (line.rfind("jump ", 0) == 0) {
            breakJump = line.substr(5);
            break;
        }
    }
    ASSERT_FALSE(breakJump.empty());
    EXPECT_EQ(lines.back(), breakJump + ":") << body.listing;
    // Each linked variable unlinks yp once per release.
    EXPECT_EQ(CountOccurrences(body.listing, "load.64 yp,[yp]"), 8u) << body.listing;
}

TEST(StatementShapes, ReturnReleasesEveryOpenScope) {
    StatementHarness harness;
    // a: slot -32 (owned word -8); loop body b: -64 (-40); if block c: -96
    // (-72).
    const CompiledBody body =
        harness.Compile("var a; for (;;) { var b; if (true) { var c; return; } }");
    ASSERT_TRUE(body.errors.empty()) << body.errors.front();
    const std::string path = ListingUntil(ListingFrom(body.listing, "cnjump"), "ret");
    EXPECT_EQ(ReleasedWords(path), (std::vector<int>{-72, -40, -8})) << body.listing;
    EXPECT_NE(path.find("move acc,#zero"), std::string::npos) << body.listing;
    EXPECT_NE(path.find("move sp,bp"), std::string::npos) << body.listing;
}

// A returned object gets a reference of its own for the caller before the
// return path releases the variables; a bare return returns null.
TEST(StatementShapes, ReturnHandsTheCallerAReferenceOfItsOwn) {
    StatementHarness harness;
    const CompiledBody object = harness.Compile("var a; return a;");
    ASSERT_TRUE(object.errors.empty()) << object.errors.front();
    EXPECT_EQ(object.syscalls, (std::vector<std::string>{"__npl_add_ref", "__npl_release_ref"}))
        << object.listing;
    EXPECT_NE(object.listing.find("pop acc\nmove sp,bp\npop bp,2\nret\n"), std::string::npos)
        << object.listing;
    const CompiledBody bare = harness.Compile("return;");
    ASSERT_TRUE(bare.errors.empty()) << bare.errors.front();
    EXPECT_TRUE(bare.syscalls.empty()) << bare.listing;
    EXPECT_EQ(bare.listing.rfind("move acc,#zero\n", 0), 0u) << bare.listing;
    EXPECT_NE(bare.listing.find("ret\n"), std::string::npos) << bare.listing;
}

TEST(StatementShapes, SwitchEvaluatesItsSelectorOnce) {
    StatementHarness harness;
    ASSERT_TRUE(harness.RunSetup("function int f() { return 2; }"));
    const CompiledBody body = harness.Compile(
        "int s; switch (f()) { case 1: s = 1; break; case 2: s = 2; break; case 3: s = 3; }");
    ASSERT_TRUE(body.errors.empty()) << body.errors.front();
    ASSERT_FALSE(body.stopped);
    size_t calls = 0;
    size_t comparisons = 0;
    for (const std::string& name : body.syscalls) {
        if (name.rfind("__npl_call_function", 0) == 0)
            ++calls;
        // A case value the code made is released by the comparison's call.
        if (name == "__npl_operator_equal" || name == "__npl_operate_releasing")
            ++comparisons;
    }
    EXPECT_EQ(calls, 1u) << body.listing;
    // The stored selector is compared with each case value in turn.
    EXPECT_EQ(comparisons, 3u) << body.listing;
}

// After a label no cache register (r1 to r7) is read before it is loaded
// again: the code before every join wrote the cache back and cleared it.
TEST(StatementShapes, LabelsStartWithAnEmptyRegisterCache) {
    StatementHarness harness;
    const char* const bodies[] = {
        "int i; int s; while (i < 5) { s = s + i; i = i + 1; }",
        "int i; do { i = i + 1; if (i == 2) continue; } while (i < 7);",
        "int s; for (int i = 0; i < 9; i = i + 1) { if (i == 3) break; s = s + i; }",
        "int s; int k = 2; switch (k) { case 1: s = 1; case 2: s = s + 2; default: s = s + 3; }",
        "int a = 3; int r; if (a > 2) r = a; else r = a + 1; r = r + a;",
    };
    for (const char* source : bodies) {
        SCOPED_TRACE(source);
        const CompiledBody body = harness.Compile(source);
        ASSERT_TRUE(body.errors.empty()) << body.errors.front();
        bool afterLabel = false;
        bool loaded[8] = {};
        for (const std::string& line : Lines(body.listing)) {
            if (!line.empty() && line.back() == ':') {
                afterLabel = true;
                std::fill(std::begin(loaded), std::end(loaded), false);
                continue;
            }
            if (!afterLabel)
                continue;
            // Loads and moves write their first operand without reading it.
            const bool writes = line.rfind("load", 0) == 0 || line.rfind("mov", 0) == 0;
            const std::vector<std::string> words = Operands(line);
            // Sources first: a register read before its first load or move
            // since the label would be a value cached before the join.
            for (size_t i = 0; i < words.size(); ++i) {
                const int r = CacheRegister(words[i]);
                if (r && !(writes && i == 0 && line.find('[') > line.find(words[i]))) {
                    EXPECT_TRUE(loaded[r]) << line << "\n" << body.listing;
                }
            }
            if (writes && !words.empty() && line.find('[') > line.find(words[0])) {
                const int r = CacheRegister(words[0]);
                if (r)
                    loaded[r] = true;
            }
        }
    }
}

// A for loop has one entry, at the start of its body (the target of its
// one backward jump): no jump from outside lands inside it, so the JIT can
// keep the loop's registers; and the code after the step tests the
// condition again.
TEST(StatementShapes, ForLoopsAreEnteredOnlyAtTheirBody) {
    StatementHarness harness;
    const char* const bodies[] = {
        "int s; for (int i = 0; i < 9; i = i + 1) s = s + i;",
        ("int s; for (int i = 0; i < 9; i = i + 1) { if (i == 3) continue; "
         "if (i == 7) break; s = s + i; }"),
        "int s; int i; for (;; i = i + 1) { if (i == 4) break; s = s + i; }",
        "int s; for (int i = 0; i < 3;) { i = i + 1; s = s + i; }",
    };
    for (const char* source : bodies) {
        SCOPED_TRACE(source);
        const CompiledBody body = harness.Compile(source);
        ASSERT_TRUE(body.errors.empty()) << body.errors.front();
        ASSERT_FALSE(body.stopped);
        const std::vector<std::string> lines = Lines(body.listing);
        // Label name -> line index; jump line index -> target label.
        std::vector<std::pair<size_t, std::string>> jumps;
        std::vector<std::pair<std::string, size_t>> labels;
        for (size_t i = 0; i < lines.size(); ++i) {
            const std::string& line = lines[i];
            if (!line.empty() && line.back() == ':')
                labels.emplace_back(line.substr(0, line.size() - 1), i);
            else if (line.find("jump ") != std::string::npos)
                jumps.emplace_back(i, line.substr(line.find_last_of(" ,") + 1));
        }
        const auto at = [&](const std::string& name) {
            for (const auto& [label, index] : labels)
                if (label == name)
                    return index;
            ADD_FAILURE() << "no label " << name << "\n" << body.listing;
            return size_t{0};
        };
        size_t backward = 0;
        size_t header = 0;
        size_t back = 0;
        for (const auto& [index, target] : jumps) {
            if (at(target) < index) {
                ++backward;
                header = at(target);
                back = index;
            }
        }
        ASSERT_EQ(backward, 1u) << body.listing;
        for (const auto& [index, target] : jumps) {
            const size_t to = at(target);
            if (index < header || index > back) {
                EXPECT_FALSE(to > header && to <= back) << lines[index] << "\n" << body.listing;
            }
        }
        // `i < k` compares the constant's register with i's: `cmp.gt`.
        const bool hasCondition = std::string(source).find(";;") == std::string::npos;
        EXPECT_EQ(CountOccurrences(body.listing, "cmp.gt"), hasCondition ? 2u : 0u) << body.listing;
    }
}

TEST(StatementShapes, UnsupportedConstructsStopWithoutAMessage) {
    StatementHarness harness;
    const char* const bodies[] = {
        "try { } catch (e) { }",  "throw 1;",
        "import \"other\";",      "class Local { }",
        "struct Pair { int a; }", "function g() { }",
        "with (1) { }",           "synchronized (1) { }",
        "extern int x;",          "int g() { }",
        "static void g() { }",    "for (k in 1) { }",
        "int a; { a = 1; }",      "var x = function () { };",
        "var x = [1, 2];",
    };
    for (const char* source : bodies) {
        SCOPED_TRACE(source);
        const CompiledBody body = harness.Compile(source);
        EXPECT_TRUE(body.stopped);
        EXPECT_TRUE(body.errors.empty()) << body.errors.front();
    }
}

// Errors are reported after each statement: one report per statement, the
// first error of a statement winning.
TEST(StatementShapes, EachStatementReportsItsFirstError) {
    StatementHarness harness;
    const CompiledBody two = harness.Compile("break; continue;");
    EXPECT_EQ(two.errors, (std::vector<std::string>{"break 文に対応する反復文がありません",
                                                    "continue 文に対応する反復文がありません"}));
    const CompiledBody one = harness.Compile("int a; for (a 1; a 2;) { }");
    ASSERT_EQ(one.errors.size(), 1u);
    EXPECT_EQ(one.errors.front(), "数式の書式エラー：項間に演算子がありません");
    const CompiledBody later = harness.Compile("int x; int x; x = 2;");
    EXPECT_EQ(later.errors, (std::vector<std::string>{"x は二重定義です"}));
}

}  // namespace
