// Numbers of the number classes (double, float, Number) in compiled code
// keep the interpreter's two forms: parameters bound from every kind of
// argument (a fraction, an integer, a 64-bit integer, a truth value, text,
// null refused), `++` and `--` on each form, sums that cross the int32
// range, the division forms, and the same through methods called
// virtually. Each way gives the interpreter's text.
#include <gtest/gtest.h>

#include <string>

#include "script/compiler/tests/support/three_way_world.h"

namespace {

using three_way::ProgramCase;

// Runs small scripts that push numbers through parameters, steps, sums, divisions and methods, and
// checks that the ways of running them agree. Each entry holds a test name, the script, a result
// string and the names of script functions. Inputs sit on edges: 2.5 and 3.5 both step up because
// a step rounds half to even first, giving 3 and 5. In sums(65536, 65536) the bare product prints
// 4294967296, but assigned to s it is cut to 32 bits and gives 0. In ParameterTakesText, 3 / 2
// plus 0 / 2 gives 1.5.
const ProgramCase kIntegrationNumberFormsCases[] = {
    {"ParametersTakeEveryKindOfArgument",
     "function show(double d, float f, Number n) { return d + \",\" + f + \",\" + n; }\n"
     "function run() {\n"
     "    String out = \"\";\n"
     "    long big = 5000000000;\n"
     "    for (int i = 0; i < 2; i++) {\n"
     "        out += show(i, i + 1, i * 3) + \";\";\n"
     "        out += show(1.5 * i, 2.25, 0.5 + i) + \";\";\n"
     "        out += show(big + i, -7, true) + \";\";\n"
     "    }\n"
     "    return out;\n"
     "}\n",
     "$", "show run"},
    // Text gives its number (none: 0).
    {"ParameterTakesText",
     "function half(double d) { return d / 2; }\n"
     "function run() { return half(3) + half(\"x\"); }\n",
     "1.5", "half"},
    {"ParameterRefusesNull",
     "function half(double d) { return d / 2; }\n"
     "function run() { String s = null; return half(5) + \",\" + half(s); }\n",
     "$", "half"},
    {"IncrementAndDecrementOfEachForm",
     "function step(double d) {\n"
     "    double a = d; double b = d; double c = d;\n"
     "    a++; b--; ++c; ++c;\n"
     "    return a + \",\" + b + \",\" + c;\n"
     "}\n"
     "function run() {\n"
     "    return step(2.5) + \"|\" + step(3.5) + \"|\" + step(-0.5) + \"|\" + step(7) + \"|\" +\n"
     "           step(2147483647) + \"|\" + step(-2147483648) + \"|\" + step(1e300);\n"
     "}\n",
     "$", "step run"},
    {"SumsCrossingTheInt32Range",
     "function sums(double d, int k) {\n"
     "    double s = d;\n"
     "    s += k; String out = \"\" + s;\n"
     "    s = d + k; out += \",\" + s;\n"
     "    s = d * k; out += \",\" + s + \",\" + (d * k) + \",\" + (d - k);\n"
     "    return out;\n"
     "}\n"
     "function run() {\n"
     "    return sums(2147483647, 1) + \"|\" + sums(-2147483648, -1) + \"|\" + "
     "sums(65536, 65536) + \"|\" + sums(0.5, 2147483647);\n"
     "}\n",
     "$", "sums run"},
    {"DivisionForms",
     "function divs(double a, double b, int i) {\n"
     "    double q = a; q /= b;\n"
     "    double r = a; r %= i;\n"
     "    return (a / b) + \",\" + q + \",\" + (a / i) + \",\" + (i / b) + \",\" + r + \",\" + (a "
     "% "
     "i);\n"
     "}\n"
     "function run() {\n"
     "    return divs(7, 2, 2) + \"|\" + divs(-7, 2, 3) + \"|\" + divs(7.5, 0.5, 2) + \"|\" + "
     "divs(1, 0, 5);\n"
     "}\n",
     "$", "divs run"},
    {"NumbersThroughMethods",
     "class Acc {\n"
     "    double total = 0;\n"
     "    double add(double x) { total += x; return total; }\n"
     "    Number scale(Number n, float f) { return n * f; }\n"
     "}\n"
     "class Twice extends Acc { double add(double x) { total += 2 * x; return total; } }\n"
     "function run() {\n"
     "    Acc a = new Acc(); Acc t = new Twice(); String out = \"\";\n"
     "    for (int i = 0; i < 4; i++) {\n"
     "        out += a.add(i) + \",\" + t.add(i + 0.5) + \",\" + a.scale(i, 1.5) + \";\";\n"
     "    }\n"
     "    return out + a.add(2147483647) + \",\" + a.add(1);\n"
     "}\n",
     "$", "run Acc.add Acc.scale Twice.add"},
};

// Adds nothing to the shared suite: it fixes the parameter type to ProgramCase and gives the tests
// below a suite name of their own.
class NumberForms : public three_way::CaseSuite<ProgramCase> {};

// Runs once for each table entry, so one failing script does not hide the others. It compares
// results only and, unlike the number pair suites, checks no counts from the compile driver: a
// change in how many bodies keep pairs does not fail here.
TEST_P(NumberForms, SameResultAllThreeWaysAndEverythingReleased) {
    three_way::ExpectSameThreeWays(GetParam());
}

// A new table entry becomes a test with no change here. The name generator must give each entry a
// different name made of letters, digits or underscores, since googletest rejects duplicates and
// other characters.
INSTANTIATE_TEST_SUITE_P(Programs, NumberForms, testing::ValuesIn(kIntegrationNumberFormsCases),
                         three_way::CaseName());

}  // namespace
