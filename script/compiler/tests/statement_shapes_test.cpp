// The code shapes of compiled statements, read on the disassembled listing:
// the release code of the scopes that break and return leave, the switch
// selector evaluated once, the register cache at every label, and the
// constructs that stop compilation without a message.
#include <gtest/gtest.h>

#include <algorithm>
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

// After a label a cache register (r1 to r7) is read only when it holds the
// same frame slot's value on every way in: each forward jump to the label
// and the fall-through (unless the line before is a jump or a return); at
// a label a backward jump reaches (a loop's head) it holds none. A
// register holds a slot's value once loaded from it or stored to it. The
// code before every other join wrote the cache back and cleared it; an
// else branch, and the code after an if whose branch is one return, start
// from the registers the condition's jump left.
TEST(StatementShapes, LabelsReadOnlyCacheRegistersThatAgreeOnEveryWayIn) {
    StatementHarness harness;
    const char* const bodies[] = {
        "int i; int s; while (i < 5) { s = s + i; i = i + 1; }",
        "int i; do { i = i + 1; if (i == 2) continue; } while (i < 7);",
        "int s; for (int i = 0; i < 9; i = i + 1) { if (i == 3) break; s = s + i; }",
        "int s; int k = 2; switch (k) { case 1: s = 1; case 2: s = s + 2; default: s = s + 3; }",
        "int a = 3; int r; if (a > 2) r = a; else r = a + 1; r = r + a;",
        "int a = 3; int r = 1; if (a > 2) return; r = a + r;",
        "int a = 3; int r = 1; if (a > r) { int q = r; r = q + 1; } r = r + a;",
        ("int a = 3; int r = 1; int t = 7; while (a > 5) a = a - 1; "
         "if (a > r) { r = t; } r = r + t;"),
        "int a = 3; int r = 1; while (a > 0) { if (a == 2) return; a = a - r; }",
    };
    for (const char* source : bodies) {
        SCOPED_TRACE(source);
        const CompiledBody body = harness.Compile(source);
        ASSERT_TRUE(body.errors.empty()) << body.errors.front();
        const std::vector<std::string> lines = Lines(body.listing);
        const auto isLabel = [](const std::string& line) {
            return !line.empty() && line.back() == ':';
        };
        const auto jumpTarget = [](const std::string& line) {
            return line.find("jump ") == std::string::npos
                       ? std::string()
                       : line.substr(line.find_last_of(" ,") + 1);
        };
        std::vector<std::string> backward;  // labels a later jump reaches
        for (size_t i = 0; i < lines.size(); ++i) {
            if (!isLabel(lines[i]))
                continue;
            const std::string name = lines[i].substr(0, lines[i].size() - 1);
            for (size_t j = i + 1; j < lines.size(); ++j) {
                if (jumpTarget(lines[j]) == name)
                    backward.push_back(name);
            }
        }
        const auto isBackward = [&](const std::string& name) {
            return std::find(backward.begin(), backward.end(), name) != backward.end();
        };
        using Holds = std::vector<std::string>;               // per register: its slot, "" none
        std::vector<std::pair<std::string, Holds>> arriving;  // forward jumps' states
        Holds holds(8);
        bool fallsThrough = true;
        bool afterLabel = false;
        for (size_t n = 0; n < lines.size(); ++n) {
            const std::string& line = lines[n];
            if (isLabel(line)) {
                const std::string name = line.substr(0, line.size() - 1);
                std::vector<const Holds*> ways;
                if (fallsThrough)
                    ways.push_back(&holds);
                for (const auto& [label, state] : arriving) {
                    if (label == name)
                        ways.push_back(&state);
                }
                Holds in(8);
                for (int r = 1; r < 8 && !ways.empty() && !isBackward(name); ++r) {
                    in[r] = ways[0]->at(r);
                    for (const Holds* way : ways)
                        in[r] = way->at(r) == in[r] ? in[r] : "";
                }
                holds = in;
                fallsThrough = true;
                afterLabel = true;
                continue;
            }
            // Loads and moves write their first operand without reading it.
            const bool writes = line.rfind("load", 0) == 0 || line.rfind("mov", 0) == 0;
            const std::vector<std::string> words = Operands(line);
            const size_t open = line.find('[');
            const std::string memory =
                open == std::string::npos ? "" : line.substr(open, line.find(']') - open + 1);
            // Sources first: a register read while it holds no agreed value
            // would be a value cached on another way.
            for (size_t i = 0; afterLabel && i < words.size(); ++i) {
                const int r = CacheRegister(words[i]);
                if (r && !(writes && i == 0 && open > line.find(words[i]))) {
                    EXPECT_FALSE(holds[r].empty()) << line << "\n" << body.listing;
                }
            }
            if (!words.empty() && open > line.find(words[0])) {
                const int r = CacheRegister(words[0]);
                if (r && writes)
                    holds[r] = memory.empty() ? "@" + std::to_string(n) : memory;
            } else if (line.rfind("store", 0) == 0 && words.size() >= 2) {
                // store [slot],rN: rN holds the slot's value.
                const int r = CacheRegister(words.back());
                if (r)
                    holds[r] = memory;
            }
            const std::string target = jumpTarget(line);
            if (!target.empty() && !isBackward(target))
                arriving.emplace_back(target, holds);
            fallsThrough = line.rfind("jump ", 0) != 0 && line != "ret";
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
