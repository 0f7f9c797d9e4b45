// Methods whose `this` is not an object of their class: called through a
// variable that holds null (the method of the declared class runs with a
// null `this`) or through `::` on the class itself (the class is `this`).
// The interpreter runs such a method and raises only where the body uses
// `this` ("this は存在しません"), or where a bare name would have named a
// member of `this` (the name is then sought in the scope the method was
// defined in: a global or static of that name answers, else "未定義シンボル").
// Compiled code gives the same results, messages, lines and effects; the
// same methods called on objects run their compiled code.
#include <gtest/gtest.h>

#include <string>

#include "script/compiler/tests/support/three_way_world.h"

namespace {

using three_way::ProgramCase;

const ProgramCase kMethodThisCases[] = {
    {"RecursionThroughThisOnNull",
     "class A {\n"
     "    double f(double n) {\n"
     "        if (n < 1) return 1;\n"
     "        return n + this.f(n - 1);\n"
     "    }\n"
     "}\n"
     "function run() {\n"
     "    A a = new A(); A none = null;\n"
     "    String s = \"\" + a.f(3) + \",\";\n"
     "    return s + none.f(3);\n"
     "}\n",
     "null | this は存在しません @ 4", "run A.f"},
    {"BareRecursionOnNull",
     "class A {\n"
     "    int g(int n) {\n"
     "        if (n < 1) return 1;\n"
     "        return n + g(n - 1);\n"
     "    }\n"
     "}\n"
     "function run() {\n"
     "    A a = new A(); A none = null;\n"
     "    return \"\" + a.g(3) + \",\" + none.g(0) + \",\" + none.g(2);\n"
     "}\n",
     "null | 未定義シンボル 'g' @ 4", "run A.g"},
    // With a null `this` a bare name is sought where the method was
    // defined: a global function of that name is called.
    {"BareNameFindsTheGlobalOnNull",
     "function h(n) { return n * 100; }\n"
     "class A {\n"
     "    int h(int n) { return n; }\n"
     "    int k(int n) { return h(n) + 1; }\n"
     "}\n"
     "function run() {\n"
     "    A a = new A(); A none = null;\n"
     "    return \"\" + a.k(2) + \",\" + none.k(2);\n"
     "}\n",
     "3,201", "run A.k A.h"},
    {"MembersOfThisOnNull",
     "class A {\n"
     "    int v = 5;\n"
     "    static int sv = 9;\n"
     "    int bareRead() { return v + 1; }\n"
     "    int thisRead() { return this.v + 1; }\n"
     "    int bareWrite() { v = 3; return v; }\n"
     "    int thisWrite() { this.v = 3; return 1; }\n"
     "    int element() { return this[\"v\"]; }\n"
     "    int compare() { return this == null ? 1 : 2; }\n"
     "    String text() { return \"\" + this; }\n"
     "    int statics() { return sv + 1; }\n"
     "}\n"
     "function one(int which, boolean empty) {\n"
     "    A x = new A();\n"
     "    if (empty) x = null;\n"
     "    try {\n"
     "        if (which == 0) return x.bareRead();\n"
     "        if (which == 1) return x.thisRead();\n"
     "        if (which == 2) return x.bareWrite();\n"
     "        if (which == 3) return x.thisWrite();\n"
     "        if (which == 4) return x.element();\n"
     "        if (which == 5) return x.compare();\n"
     "        if (which == 6) return x.text();\n"
     "        return x.statics();\n"
     "    } catch (e) {\n"
     "        return e;\n"
     "    }\n"
     "}\n"
     "function run() {\n"
     "    String s = \"\";\n"
     "    for (int i = 0; i < 8; i++) s += one(i, false) + \"/\" + one(i, true) + \";\";\n"
     "    return s;\n"
     "}\n",
     "6/未定義シンボル 'v';6/this は存在しません;3/未定義シンボル 'v';1/this は存在しません;"
     "5/this は存在しません;2/this は存在しません;{v:5,}/this は存在しません;10/10;",
     "A.bareRead A.thisRead A.bareWrite A.thisWrite A.compare A.statics"},
    // What ran before `this` was met stays done, once.
    {"EffectsBeforeThisOnNull",
     "var count = 0;\n"
     "class A {\n"
     "    int v = 5;\n"
     "    int f(int n) {\n"
     "        count = count + n;\n"
     "        return this.v + n;\n"
     "    }\n"
     "}\n"
     "function run() {\n"
     "    count = 0;\n"
     "    A a = new A(); A none = null; String s = \"\" + a.f(1);\n"
     "    try { s += none.f(2); } catch (e) { s += \",\" + e + \",\" + count; }\n"
     "    return s;\n"
     "}\n",
     "6,this は存在しません,3", "A.f"},
    {"SuperOnNull",
     "class A { int m(int n) { return n + 1; } }\n"
     "class B extends A {\n"
     "    int m(int n) { return n + 2; }\n"
     "    int viaSuper(int n) { return super.m(n); }\n"
     "}\n"
     "function run() {\n"
     "    B b = new B(); B none = null;\n"
     "    return \"\" + b.viaSuper(1) + \",\" + none.viaSuper(1);\n"
     "}\n",
     "null | this は存在しません @ 4", "run B.viaSuper"},
    // A method that never uses `this` runs alike with null.
    {"NoUseOfThisOnNull",
     "class A {\n"
     "    static int twice(int n) { return n * 2; }\n"
     "    int plain(int n) { return twice(n) + 1; }\n"
     "}\n"
     "function run() {\n"
     "    A a = new A(); A none = null;\n"
     "    return \"\" + a.plain(2) + \",\" + none.plain(3);\n"
     "}\n",
     "5,7", "run A.plain"},
    {"NestedClassOnNull",
     "class O {\n"
     "    static int os = 6;\n"
     "    class I {\n"
     "        int iv = 2;\n"
     "        int bare(int n) { return n + iv; }\n"
     "        int outer(int n) { return n + os; }\n"
     "    }\n"
     "}\n"
     "function run() {\n"
     "    O.I i = new O.I(); O.I none = null;\n"
     "    String s = \"\" + i.bare(1) + \",\" + i.outer(1) + \",\" + none.outer(2) + \",\";\n"
     "    return s + none.bare(1);\n"
     "}\n",
     "null | 未定義シンボル 'iv' @ 5", "run"},
    // Through `::` the class itself is `this`: its statics and the globals
    // answer bare names, its instance members do not.
    {"TheClassAsThis",
     "var w = 40;\n"
     "class A {\n"
     "    int v = 5;\n"
     "    static int sv = 9;\n"
     "    int plain(int n) { return n + 1; }\n"
     "    int reads() { return sv + w + (this == A ? 1 : 0); }\n"
     "    int calls() { return plain(1); }\n"
     "}\n"
     "function run() {\n"
     "    A a = new A();\n"
     "    String s = \"\" + a.plain(1) + \",\" + a.reads() + \",\" + A::plain(2) + \",\";\n"
     "    s += A::reads() + \",\";\n"
     "    return s + A::calls();\n"
     "}\n",
     "null | 未定義シンボル 'plain' @ 7", "run A.plain A.reads"},
};

class MethodThis : public three_way::CaseSuite<ProgramCase> {};

TEST_P(MethodThis, SameResultAllThreeWaysAndEverythingReleased) {
    three_way::ExpectSameThreeWays(GetParam());
}

INSTANTIATE_TEST_SUITE_P(Programs, MethodThis, testing::ValuesIn(kMethodThisCases),
                         three_way::CaseName());

}  // namespace
