// A method or static method redeclared with the same signature while it
// runs: a native of the host declares it again on its class during the
// call (as a host that binds its own implementation does). The running
// call goes on in the body it started with (its overload, slot program and
// compiled code stay alive); calls made after that take the new overload.
// Each way gives the same results, and nothing is read after it was freed
// (the address sanitizer's build).
#include <gtest/gtest.h>

#include <string>

#include "script/builtins/number.h"
#include "script/compiler/tests/support/three_way_world.h"

namespace {

using three_way::ProgramCase;
using three_way::World;

// The new overload: n * 1000 (an Integer when whole).
Pellion::PLObject* Thousandfold(Pellion::PLContext* ctx, std::uintptr_t, Pellion::PLObject*,
                                Pellion::PLObject** arguments, u32 count) {
    double x = 0;
    if (count < 1 || !arguments[0] || !arguments[0]->GetNumber(x))
        return nullptr;
    if (x * 1000 != static_cast<double>(static_cast<i64>(x * 1000)))
        return ctx->NewNumber(x * 1000);
    return ctx->NewInteger(static_cast<i64>(x * 1000), Pellion::kIntegerInt64);
}

Pellion::PLFunctionObject* NativeFunction(Pellion::PLContext* ctx,
                                          Pellion::PLNativeFunction native) {
    auto* prototype = new Pellion::PLFunctionPrototype;
    prototype->SetNative(native, 0);
    return new Pellion::PLFunctionObject(prototype, ctx->GetCachedClass(Pellion::kCacheFunction));
}

// `reload()`: declares K.m and the static K.s (int n) again, natively.
Pellion::PLObject* Reload(Pellion::PLContext* ctx, std::uintptr_t, Pellion::PLObject*,
                          Pellion::PLObject**, u32) {
    Pellion::PLClass* cls = ctx->GetMachine()->FindClass(Pellion::PLName(u"K"));
    if (cls) {
        cls->DeclareMethod(ctx, nullptr, Pellion::PLName(u"m"), u"int", u"int n", Thousandfold, 0);
        cls->DeclareStaticMethod(ctx, nullptr, Pellion::PLName(u"s"), u"int", u"int n",
                                 Thousandfold);
        cls->DeclareStaticMethod(ctx, nullptr, Pellion::PLName(u"d"), u"double", u"double x",
                                 Thousandfold);
    }
    return nullptr;
}

// `reloadGlobal()`: the host replaces the global function g (int n) by a
// native one, declared on the class G.
Pellion::PLObject* ReloadGlobal(Pellion::PLContext* ctx, std::uintptr_t, Pellion::PLObject*,
                                Pellion::PLObject**, u32) {
    Pellion::PLClass* cls = ctx->GetMachine()->FindClass(Pellion::PLName(u"G"));
    if (!cls || !cls->DeclareStaticMethod(ctx, nullptr, Pellion::PLName(u"g"), u"int", u"int n",
                                          Thousandfold))
        return nullptr;
    // A new reference, which the member takes.
    Pellion::PLObject* function = cls->FindMember(ctx, Pellion::PLName(u"g"));
    ctx->ReleaseObject(
        ctx->GetMachine()->GetMachineObject()->SetMember(ctx, Pellion::PLName(u"g"), function));
    return nullptr;
}

void DefineNative(three_way::World& world, const char16_t* name, Pellion::PLNativeFunction native) {
    Pellion::PLContext* ctx = world.Ctx();
    ctx->ReleaseObject(
        world.machine->DefineMember(ctx, Pellion::PLName(name), NativeFunction(ctx, native)));
}

const ProgramCase kRedefinitionCases[] = {
    {"MethodGoesOnInItsOldBody",
     "class K { int m(int n) { reload(); int x = n + 1; return x; } }\n"
     "function run() { K k = new K(); return \"\" + k.m(1) + \",\" + k.m(1); }\n",
     "2,1000", ""},
    {"StaticGoesOnInItsOldBody",
     "class K { static int s(int n) { reload(); int x = n + 1; return x; } }\n"
     "function run() { return K::s(1); }\n",
     "2", ""},
    {"CallsAfterTheRedeclarationTakeTheNewOverload",
     "class K {\n"
     "    int m(int n) {\n"
     "        if (n > 0) { reload(); return this.m(n - 1) + n; }\n"
     "        return 7;\n"
     "    }\n"
     "}\n"
     "function run() { K k = new K(); return k.m(2); }\n",
     "1002", ""},
    {"LoopsOnInItsOldBody",
     "class K {\n"
     "    int w = 0;\n"
     "    int m(int n) {\n"
     "        int s = 0;\n"
     "        for (int i = 0; i < n; i++) { if (i == 1) reload(); s += i + w; }\n"
     "        return s;\n"
     "    }\n"
     "}\n"
     "function run() { K k = new K(); return \"\" + k.m(4) + \",\" + k.m(4); }\n",
     "6,4000", ""},
};

class Redefinition : public three_way::CaseSuite<ProgramCase> {};

TEST_P(Redefinition, RunningCallKeepsItsBodyEachWay) {
    const ProgramCase& c = GetParam();
    for (compiler_test::Way way : {compiler_test::Way::kInterpreted, compiler_test::Way::kCompiled,
                                   compiler_test::Way::kJit}) {
        SCOPED_TRACE(compiler_test::WayName(way));
        World world(way);
        DefineNative(world, u"reload", Reload);
        ASSERT_TRUE(world.Load(c.script, c.name));
        EXPECT_EQ(world.Call("run()"), c.expected);
    }
}

INSTANTIATE_TEST_SUITE_P(Programs, Redefinition, testing::ValuesIn(kRedefinitionCases),
                         three_way::CaseName());

// Calls made after a redeclaration, from code compiled before it (still
// running or called afresh), take the new overload as the interpreter's
// lookup by name does: `calls` are run one after another, their results
// joined by "|".
struct AfterCase {
    const char* name;
    const char* script;
    const char* calls;  // expressions separated by "|"
    const char* expected;
    bool direct;  // the compiled ways make direct calls
};

const AfterCase kAfterCases[] = {
    // The caller was compiled before its callee: it calls the prototype.
    {"ProtoCallAcrossARedeclaration",
     "class K { static int s(int n) { if (n > 5) reload(); return n + 1; } }\n"
     "function run() { return \"\" + K::s(6) + \",\" + K::s(6); }\n",
     "run()", "7,6000", false},
    {"DirectCallAcrossARedeclarationInTheCallee",
     "class K { static int s(int n) { if (n > 5) reload(); return n + 1; } }\n"
     "function run() { return \"\" + K::s(6) + \",\" + K::s(6); }\n",
     "K::s(0)|run()", "1|7,6000", true},
    {"DirectCallFromAStaticThatRedeclares",
     "class K {\n"
     "    static int s(int n) { return n + 1; }\n"
     "    static String twice(int n) { int a = K::s(n); reload(); return \"\" + a + \",\" + "
     "K::s(n); }\n"
     "}\n",
     "K::s(0)|K::twice(1)|K::twice(2)", "1|2,1000|2000,2000", true},
    {"SelfRecursionAfterARedeclaration",
     "class K {\n"
     "    static int s(int n) { if (n == 2) reload(); if (n > 0) return K::s(n - 1) + n; return 7; "
     "}\n"
     "}\n",
     "K::s(0)|K::s(2)|K::s(2)", "7|1002|2000", true},
    {"CallersCompiledBeforeTheRedeclaration",
     "class K { static int s(int n) { return n + 1; } }\n"
     "function mid(int n) { return K::s(n) * 2; }\n"
     "function top(int n) { return mid(n) + 1; }\n",
     "K::s(0)|mid(0)|top(1)|reload()|top(1)|mid(2)", "1|2|5|null|2001|4000", true},
    {"PairEntryAcrossARedeclaration",
     "class K { static double d(double x) { if (x > 5) reload(); return x + 0.5; } }\n"
     "function run() { double y = 6.5; return \"\" + K::d(y) + \",\" + K::d(y); }\n",
     "K::d(0.25)|run()", "0.75|7.,6500", true},
    {"GlobalReplacedByTheHost",
     "class G { }\nfunction g(int n) { return n + 1; }\n"
     "function run() { int a = g(1); reloadGlobal(); return \"\" + a + \",\" + g(1); }\n",
     "g(0)|run()|run()", "1|2,1000|1000,1000", true},
    {"GlobalReplacedUnderACompiledCaller",
     "class G { }\nfunction g(int n) { return n + 1; }\n"
     "function top(int n) { return g(n) * 2; }\n",
     "g(0)|top(1)|reloadGlobal()|top(1)", "1|4|null|2000", true},
    // A fraction for an integer parameter: the overload is chosen as the
    // call runs, among those of what the name gives then.
    {"GlobalChosenAtRunTimeReplacedByTheHost",
     "class G { }\nfunction g(int n) { return n + 1; }\n"
     "function run() { Number x = 2; int a = g(x); reloadGlobal(); return \"\" + a + \",\" + "
     "g(x); }\n",
     "g(0)|run()", "1|3,2000", false},
    // A script cannot assign a function's name: only the host replaces it.
    {"GlobalAssignmentRefused",
     "function g(int n) { return n + 1; }\n"
     "function h(int n) { return n * 5; }\n"
     "function top(int n) { return g(n) * 2; }\n"
     "function run() { int a = g(1); g = h; return \"\" + a + \",\" + g(1); }\n",
     "g(0)|h(0)|top(1)|run()|top(1)", "1|0|4|null | 未定義の代入演算子です @ 4|4", true},
};

class AfterRedeclaration : public testing::TestWithParam<AfterCase> {};

TEST_P(AfterRedeclaration, CallsTakeTheNewOverloadEachWay) {
    const AfterCase& c = GetParam();
    for (compiler_test::Way way : {compiler_test::Way::kInterpreted, compiler_test::Way::kCompiled,
                                   compiler_test::Way::kJit}) {
        SCOPED_TRACE(compiler_test::WayName(way));
        World world(way);
        DefineNative(world, u"reload", Reload);
        DefineNative(world, u"reloadGlobal", ReloadGlobal);
        ASSERT_TRUE(world.Load(c.script, c.name));
        std::string results;
        const std::string calls = c.calls;
        for (size_t at = 0; at <= calls.size();) {
            size_t end = calls.find('|', at);
            if (end == std::string::npos)
                end = calls.size();
            if (at != 0)
                results += "|";
            results += world.Call(calls.substr(at, end - at).c_str());
            at = end + 1;
        }
        EXPECT_EQ(results, c.expected);
        if (world.driver) {
            EXPECT_EQ(world.driver->GetDirectCallCount() > 0, c.direct);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Programs, AfterRedeclaration, testing::ValuesIn(kAfterCases),
                         three_way::CaseName());

// A function declared again and again keeps only the overloads a call may
// still run: not every one it ever had.
u32 RetiredOf(three_way::World& world, const char16_t* name) {
    Pellion::PLClass* cls = world.machine->FindClass(Pellion::PLName(u"K"));
    Pellion::PLObject* member = cls ? cls->FindMember(world.Ctx(), Pellion::PLName(name)) : nullptr;
    Pellion::PLObject* target = member ? member->Dereference() : nullptr;
    auto* function = target ? nbxCast<Pellion::PLFunctionObject>(target) : nullptr;
    const u32 count = function ? function->GetRetiredCount() : ~u32{0};
    world.Ctx()->ReleaseObject(member);
    return count;
}

TEST(RedeclaredOften, RetiredOverloadsStayFewEachWay) {
    for (compiler_test::Way way : {compiler_test::Way::kInterpreted, compiler_test::Way::kCompiled,
                                   compiler_test::Way::kJit}) {
        SCOPED_TRACE(compiler_test::WayName(way));
        World world(way);
        DefineNative(world, u"reload", Reload);
        ASSERT_TRUE(
            world.Load("class K { static int s(int n) { return n + 1; } }\n"
                       "function run(int times) {\n"
                       "    int sum = K::s(1);\n"
                       "    for (int i = 0; i < times; i++) { reload(); sum += K::s(i); }\n"
                       "    return sum;\n"
                       "}\n",
                       "often"));
        // From the script, inside one call, and by the host between calls.
        EXPECT_EQ(world.Call("run(300)"), "44850002");
        Pellion::PLClass* cls = world.machine->FindClass(Pellion::PLName(u"K"));
        ASSERT_NE(cls, nullptr);
        for (int i = 0; i < 300; ++i) {
            ASSERT_NE(cls->DeclareStaticMethod(world.Ctx(), nullptr, Pellion::PLName(u"s"), u"int",
                                               u"int n", Thousandfold),
                      nullptr);
        }
        EXPECT_EQ(world.Call("run(2)"), "2000");
        // The script's own overload (which compiled code names) and the
        // last native one.
        EXPECT_LE(RetiredOf(world, u"s"), 2u);
    }
}

}  // namespace
