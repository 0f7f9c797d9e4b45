// Members read by compiled code whose value changes class after the
// function was compiled: a `var` member (global, of `this`, of another
// object, static) may be re-bound to a value of any class, and compiled
// code reads it as the interpreter does; a member of a number type keeps
// converting what it is given. (Each way runs `run` more than once in one
// world: globals are set again at its start.)
#include <gtest/gtest.h>

#include <string>

#include "script/compiler/tests/support/three_way_world.h"

namespace {

using three_way::ProgramCase;

const ProgramCase kMemberValueCases[] = {
    {"GlobalVarFromIntegerToReal",
     "var k = 3;\n"
     "function twice() { return k * 2; }\n"
     "function run() { k = 3; var s = \"\" + twice() + \",\"; k = 2.25; return s + twice(); }\n",
     "6,4.5", "run"},
    {"MemberOfThisFromIntegerToReal",
     "class A { var m = 3; function twice() { return m * 2; } }\n"
     "function run() {\n"
     "    A a = new A(); var s = \"\" + a.twice() + \",\"; a.m = 2.25; return s + a.twice();\n"
     "}\n",
     "6,4.5", "run"},
    {"MemberOfThisFromIntegerToString",
     "class A { var m = 3; function twice() { return this.m + this.m; } }\n"
     "function run() {\n"
     "    A a = new A(); var s = \"\" + a.twice() + \",\"; a.m = \"x\"; return s + a.twice();\n"
     "}\n",
     "6,xx", "run"},
    {"MemberOfAnotherObject",
     "class A { var m = 3; }\n"
     "function twice(A o) { return o.m * 2; }\n"
     "function run() {\n"
     "    A a = new A(); var s = \"\" + twice(a) + \",\"; a.m = 2.25; return s + twice(a);\n"
     "}\n",
     "6,4.5", "run"},
    {"StaticMember",
     "class A { static var s = 3; }\n"
     "function twice() { return A.s * 2; }\n"
     "function run() { A.s = 3; var t = \"\" + twice() + \",\"; A.s = 2.25; return t + twice(); "
     "}\n",
     "6,4.5", "run"},
    {"TypedGlobalKeepsConverting",
     "int k = 3;\n"
     "function twice() { return k * 2; }\n"
     "function run() { k = 3; var s = \"\" + twice() + \",\"; k = 2.25; return s + twice(); }\n",
     "6,4", "run"},
    {"ClassTypedMemberReboundToASubclass",
     "class B { int v() { return 1; } }\n"
     "class C extends B { int v() { return 2; } }\n"
     "class H { B b = new B(); }\n"
     "function f(H h) { return h.b.v(); }\n"
     "function run() { H h = new H(); var s = \"\" + f(h) + \",\"; h.b = new C(); return s + f(h); "
     "}\n",
     "1,2", "run"},
};

class MemberValues : public three_way::CaseSuite<ProgramCase> {};

TEST_P(MemberValues, SameResultAllThreeWaysAndEverythingReleased) {
    three_way::ExpectSameThreeWays(GetParam());
}

INSTANTIATE_TEST_SUITE_P(Programs, MemberValues, testing::ValuesIn(kMemberValueCases),
                         three_way::CaseName());

}  // namespace
