// Compiled script code (SSE2 and generic assemblers) against the interpreter
// and Lua 5.4 on the same loops, 2 000 000 iterations each: an integer loop,
// a double loop (the Mandelbrot step), a memory copy, a call and return per
// iteration and packed 16-bit lanes (no Lua form). Also the compile speed
// in KB of bytecode per ms. The summary prints interpreter time / JIT time
// and Lua time / JIT time.
#include <benchmark/benchmark.h>

#include <bit>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>

#include "bench/fastest_time_reporter.h"
#include "bench/lua_chunk_runner.h"
#include "jit/jit_driver.h"
#include "jit/tests/support/differential.h"
#include "vm/tests/support/program.h"

namespace {

using ULCZerova2JIT::JitMode;

// Goes into r3 for the machine and n for Lua, and scales the items per second.
constexpr u64 kIterations = 2000000;

// Benchmarks keep a pointer to their Loop, so the entries must have static lifetime, as kLoops
// does.
struct Loop {
    const char* name;
    const char* assembly;  // a function of r3 = the iteration count
    const char* lua;       // a chunk of n, or null
};

// Every program reads its count from r3 and leaves its answer in acc, which the host reads back as
// r[0]. A compare overwrites its first operand, so the counter is copied to a spare register
// before it. The test stands at the bottom, so a body runs at least once, whereas the Lua loops
// test first; the two agree only for counts above 0. The memory copy masks its index with 0xFF to
// stay within 256 entries, and its answer is entry 1, which holds 1.
const Loop kLoops[] = {
    {"integer_loop",
     "       move r1,#zero\n"
     "       move r2,#zero\n"
     "loop:  add r2,r1\n"
     "       xor r2,r3\n"
     "       add r1,#one\n"
     "       move r4,r1\n"
     "       cmp.lt r4,r3\n"
     "       cjump r4,loop\n"
     "       move acc,r2\n"
     "       ret\n",
     "local n = ...\n"
     "local i, s = 0, 0\n"
     "while i < n do s = (s + i) ~ n; i = i + 1 end\n"
     "return s\n"},
    {"mandelbrot_step",
     // z = z*z + c on (x, y), c = (-0.5, 0.5): stays bounded.
     "       move r1,#zero\n"
     "       move r5,#zero\n"
     "       move r6,#zero\n"
     "       move r7,0xBFE0000000000000\n"
     "       move r12,0x3FE0000000000000\n"
     "loop:  move r13,r5\n"
     "       fmul r13,r5\n"
     "       move r14,r6\n"
     "       fmul r14,r6\n"
     "       fsub r13,r14\n"
     "       fadd r13,r7\n"
     "       fmul r6,r5\n"
     "       fadd r6,r6\n"
     "       fadd r6,r12\n"
     "       move r5,r13\n"
     "       add r1,#one\n"
     "       move r4,r1\n"
     "       cmp.lt r4,r3\n"
     "       cjump r4,loop\n"
     "       move acc,r5\n"
     "       ret\n",
     "local n = ...\n"
     "local i, x, y = 0, 0.0, 0.0\n"
     "while i < n do local t = x*x - y*y - 0.5; y = 2*x*y + 0.5; x = t; i = i + 1 end\n"
     "return x\n"},
    {"memory_copy",
     // from[k] = k first, as the Lua side fills its table.
     "       move r1,#zero\n"
     "       move r10,@global:from\n"
     "       move r11,@global:to\n"
     "       move r6,256\n"
     "fill:  store.64 [r10+r1*8],r1\n"
     "       add r1,#one\n"
     "       move r4,r1\n"
     "       cmp.lt r4,r6\n"
     "       cjump r4,fill\n"
     "       move r1,#zero\n"
     "loop:  move r2,r1\n"
     "       and r2,#ff\n"
     "       load.64 r5,[r10+r2*8]\n"
     "       store.64 [r11+r2*8],r5\n"
     "       add r1,#one\n"
     "       move r4,r1\n"
     "       cmp.lt r4,r3\n"
     "       cjump r4,loop\n"
     "       load.64 acc,[r11+8]\n"
     "       ret\n"
     ".section global\n"
     "from: .zero 2048\n"
     "to:   .zero 2048\n",
     "local n = ...\n"
     "local a, b = {}, {}\n"
     "for k = 0, 255 do a[k] = k; b[k] = 0 end\n"
     "local i = 0\n"
     "while i < n do local k = i & 255; b[k] = a[k]; i = i + 1 end\n"
     "return b[1]\n"},
    {"call_return",
     // A call per iteration into a step that goes through its caller's
     // frame: calls and returns stay in compiled code.
     "       move r1,#zero\n"
     "       move r2,#zero\n"
     "       move r9,r8\n"
     "       add.sp -16\n"
     "loop:  call step\n"
     "       add r1,#one\n"
     "       move r4,r1\n"
     "       cmp.lt r4,r3\n"
     "       cjump r4,loop\n"
     "       add.sp 16\n"
     "       move acc,r2\n"
     "       ret\n"
     "step:  store.64 [bp-8],r1\n"
     "       load.64 r5,[bp-8]\n"
     "       add r2,r5\n"
     "       ret\n",
     "local n = ...\n"
     "local function step(s, i) local t = i; return s + t end\n"
     "local i, s = 0, 0\n"
     "while i < n do s = step(s, i); i = i + 1 end\n"
     "return s\n"},
    {"packed_lanes",
     "       move r1,#zero\n"
     "       move r6,0x0001000200030004\n"
     "       move r7,0x0005000600070008\n"
     "loop:  padd.w r4,r6\n"
     "       psub.sw r4,r6\n"
     "       padd.uw r4,r6\n"
     "       add r1,#one\n"
     "       move r2,r1\n"
     "       cmp.lt r2,r3\n"
     "       cjump r2,loop\n"
     "       move acc,r4\n"
     "       ret\n",
     nullptr},
    {"float_vectors",
     // Four-float vectors and a pair of doubles kept in XMM registers
     // across the loop's body.
     "       move r1,#zero\n"
     "       move r4,0x3F8000003F800000\n"
     "       move r5,0x3F8000003F800000\n"
     "       move r6,0x3F0000003E800000\n"
     "       move r7,0x3F4000003F000000\n"
     "       move r12,0x3FF0000000000000\n"
     "       move r13,0x3FF0000000000000\n"
     "       move r14,0x3FE0000000000000\n"
     "       move r15,0x3FD0000000000000\n"
     "loop:  .byte 0xE4,0x12,4,6\n"  // vmul.32 r4,r6
     "       .byte 0xE4,0x10,4,6\n"  // vadd.32 r4,r6
     "       .byte 0xE4,0x18,4,6\n"  // vmax.32 r4,r6
     "       fmul r12,r14\n"
     "       fmul r13,r15\n"
     "       fadd r12,r14\n"
     "       fadd r13,r15\n"
     "       add r1,#one\n"
     "       move r2,r1\n"
     "       cmp.lt r2,r3\n"
     "       cjump r2,loop\n"
     "       move acc,r4\n"
     "       ret\n",
     nullptr},
};

// Wraps only the instructions in the function and puts a data section behind .endfunction. For
// memory_copy the text is cut at ".section", so the labels from and to follow the function; a loop
// without data passes through whole.
std::string AsFunction(const char* assembly) {
    std::string text = assembly;
    const auto data = text.find(".section");
    const std::string code = data == std::string::npos ? text : text.substr(0, data);
    const std::string rest = data == std::string::npos ? "" : text.substr(data);
    return ".function f, 0x20\n" + code + ".endfunction\n" + rest;
}

// Compiles the program's module in the mode; false when a compiling mode
// made no code.
bool Compile(ULCZerova2::Testing::Program& program, JitMode mode) {
    // The mode is a global setting: it is set just for this compile and put back to kAuto, so the
    // next one does not inherit it.
    ULCZerova2JIT::SetJitMode(mode);
    ULCZerova2JIT::CompileModule(*program.module, 0, ULCZerova2JIT::kFeatureSSE2, 0);
    ULCZerova2JIT::SetJitMode(JitMode::kAuto);
    // With kOff no native code is expected, so that counts as success. In the other modes a null
    // nativeCodeArena means that nothing was compiled.
    return mode == JitMode::kOff || program.module->codeImage.nativeCodeArena;
}

// Assembling and compiling happen before the timed loop, so only the calls are measured. The
// interpreter form runs through the same path with kOff.
void RunMachine(benchmark::State& state, const Loop* loop, JitMode mode) {
    ULCZerova2::Testing::Program program(AsFunction(loop->assembly));
    if (!program.Ok()) {
        state.SkipWithError(program.error.c_str());
        return;
    }
    if (!Compile(program, mode)) {
        state.SkipWithError("not compiled");
        return;
    }
    u64 result = 0;
    for (auto _ : state) {
        // Set before every call, so a run does not rely on what the previous one left in the
        // register.
        program.Context().r[3] = kIterations;
        // A non-null return is a raised exception. After SkipWithError the function has to leave
        // the timing loop itself, hence the return.
        if (program.shell->Call(0) != nullptr) {
            state.SkipWithError("the loop raised an exception");
            return;
        }
        result = program.Context().r[0];
    }
    benchmark::DoNotOptimize(result);
    // Counts loop iterations, not calls, so the rate reads as script iterations per second.
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kIterations));
}

// Needs a Lua chunk; main registers this form only for loops that have one.
void RunLua(benchmark::State& state, const Loop* loop) {
    RunLuaChunk(state, loop->lua, kIterations);
}

// Compiles a module of random straight-line code again and again.
void RunCompile(benchmark::State& state) {
    // The fixed seed and the 4000 instructions are repeated in main to find the module's size.
    // Change one without the other and the reported compile speed is wrong.
    std::mt19937_64 g(7);
    std::string body;
    for (int i = 0; i < 4000; ++i)
        body += ULCZerova2JIT::Testing::Bytes(ULCZerova2JIT::Testing::RandomInstruction(g));
    ULCZerova2::Testing::Program program(".function f, 0x20\n" + body + ".endfunction\n");
    if (!program.Ok()) {
        state.SkipWithError(program.error.c_str());
        return;
    }
    ULCZerova2::ExecutableModule& module = *program.module;
    // Read once before the loop; it scales the bytes processed and appears as a counter.
    const u32 bytes = module.codeImage.size;
    for (auto _ : state) {
        // The only timed step. The rest of the body takes the module back to its uncompiled state
        // with the clock stopped.
        ULCZerova2JIT::CompileModule(module, 0, ULCZerova2JIT::kFeatureSSE2, 0);
        state.PauseTiming();
        // Frees what the compile attached. The pointers and ownership flags are cleared as well,
        // so the module holds no dangling pointer for the next compile or its own destruction.
        for (int i = 0; i < 2; ++i) {
            delete module.nativeCode[i];
            module.nativeCode[i] = nullptr;
            module.ownsNativeCode[i] = false;
        }
        // Puts the bytecode back from the image's second copy, over the full capacity, so that the
        // next iteration compiles from the same bytes.
        std::memcpy(module.codeImage.data, module.codeImage.shadow2, module.codeImage.capacity);
        // Compile tests this pointer to learn whether native code exists, so a module taken back
        // to its first state must not keep it.
        module.codeImage.nativeCodeArena = nullptr;
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
    state.counters["bytecode_bytes"] = bytes;
}

// Before timing, each loop once in every form: the interpreter, both
// assemblers' code and Lua (where it has the loop) give the same result.
// The integers stay below 2^53, so Lua's number holds them exactly; the
// double loop does the same operations in the same order.
void CompareOutputs() {
    for (const Loop& loop : kLoops) {
        u64 results[3] = {};
        // The interpreter comes first because results[0] is the reference for the other two.
        const JitMode modes[3] = {JitMode::kOff, JitMode::kSSE2, JitMode::kGeneric};
        for (int m = 0; m < 3; ++m) {
            // A new program per mode, so no form runs on a module that an earlier mode has already
            // compiled.
            ULCZerova2::Testing::Program program(AsFunction(loop.assembly));
            BenchRequire(program.Ok() && Compile(program, modes[m]), "the loop compiles");
            program.Context().r[3] = kIterations;
            BenchRequire(program.shell->Call(0) == nullptr, "the loop runs");
            results[m] = program.Context().r[0];
        }
        // Compares the raw 64 bits, so for the Mandelbrot loop the assemblers must match the
        // interpreter to the last bit, not just closely.
        BenchRequireSame(results[1] == results[0] && results[2] == results[0],
                         "%s: interpreter %#llx, SSE2 code %#llx, generic code %#llx", loop.name,
                         static_cast<unsigned long long>(results[0]),
                         static_cast<unsigned long long>(results[1]),
                         static_cast<unsigned long long>(results[2]));
        // The two vector loops have no Lua chunk and are compared among the machine forms only.
        if (!loop.lua)
            continue;
        // Chosen by name: renaming that entry in kLoops would make its double be read as an
        // integer here.
        const bool isDouble = std::strcmp(loop.name, "mandelbrot_step") == 0;
        // r[0] is an untyped 64-bit word: the Mandelbrot answer is reinterpreted bit by bit, while
        // the other answers are converted by value as signed integers.
        const double ours = isDouble ? std::bit_cast<double>(results[0])
                                     : static_cast<double>(static_cast<i64>(results[0]));
        const double lua = LuaChunkAnswer(loop.lua, kIterations);
        // Exact equality is intended; 17 significant digits are enough to tell any two doubles
        // apart in the message.
        BenchRequireSame(ours == lua, "%s: machine %.17g, Lua %.17g", loop.name, ours, lua);
    }
}

class RatioReporter : public FastestTimeReporter {
public:
    // CPU time, the clock Google Benchmark goes by when UseRealTime is not requested, as here.
    RatioReporter() : FastestTimeReporter(Clock::Cpu) {}
    void Finalize() override {
        ConsoleReporter::Finalize();
        std::printf(
            "\ninterpreter time / JIT time, Lua 5.4 time / JIT time (above 1: JIT faster)\n");
        for (const Loop& loop : kLoops) {
            // The lookup keys must match the names main registers: jit/, then the form, then the
            // loop's name.
            const double interp = Fastest(std::string("jit/interpreter/") + loop.name);
            const double lua = Fastest(std::string("jit/lua/") + loop.name);
            // Both assemblers are set against the same interpreter and Lua times, so the two lines
            // of a loop can be compared directly.
            for (const char* form : {"sse2", "generic"}) {
                const double jit = Fastest(std::string("jit/") + form + "/" + loop.name);
                // A form without a time is left out, which also avoids a division by zero.
                if (jit <= 0)
                    continue;
                // An interpreter time of 40 ms against 5 ms of compiled code prints 8.00.
                std::printf("  %-18s %-8s vs interpreter %6.2f", loop.name, form, interp / jit);
                // Stays silent for loops that have no Lua form and so no time.
                if (lua > 0)
                    std::printf("   vs Lua %6.2f", lua / jit);
                std::printf("\n");
            }
        }
        // The compile benchmark reports milliseconds, so bytes / 1024 / time gives KB per ms:
        // 20480 bytes in 0.5 ms print 40.0.
        const double compile = Fastest("jit/compile");
        if (compile > 0)
            std::printf("  compile speed: %.1f KB of bytecode per ms\n",
                        compileBytes / 1024.0 / compile);
    }
    // main must set this before the benchmarks run, since Finalize reads it at their end; left at
    // 0 it prints a speed of 0.0.
    double compileBytes = 0;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    // Runs before anything is registered, so the timings compare forms whose answers have been
    // matched.
    CompareOutputs();
    for (const Loop& loop : kLoops) {
        const std::string name = loop.name;
        // The address refers to the static table, not to a loop-local copy, so it is still good
        // when the benchmark runs later.
        benchmark::RegisterBenchmark(("jit/interpreter/" + name).c_str(), RunMachine, &loop,
                                     JitMode::kOff)
            ->Unit(benchmark::kMillisecond)
            ->Repetitions(3);
        benchmark::RegisterBenchmark(("jit/sse2/" + name).c_str(), RunMachine, &loop,
                                     JitMode::kSSE2)
            ->Unit(benchmark::kMillisecond)
            ->Repetitions(3);
        benchmark::RegisterBenchmark(("jit/generic/" + name).c_str(), RunMachine, &loop,
                                     JitMode::kGeneric)
            ->Unit(benchmark::kMillisecond)
            ->Repetitions(3);
        // Without this test RunLua would receive a null chunk for the two vector loops.
        if (loop.lua)
            benchmark::RegisterBenchmark(("jit/lua/" + name).c_str(), RunLua, &loop)
                ->Unit(benchmark::kMillisecond)
                ->Repetitions(3);
    }
    benchmark::RegisterBenchmark("jit/compile", RunCompile)
        ->Unit(benchmark::kMillisecond)
        ->Repetitions(3);
    RatioReporter reporter;
    {
        // The bytes the compile benchmark handles, for the summary.
        std::mt19937_64 g(7);
        // Drawing from a new generator with the same seed and in the same order yields the same
        // body as RunCompile, hence the same size.
        std::string body;
        for (int i = 0; i < 4000; ++i)
            body += ULCZerova2JIT::Testing::Bytes(ULCZerova2JIT::Testing::RandomInstruction(g));
        // Assembled only to learn its size; it is never compiled, and the enclosing block destroys
        // it before the timing starts.
        ULCZerova2::Testing::Program program(".function f, 0x20\n" + body + ".endfunction\n");
        // A program that does not assemble leaves 0 here, and RunCompile then skips itself with
        // the error.
        reporter.compileBytes = program.Ok() ? program.module->codeImage.size : 0;
    }
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
