// A tree of 1000 sprites of 64 x 64 (rotated, zoomed, half transparent)
// painted into 1280 x 720 through ZGLPaintContext, against the same 1000
// DrawImage calls made directly on the context (the cost of the tree) and
// against pixman (each sprite a bilinear OVER composite through the same
// affine with a half-alpha mask). The engine runs with 1 and 4 workers.
// Before timing, the tree's picture must equal the direct calls' picture
// and stay near pixman's. Ratios: reference time / engine time.
#include <benchmark/benchmark.h>
#include <pixman.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "bench/bench_check.h"
#include "bench/fastest_time_reporter.h"
#include "graphics/object/smart_image.h"
#include "raster/buffer/paint_buffer.h"
#include "raster/paint/paint_context.h"
#include "sprite/core/sprite.h"
#include "testing/xorshift_random.h"

namespace {

using namespace ZerovaGL;

// Paints one set of random placements in three ways: as a sprite tree, as direct DrawImage calls,
// and through pixman. The affines for the last two come from the tree's own transforms, so all
// three share one geometry and differ only in how they paint. The comparison runs first; each
// timed function then builds its own picture, tree and target outside the loop. Sprites and pixman
// images point at the picture, so it is declared before them and destroyed after them.
constexpr i32 kWidth = 1280;
constexpr i32 kHeight = 720;
constexpr i32 kSpriteSize = 64;
constexpr int kSprites = 1000;
constexpr i32 kTransparency = 128;

// Premultiplied pixels, about a quarter opaque and a tenth transparent.
void FillPremultiplied(u32* pixels, size_t count, u32 seed) {
    nbx_test::Random r(seed);
    for (size_t i = 0; i < count; ++i) {
        const u32 roll = r.Below(100);
        // A roll of 0 to 24 gives an opaque pixel, 25 to 34 a transparent one, and the rest a
        // random alpha.
        const u32 a = roll < 25 ? 255 : roll < 35 ? 0 : r.Below(256);
        u32 v = a << 24;
        // Scaling by alpha keeps each colour channel at or below it, as premultiplied OVER
        // blending requires: a random 200 at alpha 128 gives 200 * 128 / 255 = 100.
        for (u32 s = 0; s < 24; s += 8)
            v |= (r.Below(256) * a / 255) << s;
        pixels[i] = v;
    }
}

// The sprites' picture, in memory for pixman and as an engine image.
struct SpritePicture {
    SpritePicture() : pixels(kSpriteSize * kSpriteSize) {
        FillPremultiplied(pixels.data(), pixels.size(), 2);
        BenchRequire(image.CreateImage(kSpriteSize, kSpriteSize, formatARGB, 32, 0, 1, 0) == 0,
                     "CreateImage");
        ZGLImageBufferInfo info;
        u8* p = image.LockBuffer(&info, ZGLImageObject::lockWrite, nullptr);
        BenchRequire(p != nullptr, "LockBuffer");
        for (i32 y = 0; y < kSpriteSize; ++y)
            std::memcpy(p + y * info.pitchLine, &pixels[static_cast<size_t>(y) * kSpriteSize],
                        kSpriteSize * 4);
        (void)image.UnlockBuffer(ZGLImageObject::lockWrite);
    }
    std::vector<u32> pixels;
    ZGLSmartImage image;
};

// One sprite's placement.
struct Placement {
    double x, y, angle, zoom;
};

// The fixed seed makes each call return the same list, so trees built separately for the check and
// the timings match.
std::vector<Placement> Placements() {
    nbx_test::Random r(11);
    std::vector<Placement> out;
    for (int i = 0; i < kSprites; ++i) {
        // Positions fall inside the target, but sprites near an edge hang over it and need
        // clipping. The zoom runs from 0.75 to 1.50 in steps of 0.01.
        out.push_back({static_cast<double>(r.Below(kWidth)), static_cast<double>(r.Below(kHeight)),
                       static_cast<double>(r.Below(360)), 0.75 + r.Below(76) / 100.0});
    }
    return out;
}

// The tree: a root with one child per placement, pivot in the picture's
// centre.
std::unique_ptr<ZGLSprite> Tree(ZGLImageObject* picture) {
    auto root = std::make_unique<ZGLSprite>();
    for (const Placement& p : Placements()) {
        auto* sprite = new ZGLSprite;
        sprite->SetImage(picture, nullptr);
        // The pivot is (32, 32), so rotation and zoom act round the middle of the picture and the
        // position places that middle.
        sprite->SetCenterPosition(kSpriteSize / 2.0, kSpriteSize / 2.0);
        sprite->SetPosition(p.x, p.y);
        sprite->SetRotation(p.angle);
        sprite->SetZoom(p.zoom, p.zoom);
        sprite->SetTransparency(kTransparency);
        root->AddOwnedChild(sprite);
    }
    return root;
}

// The draws the tree makes, in its paint order (last child first).
struct DirectCall {
    // The parameter's pAffine points at the affine beside it, so a copied DirectCall would still
    // refer to the one it was copied from.
    ZGLAffine affine;
    ZGLPaintParameter param;
};

std::vector<DirectCall> DirectCalls(ZGLSprite& root) {
    std::vector<DirectCall> calls(root.GetChildCount());
    for (u32 i = 0; i < root.GetChildCount(); ++i) {
        // Mirrors the index to get the paint order: of 1000 children, child 0 goes to calls[999]
        // and child 999 to calls[0]. Blending OVER depends on order, so without this the pictures
        // would differ where sprites overlap.
        DirectCall& call = calls[root.GetChildCount() - 1 - i];
        BenchRequire(root.GetChildAt(i)->ComputeTransform(&call.param, &call.affine, nullptr, -1),
                     "ComputeTransform");
    }
    // The pointers are set once the vector has its final size. Returning the vector by move or in
    // place keeps the elements at their addresses, so the pointers stay good; a later push_back
    // could break them.
    for (DirectCall& call : calls)
        call.param.pAffine = &call.affine;
    return calls;
}

struct Target {
    explicit Target(u32 workers) {
        BenchRequire(image.CreateImage(kWidth, kHeight, formatARGB, 32, 0, 1, 0) == 0,
                     "CreateImage");
        context.GetPaintBuffer()->LimitWorkers(workers);
        BenchRequire(context.AttachTargetImage(&image, nullptr, nullptr) == 0, "AttachTargetImage");
    }
    // Call after Finish, so that the copy holds the completed picture. The rows are packed
    // tightly, which lets two results be compared as whole vectors.
    std::vector<u32> Pixels() {
        std::vector<u32> out(static_cast<size_t>(kWidth) * kHeight);
        ZGLImageBufferInfo info;
        const u8* p = image.LockBuffer(&info, ZGLImageObject::lockRead, nullptr);
        BenchRequire(p != nullptr, "LockBuffer");
        for (i32 y = 0; y < kHeight; ++y)
            std::memcpy(&out[static_cast<size_t>(y) * kWidth], p + y * info.pitchLine, kWidth * 4);
        (void)image.UnlockBuffer(ZGLImageObject::lockRead);
        return out;
    }
    // Declared before the context, so the context attached to it is destroyed first.
    ZGLSmartImage image;
    ZGLPaintContext context;
};

void PaintTree(Target& target, ZGLSprite& root) {
    // The target is not cleared, so repeated calls blend over the previous picture; the comparison
    // therefore paints once into a new target.
    root.Paint(&target.context, nullptr, -1);
    // Part of the timed work, so a pass ends only when the context reports its drawing finished.
    BenchRequire(target.context.Finish() == 0, "Finish");
}

void PaintDirect(Target& target, const std::vector<DirectCall>& calls, ZGLImageObject* picture) {
    for (const DirectCall& call : calls)
        (void)target.context.DrawImage(&call.param, picture, nullptr);
    BenchRequire(target.context.Finish() == 0, "Finish");
}

// pixman's side: the same affines, inverted (pixman maps destination to
// source), a bilinear filter and a solid half-alpha mask.
struct PixmanScene {
    explicit PixmanScene(SpritePicture& picture, const std::vector<DirectCall>& calls)
        : pixels(static_cast<size_t>(kWidth) * kHeight) {
        // pixman uses the caller's memory without copying it: the vector here and the sprite
        // picture below must both outlive these images.
        target =
            pixman_image_create_bits(PIXMAN_a8r8g8b8, kWidth, kHeight, pixels.data(), kWidth * 4);
        source = pixman_image_create_bits(PIXMAN_a8r8g8b8, kSpriteSize, kSpriteSize,
                                          picture.pixels.data(), kSpriteSize * 4);
        pixman_image_set_filter(source, PIXMAN_FILTER_BILINEAR, nullptr, 0);
        // (256 - 128) << 8 is 0x8000 of 0xFFFF, close to half. The transparency must stay between
        // 1 and 256, since 0 would give 65536, which wraps to 0 in 16 bits. The mask works through
        // its alpha, so its colour channels can be zero.
        const pixman_color_t half = {0, 0, 0, static_cast<uint16_t>((256 - kTransparency) << 8)};
        mask = pixman_image_create_solid_fill(&half);
        for (const DirectCall& call : calls) {
            const ZGLAffine& a = call.affine;
            // For a rotation with equal zoom on both axes the determinant is the zoom squared,
            // here 0.5625 to 2.25, so the division below never meets zero. The products are taken
            // in double to keep the inverse accurate.
            const double det = double{a.a11} * a.a22 - double{a.a12} * a.a21;
            const double i11 = a.a22 / det, i12 = -a.a12 / det, i21 = -a.a21 / det,
                         i22 = a.a11 / det;
            Sprite s;
            // Leaves the bottom row at 0, 0, 1, which an affine needs; the six entries above it
            // are then replaced by 16.16 fixed-point values.
            pixman_transform_init_identity(&s.transform);
            s.transform.matrix[0][0] = pixman_double_to_fixed(i11);
            s.transform.matrix[0][1] = pixman_double_to_fixed(i12);
            // pixman samples at pixel centres on both sides; the paint
            // buffer maps a destination pixel's corner and samples half a
            // pixel further on. The same convention for both pictures.
            s.transform.matrix[0][2] =
                pixman_double_to_fixed(-(i11 * a.a13 + i12 * a.a23) + 0.5 - 0.5 * (i11 + i12));
            // The second row repeats the first one's rule. With numbers, for no rotation, zoom
            // 1.25 and a shift of 100, the inverse scale is 0.8 and the offset is -80 + 0.5 - 0.4
            // = -79.9. The centre of destination pixel 100 then maps to 0.8 * 100.5 - 79.9 = 0.5,
            // the centre of source pixel 0.
            s.transform.matrix[1][0] = pixman_double_to_fixed(i21);
            s.transform.matrix[1][1] = pixman_double_to_fixed(i22);
            s.transform.matrix[1][2] =
                pixman_double_to_fixed(-(i21 * a.a13 + i22 * a.a23) + 0.5 - 0.5 * (i21 + i22));
            // The destination box of the picture's corners.
            double minX = 1e9, minY = 1e9, maxX = -1e9, maxY = -1e9;
            // An affine turns the square into a parallelogram, so its four corners are enough to
            // bound it.
            for (const double u : {0.0, double{kSpriteSize}}) {
                for (const double v : {0.0, double{kSpriteSize}}) {
                    const double x = a.a11 * u + a.a12 * v + a.a13;
                    const double y = a.a21 * u + a.a22 * v + a.a23;
                    minX = std::min(minX, x);
                    maxX = std::max(maxX, x);
                    minY = std::min(minY, y);
                    maxY = std::max(maxY, y);
                }
            }
            // One spare pixel on each side leaves room for the bilinear filter to fade past the
            // edge. Corners from 10.3 to 100.2 give x = 9 and a width of 102 - 9 = 93. Beyond the
            // source pixman reads transparent pixels, so the margin adds no colour.
            s.x = static_cast<i32>(std::floor(minX)) - 1;
            s.y = static_cast<i32>(std::floor(minY)) - 1;
            s.w = static_cast<i32>(std::ceil(maxX)) + 1 - s.x;
            s.h = static_cast<i32>(std::ceil(maxY)) + 1 - s.y;
            sprites.push_back(s);
        }
    }
    ~PixmanScene() {
        pixman_image_unref(mask);
        pixman_image_unref(source);
        pixman_image_unref(target);
    }
    // The struct owns three raw image references, and a copy would release them a second time.
    PixmanScene(const PixmanScene&) = delete;
    PixmanScene& operator=(const PixmanScene&) = delete;

    void Paint() {
        for (const Sprite& s : sprites) {
            // All sprites share one source image, so its transform has to be replaced before each
            // composite.
            pixman_image_set_transform(source, &s.transform);
            // The source origin equals the destination origin because the transform was made for
            // coordinates on the whole target; starting at 0, 0 would shift each sprite by its
            // box. The mask is one solid colour, so its origin does not matter.
            pixman_image_composite32(PIXMAN_OP_OVER, source, mask, target, s.x, s.y, 0, 0, s.x, s.y,
                                     s.w, s.h);
        }
    }

    struct Sprite {
        pixman_transform_t transform;
        i32 x, y, w, h;
    };
    std::vector<u32> pixels;
    std::vector<Sprite> sprites;
    pixman_image_t* target;
    pixman_image_t* source;
    pixman_image_t* mask;
};

// Outputs first: the tree and the direct calls make the same picture, and
// pixman's differs by little per channel on average.
void CompareOutputs() {
    SpritePicture picture;
    std::unique_ptr<ZGLSprite> root = Tree(&picture.image);
    const std::vector<DirectCall> calls = DirectCalls(*root);
    Target tree(1), direct(1);
    PaintTree(tree, *root);
    PaintDirect(direct, calls, &picture.image);
    const std::vector<u32> a = tree.Pixels(), b = direct.Pixels();
    // An exact match is possible because the direct calls carry the transforms and order taken
    // from the tree. Both targets use one worker here.
    BenchRequire(a == b, "the tree paints what the direct calls paint");
    PixmanScene pixman(picture, calls);
    pixman.Paint();
    u64 sum = 0;
    u32 worst = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        // Alpha is compared along with the three colours. The difference is taken in signed
        // values, since either picture may be the larger.
        for (u32 s = 0; s < 32; s += 8) {
            const i32 d = static_cast<i32>((a[i] >> s) & 255) -
                          static_cast<i32>((pixman.pixels[i] >> s) & 255);
            const u32 m = static_cast<u32>(d < 0 ? -d : d);
            sum += m;
            worst = std::max(worst, m);
        }
    }
    // The average runs over 1280 * 720 * 4 = 3686400 channels.
    const double mean = static_cast<double>(sum) / (a.size() * 4.0);
    std::printf("outputs: tree == direct; vs pixman mean |difference| %.3f, largest %u\n", mean,
                worst);
    std::fflush(stdout);
    // Noise pictures: the two bilinear filters round and treat the edges
    // differently, so single pixels differ much, the average little.
    BenchRequire(mean < 6.0, "pixman's picture is close to the engine's");
}

void TreeEngine(benchmark::State& state) {
    SpritePicture picture;
    std::unique_ptr<ZGLSprite> root = Tree(&picture.image);
    Target target(static_cast<u32>(state.range(0)));
    for (auto _ : state)
        PaintTree(target, *root);
}

void DirectEngine(benchmark::State& state) {
    SpritePicture picture;
    std::unique_ptr<ZGLSprite> root = Tree(&picture.image);
    // Computed outside the loop, so the direct time leaves out the transforms while the tree's
    // time includes them; that is part of what the tree is said to add.
    const std::vector<DirectCall> calls = DirectCalls(*root);
    Target target(static_cast<u32>(state.range(0)));
    for (auto _ : state)
        PaintDirect(target, calls, &picture.image);
}

void Pixman(benchmark::State& state) {
    SpritePicture picture;
    std::unique_ptr<ZGLSprite> root = Tree(&picture.image);
    // The list is a temporary that ends with this statement. The scene has by then copied each
    // transform and box into its own sprites.
    PixmanScene scene(picture, DirectCalls(*root));
    for (auto _ : state) {
        scene.Paint();
        benchmark::ClobberMemory();
    }
}

class SpriteReporter : public FastestTimeReporter {
public:
    SpriteReporter() : FastestTimeReporter(Clock::Real) {}

    void Finalize() override {
        ConsoleReporter::Finalize();
        // The added slash completes the argument part of the name, so "tree/1" looks for
        // tree/1/real_time and "pixman" for pixman/0/real_time.
        const auto time = [&](const std::string& name) { return Fastest(name + "/"); };
        std::printf("\n1000 sprites of 64x64 into 1280x720, ratio = reference / engine\n");
        const double pixman = time("pixman");
        for (const char* workers : {"1", "4"}) {
            const std::string w = workers;
            const double tree = time("tree/" + w), direct = time("direct/" + w);
            if (tree <= 0 || direct <= 0)
                continue;
            // The added share is relative to the direct time: a tree at 12 ms against direct calls
            // at 10 ms adds 20%.
            std::printf(
                "-- %s worker%s: tree %.3f ms, direct %.3f ms (tree adds %.1f%%), "
                "pixman %.3f ms (ratio %.2f)\n",
                workers, w == "1" ? "" : "s", tree, direct, (tree / direct - 1) * 100, pixman,
                pixman / tree);
        }
    }
};

}  // namespace

int main(int argc, char** argv) {
    // Comes before the command line is read, so the pictures are compared whichever benchmarks are
    // chosen.
    CompareOutputs();
    benchmark::Initialize(&argc, argv);
    const auto add = [](const std::string& name, void (*f)(benchmark::State&), int arg) {
        auto* b = benchmark::RegisterBenchmark(name.c_str(), f);
        b->Arg(arg);
        b->UseRealTime()->Unit(benchmark::kMillisecond);
    };
    for (int workers : {1, 4}) {
        add("tree", TreeEngine, workers);
        add("direct", DirectEngine, workers);
    }
    // Registered once, outside the worker loop, because its function ignores the argument; both
    // worker rows are set against this single time.
    add("pixman", Pixman, 0);
    SpriteReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
