// Number results of virtual calls handed back as pairs: a method of a number
// class called with numbers returns through its pair-result code, the
// conversion to its class done inline (each form of result: reals with NaN
// and -0.0, integer forms, Integers in and out of the int32 range, the one
// integer form that becomes a real); an assignment to a pair variable takes
// the pair inline and any other use boxes it; an override without such code
// (one of another class, one that returns nothing) runs through the script
// machine and its object takes the same roads. Results and messages are
// the interpreter's all three ways.
#include <gtest/gtest.h>

#include <string>

#include "script/compiler/tests/support/three_way_world.h"

namespace {

using three_way::ProgramCase;

struct PairResultCase {
    ProgramCase program;
    u32 pairResultBodies;  // methods compiled with pair-result code
    u32 pairResultCalls;   // virtual calls compiled to take pair results
};

const PairResultCase kIntegrationPairResultsCases[] = {
    {{"EachFormOfResult",
      "class A { double f(double x) { return x * 2; }\n"
      "          Number g(double x) { return x * 5000000000; }\n"
      "          float h(double x) { return x - 1; }\n"
      "          double m(double x) { return x; } }\n"
      "function run() {\n"
      "    A a = new A(); double s = 0; String t = \"\"; int one = 1; double half = 0.5;\n"
      "    long lo = -2147483647;\n"
      "    for (int i = 0; i < 3; i++) {\n"
      "        s = a.f(one * i); t += s + \",\";\n"
      "        s = a.f(half * i); t += s + \",\";\n"
      "        s = a.g(one * i); t += s + \",\";\n"
      "        s = a.g(half * 2); t += s + \";\";\n"
      "    }\n"
      "    s = a.h(lo); t += s + \",\"; s = a.h(lo + 1); t += s + \",\";\n"
      "    s = a.m(lo - 1); t += s + \",\"; s = a.m(lo * -1); t += s + \",\";\n"
      "    s = a.f(half * -0.0); t += s + \",\"; s = a.f(half * (0.0 / 0.0)); t += s + \"\";\n"
      "    return t;\n"
      "}\n",
      "0,0.,0,5000000000.;2,1.,5000000000.,5000000000.;4,2.,0.0,5000000000.;"
      "-2147483648.,-2147483647,-2147483648.,2147483647,0.,0.0",
      "run A.f A.g A.h A.m"},
     // A.m returns its parameter, which makes its parameter an object: it
     // has no pair entry, so no pair-result code, and runs on the road of
     // the script machine.
     3,
     10},
    {{"CompoundAssignments",
      "class A { double f(double x) { return x + 1; } }\n"
      "function run() {\n"
      "    A a = new A(); double s = 10; int one = 1; String t = \"\";\n"
      "    for (int i = 0; i < 3; i++) {\n"
      "        s += a.f(one * i); t += s + \",\"; s -= a.f(one * i); t += s + \",\";\n"
      "        s *= a.f(one * i); t += s + \",\"; s /= a.f(one * i); t += s + \",\";\n"
      "        s %= a.f(one * 2); t += s + \";\";\n"
      "    }\n"
      "    return t;\n"
      "}\n",
      "11,10,10,10.,1;3,1,2,1.,1;4,1,3,1.,1;", "run A.f"},
     1,
     5},
    {{"OtherUsesBoxTheResult",
      "function keep(x) { return x; }\n"
      "class A { double f(double x) { return x / 4; } }\n"
      "function run() {\n"
      "    A a = new A(); double h = 2; var v = a.f(h * 1); String t = \"\" + v;\n"
      "    t += \",\" + (a.f(h * 3) + 1) + \",\" + keep(a.f(h * 5)) + \",\" + a.f(h * 2);\n"
      "    if (a.f(h * 2) == 1) t += \",one\";\n"
      "    double s = 1; s += a.f(h * 2) * 2; t += \",\" + s;\n"
      "    return t;\n"
      "}\n",
      "0.5,2.5,2.5,1.,one,3.", "run A.f"},
     1,
     6},
    {{"OverridesWithoutPairResultCode",
      "class A { double f(double x) { return x * 3; } }\n"
      "class B extends A { var f(double x) { return \"b\" + x; } }\n"
      "class C extends A { double f(double x) { if (x > 1) return x; } }\n"
      "function run() {\n"
      "    A[] all = new A[3]; all[0] = new A(); all[1] = new C(); all[2] = new B();\n"
      "    double h = 2; String t = \"\";\n"
      "    for (int i = 0; i < 2; i++) { double s = 1; s += all[i].f(h * i); t += s + \",\"; }\n"
      "    double s = 5; s += all[1].f(h * 1); t += s + \",\"; s = all[1].f(h * 3); t += s + "
      "\",\";\n"
      "    var v = all[2].f(h * 1); t += v + \",\"; s += all[2].f(h * 1); t += s + \"\";\n"
      "    return t;\n"
      "}\n",
      "1,3,7,6,b2,6.", "run A.f C.f"},
     // C.f may fall off its end (null): only A.f has pair-result code.
     1,
     5},
    {{"OverrideThatReturnsNothing",
      "class A { double f(double x) { return x * 3; } }\n"
      "class C extends A { double f(double x) { if (x > 1) return x; } }\n"
      "function run() {\n"
      "    A a = new A(); A c = new C(); double h = 1; double s = 1;\n"
      "    for (int i = 0; i < 4; i++) s += a.f(h * i);\n"
      "    for (int i = 3; i >= 0; i--) s -= c.f(h * i);\n"
      "    return s;\n"
      "}\n",
      "null | -= 演算子は評価されませんでした @ 6", "run A.f C.f"},
     1,
     2},
    {{"ExceptionInsideTheMethod",
      "class A { double f(double x) {\n"
      "    return (x - 0) / (x - 2); } }\n"
      "function run() {\n"
      "    A a = new A(); double s = 0; int one = 1;\n"
      "    for (int i = 0; i < 4; i++) s += a.f(one * i);\n"
      "    return s;\n"
      "}\n",
      "null | 零除算エラー @ 2", "run A.f"},
     1,
     1},
    {{"RecursiveMethod",
      "class A { double f(double n) {\n"
      "    if (n < 2) return n * 1; double a = this.f(n - 1); a += this.f(n - 2); return a; } }\n"
      "function run() {\n"
      "    A a = new A(); double s = 0; double h = 1;\n"
      "    for (int i = 0; i < 10; i++) s += a.f(h * i);\n"
      "    return s;\n"
      "}\n",
      "88", "run A.f"},
     // this.f in A.f: two more calls that take pair results.
     1,
     3},
    {{"NullThisOfADeclaredClass",
      "class A { double f(double x) { return x * 3; } }\n"
      "function run() { A a = null; double h = 1.5; double s = 1; s += a.f(h * 2); return s; }\n",
      "10.", "run"},
     // A.f compiles (with its pair-result code) but runs only with a null
     // `this`, on the road of the script machine.
     1,
     1},
    {{"NamesFoundInTablesOfOtherShapes",
      "class P { double a = 1; double k = 2; double f(double x) { return x + a; } }\n"
      "class Q extends P { double b = 5; double z = 7;\n"
      "    double e(double x) { return x; } double f(double x) { return x * k; } }\n"
      "function m(P o, double x) { return x * o.k; }\n"
      "function run() {\n"
      "    P[] all = new P[2]; all[0] = new P(); all[1] = new Q(); double h = 1;\n"
      "    double s = 0; String t = \"\";\n"
      "    for (int i = 0; i < 6; i++) {\n"
      "        s += m(all[i % 2], h * i); t += s + \",\";\n"
      "        s += all[(i / 2) % 2].f(h * i); t += s + \";\";\n"
      "    }\n"
      "    return t;\n"
      "}\n",
      "0.,1.;3.,5.;9.,13.;19.,25.;33.,38.;48.,54.;", "run m P.f Q.f"},
     // Q.f alone: P.f's `x + a` makes its parameter an object.
     1,
     1},
    // Pair-result code borrows its `this` from the caller. An object the
    // call reaches through a global or a member (a variable the callee may
    // clear) or casts to another class gets a reference for the call,
    // released by the caller after it; a use of the object after the
    // callee clears the variable, or a reference left over, fails under the
    // sanitizers.
    {{"ThisOfAGlobalTheMethodReplaces",
      "class A { double k = 0.5;\n"
      "    double f(double x) { g = new A(); A o = new A(); o.k = 7; return x * k; } }\n"
      "A g = new A();\n"
      "function run() {\n"
      "    double s = 0; double h = 1;\n"
      "    for (int i = 0; i < 3; i++) s += g.f(h * i);\n"
      "    return s;\n"
      "}\n",
      "1.5", "run A.f"},
     1,
     1},
    {{"ThisOfAMemberTheMethodClears",
      "class Base { double k = 3; double f(double x) { return x * 1; } }\n"
      "class Holder { Base a = new Base();\n"
      "    double call(double x) { double s = 1; s += a.f(x * 1); return s; } }\n"
      "class A extends Base {\n"
      "    double f(double x) { h.a = null; A o = new A(); o.k = 7; return x * k; } }\n"
      "Holder h = new Holder();\n"
      "function run() {\n"
      "    double s = 0; double t = 2;\n"
      "    for (int i = 0; i < 3; i++) { h.a = new A(); s += h.call(t * i); }\n"
      "    return s;\n"
      "}\n",
      "21.", "run Holder.call A.f"},
     // Base.f, Holder.call and A.f; run's call and Holder.call's.
     3,
     2},
    {{"ThisOfASubclass",
      "class A { double k = 2; double f(double x) { return x * k; } }\n"
      "class B extends A { double k2 = 5; }\n"
      "function run() {\n"
      "    A b = new B(); A a = new A(); double s = 0; double h = 1;\n"
      "    for (int i = 0; i < 3; i++) { s += b.f(h * i); s += a.f(h * i); }\n"
      "    return s;\n"
      "}\n",
      "12.", "run A.f"},
     2,
     2},
};

class PairResults : public three_way::CaseSuite<PairResultCase> {};

TEST_P(PairResults, KnownAnswerAllThreeWays) {
    const PairResultCase& c = GetParam();
    three_way::ExpectSameThreeWays(c.program);
    three_way::ExpectCompiledCounts(c.program, [&](const Pellion::PLCompileDriver& driver) {
        EXPECT_EQ(driver.GetPairResultCount(), c.pairResultBodies);
        EXPECT_EQ(driver.GetPairResultCallCount(), c.pairResultCalls);
    });
}

// The method a virtual call with pairs was compiled for joins its caller's
// module (an override compiled on its own first call does not), and the
// calls give what they gave from modules of their own.
TEST_F(PairResults, MethodsJoinTheModuleOfTheirCaller) {
    const char* script =
        "class A { double f(double x) { return x * 2; } }\n"
        "class B extends A { double f(double x) { return x + 1; } }\n"
        "function run() { A a = new A(); A b = new B(); double s = 0; double h = 1;\n"
        "    for (int i = 0; i < 4; i++) { s += a.f(h * i); s += b.f(h * i); } return s; }\n";
    for (compiler_test::Way way : {compiler_test::Way::kCompiled, compiler_test::Way::kJit}) {
        SCOPED_TRACE(compiler_test::WayName(way));
        three_way::World world(way);
        ASSERT_TRUE(world.Load(script, "join"));
        EXPECT_EQ(world.Call("run()"), "22");
        EXPECT_TRUE(world.IsCompiled("A.f"));
        EXPECT_TRUE(world.IsCompiled("B.f"));
        // run with A.f, then B.f at its first call.
        EXPECT_EQ(world.driver->GetModuleCount(), 2u);
        EXPECT_EQ(world.Call("run()"), "22");
    }
}

INSTANTIATE_TEST_SUITE_P(Programs, PairResults, testing::ValuesIn(kIntegrationPairResultsCases),
                         [](const testing::TestParamInfo<PairResultCase>& info) {
                             return std::string(info.param.program.name);
                         });

}  // namespace
