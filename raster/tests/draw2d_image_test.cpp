// Preparing image drawings on the device's 2-D part: when nothing is drawn,
// which route and executor a drawing takes, positions, source clips, the
// 8-bit blits and the transformed outline.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "pixel/image_buffer.h"
#include "raster/tests/support/processor_word.h"
#include "raster/tests/support/transfer_fixture.h"
#include "testing/xorshift_random.h"

namespace {

using raster_test::Bgra;
using raster_test::ByteAt;
using raster_test::TestImage;
using raster_test::TestTransfer;

using Routine = decltype(E3DImageDeviceEntries::ExecuteDrawImage);
// The declared type fixes the form of e3dCopyImage that takes just the device, so the route table
// below can name it as an executor.
i32 (*const kCopyImage)(E3DImageDevice*) = e3dCopyImage;

// Processor words for the route tests. With kSse the plain 32-bit copy and the 32-bit gradient get
// their SSE executors; with kPlain the same drawings fall back to the general ones.
constexpr u32 kSse = 0x1A, kPlain = 0;
constexpr u32 kA = formatFlagAlpha, kKey = formatFlagClipping;

// A target image with a device attached to it. Prepare installs a routine in the device's entry
// table and Draw runs whatever is installed there, so a test calls Prepare first and may call Draw
// more than once afterwards.
struct Stage {
    // Declared before the device so that it is destroyed after it: the device is attached to this
    // image's descriptor for its whole life.
    TestImage target;
    TestTransfer device;
    Stage(i32 width, i32 height, u32 depth, u32 format = 0, TestImage* depthImage = nullptr)
        : target(width, height, depth, format) {
        // EXPECT rather than ASSERT, because gtest's fatal assertions return from the function and
        // cannot be used in a constructor.
        EXPECT_EQ(e3dAttachTransferTarget(device.Get(), &target.Descriptor(), nullptr,
                                          depthImage ? &depthImage->Descriptor() : nullptr),
                  0);
    }
    i32 Prepare(const E3DDrawImageParameters& p) {
        return device->entries.PrepareDrawImage(device.Get(), &p);
    }
    i32 Draw() { return device->entries.ExecuteDrawImage(device.Get()); }
};

// All fields not set here stay zero: opacity 0 draws at full strength, and there is no transform,
// clip or outline. The result points at the source's descriptor, so the image must outlive the
// drawing.
E3DDrawImageParameters Drawing(TestImage& source, u32 flags = 0, i32 x = 0, i32 y = 0) {
    E3DDrawImageParameters p{};
    p.drawFlags = flags;
    p.drawX = x;
    p.drawY = y;
    p.source = &source.Descriptor();
    return p;
}

TEST(DeviceImageDrawing, InvisibleDrawingsDrawNothing) {
    Stage stage(4, 4, 32);
    TestImage source(2, 2, 32);
    // Opacity counts the wrong way round: 0 is solid and 256 or more is invisible. The last two
    // values have the top bit set and would be negative as signed numbers, so they catch a signed
    // comparison.
    for (u32 opacity : {256u, 257u, 0x80000000u, 0xFFFFFFFFu}) {
        E3DDrawImageParameters p = Drawing(source);
        p.opacity = opacity;
        p.source = nullptr;  // never read
        // A missing source is refused with 1 elsewhere, so a result of 0 here shows that the
        // opacity is judged before the source.
        EXPECT_EQ(stage.Prepare(p), 0);
        // A harmless routine is installed instead of leaving an earlier one in place, so a caller
        // can still run the executor without checking.
        EXPECT_EQ(stage.device->entries.ExecuteDrawImage, &e3dReturnZero);
        EXPECT_EQ(stage.Draw(), 0);
    }
}

// Each case breaks one condition of a route and expects Prepare's error code: 3 for an outline
// with too few vertices, 1 for the rest.
TEST(DeviceImageDrawing, RefusedDrawings) {
    TestImage s32(4, 4, 32), s8(4, 4, 8), s4(4, 4, 4);
    const float twoPoints[] = {0, 0, 3, 3};
    // A quarter turn, far enough from the identity to force the transformed route.
    const float turn[] = {0, 1, -1, 0};
    struct Case {
        const char* name;
        TestImage* source;
        u32 targetDepth;
        u32 flags;
        bool polygon;
        bool transformed;
        i32 result;
    };
    // The two paint function cases differ in one condition each: 0x80000000 is tried on a 24-bit
    // target, while 0x90000000 has 16 in the bits from 24 up and is tried on a 32-bit one. The
    // missing source is tried on the upright and on the transformed route, since each has to check
    // for it.
    const Case cases[] = {
        {"gradient of a 32-bit source", &s32, 32, kE3DDrawGradient, false, false, 1},
        {"paint function onto 24 bits", &s32, 24, 0x80000000u, false, false, 1},
        {"function index 16", &s32, 32, 0x90000000u, false, false, 1},
        {"transformed onto 16 bits", &s32, 16, 0, false, true, 1},
        {"4-bit source on the pipeline", &s4, 32, 0, false, true, 1},
        {"two vertices", &s32, 32, kE3DDrawPolygonShaped, true, false, 3},
        {"no source", nullptr, 32, 0, false, false, 1},
        {"no source, transformed", nullptr, 32, 0, false, true, 1},
        {"8-bit without palette onto 32", &s8, 32, 0, false, false, 1},
    };
    for (const Case& c : cases) {
        Stage stage(8, 8, c.targetDepth);
        // Drawing needs a real image to refer to, so s32 fills in for a null source and the
        // pointer is cleared just below.
        E3DDrawImageParameters p = Drawing(c.source ? *c.source : s32, c.flags);
        if (c.source == nullptr)
            p.source = nullptr;
        if (c.polygon) {
            p.vertexCount = 2;
            p.vertices = twoPoints;
        }
        if (c.transformed)
            p.transform = turn;
        // The palette pointer is taken out of the shared s8 for this one call and put back
        // afterwards, so the image is whole again for whatever case follows.
        const bool noPalette = c.source == &s8;
        if (noPalette)
            s8.Descriptor().palette = nullptr;
        EXPECT_EQ(stage.Prepare(p), c.result) << c.name;
        if (noPalette)
            s8.Descriptor().palette = s8.Palette().data();
    }
}

// The executor each route installs.
TEST(DeviceImageDrawing, RoutesAndTheirExecutors) {
    const float turn[] = {0, 1, -1, 0};
    // Three x, y pairs, which make the triangle (1, 1), (6, 1), (6, 6).
    const float square[] = {1, 1, 6, 1, 6, 6};
    struct Case {
        const char* name;
        u32 sourceDepth, sourceFormat, targetDepth, flags, opacity, features;
        bool transformed;
        Routine routine;
    };
    // The route follows from the two depths, the source format, the flags, the opacity and the
    // processor word. An opacity of 100 leaves 8 onto 8 a plain copy, because indices cannot be
    // mixed, but turns 8 onto 24 into a palette blend. The same keyed source changes routine with
    // the target: e3dBlitKeyed8 keeps indices, e3dBlitPaletteKeyed8 expands them.
    const Case cases[] = {
        {"8 onto 8", 8, 0, 8, 0, 0, kSse, false, e3dBlitCopy},
        {"8 keyed onto 8", 8, kKey, 8, 0, 0, kSse, false, e3dBlitKeyed8},
        {"8 onto 8, faded: indices ignore opacity", 8, 0, 8, 0, 100, kSse, false, e3dBlitCopy},
        {"8 onto 32", 8, 0, 32, 0, 0, kSse, false, e3dBlitPalette8},
        {"8 keyed onto 24", 8, kKey, 24, 0, 0, kPlain, false, e3dBlitPaletteKeyed8},
        {"8 onto 24, faded", 8, 0, 24, 0, 100, kSse, false, e3dBlitPaletteBlend8},
        {"8 keyed onto 32, faded", 8, kKey, 32, 0, 1, kSse, false, e3dBlitPaletteKeyedBlend8},
        {"8 onto 16 converts", 8, 0, 16, 0, 0, kSse, false, e3dTransferConvert},
        {"32 onto 32, SSE", 32, 0, 32, 0, 0, kSse, false, e3dCopyImageSSE},
        {"32 onto 32, plain", 32, 0, 32, 0, 0, kPlain, false, kCopyImage},
        {"24 onto 32", 24, 0, 32, 0, 0, kSse, false, kCopyImage},
        {"32 onto 32, faded", 32, 0, 32, 0, 40, kSse, false, e3dTransferRows},
        {"alpha source onto 32", 32, kA, 32, 0, 0, kSse, false, e3dTransferComposeRows},
        {"gradient onto 24", 8, 0, 24, kE3DDrawGradient, 0, kSse, false, e3dCoverageAdd},
        {"gradient onto 32, SSE", 8, 0, 32, kE3DDrawGradient, 0, kSse, false, e3dCoverageAddSSE},
        {"gradient blended onto 24", 8, 0, 24, kE3DDrawGradient | kE3DDrawAlphaBlend, 0, kSse,
         false, e3dCoverageOver},
        {"gradient blended onto 32, plain", 8, 0, 32, kE3DDrawGradient | kE3DDrawAlphaBlend, 0,
         kPlain, false, e3dCoverageOverAlpha},
        {"rotated", 32, 0, 32, 0, 0, kSse, true, e3dTransferSpans},
        {"polygon-shaped", 24, 0, 32, kE3DDrawPolygonShaped, 0, kSse, false, e3dTransferSpans},
        {"16 onto 16 converts nothing", 16, 0, 16, 0, 0, kPlain, false, kCopyImage},
    };
    raster_test::ProcessorWord word;
    for (const Case& c : cases) {
        // Set before the stage is built, so neither attaching the target nor Prepare can see the
        // previous case's word.
        word.UseWord(c.features);
        TestImage source(6, 6, c.sourceDepth, c.sourceFormat);
        Stage stage(12, 12, c.targetDepth);
        // An upright 6 x 6 source at (2, 3) ends at column 7 and row 8, inside the 12 x 12 target,
        // so clipping plays no part in the choice of route.
        E3DDrawImageParameters p = Drawing(source, c.flags, 2, 3);
        p.opacity = c.opacity;
        if (c.transformed)
            p.transform = turn;
        // The outline is given in every case but counts just with kE3DDrawPolygonShaped; the other
        // upright cases still get their rectangular executors.
        p.vertexCount = 3;
        p.vertices = square;
        ASSERT_EQ(stage.Prepare(p), 0) << c.name;
        EXPECT_EQ(stage.device->entries.ExecuteDrawImage, c.routine) << c.name;
        // Running the routine as well checks that Prepare left it everything it needs, not merely
        // that the right pointer was stored.
        EXPECT_EQ(stage.Draw(), 0) << c.name;
    }
}

TEST(DeviceImageDrawing, TransformsNearTheIdentityAreIgnored) {
    TestImage source(3, 3, 32);
    nbx_test::Random random(3);
    for (u8& b : source.Bytes())
        b = static_cast<u8>(random.Next());
    // The steps are 2^-17 and 2^-16. Near 1 a float resolves 2^-23, so 1 + e and 1 - e are exact
    // and the test is not blurred by rounding.
    constexpr float e = 1.0f / 131072.0f, edge = 1.0f / 65536.0f;
    // All four coefficients are off by 2^-17 and the matrix still counts as the identity. In the
    // next one a single coefficient is off by 2^-16, and that is enough to make it a transform.
    const float near[] = {1 + e, e, -e, 1 - e};
    const float off[] = {1 + edge, 0, 0, 1};
    Stage plain(8, 8, 32), nearly(8, 8, 32), moved(8, 8, 32);
    E3DDrawImageParameters p = Drawing(source, 0, 2, 1);
    ASSERT_EQ(plain.Prepare(p), 0);
    ASSERT_EQ(plain.Draw(), 0);
    p.transform = near;
    ASSERT_EQ(nearly.Prepare(p), 0);
    EXPECT_EQ(nearly.device->paintMode & kE3DDrawTransformed, 0u);
    ASSERT_EQ(nearly.Draw(), 0);
    // The random source bytes make a shifted or resampled pixel show up as a difference from the
    // plain drawing.
    EXPECT_EQ(nearly.target.Bytes(), plain.target.Bytes());
    p.transform = off;
    ASSERT_EQ(moved.Prepare(p), 0);
    EXPECT_EQ(moved.device->entries.ExecuteDrawImage, &e3dTransferSpans);
}

// With kE3DDrawFixedPosition the position is in 16.16 form. Rounding adds a half and drops the
// fraction: 3.5 gives 4, and just under 3.5 gives 3.
TEST(DeviceImageDrawing, FixedPositionsRoundHalfUpOrResample) {
    TestImage source(1, 1, 32);
    source.Set(0, 0, 0xFF123456u);
    struct Case {
        i32 x;
        u32 flags;
        i32 column;  // -1: transformed
    };
    // Smooth stretching alone keeps a fractional position by resampling, so 3.5 becomes a
    // transformed drawing. With the unsmooth flag also set the position is rounded to 4, and a
    // whole 3.0 needs no resampling even when smooth.
    const Case cases[] = {
        {(3 << 16) | 0x8000, kE3DDrawFixedPosition, 4},
        {(3 << 16) | 0x7FFF, kE3DDrawFixedPosition, 3},
        {-(1 << 16) + 0x8000, kE3DDrawFixedPosition, 0},  // -0.5 rounds up to 0
        {(3 << 16) | 0x8000,
         kE3DDrawFixedPosition | kE3DDrawSmoothStretch | kE3DDrawUnsmoothStretch, 4},
        {(3 << 16) | 0x8000, kE3DDrawFixedPosition | kE3DDrawSmoothStretch, -1},
        {3 << 16, kE3DDrawFixedPosition | kE3DDrawSmoothStretch, 3},
    };
    for (const Case& c : cases) {
        Stage stage(8, 1, 32);
        // The parameters are a temporary that is gone before Draw runs, so the test relies on
        // Prepare having taken over what the executor needs.
        ASSERT_EQ(stage.Prepare(Drawing(source, c.flags, c.x, 0)), 0);
        if (c.column < 0) {
            EXPECT_NE(stage.device->paintMode & kE3DDrawTransformed, 0u);
            // A resampled drawing spreads the pixel over its neighbours, so these cases check the
            // mode and not the pixels.
            continue;
        }
        ASSERT_EQ(stage.Draw(), 0);
        for (i32 x = 0; x < 8; ++x)
            EXPECT_EQ(stage.target.Get(x, 0), x == c.column ? 0xFF123456u : 0u) << c.x;
    }
}

TEST(DeviceImageDrawing, SourceClipAndOriginPlaceTheVisiblePart) {
    TestImage source(6, 4, 8);
    for (i32 y = 0; y < 4; ++y)
        for (i32 x = 0; x < 6; ++x)
            source.Set(x, y, static_cast<u32>(10 * y + x + 1));
    Stage stage(8, 6, 8);
    const E3DPoint origin{1, 0};
    ASSERT_EQ(e3dSetTransferOrigin(stage.device.Get(), &origin), 0);
    // The edges are inclusive: columns 2 to 4 and rows 1 to 9. The source has just four rows, so
    // the clip must also be cut to row 3.
    const ZGLRect clip{2, 1, 4, 9};
    E3DDrawImageParameters p = Drawing(source, 0, -2, 2);
    p.sourceClip = &clip;
    ASSERT_EQ(stage.Prepare(p), 0);
    ASSERT_EQ(stage.Draw(), 0);
    // Source (2, 1) lands at (-2 + 1, 2): columns 2..4 of the clip are
    // drawn from x = -1, so only source columns 3 and 4 show; rows 1..3.
    for (i32 y = 0; y < 6; ++y)
        for (i32 x = 0; x < 8; ++x) {
            // The inverse of the placement. Target (0, 2) comes from source (3, 1), which holds 10
            // + 3 + 1 = 14; source column 2 would fall at x = -1 and is cut off.
            const i32 sx = x + 3, sy = y - 1;
            const bool shown = x <= 1 && y >= 2 && y <= 4;
            EXPECT_EQ(stage.target.Get(x, y), shown ? static_cast<u32>(10 * sy + sx + 1) : 0u)
                << x << "," << y;
        }
}

TEST(DeviceImageDrawing, IndexedSourcesKeepOrExpandTheirIndices) {
    TestImage source(4, 1, 8, kKey);
    // Index 7 is the key: pixels with it leave the target as it was. It sits at both ends of the
    // row, so the first and last pixels are tested as skipped.
    source.Descriptor().colorClip = 7;
    const u8 indices[] = {7, 200, 1, 7};
    std::memcpy(source.At(0, 0), indices, 4);
    // Index 200 is above 127, so reading the indices as signed bytes would pick the wrong palette
    // entry.
    source.Palette()[200] = 0x11223344u;
    source.Palette()[1] = 0x80A0B0C0u;
    {
        Stage stage(4, 1, 8);
        std::fill(stage.target.Bytes().begin(), stage.target.Bytes().end(), 9);
        ASSERT_EQ(stage.Prepare(Drawing(source)), 0);
        ASSERT_EQ(stage.Draw(), 0);
        u32 row = 0;
        std::memcpy(&row, stage.target.At(0, 0), 4);
        // The row is read as one little-endian word, so pixel 0 is the lowest byte.
        EXPECT_EQ(row, 0x0901C809u);  // 9, 200, 1, 9
    }
    {
        Stage stage(4, 1, 32);
        std::fill(stage.target.Bytes().begin(), stage.target.Bytes().end(), 0x50);
        ASSERT_EQ(stage.Prepare(Drawing(source)), 0);
        ASSERT_EQ(stage.Draw(), 0);
        // Unfaded palette entries are written whole, top byte included: 0x11 and 0x80 replace the
        // target's 0x50.
        const u32 want[] = {0x50505050u, 0x11223344u, 0x80A0B0C0u, 0x50505050u};
        for (i32 x = 0; x < 4; ++x)
            EXPECT_EQ(stage.target.Get(x, 0), want[x]) << x;
    }
    // Faded: palette x (256 - t) / 256 + target x t / 256, each through a
    // tone table; alpha stays.
    for (u32 t : {1u, 100u, 255u}) {
        Stage stage(4, 1, 32);
        std::fill(stage.target.Bytes().begin(), stage.target.Bytes().end(), 0x50);
        E3DDrawImageParameters p = Drawing(source);
        p.opacity = t;
        ASSERT_EQ(stage.Prepare(p), 0);
        ASSERT_EQ(stage.Draw(), 0);
        for (i32 x = 0; x < 4; ++x) {
            if (indices[x] == 7) {
                EXPECT_EQ(stage.target.Get(x, 0), 0x50505050u);
                continue;
            }
            // Example for t = 100 and index 200, entry 0x11223344: the lowest byte is (68 x 156 >>
            // 8) + (80 x 100 >> 8) = 41 + 31 = 72, and the pixel becomes 0x50333E48. The products
            // are shifted separately, which can lose one: for t = 1 the same byte is 67 + 0, while
            // shifting the sum would give 68.
            const u32 entry = source.Palette()[indices[x]];
            u32 want = 0x50000000u;
            for (int k = 0; k < 3; ++k)
                want |= (((ByteAt(entry, k) * (256 - t)) >> 8) + ((0x50 * t) >> 8)) << (8 * k);
            EXPECT_EQ(stage.target.Get(x, 0), want) << t << " at " << x;
        }
    }
}

TEST(DeviceImageDrawing, AlphaSourceBlendsOntoATargetWithoutAlpha) {
    TestImage source(1, 1, 32, kA);
    // The colour is already multiplied by its alpha: 0x40 is added in full, and the target keeps
    // about half of its 0x80. Multiplying again would give about 0x60 in blue instead of 0x80.
    source.Set(0, 0, Bgra(0x40, 0, 0, 0x80));
    Stage stage(1, 1, 24);
    stage.target.Set(0, 0, Bgra(0x80, 0x80, 0x80, 0));
    ASSERT_EQ(stage.Prepare(Drawing(source)), 0);
    // The drawing asked for no flags; the source's alpha format alone turns blending on.
    EXPECT_NE(stage.device->paintMode & kE3DDrawAlphaBlend, 0u);
    ASSERT_EQ(stage.Draw(), 0);
    const u32 got = stage.target.Get(0, 0);
    EXPECT_NEAR(static_cast<int>(ByteAt(got, 0)), 0x40 + 0x40, 1);
    EXPECT_NEAR(static_cast<int>(ByteAt(got, 1)), 0x40, 1);
}

TEST(DeviceImageDrawing, GradientTableFormsDifferAtTheEnds) {
    TestImage source(2, 1, 8);
    // The source bytes serve twice, as the position in the gradient and as the weight of the
    // colour found there, hence the two factors i in the formulas below.
    const u8 values[] = {255, 128};
    std::memcpy(source.At(0, 0), values, 2);
    raster_test::ProcessorWord word;
    struct Case {
        u32 features;
        u32 at255, at128;
    };
    // From black to white at full weight: SSE (((i + 1) 255) >> 8) i >> 8,
    // plain ((i 255 >> 8) i 256 + 32768) >> 16.
    for (const Case c : {Case{kSse, 254, 64}, Case{kPlain, 253, 64}}) {
        word.UseWord(c.features);
        Stage stage(2, 1, 24);
        E3DDrawImageParameters p = Drawing(source, kE3DDrawGradient);
        p.gradientFrom = 0;
        p.gradientTo = 0xFFFFFFFFu;
        ASSERT_EQ(stage.Prepare(p), 0);
        ASSERT_EQ(stage.Draw(), 0);
        // For i = 255 the SSE form gives 255 x 255 >> 8 = 254. The plain form first gets 255 x 255
        // >> 8 = 254, then (254 x 255 x 256 + 32768) >> 16 = 253. The factor 0x010101 repeats the
        // grey in all three bytes.
        EXPECT_EQ(stage.target.Get(0, 0), c.at255 * 0x010101u) << c.features;
        // For i = 128 both agree: SSE has 128 x 128 >> 8 = 64, and plain has 127 x 128 x 256 +
        // 32768, which is exactly 64 x 65536.
        EXPECT_EQ(stage.target.Get(1, 0), c.at128 * 0x010101u) << c.features;
    }
}

// A source scaled by 2 samples source ((x - 1) / 2, (y - 2) / 2) at every
// drawn pixel; a row samples the outline at its top edge, so rows 3..8 are
// drawn and the last one repeats the source's last row. A second run of the
// executor draws the same.
TEST(DeviceImageDrawing, ScaledDrawingSamplesTheInverse) {
    raster_test::ProcessorWord word;
    // The span route is run under three processor words, and all must give the same pixels.
    for (u32 features : {kSse, 0x02u, kPlain}) {
        word.UseWord(features);
        TestImage source(4, 3, 32);
        for (i32 y = 0; y < 3; ++y)
            for (i32 x = 0; x < 4; ++x)
                source.Set(x, y, 0xFF000000u | static_cast<u32>(16 * y + x + 1));
        const float twice[] = {2, 0, 0, 2};
        Stage stage(12, 10, 32);
        E3DDrawImageParameters p = Drawing(source, 0, 1, 2);
        p.transform = twice;
        ASSERT_EQ(stage.Prepare(p), 0);
        ASSERT_EQ(stage.device->entries.ExecuteDrawImage, &e3dTransferSpans);
        ASSERT_EQ(stage.Draw(), 0);
        // Kept to compare with a second Draw without a new Prepare: the executor must not use up
        // or alter the prepared state.
        const std::vector<u8> once = stage.target.Bytes();
        ASSERT_EQ(stage.Draw(), 0);
        EXPECT_EQ(stage.target.Bytes(), once);
        int drawn = 0;
        for (i32 y = 0; y < 10; ++y)
            for (i32 x = 0; x < 12; ++x) {
                const u32 got = stage.target.Get(x, y);
                if (got == 0)
                    continue;
                ++drawn;
                // Row 3 shows source row 0, rows 4 and 5 show row 1, and rows 6 to 8 show row 2.
                // For y = 8 the quotient is 3, which the minimum holds at the last row.
                const i32 sx = (x - 1) / 2, sy = std::min((y - 2) / 2, 2);
                EXPECT_TRUE(x >= 1 && x <= 8 && y >= 3 && y <= 8) << x << "," << y;
                EXPECT_EQ(got, 0xFF000000u | static_cast<u32>(16 * sy + sx + 1))
                    << features << ": " << x << "," << y;
            }
        // Blank pixels are skipped in the loop, so this count is what catches a hole. Every source
        // pixel has 0xFF on top and cannot be mistaken for a blank one.
        EXPECT_EQ(drawn, 8 * 6);
    }
}

}  // namespace
