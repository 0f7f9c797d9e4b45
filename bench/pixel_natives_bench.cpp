// A compiled script copying a 1920 x 1080 32-bit picture through the
// native ulc_nakedcall_ZerovaGL_zglCopyImageBuffer (script descriptors in
// script memory, the call through the machine's syscall) against pixman's
// pixman_blt of the same rows. The outputs are compared before timing.
// Ratio = pixman time / native time: above 1 the native path is faster.
#include <benchmark/benchmark.h>
#include <pixman.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "bench/bench_check.h"
#include "bench/fastest_time_reporter.h"
#include "natives/native_declarations.h"
#include "natives/script_image_buffer.h"
#include "testing/xorshift_random.h"
#include "vm/tests/support/machine_program.h"

namespace {

using namespace ULCZerova2;
using ULCZerova2::Testing::MachineProgram;

constexpr i32 kWidth = 1920;
constexpr i32 kHeight = 1080;
constexpr u32 kBytes = kWidth * kHeight * 4;

// The script: its five arguments in r1..r5, pushed as the native's slots.
constexpr char kScript[] =
    "copy: push r1,5\n syscall ZerovaGL::zglCopyImageBuffer\n add.sp 40\n ret\n";

struct ScriptCopy {
    ScriptCopy() : program(kScript) {
        RegisterBindingNatives();
        BenchRequire(program.Ok(), "assembling the copying script");
        source = program.NewBlock(kBytes);
        target = program.NewBlock(kBytes);
        nbx_test::Random random(7);
        u32* pixels = program.Host<u32>(source, kBytes);
        for (u32 i = 0; i < kBytes / 4; ++i)
            pixels[i] = random.Next();
        sourceDescriptor = Describe(source);
        targetDescriptor = Describe(target);
    }
    u64 Describe(u64 pixels) {
        ZGLScriptImageBuffer d = {};
        d.format = formatARGB;
        d.depth = 32;
        d.width = kWidth;
        d.height = kHeight;
        d.pitchPixel = 4;
        d.pitchLine = kWidth * 4;
        d.pixels = pixels;
        const u64 at = program.NewBlock(sizeof d);
        std::memcpy(program.Host<u8>(at, sizeof d), &d, sizeof d);
        return at;
    }
    // One copy by the script; false when the call or the native failed.
    bool Run() {
        ULCZerova2Processor::Context& c = program.Ctx();
        c.r[1] = targetDescriptor;
        c.r[2] = sourceDescriptor;
        c.r[3] = c.r[4] = c.r[5] = 0;
        return program.Call("copy") == nullptr && c.r[0] == 0;
    }
    u32* Source() { return program.Host<u32>(source, kBytes); }
    u32* Target() { return program.Host<u32>(target, kBytes); }

    MachineProgram program;
    u64 source = 0, target = 0, sourceDescriptor = 0, targetDescriptor = 0;
};

// The script of the run, owned by main: a machine left to the exit's static
// destructors would stop its processors after the state they need is gone
// (the program hung there after printing its figures).
ScriptCopy* theScript = nullptr;

ScriptCopy& Script() {
    return *theScript;
}

void PixmanCopy(const u32* from, u32* to) {
    pixman_blt(const_cast<uint32_t*>(from), to, kWidth, kWidth, 32, 32, 0, 0, 0, 0, kWidth,
               kHeight);
}

void Native(benchmark::State& state) {
    for (auto _ : state) {
        BenchRequire(Script().Run(), "the script's copy");
        benchmark::ClobberMemory();
    }
}

void Pixman(benchmark::State& state) {
    ScriptCopy& script = Script();
    std::vector<u32> to(kBytes / 4);
    for (auto _ : state) {
        PixmanCopy(script.Source(), to.data());
        benchmark::ClobberMemory();
    }
}

bool NativeAgreesWithPixman() {
    ScriptCopy& script = Script();
    if (!script.Run())
        return false;
    std::vector<u32> expected(kBytes / 4);
    PixmanCopy(script.Source(), expected.data());
    return std::memcmp(expected.data(), script.Target(), kBytes) == 0;
}

class PixelNativesReporter : public FastestTimeReporter {
public:
    PixelNativesReporter() : FastestTimeReporter(Clock::Real) {}
    void Finalize() override {
        ConsoleReporter::Finalize();
        const auto time = [&](const std::string& name) {
            for (const auto& [n, t] : times_)
                if (n.rfind(name, 0) == 0)
                    return t;
            return 0.0;
        };
        const double native = time("copy/native"), pixman = time("copy/pixman_blt");
        if (native > 0 && pixman > 0)
            std::printf(
                "\n1920x1080 32-bit copy: script native %.3f ms, pixman_blt %.3f ms, "
                "ratio (pixman / native) %.2f\n",
                native, pixman, pixman / native);
    }
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    ScriptCopy script;
    theScript = &script;
    BenchRequireSame(NativeAgreesWithPixman(), "the native's copy is not pixman's");
    benchmark::RegisterBenchmark("copy/native", Native)
        ->UseRealTime()
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("copy/pixman_blt", Pixman)
        ->UseRealTime()
        ->Unit(benchmark::kMillisecond);
    PixelNativesReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    return 0;
}
