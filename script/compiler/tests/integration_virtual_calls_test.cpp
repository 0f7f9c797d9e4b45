// Virtual calls of compiled code: the overload the object's class gives
// for the name is called straight into its compiled code when it has some
// and the call needs nothing of the script machine's call road, else
// through the script machine. Either way the result, the exceptions and
// their lines, and what is released are the interpreter's: overrides added
// in subclasses (also by a later script text), a variable holding
// null (its declared class's method runs), an exception inside a method,
// recursion through methods, and the calls the direct road must leave to
// the script machine (defaults, synchronized methods, natives, a const
// object).
#include <gtest/gtest.h>

#include <string>

#include "script/compiler/tests/support/three_way_world.h"

namespace {

using three_way::ProgramCase;

struct VirtualCase {
    ProgramCase program;
    u32 callSites;  // call sites the compiled ways must have made at least
};

// Each method is called at least twice from one site: the first call
// compiles it through the script machine, later ones enter its code.
const VirtualCase kIntegrationVirtualCallsCases[] = {
    {{"OverridesInSubclasses",
      "class Shape { double size = 2; double area() { return size; } "
      "String tag() { return \"s\" + area(); } }\n"
      "class Square extends Shape { double area() { return size * size; } }\n"
      "class Cube extends Square { double area() { return size * size * size; } }\n"
      "class Plain extends Shape { }\n"
      "function pick(int i) {\n"
      "    if (i == 0) return new Shape();\n"
      "    if (i == 1) return new Square();\n"
      "    if (i == 2) return new Cube();\n"
      "    return new Plain();\n"
      "}\n"
      "function run() {\n"
      "    String out = \"\";\n"
      "    double s = 0;\n"
      "    for (int i = 0; i < 10; i++) {\n"
      "        Shape p = pick(i % 4);\n"
      "        s += p.area();\n"
      "        out += p.tag();\n"
      "    }\n"
      "    return out + \"=\" + s;\n"
      "}\n",
      "s2.s4.s8.s2.s2.s4.s8.s2.s2.s4.=38.", "run Shape.area Shape.tag Square.area Cube.area"},
     2},
    {{"ArgumentsOfEveryKindAndResults",
      "class Calc {\n"
      "    int base = 7;\n"
      "    long mix(int a, long b, double c, String d) { return base + a + b + (int)c + "
      "d.length(); }\n"
      "    String join(x, Number n) { return \"\" + x + \"/\" + n; }\n"
      "    double half(double x) { return x / 2; }\n"
      "}\n"
      "function run() {\n"
      "    Calc c = new Calc();\n"
      "    String out = \"\";\n"
      "    for (int i = 0; i < 3; i++) {\n"
      "        out += c.mix(i, 5000000000 * i, 2.5 * i, \"ab\") + \",\";\n"
      "        out += c.join(i * 3, i / 2) + \",\" + c.half(i) + \";\";\n"
      "    }\n"
      "    return out;\n"
      "}\n",
      "9,0/0,0.;5000000012,3/0,0.5;10000000016,6/1,1.;", "run Calc.mix Calc.join Calc.half"},
     3},
    {{"NullObject",
      "class S { int one() { return 1; } }\n"
      "function call(S s) { return s.one(); }\n"
      "function run() {\n"
      "    S s = new S();\n"
      "    int n = call(s) + call(s);\n"
      "    return n + call(null);\n"
      "}\n",
      "$", "call"},
     1},
    {{"ExceptionInsideAMethod",
      "class D {\n"
      "    int div(int a, int b) {\n"
      "        int q = a / b;\n"
      "        return q;\n"
      "    }\n"
      "}\n"
      "function run() {\n"
      "    D d = new D();\n"
      "    int s = 0;\n"
      "    for (int i = 3; i >= 0; i--)\n"
      "        s += d.div(12, i);\n"
      "    return s;\n"
      "}\n",
      "null | 零除算エラー @ 3", "D.div"},
     1},
    // The loop that calls is compiled; the try around it is not.
    {{"CaughtFromAMethod",
      "class D { int div(int a, int b) { return a / b; } }\n"
      "function each(D d, int from) {\n"
      "    String out = \"\";\n"
      "    for (int i = from; i >= -1; i--) out += d.div(8, i) + \",\";\n"
      "    return out;\n"
      "}\n"
      "function run() {\n"
      "    D d = new D();\n"
      "    String out = each(d, -1);\n"
      "    try { out += each(d, 2); } catch (e) { out += \"[\" + e + \"]\"; }\n"
      "    return out + each(d, -1);\n"
      "}\n",
      "-8,[零除算エラー]-8,", "each D.div"},
     1},
    {{"RecursionThroughMethods",
      "class R {\n"
      "    int sum(int n) { if (n == 0) return 0; return n + this.sum(n - 1); }\n"
      "    int down(int n) { if (n == 0) return 0; return 1 + down(n - 1); }\n"
      "}\n"
      "class T extends R { int sum(int n) { if (n == 0) return 1000; return n + super.sum(n - 1); "
      "} }\n"
      "function run() { R r = new R(); R t = new T(); return r.sum(40) + \",\" + t.sum(40) + "
      "\",\" + r.down(300) + \",\" + t.down(5); }\n",
      "820,1820,300,5", "run R.sum R.down T.sum"},
     2},
    // Defaults, a synchronized method and a native method go through the
    // script machine at every call; so does a const object's call of a
    // non-const method, which raises there.
    {{"CallsLeftToTheScriptMachine",
      "class M {\n"
      "    int k = 2;\n"
      "    int scaled(int x, int by = 10) { return x * by + k; }\n"
      "    synchronized int locked(int x) { return x + k; }\n"
      "    int get() { return k; }\n"
      "    const int peek() { return k + 1; }\n"
      "}\n"
      "function viaConst(M m) { const M c = m; return c.peek() + c.peek(); }\n"
      "function viaConstBad(M m) { const M c = m; return c.get(); }\n"
      "function run() {\n"
      "    M m = new M();\n"
      "    String out = \"\";\n"
      "    for (int i = 0; i < 3; i++)\n"
      "        out += m.scaled(i) + \",\" + m.scaled(i, 3) + \",\" + m.locked(i) + \",\" + "
      "m.toString().length() + \";\";\n"
      "    return out + viaConst(m) + \",\" + viaConstBad(m);\n"
      "}\n",
      "$", "run"},
     1},
};

class VirtualCalls : public three_way::CaseSuite<VirtualCase> {};

TEST_P(VirtualCalls, SameResultAllThreeWaysAndEverythingReleased) {
    three_way::ExpectSameThreeWays(GetParam().program);
    three_way::ExpectCompiledCounts(
        GetParam().program, [&](const Pellion::PLCompileDriver& driver) {
            EXPECT_GE(driver.GetDirectCallCount(), GetParam().callSites);
        });
}

// A class may not be declared twice, so a method is never replaced; but a
// second script text may add subclasses that override it after the
// compiled caller has entered the first body's code: calls on their
// objects take the new bodies, the same each way.
TEST_F(VirtualCalls, OverridesAddedAtRunTime) {
    const char* first =
        "class Box { int w = 3; int area() { return w; } }\n"
        "function sum(Box b) { int s = 0; for (int i = 0; i < 3; i++) s += b.area(); return s; "
        "}\n"
        "Box kept = new Box();\n"
        "function run() { return sum(kept) + \",\" + sum(kept); }\n";
    const char* second =
        "class Big extends Box { int area() { return w * 100; } }\n"
        "class Odd extends Big { int area() { return super.area() + 1; } }\n"
        "function later() { return sum(kept) + \",\" + sum(new Big()) + \",\" + sum(new Odd()); "
        "}\n";
    std::string interpreted;
    for (three_way::Way way :
         {three_way::Way::kInterpreted, three_way::Way::kCompiled, three_way::Way::kJit}) {
        SCOPED_TRACE(three_way::WayName(way));
        three_way::World world(way);
        ASSERT_TRUE(world.Load(first, "first"));
        std::string text = world.Call("run()");
        ASSERT_TRUE(world.Load(second, "second"));
        text += "|" + world.Call("later()");
        if (way == three_way::Way::kInterpreted) {
            interpreted = text;
            EXPECT_EQ(text, "9,9|9,900,903");
        } else {
            EXPECT_EQ(text, interpreted);
            EXPECT_TRUE(world.IsCompiled("sum"));
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Programs, VirtualCalls, testing::ValuesIn(kIntegrationVirtualCallsCases),
                         [](const testing::TestParamInfo<VirtualCase>& info) {
                             return std::string(info.param.program.name);
                         });

}  // namespace
