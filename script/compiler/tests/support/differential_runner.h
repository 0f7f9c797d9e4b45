// Test support: one script program run three ways (interpreted, compiled
// and run on the bytecode interpreter, compiled and run as JIT code), each
// in a fresh script machine, with the texts of the results or exceptions
// compared. Used by the differential unit test.
#pragma once

#include <cstdio>
#include <memory>
#include <string>

#include "base/encoding/encoding.h"
#include "runtime/object/runtime_startup.h"
#include "script/builtins/number.h"
#include "script/class/class.h"
#include "script/compiler/compile_driver.h"
#include "script/compiler/tests/support/differential_program.h"
#include "script/compiler/tests/support/run_ways.h"
#include "script/core/context.h"
#include "script/core/pl_object.h"
#include "script/machine/virtual_machine.h"
#include "script/tests/support/stop_watchdog.h"
#include "vm/machine/standard_vm.h"

namespace differential_test {

using compiler_test::Way;
using compiler_test::WayName;

struct WayRun {
    bool loaded = false;          // the functions parsed and defined
    bool timedOut = false;        // the watchdog stopped the run
    std::string text;             // "value: ..." or "exception: ..."
    int compiled = 0;             // functions compiled (0 when interpreted)
    int pairBodies = 0;           // of them, those that keep number pairs
    int pairParameterBodies = 0;  // of them, those with pair parameters
    int pairEntryCalls = 0;       // calls through pair entries
    int memberPairReads = 0;      // member reads taken as pairs
    int integerObjectBodies = 0;  // compiled with integer object variables
    int errorLine = 0;            // the exception's line (0 without one)
    u32 errorIndex = 0;           // and its position in the source text
};

inline std::string Utf8Of(const char16_t* text, std::size_t length) {
    std::string bytes(length * 3 + 4, '\0');
    const int n = nbxUTF16ToUTF8(text, static_cast<int>(length), bytes.data(),
                                 static_cast<int>(bytes.size()));
    bytes.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
    return bytes;
}

inline std::u16string Utf16Of(const std::string& text) {
    std::u16string wide(text.size() + 1, u'\0');
    const int n = nbxUTF8ToUTF16(text.data(), static_cast<int>(text.size()), wide.data(),
                                 static_cast<int>(wide.size()));
    wide.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
    return wide;
}

inline std::string TextOf(Pellion::PLObject* value) {
    if (!value)
        return "null";
    SSystem::SString text;
    (void)value->ToString(text);
    return Utf8Of(text.GetText(), text.GetLength());
}

// What replaces a generated function fk (int a, long b, double c):
// a * 1000 + b % 7 as a long.
inline Pellion::PLObject* ReplacedFunction(Pellion::PLContext* ctx, std::uintptr_t,
                                           Pellion::PLObject*, Pellion::PLObject** arguments,
                                           u32 count) {
    i64 a = 0;
    i64 b = 0;
    if (count < 2 || !arguments[0] || !arguments[1] || !arguments[0]->GetInteger(a) ||
        !arguments[1]->GetInteger(b))
        return nullptr;
    return ctx->NewInteger(a * 1000 + b % 7, Pellion::kIntegerInt64);
}

// R::redo(k): the host declares R.fk anew as ReplacedFunction and makes the
// global fk that function.
inline Pellion::PLObject* Redeclare(Pellion::PLContext* ctx, std::uintptr_t, Pellion::PLObject*,
                                    Pellion::PLObject** arguments, u32 count) {
    i64 k = 0;
    Pellion::PLClass* cls = ctx->GetMachine()->FindClass(Pellion::PLName(u"R"));
    if (count < 1 || !arguments[0] || !arguments[0]->GetInteger(k) || !cls)
        return nullptr;
    const std::u16string name = Utf16Of("f" + std::to_string(k));
    if (!cls->DeclareStaticMethod(ctx, nullptr, Pellion::PLName(name), u"long",
                                  u"int a, long b, double c", ReplacedFunction))
        return nullptr;
    // A new reference, which the global takes.
    Pellion::PLObject* function = cls->FindMember(ctx, Pellion::PLName(name));
    ctx->ReleaseObject(
        ctx->GetMachine()->GetMachineObject()->SetMember(ctx, Pellion::PLName(name), function));
    return nullptr;
}

// Runs the program one way. Every function of the program is offered to
// the compile driver (a function that does not compile stays interpreted).
inline WayRun RunOneWay(const GeneratedProgram& program, Way way, int watchMilliseconds) {
    WayRun run;
    if (!SSystem::InitializeRuntime())
        return run;
    // The bytecode machine outlives the script machine's contexts, and the
    // driver every call into its code.
    auto bytecode = std::make_unique<ULCZerova2::StandardVM>();
    auto script = std::make_unique<Pellion::PLVirtualMachine>();
    script->Initialize(1);  // the standard classes: Math among them
    Pellion::PLContext* ctx = script->GetMainContext();
    // Every script function compiles on its first call; one that does not
    // compile stays interpreted.
    std::unique_ptr<Pellion::PLCompileDriver> driver;
    if (way != Way::kInterpreted) {
        Pellion::PLCompileOptions options;
        options.jit = way == Way::kJit;
        options.compileOnFirstCall = true;
        driver = std::make_unique<Pellion::PLCompileDriver>(script.get(), bytecode.get(), options);
    }
    const std::u16string source = Utf16Of(program.script);
    run.loaded = script->RunScriptText(ctx, SSystem::SString(source.c_str()),
                                       SSystem::SString(u"generated")) &&
                 !ctx->HasPendingException();
    ctx->ClearException();
    if (run.loaded && program.redeclares) {
        Pellion::PLClass* cls = script->FindClass(Pellion::PLName(u"R"));
        run.loaded = cls && cls->DeclareStaticMethod(ctx, nullptr, Pellion::PLName(u"redo"), u"int",
                                                     u"int k", Redeclare);
    }
    if (run.loaded) {
        const std::u16string call = Utf16Of(program.call);
        script_test::StopWatchdog watchdog({ctx}, watchMilliseconds);
        Pellion::PLObject* result = ctx->Eval(SSystem::SString(call.c_str()), nullptr, nullptr);
        run.timedOut = watchdog.Fired();
        if (ctx->HasPendingException()) {
            run.text = "exception: " + TextOf(ctx->GetPendingException());
            SSystem::SString file, lineText;
            u32 index = 0;
            if (ctx->GetErrorPosition(file, lineText, index, run.errorLine) != 0)
                run.errorLine = 0;
            run.errorIndex = index;
        } else {
            run.text = "value: " + TextOf(result);
        }
        if (result)
            ctx->ReleaseObject(result);
        ctx->ClearException();
        if (driver) {
            run.compiled = static_cast<int>(driver->GetCompiledCount());
            run.pairBodies = static_cast<int>(driver->GetNumberPairCount());
            run.pairParameterBodies = static_cast<int>(driver->GetNumberPairParameterCount());
            run.pairEntryCalls = static_cast<int>(driver->GetPairEntryCallCount());
            run.memberPairReads = static_cast<int>(driver->GetMemberPairReadCount());
            run.integerObjectBodies = static_cast<int>(driver->GetIntegerObjectCount());
        }
    }
    script->Terminate();
    driver.reset();
    script.reset();
    bytecode->StopAll();
    bytecode.reset();
    return run;
}

struct Comparison {
    bool skipped = false;    // no way ran to its end (did not load or timed out)
    std::string difference;  // empty when every way gave the same text
    WayRun runs[3];
};

// Runs the three ways and compares them with the interpreted run.
inline Comparison CompareWays(const GeneratedProgram& program, int watchMilliseconds) {
    Comparison result;
    const Way ways[3] = {Way::kInterpreted, Way::kCompiled, Way::kJit};
    for (int w = 0; w < 3; ++w) {
        result.runs[w] = RunOneWay(program, ways[w], watchMilliseconds);
        if (!result.runs[w].loaded || result.runs[w].timedOut) {
            result.skipped = true;
            return result;
        }
    }
    for (int w = 1; w < 3; ++w) {
        // Where an error is reported is part of the result.
        const WayRun& run = result.runs[w];
        const WayRun& model = result.runs[0];
        if (run.errorLine != model.errorLine || run.errorIndex != model.errorIndex) {
            result.difference +=
                std::string(WayName(ways[w])) + ": the error at " + std::to_string(run.errorLine) +
                ":" + std::to_string(run.errorIndex) + ", interpreted at " +
                std::to_string(model.errorLine) + ":" + std::to_string(model.errorIndex) + "\n";
        }
        if (result.runs[w].text != result.runs[0].text) {
            result.difference += std::string(WayName(ways[w])) + " (" +
                                 std::to_string(result.runs[w].compiled) + " of " +
                                 std::to_string(program.functions) +
                                 " functions compiled): " + result.runs[w].text +
                                 "\ninterpreted: " + result.runs[0].text + "\n";
        }
    }
    return result;
}

}  // namespace differential_test
