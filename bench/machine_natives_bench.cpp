// The standard machine's native calls and script memory against their
// usual counterparts, in one run:
// - a `syscall` round trip: a script loop calling the trivial built-in
//   native "fabs" 1 000 000 times on the machine's interpreter, against a
//   Lua 5.4 loop calling a C function that does the same;
// - small allocations: the "malloc" and "free" natives (shared heap blocks
//   of script memory), called as natives, against glibc's malloc and free
//   on the same pattern (64 blocks of 16 to 136 bytes, then freed in turn,
//   while one earlier allocation stays live).
// The summary prints comparison time / machine time (above 1: the machine
// is faster).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench/fastest_time_reporter.h"
#include "bench/lua_chunk_runner.h"
#include "vm/machine/native_tables.h"
#include "vm/tests/support/machine_program.h"

namespace {

using ULCZerova2::Testing::MachineProgram;

constexpr u64 kCalls = 1000000;
constexpr int kBlocks = 64;

u32 BlockSize(int i) {
    return 16 + static_cast<u32>(i % 16) * 8;
}

void SyscallMachine(benchmark::State& state) {
    MachineProgram program(
        "main:  load.64 r3,[sp+8]\n"
        "       move r1,#zero\n"
        "       move r5,#pi\n"
        "loop:  push r5\n"
        "       syscall fabs\n"
        "       add.sp 8\n"
        "       add r1,#one\n"
        "       move r4,r1\n"
        "       cmp.lt r4,r3\n"
        "       cjump r4,loop\n"
        "       ret\n");
    if (!program.Ok()) {
        state.SkipWithError(program.error.c_str());
        return;
    }
    for (auto _ : state) {
        if (program.Call("main", {kCalls}) != nullptr) {
            state.SkipWithError("the loop raised an exception");
            return;
        }
        benchmark::DoNotOptimize(program.Ctx().r[0]);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kCalls));
}

int LuaFabs(lua_State* lua) {
    lua_pushnumber(lua, std::fabs(lua_tonumber(lua, 1)));
    return 1;
}

void SyscallLua(benchmark::State& state) {
    RunLuaChunk(state,
                "local n = ...\n"
                "local f, x, r = cfabs, math.pi, 0\n"
                "for i = 1, n do r = f(x) end\n"
                "return r\n",
                kCalls, [](lua_State* lua) { lua_register(lua, "cfabs", LuaFabs); });
}

void MallocFreeNatives(benchmark::State& state) {
    MachineProgram program("main: ret\n");
    const ULCZerova2::NativeFunction allocate = ULCZerova2::FindBuiltinNative(u"malloc");
    const ULCZerova2::NativeFunction release = ULCZerova2::FindBuiltinNative(u"free");
    if (!program.Ok() || !allocate || !release) {
        state.SkipWithError("no machine or no malloc/free natives");
        return;
    }
    ULCZerova2Processor::Context& c = program.Ctx();
    c.machine = program.vm;
    // One allocation lives on, as in a running program: the shared block
    // never empties, so the loop measures the small-block path only.
    const u64 anchorSize[1] = {64};
    (void)allocate(&c, anchorSize);
    u64 blocks[kBlocks];
    for (auto _ : state) {
        for (int i = 0; i < kBlocks; ++i) {
            const u64 args[1] = {BlockSize(i)};
            (void)allocate(&c, args);
            blocks[i] = c.r[0];
        }
        for (int i = 0; i < kBlocks; ++i) {
            const u64 args[1] = {blocks[i]};
            (void)release(&c, args);
        }
        benchmark::DoNotOptimize(blocks);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kBlocks));
}

void MallocFreeGlibc(benchmark::State& state) {
    void* anchor = std::malloc(64);
    benchmark::DoNotOptimize(anchor);
    void* blocks[kBlocks];
    for (auto _ : state) {
        for (int i = 0; i < kBlocks; ++i) {
            blocks[i] = std::malloc(BlockSize(i));
            benchmark::DoNotOptimize(blocks[i]);
        }
        for (int i = 0; i < kBlocks; ++i)
            std::free(blocks[i]);
        benchmark::ClobberMemory();
    }
    std::free(anchor);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kBlocks));
}

class RatioReporter : public FastestTimeReporter {
public:
    RatioReporter() : FastestTimeReporter(Clock::Cpu) {}
    void Finalize() override {
        ConsoleReporter::Finalize();
        std::printf("\ncomparison time / machine time (above 1: the machine is faster)\n");
        const struct {
            const char* what;
            const char* machine;
            const char* other;
        } pairs[] = {
            {"syscall round trip vs Lua 5.4 C call", "machine/syscall_fabs", "lua/c_call_fabs"},
            {"malloc/free natives vs glibc", "machine/malloc_free", "glibc/malloc_free"},
        };
        for (const auto& p : pairs) {
            const double machine = Fastest(p.machine);
            const double other = Fastest(p.other);
            if (machine > 0 && other > 0)
                std::printf("  %-40s %.3f\n", p.what, other / machine);
        }
    }
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RegisterBenchmark("machine/syscall_fabs", SyscallMachine)
        ->Unit(benchmark::kMillisecond)
        ->Repetitions(3);
    benchmark::RegisterBenchmark("lua/c_call_fabs", SyscallLua)
        ->Unit(benchmark::kMillisecond)
        ->Repetitions(3);
    benchmark::RegisterBenchmark("machine/malloc_free", MallocFreeNatives)->Repetitions(3);
    benchmark::RegisterBenchmark("glibc/malloc_free", MallocFreeGlibc)->Repetitions(3);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
