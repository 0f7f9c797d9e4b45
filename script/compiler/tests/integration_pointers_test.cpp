// Programs with typed pointers and structures run three ways (interpreted,
// compiled to bytecode, compiled on to native code): equal results and
// messages, every object and pointer mapper released. Pointers and
// structures are made by interpreted code and handed to the compiled
// functions as arguments.
#include <gtest/gtest.h>

#include <string>

#include "runtime/object/runtime_startup.h"
#include "script/compiler/tests/support/three_way_world.h"

namespace {

using three_way::ProgramCase;

// Results pack several reads into one number, so a changed digit points at the step that broke. In
// the first row the elements are 1, 4, 7, 10, 13: the weighted sum is 135, then 10 and 13 are
// appended, then 10 + 4 = 14 and 7 + 10 = 17, giving 1360131417. Narrow cells wrap when stored: 1
// - 40000 = -39999 becomes 25537 in an Int16 cell, and 128 becomes -128 in an Int8 cell. The int
// sums of the byte row wrap at 32 bits as well.
const ProgramCase kPointerPrograms[] = {
    {"ElementsAndArithmetic",
     "function fill(Int32Pointer p, int n) { for (int i = 0; i < n; i++) p[i] = i * 3 + 1; }\n"
     "function walk(Int32Pointer p, int n) {\n"
     "    int s = 0;\n"
     "    Int32Pointer q = p;\n"
     "    for (int i = 0; i < n; i++) { s += q[0] * (i + 1); q++; }\n"
     "    q -= 2;\n"
     "    s = s * 10 + q[0];\n"
     "    q += 1;\n"
     "    s = s * 100 + q[0];\n"
     "    Int32Pointer r = p + 2;\n"
     "    s = s * 100 + r[1] + (r - 1)[0];\n"
     "    int k = 1;\n"
     "    s = s * 100 + (p + k)[k] + p[k + 2];\n"
     "    --q;\n"
     "    return s + \",\" + q[0] + \",\" + (q - k)[0];\n"
     "}\n"
     "function run() { Int32Pointer p = new Int32Pointer(5); fill(p, 5); return walk(p, 5); }\n",
     "1360131417,10,7", "fill walk"},
    {"ElementUpdates",
     "function bump(Int16Pointer p, int n) {\n"
     "    for (int i = 0; i < n; i++) { p[i] += i; p[i]++; }\n"
     "    p[0] -= 40000;\n"
     "    int j = 1;\n"
     "    ++p[j];\n"
     "    int old = p[j]--;\n"
     "    return old + \",\" + p[0] + \",\" + p[1] + \",\" + p[2];\n"
     "}\n"
     "function run() { Int16Pointer p = new Int16Pointer(3); return bump(p, 3); }\n",
     "3,25537,2,3", "bump"},
    {"BytePointers",
     "function bytes(Uint8Pointer u, Int8Pointer s, int n) {\n"
     "    for (int i = 0; i < n; i++) { u[i] = 250 + i; s[i] = 126 + i; }\n"
     "    int a = 0;\n"
     "    for (int i = 0; i < n; i++) a = a * 1000 + u[i];\n"
     "    int b = 0;\n"
     "    Int8Pointer t = s;\n"
     "    for (int i = 0; i < n; i++) { b = b * 1000 + t[0]; t++; }\n"
     "    return a + \",\" + b;\n"
     "}\n"
     "function run() { return bytes(new Uint8Pointer(4), new Int8Pointer(4), 4); }\n",
     "1143149085,1572820289", "bytes"},
    {"Comparisons",
     "function compare(Float64Pointer p, Float64Pointer q) {\n"
     "    int s = (p == q ? 1 : 0) * 10 + (p != q ? 1 : 0);\n"
     "    s = s * 10 + (p + 1 == q + 1 ? 1 : 0);\n"
     "    Float64Pointer r = p;\n"
     "    r++;\n"
     "    if (r == p + 1) s = s * 10 + 1; else s = s * 10;\n"
     "    if (r != p) s = s * 10 + 1; else s = s * 10;\n"
     "    if (!p) s = s * 10 + 1; else s = s * 10;\n"
     "    if (p == null) s = s * 10 + 1; else s = s * 10;\n"
     "    return s;\n"
     "}\n"
     "function run() {\n"
     "    Float64Pointer p = new Float64Pointer(3);\n"
     "    return compare(p, p) + \"|\" + compare(p, new Float64Pointer(3));\n"
     "}\n",
     "1011100|101100", "compare"},
    {"DoublesAndLongs",
     "function mix(Float64Pointer d, Int64Pointer l, Float32Pointer f, int n) {\n"
     "    long one = 1;\n"
     "    for (int i = 0; i < n; i++) { d[i] = i / 4.0; l[i] = one << (40 + i); f[i] = d[i] + 0.1; "
     "}\n"
     "    double s = 0;\n"
     "    long t = 0;\n"
     "    for (int i = 0; i < n; i++) { s += d[i] * f[i]; t += l[i]; }\n"
     "    return s + \",\" + t;\n"
     "}\n"
     "function run() {\n"
     "    return mix(new Float64Pointer(3), new Int64Pointer(3), new Float32Pointer(3), 3);\n"
     "}\n",
     "0.38750001,7696581394432", "mix"},
    {"MadeInCompiledCode",
     "function run() {\n"
     "    Int32Pointer p = new Int32Pointer(4);\n"
     "    for (int i = 0; i < 4; i++) p[i] = i * i;\n"
     "    Int32Pointer q = p + 1;\n"
     "    int s = 0;\n"
     "    while (q != p + 3) { s = s * 10 + q[0]; q++; }\n"
     "    Int32Pointer end = q;\n"
     "    int n = 0;\n"
     "    for (q = p + 1; q != end; ++q) n++;\n"
     "    return s + \",\" + n + \",\" + (q == end ? 1 : 0) + \",\" + end[0];\n"
     "}\n",
     "14,2,1,9", "run"},
};

// FieldsOfEveryKind stores values too large for their fields and expects the low bits: 300 becomes
// 44 in the boolean, 200 becomes -56 in the byte, 70000 becomes 4464 in the char, and 5000000000
// becomes 705032704 in the int. Where a text stands to the left, + joins instead of adding, so 5
// and 0 in the first row give 50, and 4, 5, 6 in the nested row give 456.
const ProgramCase kStructurePrograms[] = {
    {"MadeInCompiledCode",
     "struct In { short a; short b; }\n"
     "struct Pt { int x; In in; int v[2]; }\n"
     "function run() {\n"
     "    Pt pts = new Pt(3);\n"
     "    for (int i = 0; i < 3; i++) { pts[i].x = i + 1; pts[i].in.b = 10 * i; pts[i].v[1] = -i; "
     "}\n"
     "    int s = 0;\n"
     "    for (int i = 0; i < 3; i++) s = s * 100 + pts[i].x * 10 + pts[i].in.b + pts[i].v[1];\n"
     "    Pt one = new Pt();\n"
     "    one.in.a = 5;\n"
     "    return s + \",\" + one.in.a + one.x;\n"
     "}\n",
     "102948,50", "run"},
    {"FieldsOfEveryKind",
     "struct All { boolean flag; byte i8; char u16; short i16; int i32; long i64;"
     " float f32; double f64; }\n"
     "function set(All a) {\n"
     "    a.flag = 300; a.i8 = 200; a.u16 = 70000; a.i16 = -40000; a.i32 = 5000000000;\n"
     "    long one = 1;\n"
     "    a.i64 = one << 50; a.f32 = 1.1; a.f64 = 2.2;\n"
     "}\n"
     "function get(All a) {\n"
     "    return \"\" + a.flag + \",\" + a.i8 + \",\" + a.u16 + \",\" + a.i16 + \",\" + a.i32 + "
     "\",\""
     " + a.i64 + \",\" + (a.f32 * 10) + \",\" + a.f64;\n"
     "}\n"
     "function update(All a) { a.i8++; a.i32 += 7; --a.i16; a.f64 *= 2; return a.i8; }\n"
     "function run() { All a = new All(); set(a); String s = get(a); update(a);"
     " return s + \"|\" + get(a); }\n",
     "44,-56,4464,25536,705032704,1125899906842624,11.000000238,2.2|44,-55,4464,25535,705032711,"
     "1125899906842624,11.000000238,4.4",
     "set get update"},
    {"NestedAndEmbedded",
     "struct Inner { short a; short b; }\n"
     "struct Outer { int head; Inner in; int arr[3]; Inner pairs[2]; }\n"
     "function fill(Outer o) {\n"
     "    o.head = 1; o.in.a = 2; o.in.b = 3;\n"
     "    for (int i = 0; i < 3; i++) o.arr[i] = 10 * (i + 1);\n"
     "    o.pairs[0].a = 4; o.pairs[1].b = 5;\n"
     "    int k = 1;\n"
     "    o.pairs[k].a = 6;\n"
     "}\n"
     "function sum(Outer o) {\n"
     "    int s = o.head + o.in.a * 10 + o.in.b * 100;\n"
     "    for (int i = 0; i < 3; i++) s += o.arr[i] * 1000;\n"
     "    return s + \",\" + o.pairs[0].a + o.pairs[1].b + o.pairs[1].a + \",\" + o.arr[2];\n"
     "}\n"
     "function run() { Outer o = new Outer(); fill(o); return sum(o); }\n",
     "60321,456,30", "fill sum"},
    {"StructureArrays",
     "struct P { int x = 3; int y = 4; }\n"
     "function total(P ps, int n) {\n"
     "    int s = 0;\n"
     "    for (int i = 0; i < n; i++) { ps[i].x += i; s += ps[i].x * 10 + ps[i].y; }\n"
     "    return s + \",\" + ps[2].x;\n"
     "}\n"
     "function run() { P ps = new P(3); return total(ps, 3); }\n",
     "132,5", "total"},
    {"MethodsReadTheirFields",
     "struct M {\n"
     "    int v = 2; double w = 0.5;\n"
     "    function int twice() { return v * 2; }\n"
     "    function double scaled(int k) { v += k; return v * w; }\n"
     "}\n"
     "function run() { M m = new M(); int t = m.twice(); return t + \",\" + m.scaled(4) +"
     " \",\" + m.v; }\n",
     "4,3.,6", "M.twice M.scaled"},
};

// Empty on purpose, as all behaviour is in the base. The plain TEST below uses the same name, but
// gtest runs the table under Pointers/PointerIntegration, so the two do not clash.
class PointerIntegration : public three_way::CaseSuite<ProgramCase> {};

// A second fixture over the same base, so that structure programs are reported and filtered apart
// from pointer programs.
class StructureIntegration : public three_way::CaseSuite<ProgramCase> {};

TEST_P(PointerIntegration, SameResultAllThreeWays) {
    three_way::ExpectSameThreeWays(GetParam());
}

TEST_P(StructureIntegration, SameResultAllThreeWays) {
    three_way::ExpectSameThreeWays(GetParam());
}

// A step far past the range (an index whose scaled value passes 2^32, or
// an offset below 0) must fault, never reach the buffer of the pointer made
// next: the interpreter refuses both with an error, compiled code faults
// on the access. The pointer counts stay balanced either way.
TEST(PointerIntegration, StepsOutOfTheRangeFaultInsteadOfReachingAnotherBuffer) {
    // Needed before any World is made, since this TEST does not go through the fixture.
    ASSERT_TRUE(SSystem::InitializeRuntime());
    // The parameter other is never read; passing b merely keeps a second pointer in play during
    // the call. b is made right after a and marked with 77 and 78, while a stays all zero. In
    // back, q += 0 steps by nothing from a pointer that may already be out of range, and that step
    // must not make it valid again.
    const char* script =
        "function peek(Int32Pointer p, Int32Pointer other, int k) { return p[k]; }\n"
        "function back(Int32Pointer p, Int32Pointer other, int k) {\n"
        "    Int32Pointer q = p - k;\n"
        "    q += 0;\n"
        "    return q[0];\n"
        "}\n"
        "function near(Int32Pointer p, Int32Pointer other, int k) {\n"
        "    Int32Pointer q = p + k;\n"
        "    return q[3];\n"
        "}\n"
        "var a = new Int32Pointer(4);\n"
        "var b = new Int32Pointer(4);\n"
        "b[0] = 77; b[3] = 78;\n";
    for (three_way::Way way :
         {three_way::Way::kInterpreted, three_way::Way::kCompiled, three_way::Way::kJit}) {
        three_way::World world(way);
        SCOPED_TRACE(three_way::WayName(way));
        // Loading also runs the top-level statements, so a and b exist in this world before the
        // first call.
        ASSERT_TRUE(world.Load(script, "steps"));
        // The first calls compile the functions and fill the caches.
        EXPECT_EQ(world.Call("peek(a, b, 0) + back(a, b, 0) + near(a, b, 0)"), "0");
        // With 4-byte elements, offsets cut to 32 bits would land inside a again: 1073741824 * 4
        // is 2^32 and wraps to 0, and -1073741821 * 4 wraps to 12, which is a[3]. near(a, b,
        // 1073741823) wraps to -4, and q[3] adds 12, which gives a[2]. Such reads would return 0
        // without complaint, so the scaled offset must keep its full width. back(a, b, 1) is the
        // plain case of one element before the start.
        for (const char* call :
             {"peek(a, b, 1073741824)", "peek(a, b, -1073741821)", "back(a, b, 1)",
              "back(a, b, -1073741824)", "near(a, b, 1073741823)", "near(a, b, 1073741822)"}) {
            // The world is kept across these calls, so each refusal must also leave it fit for the
            // next one.
            three_way::ExpectRefusedInPlace(world, call);
        }
        // Interpreted code refuses these steps too, so without this check a function that was
        // never compiled would pass unnoticed.
        if (way != three_way::Way::kInterpreted) {
            EXPECT_TRUE(world.IsCompiled("peek"));
            EXPECT_TRUE(world.IsCompiled("back"));
            EXPECT_TRUE(world.IsCompiled("near"));
        }
    }
}

// A new row in the table becomes a test by itself. gtest requires the names that CaseName produces
// to be unique within one instantiation and limited to letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Pointers, PointerIntegration, testing::ValuesIn(kPointerPrograms),
                         three_way::CaseName());
// Bound to the other fixture, so a structure row may reuse a pointer row's name;
// MadeInCompiledCode occurs in both tables.
INSTANTIATE_TEST_SUITE_P(Structures, StructureIntegration, testing::ValuesIn(kStructurePrograms),
                         three_way::CaseName());

}  // namespace
