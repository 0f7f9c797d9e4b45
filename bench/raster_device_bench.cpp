// The polygon device's 2-D fills and blits against pixman, its whole-image
// operations against libyuv, and the vertex-lighting rate. Cases at
// 1024 x 1024: an opaque solid fill (pixman SRC rectangle), a translucent
// fill (pixman OVER of a premultiplied solid), an 8-bit palette image onto
// 32 bits (pixman SRC from an indexed c8 image); halving (libyuv
// ARGBScale box filter), doubling (ARGBScale nearest: the engine's SSE form
// averages its odd pixels, which is more work), grey (ARGBGray, in
// place) and the average of two images (ARGBInterpolate at 128). Before
// timing, each pair's pixels are compared (within the libraries' rounding
// and, for grey, their different channel weights). Ratios are the other
// library's time / the engine's time (above 1: the engine is faster). The
// lighting case lights 4096 vertices with four lights and reports vertices
// per second.
#include <benchmark/benchmark.h>
#include <libyuv.h>
#include <pixman.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/system/processor.h"
#include "bench/bench_check.h"
#include "bench/ratio_summary_reporter.h"
#include "pixel/image_buffer.h"
#include "raster/e3d_device.h"
#include "raster/image_ops/image_operations.h"
#include "testing/xorshift_random.h"

namespace {

// Picture supplies pixel memory that the engine and the libraries can both address, and
// PaletteScene and ImageScene put both implementations of a job behind matching methods. Agree
// runs every pair once on equal input, and main times nothing unless it succeeds. The benchmark
// arguments then choose the job and the side, engine for 0 and library for 1. Lighting stands
// apart: it builds its own device and vertices and has no library counterpart. The names
// registered in main must equal those in the reporter's table, which pairs the results by them.
constexpr i32 kSize = 1024;

// Pixel memory together with a descriptor that points into it. A copied Picture would have a
// descriptor still pointing at the original's memory, so pictures are passed by reference.
struct Picture {
    // The pitch is the row's bytes rounded up to a multiple of 4: 5 pixels of 8 bits take 8 bytes.
    // The memory has 64 spare bytes after the last row, which imageBytes does not count.
    Picture(i32 width, i32 height, u32 depth, u32 format = formatARGB)
        : pitch(static_cast<i32>((width * depth / 8 + 3) & ~3)),
          memory(static_cast<std::size_t>(pitch) * height + 64) {
        d = {};
        d.size = kE3DDescriptorSize;
        d.format = format;
        d.pixels = memory.data();
        d.width = width;
        d.height = height;
        d.depth = depth;
        d.pitch = pitch;
        d.imageBytes = pitch * height;
    }
    // The sequence depends on the seed alone, so pictures of equal size and seed get equal bytes.
    // Agree relies on this when it builds two scenes for one job.
    void Randomise(u32 seed) {
        nbx_test::Random r(seed);
        for (u8& b : memory)
            b = static_cast<u8>(r.Next());
    }
    // The pixman image uses this memory directly instead of copying it. The caller must unref the
    // result, and the Picture has to outlive it.
    pixman_image_t* Pixman(pixman_format_code_t format) {
        return pixman_image_create_bits(format, d.width, d.height,
                                        reinterpret_cast<uint32_t*>(memory.data()), pitch);
    }
    // Must stay declared before memory: members are initialised in declaration order, and the size
    // of memory is computed from pitch.
    i32 pitch;
    std::vector<u8> memory;
    E3DImageDescriptor d;
};

// Compares four bytes per pixel, so it suits 32-bit pictures only. It visits every step-th pixel
// in both directions, and prints and stops at the first byte that is off by more than the
// tolerance.
bool Close(const Picture& a, const Picture& b, int tolerance, i32 width, i32 height, int step = 1) {
    for (i32 y = 0; y < height; y += step)
        for (i32 x = 0; x < width; x += step)
            for (int k = 0; k < 4; ++k) {
                // Each side uses its own pitch, so the two pictures need not have equal row
                // lengths.
                const int p = a.memory[static_cast<std::size_t>(y) * a.pitch + 4 * x + k];
                const int q = b.memory[static_cast<std::size_t>(y) * b.pitch + 4 * x + k];
                if (std::abs(p - q) > tolerance) {
                    std::fprintf(stderr, "(%d, %d) channel %d: %d against %d\n", x, y, k, p, q);
                    return false;
                }
            }
    return true;
}

// The device's 2-D part on a target.
struct Device {
    // Owned by this struct and destroyed with it. A copy would destroy it twice, so functions take
    // Device by reference.
    E3DImageDevice* d = e3dCreateImageTransfer();
    // The device is given the address of the target's descriptor. Users declare the Picture first,
    // so it is destroyed after the Device.
    explicit Device(Picture& target) {
        BenchRequire(d != nullptr && e3dAttachTransferTarget(d, &target.d, nullptr, nullptr) == 0,
                     "attach the target");
    }
    ~Device() { (void)e3dDestroyImageTransfer(d); }
};

constexpr u32 kSolid = 0xFF336699u;
constexpr u32 kTranslucentColour = 0xFF336699u;
constexpr u32 kOpacity = 128;  // the colour weighted 128 / 256

// The device is attached once; each fill is prepared and executed.
void FillEngine(Device& device, bool translucent) {
    // The right and bottom values name the last pixel, 1023, where pixman's box ends one past it,
    // at 1024.
    const ZGLRect r{0, 0, kSize - 1, kSize - 1};
    // This call only prepares the fill; the pixels are written by ExecutePaint below. Opacity and
    // the blend flag go together: both are zero for the solid fill.
    BenchRequire(e3dFillRectangle(device.d, &r, translucent ? kTranslucentColour : kSolid,
                                  translucent ? kOpacity : 0,
                                  translucent ? u32{kE3DDrawAlphaBlend} : 0u) == 0,
                 "prepare the fill");
    BenchRequire(device.d->entries.ExecutePaint(device.d) == 0, "fill");
}

void FillPixman(Picture& target, bool translucent) {
    pixman_image_t* image = target.Pixman(PIXMAN_a8r8g8b8);
    // The same premultiplied colour: each channel x 128 / 256.
    const pixman_color_t opaque{0x3333, 0x6666, 0x9999, 0xFFFF};
    // The halving is done on 8 bits and the byte is then repeated to fill 16: 0x33 x 128 / 256 =
    // 0x19 gives 0x1919, and 0xFF gives 0x7F for alpha. OVER adds the backdrop weighted by 1 -
    // alpha, so red 0x19 (25) over 200 becomes 25 + 200 x 128 / 255, about 125.
    const pixman_color_t half{0x1919, 0x3333, 0x4C4C, 0x7F7F};
    const pixman_box32_t box{0, 0, kSize, kSize};
    if (!translucent) {
        pixman_image_fill_boxes(PIXMAN_OP_SRC, image, &opaque, 1, &box);
    } else {
        pixman_image_t* solid = pixman_image_create_solid_fill(&half);
        pixman_image_composite32(PIXMAN_OP_OVER, solid, nullptr, image, 0, 0, 0, 0, 0, 0, kSize,
                                 kSize);
        pixman_image_unref(solid);
    }
    // Frees the wrapper, not the picture's pixels. Creating and releasing it happens in every call
    // and so counts in pixman's time.
    pixman_image_unref(image);
}

struct PaletteScene {
    Picture source{kSize, kSize, 8, formatFlagPalette};
    // Written as a sized vector on purpose: the braces {256} would make a vector with one element
    // of value 256.
    std::vector<u32> palette = std::vector<u32>(256);
    pixman_indexed_t indexed{};
    PaletteScene() {
        source.Randomise(11);
        nbx_test::Random r(12);
        for (u32 i = 0; i < 256; ++i) {
            // Index bytes are random, so all 256 entries can be hit and each needs a colour. Alpha
            // is forced to 0xFF, and both sides get the same table, because the results are
            // compared exactly, alpha included.
            palette[i] = r.Next() | 0xFF000000u;
            indexed.rgba[i] = palette[i];
        }
        // The descriptor points into this scene's own vector, so a PaletteScene must not be
        // copied.
        source.d.palette = palette.data();
        source.d.paletteEntries = 256;
    }
    void Engine(Device& device) {
        E3DDrawImageParameters p{};
        p.source = &source.d;
        // Preparing the transfer selects the routine that will draw. Checking that it is
        // e3dBlitPalette8 ensures that the intended path is timed, and not another one that gives
        // the same pixels.
        BenchRequire(e3dPrepareTransfer(device.d, &p) == 0 &&
                         device.d->entries.ExecuteDrawImage == e3dBlitPalette8,
                     "prepare the palette blit");
        BenchRequire(device.d->entries.ExecuteDrawImage(device.d) == 0, "blit");
    }
    void Pixman(Picture& target) {
        pixman_image_t* from = source.Pixman(PIXMAN_c8);
        // pixman keeps the pointer instead of copying the table, so the table is a member that
        // outlives the image.
        pixman_image_set_indexed(from, &indexed);
        pixman_image_t* to = target.Pixman(PIXMAN_a8r8g8b8);
        pixman_image_composite32(PIXMAN_OP_SRC, from, nullptr, to, 0, 0, 0, 0, 0, 0, kSize, kSize);
        pixman_image_unref(from);
        pixman_image_unref(to);
    }
};

// The values serve as benchmark arguments and follow the order of the jobs names in main; a change
// in one needs the same change in the other.
enum Job { kHalf, kDouble, kGrey, kAverage };

// Sources a and b are filled once from fixed seeds, and the jobs write only to half, twice or out.
// Separate scenes therefore start from identical sources, and repeated iterations do the same
// work.
struct ImageScene {
    Picture a{kSize, kSize, 32}, b{kSize, kSize, 32};
    Picture half{kSize / 2, kSize / 2, 32}, twice{2 * kSize, 2 * kSize, 32};
    Picture out{kSize, kSize, 32};
    ImageScene() {
        a.Randomise(21);
        b.Randomise(22);
    }
    // Grey and average share out, so a result must be read before the other job runs in the same
    // scene.
    Picture& Output(Job job) { return job == kHalf ? half : job == kDouble ? twice : out; }
    void Engine(Job job) {
        switch (job) {
            case kHalf:
                BenchRequire(e3dReduceImageHalf(&half.d, &a.d) == 0, "halve");
                break;
            case kDouble:
                BenchRequire(e3dEnlargeImageDouble(&twice.d, &a.d) == 0, "double");
                break;
            case kGrey:
                // The grey conversion works in place, so the colours are copied in again each
                // time; otherwise later iterations would convert an image that is already grey.
                // Yuv makes the same copy, so both times include it.
                std::memcpy(out.memory.data(), a.memory.data(), a.memory.size());
                BenchRequire(e3dGrayscaleImage(&out.d, &out.d) == 0, "grey");
                break;
            case kAverage:
                BenchRequire(e3dAverageImages(&out.d, &a.d, &b.d) == 0, "average");
                break;
        }
    }
    void Yuv(Job job) {
        switch (job) {
            case kHalf:
                libyuv::ARGBScale(a.memory.data(), a.pitch, kSize, kSize, half.memory.data(),
                                  half.pitch, kSize / 2, kSize / 2, libyuv::kFilterBox);
                break;
            case kDouble:
                libyuv::ARGBScale(a.memory.data(), a.pitch, kSize, kSize, twice.memory.data(),
                                  twice.pitch, 2 * kSize, 2 * kSize, libyuv::kFilterNone);
                break;
            case kGrey:
                std::memcpy(out.memory.data(), a.memory.data(), a.memory.size());
                libyuv::ARGBGray(out.memory.data(), out.pitch, 0, 0, kSize, kSize);
                break;
            case kAverage:
                // The last argument is a weight out of 256, so 128 counts both images equally.
                libyuv::ARGBInterpolate(a.memory.data(), a.pitch, b.memory.data(), b.pitch,
                                        out.memory.data(), out.pitch, kSize, kSize, 128);
                break;
        }
    }
};

// The pairs' pixels compared before anything is timed.
bool Agree() {
    for (bool translucent : {false, true}) {
        Picture e(kSize, kSize, 32), p(kSize, kSize, 32);
        // The backdrop is random because a translucent result depends on it, so an error in the
        // backdrop's weight would show.
        e.Randomise(5);
        for (std::size_t i = 3; i < e.memory.size(); i += 4)
            e.memory[i] = 0xFF;  // opaque backdrops
        // Only the bytes are copied. Assigning the whole Picture would leave p's descriptor
        // pointing into e.
        p.memory = e.memory;
        Device device(e);
        FillEngine(device, translucent);
        FillPixman(p, translucent);
        // The solid fill must match exactly; the translucent one may be off by 2, since the two
        // sides round the blend differently.
        if (!Close(e, p, translucent ? 2 : 0, kSize, kSize)) {
            std::fprintf(stderr, "fill %d differs\n", translucent ? 1 : 0);
            return false;
        }
    }
    {
        PaletteScene scene;
        Picture e(kSize, kSize, 32), p(kSize, kSize, 32);
        Device device(e);
        scene.Engine(device);
        scene.Pixman(p);
        // Both pictures start as zeros while every palette colour has alpha 0xFF, so a pixel that
        // only one side wrote is caught even if its colour is black.
        if (!Close(e, p, 0, kSize, kSize)) {
            std::fprintf(stderr, "palette blit differs\n");
            return false;
        }
    }
    // Halving: the box average (the engine truncates, libyuv rounds);
    // doubling: the source pixels at even positions agree; grey: the two
    // weightings differ by up to 1/6 of a channel; average: rounding.
    const struct {
        // For doubling, a step of 64 lands only on even positions: output pixel (64, 128) is
        // source pixel (32, 64), and 32 x 32 pixels are compared. For grey, 1/6 of 255 is 42.5,
        // which fits in the tolerance of 48.
        Job job;
        int tolerance, step;
    } checks[] = {{kHalf, 1, 1}, {kDouble, 0, 64}, {kGrey, 48, 1}, {kAverage, 1, 1}};
    for (const auto& c : checks) {
        ImageScene e, y;
        e.Engine(c.job);
        y.Yuv(c.job);
        const Picture& out = e.Output(c.job);
        if (!Close(out, y.Output(c.job), c.tolerance, out.d.width, out.d.height, c.step)) {
            std::fprintf(stderr, "image job %d differs\n", static_cast<int>(c.job));
            return false;
        }
    }
    return true;
}

// Argument 0 selects the translucent fill and argument 1 the side. The target and the device are
// set up before the loop for either side, so attaching is not timed.
void Fill(benchmark::State& state) {
    const bool translucent = state.range(0) != 0, engine = state.range(1) == 0;
    Picture target(kSize, kSize, 32);
    Device device(target);
    for (auto _ : state) {
        if (engine)
            FillEngine(device, translucent);
        else
            FillPixman(target, translucent);
        // Makes the compiler assume that the pixels are read, so it cannot discard the writes of
        // an iteration.
        benchmark::ClobberMemory();
    }
}

void Palette(benchmark::State& state) {
    PaletteScene scene;
    Picture target(kSize, kSize, 32);
    Device device(target);
    for (auto _ : state) {
        // Both sides draw into the same target. The engine's time includes preparing the transfer,
        // as pixman's includes creating its two images.
        if (state.range(0) == 0)
            scene.Engine(device);
        else
            scene.Pixman(target);
        benchmark::ClobberMemory();
    }
}

void Image(benchmark::State& state) {
    ImageScene scene;
    // The argument is converted straight to Job, so it must lie in 0 to 3, as the registration
    // loop in main ensures.
    const Job job = static_cast<Job>(state.range(0));
    for (auto _ : state) {
        if (state.range(1) == 0)
            scene.Engine(job);
        else
            scene.Yuv(job);
        benchmark::ClobberMemory();
    }
}

// Measures the engine alone. The device, lights and vertices are prepared before the loop, and the
// small target is there only because the device has to be attached to one.
void Lighting(benchmark::State& state) {
    E3DPolygonDevice* device = e3dCreatePolygonDevice();
    Picture target(64, 64, 32);
    const E3DProjection projection{32, 32, 100};
    BenchRequire(device != nullptr && device->entries.AttachTarget(device, &target.d, nullptr,
                                                                   nullptr, &projection) == 0,
                 "attach the device");
    E3DLightEntry lights[4] = {};
    for (int i = 0; i < 4; ++i) {
        // Two lights are directional and two are point lights, so both kinds are covered. Their x
        // values run from -1.5 to 1.5 in steps of 1, which makes all four differ.
        lights[i].type = i < 2 ? kE3DLightDirectional : kE3DLightPoint;
        lights[i].colour[0] = lights[i].colour[1] = lights[i].colour[2] = 200;
        lights[i].value = i < 2 ? 1.0f : 20.0f;
        lights[i].vector[0] = static_cast<float>(i) - 1.5f;
        lights[i].vector[1] = 0.5f;
        lights[i].vector[2] = 1;
    }
    BenchRequire(device->entries.SetLightEntries(device, nullptr, 4, lights) == 0, "lights");
    E3DSurfaceMaterial material{};
    material.flags = 1;
    material.diffusion = 256;
    material.specular = 256;
    material.specularSize = 64;
    material.ambient = 32;
    constexpr u32 kCount = 4096;
    // Each vertex takes four floats, of which three are filled; the fourth stays 0 from the
    // vector's construction.
    std::vector<float> normals(4 * kCount), positions(4 * kCount);
    std::vector<u32> pairs(2 * kCount);
    nbx_test::Random r(31);
    for (u32 i = 0; i < kCount; ++i) {
        for (int k = 0; k < 3; ++k) {
            // A draw of 0 gives -1 and a draw of 2000 gives 1. The normals are not scaled to unit
            // length.
            normals[4 * i + k] = static_cast<float>(r.Below(2001)) / 1000.0f - 1.0f;
            positions[4 * i + k] = static_cast<float>(r.Below(2001)) / 100.0f - 10.0f;
        }
        // Moves z from the range -10 to 10 into 20 to 40.
        positions[4 * i + 2] += 30;
    }
    for (auto _ : state) {
        // LightVertices receives this array as writable, so the two words of each vertex are set
        // again before every call: the even one to all ones, the odd one to zero. That way each
        // pass starts from the same values, and the refill counts in the measured time.
        for (u32 i = 0; i < 2 * kCount; ++i)
            pairs[i] = i % 2 == 0 ? 0xFFFFFFFFu : 0;
        BenchRequire(device->entries.LightVertices(device, &material, normals.data(),
                                                   positions.data(), pairs.data(), kCount) == 0,
                     "light");
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kCount);
    (void)device->entries.Destroy(device);
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    // Comes before Agree creates the first device, so the check and the timings run under the same
    // setting.
    nbxSetProcessorType(0);
    if (!Agree()) {
        std::fprintf(stderr, "the engine's results do not match: nothing timed\n");
        return 1;
    }
    const char* const fills[] = {"solid", "translucent"};
    // The order of fills matches the first argument: t = 1 is the translucent fill, both in the
    // name and in the call.
    for (int t = 0; t < 2; ++t)
        for (int who = 0; who < 2; ++who)
            benchmark::RegisterBenchmark(
                (std::string("fill/") + fills[t] + (who == 0 ? "/engine" : "/pixman")).c_str(),
                Fill)
                ->Args({t, who})
                ->Unit(benchmark::kMillisecond);
    for (int who = 0; who < 2; ++who)
        benchmark::RegisterBenchmark(who == 0 ? "palette8/engine" : "palette8/pixman", Palette)
            ->Arg(who)
            ->Unit(benchmark::kMillisecond);
    const char* const jobs[] = {"half", "double", "grey", "average"};
    // j is both the index of the name and the Job value passed to Image.
    for (int j = 0; j < 4; ++j)
        for (int who = 0; who < 2; ++who)
            benchmark::RegisterBenchmark(
                (std::string("image/") + jobs[j] + (who == 0 ? "/engine" : "/libyuv")).c_str(),
                Image)
                ->Args({j, who})
                ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("light/4-lights/engine", Lighting)->Unit(benchmark::kMicrosecond);
    // Each row gives a label, the engine's benchmark and the library's. The lighting benchmark is
    // absent because it has nothing to be divided by.
    RatioSummaryReporter reporter(
        "ratio = pixman or libyuv time / engine time (above 1: engine faster)",
        {{"solid fill", "fill/solid/engine", "fill/solid/pixman"},
         {"translucent fill", "fill/translucent/engine", "fill/translucent/pixman"},
         {"8-bit palette blit", "palette8/engine", "palette8/pixman"},
         {"halving", "image/half/engine", "image/half/libyuv"},
         {"doubling", "image/double/engine", "image/double/libyuv"},
         {"grey", "image/grey/engine", "image/grey/libyuv"},
         {"average", "image/average/engine", "image/average/libyuv"}},
        20);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
