// Null values passed by compiled code to functions that run interpreted
// (a try statement keeps them so): the interpreter's argument is a null
// value, which a typed parameter takes, never a missing argument ("関数呼
// び出しで引数がありません"). Compiled callers give the interpreter's
// results, from a variable that holds null and from the literal alike.
#include <gtest/gtest.h>

#include <string>

#include "script/compiler/tests/support/three_way_world.h"

namespace {

using three_way::ProgramCase;

const ProgramCase kNullArgumentCases[] = {
    {"TypedParameterOfAnInterpretedFunction",
     "class A { int m() { return 7; } }\n"
     "function take(A x, int k) {\n"
     "    try { return x.m() + k; } catch (e) { return e; }\n"
     "}\n"
     "function run() {\n"
     "    A a = new A(); A none = null;\n"
     "    return \"\" + take(a, 1) + \",\" + take(none, 2) + \",\" + take(null, 3);\n"
     "}\n",
     "8,9,10", "run"},
    // An untyped parameter keeps no class: the method is not found.
    {"UntypedParameterOfAnInterpretedFunction",
     "class A { int m() { return 7; } }\n"
     "function take(x) {\n"
     "    try { return x.m(); } catch (e) { return e; }\n"
     "}\n"
     "function run() {\n"
     "    A none = null;\n"
     "    return \"\" + take(new A()) + \",\" + take(none) + \",\" + take(null);\n"
     "}\n",
     "7,m メンバが見つかりません,m メンバが見つかりません", "run"},
    {"NullAmongOtherArguments",
     "class A { int v = 4; }\n"
     "function take(int k, A x, String s) {\n"
     "    try { return s + k + (x == null ? \"-\" : \"\" + x.v); } catch (e) { return e; }\n"
     "}\n"
     "function run() {\n"
     "    A none = null;\n"
     "    return take(1, new A(), \"a\") + \",\" + take(2, none, \"b\") + \",\" + take(3, null, "
     "\"c\");\n"
     "}\n",
     "a14,b2-,c3-", "run"},
};

class NullArguments : public three_way::CaseSuite<ProgramCase> {};

TEST_P(NullArguments, SameResultAllThreeWaysAndEverythingReleased) {
    three_way::ExpectSameThreeWays(GetParam());
}

INSTANTIATE_TEST_SUITE_P(Programs, NullArguments, testing::ValuesIn(kNullArgumentCases),
                         three_way::CaseName());

}  // namespace
