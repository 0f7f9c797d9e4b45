// The script machine's interpreter against Lua 5.4 on the same loops, each
// run for 2 000 000 iterations: integer add/compare/branch, double
// multiply-add, loads and stores of an array (through the memory caches on
// the machine's side, a table on Lua's) and call/ret. Both sides run a whole
// loop per benchmark iteration; the summary prints Lua time / interpreter
// time (above 1: the interpreter is faster).
#include <benchmark/benchmark.h>

#include <bit>
#include <cstdio>
#include <string>
#include <vector>

#include "bench/lua_chunk_runner.h"
#include "bench/ratio_summary_reporter.h"
#include "vm/tests/support/program.h"

namespace {

constexpr u64 kIterations = 2000000;

struct Loop {
    const char* name;
    const char* assembly;       // a function of r3 = the iteration count
    const char* lua;            // a chunk of n returning its result
    bool doubleResult = false;  // acc holds a double's bits, else an integer
};

const Loop kLoops[] = {
    {"integer_add_compare_branch",
     "       move r1,#zero\n"
     "       move r2,#zero\n"
     "loop:  add r2,r1\n"
     "       add r1,#one\n"
     "       move r4,r1\n"
     "       cmp.lt r4,r3\n"
     "       cjump r4,loop\n"
     "       move acc,r2\n"
     "       ret\n",
     "local n = ...\n"
     "local i, s = 0, 0\n"
     "while i < n do s = s + i; i = i + 1 end\n"
     "return s\n"},
    {"double_multiply_add",
     "       move r1,#zero\n"
     "       move r5,#1.0\n"
     "       move r6,0x3FEFFFFFFFFFFFFE\n"  // a factor just below 1
     "       move r7,#1.0\n"
     "loop:  fmul r5,r6\n"
     "       fadd r5,r7\n"
     "       add r1,#one\n"
     "       move r4,r1\n"
     "       cmp.lt r4,r3\n"
     "       cjump r4,loop\n"
     "       move acc,r5\n"
     "       ret\n",
     "local n = ...\n"
     "local i, x, a, b = 0, 1.0, 0.99999999999999978, 1.0\n"
     "while i < n do x = x * a + b; i = i + 1 end\n"
     "return x\n",
     true},
    {"load_store_array",
     "       move r1,#zero\n"
     "       move r10,@global:array\n"
     "loop:  move r2,r1\n"
     "       and r2,#ff\n"
     "       load.64 r5,[r10+r2*8]\n"
     "       add r5,r1\n"
     "       store.64 [r10+r2*8],r5\n"
     "       add r1,#one\n"
     "       move r4,r1\n"
     "       cmp.lt r4,r3\n"
     "       cjump r4,loop\n"
     "       load.64 acc,[r10+8]\n"
     "       ret\n"
     ".section global\n"
     "array: .zero 2048\n",
     "local n = ...\n"
     "local t = {}\n"
     "for k = 0, 255 do t[k] = 0 end\n"
     "local i = 0\n"
     "while i < n do local k = i & 255; t[k] = t[k] + i; i = i + 1 end\n"
     "return t[1]\n"},
    {"call_ret",
     "       move r1,#zero\n"
     "       move r2,#zero\n"
     "loop:  call inc\n"
     "       add r1,#one\n"
     "       move r4,r1\n"
     "       cmp.lt r4,r3\n"
     "       cjump r4,loop\n"
     "       move acc,r2\n"
     "       ret\n"
     "inc:   add r2,#one\n"
     "       ret\n",
     "local n = ...\n"
     "local s = 0\n"
     "local function inc(x) return x + 1 end\n"
     "local i = 0\n"
     "while i < n do s = inc(s); i = i + 1 end\n"
     "return s\n"},
};

void RunInterpreter(benchmark::State& state, const Loop* loop) {
    ULCZerova2::Testing::Program program(loop->assembly);
    if (!program.Ok()) {
        state.SkipWithError(program.error.c_str());
        return;
    }
    u64 result = 0;
    for (auto _ : state) {
        program.Context().r[3] = kIterations;
        if (program.shell->Call(0) != nullptr) {
            state.SkipWithError("the loop raised an exception");
            return;
        }
        result = program.Context().r[0];
    }
    benchmark::DoNotOptimize(result);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kIterations));
}

void RunLua(benchmark::State& state, const Loop* loop) {
    RunLuaChunk(state, loop->lua, kIterations);
}

// Before timing, each loop once on both sides: the same result (the
// integers are below 2^53, so Lua's number holds them exactly; the double
// loop does the same multiplications and additions in the same order).
void CompareOutputs() {
    for (const Loop& loop : kLoops) {
        ULCZerova2::Testing::Program program(loop.assembly);
        BenchRequire(program.Ok(), "the loop assembles");
        program.Context().r[3] = kIterations;
        BenchRequire(program.shell->Call(0) == nullptr, "the loop runs");
        const u64 acc = program.Context().r[0];
        const double ours = loop.doubleResult ? std::bit_cast<double>(acc)
                                              : static_cast<double>(static_cast<i64>(acc));
        const double lua = LuaChunkAnswer(loop.lua, kIterations);
        BenchRequireSame(ours == lua, "%s: interpreter %.17g, Lua %.17g", loop.name, ours, lua);
    }
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    CompareOutputs();
    for (const Loop& loop : kLoops) {
        benchmark::RegisterBenchmark((std::string("vm/interpreter/") + loop.name).c_str(),
                                     RunInterpreter, &loop)
            ->Unit(benchmark::kMillisecond)
            ->Repetitions(3);
        benchmark::RegisterBenchmark((std::string("vm/lua/") + loop.name).c_str(), RunLua, &loop)
            ->Unit(benchmark::kMillisecond)
            ->Repetitions(3);
    }
    std::vector<RatioSummaryReporter::Comparison> comparisons;
    for (const Loop& loop : kLoops)
        comparisons.push_back({loop.name, std::string("vm/interpreter/") + loop.name,
                               std::string("vm/lua/") + loop.name});
    RatioSummaryReporter reporter(
        "Lua 5.4 time / interpreter time (above 1: the interpreter is faster)", comparisons, 28);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
