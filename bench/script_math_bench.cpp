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

// A script machine with `function run()` loaded from the text.
struct LoadedScript {
    explicit LoadedScript(const char16_t* text) {
        BenchRequire(SSystem::InitializeRuntime(), "runtime start");
        vm.Initialize(1);
        ctx = vm.GetMainContext();
        loaded = vm.RunScriptText(ctx, SSystem::SString(text), SSystem::SString(u"bench")) &&
                 !ctx->HasPendingException();
    }
    ~LoadedScript() { vm.Terminate(); }
    LoadedScript(const LoadedScript&) = delete;
    LoadedScript& operator=(const LoadedScript&) = delete;

    // One call of run(): its number, false when it raised or gave none.
    bool Run(double& value) {
        Pellion::PLObject* result = ctx->Eval(SSystem::SString(u"run()"), nullptr, nullptr);
        const bool ok = result && !ctx->HasPendingException() && result->GetNumber(value);
        if (result)
            ctx->ReleaseObject(result);
        return ok;
    }

    Pellion::PLVirtualMachine vm;
    Pellion::PLContext* ctx = nullptr;
    bool loaded = false;
};

bool Near(double value, double expected) {
    return std::fabs(value - expected) <= 1e-6 * (1 + std::fabs(expected));
}

// Times calls of run(); the result must be `expected` every time.
void RunScript(benchmark::State& state, const char16_t* text, double expected) {
    LoadedScript script(text);
    if (!script.loaded) {
        state.SkipWithError("the script did not load");
        return;
    }
    for (auto _ : state) {
        double value = 0;
        if (!script.Run(value) || !Near(value, expected)) {
            state.SkipWithError("the script raised an exception or answered wrongly");
            break;
        }
    }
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

const char16_t kScriptSine[] =
    u"function run() { double s = 0; for (int i = 0; i < 100000; i++) s += Math.sin(i); "
    u"return s; }";
const char16_t kScriptFormat[] =
    u"function run() { int n = 0; for (int i = 0; i < 100000; i++) "
    u"n += String.format(\"%d:%s\", i, \"ab\").length(); return n; }";
const char kLuaSine[] =
    "local n = ...\nlocal s = 0.0\nlocal sin = math.sin\n"
    "for i = 0, n - 1 do s = s + sin(i) end\nreturn s\n";
const char kLuaFormat[] =
    "local n = ...\nlocal total = 0\nlocal format = string.format\n"
    "for i = 0, n - 1 do total = total + #format('%d:%s', i, 'ab') end\n"
    "return total\n";

void ScriptSine(benchmark::State& state) {
    RunScript(state, kScriptSine, SineSum());
}

void ScriptFormat(benchmark::State& state) {
    RunScript(state, kScriptFormat, FormatLength());
}

void LuaSine(benchmark::State& state) {
    RunLuaChunk(state, kLuaSine, kCalls);
}

void LuaFormat(benchmark::State& state) {
    RunLuaChunk(state, kLuaFormat, kCalls);
}

// Before timing, each program once on both sides: both answer the sum of
// the sines (within 1e-6, relative) and the total length of the texts.
void CompareOutputs() {
    const struct {
        const char* what;
        const char16_t* script;
        const char* lua;
        double expected;
    } cases[] = {{"math_sin", kScriptSine, kLuaSine, SineSum()},
                 {"string_format", kScriptFormat, kLuaFormat, FormatLength()}};
    for (const auto& c : cases) {
        LoadedScript script(c.script);
        BenchRequire(script.loaded, "the script loads");
        double ours = 0;
        BenchRequire(script.Run(ours), "the script runs");
        const double lua = LuaChunkAnswer(c.lua, kCalls);
        BenchRequireSame(Near(ours, c.expected) && Near(lua, c.expected),
                         "%s: script %.9g, Lua %.9g, expected %.9g", c.what, ours, lua, c.expected);
    }
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    CompareOutputs();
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
