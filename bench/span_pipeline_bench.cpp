// Flat polygons through the polygon device's SSE span pipeline (scan
// conversion, stage selection, span driver, colour and copy stages)
// against cairo_fill without antialiasing, at 64 and 512 pixels across,
// on a 1024 x 1024 target. Before timing, both draw the same polygons and
// their covered pixels are compared: the two sample pixels at different
// points (a row's top edge against the pixel centre), so the counts must
// agree within 3% and every covered pixel must hold the colour. Ratio =
// cairo time / engine time (above 1: the engine is faster).
#include <benchmark/benchmark.h>
#include <cairo.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/heap/heap.h"
#include "base/system/processor.h"
#include "bench/bench_check.h"
#include "bench/fastest_time_reporter.h"
#include "pixel/image_buffer.h"
#include "raster/e3d_device.h"
#include "raster/spans/span_stages.h"
#include "testing/xorshift_random.h"

namespace {

// Draws the same 64 polygons per size with the engine and with cairo, each into a pixel buffer
// owned by its wrapper struct. The program first checks the processor and compares the pictures at
// both sizes, then registers and times the two Draw methods, and the reporter pairs their times by
// benchmark name. Neither timed loop clears its buffer: the colour is opaque and flat, so each
// pass over the polygons does the same work and leaves the same picture.
constexpr i32 kSize = 1024;
constexpr u32 kColour = 0xFF3060C0;  // opaque B, G, R, A
constexpr int kPolygons = 64;

// Convex polygons of 3 to 8 corners on ellipses `across` pixels wide.
std::vector<std::vector<float>> Polygons(int across) {
    // Seeding with the size gives the comparison and both timed functions identical polygons
    // without sharing any data.
    nbx_test::Random r(static_cast<u32>(across));
    std::vector<std::vector<float>> out;
    for (int i = 0; i < kPolygons; ++i) {
        const float half = static_cast<float>(across) / 2;
        // Keeps the polygon inside the target: at 64 pixels across the centre lies between 32 and
        // 991, so no corner passes 1023.
        const float cx = half + static_cast<float>(r.Below(static_cast<u32>(kSize - across)));
        const float cy = half + static_cast<float>(r.Below(static_cast<u32>(kSize - across)));
        const int n = 3 + static_cast<int>(r.Below(6));
        std::vector<float> points;
        for (int k = 0; k < n; ++k) {
            // The angle grows with k, so the corners follow one another round the centre and the
            // outline stays convex.
            const float a = 6.2831853f * static_cast<float>(k) / static_cast<float>(n) + 0.1f;
            points.push_back(cx + half * std::cos(a));
            points.push_back(cy + half * std::sin(a));
        }
        out.push_back(points);
    }
    return out;
}

// A device over a 32-bit target without depth, set for untextured,
// opaque, flat polygons.
struct Engine {
    Engine() : pixels(static_cast<size_t>(kSize) * kSize, 0) {
        target.size = kE3DDescriptorSize;
        target.format = formatRGB;
        // Points into the vector's storage, so pixels must keep its size while the device is
        // attached.
        target.pixels = reinterpret_cast<u8*>(pixels.data());
        target.width = target.height = kSize;
        target.depth = 32;
        target.pitch = kSize * 4;
        target.imageBytes = kSize * kSize * 4;
        device = e3dCreatePolygonDevice();
        BenchRequire(device != nullptr, "e3dCreatePolygonDevice");
        const E3DProjection projection{kSize / 2.0f, kSize / 2.0f, 100.0f};
        BenchRequire(
            device->entries.AttachTarget(device, &target, nullptr, nullptr, &projection) == 0,
            "AttachTarget");
        BenchRequire(e3dAttachDrawTargets(device, &material, nullptr, nullptr) == 0,
                     "e3dAttachDrawTargets");
        device->qFirstLine = 1;
        device->depthScale = 1;
    }
    // Runs before the members are destroyed, so the device goes while the pixels, target and
    // material it was attached to still exist.
    ~Engine() { (void)device->entries.Destroy(device); }

    // Scan conversion fills the device's edge table, the stage selection turns the material and
    // colours into a code, and the driver for that code then runs on the device. The steps depend
    // on each other in that order. A null result from scan conversion ends the call with nothing
    // drawn.
    void Draw(const std::vector<float>& points) {
        E3DImageDevice& part = device->imageDevice;
        const ZGLRect clip{part.left, part.top, part.right, part.bottom};
        const u32 n = static_cast<u32>(points.size() / 2);
        // Two words a corner, the first left 0 and the second set to the colour: a triangle gives
        // 0, K, 0, K, 0, K. Equal corners make the polygon flat. The vector keeps its capacity, so
        // later passes need no allocation.
        colours.assign(2 * std::size_t{n}, 0);
        for (u32 i = 0; i < n; ++i)
            colours[2 * i + 1] = kColour;
        if (e3dScanConvertPolygon(part.edgeTable, &clip, n, points.data(), colours.data(),
                                  nullptr) == nullptr)
            return;
        E3DRenderEntry polygon{};
        polygon.material = &material;
        polygon.outputCount = n;
        polygon.colourPairs = colours.data();
        const u32 code = e3dSelectSpanStages(device, &polygon);
        (void)e3dSpanDriverForCode(code, true)(device);
    }

    std::vector<u32> pixels;
    E3DImageDescriptor target{};
    E3DSurfaceMaterial material{};
    std::vector<u32> colours;
    E3DPolygonDevice* device = nullptr;
};

struct Cairo {
    Cairo() : pixels(static_cast<size_t>(kSize) * kSize, 0) {
        // cairo draws straight into the vector and makes no copy, so the vector must outlive the
        // surface. The destructor's body releases the surface before the members go.
        surface =
            cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(pixels.data()),
                                                CAIRO_FORMAT_ARGB32, kSize, kSize, kSize * 4);
        cr = cairo_create(surface);
        cairo_set_source_rgba(cr, ((kColour >> 16) & 255) / 255.0, ((kColour >> 8) & 255) / 255.0,
                              (kColour & 255) / 255.0, 1.0);
        // Without antialiasing a pixel is either fully covered or untouched, which the exact
        // colour test in the comparison relies on.
        cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
    }
    ~Cairo() {
        cairo_destroy(cr);
        cairo_surface_destroy(surface);
    }
    void Draw(const std::vector<float>& points) {
        // Needs at least one corner, as x and y pairs; the line loop therefore starts at index 2.
        cairo_move_to(cr, points[0], points[1]);
        for (size_t k = 2; k < points.size(); k += 2)
            cairo_line_to(cr, points[k], points[k + 1]);
        cairo_close_path(cr);
        // Filling also empties the current path, so the next polygon starts a new one.
        cairo_fill(cr);
    }
    std::vector<u32> pixels;
    cairo_surface_t* surface;
    cairo_t* cr;
};

// Both draw the same polygons: the covered counts agree within 3% and
// the covered pixels hold the colour.
void CompareOutputs(int across) {
    const auto polygons = Polygons(across);
    Engine engine;
    Cairo cairo;
    for (const auto& p : polygons) {
        engine.Draw(p);
        cairo.Draw(p);
    }
    // cairo must finish pending drawing before its pixels are read directly.
    cairo_surface_flush(cairo.surface);
    long covered[2] = {0, 0};
    for (size_t i = 0; i < engine.pixels.size(); ++i) {
        // Both buffers start as zeros and the colour is not zero, so 0 can stand for an untouched
        // pixel.
        BenchRequire(engine.pixels[i] == 0 || engine.pixels[i] == kColour, "engine colour");
        BenchRequire(cairo.pixels[i] == 0 || cairo.pixels[i] == kColour, "cairo colour");
        covered[0] += engine.pixels[i] != 0;
        covered[1] += cairo.pixels[i] != 0;
    }
    // Whole-number form of the 3% limit: with 100000 pixels from cairo, a difference of 3000 gives
    // 300000 on both sides and still passes. The first test rejects an empty cairo picture.
    BenchRequire(covered[1] > 0 && std::labs(covered[0] - covered[1]) * 100 <= 3 * covered[1],
                 "covered pixels agree within 3%");
}

void FlatEngine(benchmark::State& state) {
    const auto polygons = Polygons(static_cast<int>(state.range(0)));
    Engine engine;
    for (auto _ : state) {
        for (const auto& p : polygons)
            engine.Draw(p);
        benchmark::ClobberMemory();
    }
}

void FlatCairo(benchmark::State& state) {
    const auto polygons = Polygons(static_cast<int>(state.range(0)));
    Cairo cairo;
    for (auto _ : state) {
        for (const auto& p : polygons)
            cairo.Draw(p);
        // Timed with the drawing, so that work cairo may have put off is counted in its result.
        cairo_surface_flush(cairo.surface);
        benchmark::ClobberMemory();
    }
}

class SpanReporter : public FastestTimeReporter {
public:
    SpanReporter() : FastestTimeReporter(Clock::Real) {}

    void Finalize() override {
        ConsoleReporter::Finalize();
        std::printf("\n%d flat polygons on 1024x1024, ratio = cairo time / engine time\n",
                    kPolygons);
        for (const char* across : {"64", "512"}) {
            const std::string a = across;
            // The argument and UseRealTime both add to a benchmark's name, as in
            // flat/engine/64/real_time, so the key ends with the slash after the size.
            const double e = Fastest("flat/engine/" + a + "/"),
                         c = Fastest("flat/cairo/" + a + "/");
            // A run that leaves one of the pair out prints no ratio, which also avoids dividing by
            // zero.
            if (e > 0 && c > 0)
                std::printf("%4s px: engine %8.3f ms  cairo %8.3f ms  ratio %.2f\n", across, e, c,
                            c / e);
        }
    }
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    // The SSE forms: the processor-feature word as detected.
    nbxSetProcessorType(0);
    // Must follow the detection above and precede the comparison, so the pictures are checked with
    // the same processor setting that is timed.
    BenchRequire((vksGetEnabledProcessorType() & NBX_CPU_SSE) != 0, "an SSE processor");
    for (int across : {64, 512})
        CompareOutputs(across);
    for (int across : {64, 512}) {
        benchmark::RegisterBenchmark("flat/engine", FlatEngine)
            ->Arg(across)
            ->UseRealTime()
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark("flat/cairo", FlatCairo)
            ->Arg(across)
            ->UseRealTime()
            ->Unit(benchmark::kMillisecond);
    }
    SpanReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
