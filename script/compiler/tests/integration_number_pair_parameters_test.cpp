// Parameters of the number classes kept as their number's form and value in
// compiled code: bound once from the incoming argument as the parameter's
// own number would take it (each form, Integers, a fraction or a string
// refused with the interpreter's message), first or after other
// parameters, beside `this` of a method, assigned and stepped, in
// overrides that differ. A parameter whose pair would have to become an
// object again (an operand of an object, an argument, a result) stays an
// object, while the body's number variables stay pairs; the results are
// the interpreter's all three ways.
#include <gtest/gtest.h>

#include <string>

#include "script/compiler/tests/support/three_way_world.h"

namespace {

using three_way::ProgramCase;

struct ParameterCase {
    ProgramCase program;
    u32 pairParameterBodies;  // prototypes compiled with pair parameters
    u32 pairBodies;           // prototypes compiled with any pair variable
    u32 pairEntryCalls = 0;   // calls compiled through a pair entry
};

const ParameterCase kIntegrationNumberPairParametersCases[] = {
    {{"ArgumentsOfEachForm",
      "function f(double x, float y, Number n) {\n"
      "    return (x * 2) + \",\" + (y + 0.5) + \",\" + (n / 2) + \",\" + (x < y) + \";\";\n"
      "}\n"
      "function run() {\n"
      "    long big = 5000000000; int i = -7; double h = 2.5;\n"
      "    return f(3, 4, 9) + f(1.5, -0.25, 2.5) + f(big, i, h) + f(i, big, i) + f(h * 2, 1, "
      "big);\n"
      "}\n",
      "6,4.5,4.5,true;3.,0.25,1.25,false;1410065408,-6.5,1.25,false;-14,705032704.5,-3.5,true;"
      "10.,1.5,352516352.,false;",
      "run f"},
     1,
     1},
    {{"AfterOtherParameters",
      "function g(int a, String s, double x, boolean b, Number y) {\n"
      "    double t = x * a; t += y;\n"
      "    return s + (t / 2) + \",\" + (x - y) + \",\" + b;\n"
      "}\n"
      "function run() { return g(3, \"v\", 1.5, true, 4) + \";\" + g(-2, \"w\", 7, false, 0.5); "
      "}\n",
      "v4.25,-2.5,true;w-6.75,6.5,false", "run g"},
     1,
     1},
    {{"BesideThisOfAMethod",
      "class Lens {\n"
      "    int zoom = 3;\n"
      "    double shift(double x, double y) { double d = x - y; return d * d + x / 2; }\n"
      "    String both(Number a) { return \"\" + (a + 1) + \",\" + (a * 0.5); }\n"
      "}\n"
      "function run() {\n"
      "    Lens l = new Lens(); double s = 0;\n"
      "    for (int i = 0; i < 4; i++) s += l.shift(i, 0.5);\n"
      "    return s + \";\" + l.both(2) + \";\" + l.both(0.25);\n"
      "}\n",
      "12.;3,1.;1.25,0.125", "run Lens.shift Lens.both"},
     2,
     3},
    {{"AssignedAndStepped",
      "function h(double x, Number n) {\n"
      "    x += 0.5; n++; x = x * n; n -= 0.25; x /= 2; n--;\n"
      "    return (x * 1) + \",\" + (n * 1) + \",\" + -x;\n"
      "}\n"
      "function run() { return h(1, 2) + \";\" + h(0.5, -3) + \";\" + h(2147483647, 2147483647); "
      "}\n",
      "2.25,2,-2.25;-1.,-3,1.;-0.0,2147483647,0.0", "run h"},
     1,
     1},
    {{"FractionToIntegerFromAPairParameter",
      "function cut(double x) { int i = x; return i; }\n"
      "function run() { return cut(4) + \",\" + cut(2.5); }\n",
      "4,2", "run"},
     0,
     0},
    {{"ArgumentsOfOtherClasses",
      "function f(double x) { return x * 2; }\n"
      "function run() {\n"
      "    String t = \"2.5\"; String u = \"abc\"; boolean b = true; boolean n = false;\n"
      "    return f(t) + \",\" + f(u) + \",\" + f(b) + \",\" + f(n);\n"
      "}\n",
      "5.,0.,-2,0", "f"},
     1,
     1},
    // A.f, B.f and the copy of A.f that C holds keep pairs.
    {{"OverridesThatDiffer",
      "class A { double f(double x) { return x * 2 + 0.5; } }\n"
      "class B extends A { double f(double x) { double y = x; y -= 1; return -y; } }\n"
      "class C extends A { }\n"
      "function pick(int i) {\n"
      "    if (i == 0) return new A();\n"
      "    if (i == 1) return new B();\n"
      "    return new C();\n"
      "}\n"
      "function run() {\n"
      "    String out = \"\";\n"
      "    for (int i = 0; i < 6; i++) { A a = pick(i % 3); out += a.f(i) + \",\" + a.f(i * 0.5) "
      "+ \";\"; }\n"
      "    return out;\n"
      "}\n",
      "0.5,0.5;0,0.5;4.5,2.5;6.5,3.5;-3,-1.;10.5,5.5;", "run A.f B.f"},
     3,
     3},
    // Each of these parameters would have to be an object again: it stays
    // one, and the number variable beside it a pair.
    {{"ParametersTheObjectsNeed",
      "class Scale { double k = 0.5; double by(double x) { double t = 1; t += x; return x * k "
      "+ t; } }\n"
      "function keep(x) { return x; }\n"
      "function give(double x) { double t = 2; var v = keep(x); x += t; return v + \",\" + x; }\n"
      "function back(double x) { double t = x * 2; return x; }\n"
      "function run() {\n"
      "    Scale s = new Scale();\n"
      "    return s.by(3) + \";\" + give(1.5) + \";\" + back(4) + \";\" + back(0.5);\n"
      "}\n",
      "5.5;3.5,3.5;4;0.5", "run Scale.by give back"},
     // by's x meets only the member k, which is read as a pair.
     1,
     2},
    // Direct calls hand pairs to the callee's pair entry: its own
    // recursion, and `later`, compiled after `warm` made `g` compiled code.
    // Each form of argument: integer forms, reals, 64-bit Integers cut to
    // 32 bits, machine integers and doubles, NaN and -0.0, constants;
    // integer parameters as machine integers and a String boxed beside.
    {{"DirectCallsPassPairs",
      "function g(double x, int k, String s, Number n) {\n"
      "    return s + (x * 2) + \",\" + (x / k) + \",\" + (n - x) + \";\";\n"
      "}\n"
      "function warm() { return g(1, 1, \"w\", 2); }\n"
      "function later(double a, long big) {\n"
      "    double z = 0.0; double nz = z * -1; int i = 3; double nan = z / z;\n"
      "    return g(a, 2, \"a\", a * 3) + g(big * 2, i, \"b\", big) + g(Math.sqrt(2), i, \"c\", "
      "nz) +\n"
      "           g(nan, 1, \"d\", 0.5) + g(2147483647, -1, \"e\", 7) + g(a * a, 4, \"f\", i);\n"
      "}\n"
      "function down(double x, int k) { if (k <= 0) return x * 1; return down(x * 0.5 + k, k - 1) "
      "+ "
      "0; }\n"
      "function run() { return warm() + later(1.5, 5000000000) + later(3, -1) + down(100, 6); }\n",
      "w2,1.,1;a3.,0.75,3.;b2820130816,470021802.666666687,-705032704;c2.828427125,0.471404521,"
      "-1.414213562;d0.0,0.0,0.0;e4294967294,-2147483647.,-2147483640;f4.5,0.5625,0.75;a6,1.5,6;b-"
      "4,-0.666666667,1;c2.828427125,0.471404521,-1.414213562;d0.0,0.0,0.0;e4294967294,-"
      "2147483647.,-2147483640;f18,2.25,-6;5.3125",
      "run warm later down g"},
     3,
     3,
     7},
    // An exception raised in a callee entered through its pair entry has
    // the callee's line, and the caller's variables are released.
    {{"ExceptionThroughAPairEntry",
      "function h(double x, int k) {\n"
      "    long n = k;\n"
      "    double q = n / (x - x);\n"
      "    return q;\n"
      "}\n"
      "function calls(double a) { String keep = \"k\" + (a + 0); return keep + h(a, 1) + h(a * 2, "
      "2); }\n"
      "function run() { var first = h(0.5, 1.5 > 1 ? 1 : 0); return calls(2); }\n",
      "null | 零除算エラー @ 3", "run"},
     2,
     2,
     2},
    // Integer-result code has a pair entry of its own: the own calls of
    // both codes of halves and those of both codes of `count`, compiled
    // after it, go through pair entries and take the result unboxed.
    {{"IntegerResultsThroughPairEntries",
      "function halves(double x, int k) {\n"
      "    if (k <= 0) return 0;\n"
      "    if (x > 1) return halves(x / 2, k - 1) + 2;\n"
      "    return k;\n"
      "}\n"
      "function count(double x) { long n = halves(x, 40); return n * 10 + halves(x * 3, 2); }\n"
      "function run() { return halves(1000, 3) + \",\" + count(1000) + \",\" + count(0.25) + "
      "\",\" + count(6); }\n",
      "6,504,402,434", "run halves count"},
     2,
     2,
     6},
    // The machine faults under three calls through deep's pair entry, each
    // caller holding strings made for the call: all are released.
    {{"FaultUnderPairEntries",
      "function get(int k) {\n"
      "    Int32Pointer p = new Int32Pointer(2);\n"
      "    return p[k];\n"
      "}\n"
      "function deep(double n, int k) {\n"
      "    String held = \"h\" + (n + 0);\n"
      "    if (n < 0.5)\n"
      "        return get(k);\n"
      "    return held + (\"x\" + (n * 1)) + deep(n - 1, k);\n"
      "}\n"
      "function run() { get(0); return deep(3, 9); }\n",
      "null | 指標が範囲を超えています @ 3", "get deep run"},
     1,
     1,
     1},
    {{"FaultInAFunctionEnteredWithPairs",
      "function deep(double n, int k) {\n"
      "    Int32Pointer p = new Int32Pointer(2);\n"
      "    if (n < 0.5)\n"
      "        return p[k];\n"
      "    return \"x\" + (n + 0) + deep(n - 1, k);\n"
      "}\n"
      "function run() { return deep(3, 5); }\n",
      "null | 指標が範囲を超えています @ 4", "deep run"},
     1,
     1,
     1},
};

class NumberPairParameters : public three_way::CaseSuite<ParameterCase> {};

TEST_P(NumberPairParameters, KnownAnswerAllThreeWays) {
    const ParameterCase& c = GetParam();
    three_way::ExpectSameThreeWays(c.program);
    three_way::ExpectCompiledCounts(c.program, [&](const Pellion::PLCompileDriver& driver) {
        EXPECT_EQ(driver.GetNumberPairParameterCount(), c.pairParameterBodies);
        EXPECT_EQ(driver.GetNumberPairCount(), c.pairBodies);
        EXPECT_EQ(driver.GetPairEntryCallCount(), c.pairEntryCalls);
    });
}

INSTANTIATE_TEST_SUITE_P(Programs, NumberPairParameters,
                         testing::ValuesIn(kIntegrationNumberPairParametersCases),
                         [](const testing::TestParamInfo<ParameterCase>& info) {
                             return std::string(info.param.program.name);
                         });

}  // namespace
