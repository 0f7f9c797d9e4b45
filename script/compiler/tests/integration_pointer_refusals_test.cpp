// Bad uses of typed pointers and structures run three ways (interpreted,
// compiled to bytecode, compiled on to native code): compiled code refuses
// each access the interpreter refuses, with the interpreter's message (and
// exception class) at the same line, and otherwise computes what the
// interpreter computes.
#include <gtest/gtest.h>

#include <string>

#include "runtime/object/runtime_startup.h"
#include "script/builtins/exception.h"
#include "script/compiler/compiler.h"
#include "script/compiler/tests/support/three_way_world.h"

namespace {

using three_way::ProgramCase;

// Elements of typed pointers: an index one past the last element, further
// on, negative, through a null pointer; reads, writes and updates.
const ProgramCase kElementRefusals[] = {
    {"OnePastTheEnd",
     "function get(Int32Pointer p, int k) {\n"
     "    return p[k];\n"
     "}\n"
     "function run() { return get(new Int32Pointer(4), 4); }\n",
     "null | 指標が範囲外です @ 2", "get"},
    {"FurtherOn",
     "function get(Int32Pointer p, int k) {\n"
     "    return p[k];\n"
     "}\n"
     "function run() { return get(new Int32Pointer(4), 9); }\n",
     "null | 指標が範囲を超えています @ 2", "get"},
    {"NegativeFromAMovedPointer",
     "function get(Int32Pointer p, int k) {\n"
     "    Int32Pointer q = p + 2;\n"
     "    return q[k];\n"
     "}\n"
     "function run() { return get(new Int32Pointer(4), -1); }\n",
     "null | 指標が範囲を超えています @ 3", "get"},
    {"NegativeConstant",
     "function get(Int32Pointer p) {\n"
     "    Int32Pointer q = p + 2;\n"
     "    int s = q[1];\n"
     "    return s + q[-1];\n"
     "}\n"
     "function run() { return get(new Int32Pointer(4)); }\n",
     "null | 指標が範囲を超えています @ 4", "get"},
    {"WriteOnePastTheEnd",
     "function put(Int16Pointer p, int k) {\n"
     "    p[0] = 1;\n"
     "    p[k] = 2;\n"
     "    return 0;\n"
     "}\n"
     "function run() { return put(new Int16Pointer(3), 3); }\n",
     "null | 指標が範囲外です @ 3", "put"},
    {"UpdatePastTheEnd",
     "function bump(Int32Pointer p, int k) {\n"
     "    p[k] += 1;\n"
     "    p[k + 1]++;\n"
     "    return p[k];\n"
     "}\n"
     "function run() { return bump(new Int32Pointer(2), 1); }\n",
     "null | 指標が範囲外です @ 3", "bump"},
    {"ReachedAndDropped",
     "struct S { int x; }\n"
     "function drop(Int32Pointer p, S s) {\n"
     "    p[1];\n"
     "    s.x;\n"
     "    p[2];\n"
     "    return 1;\n"
     "}\n"
     "function run() { return drop(new Int32Pointer(2), new S()); }\n",
     "null | 指標が範囲外です @ 5", "drop"},
    {"ObjectsInFlightAreReleased",
     "struct S { int x; }\n"
     "function late(Int32Pointer p, S s, int k) {\n"
     "    Int32Pointer q = p + 1;\n"
     "    return \"a\" + p.length() + s.x + q[k] + \"b\";\n"
     "}\n"
     "function run() { return late(new Int32Pointer(2), new S(), 1); }\n",
     "null | 指標が範囲外です @ 4", "late"},
    {"ThroughNull",
     "function get(Int32Pointer p) {\n"
     "    return p[0];\n"
     "}\n"
     "function run() { Int32Pointer p = null; return get(p); }\n",
     "null | 指標が範囲外です @ 2", "get"},
    // The element is refused before the value is computed (and before its
    // calls and messages).
    {"RefusedBeforeTheValue",
     "function mark(Int32Pointer q) { q[0] = 9; return 1; }\n"
     "function put(Int32Pointer p, Int32Pointer q, int k) {\n"
     "    p[k] = mark(q);\n"
     "    return 0;\n"
     "}\n"
     "function run() {\n"
     "    Int32Pointer q = new Int32Pointer(1);\n"
     "    try { put(new Int32Pointer(2), q, 10); } catch (e) { return q[0] + \":\" + e; }\n"
     "    return q[0];\n"
     "}\n",
     "0:指標が範囲を超えています", "put"},
    {"RefusedBeforeTheValueOfAConstantIndex",
     "function mark(Int32Pointer q) { q[0] = 9; return 1; }\n"
     "function put(Int32Pointer p, Int32Pointer q) {\n"
     "    p[1] += mark(q);\n"
     "    p[2] = mark(q);\n"
     "    return 0;\n"
     "}\n"
     "function run() {\n"
     "    Int32Pointer q = new Int32Pointer(1);\n"
     "    try { put(new Int32Pointer(2), q); } catch (e) { return q[0] + \":\" + e; }\n"
     "    return q[0];\n"
     "}\n",
     "9:指標が範囲外です", "mark put"},
    {"RefusedBeforeTheValuesMessage",
     "function put(Int32Pointer p, int k, int d) {\n"
     "    p[k] = 1 / d;\n"
     "    return 0;\n"
     "}\n"
     "function run() { return put(new Int32Pointer(2), 7, 0); }\n",
     "null | 指標が範囲を超えています @ 2", "put"},
    {"ConstantPastTheEndInCompiledCode",
     "function run() {\n"
     "    Uint8Pointer p = new Uint8Pointer(3);\n"
     "    p[2] = 7;\n"
     "    return p[2] + p[3];\n"
     "}\n",
     "null | 指標が範囲外です @ 4", "run"},
};

// Structures: fields of a null structure, elements out of range (read or
// not), pointer fields of a null structure.
const ProgramCase kStructureRefusals[] = {
    {"FieldOfNull",
     "struct S { int x; short y; }\n"
     "function get(S s) {\n"
     "    return s.y;\n"
     "}\n"
     "function run() { S s = null; return get(s); }\n",
     "null | 不正な構造体ポインタのメンバ参照です @ 3", "get"},
    {"FieldOfNullWritten",
     "struct S { int x; short y; }\n"
     "function put(S s) {\n"
     "    s.x = 5;\n"
     "    return 0;\n"
     "}\n"
     "function run() { S s = null; return put(s); }\n",
     "null | 不正な構造体ポインタのメンバ参照です @ 3", "put"},
    {"ElementOnePastTheEnd",
     "struct S { int x; short y; }\n"
     "function get(S ss, int k) {\n"
     "    return ss[k].y;\n"
     "}\n"
     "function run() { return get(new S(3), 3); }\n",
     "null | 指標が範囲外です @ 3", "get"},
    {"ElementFurtherOn",
     "struct S { int x; short y; }\n"
     "function get(S ss, int k) {\n"
     "    return ss[k].y;\n"
     "}\n"
     "function run() { return get(new S(3), 4); }\n",
     "null | 指標が範囲を超えています @ 3", "get"},
    {"ElementNeverRead",
     "struct S { int x; short y; }\n"
     "function take(S ss, int k) {\n"
     "    S e = ss[k];\n"
     "    return 1;\n"
     "}\n"
     "function run() { return take(new S(3), 3); }\n",
     "null | 指標が範囲外です @ 3", "take"},
    // A window shorter than the structure (the rest of a buffer that is no
    // whole number of structures) refuses every member, even one inside.
    {"FieldOfAShortWindow",
     "struct S { int x; int y; }\n"
     "function get(S s) {\n"
     "    S u = s + 1;\n"
     "    return u.x;\n"
     "}\n"
     "function run() { var b = new Uint8Pointer(12).getBuffer(); return get(new S(b)); }\n",
     "null | 不正な構造体ポインタのメンバ参照です @ 4", "get"},
    {"FieldOfAShortWindowWritten",
     "struct S { int x; int y; }\n"
     "function put(S u) {\n"
     "    u.x = 1;\n"
     "    return 0;\n"
     "}\n"
     "function run() { var b = new Uint8Pointer(12).getBuffer(); S s = new S(b);"
     " return put(s + 1); }\n",
     "null | 不正な構造体ポインタのメンバ参照です @ 3", "put"},
    {"FieldAtTheEnd",
     "struct S { int x; int y; }\n"
     "function get(S s) {\n"
     "    S u = s + 2;\n"
     "    return u.y;\n"
     "}\n"
     "function run() { return get(new S(2)); }\n",
     "null | 不正な構造体ポインタのメンバ参照です @ 4", "get"},
    // Assigned to a variable of its class, a short window gives null; a
    // whole one keeps its window (and counts whole structures).
    {"ShortWindowAssignedIsNull",
     "struct S { int x; int y; }\n"
     "function take(S s) {\n"
     "    S t = new S();\n"
     "    t = s;\n"
     "    S u = new S();\n"
     "    u = s + 1;\n"
     "    return (t == null) + \",\" + t.length() + \",\" + (u == null);\n"
     "}\n"
     "function run() { var b = new Uint8Pointer(12).getBuffer(); return take(new S(b)); }\n",
     "false,1,true", "take"},
    {"NestedFieldOfNull",
     "struct In { short a; short b; }\n"
     "struct Out { int head; In in; int arr[2]; }\n"
     "function take(Out o) {\n"
     "    In i = o.in;\n"
     "    return 1;\n"
     "}\n"
     "function run() { Out o = null; return take(o); }\n",
     "null | 不正な構造体ポインタのメンバ参照です @ 4", "take"},
    {"ArrayFieldOfNull",
     "struct Out { int head; int arr[2]; }\n"
     "function get(Out o) {\n"
     "    return o.arr[0];\n"
     "}\n"
     "function run() { Out o = null; return get(o); }\n",
     "null | 不正な構造体ポインタのメンバ参照です @ 3", "get"},
};

// Pointers moved out of their buffer's window by +, -, += and -=, forward
// by a negative count; -- at the start stays there.
const ProgramCase kStepRefusals[] = {
    {"AddPastTheEnd",
     "function step(Int32Pointer p, int k) {\n"
     "    Int32Pointer q = p + k;\n"
     "    return 1;\n"
     "}\n"
     "function run() { return step(new Int32Pointer(4), 5); }\n",
     "null | + 演算子は評価されませんでした @ 2", "step"},
    {"AddConstantPastTheEnd",
     "function step(Int32Pointer p) {\n"
     "    Int32Pointer q = p + 4;\n"
     "    q = p + 5;\n"
     "    return 1;\n"
     "}\n"
     "function run() { return step(new Int32Pointer(4)); }\n",
     "null | + 演算子は評価されませんでした @ 3", "step"},
    {"AddNegative",
     "function step(Int32Pointer p, int k) {\n"
     "    Int32Pointer q = p + 2;\n"
     "    q = q + k;\n"
     "    return 1;\n"
     "}\n"
     "function run() { return step(new Int32Pointer(4), -1); }\n",
     "null | + 演算子は評価されませんでした @ 3", "step"},
    {"SubtractBeforeTheStart",
     "function step(Int32Pointer p, int k) {\n"
     "    Int32Pointer q = p + 1;\n"
     "    q = q - k;\n"
     "    return 1;\n"
     "}\n"
     "function run() { return step(new Int32Pointer(4), 2); }\n",
     "null | - 演算子は評価されませんでした @ 3", "step"},
    {"AddAssignPastTheEnd",
     "function step(Int32Pointer p) {\n"
     "    p += 3;\n"
     "    p += 2;\n"
     "    return 1;\n"
     "}\n"
     "function run() { return step(new Int32Pointer(4)); }\n",
     "null | += 演算子は評価されませんでした @ 3", "step"},
    {"SubtractAssignBeforeTheStart",
     "function step(Int32Pointer p, int k) {\n"
     "    p += 1;\n"
     "    p -= k;\n"
     "    return 1;\n"
     "}\n"
     "function run() { return step(new Int32Pointer(4), 2); }\n",
     "null | -= 演算子は評価されませんでした @ 3", "step"},
    {"StepsInsideTheWindow",
     "function step(Int32Pointer p, int k) {\n"
     "    Int32Pointer q = p + k;\n"
     "    q = q - k;\n"
     "    q += k;\n"
     "    q -= 0;\n"
     "    q = q + 0;\n"
     "    q--;\n"
     "    return (q == p + 3 ? 1 : 0) + \",\" + q[0];\n"
     "}\n"
     "function run() { Int32Pointer p = new Int32Pointer(4); p[3] = 9; return step(p, 4); }\n",
     "1,9", "step"},
    {"BackFromAWindowFurtherOn",
     "function back(Int32Pointer q, int k) {\n"
     "    Int32Pointer r = q - k;\n"
     "    r--;\n"
     "    return r[0] + \",\" + (q - 1)[0] + \",\" + r.getOffset() + \",\" + q.length();\n"
     "}\n"
     "function run() { Int32Pointer p = new Int32Pointer(4); p[0] = 3; p[1] = 5;"
     " return back(p + 2, 1); }\n",
     "3,5,0,2", "back"},
    {"BackPastTheBufferStart",
     "function back(Int32Pointer q, int k) {\n"
     "    Int32Pointer r = q - k;\n"
     "    return 1;\n"
     "}\n"
     "function run() { Int32Pointer p = new Int32Pointer(4); return back(p + 2, 3); }\n",
     "null | - 演算子は評価されませんでした @ 2", "back"},
    {"DecrementStaysAtTheStart",
     "function back(Int32Pointer p) {\n"
     "    Int32Pointer q = p;\n"
     "    q--;\n"
     "    q--;\n"
     "    return (q == p ? 1 : 0) + \",\" + q[0];\n"
     "}\n"
     "function run() { Int32Pointer p = new Int32Pointer(2); p[0] = 5; return back(p); }\n",
     "1,5", "back"},
};

// The pointer at the very end of its buffer: `p + n`, `q++` and a window
// made there all keep their place.
const ProgramCase kEndOfBuffer[] = {
    {"StepsAndIncrementsMeet",
     "function ends(Int32Pointer p) {\n"
     "    Int32Pointer q = p;\n"
     "    for (int i = 0; i < 4; i++) q++;\n"
     "    Int32Pointer e = p + 4;\n"
     "    return (q == e ? 1 : 0) + \",\" + (e - 4 == p ? 1 : 0) + \",\" + e.getOffset() + \",\""
     " + q.getOffset() + \",\" + e.length();\n"
     "}\n"
     "function run() { return ends(new Int32Pointer(4)); }\n",
     "1,1,16,16,0", "ends"},
    {"ReturnedToTheInterpreter",
     "function end(Int32Pointer p) { Int32Pointer q = p + 4; return q; }\n"
     "function run() { Int32Pointer p = new Int32Pointer(4); var e = end(p);"
     " return e.getOffset() + \",\" + (e == p + 4) + \",\" + (e - 1 == p + 3); }\n",
     "16,true,true", "end"},
};

// Fields of every kind joined with a text: the cell's value joins as the
// value does.
const ProgramCase kFieldsAndTexts[] = {
    // A cell negates and inverts its value on 64 bits (a boolean field
    // holds true as 255).
    {"CellsNegateOnSixtyFourBits",
     "struct F { boolean flag; byte b; }\n"
     "function calc(F f, Int32Pointer p) {\n"
     "    return (-f.flag) + \",\" + (f.flag + 1) + \",\" + (f.flag == 1) + \",\" + (~f.flag) + "
     "\",\" + (-f.b) + \",\" + (-p[0]) + \",\" + (~p[1]);\n"
     "}\n"
     "function run() {\n"
     "    F f = new F(); f.flag = true; f.b = -128;\n"
     "    Int32Pointer p = new Int32Pointer(2); p[0] = -2147483648; p[1] = 2147483647;\n"
     "    return calc(f, p);\n"
     "}\n",
     "-255,256,false,-256,128,2147483648,-2147483648", "calc"},
    {"FieldPlusText",
     "struct F { boolean flag; byte b; int v; double d; float f; }\n"
     "function join(F f) {\n"
     "    return f.flag + \"x\" + f.b + \",\" + (f.v + \"1\") + \",\" + (f.d + \"!\") + \",\""
     " + (f.f + \"\");\n"
     "}\n"
     "function run() { F f = new F(); f.flag = 1; f.b = -3; f.v = 7; f.d = 0.5; f.f = 2;"
     " return join(f); }\n",
     "1x-3,71,0.5!,2.", "join"},
};

// A byte pointer that views wider elements reads them as the interpreter
// does: a function given one runs interpreted for that call; inside
// compiled code such a view stops the compiler.
const ProgramCase kByteViews[] = {
    {"ArgumentViewingWiderElements",
     "function sum(Uint8Pointer u, int n) {\n"
     "    int s = 0;\n"
     "    for (int i = 0; i < n; i++) s = s * 1000 + u[i];\n"
     "    return s;\n"
     "}\n"
     "function run() {\n"
     "    Int16Pointer w = new Int16Pointer(2); w[0] = 300; w[1] = -2;\n"
     "    Uint8Pointer b = new Uint8Pointer(2); b[0] = 4; b[1] = 5;\n"
     "    return sum(w, 2) + \",\" + sum(b, 2);\n"
     "}\n",
     "299998,4005", "sum run"},
    {"ArgumentViewingAStructure",
     "struct P { short a; short b; }\n"
     "function second(Uint8Pointer u) {\n"
     "    return u[1] + \",\" + u[2];\n"
     "}\n"
     "function run() { P p = new P(); p.a = 258; p.b = 3; return second(p); }\n",
     "1,3", "second"},
    {"CastInCompiledCode",
     "struct P { short a; short b; }\n"
     "function wide(Int16Pointer w, P p) {\n"
     "    return ((Uint8Pointer) w)[1] + \",\" + ((Uint8Pointer) w).length() + \",\""
     " + ((Uint8Pointer) p).b;\n"
     "}\n"
     "function run() { Int16Pointer w = new Int16Pointer(2); w[1] = 700; P p = new P(); p.b = 9;"
     " return wide(w, p); }\n",
     "700,2,9", "wide"},
    {"CastAndAssignedInCompiledCode",
     "function wide(Int16Pointer w) {\n"
     "    Uint8Pointer u = (Uint8Pointer) w;\n"
     "    return u[1] + \",\" + (u + 1)[0];\n"
     "}\n"
     "function run() { Int16Pointer w = new Int16Pointer(2); w[1] = 700; return wide(w); }\n",
     "700,700", ""},
    {"AssignedInCompiledCode",
     "function wide(Int16Pointer w) {\n"
     "    Uint8Pointer u = w;\n"
     "    return u[1] + \",\" + u.length();\n"
     "}\n"
     "function run() { Int16Pointer w = new Int16Pointer(2); w[1] = 700; return wide(w); }\n",
     "700,2", ""},
};

// Casts between structures: an up-cast views the base alone, a short value
// casts to null, a down-cast needs the room before it.
const ProgramCase kStructureCasts[] = {
    {"UpCastViewsTheBaseAlone",
     "struct A { int a; }\n"
     "struct B extends A { int b; }\n"
     "function up(B bs, int k) {\n"
     "    A first = (A) bs;\n"
     "    first.a = 3;\n"
     "    return first[k].a;\n"
     "}\n"
     "function run() { return up(new B(2), 1); }\n",
     "null | 指標が範囲外です @ 6", "up"},
    {"ShortValueCastsToNull",
     "struct A { int a; }\n"
     "struct B extends A { int b; }\n"
     "function up(B bs) {\n"
     "    A first = (A) bs;\n"
     "    return first == null ? 1 : 0;\n"
     "}\n"
     "function run() { B whole = new B(1); return up(whole) + \",\" + up(new B(whole.getBuffer(),"
     " 0, 4)); }\n",
     "0,1", "up"},
    {"AssignedUpViewsTheBaseAlone",
     "struct A { int a; }\n"
     "struct B extends A { int b; }\n"
     "function up(B bs, int k) {\n"
     "    A first = bs;\n"
     "    A tiny = new B(bs.getBuffer(), 0, 4);\n"
     "    int s = tiny == null ? 1 : 0;\n"
     "    return s + first[k].a;\n"
     "}\n"
     "function run() { return up(new B(2), 1); }\n",
     "null | 指標が範囲外です @ 7", "up"},
    {"DownCastOfAPartHandedOver",
     "struct A { int a; }\n"
     "struct C { int c; }\n"
     "struct D extends C, A { int d; }\n"
     "function down(A a) {\n"
     "    D d = (D) a;\n"
     "    return d == null ? -1 : d.d;\n"
     "}\n"
     "function run() { D d = new D(); d.d = 8;"
     " return down(new A(d.getBuffer(), 4)) + \",\" + down(new A(d.getBuffer(), 8)); }\n",
     "8,-1", "down"},
    {"DownCastNeedsRoom",
     "struct A { int a; }\n"
     "struct C { int c; }\n"
     "struct D extends C, A { int d; }\n"
     "function down(A a) {\n"
     "    A second = a + 1;\n"
     "    D d = (D) second;\n"
     "    return d == null ? -1 : d.d;\n"
     "}\n"
     "function run() { D d = new D(); d.d = 8;"
     " return down(new A(d.getBuffer())) + \",\" + down(new A(2)); }\n",
     "8,-1", "down"},
};

// ?: with typed pointers and methods of typed pointers compile.
const ProgramCase kCompiledNow[] = {
    {"ConditionalPointers",
     "function pick(Int32Pointer p, int k) {\n"
     "    Int32Pointer q = k > 0 ? p + 1 : p;\n"
     "    Int32Pointer r = k > 1 ? null : q;\n"
     "    return q[0] + \",\" + (r == null ? \"null\" : \"\" + r[0]);\n"
     "}\n"
     "function run() { Int32Pointer p = new Int32Pointer(2); p[0] = 4; p[1] = 6;"
     " return pick(p, 0) + \"|\" + pick(p, 1) + \"|\" + pick(p, 2); }\n",
     "4,4|6,6|6,null", "pick"},
    {"PointerMethods",
     "function describe(Int16Pointer p) {\n"
     "    Int16Pointer q = p + 1;\n"
     "    return q.length() + \",\" + q.getOffset() + \",\" + q.getBytes() + \",\""
     " + q.getBuffer().length();\n"
     "}\n"
     "function run() { return describe(new Int16Pointer(5)); }\n",
     "4,2,8,10", "describe"},
    {"WindowMadeInCompiledCode",
     "function run() {\n"
     "    ArrayBuffer b = new ArrayBuffer(16);\n"
     "    Int32Pointer p = new Int32Pointer(b, 8, 4);\n"
     "    p[0] = 5;\n"
     "    Int32Pointer all = new Int32Pointer(b);\n"
     "    String s = all[2] + \",\" + p.length();\n"
     "    int past = p[1];\n"
     "    return s;\n"
     "}\n",
     "null | 指標が範囲外です @ 7", "run"},
};

// Adds nothing to the base fixture; its purpose is the suite name that all the tables below share.
// gtest prefixes that name with the instantiation's, as in Elements/PointerRefusals, so the plain
// TEST further down that also says PointerRefusals stays a separate suite and does not use this
// fixture.
class PointerRefusals : public three_way::CaseSuite<ProgramCase> {};

// The one body behind every table row. A row holds a test name, the script, the expected outcome
// and a list of function names from the script. An expected outcome such as "null | message @ 2"
// means no result, then the message, then the script line of the refused access, counted by the \n
// in the joined literals. Adding or removing a script line therefore changes the number the row
// must expect. Rows that catch the exception in the script expect an ordinary result text instead.
TEST_P(PointerRefusals, SameResultAllThreeWays) {
    three_way::ExpectSameThreeWays(GetParam());
}

// With 4 elements, index 4 equals the length and gives 指標が範囲外です, while 9 or a negative index gives
// 指標が範囲を超えています. A null pointer answers index 0 like a pointer of length 0. The range belongs to
// the pointer and not to its buffer: after q = p + 2, q[-1] is refused although p[1] exists. In
// RefusedBeforeTheValue the leading 0 shows that mark never ran, since it would have left 9 in
// q[0]. ReachedAndDropped keeps the compiler from discarding an access whose value nobody uses.
INSTANTIATE_TEST_SUITE_P(Elements, PointerRefusals, testing::ValuesIn(kElementRefusals),
                         three_way::CaseName());
// An element out of range gives the pointer messages, a member of a null or short window the
// structure message. In the short window rows the buffer has 12 bytes and S takes 8, so s + 1 has
// 4 bytes left: x would fit there, yet u.x is refused because the window must hold the whole
// structure. ShortWindowAssignedIsNull uses the same sizes: t keeps its 12 bytes and counts 12 / 8
// = 1 structure, while u, left with 4 bytes, becomes null. ElementNeverRead wants the refusal at
// the indexing itself, not at a later member access.
INSTANTIATE_TEST_SUITE_P(Structures, PointerRefusals, testing::ValuesIn(kStructureRefusals),
                         three_way::CaseName());
// With 4 elements, p + 4 is allowed as the end position and p + 5 is refused. Adding a negative
// count is refused even when the target lies inside: p + 2 + -1 would be element 1. Subtraction is
// limited by the start of the buffer, not by where the pointer was handed over: from p + 2, going
// back 1 works and going back 3 does not. The message names the operator as written, so += and +
// must not be merged. A -- at the start changes nothing and raises nothing, unlike subtracting 1.
INSTANTIATE_TEST_SUITE_P(Steps, PointerRefusals, testing::ValuesIn(kStepRefusals),
                         three_way::CaseName());
// Offsets count bytes and lengths count elements: four Int32 elements put the end at offset 16
// with length 0. Four q++ and a single p + 4 must compare equal there, and e - 4 must lead back to
// p, so an empty window may not be turned into null or lose its offset. The second row checks that
// this also holds for a pointer that compiled code returns to interpreted code.
INSTANTIATE_TEST_SUITE_P(EndOfBuffer, PointerRefusals, testing::ValuesIn(kEndOfBuffer),
                         three_way::CaseName());
// The flag field set to true holds 255, hence -255, 256, a false comparison with 1, and ~255 =
// -256. Negating the cell -2147483648 must give 2147483648, which 32-bit arithmetic cannot hold
// and would wrap back to the negative value. In the joining row, f.v + "1" is 7 followed by the
// text 1, so 71 and not 8, and the float 2 is written as "2.".
INSTANTIATE_TEST_SUITE_P(FieldsAndTexts, PointerRefusals, testing::ValuesIn(kFieldsAndTexts),
                         three_way::CaseName());
// A Uint8Pointer that receives an Int16Pointer still reads 16-bit elements: 300 and -2 give 300 *
// 1000 - 2 = 299998, where plain bytes would give 44 and 1 for the first element alone. The same
// function then gets a true byte pointer and returns 4005, so code compiled for sum may not assume
// one element width for every caller. A structure passed the same way is read as bytes: 258 is
// stored as 2, 1 and 3 as 3, 0, so u[1] and u[2] are 1 and 3.
INSTANTIATE_TEST_SUITE_P(ByteViews, PointerRefusals, testing::ValuesIn(kByteViews),
                         three_way::CaseName());
// B is 8 bytes and its base A is 4, so after the up-cast first[1] is out of range although the
// buffer of two B has 16 bytes. A B window of only 4 bytes casts to null, even though an A alone
// would fit. In D the members c, a and d lie at bytes 0, 4 and 8, so a down-cast from A moves back
// 4 bytes. From offset 4 that gives a whole D at 0; from offset 8 it would start at 4 and need
// bytes up to 16 of a 12-byte buffer, so the result is null and the script returns -1.
INSTANTIATE_TEST_SUITE_P(StructureCasts, PointerRefusals, testing::ValuesIn(kStructureCasts),
                         three_way::CaseName());
// For k of 0, 1 and 2, pick selects p, p + 1 and p + 1 for q, and only k = 2 makes r null, which
// gives 4,4 then 6,6 then 6,null. After one step into five Int16 elements, describe sees 4
// elements, offset 2, 8 bytes left and a whole buffer of 10. In the last row p covers bytes 8 to
// 11 of 16, so p[0] is the same cell as all[2], while p[1] is refused although the buffer goes on
// behind it.
INSTANTIATE_TEST_SUITE_P(CompiledNow, PointerRefusals, testing::ValuesIn(kCompiledNow),
                         three_way::CaseName());

// The class of each refusal's exception is the interpreter's too.
TEST(PointerRefusalClasses, SameExceptionClassAllThreeWays) {
    // A plain TEST without the shared fixture, so it starts the runtime itself. This must come
    // before the first World is built, and a failure ends the test here.
    ASSERT_TRUE(SSystem::InitializeRuntime());
    // One function for each kind of access: a typed element, a member, and a member of an indexed
    // structure. They are kept apart so that each one can be checked for compilation by name.
    const char* script =
        "struct S { int x; }\n"
        "function element(Int32Pointer p, int k) { return p[k]; }\n"
        "function member(S s) { return s.x; }\n"
        "function structure(S s, int k) { return s[k].x; }\n";
    // An index equal to the length, 2 of 2, raises IndexOutOfBoundsException, while one further on
    // raises the plain Exception, as does a member of null. The names are compared exactly, so a
    // subclass or superclass in place of the expected class fails.
    const struct {
        const char* call;
        const char* exceptionClass;
    } cases[] = {
        {"element(new Int32Pointer(2), 2)", "IndexOutOfBoundsException"},
        {"element(new Int32Pointer(2), 3)", "Exception"},
        {"member(null)", "Exception"},
        {"structure(new S(2), 2)", "IndexOutOfBoundsException"},
    };
    // Each way gets a world of its own, loaded afresh from the same script, so functions compiled
    // for one way cannot serve another.
    for (three_way::Way way :
         {three_way::Way::kInterpreted, three_way::Way::kCompiled, three_way::Way::kJit}) {
        SCOPED_TRACE(three_way::WayName(way));
        three_way::World world(way);
        // An ASSERT leaves the whole test and not just this round of the loop, so a failed load
        // also skips the remaining ways.
        ASSERT_TRUE(world.Load(script, "classes"));
        for (const auto& c : cases) {
            SCOPED_TRACE(c.call);
            Pellion::PLContext* ctx = world.Ctx();
            // Evaluated on the context directly, since the test needs the exception object and not
            // a result text. The widened string is a temporary that lives until the end of this
            // full expression, so its c_str() stays valid for the whole call.
            Pellion::PLObject* value = ctx->Eval(
                SSystem::SString(three_way::World::Widen(c.call).c_str()), nullptr, nullptr);
            // Given back before the first assertion below, because a failing ASSERT returns at
            // once and would leave the reference held.
            ctx->ReleaseObject(value);
            // Has to be an ASSERT: the next statement dereferences the pending exception, which
            // must exist for that.
            ASSERT_TRUE(ctx->HasPendingException());
            Pellion::PLClass* cls = ctx->GetPendingException()->GetClass();
            ASSERT_NE(cls, nullptr);
            EXPECT_EQ(runtime_test::Utf8(cls->GetName().GetText()), c.exceptionClass);
            // Without this the exception would still be pending in the next case, where
            // HasPendingException could then succeed without any new refusal.
            ctx->ClearException();
        }
        // Asked only after the calls have run. A function that quietly stayed interpreted would
        // raise the right classes too, and the comparisons above would pass without having
        // exercised compiled code.
        if (way != three_way::Way::kInterpreted) {
            for (const char* name : {"element", "member", "structure"})
                EXPECT_TRUE(world.IsCompiled(name)) << name;
        }
    }
}

// Bound checks off: structure elements and members are not bounded and
// negative indexes are not refused, but every access still stays in the
// range of the pointer it was made from, so bad ones fault (with a
// refusal) instead of reaching the buffer made next, and the pointer
// counts stay balanced.
TEST(PointerRefusals, BoundChecksOffStillStayInTheRange) {
    ASSERT_TRUE(SSystem::InitializeRuntime());
    // The order of the variables matters. b is made right after p and carries 77 and 78 in its
    // first and last elements, so a read that strays into it finds something other than the zeros
    // of a fresh buffer. a has three structures, p has two elements.
    const char* script =
        "struct S { int x; short y; }\n"
        "struct Out { int head; int arr[2]; }\n"
        "function element(S ss, int k) { return ss[k].y; }\n"
        "function member(Out o) { return o.arr[1]; }\n"
        "function back(Int32Pointer p, int k) { Int32Pointer q = p + 1; return q[k]; }\n"
        "var a = new S(3);\n"
        "var p = new Int32Pointer(2); p[0] = 5;\n"
        "var b = new Int32Pointer(4);\n"
        "b[0] = 77; b[3] = 78;\n";
    // The interpreter is left out because the option below is one of the compiler's and concerns
    // the compiled ways.
    for (three_way::Way way : {three_way::Way::kCompiled, three_way::Way::kJit}) {
        SCOPED_TRACE(three_way::WayName(way));
        three_way::World world(way, Pellion::PLCompiler::kOptionNoBoundChecks);
        ASSERT_TRUE(world.Load(script, "unchecked"));
        // Valid accesses first, at the last place each range allows: a[2].y, and p[1] reached as
        // q[0] with q = p + 1. Both cells were never written, so the sum is 0.
        EXPECT_EQ(world.Call("element(a, 2) + back(p, 0)"), "0");
        // Before the moved pointer, inside its range: the element there.
        EXPECT_EQ(world.Call("back(p, -1)"), "5");
        // Calls on both sides of each range. Structure indexes 3 and 1000 lie behind the three
        // elements and -1 before them. With q = p + 1, back(p, -2) means p[-1] and back(p, 1)
        // means p[2], one step outside the two elements on either side. member(null) has no range
        // at all.
        for (const char* call : {"element(a, 3)", "element(a, 1000)", "element(a, -1)",
                                 "member(null)", "back(p, -2)", "back(p, 1)"}) {
            // Runs in the same world as the valid calls above, so the functions and the buffers a,
            // p and b are the ones already used there.
            three_way::ExpectRefusedInPlace(world, call);
        }
        // Confirms that the refusals came from compiled code. An interpreted fallback would refuse
        // as well and hide a compiled access that leaves its range.
        for (const char* name : {"element", "member", "back"})
            EXPECT_TRUE(world.IsCompiled(name)) << name;
    }
}

}  // namespace
