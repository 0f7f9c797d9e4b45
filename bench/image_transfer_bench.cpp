// The image-transfer engine against pixman at 64 x 64 and 1024 x 1024:
// 32-bit copy (SRC), premultiplied over (OVER), add (ADD), an 8-bit
// coverage image in one colour (OVER of a solid colour through an a8 mask),
// a transparency fade (OVER through a constant mask) and a rotated bilinear
// transfer (SRC through a rotation with the bilinear filter, clipped to the
// same rows). The engine's time includes choosing its routines, as every
// transfer does. Ratios are pixman time / engine time: above 1 the engine
// is faster. Before timing, every case's pixels are compared with pixman's
// (within the two libraries' rounding differences).
#include <benchmark/benchmark.h>
#include <pixman.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/system/processor.h"
#include "bench/bench_check.h"
#include "bench/fastest_time_reporter.h"
#include "pixel/image_buffer.h"
#include "raster/e3d_device.h"
#include "raster/transfer/transfer_stages.h"
#include "testing/xorshift_random.h"

namespace {

using nbx_test::Random;

// The enumerator values index kCaseNames and kAgreement and travel as the benchmark's first
// argument, so a new case needs an entry in both tables at the same position. kCaseCount must stay
// last because it bounds the loops.
enum Case { kCopy, kOver, kAdd, kCoverage, kFade, kRotated, kCaseCount };
const char* const kCaseNames[] = {"copy", "over", "add", "coverage", "fade", "rotated"};

// SetUpPixman spells the same colour out again in 16-bit channels for the solid fill; change the
// two together or the coverage case stops agreeing.
constexpr u32 kCoverColour = 0xC0806040;  // premultiplied B, G, R, A = 0x40, 0x60, 0x80, 0xC0
// Counted in 256ths: 100 leaves 156/256 of the source, about 61 %.
constexpr u32 kFadeTransparency = 100;

// An image the benchmark owns, described for both libraries.
struct Picture {
    // The pitch is rounded up to a multiple of 4 bytes because pixman takes its stride in whole
    // 32-bit words. pitch is declared before memory, so it is ready when memory is sized. The
    // extra 64 bytes lie behind the last row.
    Picture(i32 size, u32 depth, u32 format, pixman_format_code_t pixmanFormat)
        : pitch(static_cast<i32>((size * depth / 8 + 3) & ~3)),
          memory(static_cast<std::size_t>(pitch) * size + 64) {
        // The descriptor and the pixman image both point into memory and own no pixels, so the
        // vector must not be resized or reallocated while they are in use.
        d = {};
        d.size = kE3DDescriptorSize;
        d.format = format;
        d.pixels = memory.data();
        d.width = size;
        d.height = size;
        d.depth = depth;
        d.pitch = pitch;
        d.imageBytes = pitch * size;
        image = pixman_image_create_bits(pixmanFormat, size, size,
                                         reinterpret_cast<uint32_t*>(memory.data()), pitch);
    }
    // The pixman image is released here, before the vector that holds its pixels is destroyed with
    // the members.
    ~Picture() { pixman_image_unref(image); }
    // A copy would keep pointers into the first picture's pixels and release its pixman image
    // twice.
    Picture(const Picture&) = delete;
    Picture& operator=(const Picture&) = delete;

    i32 pitch;
    std::vector<u8> memory;
    E3DImageDescriptor d;
    pixman_image_t* image;
};

// Fills the whole buffer, the 64 bytes behind the image included, and gives the same pixels for
// the same seed and size.
void FillPremultiplied(Picture& p, u32 seed) {
    Random r(seed);
    for (std::size_t i = 0; i + 4 <= p.memory.size(); i += 4) {
        const u32 roll = r.Below(100);
        // About a quarter of the pixels are opaque and a tenth fully transparent; the rest take a
        // random alpha, so a blend meets both extremes and the values between.
        const u32 a = roll < 25 ? 255 : roll < 35 ? 0 : r.Below(256);
        u32 v = a << 24;
        // Scaling by a / 255 keeps a colour byte from exceeding its alpha, as premultiplied pixels
        // require: with a = 128 a raw 200 becomes 200 * 128 / 255 = 100.
        for (u32 s = 0; s < 24; s += 8)
            v |= (r.Below(256) * a / 255) << s;
        std::memcpy(&p.memory[i], &v, 4);
    }
}

// A smooth opaque picture: rotated sampling differs between the two
// libraries' pixel centres only a little on it.
void FillSmooth(Picture& p, i32 size) {
    for (i32 y = 0; y < size; ++y)
        for (i32 x = 0; x < size; ++x) {
            // Blue rises with x, green with y and red along the diagonal, under a constant alpha
            // of 255. At size 64 the last column has blue 63 * 255 / 64 = 251, so no ramp wraps at
            // its mask.
            const u32 v = 0xFF000000u | ((x * 255 / size) & 0xFF) | ((y * 255 / size) & 0xFF) << 8 |
                          (((x + y) * 127 / size) & 0xFF) << 16;
            std::memcpy(&p.memory[static_cast<std::size_t>(y) * p.pitch + 4 * x], &v, 4);
        }
}

// One case at one size: the engine's transfer and pixman's composite over
// the same kind of pictures (each library has its own target).
class Scene {
public:
    // The order of the body matters: the source is filled, the targets get equal pixels, the
    // target is attached, and only then does SetUpPixman run, because for the rotated case it
    // already scan-converts against the transfer's bounds.
    Scene(Case c, i32 size)
        : c_(c),
          size_(size),
          source_(size, c == kCoverage ? 8 : 32, SourceFormat(c), SourcePixman(c)),
          ours_(size, 32, 0, PIXMAN_a8r8g8b8),
          theirs_(size, 32, 0, PIXMAN_a8r8g8b8),
          transfer_(e3dCreateImageTransfer()) {
        BenchRequire(transfer_ != nullptr, "create the transfer");
        if (c == kCoverage) {
            Random r(5);
            // About a third of the coverage bytes are forced to 0, so many pixels must leave the
            // target as it was.
            for (u8& b : source_.memory)
                b = r.Below(3) == 0 ? 0 : static_cast<u8>(r.Next());
        } else if (c == kRotated) {
            FillSmooth(source_, size);
        } else {
            FillPremultiplied(source_, 2);
        }
        Reset();
        BenchRequire(e3dAttachTransferTarget(transfer_, &ours_.d, nullptr, nullptr) == 0,
                     "attach the target");
        SetUpPixman();
    }
    // solid_ exists only in the coverage case and mask_ only in the fade case; both stay null
    // otherwise.
    ~Scene() {
        (void)e3dDestroyImageTransfer(transfer_);
        if (mask_ != nullptr)
            pixman_image_unref(mask_);
        if (solid_ != nullptr)
            pixman_image_unref(solid_);
    }
    Scene(const Scene&) = delete;
    Scene& operator=(const Scene&) = delete;

    // The blending cases read the target, so the two libraries must start from identical pixels.
    // The vectors have equal length, so the assignment reuses their storage and the pixman image's
    // pointer stays good.
    void Reset() {
        FillPremultiplied(ours_, 1);
        theirs_.memory = ours_.memory;
    }

    // Sets the transfer up from scratch on every run, so the measured time holds the table copy of
    // the coverage case and the scan conversion of the rotated case, while pixman's masks,
    // transform and clip are prepared once in SetUpPixman.
    void RunEngine() {
        E3DImageDevice* t = transfer_;
        t->sourceView = source_.d;
        t->targetView = ours_.d;
        t->depthView = {};
        // The field receives a transparency, not an opacity: 0 for the cases without a fade.
        t->opacity = c_ == kFade ? kFadeTransparency : 0;
        t->paintMode = 0;
        switch (c_) {
            case kAdd:
                t->paintMode = 0x80000000u;
                break;
            case kCoverage:
                t->paintMode = transferCoverage | transferBlendAlpha;
                // coverTable_ has its 256 entries only after SetUpPixman ran for this case.
                std::copy(coverTable_.begin(), coverTable_.end(), t->gradientTable);
                break;
            case kRotated:
                SetUpRotation();
                break;
            default:
                break;
        }
        // The routines are chosen from the views, opacity and mode set above, so this must follow
        // them and come before the call through entries.
        BenchRequire(e3dSelectTransferRoutines(t) == 0, "choose the routines");
        BenchRequire(t->entries.ExecuteDrawImage(t) == 0, "transfer");
    }

    // One composite call serves all cases: the fade comes from mask_, and the rotation, filter and
    // clip hang on the images since SetUpPixman. A null mask means none.
    void RunPixman() {
        const pixman_op_t op = c_ == kCopy || c_ == kRotated ? PIXMAN_OP_SRC
                               : c_ == kAdd                  ? PIXMAN_OP_ADD
                                                             : PIXMAN_OP_OVER;
        // For coverage the roles swap: the solid colour is the source and the 8-bit picture
        // becomes the mask.
        pixman_image_t* source = c_ == kCoverage ? solid_ : source_.image;
        pixman_image_t* mask = c_ == kCoverage ? source_.image : mask_;
        pixman_image_composite32(op, source, mask, theirs_.image, 0, 0, 0, 0, 0, 0, size_, size_);
    }

    // The two targets agree within `tolerance` per colour byte (and alpha,
    // where the two libraries define it alike).
    bool Agree(int tolerance, bool compareAlpha) const {
        // The loop also covers the 64 bytes behind the image. They start equal, so a stray write
        // there by one library shows as a difference.
        for (std::size_t i = 0; i < ours_.memory.size(); ++i) {
            // Pixels are stored with alpha in the highest byte, which is byte 3 of the four on a
            // little-endian machine.
            if (!compareAlpha && i % 4 == 3)
                continue;
            if (std::abs(ours_.memory[i] - theirs_.memory[i]) > tolerance) {
                // Only the first differing byte is reported; i / pitch gives its row and i % pitch
                // / 4 its column.
                std::fprintf(stderr, "%s at %d: byte %zu is %d, pixman's %d\n", kCaseNames[c_],
                             size_, i, ours_.memory[i], theirs_.memory[i]);
                return false;
            }
        }
        return true;
    }

private:
    // Must stay in step with SourcePixman: the cases without the alpha flag are those whose pixman
    // format has no alpha channel beside colour.
    static u32 SourceFormat(Case c) {
        return c == kCopy || c == kRotated || c == kCoverage ? 0 : formatFlagAlpha;
    }
    // With x8r8g8b8 pixman ignores the top byte and reads the pixel as opaque.
    static pixman_format_code_t SourcePixman(Case c) {
        return c == kCoverage                ? PIXMAN_a8
               : c == kCopy || c == kRotated ? PIXMAN_x8r8g8b8
                                             : PIXMAN_a8r8g8b8;
    }

    void SetUpPixman() {
        if (c_ == kCoverage) {
            // The channels run red, green, blue, alpha, and a byte widens to 16 bits by
            // repetition: 0x80 becomes 0x8080.
            const pixman_color_t colour = {0x8080, 0x6060, 0x4040, 0xC0C0};
            solid_ = pixman_image_create_solid_fill(&colour);
            // The engine's coverage colours: the colour weighted by i/255.
            coverTable_.assign(256, 0);
            // Entry 0 stays 0, no coverage. Adding 127 rounds the division to nearest: at i = 128
            // the alpha 0xC0 gives (192 * 128 + 127) / 255 = 96, and i = 255 returns the colour
            // itself.
            for (u32 i = 1; i < 256; ++i) {
                u32 v = 0;
                for (u32 k = 0; k < 4; ++k)
                    v |= ((((kCoverColour >> (8 * k)) & 0xFF) * i + 127) / 255) << (8 * k);
                coverTable_[i] = v;
            }
        }
        if (c_ == kFade) {
            // 156 * 65535 / 256 = 39935, the same share of the source that the engine keeps.
            const u16 keep = static_cast<u16>((256 - kFadeTransparency) * 0xFFFF / 256);
            // Without component alpha, pixman uses only a mask's alpha, so the colour channels can
            // be 0.
            const pixman_color_t grey = {0, 0, 0, keep};
            mask_ = pixman_image_create_solid_fill(&grey);
        }
        if (c_ == kRotated) {
            // Destination to source: the inverse rotation about the target's
            // centre, and the same rows as the engine's span list.
            pixman_transform_t m;
            const double s = std::sin(kAngle), co = std::cos(kAngle), half = size_ / 2.0;
            pixman_transform_init_identity(&m);
            m.matrix[0][0] = pixman_double_to_fixed(co);
            m.matrix[0][1] = pixman_double_to_fixed(s);
            m.matrix[1][0] = pixman_double_to_fixed(-s);
            m.matrix[1][1] = pixman_double_to_fixed(co);
            // pixman evaluates the transform at pixel centres. The 0.5 term makes target pixel
            // (half, half) land on the centre of source pixel (half, half): at size 64, pixel 32
            // maps to 32.5.
            m.matrix[0][2] =
                pixman_double_to_fixed(half - co * half - s * half + 0.5 * (1 - co - s));
            m.matrix[1][2] =
                pixman_double_to_fixed(half + s * half - co * half + 0.5 * (1 + s - co));
            pixman_image_set_transform(source_.image, &m);
            pixman_image_set_filter(source_.image, PIXMAN_FILTER_BILINEAR, nullptr, 0);
            // Bilinear samples at the border reach past the picture; PAD repeats the edge pixels
            // there instead of blending in transparent black.
            pixman_image_set_repeat(source_.image, PIXMAN_REPEAT_PAD);
            // Run here only for its span list; RunEngine repeats it with the same inputs and so
            // gets the same spans.
            SetUpRotation();
            const E3DSpanList* list = transfer_->edgeTable;
            std::vector<pixman_box32_t> boxes;
            for (i32 r = list->firstRow; r <= list->lastRow; ++r) {
                const E3DSpan& span = list->Rows()[r - list->firstRow];
                // A nonzero leftFraction means the outline cuts through pixel left, so the box
                // starts one later. right is inclusive and a box's end is not: left 10 with a
                // fraction and right 20 give the box 11 to 21, ten pixels.
                const i32 x0 = span.leftFraction != 0 ? span.left + 1 : span.left;
                if (span.right >= x0)
                    boxes.push_back({x0, r, span.right + 1, r + 1});
            }
            pixman_region32_t region;
            pixman_region32_init_rects(&region, boxes.data(), static_cast<int>(boxes.size()));
            // The image takes its own copy of the region, so the local one can be released next.
            // Pixels outside the spans keep their Reset values in both targets.
            pixman_image_set_clip_region32(theirs_.image, &region);
            pixman_region32_fini(&region);
        }
    }

    // The engine's rotated transfer: the source turned by kAngle about the
    // target's centre, as the preparation would set it up.
    void SetUpRotation() {
        E3DImageDevice* t = transfer_;
        const float a = static_cast<float>(std::cos(kAngle)),
                    b = static_cast<float>(std::sin(kAngle));
        const float c = -b, d = a;
        // Steps are 16.16 source distances per target pixel, from the inverse rotation: one column
        // right adds 62609 to u and -19367 to v, one row down adds 19367 to u and 62609 to v.
        t->stepUX = static_cast<i32>(std::nearbyint(d * 65536.0f));
        t->stepVX = static_cast<i32>(std::nearbyint(-b * 65536.0f));
        t->stepUY = static_cast<i32>(std::nearbyint(-c * 65536.0f));
        t->stepVY = static_cast<i32>(std::nearbyint(a * 65536.0f));
        const double half = size_ / 2.0;
        // Where the source's corner (0, 0) lands in the target: at size 64 about (10.9, -8.0), so
        // part of the outline lies outside and the clip is needed.
        const double px = half - a * half - c * half, py = half - b * half - d * half;
        const float w = static_cast<float>(size_);
        const float x0 = static_cast<float>(px), y0 = static_cast<float>(py);
        // The four corners in order around the outline, starting from the source's origin.
        const float points[8] = {
            x0,         y0,        x0 + w * a, y0 + w * b, x0 + w * a + w * c, y0 + w * b + w * d,
            x0 + w * c, y0 + w * d};
        const ZGLRect clip{t->left, t->top, t->right, t->bottom};
        BenchRequire(
            e3dScanConvertPolygon(t->edgeTable, &clip, 4, points, nullptr, nullptr) != nullptr,
            "scan-convert the rotated outline");
        // 64-bit values, because the products of two 16.16 numbers below do not fit in 32 bits.
        const i64 ox = static_cast<i64>(std::llround(px * 65536)),
                  oy = static_cast<i64>(std::llround(py * 65536));
        const i64 y = i64{t->edgeTable->firstRow} * 65536 - oy;
        // The source position at target column 0 of the first span row, so firstRow may only be
        // read after the scan conversion above.
        t->sourceStartU = static_cast<i32>(((y * t->stepUY) >> 16) - ((ox * t->stepUX) >> 16));
        t->sourceStartV = static_cast<i32>(((y * t->stepVY) >> 16) - ((ox * t->stepVX) >> 16));
        rows_.clear();
        for (i32 r = 0; r < size_; ++r)
            rows_.push_back(source_.memory.data() + static_cast<std::size_t>(r) * source_.pitch);
        // The transfer keeps a pointer into rows_, which must therefore stay unchanged until the
        // transfer has run.
        t->rowTable = rows_.data();
        t->paintMode = transferAffine | 0x10;
    }

    // In radians; both libraries' set-ups derive from it.
    static constexpr double kAngle = 0.3;
    Case c_;
    i32 size_;
    Picture source_;
    Picture ours_;
    Picture theirs_;
    E3DImageDevice* transfer_;
    pixman_image_t* solid_ = nullptr;
    pixman_image_t* mask_ = nullptr;
    std::vector<u32> coverTable_;
    std::vector<u8*> rows_;
};

// The arguments are the case, the size and the library, 0 for the engine. The scene is built
// outside the timed loop and not reset between iterations, so a blend works on its own previous
// result.
void Transfer(benchmark::State& state) {
    Scene scene(static_cast<Case>(state.range(0)), static_cast<i32>(state.range(1)));
    const bool engine = state.range(2) == 0;
    for (auto _ : state) {
        if (engine)
            scene.RunEngine();
        else
            scene.RunPixman();
        // Makes the compiler treat the pixel writes as observed, so they cannot be dropped.
        benchmark::ClobberMemory();
    }
}

// Per case: the colour bytes' largest allowed difference (the libraries
// round products differently; the rotated case also centres its samples
// half a pixel apart) and whether alpha is compared.
struct Agreement {
    int tolerance;
    bool alpha;
};
// In the order of Case; copy and add skip alpha.
constexpr Agreement kAgreement[] = {{0, false}, {2, true}, {0, false},
                                    {3, true},  {3, true}, {12, true}};

// A new Scene per case and size gives both libraries untouched, equal targets; the first mismatch
// ends the check.
bool EngineAgreesWithPixman() {
    for (int c = 0; c < kCaseCount; ++c)
        for (i32 size : {64, 1024}) {
            Scene scene(static_cast<Case>(c), size);
            scene.RunEngine();
            scene.RunPixman();
            if (!scene.Agree(kAgreement[c].tolerance, kAgreement[c].alpha))
                return false;
        }
    return true;
}

class TransferReporter : public FastestTimeReporter {
public:
    // Matches UseRealTime in main, so the ratios come from wall-clock times.
    TransferReporter() : FastestTimeReporter(Clock::Real) {}

    void Finalize() override {
        ConsoleReporter::Finalize();
        std::printf("\nratio = pixman time / engine time (above 1: engine faster)\n");
        for (int c = 0; c < kCaseCount; ++c)
            for (int size : {64, 1024}) {
                const std::string base = std::string(kCaseNames[c]) + "/" + std::to_string(size);
                const double e = Fastest(base + "/engine"), p = Fastest(base + "/pixman");
                // Both times must be positive, which also keeps the ratio from dividing by zero.
                if (e > 0 && p > 0)
                    std::printf("%-10s %4d x %-4d engine %10.4f ms  pixman %10.4f ms  ratio %.2f\n",
                                kCaseNames[c], size, size, e, p, p / e);
            }
    }
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    nbxSetProcessorType(0);
    // One mismatch ends the program with status 1 before a benchmark is registered.
    if (!EngineAgreesWithPixman()) {
        std::fprintf(stderr, "the engine's results do not match: nothing timed\n");
        return 1;
    }
    for (int c = 0; c < kCaseCount; ++c)
        for (int size : {64, 1024})
            for (int who = 0; who < 2; ++who) {
                // Finalize builds the same names to look its times up, so both places must change
                // together.
                const std::string name = std::string(kCaseNames[c]) + "/" + std::to_string(size) +
                                         (who == 0 ? "/engine" : "/pixman");
                benchmark::RegisterBenchmark(name.c_str(), Transfer)
                    ->Args({c, size, who})
                    ->UseRealTime()
                    ->Unit(benchmark::kMillisecond);
            }
    TransferReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
