// A compiled script painting a 1920 x 1080 picture with the paint
// context's DrawImage native (no transformation: premultiplied "over"
// blending), against pixman compositing the same pictures with
// PIXMAN_OP_OVER. The script is an assembled function that calls the
// native by name, so the figure includes the machine's call, the native's
// argument checks and the paint buffer. The
// engine is timed with its row workers (as scripts run it) and with one.
// Before timing, the script's picture is checked against pixman's (within
// one step per channel: the two round the products differently).
// Ratio = pixman time / script time (above 1: the script is faster).
#include <benchmark/benchmark.h>
#include <pixman.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench/fastest_time_reporter.h"
#include "natives/image_object.h"
#include "natives/native_declarations.h"
#include "natives/paint_context_object.h"
#include "testing/xorshift_random.h"
#include "vm/tests/support/machine_program.h"

namespace {

using ULCZerova2::Testing::MachineProgram;

constexpr i32 kWidth = 1920;
constexpr i32 kHeight = 1080;

// main(paint context, paint parameter, source image, clip rectangle): one
// DrawImage call by name on main's own argument slots (the return address
// is held in r2 meanwhile).
constexpr const char* kDrawCall =
    "main:  pop r2\n"
    "       syscall ZerovaGL::PaintContext::DrawImage\n"
    "       push r2\n"
    "       ret\n";

// Premultiplied pixels with a spread of alphas (about a quarter opaque and
// a tenth transparent, as in sprite pictures).
void FillPremultiplied(u8* rows, i32 pitch, u32 seed) {
    nbx_test::Random r(seed);
    for (i32 y = 0; y < kHeight; ++y) {
        auto* px = reinterpret_cast<u32*>(rows + static_cast<std::ptrdiff_t>(y) * pitch);
        for (i32 x = 0; x < kWidth; ++x) {
            const u32 roll = r.Below(100);
            const u32 a = roll < 25 ? 255 : roll < 35 ? 0 : r.Below(256);
            u32 v = a << 24;
            for (u32 s = 0; s < 24; s += 8)
                v |= (r.Below(256) * a / 255) << s;
            px[x] = v;
        }
    }
}

// The script's side: a machine with the loop, a paint context, a target
// and a source image, all made through the factories and natives.
struct ScriptSide {
    explicit ScriptSide(u32 workers) : program(kDrawCall) {
        if (!program.Ok())
            return;
        ULCZerova2::Context& c = program.Ctx();
        target = program.vm->NewReference(ulc_new_object_ZerovaGL_Image(&c, 0), 0);
        source = program.vm->NewReference(ulc_new_object_ZerovaGL_Image(&c, 0), 0);
        paint = program.vm->NewReference(ulc_new_object_ZerovaGL_PaintContext(&c, 0), 0);
        parameter = program.NewBlock(56);
        for (u64 image : {target, source})
            if (Image(image)->CreateImage(kWidth, kHeight, formatARGB, 32, 0, 1, 0) != 0)
                return;
        Paint()->LimitWorkers(workers);
        Reset(1);
        FillPremultiplied(Rows(source)->pixels, Rows(source)->pitchLine, 2);
        const u64 args[4] = {paint, target, 0, 0};
        if (ulc_nakedcall_ZerovaGL_PaintContext_AttachTargetImage(&c, args) != nullptr ||
            c.r[ULCZerova2Processor::kRegAcc] != 0)
            return;
        ready = true;
    }
    ULCZerova2::ULCImageObject* Image(u64 reference) {
        return static_cast<ULCZerova2::ULCImageObject*>(
            program.vm->GetObject(static_cast<u32>(reference >> 32))
                ->DynamicCast(&ULCZerova2::ULCImageObject::classInfo));
    }
    ZGLImageBuffer* Rows(u64 image) { return Image(image)->GetBuffer(); }
    ZerovaGL::ZGLPaintBuffer* Paint() {
        return static_cast<ULCZerova2::PaintContextOwnerObject*>(
                   program.vm->GetObject(static_cast<u32>(paint >> 32)))
            ->buffer;
    }
    void Reset(u32 seed) { FillPremultiplied(Rows(target)->pixels, Rows(target)->pitchLine, seed); }
    bool Draw() { return program.Call("main", {paint, parameter, source, 0}) == nullptr; }

    MachineProgram program;
    u64 target = 0, source = 0, paint = 0, parameter = 0;
    bool ready = false;
};

// pixman's side: the same pictures in memory it reads.
struct PixmanSide {
    PixmanSide()
        : target(static_cast<std::size_t>(kWidth) * kHeight * 4),
          source(static_cast<std::size_t>(kWidth) * kHeight * 4) {
        FillPremultiplied(target.data(), kWidth * 4, 1);
        FillPremultiplied(source.data(), kWidth * 4, 2);
        dst = pixman_image_create_bits(PIXMAN_a8r8g8b8, kWidth, kHeight,
                                       reinterpret_cast<uint32_t*>(target.data()), kWidth * 4);
        src = pixman_image_create_bits(PIXMAN_a8r8g8b8, kWidth, kHeight,
                                       reinterpret_cast<uint32_t*>(source.data()), kWidth * 4);
    }
    ~PixmanSide() {
        pixman_image_unref(dst);
        pixman_image_unref(src);
    }
    PixmanSide(const PixmanSide&) = delete;
    PixmanSide& operator=(const PixmanSide&) = delete;
    void Draw() {
        pixman_image_composite32(PIXMAN_OP_OVER, src, nullptr, dst, 0, 0, 0, 0, 0, 0, kWidth,
                                 kHeight);
    }
    std::vector<u8> target, source;
    pixman_image_t* dst;
    pixman_image_t* src;
};

bool ScriptAgreesWithPixman() {
    ScriptSide script(ZerovaGL::ZGLPaintBuffer::kMaxWorkers);
    if (!script.ready || !script.Draw()) {
        std::fprintf(stderr, "the script could not draw: %s\n", script.program.error.c_str());
        return false;
    }
    if (script.program.Ctx().r[ULCZerova2Processor::kRegAcc] != 0) {
        std::fprintf(stderr, "DrawImage answered %llu\n",
                     static_cast<unsigned long long>(script.program.Ctx().r[0]));
        return false;
    }
    PixmanSide pixman;
    pixman.Draw();
    ZGLImageBuffer* rows = script.Rows(script.target);
    for (i32 y = 0; y < kHeight; ++y) {
        const u8* ours = rows->pixels + static_cast<std::ptrdiff_t>(y) * rows->pitchLine;
        const u8* theirs = pixman.target.data() + static_cast<std::ptrdiff_t>(y) * kWidth * 4;
        for (i32 i = 0; i < kWidth * 4; ++i)
            if (std::abs(ours[i] - theirs[i]) > 1) {
                std::fprintf(stderr, "the picture differs from pixman's at row %d byte %d\n", y, i);
                return false;
            }
    }
    return true;
}

void Script(benchmark::State& state) {
    ScriptSide script(static_cast<u32>(state.range(0)));
    if (!script.ready) {
        state.SkipWithError("the script's objects could not be made");
        return;
    }
    for (auto _ : state) {
        if (!script.Draw()) {
            state.SkipWithError("the loop raised an exception");
            return;
        }
        benchmark::ClobberMemory();
    }
}

void Pixman(benchmark::State& state) {
    PixmanSide pixman;
    for (auto _ : state) {
        pixman.Draw();
        benchmark::ClobberMemory();
    }
}

class PaintReporter : public FastestTimeReporter {
public:
    PaintReporter() : FastestTimeReporter(Clock::Real) {}
    void Finalize() override {
        ConsoleReporter::Finalize();
        const double pixman = Fastest("draw/pixman");
        std::printf("\n1920x1080 DrawImage (over), ratio = pixman time / script time\n");
        for (const char* name : {"draw/script/1", "draw/script/4"}) {
            const double script = Fastest(name);
            if (script > 0 && pixman > 0)
                std::printf("%-22s script %8.3f ms  pixman %8.3f ms  ratio %.2f\n", name, script,
                            pixman, pixman / script);
        }
    }
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    // The bindings' names, for the script's syscall.
    ULCZerova2::RegisterBindingNatives();
    if (!ScriptAgreesWithPixman())
        return 1;
    benchmark::RegisterBenchmark("draw/script", Script)
        ->Arg(1)
        ->Arg(4)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("draw/pixman", Pixman)->Unit(benchmark::kMillisecond);
    PaintReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
