// Functions made inside a call hold the call's scope, which may hold them
// again (in a variable, in an object a variable holds, or through each
// other). Such a loop goes with the call when nothing else holds it, later
// when something held it and let go, and at the latest with the machine;
// the functions still read and write the variables they see as before.
#include <gtest/gtest.h>

#include "script/core/pl_object.h"
#include "script/tests/script_run_helpers.h"

namespace {

using script_test::ScriptMachine;

struct ClosureCase {
    const char* name;
    const char* script;
    const char* expression;
    const char* result;
    // An expression that makes and drops the loop in one call; calling it
    // again and again must leave no more objects alive. Null when the loop
    // outlives the call.
    const char* repeat;
};

const ClosureCase kCases[] = {
    {"literal kept in a local and called inside",
     "function f() { var n = 5; var g = function() { return n; }; return g(); }\n"
     "var r = f();\n",
     "r", "5", "f()"},
    {"assignment after the literal is seen by it",
     "function f() { var n = 1; var g = function() { return n; }; n = 7; return g(); }\n", "f()",
     "7", "f()"},
    {"literal assigns the variable it captured",
     "function f() { var n = 1; var g = function() { n = n + 4; }; g(); return n; }\n", "f()", "5",
     "f()"},
    {"named function declared inside a function",
     "function f() { var n = 2; function g() { return n * 3; } return g(); }\n", "f()", "6", "f()"},
    {"literal kept in a member of a local object",
     "function f() { var n = 3; var o = new Object(); o.cb = function() { return n; }; "
     "return o.cb(); }\n",
     "f()", "3", "f()"},
    {"two literals calling each other",
     "function f() {\n"
     "    var a = function(k) { if (k <= 0) return 0; return b(k - 1) + 1; };\n"
     "    var b = function(k) { if (k <= 0) return 0; return a(k - 1) + 10; };\n"
     "    return a(5);\n"
     "}\n",
     "f()", "23", "f()"},
    {"recursion through a local",
     "function f() { var fact = function(k) { if (k <= 1) return 1; return k * fact(k - 1); }; "
     "return fact(5); }\n",
     "f()", "120", "f()"},
    {"literal in a loop body's block",
     "function f() { var s = 0; var i; for (i = 0; i < 3; i++) { var g = function() { return i; }; "
     "s += g(); } return s; }\n",
     "f()", "3", "f()"},
    {"returned and called later, with a counter",
     "function mk() { var n = 0; var g = function() { n = n + 1; return n; }; return g; }\n"
     "var c = mk();\n"
     "c(); c();\n",
     "c()", "3", nullptr},
    {"returned and changed by the call that made it",
     "function mk() { var n = 1; var g = function() { return n; }; n = 9; return g; }\n"
     "var c = mk();\n",
     "c()", "9", nullptr},
    {"stored in a global",
     "var keep;\n"
     "function f() { var n = 4; var g = function() { return n * 2; }; keep = g; return 0; }\n"
     "f();\n",
     "keep()", "8", nullptr},
    {"stored in a global, then dropped",
     "var keep;\n"
     "function f() { var n = 4; var g = function() { return n * 2; }; keep = g; return 0; }\n"
     "f();\n"
     "var r = keep();\n"
     "keep = null;\n",
     "r", "8", nullptr},
    // The argument's variable shares the loop counter's value, which the
    // loop goes on to change.
    {"returned loops from many calls",
     "function mk(k) { var g = function() { return k; }; return g; }\n"
     "var last;\n"
     "var i;\n"
     "for (i = 0; i < 100; i++) last = mk(i);\n",
     "last()", "100", nullptr},
    {"finalizer runs when the call ends",
     "var log = \"\";\n"
     "class Noisy { function finalize() { log += \"N\"; } }\n"
     "function f() { var x = new Noisy(); var g = function() { return x; }; g(); log += \"a\"; "
     "return 0; }\n"
     "f();\n"
     "log += \"b\";\n",
     "log", "aNb", nullptr},
    {"finalizer of a loop kept by a global runs when the global lets go",
     "var log = \"\";\n"
     "var keep;\n"
     "class Noisy { function finalize() { log += \"N\"; } }\n"
     "function f() { var x = new Noisy(); var g = function() { return x; }; keep = g; return 0; }\n"
     "f();\n"
     "log += \"a\";\n",
     "log", "a", nullptr},
};

// Every case in a machine of its own: the value is right, a loop made and
// dropped within one call leaves nothing behind each time, and once the
// machine is gone every object the case made is gone too.
TEST(ScriptClosureLifetime, CapturedScopesGoWithTheirFunctions) {
    for (const ClosureCase& c : kCases) {
        SCOPED_TRACE(c.name);
        const long long before = Pellion::PLObject::GetLiveCount();
        {
            ScriptMachine machine;
            const script_test::ScriptOutcome outcome = machine.Run(c.script);
            ASSERT_TRUE(outcome.parsed);
            ASSERT_EQ(outcome.exception, "");
            EXPECT_EQ(machine.Eval(c.expression), c.result);
            if (c.repeat) {
                for (int i = 0; i < 40; ++i)
                    machine.Eval(c.repeat);
                const long long steady = Pellion::PLObject::GetLiveCount();
                for (int i = 0; i < 40; ++i)
                    machine.Eval(c.repeat);
                EXPECT_EQ(Pellion::PLObject::GetLiveCount(), steady) << "objects left per call";
            }
        }
        EXPECT_EQ(Pellion::PLObject::GetLiveCount(), before) << "objects left alive";
    }
}

}  // namespace
