// Small programs of the kinds the differential fuzz target generates, run
// interpreted, compiled on the bytecode interpreter and as JIT code: every
// way gives the same text, and the compiled ways really ran compiled code
// (every function compiled). Differences the fuzz target found are kept
// here, reduced.
#include <gtest/gtest.h>

#include <string>

#include "script/compiler/tests/support/differential_runner.h"

namespace {

using differential_test::CompareWays;
using differential_test::Comparison;
using differential_test::GeneratedProgram;

struct DifferentialRunProgramCase {
    const char* name;
    const char* script;
    const char* call;
    int functions;
    const char* expected;  // the interpreted text
};

const DifferentialRunProgramCase kCases[] = {
    {"wrapping int, long and double arithmetic",
     "function f0(int a, long b, double c) {\n"
     "    int i0 = a * 65537; long l0 = b * 3 + a; double d0 = c / 4.0;\n"
     "    i0 = i0 + 2147483647; l0 = l0 - 9223372036854775807; d0 = d0 * -3.0;\n"
     "    return \"\" + i0 + \",\" + l0 + \",\" + d0;\n"
     "}\n",
     "f0(40000, 5000000000, 2.5)", 1, "value: 473996351,-9223372021854735807,-1.875"},
    {"loops with break, continue and switch fall-through",
     "function f0(int a, long b, double c) {\n"
     "    int i0 = 0; int n0 = 0; int n1 = 0;\n"
     "    for (n0 = 0; n0 < 6; n0++) {\n"
     "        if (n0 == 1) continue;\n"
     "        n1 = 0;\n"
     "        while (n1 < 4) { n1 = n1 + 1; if (n1 == 3) break; i0 += n1 * 10; }\n"
     "        switch (n0 % 3) { case 0: i0 += 1; case 1: i0 += 100; break; default: i0 -= 7; }\n"
     "    }\n"
     "    return i0;\n"
     "}\n",
     "f0(0, 0, 0.0)", 1, "value: 438"},
    // A for loop's condition runs before the first step and after every
    // step: as often, in the same order with the body's and the step's
    // effects, with continue, without a step or a condition, false at once,
    // and raising on a later evaluation, at its own position.
    {"for loops: the condition's evaluations and their order",
     "function f0(int a, long b, double c) {\n"
     "    String t = \"\"; int i0 = 0; int n0 = 0;\n"
     "    for (i0 = 0; f1(i0, 100) + (n0++) * 0 < a; i0 += 2) { if (i0 == 2) continue; t += i0; }\n"
     "    for (int k = 9; k < 3; k++) t += \"never\";\n"
     "    for (int k = 0; k < 3;) { k++; t += \"s\" + k; }\n"
     "    for (int k = 0;; k++) { if (k == 2) break; t += \"f\" + k; }\n"
     "    return t + \",\" + n0;\n"
     "}\n"
     "function f1(int k, int stop) {\n"
     "    return k + 0 * (100 / (k - stop));\n"
     "}\n",
     "f0(7, 0, 0.0)", 2, "value: 046s1s2s3f0f1,5"},
    {"for loops: a condition that raises after some steps",
     "function f0(int a, long b, double c) {\n"
     "    long s = 0;\n"
     "    for (int k = 0;\n"
     "         f1(k, 3) < 10;\n"
     "         k++) s += k;\n"
     "    return s;\n"
     "}\n"
     "function f1(int k, int stop) {\n"
     "    return k + 0 * (100 / (k - stop));\n"
     "}\n",
     "f0(7, 0, 0.0)", 2, "exception: 零除算エラー"},
    {"calls between functions and narrowing casts",
     "function f0(int a, long b, double c) {\n"
     "    long l0 = (long)f1(a + 1, b * 2, c) + (int)(c * 3.0);\n"
     "    return l0 + (int)b;\n"
     "}\n"
     "function f1(int a, long b, double c) {\n"
     "    double d0 = Math.sqrt(c) + Math.max(c, 1.5);\n"
     "    if (a > 2 && b != 0 || c < 0.0) return b + a;\n"
     "    return (long)d0;\n"
     "}\n",
     "f0(4, 4294967297, 2.25)", 2, "value: 8589934607"},
    {"a negative zero constant keeps its sign",
     "function f0(int a, long b, double c) {\n"
     "    return 1.0 / (-0.0 / c);\n"
     "}\n",
     "f0(0, 0, 0.5)", 1, nullptr},
    {"shifts by counts past 63 and negative counts, operators and assignments",
     "function f0(int a, long b, double c) {\n"
     "    long l0 = b << a; long l1 = b >> (a + 6); long l2 = b >>> a;\n"
     "    int i0 = 1; i0 <<= (a + 192); long l3 = -1; l3 >>>= a;\n"
     "    long l4 = b; l4 >>= (a - 70); long l5 = b >> (a - 71); int i1 = a << (a - 40);\n"
     "    return \"\" + l0 + \",\" + l1 + \",\" + l2 + \",\" + i0 + \",\" + l3 + \",\" + l4 +\n"
     "        \",\" + l5 + \",\" + i1;\n"
     "}\n",
     "f0(70, -7, 0.5)", 1, "value: 0,-1,0,64,0,-7,-1,-2147483648"},
    {"a remainder by a zero loop counter in a switch selector",
     "function f0(int a, long b, double c) {\n"
     "    int n0 = 0; long l0 = b;\n"
     "    for (n0 = 0; n0 < 2; n0++) { switch ((a % n0) ^ a) { case 4: l0 = 1; break; } }\n"
     "    return l0;\n"
     "}\n",
     "f0(3, 5, 0.5)", 1, "exception: 零除算エラー"},
    {"a long division assignment by zero",
     "function f0(int a, long b, double c) {\n"
     "    long l0 = b; int i0 = a;\n"
     "    if (a > 0) l0 /= (b - b); else i0 %= (a - a);\n"
     "    return l0 + i0;\n"
     "}\n",
     "f0(3, 5, 0.5)", 1, "exception: 零除算エラー"},
    {"an int remainder assignment by zero",
     "function f0(int a, long b, double c) {\n"
     "    long l0 = b; int i0 = a;\n"
     "    if (a > 0) l0 /= (b - b); else i0 %= (a - a);\n"
     "    return l0 + i0;\n"
     "}\n",
     "f0(-3, 5, 0.5)", 1, "exception: 零除算エラー"},
    {"an explicit double cast of a long keeps its low 32 bits",
     "function f0(int a, long b, double c) {\n"
     "    double d0 = (double)(b) + 0.5; double d1 = (double)(b * 2) + 0.25;\n"
     "    return \"\" + d0 + \",\" + d1;\n"
     "}\n",
     "f0(0, 3000000000, 0.5)", 1, "value: -1294967295.5,1705032704.25"},
    // The interpreter's integer negates and inverts within its type; an
    // arithmetic result is a 64-bit integer there.
    {"negation and inversion keep the width of a typed integer",
     "function f0(int a, long b, double c) {\n"
     "    int i0 = a; char h = 0;\n"
     "    return \"\" + -(i0) + \",\" + ~(-(-(i0))) + \",\" + -(-(i0)) + \",\" + ~h + \",\" +\n"
     "        -(i0 + 0) + \",\" + -((int)b);\n"
     "}\n",
     "f0(-2147483648, 2147483648, 0.5)", 1,
     "value: -2147483648,2147483647,-2147483648,65535,2147483648,-2147483648"},
    {"an int cast of an int sum beyond 32 bits",
     "function f0(int a, long b, double c) {\n"
     "    int i0 = a;\n"
     "    return \"\" + (int)(i0 + i0) + \",\" + (short)(i0 * 3) + \",\" + (int)i0;\n"
     "}\n",
     "f0(2000000000, 0, 0.5)", 1, "value: -294967296,-17408,2000000000"},
    {"a switch on an integer sum beyond 32 bits",
     "function f0(int a, long b, double c) {\n"
     "    int i0 = a;\n"
     "    switch (-(i0) - ~(i0)) { case 1: return \"one\"; default: return \"other\"; }\n"
     "}\n",
     "f0(-2147483648, 0, 0.5)", 1, "value: other"},
    // `this` in a function without a this class: it stays interpreted and
    // raises only when the expression runs.
    {"this without a this class, not reached",
     "function f0(int a, long b, double c) { if (a > 100) return this; return a + 1; }\n",
     "f0(3, 0, 0.5)", 0, "value: 4"},
    {"this without a this class, reached",
     "function f0(int a, long b, double c) { if (a > 100) return this; return a + 1; }\n",
     "f0(101, 0, 0.5)", 0, "exception: this は存在しません"},
    // A method of a variable that holds null runs with a null `this`:
    // interpreted, the body raises where it uses `this`, or where a bare
    // name would have named a method of `this`.
    {"a method on null recursing through this",
     "class A {\n"
     "    double f(double n) {\n"
     "        if (n < 1) return 1;\n"
     "        return n + this.f(n - 1);\n"
     "    }\n"
     "}\n"
     "function f0(int a, long b, double c) { A x = new A(); A none = null;\n"
     "    return x.f(c) + none.f(c); }\n",
     "f0(0, 0, 2.5)", 2, "exception: this は存在しません"},
    {"a method on null recursing by its bare name",
     "class A {\n"
     "    int g(int n) {\n"
     "        if (n < 1) return 1;\n"
     "        return n + g(n - 1);\n"
     "    }\n"
     "}\n"
     "function f0(int a, long b, double c) { A x = new A(); A none = null;\n"
     "    return x.g(a) + none.g(a); }\n",
     "f0(3, 0, 0.5)", 2, "exception: 未定義シンボル 'g'"},
    {"an instance outlives the function that declared its class",
     "class Base { int v = 1; }\n"
     "function f1(int a) {\n"
     "    class Local extends Base { int w = 4; }\n"
     "    var x = new Local();\n"
     "    x.v = a * 2;\n"
     "    return x;\n"
     "}\n"
     "function f0(int a, long b, double c) { Base o = f1(a); return o.v + a; }\n",
     "f0(5, 0, 0.0)", 1, "value: 15"},
    {"an instance whose class went with its scope, read by compiled code",
     "class Base { int v = 3; }\n"
     "function f1() { class Local extends Base { } return new Local(); }\n"
     "function f0(int a, long b, double c) { Base o = f1(); int n = o.v; o = null; return n + a; "
     "}\n",
     "f0(4, 0, 0.0)", 1, "value: 7"},
    {"an error in a statement over several lines is reported at the operand read last",
     "function f1(int a, int z) {\n"
     "    return a +\n"
     "        (-a /\n"
     "            z);\n"
     "}\n"
     "function f0(int a, long b, double c) {\n"
     "    long n = b *\n"
     "        2 + f1(a,\n"
     "               0);\n"
     "    return n;\n"
     "}\n",
     "f0(3, 4, 0.0)", 2, "exception: 零除算エラー"},
    {"an interpreted caller's position after compiled code that called on",
     "function f0(int a, long b, double c) {\n"
     "    long l0 = (long)(f1(a, b,\n"
     "                        c));\n"
     "    return 0;\n"
     "}\n"
     "function f1(int a, long b, double c) {\n"
     "    return a;\n"
     "}\n",
     "7 / f0(0, 0, 0.5)", 2, "exception: 零除算エラー"},
    // The interpreter converts a return value once the callee's frames are
    // gone: a conversion that fails is the caller's error, at its position.
    {"a failed return conversion raised where a compiled caller calls",
     "function f0(int a, long b, double c) {\n"
     "    var q = 1 +\n"
     "        f1(a, b, c);\n"
     "    return q;\n"
     "}\n"
     "String f1(int a, long b, double c) {\n"
     "    double y = c * 2;\n"
     "    return y;\n"
     "}\n",
     "f0(0, 0, 0.5)", 2, "exception: Number から String へキャストできません"},
    {"a failed return conversion raised where an interpreted caller calls",
     "String f0(int a, long b, double c) {\n"
     "    return c;\n"
     "}\n",
     "1 + f0(0, 0, 0.5)", 1, "exception: Number から String へキャストできません"},
};

TEST(DifferentialRun, EveryWayGivesTheInterpretersText) {
    for (const DifferentialRunProgramCase& c : kCases) {
        SCOPED_TRACE(c.name);
        GeneratedProgram program;
        program.script = c.script;
        program.call = c.call;
        program.functions = c.functions;
        const Comparison result = CompareWays(program, 5000);
        ASSERT_FALSE(result.skipped) << result.runs[0].text;
        if (c.expected) {
            EXPECT_EQ(result.runs[0].text, c.expected);
        }
        EXPECT_EQ(result.difference, "");
        EXPECT_EQ(result.runs[1].compiled, c.functions);
        EXPECT_EQ(result.runs[2].compiled, c.functions);
    }
}

// In the interpreter an integer variable's value is its own integer object,
// which an untyped variable given it holds: the variable's later changes
// show through it. The fuzz target found `var k0 = 2.5; ... long l1 = a;
// k0 = l1; l1 = 0;` giving 0 interpreted and 7 compiled. Compiled code keeps
// such a variable as an integer object of its own and still compiles.
TEST(DifferentialRun, AnUntypedVariableSharesTheIntegerItWasGiven) {
    static const char* const kTypes[] = {"long", "int", "double"};
    static const struct {
        const char* statement;
        const char* value;
    } kUpdates[] = {{"l1 = 0", "0"}, {"l1++", "8"}, {"l1 += 3", "10"}};
    for (const bool global : {true, false}) {
        for (const char* type : kTypes) {
            for (const auto& update : kUpdates) {
                GeneratedProgram program;
                program.script = std::string(global ? "var g = 2.5;\n" : "") +
                                 "function f0(int a, long b, double c) {\n" +
                                 (global ? "" : "    var g = 2.5;\n") + "    " + type +
                                 " l1 = a;\n    g = l1;\n    " + update.statement +
                                 ";\n    return g;\n}\n";
                program.call = "\"\" + f0(7, 0, 0.5)";
                program.functions = 1;
                SCOPED_TRACE(program.script);
                const Comparison result = CompareWays(program, 5000);
                ASSERT_FALSE(result.skipped) << result.runs[0].text;
                EXPECT_EQ(result.runs[0].text, std::string("value: ") + update.value);
                EXPECT_EQ(result.difference, "");
                const bool integer = std::string(type) != "double";
                for (int way = 1; way < 3; ++way) {
                    EXPECT_EQ(result.runs[way].compiled, 1);
                    EXPECT_EQ(result.runs[way].integerObjectBodies, integer ? 1 : 0);
                }
            }
        }
    }
}

// Further ways an integer variable's own object reaches a holder, and ways
// that only read it. `objects`: the compiled bodies that keep integer
// objects; the others keep every integer a machine integer. A conditional
// copies its branch's integer, so a body that hands one on is left to the
// interpreter (`functions` 0).
TEST(DifferentialRun, IntegerObjectsOnlyWhereAHolderMayKeepThem) {
    const struct {
        const char* name;
        const char* script;
        const char* call;
        int functions;
        int objects;
        const char* expected;
    } cases[] = {
        {"a parameter given to a global",
         "var g = 1;\n"
         "function f0(int a, long b, double c) { g = a; a = 0; b = a; return \"\" + g + b; }\n",
         "f0(7, 0, 0.5)", 1, 1, "value: 00"},
        {"a parameter that a direct call passes as a machine integer",
         "function f1(int x) { var h = x; x++; return \"\" + h + x; }\n"
         "function f0(int a, long b, double c) { int n = a; return f1(n) + f1(n + 1) + n; }\n",
         "f1(1) + f0(7, 0, 0.5)", 2, 1, "value: 2288997"},
        {"a boolean given to a local",
         "function f0(int a, long b, double c) {\n"
         "    boolean t = a > 0; var g = t; t = false; return g;\n"
         "}\n",
         "f0(7, 0, 0.5)", 1, 1, "value: false"},
        {"the results of ++ and of an assignment",
         "function f0(int a, long b, double c) {\n"
         "    long l1 = a; var g = ++l1; var h = (l1 = 3); l1 += 2; return \"\" + g + h;\n"
         "}\n",
         "f0(7, 0, 0.5)", 1, 1, "value: 55"},
        {"an argument of an untyped parameter the callee steps",
         "function f0(int a, long b, double c) { int n = a; f1(n); f1(n); return n; }\n"
         "function f1(x) { x++; return 0; }\n",
         "f0(7, 0, 0.5)", 2, 1, "value: 9"},
        {"the identity of the integer an untyped variable holds",
         "function f0(int a, long b, double c) {\n"
         "    int n = a; var g = n; return \"\" + (g === n) + (n !== g) + (n === 7);\n"
         "}\n",
         "f0(7, 0, 0.5)", 1, 1, "value: truefalsefalse"},
        {"the identity of a member's integer",
         "class K { int w = 3; }\n"
         "function f0(int a, long b, double c) {\n"
         "    K k = new K(); return \"\" + (k.w === k.w) + (k.w === 3) + (k.w == 3);\n"
         "}\n",
         "f0(7, 0, 0.5)", 1, 0, "value: truefalsetrue"},
        {"a member of a hash map",
         "function f0(int a, long b, double c) {\n"
         "    int n = a; var m = {k: 0}; m.k = n; n *= 2; return m.k;\n"
         "}\n",
         "f0(7, 0, 0.5)", 0, 0, "value: 14"},
        {"a conditional's branch",
         "function f0(int a, long b, double c) {\n"
         "    long l1 = a; var g = a > 0 ? l1 : b; l1 = 0; return g;\n"
         "}\n",
         "f0(7, 0, 0.5)", 0, 0, "value: 0"},
        {"reads, operators, typed parameters and returns",
         "function f0(int a, long b, double c) {\n"
         "    int n = a; long l1 = b; double s = 0; var g = 2;\n"
         "    s += n; g = \"\" + n + l1; l1 = f1(n, l1) + n; n++;\n"
         "    if (n == g) return 0;\n"
         "    return \"\" + s + g + f2(l1) + (n < l1) + n;\n"
         "}\n"
         "function f1(int x, long y) { x += 1; return x + y; }\n"
         "function f2(long x) { return x; }\n",
         "f0(7, 5, 0.5)", 3, 0, "value: 77520true8"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        GeneratedProgram program;
        program.script = c.script;
        program.call = c.call;
        program.functions = c.functions;
        const Comparison result = CompareWays(program, 5000);
        ASSERT_FALSE(result.skipped) << result.runs[0].text;
        EXPECT_EQ(result.runs[0].text, c.expected);
        EXPECT_EQ(result.difference, "");
        for (int way = 1; way < 3; ++way) {
            EXPECT_EQ(result.runs[way].compiled, c.functions);
            EXPECT_EQ(result.runs[way].integerObjectBodies, c.objects);
        }
    }
}

// `count` bytes of a linear congruential sequence from the seed, the last
// made `residue` modulo 8.
std::string MixedBytes(std::size_t count, std::uint32_t seed, unsigned residue = 5) {
    std::string bytes(count, '\0');
    for (char& byte : bytes) {
        seed = seed * 1103515245u + 12345u;
        byte = static_cast<char>((seed >> 16) & 0xFF);
    }
    bytes.back() = static_cast<char>((static_cast<unsigned char>(bytes.back()) & ~7u) | residue);
    return bytes;
}

// The generator's programs from fixed bytes parse and run the same three ways.
TEST(DifferentialRun, GeneratedProgramsAgree) {
    const std::string inputs[] = {
        std::string(), std::string(64, '\x07'),
        "the quick brown fox jumps over the lazy dog 0123456789",
        std::string("\x03\x05\x04\x01\x02\x09\x06\x08\x00\x07\x03\x03", 12),
        // Found by the fuzz target: functions called last to first, whose
        // calls of later functions go to their pair entries.
        std::string("\x4a\xeb\xe8\x59\xc9\xb3\xdd\x38\xb8\x29\xe9\x40\x18\x68\xab\x7d\x9e\x68\x5b"
                    "\x48\x60\xb1\xda\xda\xda\xda\xda\xda\xda\xda\xda\xda\xda\xda\xda\xda\xda\xda"
                    "\xda\xda\xda\xda\xda\xda\xda\xda\xda\xda\xda\xda\xda\xda\xda\xda\xda\xda\xda"
                    "\xda\xda\xda\xda\xda\xda\xda"
                    "\xda\xda\xda\xda\xda\xda\xda\xda\xda\xda\xda\xda\xda\xda\xda\xda\xda\xbd\xd1"
                    "\x6b\xad\xaf",
                    86),
        // Ends in 5 modulo 8: globals met by number operations, whose
        // reads go as number pairs.
        MixedBytes(320, 56),
        // Found by the fuzz target (its seed global_given_a_long): k1 = l0
        // gives the global l0's own integer, which l0-- then changes.
        std::string("\xac\x0b\xde\x5d\xf3\x03\x8a\x7c\x49\x73\x15\xd6\x97\x68\xec\x04\x48\x2d\x5b"
                    "\x11\xe8\xcc\x0f\xcc\x13\xe3\xc3\x1f\x7f\x47\x75\x9c\x03\xfd\xb5\x04\x18\xb6"
                    "\xe7\x4d\x7a\xdf\x2f\x61\x32\x79\x51\x12\xf7\xed\x91\x1e\x4b\x3a\xdb\x27\xff"
                    "\xe1\x20\x1f\x31\xa5\x60\x5b\x98\x67\xa9\xc1\x92\x9a\x61\xd4\x8d\xfe\x06\x2b"
                    "\x9d\xc5\x7c\x5a\xab\xb0\x4e\x5f\x06\x29\xdd\xa8\xdc\x89\x80\x51\xb0\x15\xbd"
                    "\xb0\x08\x3c\xa5\xf0\xc2\xab\x6a\x28\xf0\xde\x3f\x38\x75\x6c\x9d\x68\x8a\xbb"
                    "\x8e\x4d\xc0\x01\xd9\x88\x61\xa1\xdc\x3b\xc8\xf8\xeb\xb8\xcb\x25\x86\x5d\x83"
                    "\x9a\x9a\xae\xa2\x24\x70\xbb\xd5\xe6\xd8\xe5\x11\x70\x3d\x1a\x52\x25",
                    150),
        // End in 2 modulo 8: methods, some called on null, whose bodies
        // use `this` and its member, and call the global gw, which reads
        // the member through the caller's current `this` (the last two
        // raised "this は存在しません" compiled where the interpreter read
        // it, until compiled calls handed on the current `this`).
        MixedBytes(2000, 30, 2), MixedBytes(2000, 6, 2), MixedBytes(2000, 4, 2),
        MixedBytes(2000, 18, 2),
        // Ends in 6 modulo 8: the host replaces functions as they run;
        // compiled callers then call the new ones through the script
        // machine (from the fuzz target's corpus).
        std::string("\xa9\x19\x8e\xd4\x05\x69\xa4\xde\xe8\x43\x35\x1c\xc1\x05\xc7\xab\x44\xf1\x03"
                    "\x75\xa6\x02\x21\x4f\x72\xf8\x21\x49\x9c\xd4\xde\x9d\x63\xe3\x5a\x19\x8e\xd4"
                    "\x05\x69\xa4\xde\xe8\x43\x35\x1c\xc1\x17\xc7\xab\x04\xf1\x03\x75\xa6\x02\x21"
                    "\x4f\x72\xf8\x21\x49\x9c\x21\x4f\x72\xf8\xd4\x21\x49\x9c\xd4\xde\x9d\x63\xe3"
                    "\x5a\x19\x8e\xd4\x05\x69\xd5\xd5\xd5\xd5\xd5\xd5\xd5\xd5\xd5\xd5\xd5\xd5\xd5"
                    "\xd5\xd5\xd5\xd5\x60\x60\x60\x60\x60\x60\x60\x60\x60\x60\x60\x60\x60\x60\x60"
                    "\x60\x60\xa9\x19\x8e\xd4\x05\x69\xa4\xde\xe8\x43\x36\x1c\xc1\x05\xc7\xab\x44"
                    "\xf1\x03\x75\xa6\x02\x21\x4f\x72\xf8\x21\x49\x9c\xd4\xde\x9d\x63\xe3\x5a\x19"
                    "\x8e\x66",
                    154)};
    int pairBodies = 0;
    int pairParameterBodies = 0;
    int pairEntryCalls = 0;
    int memberPairReads = 0;
    for (const std::string& bytes : inputs) {
        const GeneratedProgram program = differential_test::GenerateProgram(
            reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
        SCOPED_TRACE(program.script);
        const Comparison result = CompareWays(program, 5000);
        ASSERT_FALSE(result.skipped) << result.runs[0].text;
        EXPECT_EQ(result.difference, "");
        EXPECT_EQ(result.runs[1].pairBodies, result.runs[2].pairBodies);
        pairBodies += result.runs[1].pairBodies;
        pairParameterBodies += result.runs[1].pairParameterBodies;
        pairEntryCalls += result.runs[1].pairEntryCalls;
        memberPairReads += result.runs[1].memberPairReads;
    }
    // The generator's number locals and its double parameter reach the
    // pair code, not only its refusals.
    EXPECT_GT(pairBodies, 0);
    EXPECT_GT(pairParameterBodies, 0);
    EXPECT_GT(pairEntryCalls, 0) << "no call went through a pair entry";
    EXPECT_GT(memberPairReads, 0) << "no member read went as a pair";
}

}  // namespace
