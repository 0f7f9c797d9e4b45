// The paint buffer at 1920 x 1080 against pixman and cairo: a rotated,
// bilinearly sampled picture blended over the target (DrawImage vs a
// transformed PIXMAN_OP_OVER composite with the bilinear filter), a
// translucent rectangle fill (vs pixman_image_fill_rectangles with OVER),
// translucent polygon fills and one-pixel lines (vs cairo without
// antialiasing). The engine runs with 1 and with 4 workers. Ratios are
// reference time / engine time: above 1 the engine is faster.
#include <benchmark/benchmark.h>
#include <cairo.h>
#include <pixman.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "bench/bench_check.h"
#include "bench/fastest_time_reporter.h"
#include "graphics/object/smart_image.h"
#include "raster/buffer/paint_buffer.h"
#include "testing/xorshift_random.h"

namespace {

using namespace ZerovaGL;

constexpr i32 kWidth = 1920;
constexpr i32 kHeight = 1080;
constexpr i32 kSourceSize = 1024;
constexpr float kAngle = 0.3f;
constexpr u32 kFillColour = 0xC0603018;  // premultiplied, three quarters opaque
constexpr int kPolygons = 200;
constexpr int kLines = 2000;

// Premultiplied pixels, about a quarter opaque and a tenth transparent.
void FillPremultiplied(u32* pixels, size_t count, u32 seed) {
    nbx_test::Random r(seed);
    for (size_t i = 0; i < count; ++i) {
        const u32 roll = r.Below(100);
        const u32 a = roll < 25 ? 255 : roll < 35 ? 0 : r.Below(256);
        u32 v = a << 24;
        for (u32 s = 0; s < 24; s += 8)
            v |= (r.Below(256) * a / 255) << s;
        pixels[i] = v;
    }
}

// An engine picture filled with premultiplied pixels.
void MakePicture(ZGLSmartImage& image, i32 w, i32 h, u32 seed) {
    BenchRequire(image.CreateImage(w, h, formatARGB, 32, 0, 1, 0) == 0, "CreateImage");
    ZGLImageBufferInfo info;
    u8* p = image.LockBuffer(&info, ZGLImageObject::lockWrite, nullptr);
    for (i32 y = 0; y < h; ++y)
        FillPremultiplied(reinterpret_cast<u32*>(p + y * info.pitchLine), static_cast<size_t>(w),
                          seed + static_cast<u32>(y));
    (void)image.UnlockBuffer(ZGLImageObject::lockWrite);
}

// A picture in memory with a pixman image and a cairo surface over it.
struct Reference {
    Reference(i32 w, i32 h, u32 seed) : pixels(static_cast<size_t>(w) * h) {
        for (i32 y = 0; y < h; ++y)
            FillPremultiplied(&pixels[static_cast<size_t>(y) * w], static_cast<size_t>(w),
                              seed + static_cast<u32>(y));
        image = pixman_image_create_bits(PIXMAN_a8r8g8b8, w, h, pixels.data(), w * 4);
        surface = cairo_image_surface_create_for_data(
            reinterpret_cast<unsigned char*>(pixels.data()), CAIRO_FORMAT_ARGB32, w, h, w * 4);
    }
    ~Reference() {
        cairo_surface_destroy(surface);
        pixman_image_unref(image);
    }
    Reference(const Reference&) = delete;
    Reference& operator=(const Reference&) = delete;
    std::vector<u32> pixels;
    pixman_image_t* image;
    cairo_surface_t* surface;
};

// The rotation about the target's centre that places the source's centre
// there.
ZGLAffine Rotation() {
    const float c = std::cos(kAngle), s = std::sin(kAngle), h = kSourceSize / 2.0f;
    return {c, s, -s, c, kWidth / 2.0f - c * h + s * h, kHeight / 2.0f - s * h - c * h};
}

struct Engine {
    explicit Engine(u32 workers) {
        MakePicture(target, kWidth, kHeight, 1);
        buffer.LimitWorkers(workers);
        BenchRequire(buffer.AttachTargetImage(&target, nullptr, nullptr) == 0, "AttachTargetImage");
    }
    ZGLSmartImage target;
    ZGLPaintBuffer buffer;
};

// Random convex polygons (points on an ellipse at growing angles) and lines.
std::vector<std::vector<float>> Polygons() {
    nbx_test::Random r(7);
    std::vector<std::vector<float>> out;
    for (int i = 0; i < kPolygons; ++i) {
        const float cx = static_cast<float>(r.Below(kWidth)),
                    cy = static_cast<float>(r.Below(kHeight));
        const float rx = 20.0f + static_cast<float>(r.Below(200)),
                    ry = 20.0f + static_cast<float>(r.Below(200));
        const int n = 3 + static_cast<int>(r.Below(6));
        std::vector<float> points;
        for (int k = 0; k < n; ++k) {
            const float a = 6.2831853f * static_cast<float>(k) / static_cast<float>(n);
            points.push_back(cx + rx * std::cos(a));
            points.push_back(cy + ry * std::sin(a));
        }
        out.push_back(points);
    }
    return out;
}

std::vector<float> Lines() {
    nbx_test::Random r(9);
    std::vector<float> out;
    for (int i = 0; i < kLines; ++i) {
        const float x = static_cast<float>(r.Below(kWidth)),
                    y = static_cast<float>(r.Below(kHeight));
        out.insert(out.end(), {x + 0.5f, y + 0.5f, x + static_cast<float>(r.Below(301)) - 150.0f,
                               y + static_cast<float>(r.Below(301)) - 150.0f});
    }
    return out;
}

// Each case once per side, on a target made by Engine or Reference; the
// timed loops and the comparison before timing run the same calls.
void RotatedEngineDraw(ZGLPaintBuffer& buffer, ZGLSmartImage& source) {
    const ZGLAffine rotation = Rotation();
    ZGLPaintParameter param;
    param.pAffine = &rotation;
    BenchRequire(buffer.DrawImage(&param, &source, nullptr) == 0, "DrawImage");
}

// pixman maps destination to source: the source gets the inverse rotation.
// pixman samples destination pixel (x, y) at its centre and its bilinear
// filter takes the source pixel's centre as its position, where the
// engine samples the inverse mapping at (x, y) itself: the half pixel on
// both sides moves pixman's samples onto the engine's.
void SetInverseRotation(Reference& source) {
    const ZGLAffine r = Rotation();
    const double det = double{r.a11} * r.a22 - double{r.a12} * r.a21;
    const double i11 = r.a22 / det, i12 = -r.a12 / det, i21 = -r.a21 / det, i22 = r.a11 / det;
    const double i13 = -(i11 * (r.a13 + 0.5) + i12 * (r.a23 + 0.5)) + 0.5,
                 i23 = -(i21 * (r.a13 + 0.5) + i22 * (r.a23 + 0.5)) + 0.5;
    pixman_transform_t t;
    pixman_transform_init_identity(&t);
    t.matrix[0][0] = pixman_double_to_fixed(i11);
    t.matrix[0][1] = pixman_double_to_fixed(i12);
    t.matrix[0][2] = pixman_double_to_fixed(i13);
    t.matrix[1][0] = pixman_double_to_fixed(i21);
    t.matrix[1][1] = pixman_double_to_fixed(i22);
    t.matrix[1][2] = pixman_double_to_fixed(i23);
    pixman_image_set_transform(source.image, &t);
    pixman_image_set_filter(source.image, PIXMAN_FILTER_BILINEAR, nullptr, 0);
}

void RotatedPixmanDraw(Reference& target, Reference& source) {
    pixman_image_composite32(PIXMAN_OP_OVER, source.image, nullptr, target.image, 0, 0, 0, 0, 0, 0,
                             kWidth, kHeight);
}

void FillEngineDraw(ZGLPaintBuffer& buffer) {
    BenchRequire(buffer.FillRectangle(0, 0, kWidth, kHeight, kFillColour, 0, 0) == 0,
                 "FillRectangle");
}

void FillPixmanDraw(Reference& target) {
    // kFillColour in pixman's 16-bit channels (each byte doubled).
    const pixman_color_t colour = {0x6060, 0x3030, 0x1818, 0xC0C0};
    const pixman_rectangle16_t rect = {0, 0, kWidth, kHeight};
    pixman_image_fill_rectangles(PIXMAN_OP_OVER, target.image, &colour, 1, &rect);
}

void PolygonsEngineDraw(ZGLPaintBuffer& buffer, const std::vector<std::vector<float>>& polygons) {
    for (const auto& p : polygons)
        BenchRequire(
            buffer.FillPolygon(p.data(), static_cast<u32>(p.size() / 2), kFillColour, 0, 0) == 0,
            "FillPolygon");
}

void Colour(cairo_t* cr) {
    // The fill colour, unpremultiplied, for cairo.
    const double a = (kFillColour >> 24) / 255.0;
    cairo_set_source_rgba(cr, ((kFillColour >> 16) & 255) / 255.0 / a,
                          ((kFillColour >> 8) & 255) / 255.0 / a, (kFillColour & 255) / 255.0 / a,
                          a);
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
    cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
    cairo_set_line_width(cr, 1.0);
}

// A cairo context for the polygons. The engine covers a pixel when the
// point at its top-left corner lies inside, cairo when its centre does:
// moved by half a pixel, cairo covers the engine's pixels.
cairo_t* PolygonContext(cairo_surface_t* surface) {
    cairo_t* cr = cairo_create(surface);
    Colour(cr);
    cairo_translate(cr, 0.5, 0.5);
    return cr;
}

void PolygonsCairoDraw(cairo_t* cr, cairo_surface_t* surface,
                       const std::vector<std::vector<float>>& polygons) {
    for (const auto& p : polygons) {
        cairo_move_to(cr, p[0], p[1]);
        for (size_t k = 2; k < p.size(); k += 2)
            cairo_line_to(cr, p[k], p[k + 1]);
        cairo_close_path(cr);
        cairo_fill(cr);
    }
    cairo_surface_flush(surface);
}

void LinesEngineDraw(ZGLPaintBuffer& buffer, const std::vector<float>& lines) {
    for (size_t i = 0; i < lines.size(); i += 4)
        BenchRequire(buffer.DrawThinLines(&lines[i], 1, kFillColour, 0, 0) == 0, "DrawThinLines");
}

void LinesCairoDraw(cairo_t* cr, cairo_surface_t* surface, const std::vector<float>& lines) {
    for (size_t i = 0; i < lines.size(); i += 4) {
        cairo_move_to(cr, lines[i], lines[i + 1]);
        cairo_line_to(cr, lines[i + 2], lines[i + 3]);
        cairo_stroke(cr);
    }
    cairo_surface_flush(surface);
}

void RotatedEngine(benchmark::State& state) {
    Engine engine(static_cast<u32>(state.range(0)));
    ZGLSmartImage source;
    MakePicture(source, kSourceSize, kSourceSize, 2);
    for (auto _ : state)
        RotatedEngineDraw(engine.buffer, source);
}

void RotatedPixman(benchmark::State& state) {
    Reference target(kWidth, kHeight, 1), source(kSourceSize, kSourceSize, 2);
    SetInverseRotation(source);
    for (auto _ : state) {
        RotatedPixmanDraw(target, source);
        benchmark::ClobberMemory();
    }
}

void FillEngine(benchmark::State& state) {
    Engine engine(static_cast<u32>(state.range(0)));
    for (auto _ : state)
        FillEngineDraw(engine.buffer);
}

void FillPixman(benchmark::State& state) {
    Reference target(kWidth, kHeight, 1);
    for (auto _ : state) {
        FillPixmanDraw(target);
        benchmark::ClobberMemory();
    }
}

void PolygonsEngine(benchmark::State& state) {
    Engine engine(static_cast<u32>(state.range(0)));
    const auto polygons = Polygons();
    for (auto _ : state)
        PolygonsEngineDraw(engine.buffer, polygons);
}

void PolygonsCairo(benchmark::State& state) {
    Reference target(kWidth, kHeight, 1);
    const auto polygons = Polygons();
    cairo_t* cr = PolygonContext(target.surface);
    for (auto _ : state) {
        PolygonsCairoDraw(cr, target.surface, polygons);
        benchmark::ClobberMemory();
    }
    cairo_destroy(cr);
}

void LinesEngine(benchmark::State& state) {
    Engine engine(static_cast<u32>(state.range(0)));
    const auto lines = Lines();
    for (auto _ : state)
        LinesEngineDraw(engine.buffer, lines);
}

void LinesCairo(benchmark::State& state) {
    Reference target(kWidth, kHeight, 1);
    const auto lines = Lines();
    cairo_t* cr = cairo_create(target.surface);
    Colour(cr);
    for (auto _ : state) {
        LinesCairoDraw(cr, target.surface, lines);
        benchmark::ClobberMemory();
    }
    cairo_destroy(cr);
}

// The engine's picture after one case drawn with `workers` row workers.
template <typename Draw>
std::vector<u32> EnginePicture(u32 workers, Draw draw) {
    Engine engine(workers);
    draw(engine.buffer);
    BenchRequire(engine.buffer.DetachTargetImage() == 0, "DetachTargetImage");
    std::vector<u32> out(static_cast<size_t>(kWidth) * kHeight);
    ZGLImageBufferInfo info;
    const u8* p = engine.target.LockBuffer(&info, ZGLImageObject::lockRead, nullptr);
    BenchRequire(p != nullptr, "LockBuffer");
    for (i32 y = 0; y < kHeight; ++y)
        std::memcpy(&out[static_cast<size_t>(y) * kWidth], p + y * info.pitchLine, kWidth * 4);
    (void)engine.target.UnlockBuffer(ZGLImageObject::lockRead);
    return out;
}

// How many pixels a case changed from the starting picture.
size_t ChangedPixels(const std::vector<u32>& picture) {
    const Reference start(kWidth, kHeight, 1);
    size_t changed = 0;
    for (size_t i = 0; i < picture.size(); ++i)
        changed += picture[i] != start.pixels[i];
    return changed;
}

// How near the peer's picture must come to the engine's.
struct Tolerance {
    int rounding;      // steps per channel that count as the same
    size_t maxPixels;  // pixels beyond the rounding
    double maxMean;    // mean channel difference over the picture
};

// One case: the engine with one worker and with four paints the same
// bytes, and the peer's picture lies within the tolerance. Returns the
// engine's picture.
template <typename Draw>
std::vector<u32> CompareCase(const char* what, Draw draw, const std::vector<u32>& peer,
                             const Tolerance& tolerance) {
    std::vector<u32> one = EnginePicture(1, draw);
    const std::vector<u32> four = EnginePicture(4, draw);
    BenchRequireSameBytes(one.data(), one.size() * 4, four.data(), four.size() * 4, what);
    const PixelDifference d = ComparePixels32(one.data(), kWidth * 4u, peer.data(), kWidth * 4u,
                                              kWidth, kHeight, tolerance.rounding);
    BenchRequireNearPixels(d, tolerance.maxPixels, tolerance.maxMean, what);
    return one;
}

// Before timing, every case once on both sides, from the same target. The
// tolerances sit a little above what this input gives (measured in
// brackets) and well below what a misplaced or miscoloured drawing gives.
void CompareOutputs() {
    {
        ZGLSmartImage source;
        MakePicture(source, kSourceSize, kSourceSize, 2);
        Reference target(kWidth, kHeight, 1), reference(kSourceSize, kSourceSize, 2);
        SetInverseRotation(reference);
        RotatedPixmanDraw(target, reference);
        // With pixman's samples moved onto the engine's (see
        // SetInverseRotation) the filters differ in their rounding: the
        // engine truncates each of its three interpolations' products,
        // pixman weighs with 7-bit fractions; up to 4 steps inside. The
        // edges differ where the engine's scan conversion and pixman's
        // transparent border meet (the outline is some 4 100 pixels).
        // Measured: 2 851 pixels beyond 4 steps, mean 0.58; sampling half
        // a pixel off gives a mean of 5 and a million pixels beyond.
        CompareCase("rotated DrawImage vs pixman",
                    [&](ZGLPaintBuffer& b) { RotatedEngineDraw(b, source); }, target.pixels,
                    {4, 5000, 1.0});
    }
    {
        // Only the products' rounding differs: one step (measured: 0
        // pixels beyond it, mean 0.15).
        Reference target(kWidth, kHeight, 1);
        FillPixmanDraw(target);
        CompareCase("fill vs pixman", FillEngineDraw, target.pixels, {1, 0, 0.5});
    }
    const auto polygons = Polygons();
    {
        // The blends round apart by up to two steps where polygons
        // overlap; with cairo moved onto the engine's sample points (see
        // PolygonContext) only edges through a sample point differ.
        // Measured: 355 pixels beyond two steps, mean 0.21; without the
        // half-pixel move 27 050, a wrong colour or blend a million.
        Reference target(kWidth, kHeight, 1);
        cairo_t* cr = PolygonContext(target.surface);
        PolygonsCairoDraw(cr, target.surface, polygons);
        cairo_destroy(cr);
        CompareCase("polygons vs cairo",
                    [&](ZGLPaintBuffer& b) { PolygonsEngineDraw(b, polygons); }, target.pixels,
                    {2, 1000, 0.3});
    }
    const auto lines = Lines();
    {
        // Not the same work: the engine steps one pixel per row or column
        // along each line, cairo's stroker fills the one-pixel-wide
        // rectangle around it and keeps the pixels whose centres it
        // covers, so many pixels differ (measured: 92 092 beyond two
        // steps, mean 2.4). What must agree is the ink: the engine sets
        // about the lines' longer sides in pixels, cairo about their
        // lengths, so the pixels each side changed must keep that ratio
        // within 5% (measured: 2.3% apart; overlaps and line ends count
        // differently). Lines of twice the width or half the length fail.
        Reference target(kWidth, kHeight, 1);
        cairo_t* cr = cairo_create(target.surface);
        Colour(cr);
        LinesCairoDraw(cr, target.surface, lines);
        cairo_destroy(cr);
        const std::vector<u32> ours = CompareCase(
            "thin lines vs cairo", [&](ZGLPaintBuffer& b) { LinesEngineDraw(b, lines); },
            target.pixels, {2, 120000, 3.0});
        const size_t engine = ChangedPixels(ours), cairo = ChangedPixels(target.pixels);
        double steps = 0, length = 0;
        for (size_t i = 0; i < lines.size(); i += 4) {
            const double dx = std::fabs(lines[i + 2] - lines[i]),
                         dy = std::fabs(lines[i + 3] - lines[i + 1]);
            steps += std::max(dx, dy);
            length += std::hypot(dx, dy);
        }
        const double found = static_cast<double>(engine) / static_cast<double>(cairo),
                     expected = steps / length;
        std::fprintf(stderr,
                     "thin lines: the engine changed %zu pixels, cairo %zu (ratio %.3f, "
                     "longer sides / lengths %.3f)\n",
                     engine, cairo, found, expected);
        BenchRequireSame(std::fabs(found / expected - 1) <= 0.05,
                         "thin lines: the engine changed %zu pixels, cairo %zu: ratio %.3f, "
                         "expected %.3f",
                         engine, cairo, found, expected);
    }
}

class RasterReporter : public FastestTimeReporter {
public:
    RasterReporter() : FastestTimeReporter(Clock::Real) {}

    void Finalize() override {
        ConsoleReporter::Finalize();
        // Names carry the argument and "/real_time" after the given part.
        const auto time = [&](const std::string& name) { return Fastest(name + "/"); };
        std::printf("\n1920x1080, ratio = reference time / engine time (above 1: engine faster)\n");
        const auto line = [&](const char* what, const std::string& engine,
                              const std::string& reference) {
            const double e = time(engine), p = time(reference);
            if (e > 0 && p > 0)
                std::printf("%-46s engine %8.3f ms  reference %8.3f ms  ratio %.2f\n", what, e, p,
                            p / e);
        };
        for (const char* workers : {"1", "4"}) {
            const std::string w = workers;
            std::printf("-- %s worker%s\n", workers, w == "1" ? "" : "s");
            line("rotated bilinear DrawImage vs pixman OVER", "rotated/engine/" + w,
                 "rotated/pixman");
            line("translucent fill vs pixman OVER fill", "fill/engine/" + w, "fill/pixman");
            line("200 polygons vs cairo fill (no antialias)", "polygons/engine/" + w,
                 "polygons/cairo");
            line("2000 thin lines vs cairo stroke (no antialias)", "lines/engine/" + w,
                 "lines/cairo");
        }
    }
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    CompareOutputs();
    const auto add = [](const std::string& name, void (*f)(benchmark::State&), int arg) {
        auto* b = benchmark::RegisterBenchmark(name.c_str(), f);
        b->Arg(arg);
        b->UseRealTime()->Unit(benchmark::kMillisecond);
    };
    for (int workers : {1, 4}) {
        add("rotated/engine", RotatedEngine, workers);
        add("fill/engine", FillEngine, workers);
        add("polygons/engine", PolygonsEngine, workers);
        add("lines/engine", LinesEngine, workers);
    }
    add("rotated/pixman", RotatedPixman, 0);
    add("fill/pixman", FillPixman, 0);
    add("polygons/cairo", PolygonsCairo, 0);
    add("lines/cairo", LinesCairo, 0);
    RasterReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
