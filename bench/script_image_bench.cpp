// The script class Image on 1920 x 1080 32-bit pictures against pixman on
// the same buffers: Image.blendImage (called as a script method, with its
// locks and argument reading) vs pixman_image_composite32 OVER, and
// Image.fillImage vs pixman_fill. Ratios are pixman time / script time:
// the goal is 0.5 or more.
#include <benchmark/benchmark.h>
#include <pixman.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/system/processor.h"
#include "bench/fastest_time_reporter.h"
#include "graphics/object/image_holder.h"
#include "script/builtins/native_object.h"
#include "script/core/context.h"
#include "script/machine/virtual_machine.h"
#include "startup/engine_startup.h"
#include "testing/xorshift_random.h"

namespace {

using nbx_test::Random;  // the same pictures on every run
using ZerovaGL::ZGLImageObject;

constexpr i32 kWidth = 1920;
constexpr i32 kHeight = 1080;
// The alpha byte is 0xC0, so the top bit is set and CallFill's cast to i32 yields the negative
// -1071628192 with the same 32 bits. Both sides write this one word.
constexpr u32 kFillColour = 0xC0204060;

// A script "Image" of the size and a pixman image over its pixels.
struct ScriptPicture {
    explicit ScriptPicture(Pellion::PLContext* ctx) {
        auto* engine = new ZerovaGL::ZGLImage;
        image = engine;
        if (engine->CreateImage(kWidth, kHeight, formatARGB, 32, 0, 1, 0) != 0)
            std::abort();
        ZGLImageBufferInfo info;
        // The lock serves to learn the address and pitch. The pointer is kept after the unlock, so
        // Words, Copy, Restore and the pixman image all rely on the buffer staying where it is.
        pixels = image->LockBuffer(&info, ZGLImageObject::lockReadWrite, nullptr);
        // Rows must be packed at 7680 bytes, because Copy and Restore treat the picture as one run
        // of words and pixman_fill is given kWidth as its stride.
        if (!pixels || info.pitchLine != kWidth * 4)
            std::abort();
        (void)image->UnlockBuffer(ZGLImageObject::lockReadWrite);
        wrapper = Pellion::PLNativeObject::NewImage(ctx, image);
        // pixman draws straight into these pixels and takes no copy. The stride here is in bytes.
        pixman = pixman_image_create_bits(PIXMAN_a8r8g8b8, kWidth, kHeight,
                                          reinterpret_cast<uint32_t*>(pixels), info.pitchLine);
    }
    // Dropping the pixman image leaves the pixels alone, since pixman does not free bits supplied
    // by its caller. That is why it can follow the release of the wrapper.
    ~ScriptPicture() { pixman_image_unref(pixman); }
    // A copied picture would unref the same pixman image twice.
    ScriptPicture(const ScriptPicture&) = delete;
    ScriptPicture& operator=(const ScriptPicture&) = delete;

    u32* Words() { return reinterpret_cast<u32*>(pixels); }
    std::vector<u32> Copy() { return {Words(), Words() + kWidth * kHeight}; }
    // There is no size check: words must hold no more than one picture, as the result of Copy
    // does.
    void Restore(const std::vector<u32>& words) {
        std::memcpy(pixels, words.data(), words.size() * 4);
    }

    ZGLImageObject* image = nullptr;  // owned by the wrapper
    u8* pixels = nullptr;
    Pellion::PLObject* wrapper = nullptr;  // one reference, released with the machine's context
    pixman_image_t* pixman = nullptr;
};

// Premultiplied pixels with a spread of alphas (about a quarter opaque and
// a tenth transparent, as in sprite pictures).
void FillPremultiplied(ScriptPicture& p, u32 seed) {
    Random r(seed);
    u32* px = p.Words();
    for (i32 i = 0; i < kWidth * kHeight; ++i) {
        const u32 roll = r.Below(100);
        // Rolls 0 to 24 give opaque, 25 to 34 transparent, and the rest a random alpha.
        const u32 a = roll < 25 ? 255 : roll < 35 ? 0 : r.Below(256);
        u32 v = a << 24;
        // Scaling by alpha keeps each colour channel at or below it, as premultiplied pixels
        // require: a draw of 200 with alpha 128 gives 25600 / 255 = 100. Alpha 0 makes the whole
        // word 0.
        for (u32 s = 0; s < 24; s += 8)
            v |= (r.Below(256) * a / 255) << s;
        px[i] = v;
    }
}

// One machine with the graphics classes and the two pictures.
struct Scene {
    Scene() {
        if (!nbx::StartEngine())
            std::abort();
        machine.Initialize(0x1F);
        ctx = machine.GetMainContext();
        dst = new ScriptPicture(ctx);
        src = new ScriptPicture(ctx);
        FillPremultiplied(*dst, 1);
        FillPremultiplied(*src, 2);
        // The untouched destination, which Restore puts back so that blends begin from equal
        // pixels.
        start = dst->Copy();
    }
    // The wrappers go back while their context still exists, so the machine is terminated last.
    ~Scene() {
        ctx->ReleaseObject(dst->wrapper);
        ctx->ReleaseObject(src->wrapper);
        delete dst;
        delete src;
        machine.Terminate();
    }

    // dst.blendImage(src) / dst.fillImage(colour) as script method calls:
    // true when the method answered true.
    bool CallBlend() {
        Pellion::PLObject* args[] = {src->wrapper};
        return Answered(ctx->CallMethod(dst->wrapper, u"blendImage", args, 1, false, nullptr));
    }
    bool CallFill() {
        // Making and releasing this integer is part of the timed script call.
        Pellion::PLObject* colour = ctx->NewInteger(static_cast<i32>(kFillColour), 7);
        Pellion::PLObject* args[] = {colour};
        const bool ok =
            Answered(ctx->CallMethod(dst->wrapper, u"fillImage", args, 1, false, nullptr));
        ctx->ReleaseObject(colour);
        return ok;
    }
    bool Answered(Pellion::PLObject* result) {
        // The answer has to be read before the result is released. A null result or a pending
        // exception counts as failure.
        const bool ok = result && result->IsTrue() && !ctx->HasPendingException();
        ctx->ReleaseObject(result);
        return ok;
    }

    Pellion::PLVirtualMachine machine;
    Pellion::PLContext* ctx = nullptr;
    ScriptPicture* dst = nullptr;
    ScriptPicture* src = nullptr;
    std::vector<u32> start;
};

// Built on the first call, which main makes through ScriptAgreesWithPixman, so engine start and
// picture making stay out of the timings. The pixels carry over from one user to the next.
Scene& TheScene() {
    static Scene scene;
    return scene;
}

void Blend(benchmark::State& state) {
    Scene& s = TheScene();
    // Done once per run and not per iteration: later iterations blend onto the previous result, on
    // both sides alike.
    s.dst->Restore(s.start);
    const bool script = state.range(0) == 0;
    for (auto _ : state) {
        if (script)
            benchmark::DoNotOptimize(s.CallBlend());
        else
            pixman_image_composite32(PIXMAN_OP_OVER, s.src->pixman, nullptr, s.dst->pixman, 0, 0, 0,
                                     0, 0, 0, kWidth, kHeight);
        // Makes the compiler treat the pixels as read, so the writes cannot be dropped.
        benchmark::ClobberMemory();
    }
}

// No Restore is needed, as a fill overwrites the whole picture whatever it held. pixman_fill takes
// its stride in 32-bit words, hence kWidth.
void Fill(benchmark::State& state) {
    Scene& s = TheScene();
    const bool script = state.range(0) == 0;
    for (auto _ : state) {
        if (script)
            benchmark::DoNotOptimize(s.CallFill());
        else
            pixman_fill(s.dst->Words(), kWidth, 32, 0, 0, kWidth, kHeight, kFillColour);
        benchmark::ClobberMemory();
    }
}

// Before timing: the script's blend gives pixman's pixels within one step
// per channel (the two round the products differently) and its fill gives
// pixman's exactly.
bool ScriptAgreesWithPixman() {
    Scene& s = TheScene();
    s.dst->Restore(s.start);
    if (!s.CallBlend())
        return false;
    const std::vector<u32> ours = s.dst->Copy();
    // The script's blend changed the destination in place, so pixman needs the starting pixels
    // again.
    s.dst->Restore(s.start);
    pixman_image_composite32(PIXMAN_OP_OVER, s.src->pixman, nullptr, s.dst->pixman, 0, 0, 0, 0, 0,
                             0, kWidth, kHeight);
    const std::vector<u32> theirs = s.dst->Copy();
    // Channels are compared as signed ints, since an unsigned difference would wrap: 0x80 against
    // 0x81 passes, 0x80 against 0x82 fails.
    for (std::size_t i = 0; i < ours.size(); ++i)
        for (u32 shift = 0; shift < 32; shift += 8)
            if (std::abs(static_cast<int>((ours[i] >> shift) & 0xFF) -
                         static_cast<int>((theirs[i] >> shift) & 0xFF)) > 1) {
                std::fprintf(stderr, "the blend differs from pixman's at pixel %zu\n", i);
                return false;
            }
    if (!s.CallFill())
        return false;
    const std::vector<u32> filled = s.dst->Copy();
    // The buffer still holds the script's fill. Zeroing it stops pixels that the next fill missed
    // from comparing equal.
    pixman_fill(s.dst->Words(), kWidth, 32, 0, 0, kWidth, kHeight, 0);
    pixman_fill(s.dst->Words(), kWidth, 32, 0, 0, kWidth, kHeight, kFillColour);
    if (filled != s.dst->Copy()) {
        std::fprintf(stderr, "the fill differs from pixman's\n");
        return false;
    }
    return true;
}

class ScriptImageReporter : public FastestTimeReporter {
public:
    ScriptImageReporter() : FastestTimeReporter(Clock::Real) {}

    void Finalize() override {
        ConsoleReporter::Finalize();
        // Matches by prefix because the library appends the argument and clock to the name, as in
        // "blend/script/0/real_time". A benchmark that did not run gives 0.
        const auto time = [&](const std::string& name) {
            for (const auto& [n, t] : times_)
                if (n.rfind(name, 0) == 0)
                    return t;
            return 0.0;
        };
        std::printf("\n1920x1080, ratio = pixman time / script time (goal: 0.5 or more)\n");
        const auto line = [&](const char* what, const std::string& script,
                              const std::string& pixman) {
            // A pair with a missing side, for example after filtering, prints no line, which also
            // avoids dividing by zero. Times of 2 ms for the script and 1.5 ms for pixman give
            // 0.75.
            const double e = time(script), p = time(pixman);
            if (e > 0 && p > 0)
                std::printf("%-36s script %8.3f ms  pixman %8.3f ms  ratio %.2f\n", what, e, p,
                            p / e);
        };
        line("Image.blendImage vs OVER", "blend/script", "blend/pixman");
        line("Image.fillImage vs pixman_fill", "fill/script", "fill/pixman");
    }
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    nbxSetProcessorType(0);
    if (!ScriptAgreesWithPixman()) {
        std::fprintf(stderr, "the script's results do not match: nothing timed\n");
        return 1;
    }
    // The argument arrives as state.range(0), where 0 selects the script and anything else pixman.
    // The names must keep the prefixes that Finalize looks up.
    const auto add = [](const char* name, void (*f)(benchmark::State&), int arg) {
        benchmark::RegisterBenchmark(name, f)->Arg(arg)->UseRealTime()->Unit(
            benchmark::kMillisecond);
    };
    add("blend/script", Blend, 0);
    add("blend/pixman", Blend, 1);
    add("fill/script", Fill, 0);
    add("fill/pixman", Fill, 1);
    ScriptImageReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
