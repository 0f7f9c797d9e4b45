// Script calls of Math.sin against Lua 5.4's math.sin: 10^5 calls summed in
// a loop, one whole run per benchmark iteration. The summary prints Lua
// time / interpreter time (above 1: the interpreter is faster).
#include <benchmark/benchmark.h>

#include <cstdio>

#include "bench/bench_check.h"
#include "bench/lua_chunk_runner.h"
#include "bench/lua_ratio_reporter.h"
#include "runtime/object/runtime_startup.h"
#include "script/interp/context.h"
#include "script/machine/virtual_machine.h"

namespace {

constexpr std::uint64_t kCalls = 100000;

void RunScript(benchmark::State& state) {
    BenchRequire(SSystem::InitializeRuntime(), "runtime start");
    Pellion::PLVirtualMachine vm;
    vm.Initialize(1);
    Pellion::PLContext* ctx = vm.GetMainContext();
    const SSystem::SString text(
        u"function run() { double s = 0; for (int i = 0; i < 100000; i++) s += Math.sin(i); "
        u"return s; }");
    if (!vm.RunScriptText(ctx, text, SSystem::SString(u"bench")) || ctx->HasPendingException()) {
        state.SkipWithError("the script did not load");
        vm.Terminate();
        return;
    }
    const SSystem::SString call(u"run()");
    for (auto _ : state) {
        Pellion::PLObject* result = ctx->Eval(call, nullptr, nullptr);
        if (!result || ctx->HasPendingException()) {
            state.SkipWithError("the script raised an exception");
            break;
        }
        ctx->ReleaseObject(result);
    }
    vm.Terminate();
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kCalls));
}

void RunLua(benchmark::State& state) {
    RunLuaChunk(state,
                "local n = ...\nlocal s = 0.0\nlocal sin = math.sin\n"
                "for i = 0, n - 1 do s = s + sin(i) end\nreturn s\n",
                kCalls);
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RegisterBenchmark("script/interpreter/math_sin", RunScript)
        ->Unit(benchmark::kMillisecond)
        ->Repetitions(3);
    benchmark::RegisterBenchmark("script/lua/math_sin", RunLua)
        ->Unit(benchmark::kMillisecond)
        ->Repetitions(3);
    LuaRatioReporter reporter(
        "Lua 5.4 time / interpreter time (above 1: the interpreter is faster)",
        {{"math_sin", "script/interpreter/math_sin", "script/lua/math_sin"}}, 18);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
