// Calls of script functions from compiled code: by function object, by
// prototype and by name and overload, with arguments in the first slots
// and beyond them on the machine's stack.
#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "script/class/class.h"
#include "script/class/function_object.h"
#include "script/compiler/runtime/runtime_natives.h"
#include "script/compiler/tests/support/runtime_world.h"
#include "script/core/context.h"

namespace {

using Pellion::PLObject;
using runtime_test::RuntimeWorld;

// "function(a0, ..., a{n-1}) { return "" + a0 + "," + ... ; }"
std::string JoiningFunction(int n) {
    std::string params, body = "\"\"";
    for (int i = 0; i < n; ++i) {
        params += (i ? ",a" : "a") + std::to_string(i);
        body += std::string(i ? " + \",\"" : "") + " + a" + std::to_string(i);
    }
    return "function(" + params + ") { return " + body + "; }";
}

std::string Joined(int n) {
    std::string out;
    for (int i = 0; i < n; ++i)
        out += (i ? "," : "") + std::to_string(100 + i);
    return out;
}

TEST(RuntimeCalls, ManyArgumentsReachTheFunctionInOrder) {
    RuntimeWorld w;
    Pellion::PLContext* ctx = w.Script();
    // 15 fit the fixed array, 16 and 29 the growable one; 40 lie partly
    // above the slots a native is handed, on the machine's stack.
    for (int n : {0, 15, 16, 29, 40}) {
        SCOPED_TRACE(n);
        // Run, not evaluated: the function's code lives as long as its script.
        const std::string name = "join" + std::to_string(n);
        ASSERT_TRUE(w.Run(("var " + name + " = " + JoiningFunction(n) + ";").c_str()));
        PLObject* function = w.Eval(name.c_str());
        ASSERT_NE(function, nullptr) << w.TakeException();
        std::vector<PLObject*> values;
        const u64 stack = w.program.NewBlock(8 * 64);
        u64* slots = w.program.Host<u64>(stack, 8 * 64);
        slots[0] = RuntimeWorld::Word(function);
        slots[1] = 0;
        slots[2] = static_cast<u64>(n);
        for (int i = 0; i < n; ++i) {
            values.push_back(ctx->NewInteger(100 + i, 7));
            slots[3 + i] = RuntimeWorld::Word(values.back());
        }
        auto& c = w.Processor();
        const u64 savedSp = c.r[ULCZerova2Processor::kRegSp];
        c.r[ULCZerova2Processor::kRegSp] = stack;
        ASSERT_EQ(ulc_nakedcall___npl_call_function_obj(&c, slots), nullptr);
        c.r[ULCZerova2Processor::kRegSp] = savedSp;
        PLObject* result = RuntimeWorld::Object(c.r[0]);
        EXPECT_EQ(RuntimeWorld::Text(result), Joined(n));
        EXPECT_EQ(w.TakeException(), "");
        PLObject::Release(result);
        for (PLObject* v : values)
            EXPECT_EQ(v->GetReferenceCount(), 1);  // borrowed, not kept
        for (PLObject* v : values)
            PLObject::Release(v);
        PLObject::Release(function);
    }
}

TEST(RuntimeCalls, ByNameAndOverloadByPrototypeAndTheirErrors) {
    RuntimeWorld w;
    ASSERT_TRUE(
        w.Run("class K { var base = 5; function add(x) { return base + x; } }"
              "var k = new K(); var notAFunction = 3;"));
    PLObject* k = w.Eval("k");
    PLObject* two = w.Eval("2");
    ASSERT_NE(k, nullptr);
    const u64 add = RuntimeWorld::Word(u"add");
    PLObject* r =
        RuntimeWorld::Object(w.Call(&ulc_nakedcall___npl_call_function_virtual,
                                    {add, 0, RuntimeWorld::Word(k), 1, RuntimeWorld::Word(two)}));
    EXPECT_EQ(RuntimeWorld::Text(r), "7");
    PLObject::Release(r);
    EXPECT_EQ(w.TakeException(), "");
    for (const auto& words :
         {std::vector<u64>{add, 1, RuntimeWorld::Word(k), 0},
          std::vector<u64>{RuntimeWorld::Word(u"none"), 0, RuntimeWorld::Word(k), 0},
          std::vector<u64>{add, 0, 0, 0}}) {
        EXPECT_EQ(w.Call(&ulc_nakedcall___npl_call_function_virtual,
                         {words[0], words[1], words[2], words[3]}),
                  0u);
        EXPECT_EQ(w.TakeException(), "関数が見つかりません");
    }

    // The slot call of an overload without compiled code runs it through
    // the script machine as the virtual call does, with the same message
    // when there is none; the first answer register says "not entered".
    constexpr u64 kAnswer = 200;
    for (const auto& [name, expected, message] :
         {std::tuple{add, "7", ""},
          std::tuple{RuntimeWorld::Word(u"none"), "", "関数が見つかりません"}}) {
        w.Processor().r[kAnswer] = 5;
        r = RuntimeWorld::Object(w.Call(&ulc_nakedcall___npl_call_function_slot,
                                        {name, u64{1} << 32, 0, kAnswer << 32, 0,
                                         RuntimeWorld::Word(k), RuntimeWorld::Word(two)}));
        EXPECT_EQ(w.Processor().r[kAnswer], 0u);
        EXPECT_EQ(r ? RuntimeWorld::Text(r) : "", expected);
        PLObject::Release(r);
        EXPECT_EQ(w.TakeException(), message);
    }

    Pellion::PLFunctionObject* function = k->GetClass()->FindFunction(u"add");
    ASSERT_NE(function, nullptr);
    r = RuntimeWorld::Object(w.Call(&ulc_nakedcall___npl_call_function_proto,
                                    {RuntimeWorld::Word(function->GetPrototype(0)),
                                     RuntimeWorld::Word(k), 1, RuntimeWorld::Word(two)}));
    EXPECT_EQ(RuntimeWorld::Text(r), "7");
    PLObject::Release(r);
    PLObject::Release(function);

    PLObject* notAFunction = w.Eval("notAFunction");
    EXPECT_EQ(
        w.Call(&ulc_nakedcall___npl_call_function_obj, {RuntimeWorld::Word(notAFunction), 0, 0}),
        0u);
    EXPECT_EQ(w.TakeException(), "関数ではありません");

    // Construction hands the arguments to the class.
    PLObject* cls = w.Eval("K");
    PLObject* made =
        RuntimeWorld::Object(w.Call(&ulc_nakedcall___npl_new_Object, {RuntimeWorld::Word(cls), 0}));
    ASSERT_NE(made, nullptr) << w.TakeException();
    ASSERT_NE(made->GetClass(), nullptr);
    EXPECT_EQ(runtime_test::Utf8(made->GetClass()->GetName().GetText()), "K");
    for (PLObject* o : {k, two, notAFunction, cls, made})
        PLObject::Release(o);
}

}  // namespace
