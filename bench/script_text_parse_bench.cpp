// Reading the tokens of 1 MB of text from a script: StringParser.getToken in
// a script loop against Lua 5.4's string.gmatch over the same text (the
// pattern "%S+": runs of non-blank characters; getToken splits punctuation
// off words as well, so it hands out more, shorter tokens). The summary
// prints Lua time / engine time (above 1: the engine is faster).
#include <benchmark/benchmark.h>

#include <cstdio>

#include "bench/bench_check.h"
#include "bench/lua_chunk_runner.h"
#include "bench/ratio_summary_reporter.h"
#include "runtime/object/runtime_startup.h"
#include "script/interp/context.h"
#include "script/machine/virtual_machine.h"

namespace {

// 32 units, 32768 times: 1 MiB of UTF-16 units.
#define PIECE "alpha beta, gamma(delta) 12.5; "

void GetToken(benchmark::State& state) {
    BenchRequire(SSystem::InitializeRuntime(), "runtime start");
    Pellion::PLVirtualMachine vm;
    vm.Initialize(0x02);
    Pellion::PLContext* ctx = vm.GetMainContext();
    (void)vm.RunScriptText(ctx,
                           SSystem::SString(u"var text = \"" PIECE
                                            "\" * 32768; var n = 0; var p = null; var k = null;"),
                           SSystem::SString(u"bench"));
    const SSystem::SString loop(
        u"p = new StringParser(text); k = new int[1]; n = 0;\n"
        u"while (true) { p.getToken(k); if (k[0] < 0) break; ++n; }\n");
    for (auto _ : state) {
        (void)vm.RunScriptText(ctx, loop, SSystem::SString(u"bench"));
        if (ctx->HasPendingException()) {
            state.SkipWithError("the loop raised");
            break;
        }
    }
    Pellion::PLObject* count = vm.FindMember(ctx, u"n");
    i64 tokens = 0;
    if (!count || !count->Dereference() || !count->Dereference()->GetInteger(tokens) ||
        tokens != 11 * 32768)
        state.SkipWithError("the script did not read every token");
    ctx->ReleaseObject(count);
    ctx->ClearException();
    vm.Terminate();
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 32 * 32768 * 2);
}

const char* const kLuaGmatch =
    "local reps = ...\n"
    "local s = string.rep('" PIECE
    "', reps)\n"
    "local n = 0\n"
    "for w in string.gmatch(s, '%S+') do n = n + 1 end\n"
    "return n\n";

void LuaGmatch(benchmark::State& state) {
    RunLuaChunk(state, kLuaGmatch, 32768);
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RegisterBenchmark("script_text_parse/get_token", GetToken)
        ->Unit(benchmark::kMillisecond)
        ->Repetitions(3);
    benchmark::RegisterBenchmark("script_text_parse/lua_gmatch", LuaGmatch)
        ->Unit(benchmark::kMillisecond)
        ->Repetitions(3);
    RatioSummaryReporter reporter(
        "Lua 5.4 string.gmatch time / StringParser.getToken time over 1 MiB (above 1: the engine "
        "is faster)",
        {{"getToken loop", "script_text_parse/get_token", "script_text_parse/lua_gmatch"}}, 14);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
