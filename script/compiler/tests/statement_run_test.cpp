// Compiled statements run on a VM context: loops, branches, switch, break
// and continue give the values the interpreter gives. The bodies use only
// primitive variables, so the code calls no native.
#include <gtest/gtest.h>

#include "script/compiler/tests/support/statement_harness.h"

namespace {

using statement_test::BodyRun;
using statement_test::StatementHarness;

struct RunCase {
    const char* body;
    const char* variable;
    i64 expected;
};

// A chain of sums over nine variables: more than the seven cache registers,
// so values leave and re-enter the cache inside the loop.
i64 NineVariableChain() {
    i64 a = 0, b = 0, c = 0, d = 0, e = 0, f = 0, g = 0, h = 0;
    for (int i = 0; i < 10; i = i + 1) {
        a = a + 1;
        b = b + a;
        c = c + b;
        d = d + c;
        e = e + d;
        f = f + e;
        g = g + f;
        h = h + g;
    }
    return h;
}

const RunCase kRunCases[] = {
    {"int i; int s; while (i < 5) { s = s + i; i = i + 1; }", "s", 10},
    {"int i; while (i < 4) i = i + 1;", "i", 4},
    {"int i; do { i = i + 1; } while (i < 7);", "i", 7},
    {"int i; do { i = i + 1; } while (i < 0);", "i", 1},
    {"int s; for (int i = 0; i < 100; i = i + 1) { if (i % 2 == 0) continue; "
     "if (i > 9) break; s = s + i; }",
     "s", 25},
    {"int s; for (int i = 0; i < 3; i = i + 1) { for (int j = 0; j < 10; j = j + 1) { "
     "if (j == 2) break; s = s + 1; } }",
     "s", 6},
    {"int s; int i; for (;;) { i = i + 1; if (i == 4) break; s = s + i; }", "s", 6},
    {"int s; int i; do { i = i + 1; if (i < 3) continue; s = s + i; } while (i < 5);", "s", 12},
    {"int a = 3; int r; if (a > 2) r = 1; else r = 2;", "r", 1},
    {"int a = 1; int r; if (a > 2) r = 1; else r = 2;", "r", 2},
    {"int a = 1; int r = 7; if (a > 2) r = 1;", "r", 7},
    {"int a = 1, b = a + 1, c;", "b", 2},
    // Labels outside a switch are passed over; modifiers apply to the
    // declaration that follows them.
    {"int s; case 5: s = 3; default: s = s + 1;", "s", 4},
    {"public int s = 2; protected int t = s + 1; s = t * 2;", "s", 6},
    {"int a = 1, b = a + 1, c;", "c", 0},
    // switch: labels in order, fall-through, default, no match.
    {"int s; int k = 2; switch (k) { case 1: s = 10; break; case 2: s = 20; "
     "case 3: s = s + 1; break; default: s = 99; }",
     "s", 21},
    {"int s; int k = 5; switch (k) { case 1: s = 10; break; default: s = 99; "
     "case 2: s = s + 1; }",
     "s", 100},
    {"int s = 4; int k = 5; switch (k) { case 1: s = 10; break; }", "s", 4},
    {"int s; int k = 1; switch (k) { case 1: s = 10; break; case 1: s = 11; }", "s", 10},
    // The selector is evaluated once: ++n runs once, whatever the labels.
    {"int n; int s; switch (++n) { case 0: s = 100; break; case 1: s = 1; break; "
     "case 2: s = 2; break; }",
     "s", 1},
    {"int n; int s; switch (++n) { case 0: s = 100; break; case 1: s = 1; break; "
     "case 2: s = 2; break; }",
     "n", 1},
    // break inside a switch inside a loop leaves only the switch.
    {"int s; for (int i = 0; i < 4; i = i + 1) { switch (i) { case 1: break; "
     "default: s = s + 10; } s = s + 1; }",
     "s", 34},
    {"int a; int b; int c; int d; int e; int f; int g; int h; int i; "
     "for (i = 0; i < 10; i = i + 1) { a = a + 1; b = b + a; c = c + b; d = d + c; "
     "e = e + d; f = f + e; g = g + f; h = h + g; }",
     "h", NineVariableChain()},
};

TEST(StatementRun, BodiesGiveTheInterpretersValues) {
    StatementHarness harness;
    for (const RunCase& c : kRunCases) {
        SCOPED_TRACE(c.body);
        const BodyRun run = harness.Run(c.body, c.variable);
        ASSERT_EQ(run.error, "");
        EXPECT_EQ(static_cast<i64>(static_cast<i32>(run.value)), c.expected);
    }
}

}  // namespace
