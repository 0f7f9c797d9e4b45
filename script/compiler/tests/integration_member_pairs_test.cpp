// Members read as number pairs by the operation that uses them (`x * k`
// with x a number pair): a member that is a Number of either form or an
// Integer gives its pair and the operation runs inline; a member that is
// no number (a subclass that declares the name again with another class, a
// global given another value, an object that holds no such member) runs
// the number's own operator as the interpreter does, with its messages at
// the same line. Results are the interpreter's all three ways.
#include <gtest/gtest.h>

#include <string>

#include "script/compiler/tests/support/three_way_world.h"

namespace {

using three_way::ProgramCase;

struct MemberCase {
    ProgramCase program;
    u32 memberPairReads;  // member reads compiled as pairs
};

const MemberCase kIntegrationMemberPairsCases[] = {
    {{"MethodScalesByItsMember",
      "class Scaler { double k = 0.5; double scale(double x) { return x * k; } }\n"
      "function run() {\n"
      "    Scaler p = new Scaler(); double s = 0;\n"
      "    for (int i = 0; i < 100; i++) s += p.scale(Math.sqrt(i));\n"
      "    return s;\n"
      "}\n",
      "330.731473552", "run Scaler.scale"},
     1},
    {{"EachFormOfTheMember",
      "class Forms {\n"
      "    Number n = 3; double r = 2.5; long big = 5000000000; int small = -4;\n"
      "    String all(double x) {\n"
      "        return (x * n) + \",\" + (x - r) + \",\" + (x / n) + \",\" + (x * big) + \",\" +\n"
      "               (x - small) + \",\" + (x < n) + \",\" + (x >= r) + \",\" + (x == n) +\n"
      "               \",\" + (x != big) + \";\";\n"
      "    }\n"
      "}\n"
      "function run() {\n"
      "    Forms f = new Forms();\n"
      "    return f.all(3) + f.all(2.5) + f.all(-7) + f.all(2147483647) + f.all(0.25);\n"
      "}\n",
      "9.,0.5,1.,15000000000,7,false,true,true,true;7.5,0.,0.833333333,0.0,6.5,true,true,false,"
      "true;-21.,-9.5,-2.333333333,-35000000000,-3,true,false,false,true;6442450941.,2147483644.5,"
      "715827882.333333373,-7709325838709551616,2147483651,false,true,false,true;0.75,-2.25,0."
      "083333333,1250000000.,4.25,true,false,false,true;",
      "run Forms.all"},
     9},
    {{"IntegerResultsPastThirtyTwoBits",
      "class Big { Number m = 2147483647; long w = 9223372036854775807; Number z = 0; long lz = 0; "
      "}\n"
      "function run() {\n"
      "    Big b = new Big(); Number n = 2147483647; Number one = 1; Number r = 2.5;\n"
      "    return (n * b.m) + \",\" + (one * b.w) + \",\" + ((n * 2) * b.w) + \",\" + (n - b.w) +\n"
      "           \",\" + (r / b.z) + \",\" + (one / b.lz) + \",\" + ((n * 2) / b.m);\n"
      "}\n",
      "0.0,9223372036854775807,-4294967294,-9223372034707292160,0.0,0.0,2.", "run"},
     7},
    {{"IntegerDividedByAZeroMember",
      "class Z { long lz = 0; }\n"
      "function run() {\n"
      "    Z z = new Z(); Number n = 3;\n"
      "    Number q = (n * 2)\n"
      "        / z.lz;\n"
      "    return q;\n"
      "}\n",
      "null | 零除算エラー @ 5", "run"},
     1},
    {{"NotANumberAndNegativeZero",
      "class Odd { double nan = Math.sqrt(-1); double nz = -0.0; double one = 1; }\n"
      "function run() {\n"
      "    Odd o = new Odd(); double x = 1; double z = 0.0;\n"
      "    return (x * o.nan) + \",\" + (x < o.nan) + \",\" + (x != o.nan) + \",\" + (x == o.nan) "
      "+\n"
      "           \",\" + (z * o.nz) + \",\" + (x / o.nz) + \",\" + (z == o.nz) + \",\" +\n"
      "           (o.one / o.nz);\n"
      "}\n",
      "0.0,false,true,false,0.,-0.0,true,-0.0", "run"},
     7},
    {{"MemberOfNoDeclaredClassGivenOtherValues",
      "class A { var k = 2; double f(double x) { return x -\n"
      "    k; } boolean g(double x) { return x < k; } }\n"
      "function run() {\n"
      "    A a = new A(); String out = \"\" + a.f(1.5) + a.g(1.5);\n"
      "    a.k = \"3\"; out += \",\" + a.f(1.5) + a.g(1.5);\n"
      "    a.k = true; out += \",\" + a.f(1.5) + a.g(1.5);\n"
      "    a.k = 5000000000; out += \",\" + a.f(1.5) + a.g(1.5);\n"
      "    a.k = \"abc\"; out += \",\" + a.g(1.5);\n"
      "    return out + \",\" + a.f(1);\n"
      "}\n",
      "-0.5true,-1.5true,2.5false,-4999999998.5true,false,1.", "run A.f A.g"},
     2},
    {{"GlobalGivenAnotherValue",
      "var g = 4;\n"
      "function f(double x) { return x * g; }\n"
      "function run() {\n"
      "    g = 4; String out = \"\" + f(2.5);\n"
      "    g = 1.5; out += \",\" + f(2.5);\n"
      "    g = \"2\"; out += \",\" + f(2.5);\n"
      "    g = 5000000000; out += \",\" + f(2);\n"
      "    g = true; out += \",\" + f(2);\n"
      "    return out;\n"
      "}\n",
      "10.,3.75,5.,10000000000,-2", "run f"},
     1},
    {{"GlobalThatHoldsNull",
      "var g = 4;\n"
      "function f(double x) {\n"
      "    return x * g; }\n"
      "function run() { g = 4; String out = \"\" + f(0.5); g = null; return out + f(2); }\n",
      "null | * 演算子は評価されませんでした @ 3", "run f"},
     1},
    {{"MemberOfNothing",
      "class H { double k = 1; }\n"
      "function run() {\n"
      "    H h = null; double x = 2;\n"
      "    return x *\n"
      "        h.k;\n"
      "}\n",
      "null | k メンバが見つかりません @ 5", "run"},
     1},
    // A pair returned from a function of a declared class is made and cast
    // in one call: each form, "var", a class of every object.
    {{"PairReturnedAsItsDeclaredClass",
      "double twice(double x) { return x * 2; }\n"
      "float half(Number n) { Number m = n; return m / 2; }\n"
      "Number wide(Number n) { Number m = n; return m * m; }\n"
      "var any(double x) { double y = x; return y - 1; }\n"
      "Object thing(double x) { double y = x; return y * 3; }\n"
      "function run() {\n"
      "    return twice(3) + \",\" + twice(0.25) + \",\" + half(7) + \",\" + wide(3) + \",\" +\n"
      "           wide(2147483647) + \",\" + any(2) + \",\" + thing(1.5);\n"
      "}\n",
      "6,0.5,3.5,9,0.0,1,4.5", "run twice half wide any thing"},
     0},
};

class MemberPairs : public three_way::CaseSuite<MemberCase> {};

TEST_P(MemberPairs, KnownAnswerAllThreeWays) {
    const MemberCase& c = GetParam();
    three_way::ExpectSameThreeWays(c.program);
    three_way::ExpectCompiledCounts(c.program, [&](const Pellion::PLCompileDriver& driver) {
        EXPECT_EQ(driver.GetMemberPairReadCount(), c.memberPairReads);
    });
}

INSTANTIATE_TEST_SUITE_P(Programs, MemberPairs, testing::ValuesIn(kIntegrationMemberPairsCases),
                         [](const testing::TestParamInfo<MemberCase>& info) {
                             return std::string(info.param.program.name);
                         });

}  // namespace
