// The current `this` of a call made with none: a function called with a
// null `this` (a global or static function, a method through a variable
// that holds null) sees its caller's current `this`, until a call made
// with a `this` returns into it; from then on it has none, and so have the
// calls it makes, up to the next caller that has a `this` of its own. With
// none at all, "this は存在しません". Compiled callers hand the same
// `this` to what they call as interpreted ones do.
#include <gtest/gtest.h>

#include <string>

#include "script/compiler/tests/support/three_way_world.h"

namespace {

using three_way::ProgramCase;

const ProgramCase kInheritedThisCases[] = {
    {"MethodCallsAMethodOnNull",
     "class A { int v = 5; int f() { return this.v; } }\n"
     "class B {\n"
     "    int v = 8;\n"
     "    int h() {\n"
     "        A none = null; A a = new A();\n"
     "        int x = none.f();\n"
     "        int y = a.f();\n"
     "        return x * 100 + y * 10 + none.f();\n"
     "    }\n"
     "}\n"
     "function run() { B b = new B(); return b.h(); }\n",
     "858", "run B.h"},
    {"GlobalUsingThisFromAMethod",
     "function st() { return this.v; }\n"
     "class C { int v = 3; int m() { return st() + 1; } }\n"
     "function run() { C c = new C(); return c.m(); }\n",
     "4", "run C.m"},
    // Compiled functions between the method and the one that uses `this`.
    {"ThroughCompiledGlobals",
     "function st() { return this.v; }\n"
     "function inner(int n) { return n + 1; }\n"
     "function mid(int n) { int a = inner(n); return a + st(); }\n"
     "function top(double d) { return mid(1) + d; }\n"
     "class C { int v = 3; double m() { return top(0.5) * 10; } }\n"
     "function run() { C c = new C(); return c.m(); }\n",
     "55.", "run C.m top mid inner"},
    // A static method called bare from a method runs with the object; one
    // called through `::` runs with the class, whose statics answer.
    {"StaticMethods",
     "function st() { return this.v; }\n"
     "function mid() { return st() * 2; }\n"
     "class C {\n"
     "    int v = 3;\n"
     "    static int s() { return st(); }\n"
     "    static int viaMid() { return mid(); }\n"
     "    int bare() { return s() + viaMid() * 10; }\n"
     "    int onClass() { return C::viaMid(); }\n"
     "}\n"
     "class K { static int v = 7; static int s() { return mid(); } int m() { return K::s(); } }\n"
     "function run() {\n"
     "    String s = \"\";\n"
     "    // mid's code is made first: the statics then call it directly.\n"
     "    try { mid(); } catch (e) { s += \"\" + e + \",\"; }\n"
     "    C c = new C(); K k = new K();\n"
     "    s += \"\" + c.bare() + \",\" + k.m() + \",\";\n"
     "    try { s += c.onClass(); } catch (e) { s += e; }\n"
     "    return s;\n"
     "}\n",
     "this は存在しません,63,14,v メンバが見つかりません", "C.bare K.m mid"},
    // After a call with a `this` returns, the caller without one has none,
    // and so have the functions it calls next.
    {"NoneAfterACallWithThis",
     "function st() { try { return this.v; } catch (e) { return -1; } }\n"
     "class O { int w = 1; O() { w = 2; } int g() { return w; } }\n"
     "function afterMethod() {\n"
     "    int a = st(); O o = new O(); int b = o.g(); return a * 10 + st();\n"
     "}\n"
     "function afterNew() { int a = st(); O o = new O(); return a * 10 + st(); }\n"
     "function nested() { int a = afterMethod(); return a * 10 + st(); }\n"
     "class C {\n"
     "    int v = 3;\n"
     "    int m() { return afterMethod() * 1000 + afterNew() * 10 + st(); }\n"
     "    int n() { return nested() * 10 + st(); }\n"
     "}\n"
     "function run() { C c = new C(); return \"\" + c.m() + \",\" + c.n(); }\n",
     "29293,2893", "run C.m C.n afterMethod afterNew nested O.g"},
    // The method below the compiled function runs interpreted (its try
    // stops the compiler): its `this` is no more the current one there.
    {"NoneAfterACallWithThisUnderAnInterpretedMethod",
     "function st() { return this.v; }\n"
     "class O { int g() { return 1; } }\n"
     "function mid() { O o = new O(); o.g(); return st(); }\n"
     "class X {\n"
     "    int v = 4;\n"
     "    String caught() { try { return \"\" + mid(); } catch (e) { return \"\" + e; } }\n"
     "}\n"
     "function run() { X x = new X(); return x.caught(); }\n",
     "this は存在しません", "run mid O.g"},
    {"UncaughtUnderAnInterpretedMethod",
     "function st() { return this.v; }\n"
     "class O { int g() { return 1; } }\n"
     "function mid() { O o = new O(); o.g(); return st(); }\n"
     "class X { int v = 4; String uncaught() { try { } catch (e) { } return \"\" + mid(); } }\n"
     "function run() { X x = new X(); return x.uncaught(); }\n",
     "null | this は存在しません @ 1", "run mid O.g"},
    {"NoThisAtAll",
     "function st() { return this.v; }\n"
     "function mid() { return st(); }\n"
     "function run() { return mid(); }\n",
     "null | this は存在しません @ 1", "run mid"},
    // The inherited `this` lives while the caller's call runs, though
    // nothing else holds it any more.
    {"CallerReleasedItsObject",
     "function st() { return this.v; }\n"
     "function mid() { return st(); }\n"
     "var keep = null;\n"
     "class C { int v = 3; int m() { keep = null; return mid(); } }\n"
     "class H { C c = new C(); int go() { C d = c; c = null; return d.m(); } }\n"
     "function run() {\n"
     "    keep = new C(); int a = keep.m(); H h = new H(); return a * 10 + h.go();\n"
     "}\n",
     "33", "C.m H.go mid"},
    // A const method's `this` is const for what it calls, as its frame
    // holds it.
    {"ConstMethodHandsOnAConstThis",
     "function write() { this.v = 5; return this.v; }\n"
     "function read() { return this.v; }\n"
     "function mid() { return read() + 1; }\n"
     "function callPlain() { return this.plain(); }\n"
     "class C {\n"
     "    int v = 3;\n"
     "    int plain() { return 1; }\n"
     "    const int reads() { return mid() * 10 + read(); }\n"
     "    const int writes() { return write(); }\n"
     "    const int calls() { return callPlain(); }\n"
     "}\n"
     "function run() {\n"
     "    C c = new C(); String s = \"\" + c.reads() + \",\";\n"
     "    try { s += c.writes(); } catch (e) { s += e; }\n"
     "    s += \",\";\n"
     "    try { s += c.calls(); } catch (e) { s += e; }\n"
     "    return s;\n"
     "}\n",
     "43,const オブジェクトへの代入です,const ポインタから非 const な関数を呼び出しています",
     "C.reads C.writes C.calls mid"},
    // A static method called on null from a const method inherits the
    // const `this` too, however the call is made.
    // A static method called through a variable or member that holds null
    // is not found, from a const method as from any other; called bare
    // from a const method, it hands on the const `this`.
    {"StaticFromAConstMethod",
     "function write() { this.v = 5; return this.v; }\n"
     "function midWrite() { return write() + 1; }\n"
     "class C {\n"
     "    int v = 3;\n"
     "    C o;\n"
     "    static int sw() { return midWrite(); }\n"
     "    int plain() { return sw(); }\n"
     "    const int onNull() { C n = null; return n.sw(); }\n"
     "    const int onMember() { return o.sw(); }\n"
     "    const int bare() { return sw(); }\n"
     "}\n"
     "function run() {\n"
     "    C c = new C(); String s = \"\" + c.plain();\n"
     "    try { s += c.onNull(); } catch (e) { s += \",\" + e; }\n"
     "    try { s += c.onMember(); } catch (e) { s += \",\" + e; }\n"
     "    try { s += c.bare(); } catch (e) { s += \",\" + e; }\n"
     "    c.v = 3;\n"
     "    return s;\n"
     "}\n",
     "6,sw メンバが見つかりません,sw メンバが見つかりません,const オブジェクトへの代入です",
     "C.plain midWrite"},
    // A member the caller's `this` may read is readable through it.
    {"ProtectedMemberOfTheInheritedThis",
     "function peek() { return this.p; }\n"
     "class C { int v = 3; private int p = 9; int m() { return peek() + v; } }\n"
     "function run() { C c = new C(); return c.m(); }\n",
     "12", "run C.m"},
};

class InheritedThis : public three_way::CaseSuite<ProgramCase> {};

TEST_P(InheritedThis, SameResultAllThreeWaysAndEverythingReleased) {
    three_way::ExpectSameThreeWays(GetParam());
}

INSTANTIATE_TEST_SUITE_P(Programs, InheritedThis, testing::ValuesIn(kInheritedThisCases),
                         three_way::CaseName());

}  // namespace
