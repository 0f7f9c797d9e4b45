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

// The new overload: n * 1000.
Pellion::PLObject* Thousandfold(Pellion::PLContext* ctx, std::uintptr_t, Pellion::PLObject*,
                                Pellion::PLObject** arguments, u32 count) {
    i64 n = 0;
    if (count < 1 || !arguments[0] || !arguments[0]->GetInteger(n))
        return nullptr;
    return ctx->NewInteger(n * 1000, Pellion::kIntegerInt64);
}

// `reload()`: declares K.m and the static K.s (int n) again, natively.
Pellion::PLObject* Reload(Pellion::PLContext* ctx, std::uintptr_t, Pellion::PLObject*,
                          Pellion::PLObject**, u32) {
    Pellion::PLClass* cls = ctx->GetMachine()->FindClass(Pellion::PLName(u"K"));
    if (cls) {
        cls->DeclareMethod(ctx, nullptr, Pellion::PLName(u"m"), u"int", u"int n", Thousandfold, 0);
        cls->DeclareStaticMethod(ctx, nullptr, Pellion::PLName(u"s"), u"int", u"int n",
                                 Thousandfold);
    }
    return nullptr;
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
        Pellion::PLContext* ctx = world.Ctx();
        auto* prototype = new Pellion::PLFunctionPrototype;
        prototype->SetNative(Reload, 0);
        auto* function =
            new Pellion::PLFunctionObject(prototype, ctx->GetCachedClass(Pellion::kCacheFunction));
        ctx->ReleaseObject(world.machine->DefineMember(ctx, Pellion::PLName(u"reload"), function));
        ASSERT_TRUE(world.Load(c.script, c.name));
        EXPECT_EQ(world.Call("run()"), c.expected);
    }
}

INSTANTIATE_TEST_SUITE_P(Programs, Redefinition, testing::ValuesIn(kRedefinitionCases),
                         three_way::CaseName());

}  // namespace
