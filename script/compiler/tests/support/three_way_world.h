// Scripts run three ways for integration tests: interpreted, compiled to
// bytecode on a standard bytecode machine, and compiled on to native code.
// Each way must give the same result and the same uncaught message at the
// same source line, and a second run must leave no script object and no
// pointer mapper alive that the first run did not.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "runtime/string/string.h"
#include "script/class/class.h"
#include "script/class/function_object.h"
#include "script/class/function_prototype.h"
#include "script/compiler/compile_driver.h"
#include "script/compiler/tests/support/runtime_world.h"
#include "script/interp/context.h"
#include "script/machine/virtual_machine.h"
#include "vm/machine/standard_vm.h"

namespace three_way {

using Pellion::PLObject;

enum class Way { kInterpreted, kCompiled, kJit };

struct ProgramCase {
    const char* name;
    const char* script;    // defines `run` and what it needs
    const char* expected;  // "result" or "result | message @ line"; "$" in it: not checked
    // Functions that must have been compiled (space-separated, "Class.name"
    // for methods); the others stop the compiler on a construct it leaves
    // to the interpreter.
    const char* compiled;
};

// A world of its own for one way of running.
struct World {
    explicit World(Way way) {
        if (way != Way::kInterpreted)
            bytecode = std::make_unique<ULCZerova2::StandardVM>();
        machine = std::make_unique<Pellion::PLVirtualMachine>();
        machine->Initialize(Pellion::kMachineGroupSystem);
        if (bytecode) {
            Pellion::PLCompileOptions options;
            options.jit = way == Way::kJit;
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

    Pellion::PLContext* Ctx() { return machine->GetMainContext(); }

    // The result's text, and " | message @ line" for an uncaught one.
    std::string Call(const char* text) {
        PLObject* value = Ctx()->Eval(SSystem::SString(Widen(text).c_str()), nullptr, nullptr);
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

    // A global function, or "Class.method" for a method ("Class.<init>"
    // for the constructor).
    bool IsCompiled(const std::string& name) {
        const size_t dot = name.find('.');
        if (dot != std::string::npos) {
            const std::u16string cls = Widen(name.substr(0, dot).c_str());
            const std::u16string method = Widen(name.substr(dot + 1).c_str());
            Pellion::PLClass* owner = Ctx()->FindClass(Pellion::PLName(cls));
            if (owner && method == u"<init>") {
                Pellion::PLFunctionObject* constructor = owner->GetConstructor();
                return constructor && constructor->GetPrototype(0)->HasCompiledCode();
            }
            Pellion::PLFunctionObject* function =
                owner ? owner->FindFunction(Pellion::PLName(method)) : nullptr;
            const bool compiled = function && function->GetPrototype(0)->HasCompiledCode();
            Ctx()->ReleaseObject(function);  // the lookup's reference
            return compiled;
        }
        PLObject* value = machine->FindMember(Ctx(), Pellion::PLName(Widen(name.c_str())));
        PLObject* target = value ? value->Dereference() : nullptr;
        auto* function = target ? nbxCast<Pellion::PLFunctionObject>(target) : nullptr;
        const bool compiled = function && function->GetPrototype(0)->HasCompiledCode();
        Ctx()->ReleaseObject(value);
        return compiled;
    }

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

// Runs `run()` of the case's script the three ways and checks them.
inline void ExpectSameThreeWays(const ProgramCase& c) {
    std::string interpreted;
    for (Way way : {Way::kInterpreted, Way::kCompiled, Way::kJit}) {
        SCOPED_TRACE(way == Way::kInterpreted ? "interpreted"
                     : way == Way::kCompiled  ? "compiled"
                                              : "jit");
        World world(way);
        ASSERT_NE(world.machine->RunScriptText(world.Ctx(),
                                               SSystem::SString(World::Widen(c.script).c_str()),
                                               SSystem::SString(u"corpus")),
                  nullptr);
        ASSERT_FALSE(world.Ctx()->HasPendingException()) << world.Call("0");
        // The first run compiles and fills the classes' caches.
        const std::string first = world.Call("run()");
        const i64 objects = PLObject::GetLiveCount();
        const u32 mappers = world.LiveMappers();
        const std::string second = world.Call("run()");
        EXPECT_EQ(PLObject::GetLiveCount(), objects);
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

}  // namespace three_way
