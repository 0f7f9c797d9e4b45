// A class or structure declared inside a function lives as long as any
// instance or view of it, however it leaves the function; classes with no instance left
// go when their scope goes, as before; and the machine's shutdown leaves
// nothing behind, loops through static members and methods included.
#include <gtest/gtest.h>

#include <string>

#include "script/core/pl_object.h"
#include "script/tests/script_run_helpers.h"

namespace {

using script_test::ScriptMachine;

// One row of the table. The script runs first and leaves its state in globals; the expression is
// then evaluated in the same machine and its value compared as text. Where the expression itself
// makes the call, as in "f().v", the function's scope ends in the middle of the expression, so
// only the returned value is left to keep the class alive for the member read.
struct LifetimeCase {
    const char* name;
    const char* script;
    const char* expression;
    const char* result;
};

const LifetimeCase kCases[] = {
    {"instance kept as the qualifier of a member read",
     "function f() { class Local { int v = 7; } var x = new Local(); return x.v; }\n"
     "var r = f();\n",
     "r", "7"},
    {"instance returned out of the function",
     "function f() { class Local { int v = 7; } var x = new Local(); return x; }\n", "f().v", "7"},
    {"instance stored in a global",
     "var g;\n"
     "function f() { class Local { int v = 7; } g = new Local(); return 0; }\n"
     "f();\n",
     "g.v", "7"},
    {"instance of a derived local class keeps its base",
     "function f() {\n"
     "    class Base { int a = 1; }\n"
     "    class Derived extends Base { int b = 2; }\n"
     "    return new Derived();\n"
     "}\n"
     "var d = f();\n",
     "d.a + d.b", "3"},
    {"instance passed out through two calls",
     "function g() { class Deep { int v = 9; } return new Deep(); }\n"
     "function f() { var d = g(); return d; }\n"
     "var o = f();\n",
     "o.v", "9"},
    {"instance of a class declared in a loop body",
     "var last;\n"
     "var i;\n"
     "for (i = 0; i < 3; i++) { class L { int v = 0; } last = new L(); last.v = i; }\n",
     "last.v", "2"},
    {"finalizer runs once the last instance goes",
     "var log = \"\";\n"
     "function f() {\n"
     "    class Local { int v = 5; function finalize() { log += \"fin\" + v; } }\n"
     "    return new Local();\n"
     "}\n"
     "var x = f();\n"
     "log += x.v;\n"
     "x = null;\n",
     "log", "5fin5"},
    {"finalizer reads a static member of its own class",
     "var log = \"\";\n"
     "function f() {\n"
     "    class Local {\n"
     "        static var tag = \"T\";\n"
     "        int v = 4;\n"
     "        function finalize() { log += Local.tag + v; }\n"
     "    }\n"
     "    return new Local();\n"
     "}\n"
     "var x = f();\n"
     "x = null;\n",
     "log", "T4"},
    {"a class with methods, instance returned",
     "function f() {\n"
     "    class Local { int v = 7; function get() { return v; } }\n"
     "    return new Local();\n"
     "}\n"
     "var y = f();\n",
     "y.get()", "7"},
    {"static member holding an instance of its own class",
     "class A { int v = 3; static var inst = new A(); }\n", "A.inst.v", "3"},
    {"local class whose static member holds its own instance",
     "function f() {\n"
     "    class A { int v = 3; static var inst; }\n"
     "    A.inst = new A();\n"
     "    return A.inst;\n"
     "}\n",
     "f().v", "3"},
    {"structure view returned out of the function",
     "function f() { struct P { int x = 3; } return new P(); }\n", "f().x", "3"},
    {"element windows of a local structure array",
     "function f() { struct P { int x = 3; int y = 4; } return new P(3); }\n"
     "var ps = f();\n"
     "ps[1].y = 9;\n",
     "ps[2].y * 10 + ps[1].y + (ps + 1).x", "52"},
    {"a local structure nested in another",
     "function f() { struct P { int x = 3; } struct Q { byte k; P p; } return new Q(); }\n"
     "var q = f();\n",
     "q.p.x", "3"},
    {"a local structure's view cast to its local base",
     "function f() {\n"
     "    struct A1 { int a = 6; }\n"
     "    struct D extends A1 { int e = 1; }\n"
     "    A1 first = new D();\n"
     "    return first;\n"
     "}\n"
     "var b = f();\n",
     "b.a", "6"},
    {"a class without instances still goes with its scope",
     "var log = \"\";\n"
     "class Noisy { function finalize() { log += \"N\"; } }\n"
     "function f() { class Local { static var keep = new Noisy(); } log += \"a\"; return 0; }\n"
     "f();\n"
     "log += \"b\";\n",
     "log", "aNb"},
};

// Every case in a machine of its own: the value is right, and once the
// machine is gone every object the case made is gone too.
TEST(ScriptClassLifetime, ClassesLiveAsLongAsTheirInstances) {
    for (const LifetimeCase& c : kCases) {
        // All rows share the assertions below, so the name is what tells a failing row from the
        // others.
        SCOPED_TRACE(c.name);
        // Read before the machine exists, so objects of the machine itself that outlive it are
        // counted as leftovers too.
        const long long before = Pellion::PLObject::GetLiveCount();
        {
            // The inner block ends the machine before the second count; a count taken inside it
            // would include the objects the machine still holds.
            ScriptMachine machine;
            const script_test::ScriptOutcome outcome = machine.Run(c.script);
            // ASSERT leaves the whole test, so a script that does not parse or that throws stops
            // the rows after it. A wrong value only marks its own row, and the count is still
            // compared.
            ASSERT_TRUE(outcome.parsed);
            ASSERT_EQ(outcome.exception, "");
            EXPECT_EQ(machine.Eval(c.expression), c.result);
        }
        // Each row compares with its own starting count, so objects left by one row are not
        // reported again by the next.
        EXPECT_EQ(Pellion::PLObject::GetLiveCount(), before) << "objects left alive";
    }
}

}  // namespace
