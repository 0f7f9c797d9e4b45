// A script loop over the elements of a typed pointer against a Lua 5.4
// table loop: both write 10^5 integers into their storage and sum them
// back, each run with fresh storage. The summary prints Lua time / engine
// time (above 1: the engine is faster).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "bench/bench_check.h"
#include "bench/lua_chunk_runner.h"
#include "bench/ratio_summary_reporter.h"
#include "runtime/object/runtime_startup.h"
#include "script/core/context.h"
#include "script/machine/virtual_machine.h"

namespace {

constexpr int kValues = 100000;

// The globals are declared once: a second declaration of a global raises.
const char16_t* const kScriptGlobals = u"var p = null;\nvar total = 0;\n";
const char16_t* const kScriptLoop =
    u"p = new Int32Pointer(100000);\n"
    u"total = 0;\n"
    u"for (int i = 0; i < 100000; i++) p[i] = i;\n"
    u"for (int i = 0; i < 100000; i++) total += p[i];\n";

void Engine(benchmark::State& state) {
    BenchRequire(SSystem::InitializeRuntime(), "runtime start");
    Pellion::PLVirtualMachine vm;
    vm.Initialize(0);
    Pellion::PLContext* ctx = vm.GetMainContext();
    (void)vm.RunScriptText(ctx, SSystem::SString(kScriptGlobals), SSystem::SString(u"bench"));
    BenchRequire(!ctx->HasPendingException(), "the globals' declaration");
    for (auto _ : state) {
        (void)vm.RunScriptText(ctx, SSystem::SString(kScriptLoop), SSystem::SString(u"bench"));
        if (ctx->HasPendingException()) {
            state.SkipWithError("the loop raised");
            break;
        }
    }
    Pellion::PLObject* total = vm.FindMember(ctx, u"total");
    i64 sum = 0;
    if (!total || !total->GetInteger(sum) || sum != i64{kValues} * (kValues - 1) / 2)
        state.SkipWithError("wrong sum");
    ctx->ReleaseObject(total);
    vm.Terminate();
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kValues));
}

// A fresh table each run, as the script makes a fresh buffer.
const char* const kLuaLoop =
    "local n = ...\n"
    "local t = {}\n"
    "for i = 0, n - 1 do t[i] = i end\n"
    "local total = 0\n"
    "for i = 0, n - 1 do total = total + t[i] end\n"
    "return total\n";

void Lua(benchmark::State& state) {
    RunLuaChunk(state, kLuaLoop, kValues);
}

// Before timing, one run of each side: both answer the sum of 0 .. n - 1.
void CompareOutputs() {
    BenchRequire(SSystem::InitializeRuntime(), "runtime start");
    Pellion::PLVirtualMachine vm;
    vm.Initialize(0);
    Pellion::PLContext* ctx = vm.GetMainContext();
    (void)vm.RunScriptText(ctx, SSystem::SString(kScriptGlobals), SSystem::SString(u"bench"));
    (void)vm.RunScriptText(ctx, SSystem::SString(kScriptLoop), SSystem::SString(u"bench"));
    BenchRequire(!ctx->HasPendingException(), "the script's run");
    Pellion::PLObject* total = vm.FindMember(ctx, u"total");
    i64 ours = -1;
    BenchRequire(total && total->GetInteger(ours), "the script's total");
    ctx->ReleaseObject(total);
    vm.Terminate();
    const long long expected = i64{kValues} * (kValues - 1) / 2;
    BenchRequireEqual(ours, expected, "the script's total");
    BenchRequireEqual(static_cast<long long>(LuaChunkAnswer(kLuaLoop, kValues)), expected,
                      "Lua's total");
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    CompareOutputs();
    benchmark::RegisterBenchmark("script_typed_pointer/engine", Engine)
        ->Unit(benchmark::kMillisecond)
        ->Repetitions(3);
    benchmark::RegisterBenchmark("script_typed_pointer/lua_table", Lua)
        ->Unit(benchmark::kMillisecond)
        ->Repetitions(3);
    RatioSummaryReporter reporter(
        "Lua 5.4 table loop time / engine time (above 1: the engine is faster)",
        {{"typed pointer", "script_typed_pointer/engine", "script_typed_pointer/lua_table"}}, 14);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
