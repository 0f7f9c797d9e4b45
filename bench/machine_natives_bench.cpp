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

#include <bit>
#include <cmath>
#include <cstdint>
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

const char kSyscallLoop[] =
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
    "       ret\n";

const char kLuaLoop[] =
    "local n = ...\n"
    "local f, x, r = cfabs, math.pi, 0\n"
    "for i = 1, n do r = f(x) end\n"
    "return r\n";

void SyscallMachine(benchmark::State& state) {
    MachineProgram program(kSyscallLoop);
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

void PrepareLua(lua_State* lua) {
    lua_register(lua, "cfabs", LuaFabs);
}

void SyscallLua(benchmark::State& state) {
    RunLuaChunk(state, kLuaLoop, kCalls, PrepareLua);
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

// True when the blocks [at, at + size) are all there and none overlaps
// another.
bool Disjoint(const u64* at, int count) {
    for (int i = 0; i < count; ++i) {
        if (at[i] == 0)
            return false;
        for (int j = 0; j < i; ++j)
            if (at[i] < at[j] + BlockSize(j) && at[j] < at[i] + BlockSize(i))
                return false;
    }
    return true;
}

// Before timing: the syscall loop's answer is Lua's, fabs(pi); and one
// round of the allocation pattern gives 64 blocks on each side, none
// overlapping another (the addresses themselves are each heap's own).
void CompareOutputs() {
    MachineProgram loop(kSyscallLoop);
    BenchRequire(loop.Ok() && loop.Call("main", {kCalls}) == nullptr, "the syscall loop runs");
    const double ours = std::bit_cast<double>(loop.Ctx().r[0]);
    const double lua = LuaChunkAnswer(kLuaLoop, kCalls, PrepareLua);
    BenchRequireSame(ours == lua && lua == std::fabs(M_PI), "fabs loop: machine %.17g, Lua %.17g",
                     ours, lua);
    MachineProgram program("main: ret\n");
    const ULCZerova2::NativeFunction allocate = ULCZerova2::FindBuiltinNative(u"malloc");
    const ULCZerova2::NativeFunction release = ULCZerova2::FindBuiltinNative(u"free");
    BenchRequire(program.Ok() && allocate && release, "the malloc and free natives");
    ULCZerova2Processor::Context& c = program.Ctx();
    c.machine = program.vm;
    u64 ours64[kBlocks], theirs64[kBlocks];
    void* theirs[kBlocks];
    for (int i = 0; i < kBlocks; ++i) {
        const u64 args[1] = {BlockSize(i)};
        (void)allocate(&c, args);
        ours64[i] = c.r[0];
        theirs[i] = std::malloc(BlockSize(i));
        theirs64[i] = reinterpret_cast<std::uintptr_t>(theirs[i]);
    }
    BenchRequireSame(Disjoint(ours64, kBlocks), "the malloc natives' blocks");
    BenchRequireSame(Disjoint(theirs64, kBlocks), "glibc's blocks");
    for (int i = 0; i < kBlocks; ++i) {
        const u64 args[1] = {ours64[i]};
        (void)release(&c, args);
        std::free(theirs[i]);
    }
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
    CompareOutputs();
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
