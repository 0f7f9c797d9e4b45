// A corpus of script functions run three ways: interpreted, compiled to
// bytecode on a standard bytecode machine, and compiled on to native code.
// Each way gives the same result and the same uncaught message at the same
// source line, and a second run of the function leaves no script object and
// no pointer mapper alive that the first run did not.
#include <gtest/gtest.h>

#include <string>

#include "runtime/object/runtime_startup.h"
#include "script/compiler/tests/support/three_way_world.h"

namespace {

using CorpusCase = three_way::ProgramCase;

const CorpusCase kCorpus[] = {
    {"IntegerLoop",
     "function run() {\n"
     "    int s = 0;\n"
     "    for (int i = 0; i < 1000; i++) { s += i * 3 % 7; }\n"
     "    long big = 1;\n"
     "    for (int k = 0; k < 40; k++) big = big * 2 + (k & 1);\n"
     "    return s + \",\" + big;\n"
     "}\n",
     "2999,1466015503701", "run"},
    {"DoubleLoop",
     "function run() {\n"
     "    double x = 0;\n"
     "    for (int i = 1; i <= 100; i++) x += 1.0 / i;\n"
     "    double y = 1;\n"
     "    while (y < 1000) y *= 1.5;\n"
     "    return x + \",\" + y;\n"
     "}\n",
     "5.187377518,1477.891880035", "run"},
    {"Recursion",
     "function fib(int n) { if (n < 2) return n; return fib(n - 1) + fib(n - 2); }\n"
     "function run() { return fib(15); }\n",
     "610", "fib run"},
    {"Strings",
     "function run() {\n"
     "    String s = \"\";\n"
     "    for (int i = 0; i < 5; i++) s += i + \",\";\n"
     "    return s + s.length();\n"
     "}\n",
     "0,1,2,3,4,10", "run"},
    {"ClassesVirtualAndSuper",
     "class A {\n"
     "    int v;\n"
     "    A(int x) { v = x; }\n"
     "    int get() { return v; }\n"
     "    String name() { return \"A\" + get(); }\n"
     "}\n"
     "class B extends A {\n"
     "    B(int x) { super(x * 2); }\n"
     "    int get() { return super.get() + 1; }\n"
     "}\n"
     "function run() { A a = new B(5); A b = new A(3); return a.name() + b.name(); }\n",
     "A11A3", "run"},
    {"Arrays",
     "function run() {\n"
     "    var a = [3, 1, 2];\n"
     "    int s = 0;\n"
     "    for (int i = 0; i < a.length(); i++) s = s * 10 + a[i];\n"
     "    a[1] = 9;\n"
     "    int[] b = new int[3];\n"
     "    b[2] = s;\n"
     "    return s + \":\" + a + \":\" + b;\n"
     "}\n",
     "312:[3,9,2]:[,,312]", ""},
    {"HashMaps",
     "function run() {\n"
     "    var m = new HashMap();\n"
     "    m.b = 2;\n"
     "    m[\"a\"] = \"one\";\n"
     "    m.b = m.b + 40;\n"
     "    return \"\" + m.size() + \":\" + m.b + \":\" + m[\"a\"];\n"
     "}\n",
     "2:42:one", ""},
    {"TypedPointers",
     "function run() {\n"
     "    Int32Pointer p = new Int32Pointer(4);\n"
     "    for (int i = 0; i < 4; i++) p[i] = i * i;\n"
     "    Int32Pointer q = p + 1;\n"
     "    int s = 0;\n"
     "    for (int i = 0; i < 3; i++) s += q[i];\n"
     "    return s;\n"
     "}\n",
     "14", ""},
    {"Structures",
     "struct Pair { int x; int y; }\n"
     "function run() { Pair p = new Pair(); p.x = 3; p.y = 4; return p.x * p.y; }\n",
     "12", ""},
    {"SwitchBreakContinue",
     "function run() {\n"
     "    String s = \"\";\n"
     "    for (int i = 0; i < 10; i++) {\n"
     "        if (i == 7) break;\n"
     "        if (i % 2 == 1) continue;\n"
     "        switch (i) { case 0: s += \"z\"; break; case 2: s += \"t\"; break;"
     " default: s += \"d\"; }\n"
     "    }\n"
     "    int n = 0;\n"
     "    do { n++; } while (n < 5);\n"
     "    return s + n;\n"
     "}\n",
     "ztdd5", "run"},
    {"Casts",
     "function run() {\n"
     "    double d = 7.9;\n"
     "    int i = (int)d;\n"
     "    long l = i * 100000000000;\n"
     "    byte b = (byte)300;\n"
     "    double h = (double)i / 2;\n"
     "    return i + \",\" + l + \",\" + b + \",\" + h;\n"
     "}\n",
     "8,800000000000,44,4.", "run"},
    {"Math",
     "function run() {\n"
     "    double r = Math.sqrt(16.0) + Math.max(2.5, 3.0) + Math.abs(-4.0);\n"
     "    return r + \",\" + Math.min(2, 3) + \",\" + Math.floor(2.7) + \",\" + "
     "Math.log10(1000.0);\n"
     "}\n",
     "11.,2.,2.,3.", "run"},
    // The numbers of the number classes: both forms of the interpreter's
    // numbers, kept apart per variable.
    {"NumberVariablesOwnTheirNumbers",
     "function run() {\n"
     "    double a = 1;\n"
     "    double b = a;\n"
     "    b++;\n"
     "    double c = 2.5;\n"
     "    double e = c;\n"
     "    e += 1;\n"
     "    float f = a;\n"
     "    f--;\n"
     "    return a + \",\" + b + \",\" + c + \",\" + e + \",\" + f;\n"
     "}\n",
     "1,2,2.5,3.5,0", "run"},
    {"IntegerDivisionOfIntegralDoubles",
     "function run() {\n"
     "    double side = 3;\n"
     "    double half = side * side / 2;\n"
     "    int n = 7;\n"
     "    double two = 2;\n"
     "    double real = 2.0;\n"
     "    return half + \",\" + n / two + \",\" + n / real + \",\" + two / 4;\n"
     "}\n",
     "4,3,3.5,0.5", "run"},
    {"IntegerFormKeepsLow32Bits",
     "function run() {\n"
     "    double d = 2000000000 * 3;\n"
     "    long big = 2000000000;\n"
     "    double e = 0;\n"
     "    e = big * 3;\n"
     "    double g = 2147483647;\n"
     "    g++;\n"
     "    return d + \",\" + e + \",\" + g;\n"
     "}\n",
     "1705032704,1705032704,-2147483648", "run"},
    {"FloatKeepsDoublePrecision",
     "function run() {\n"
     "    float f = 0.1;\n"
     "    float g = f * 3;\n"
     "    Number n = f + g;\n"
     "    return f + \",\" + g + \",\" + n + \",\" + (f == 0.1);\n"
     "}\n",
     "0.1,0.3,0.4,true", "run"},
    {"WholeNumbersPrint",
     "function half(double x) { return x / 2; }\n"
     "double twice(double x) { return x * 2; }\n"
     "function run() {\n"
     "    double w = 9;\n"
     "    double r = 9.0;\n"
     "    double p = w++;\n"
     "    int i = 4;\n"
     "    double c = (double)i;\n"
     "    return w + \",\" + r + \",\" + p + \",\" + c + \",\" + half(4) + \",\" + "
     "twice(4) + \",\" + (i > 3 ? w : r) + \",\" + (-w);\n"
     "}\n",
     "10,9.,9.,4,2.,8,10,-10", "half twice run"},
    {"MathResults",
     "function run() {\n"
     "    double four = 4;\n"
     "    double s = Math.sqrt(four);\n"
     "    double m = Math.max(four, 3);\n"
     "    long r = Math.round(2.5);\n"
     "    double p = Math.pow(four, 2) + 1;\n"
     "    return s + \",\" + m + \",\" + r + \",\" + p + \",\" + Math.abs(four - 6);\n"
     "}\n",
     "2.,4.,2,17.,2.", "run"},
    // An integer parameter refuses a fraction: the overload is chosen when
    // the call runs, as the interpreter does; an integral number passes.
    {"FractionRefusedByIntegerParameter",
     "function take(int n) { return n; }\n"
     "function run() {\n"
     "    double d = 2;\n"
     "    int s = take(d);\n"
     "    d = 2.5;\n"
     "    return s + take(d);\n"
     "}\n",
     "null | 関数の呼び出しで引数がプロトタイプに一致しません @ 6", "take run"},
    {"FractionRoundedByIntegerVariable",
     "function run() {\n"
     "    double d = 3;\n"
     "    long n = d;\n"
     "    d = 0.5;\n"
     "    n += d;\n"
     "    return n;\n"
     "}\n",
     "4", "run"},
    // Integer and boolean variables and parameters given a value of no
    // known class: integers of every type, numbers in integer form and in
    // real form (whole and fractional), a boolean, null and a string. A
    // variable takes the value's integer (a real rounded, a text's digits),
    // narrowed to its type, and refuses only null; a parameter takes only
    // integral values; a boolean takes any value's truth.
    {"IntegerVariablesTakeValuesOfNoKnownClass",
     "function pick(k) {\n"
     "    double w = 3;\n"
     "    switch (k) {\n"
     "    case 0: return (byte)-3;\n"
     "    case 1: return (char)65535;\n"
     "    case 2: return (short)-300;\n"
     "    case 3: return (int)-7;\n"
     "    case 4: return (long)1099511627777;\n"
     "    case 5: return 5000000000;\n"
     "    case 6: return w;\n"
     "    case 7: return 2.0;\n"
     "    case 8: return 2.5;\n"
     "    case 9: return true;\n"
     "    case 10: return false;\n"
     "    case 11: return null;\n"
     "    }\n"
     "    return \"12\";\n"
     "}\n"
     "function whole(int n) { return n; }\n"
     "function wide(long n) { return n; }\n"
     "function small(byte n) { return n; }\n"
     "function truth(boolean b) { return b; }\n"
     "function asInt(k) { int n = pick(k); return n; }\n"
     "function asLong(k) { long n = 1; n = pick(k); return n; }\n"
     "function asChar(k) { char n = pick(k); return n; }\n"
     "function asBoolean(k) { boolean b = pick(k); return b; }\n"
     "function run() {\n"
     "    String s = \"\";\n"
     "    for (int k = 0; k < 13; k++) {\n"
     "        try { s += asInt(k); } catch (e) { s += e; }\n"
     "        try { s += \"/\" + asLong(k); } catch (e) { s += \"/\" + e; }\n"
     "        try { s += \"/\" + asChar(k); } catch (e) { s += \"/\" + e; }\n"
     "        s += \"/\" + asBoolean(k) + \" \" + truth(pick(k));\n"
     "        try { s += \"/\" + whole(pick(k)); } catch (e) { s += \"/\" + e; }\n"
     "        try { s += \"/\" + wide(pick(k)); } catch (e) { s += \"/\" + e; }\n"
     "        try { s += \"/\" + small(pick(k)); } catch (e) { s += \"/\" + e; }\n"
     "        s += \"; \";\n"
     "    }\n"
     "    return s;\n"
     "}\n",
     "-3/-3/65533/true true/-3/-3/-3; 65535/65535/65535/true true/65535/65535/-1; "
     "-300/-300/65236/true true/-300/-300/-44; -7/-7/65529/true true/-7/-7/-7; "
     "1/1099511627777/1/true true/1/1099511627777/1; "
     "705032704/5000000000/61952/true true/705032704/5000000000/0; 3/3/3/true true/3/3/3; "
     "2/2/2/true true/関数の呼び出しで引数がプロトタイプに一致しません/"
     "関数の呼び出しで引数がプロトタイプに一致しません/"
     "関数の呼び出しで引数がプロトタイプに一致しません; "
     "2/2/2/true true/関数の呼び出しで引数がプロトタイプに一致しません/"
     "関数の呼び出しで引数がプロトタイプに一致しません/"
     "関数の呼び出しで引数がプロトタイプに一致しません; "
     "-1/-1/65535/true true/-1/-1/-1; 0/0/0/false false/0/0/0; "
     "整数へ変換できません/整数へ変換できません/整数へ変換できません/false "
     "false/関数の呼び出しで引数がプロトタイプに一致しません/"
     "関数の呼び出しで引数がプロトタイプに一致しません/"
     "関数の呼び出しで引数がプロトタイプに一致しません; "
     "12/12/12/true true/関数の呼び出しで引数がプロトタイプに一致しません/"
     "関数の呼び出しで引数がプロトタイプに一致しません/"
     "関数の呼び出しで引数がプロトタイプに一致しません; ",
     "whole wide small truth asInt asLong asChar asBoolean"},
    {"NumberSwitchAndConditions",
     "function pick(double d) {\n"
     "    switch (d) { case 2: return \"two\"; case 2.5: return \"half\"; default: return "
     "\"other\"; }\n"
     "}\n"
     "function run() {\n"
     "    double r = 2.0;\n"
     "    double h = 2.5;\n"
     "    double z = 0;\n"
     "    String s = \"\";\n"
     "    if (z) s += \"z\";\n"
     "    if (h) s += \"h\";\n"
     "    while (z < 2) z++;\n"
     "    return pick(r) + pick(h) + pick(3) + s + z + \",\" + (h + \"!\") + (\"!\" + r);\n"
     "}\n",
     "twohalfotherh2,2.5!!2.", "pick run"},
    // A boolean takes the truth of whatever it is given.
    {"BooleansTakeTheTruthOfNumbers",
     "function negated(boolean f) { return !f; }\n"
     "function run() {\n"
     "    double d = 0.5;\n"
     "    boolean b = d;\n"
     "    boolean z = 2;\n"
     "    return b + \",\" + z + \",\" + (z == true) + \",\" + negated(d) + \",\" + "
     "negated(0);\n"
     "}\n",
     "true,true,true,false,true", "negated run"},
    // A boolean on the left of arithmetic or an ordering counts true as 1
    // (its own number); on the right, and through an integer conversion,
    // true is -1.
    {"BooleansAsNumbers",
     "function run() {\n"
     "    boolean b = true;\n"
     "    boolean f = false;\n"
     "    return (-b) + \",\" + (b + 1) + \",\" + (b * 3) + \",\" + (b - 2) + \",\" + (b / 2) + "
     "\",\" + (b < 2) + \",\" + (b > 0) + \",\" + (1 + b) + \",\" + (b == 1) + \",\" + "
     "(f == 0) + \",\" + (b == -1) + \",\" + (b % 3) + \",\" + (b & 3) + \",\" + (-f) + "
     "\",\" + (3 > b) + \",\" + (~b);\n"
     "}\n",
     "-1,2,3,-1,0.5,true,true,0,false,false,false,-1,3,0,true,0", "run"},
    // A boolean given to a number parameter or variable, or added to one,
    // is its integer: true is -1.
    {"BooleansPassedAsNumbers",
     "function real(double d) { return d; }\n"
     "function whole(int n) { return n; }\n"
     "function wide(long n) { return n; }\n"
     "function run() {\n"
     "    boolean b = true;\n"
     "    int i = b;\n"
     "    double d = b;\n"
     "    long l = 5;\n"
     "    l += b;\n"
     "    return real(b) + \",\" + whole(b) + \",\" + wide(b) + \",\" + i + \",\" + d + \",\" + "
     "l;\n"
     "}\n",
     "-1,-1,-1,-1,-1,4", "real whole wide run"},
    // A negation of an int variable, through a conditional (with another
    // of its type or a small constant), stays within the int's 32 bits.
    {"NegatedConditionalKeepsWidth",
     "function run() {\n"
     "    int i = -2147483648;\n"
     "    int j = 5;\n"
     "    boolean c = i < j;\n"
     "    short s = -32768;\n"
     "    short t = 7;\n"
     "    long k = -9223372036854775807 - 1;\n"
     "    return (-(c ? i : j)) + \",\" + (-(c ? s : t)) + \",\" + (~(c ? i : j)) + \",\" + "
     "(-(c ? k : i)) + \",\" + (-(c ? i : 0)) + \",\" + (-(!c ? 1 : i)) + \",\" + "
     "(~(c ? 3 : i)) + \",\" + (-(c ? s : 0)) + \",\" + (c ? s : 0);\n"
     "}\n",
     "-2147483648,-32768,2147483647,-9223372036854775808,-2147483648,-2147483648,-4,-32768,"
     "-32768",
     "run"},
    // A number with an operand of no number gives nothing: the
    // interpreter's message for an operator without a value.
    {"NumberWithNothingIsNotEvaluated",
     "function run() {\n"
     "    double d = 1;\n"
     "    var n = null;\n"
     "    return d < n;\n"
     "}\n",
     "null | < 演算子は評価されませんでした @ 4", "run"},
    // A unary operator of an object that gives nothing.
    {"UnaryOfNothingIsNotEvaluated",
     "function run() {\n"
     "    var n = null;\n"
     "    return -n;\n"
     "}\n",
     "null | - 単項演算子は評価されませんでした @ 3", "run"},
    {"CaughtException",
     "function thrower(int n) {\n"
     "    if (n > 2)\n"
     "        return n / (n - n);\n"
     "    return n;\n"
     "}\n"
     "function run() {\n"
     "    int s = 0;\n"
     "    try { for (int i = 0; i < 5; i++) s += thrower(i); }\n"
     "    catch (e) { return s + \":\" + e; }\n"
     "    return s;\n"
     "}\n",
     "3:零除算エラー", "thrower"},
    {"UncaughtExceptionLine",
     "function fail(int d) {\n"
     "    int x = 10;\n"
     "    String t = \"held\";\n"
     "    return x / d;\n"
     "}\n"
     "function run() { var a = [1]; return fail(a.length() - 1); }\n",
     "null | 零除算エラー @ 4", "fail"},
    {"NullMember",
     "class C { int v; }\n"
     "function run() {\n"
     "    C c = null;\n"
     "    return c.v;\n"
     "}\n",
     "null | $ @ 4", ""},
};

class IntegrationCorpus : public three_way::CaseSuite<CorpusCase> {};

TEST_P(IntegrationCorpus, SameResultAllThreeWaysAndEverythingReleased) {
    three_way::ExpectSameThreeWays(GetParam());
}

INSTANTIATE_TEST_SUITE_P(Corpus, IntegrationCorpus, testing::ValuesIn(kCorpus),
                         three_way::CaseName());

}  // namespace
