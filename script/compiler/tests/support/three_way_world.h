// Test support: a script world of its own for one way of running script
// functions (interpreted, compiled to bytecode on a standard bytecode
// machine, or compiled on to native code), with the texts of results and
// uncaught messages, whether a function was compiled, and the counts of
// live pointer mappers; and the check that a program gives the same
// result all three ways.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "runtime/object/runtime_startup.h"
#include "runtime/string/string.h"
#include "script/class/class.h"
#include "script/class/function_object.h"
#include "script/class/function_prototype.h"
#include "script/compiler/compile_driver.h"
#include "script/compiler/tests/support/run_ways.h"
#include "script/compiler/tests/support/runtime_world.h"
#include "script/core/context.h"
#include "script/machine/virtual_machine.h"
#include "vm/machine/standard_vm.h"

namespace three_way {

using compiler_test::Way;
using compiler_test::WayName;

struct World {
    // `compilerOptions`: the compiler's option bits for compiled ways.
    explicit World(Way way, u32 compilerOptions = 0) {
        if (way != Way::kInterpreted)
            bytecode = std::make_unique<ULCZerova2::StandardVM>();
        machine = std::make_unique<Pellion::PLVirtualMachine>();
        machine->Initialize(Pellion::kMachineGroupSystem);
        if (bytecode) {
            Pellion::PLCompileOptions options;
            options.jit = way == Way::kJit;
            options.compilerOptions = compilerOptions;
            options.compileOnFirstCall = true;
            driver =
                std::make_unique<Pellion::PLCompileDriver>(machine.get(), bytecode.get(), options);
        }
    }
    ~World() {
        machine->Terminate();
        driver.reset();
        machine.reset();
        if (bytecode)
            bytecode->StopAll();
    }
    World(const World&) = delete;
    World& operator=(const World&) = delete;

    Pellion::PLContext* Ctx() { return machine->GetMainContext(); }

    // Runs the script's declarations; false when it does not parse.
    bool Load(const char* script, const char* name) {
        return machine->RunScriptText(Ctx(), SSystem::SString(Widen(script).c_str()),
                                      SSystem::SString(Widen(name).c_str())) != nullptr;
    }

    // The result's text, and " | message @ line" for an uncaught one.
    std::string Call(const char* text) {
        Pellion::PLObject* value =
            Ctx()->Eval(SSystem::SString(Widen(text).c_str()), nullptr, nullptr);
        std::string out = runtime_test::RuntimeWorld::Text(value);
        Ctx()->ReleaseObject(value);
        if (Ctx()->HasPendingException()) {
            SSystem::SString message, file, lineText;
            if (!Ctx()->GetPendingException()->ToString(message))
                message = u"";
            u32 index = 0;
            int line = 0;
            (void)Ctx()->GetErrorPosition(file, lineText, index, line);
            out += " | " + runtime_test::Utf8(message.GetText()) + " @ " + std::to_string(line);
            Ctx()->ClearException();
        }
        return out;
    }

    // Whether the function has compiled code: a global function's name, or
    // "Class.method" (first overload; "Class.<init>" names the constructor).
    bool IsCompiled(const std::string& name) {
        const size_t dot = name.find('.');
        Pellion::PLObject* value =
            machine->FindMember(Ctx(), Pellion::PLName(Widen(name.substr(0, dot).c_str())));
        Pellion::PLObject* target = value ? value->Dereference() : nullptr;
        Pellion::PLFunctionObject* function = nullptr;
        Pellion::PLObjectHolder method;  // a function-table lookup's reference
        if (dot == std::string::npos) {
            function = target ? nbxCast<Pellion::PLFunctionObject>(target) : nullptr;
        } else if (target && target->GetTypeCode() == Pellion::kTypeClass) {
            auto* cls = static_cast<Pellion::PLClass*>(target);
            const std::u16string methodName = Widen(name.substr(dot + 1).c_str());
            if (methodName == u"<init>") {
                function = cls->GetConstructor();
            } else {
                function = cls->FindFunction(Pellion::PLName(methodName));
                method.SetContext(Ctx());
                method = function;
            }
        }
        const bool compiled = function && function->GetPrototypeCount() > 0 &&
                              function->GetPrototype(0)->HasCompiledCode();
        Ctx()->ReleaseObject(value);
        return compiled;
    }

    // Objects in the bytecode machine's heaps (the pointer mappers).
    u32 LiveMappers() {
        if (!bytecode)
            return 0;
        return bytecode->Heap(7).count + bytecode->Heap(8).count + bytecode->Heap(9).count;
    }

    static std::u16string Widen(const char* utf8) {
        std::u16string out;
        const unsigned char* p = reinterpret_cast<const unsigned char*>(utf8);
        while (*p) {
            u32 c = *p++;
            if (c >= 0xE0) {
                c = (c & 0x0F) << 12 | (p[0] & 0x3F) << 6 | (p[1] & 0x3F);
                p += 2;
            } else if (c >= 0xC0) {
                c = (c & 0x1F) << 6 | (p[0] & 0x3F);
                p += 1;
            }
            out.push_back(static_cast<char16_t>(c));
        }
        return out;
    }

    std::unique_ptr<ULCZerova2::StandardVM> bytecode;
    std::unique_ptr<Pellion::PLVirtualMachine> machine;
    std::unique_ptr<Pellion::PLCompileDriver> driver;
};

// A parameterised suite of cases run three ways; the runtime starts once.
template <typename Case>
class CaseSuite : public testing::TestWithParam<Case> {
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(SSystem::InitializeRuntime()); }
};

// Names each case's test by its `name` (INSTANTIATE_TEST_SUITE_P's last
// argument).
struct CaseName {
    template <typename Case>
    std::string operator()(const testing::TestParamInfo<Case>& info) const {
        return std::string(info.param.name);
    }
};

// The call is refused (its result names an error), reads neither marker
// value of the neighbouring buffers (77, 78) and leaves no pointer mapper.
inline void ExpectRefusedInPlace(World& world, const char* call) {
    SCOPED_TRACE(call);
    const u32 mappers = world.LiveMappers();
    const std::string result = world.Call(call);
    EXPECT_NE(result.find(" | "), std::string::npos) << result;
    EXPECT_EQ(result.find("77"), std::string::npos);
    EXPECT_EQ(result.find("78"), std::string::npos);
    EXPECT_EQ(world.LiveMappers(), mappers);
}

struct ProgramCase {
    const char* name;
    const char* script;    // defines `run` and what it needs
    const char* expected;  // "result" or "result | message @ line"; "$" in it: not checked
    // Functions that must have been compiled (space-separated, "Class.name"
    // for methods); the others stop the compiler on a construct it leaves
    // to the interpreter.
    const char* compiled;
};

// Runs `run()` of the case's script the three ways: the same result and the
// same uncaught message at the same line each way, and a second run leaves
// no script object and no pointer mapper alive that the first did not.
inline void ExpectSameThreeWays(const ProgramCase& c) {
    std::string interpreted;
    for (Way way : {Way::kInterpreted, Way::kCompiled, Way::kJit}) {
        SCOPED_TRACE(WayName(way));
        World world(way);
        ASSERT_TRUE(world.Load(c.script, c.name));
        ASSERT_FALSE(world.Ctx()->HasPendingException()) << world.Call("0");
        // The first run compiles and fills the classes' caches.
        const std::string first = world.Call("run()");
        const i64 objects = Pellion::PLObject::GetLiveCount();
        const u32 mappers = world.LiveMappers();
        const std::string second = world.Call("run()");
        EXPECT_EQ(Pellion::PLObject::GetLiveCount(), objects);
        EXPECT_EQ(world.LiveMappers(), mappers);
        EXPECT_EQ(first, second);
        if (way == Way::kInterpreted) {
            interpreted = first;
            const std::string expected = c.expected;
            if (expected.find('$') == std::string::npos) {
                EXPECT_EQ(first, expected);
            }
        } else {
            EXPECT_EQ(first, interpreted);
            std::string names = c.compiled;
            for (size_t at = 0; at < names.size();) {
                size_t end = names.find(' ', at);
                if (end == std::string::npos)
                    end = names.size();
                const std::string name = names.substr(at, end - at);
                EXPECT_TRUE(world.IsCompiled(name)) << name << " stayed interpreted";
                at = end + 1;
            }
        }
    }
}

// Runs `run()` twice in each compiled way (the same result both times) and
// hands `check` the compile driver, whose counters tell which code the
// case's program made.
template <typename Check>
void ExpectCompiledCounts(const ProgramCase& c, Check check) {
    for (Way way : {Way::kCompiled, Way::kJit}) {
        SCOPED_TRACE(WayName(way));
        World world(way);
        ASSERT_TRUE(world.Load(c.script, c.name));
        EXPECT_EQ(world.Call("run()"), world.Call("run()"));
        check(*world.driver);
    }
}

}  // namespace three_way
