// Virtual calls of methods whose parameters are all numbers, called with
// numbers: the numbers go as pairs to the override's pair entry when the
// override has one and parameters of the same classes (each kind of
// number: machine doubles and integers, pair values of each form, 64-bit
// integers cut as a number parameter cuts them); otherwise the override
// gets the objects the boxed call would have passed (an override with
// other parameter classes, one whose parameters stay objects, a method
// run with a null `this`). Results and messages are the interpreter's all
// three ways.
#include <gtest/gtest.h>

#include <string>

#include "script/compiler/tests/support/three_way_world.h"

namespace {

using three_way::ProgramCase;

struct VirtualPairCase {
    ProgramCase program;
    u32 pairSlotCalls;  // virtual calls compiled to pass pairs
};

const VirtualPairCase kIntegrationVirtualPairCallsCases[] = {
    {{"MethodCalledWithAMachineDouble",
      "class Scaler { double k = 0.5; double scale(double x) { return x * k; } }\n"
      "function run() {\n"
      "    Scaler p = new Scaler(); double s = 0;\n"
      "    for (int i = 0; i < 50; i++) s += p.scale(Math.sqrt(i));\n"
      "    return s;\n"
      "}\n",
      "115.982366396", "run Scaler.scale"},
     1},
    {{"EachKindOfNumber",
      "class A { String f(double x, Number y) { return \"\" + (x * 1) + \"/\" + (y + 0) + \";\"; } "
      "}\n"
      "class B extends A { String f(double x, Number y) { return \"B\" + (x - y) + \";\"; } }\n"
      "function run() {\n"
      "    A a = new A(); A b = new B(); long big = 5000000000; int i = -7; double h = 2.5;\n"
      "    Number n = 3; double r = 0.25;\n"
      "    return a.f(h + 0, i) + a.f(big, h * 2) + a.f(n * 2, r / 2) + a.f(n * big, -h) +\n"
      "           b.f(Math.sqrt(2), i) + b.f(big, big) + b.f(n - 1, h * h);\n"
      "}\n",
      "2.5/-7;705032704/5.;6/0.125;2115098112/-2.5;B8.414213562;B0;B-4.25;", "run A.f B.f"},
     // Math.sqrt(2) is a constant: that call boxes its arguments, and the
     // int i it hands on (which an override could keep) is then an integer
     // object, which a.f(h + 0, i) passes boxed too.
     5},
    {{"OverrideOfOtherParameterClasses",
      "class A { var f(double x) { return x * 1; } }\n"
      "class B extends A { var f(x) { return x; } }\n"
      "class C extends A { var f(Number x) { return x + 0; } }\n"
      "function run() {\n"
      "    A a = new A(); A b = new B(); A c = new C(); long big = 5000000000; Number n = 3;\n"
      "    return a.f(big) + \",\" + b.f(big) + \",\" + c.f(big) + \",\" + b.f(n * 2) + \",\" +\n"
      "           b.f(Math.sqrt(2)) + \",\" + c.f(n / 2);\n"
      "}\n",
      "705032704,705032704,705032704,6,1.414213562,1.5", "run A.f"},
     // Math.sqrt(2) is a constant, which goes boxed.
     5},
    {{"OverrideWhoseParametersStayObjects",
      "function keep(x) { return x; }\n"
      "class A { double f(double x) { return x * 2; } }\n"
      "class B extends A { double f(double x) { var v = keep(x); x += 1; return v * 10 + x; } }\n"
      "function run() {\n"
      "    A a = new A(); A b = new B(); double s = 0;\n"
      "    for (int i = 0; i < 3; i++) s += a.f(i) + b.f(i * 0.5);\n"
      "    return s;\n"
      "}\n",
      "55.5", "run A.f B.f"},
     2},
    {{"NullThisOfADeclaredClass",
      "class A { double f(double x) { return x * 3; } }\n"
      "function run() { A a = null; double h = 1.5; return a.f(h * 2); }\n",
      "9.", "run"},
     1},
    {{"ExceptionInTheOverride",
      "class A { double f(double x) { return x; } }\n"
      "class B extends A { double f(double x) {\n"
      "    Int32Pointer p = new Int32Pointer(2);\n"
      "    return p[(int)x]; } }\n"
      "function run() {\n"
      "    A b = new B(); int one = 1; double s = b.f(one); return s + b.f(Math.sqrt(one * 49));\n"
      "}\n",
      "null | 指標が範囲を超えています @ 4", "run B.f"},
     2},
};

class VirtualPairCalls : public three_way::CaseSuite<VirtualPairCase> {};

TEST_P(VirtualPairCalls, KnownAnswerAllThreeWays) {
    const VirtualPairCase& c = GetParam();
    three_way::ExpectSameThreeWays(c.program);
    three_way::ExpectCompiledCounts(c.program, [&](const Pellion::PLCompileDriver& driver) {
        EXPECT_EQ(driver.GetPairSlotCallCount(), c.pairSlotCalls);
    });
}

INSTANTIATE_TEST_SUITE_P(Programs, VirtualPairCalls,
                         testing::ValuesIn(kIntegrationVirtualPairCallsCases),
                         [](const testing::TestParamInfo<VirtualPairCase>& info) {
                             return std::string(info.param.program.name);
                         });

}  // namespace
