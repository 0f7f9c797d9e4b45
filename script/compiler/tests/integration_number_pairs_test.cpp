// Local variables of the number classes kept as their number's form and
// value in compiled code: each rule the compiled code does inline (the
// form of a result, integer sums past 32 bits, the assignment's cut to 32
// bits, the division forms and the zero divisor, comparisons of mixed
// forms, NaN and -0.0, the text of each form) gives the interpreter's known
// answer all three ways, and the compiled ways really keep the pairs. A
// variable used where its number could be seen as an object (an argument)
// is not kept as a pair, and the result is still the interpreter's.
#include <gtest/gtest.h>

#include <string>

#include "script/compiler/tests/support/three_way_world.h"

namespace {

using three_way::ProgramCase;

struct PairCase {
    ProgramCase program;
    u32 pairBodies;  // prototypes compiled with pair variables
};

const PairCase kIntegrationNumberPairsCases[] = {
    {{"FormsOfResults",
      "function run() {\n"
      "    double a = 3; double b = 2; double r = 0.5; float f = 1; Number n = 10;\n"
      "    String out = \"\";\n"
      "    out += (a + b) + \",\" + (a * b) + \",\" + (a - b) + \",\" + (a / b) + \";\";\n"
      "    out += (a + r) + \",\" + (r * b) + \",\" + (a / r) + \",\" + (b - r) + \";\";\n"
      "    double c = a * b; double d = a + r; double e = r * 4;\n"
      "    f += 0.25; n /= 4;\n"
      "    return out + c + \",\" + d + \",\" + e + \",\" + f + \",\" + n;\n"
      "}\n",
      "5,6,1,1.5;3.5,1.,6.,1.5;6,3.5,2.,1.25,2.5", "run"},
     1},
    {{"IntegersPast32Bits",
      "function run() {\n"
      "    double m = 2147483647; double one = 1; long big = 5000000000; int k = -3;\n"
      "    double w = m + one; double p = m * m; double q = big; double h = big * 0.5;\n"
      "    double lo = -2147483648; lo -= one;\n"
      "    return (m + one) + \",\" + (m * m) + \",\" + (lo * k) + \",\" + w + \",\" + p +\n"
      "           \",\" + q + \",\" + h + \",\" + lo + \",\" + (big * k);\n"
      "}\n",
      "2147483648,4611686014132420609,-6442450941,-2147483648,1,705032704,2500000000.,2147483647,-"
      "15000000000",
      "run"},
     1},
    {{"DivisionForms",
      "function run() {\n"
      "    double a = 7; double b = 2; long n = 7; double zero = 0; double half = 0.5;\n"
      "    long low = 1; low = low << 63; double minusOne = -1;\n"
      "    double q = n / b; double t = a; t /= b;\n"
      "    return (a / b) + \",\" + (n / b) + \",\" + (n / 2.0) + \",\" + (a / zero) + \",\" +\n"
      "           (-a / half) + \",\" + (-a / b) + \",\" + -half + \",\" + (n / half) + \",\" + "
      "(low / minusOne) + \",\" + q +\n"
      "           \",\" + t + \",\" + (n / -b);\n"
      "}\n",
      "3.5,3,3.5,0.0,-14.,-3,-0.5,14.,-9223372036854775808,3,3.5,-3", "run"},
     1},
    {{"IntegerDivisionByZeroRaises",
      "function run() {\n"
      "    long n = 7; double zero = 0;\n"
      "    double before = 1;\n"
      "    double q = n / zero;\n"
      "    return q;\n"
      "}\n",
      "null | 零除算エラー @ 4", "run"},
     1},
    {{"ComparisonsOfMixedForms",
      "function run() {\n"
      "    double a = 2; double h = 2.0; long big = 9007199254740993; double one = 1;\n"
      "    long other = 9007199254740992; double f = 0.5; f *= 2;\n"
      "    String out = \"\";\n"
      "    out += (a == h) + \",\" + (a < 2.5) + \",\" + (h >= a) + \",\" + (a != 2) + \";\";\n"
      "    out += (big * one == other * one) + \",\" + (big * one > other * one) + \",\" +\n"
      "           (big * one == other * f) + \",\" + (f == one) + \",\" + (big < a);\n"
      "    return out;\n"
      "}\n",
      "true,true,true,false;false,true,true,true,false", "run"},
     1},
    {{"NaNAndNegativeZero",
      "function run() {\n"
      "    double z = 0.0; double n = z / z; double nz = z * -1; double one = 1;\n"
      "    String out = \"\" + n + \",\" + nz + \",\" + (one / nz) + \";\";\n"
      "    out += (n == n) + \",\" + (n != n) + \",\" + (n < one) + \",\" + (n >= one) + \",\" +\n"
      "           (nz == z) + \",\" + (nz < z);\n"
      "    return out;\n"
      "}\n",
      "0.0,0.,-0.0;false,true,false,false,true,false", "run"},
     1},
    {{"LoopsAndAssignmentValues",
      "function run() {\n"
      "    double s = 0; double t = 1;\n"
      "    for (int i = 0; i < 10; i++) { s += i * 0.5; t *= 3; }\n"
      "    double u = (t = 5) + 1;\n"
      "    double v = 0; v = t; v -= s;\n"
      "    return s + \",\" + t + \",\" + u + \",\" + v + \",\" + (s > t);\n"
      "}\n",
      "22.5,5,6,-17.5,true", "run"},
     1},
    // The pair goes back as its variable's own number would.
    {{"ReturnsAPairVariable",
      "function half(int k) { double h = k; h /= 2; return h; }\n"
      "function whole(int k) { double w = 0.5; w = k; return w; }\n"
      "function run() { return half(3) + \",\" + half(4) + \",\" + whole(9) + \",\" +\n"
      "                        (whole(2) / 4) + \",\" + (half(1) instanceof double); }\n",
      "1.5,2.,9,0.5,true", "run half whole"},
     2},
    // Objects and the operators done on objects: the variable's number
    // takes them as the interpreter's number does, in one call.
    {{"ObjectsAndOtherOperators",
      "class Scaler { double k = 0.5; double scale(double x) { return x * k; } }\n"
      "function run() {\n"
      "    Scaler p = new Scaler(); double s = 0; double t = 7; double u = 2.5;\n"
      "    for (int i = 0; i < 5; i++) s += p.scale(i);\n"
      "    t %= 4; u %= 2; double w = 3; w <<= 2; double x = 6; x &= 3;\n"
      "    double y = \"12\"; double z = true; double v = 1; v += \"x\";\n"
      "    return s + \",\" + t + \",\" + u + \",\" + w + \",\" + x + \",\" + y + \",\" + z +\n"
      "           \",\" + v;\n"
      "}\n",
      "5.,3,0,12,2,12.,-1,1.", "run Scaler.scale"},
     // scale's x * k: the member is read as a pair.
     2},
    {{"NullIsRefused",
      "function run() {\n"
      "    double s = 1;\n"
      "    s = null;\n"
      "    return s;\n"
      "}\n",
      "null | 数値へ変換できません @ 3", "run"},
     1},
    // A step takes the integer of a real (rounded) and keeps the integer
    // form; the value of `s++` is the number before, copied as a real.
    {{"StepsOfEachForm",
      "function run() {\n"
      "    double a = 2.5; double b = -0.5; double c = 2147483647; double d = 3.5;\n"
      "    double e = 1e300; double f = 7;\n"
      "    a++; b--; ++c; ++c;\n"
      "    String out = a + \",\" + b + \",\" + c + \",\" + (d++) + \",\" + d + \",\";\n"
      "    return out + (++e) + \",\" + (f--) + \",\" + f + \",\" + (-f) + \",\" + (-d);\n"
      "}\n",
      "3,-1,-2147483647,3.5,5,1,7.,6,-6,-5", "run"},
     1},
    // A Math function takes the number's double; any other call keeps the
    // variable an object (the next case).
    {{"MathFunctionsTakeTheValue",
      "function run() {\n"
      "    double a = 2; double b = -2.5; double s = 0;\n"
      "    for (int i = 0; i < 5; i++) s += Math.sqrt(i);\n"
      "    return Math.sqrt(a) + \",\" + Math.abs(b) + \",\" + Math.max(a, b) + \",\" +\n"
      "           Math.min(a * a, 3) + \",\" + Math.round(b) + \",\" +\n"
      "           Math.pow(a, b) + \",\" + s;\n"
      "}\n",
      "1.414213562,2.5,2.,3.,-2,0.176776695,6.14626437", "run"},
     1},
    // A value made of pairs is a new number: given to a call or stored
    // elsewhere it goes as that number.
    {{"ValuesGoAsNewNumbers",
      "function twice(x) { return x + x; }\n"
      "function run() {\n"
      "    double a = 3; double r = 0.25; var v = a * 2; int i = a * a; long l = a - r * 4;\n"
      "    return twice(a * a) + \",\" + twice(a / 2) + \",\" + v + \",\" + i + \",\" + l +\n"
      "           \",\" + twice(-a);\n"
      "}\n",
      "18,3.,6,9,2,-6", "run twice"},
     1},
    // A String's `+=` takes the number's text: the variables stay pairs.
    {{"AppendedToAString",
      "function run() {\n"
      "    double s = 0; Number n = 3; String t = \"\";\n"
      "    for (int i = 0; i < 4; i++) { s += i * 0.5; t += s; t += \",\"; }\n"
      "    t += n; n += 0.5; t += n;\n"
      "    return t + \"|\" + s;\n"
      "}\n",
      "0.,0.5,1.5,3.,33.5|3.", "run"},
     1},
    // Given to a call, the variable's number could be kept and seen to
    // change: such a variable stays an object, with the same result.
    {{"ArgumentsKeepTheObject",
      "function keep(x) { return x; }\n"
      "function run() { double s = 1; var v = keep(s); s += 1; return v + \",\" + s; }\n",
      "2,2", "run keep"},
     0},
};

class NumberPairs : public three_way::CaseSuite<PairCase> {};

TEST_P(NumberPairs, KnownAnswerAllThreeWays) {
    const PairCase& c = GetParam();
    three_way::ExpectSameThreeWays(c.program);
    three_way::ExpectCompiledCounts(c.program, [&](const Pellion::PLCompileDriver& driver) {
        EXPECT_EQ(driver.GetNumberPairCount(), c.pairBodies);
    });
}

INSTANTIATE_TEST_SUITE_P(Programs, NumberPairs, testing::ValuesIn(kIntegrationNumberPairsCases),
                         [](const testing::TestParamInfo<PairCase>& info) {
                             return std::string(info.param.program.name);
                         });

}  // namespace
