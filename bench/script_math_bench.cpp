// Script calls of Math.sin and String.format against Lua 5.4's math.sin and
// string.format: 10^5 calls in a loop (the sines summed, the texts' lengths
// added up), one whole run per benchmark iteration. The summary prints Lua
// time / interpreter time (above 1: the interpreter is faster).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "bench/bench_check.h"
#include "bench/lua_chunk_runner.h"
#include "bench/ratio_summary_reporter.h"
#include "runtime/object/runtime_startup.h"
#include "script/core/context.h"
#include "script/machine/virtual_machine.h"

namespace {

constexpr std::uint64_t kCalls = 100000;

// Loads `function run()` from the text and times calls of it; the result
// must be `expected` every time.
void RunScript(benchmark::State& state, const char16_t* text, double expected) {
    BenchRequire(SSystem::InitializeRuntime(), "runtime start");
    Pellion::PLVirtualMachine vm;
    vm.Initialize(1);
    Pellion::PLContext* ctx = vm.GetMainContext();
    if (!vm.RunScriptText(ctx, SSystem::SString(text), SSystem::SString(u"bench")) ||
        ctx->HasPendingException()) {
        state.SkipWithError("the script did not load");
        vm.Terminate();
        return;
    }
    const SSystem::SString call(u"run()");
    for (auto _ : state) {
        Pellion::PLObject* result = ctx->Eval(call, nullptr, nullptr);
        double value = 0;
        if (!result || ctx->HasPendingException() || !result->GetNumber(value) ||
            std::fabs(value - expected) > 1e-6 * (1 + std::fabs(expected))) {
            state.SkipWithError("the script raised an exception or answered wrongly");
            break;
        }
        ctx->ReleaseObject(result);
    }
    vm.Terminate();
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kCalls));
}

// The sum of sin(i) for i below kCalls, which both sides must answer.
double SineSum() {
    double sum = 0;
    for (std::uint64_t i = 0; i < kCalls; ++i)
        sum += std::sin(static_cast<double>(i));
    return sum;
}

// The total length of the texts "<i>:ab" for i below kCalls.
double FormatLength() {
    double length = 0;
    for (std::uint64_t i = 0; i < kCalls; ++i)
        length += static_cast<double>(std::to_string(i).size() + 3);
    return length;
}

void ScriptSine(benchmark::State& state) {
    RunScript(state,
              u"function run() { double s = 0; for (int i = 0; i < 100000; i++) s += Math.sin(i); "
              u"return s; }",
              SineSum());
}

void ScriptFormat(benchmark::State& state) {
    RunScript(state,
              u"function run() { int n = 0; for (int i = 0; i < 100000; i++) "
              u"n += String.format(\"%d:%s\", i, \"ab\").length(); return n; }",
              FormatLength());
}

void LuaSine(benchmark::State& state) {
    RunLuaChunk(state,
                "local n = ...\nlocal s = 0.0\nlocal sin = math.sin\n"
                "for i = 0, n - 1 do s = s + sin(i) end\nreturn s\n",
                kCalls);
}

void LuaFormat(benchmark::State& state) {
    RunLuaChunk(state,
                "local n = ...\nlocal total = 0\nlocal format = string.format\n"
                "for i = 0, n - 1 do total = total + #format('%d:%s', i, 'ab') end\n"
                "return total\n",
                kCalls);
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RegisterBenchmark("script/interpreter/math_sin", ScriptSine)
        ->Unit(benchmark::kMillisecond)
        ->Repetitions(3);
    benchmark::RegisterBenchmark("script/lua/math_sin", LuaSine)
        ->Unit(benchmark::kMillisecond)
        ->Repetitions(3);
    benchmark::RegisterBenchmark("script/interpreter/string_format", ScriptFormat)
        ->Unit(benchmark::kMillisecond)
        ->Repetitions(3);
    benchmark::RegisterBenchmark("script/lua/string_format", LuaFormat)
        ->Unit(benchmark::kMillisecond)
        ->Repetitions(3);
    RatioSummaryReporter reporter(
        "Lua 5.4 time / interpreter time (above 1: the interpreter is faster)",
        {{"math_sin", "script/interpreter/math_sin", "script/lua/math_sin"},
         {"string_format", "script/interpreter/string_format", "script/lua/string_format"}},
        18);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
