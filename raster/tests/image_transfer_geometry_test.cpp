// Sampling geometry of transformed transfers: edge clamping, bilinear
// weights, sources wider than 16-bit coordinates and pitches, and a rotated
// transfer through the span list against the row rule (row r samples the
// line y = r - 1/65536, pixel x is drawn when its left edge lies in the
// span).
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "pixel/image_buffer.h"
#include "raster/tests/support/processor_word.h"
#include "raster/tests/support/transfer_fixture.h"
#include "testing/xorshift_random.h"

namespace {

using raster_test::Bgra;
using raster_test::TestImage;
using raster_test::TestTransfer;

using Fetch = decltype(E3DImageDeviceEntries::SampleSpan);

// A transfer set up to sample `source` directly.
struct Sampler {
    // One row of 64 pixels is enough, because At writes a single pixel and reads it from the
    // transfer's span buffer, not from this target.
    TestImage target{64, 1, 32};
    TestTransfer transfer;
    // The transfer's rowTable points into this vector, so it has to live as long as the sampler
    // and must not grow once the constructor has finished.
    std::vector<u8*> rows;
    // Fills in by hand the source fields that the sampling routines read. Only pointers into the
    // source are kept, so the source image must outlive the sampler.
    explicit Sampler(TestImage& source) {
        EXPECT_EQ(e3dAttachTransferTarget(transfer.Get(), &target.Descriptor(), nullptr, nullptr),
                  0);
        transfer->sourceView = source.Descriptor();
        for (i32 y = 0; y < source.Descriptor().height; ++y)
            rows.push_back(source.At(0, y));
        transfer->rowTable = rows.data();
        transfer->sourcePixels[0] = transfer->sourcePixels[1] = source.At(0, 0);
    }
    // Samples one pixel at a 16.16 position, so 0x8000 is half a pixel, and returns it from the
    // start of the span buffer. The steps are zeroed because only the start position matters for a
    // count of 1.
    u32 At(Fetch f, i32 u, i32 v) {
        transfer->sourceU = u;
        transfer->sourceV = v;
        transfer->stepUX = transfer->stepVX = 0;
        f(transfer.Get(), 1, nullptr, nullptr, nullptr);
        u32 out;
        std::memcpy(&out, transfer->spanBuffer, 4);
        return out;
    }
};

TEST(TransferGeometry, PositionsOutsideTheSourceRepeatItsEdges) {
    struct Form {
        Fetch fetch;
        u32 depth;
    };
    const Form forms[] = {{e3dSample32, 32}, {e3dSample32MMX, 32},   {e3dSample24, 24},
                          {e3dSample16, 16}, {e3dSamplePalette8, 8}, {e3dSampleCoverage8, 8}};
    for (const Form& f : forms) {
        TestImage source(7, 5, f.depth);
        // The values run from 1 to 71 (6 + 16 * 4 + 1), so each pixel is distinct and still fits
        // the 8-bit forms.
        for (i32 y = 0; y < 5; ++y)
            for (i32 x = 0; x < 7; ++x)
                source.Set(x, y, static_cast<u32>(x + 16 * y + 1));
        Sampler s(source);
        // Gives every index its own colour, so a form that looks its pixels up here still returns
        // different results for different source pixels.
        for (u32 i = 0; i < 256; ++i)
            s.transfer->gradientTable[i] = i * 0x01010101u;
        const u32 column0 = s.At(f.fetch, 0, 2 << 16);
        const u32 last = s.At(f.fetch, 6 << 16, 2 << 16);
        // Without this, a form that returned one constant colour would pass all the comparisons
        // below.
        EXPECT_NE(column0, last);
        // Position -3.5 must give column 0, and column 17 on the next line must give column 6, the
        // last one.
        EXPECT_EQ(s.At(f.fetch, -(3 << 16) - 0x8000, 2 << 16), column0) << f.depth;
        EXPECT_EQ(s.At(f.fetch, (7 + 10) << 16, 2 << 16), last) << f.depth;
        // A position of -1 is just 1/65536 above the picture, but shifting it right by 16 gives
        // row -1, so even the smallest step outside needs the clamp.
        EXPECT_EQ(s.At(f.fetch, 3 << 16, -1), s.At(f.fetch, 3 << 16, 0)) << f.depth;
        EXPECT_EQ(s.At(f.fetch, 3 << 16, 100 << 16), s.At(f.fetch, 3 << 16, 4 << 16)) << f.depth;
    }
}

TEST(TransferGeometry, BilinearWeightsFollowTheFraction) {
    TestImage source(4, 4, 32, formatFlagAlpha);
    nbx_test::Random random(9);
    for (i32 y = 0; y < 4; ++y)
        for (i32 x = 0; x < 4; ++x)
            source.Set(x, y, random.Next());
    Sampler s(source);
    for (Fetch f : {e3dSampleBilinear32MMX, e3dSampleBilinear32SSE}) {
        // On a whole position both fractions are zero, so the neighbours have no weight and the
        // pixel comes back exactly.
        EXPECT_EQ(s.At(f, 1 << 16, 2 << 16), source.Get(1, 2));
        // At 3.5, 3.5 the right and lower neighbours would be column 4 and row 4. Clamped to 3,
        // all four inputs are the same pixel.
        EXPECT_EQ(s.At(f, (3 << 16) + 0x8000, (3 << 16) + 0x8000), source.Get(3, 3));
        // Half way between two pixels of one row: the 15-bit weight 0x4000.
        const u32 p = source.Get(1, 0), q = source.Get(2, 0);
        u32 expected = 0;
        for (int k = 0; k < 4; ++k) {
            const int a = static_cast<int>((p >> (8 * k)) & 0xFF),
                      b = static_cast<int>((q >> (8 * k)) & 0xFF);
            // The shift rounds down in both directions: 10 and 15 give 10 + 2 = 12, and 15 and 10
            // give 15 - 3 = 12. The result stays between a and b, so no channel spills into the
            // next.
            expected |= static_cast<u32>(a + ((2 * (b - a) * 0x4000) >> 16)) << (8 * k);
        }
        EXPECT_EQ(s.At(f, (1 << 16) + 0x8000, 0), expected);
    }
    // A source without alpha samples as opaque.
    TestImage opaque(2, 2, 32);
    Sampler o(opaque);
    EXPECT_EQ(o.At(e3dSampleBilinear32SSE, 0x8000, 0x8000) >> 24, 255u);
}

TEST(TransferGeometry, WideSourcesGiveThePlainFormsPixels) {
    // 40000 pixels: a pitch of 160000 bytes and columns past 32767.
    TestImage source(40000, 3, 32, formatFlagAlpha);
    // Column 29910 is 30 * 997, so the fourth position below lands on a pixel written here, with
    // value 209371.
    for (i32 y = 0; y < 3; ++y)
        for (i32 x = 0; x < 40000; x += 997)
            source.Set(x, y, static_cast<u32>(x * 7 + y));
    // Column 32767 is not a multiple of 997, so it is set separately. It is the last whole column
    // that a signed 16.16 position can hold.
    source.Set(32767, 2, 0xABCDEF01);
    source.Set(0, 2, 0x12345678);
    Sampler s(source);
    const i32 positions[][2] = {{32767 << 16, 2 << 16},
                                {-5 << 16, 2 << 16},
                                {-32768 << 16, 2 << 16},
                                {29910 << 16, 1 << 16},
                                {997 << 16, 0}};
    // All positions are whole, so the bilinear forms have nothing to blend and must match the
    // plain form bit for bit.
    for (const auto& p : positions) {
        const u32 plain = s.At(e3dSample32, p[0], p[1]);
        EXPECT_EQ(s.At(e3dSample32MMX, p[0], p[1]), plain) << p[0] / 65536;
        EXPECT_EQ(s.At(e3dSampleBilinear32MMX, p[0], p[1]), plain) << p[0] / 65536;
        EXPECT_EQ(s.At(e3dSampleBilinear32SSE, p[0], p[1]), plain) << p[0] / 65536;
    }
    // Fixed values, so that the forms cannot pass by agreeing on the same wrong pixel.
    EXPECT_EQ(s.At(e3dSample32MMX, 32767 << 16, 2 << 16), 0xABCDEF01u);
    EXPECT_EQ(s.At(e3dSample32MMX, -32768 << 16, 2 << 16), 0x12345678u);
}

// Where the line y = y0 meets the polygon.
bool Meet(const std::vector<double>& xy, double y0, double& xl, double& xr) {
    // The bounds start inverted, so a line that meets no edge leaves xl > xr and the function
    // returns false.
    xl = 1e300;
    xr = -1e300;
    const size_t n = xy.size() / 2;
    for (size_t i = 0; i < n; ++i) {
        const double ax = xy[2 * i], ay = xy[2 * i + 1];
        const double bx = xy[2 * ((i + 1) % n)], by = xy[2 * ((i + 1) % n) + 1];
        if ((ay <= y0 && y0 <= by) || (by <= y0 && y0 <= ay)) {
            // A level edge would divide by zero. Its end points also belong to the neighbouring
            // edges, which supply the same x values.
            if (ay == by)
                continue;
            const double x = ax + (bx - ax) * (y0 - ay) / (by - ay);
            xl = std::min(xl, x);
            xr = std::max(xr, x);
        }
    }
    return xl <= xr;
}

TEST(TransferGeometry, RotatedTransferFollowsTheRowRule) {
    raster_test::ProcessorWord word;
    for (u32 features : {0x1Au, 0x02u, 0u}) {
        // Set before the routines are selected below, so that the selection runs under this word.
        word.UseWord(features);
        TestImage source(16, 12, 32);
        nbx_test::Random random(features + 1);
        for (i32 y = 0; y < 12; ++y)
            for (i32 x = 0; x < 16; ++x)
                source.Set(x, y, random.Next() & 0x00FFFFFF);
        TestImage target(48, 40, 32);
        TestTransfer transfer;
        const ZGLRect clip{2, 1, 45, 37};
        ASSERT_EQ(e3dAttachTransferTarget(transfer.Get(), &target.Descriptor(), &clip, nullptr), 0);
        transfer->sourceView = source.Descriptor();
        std::vector<u8*> rows;
        for (i32 y = 0; y < 12; ++y)
            rows.push_back(source.At(0, y));
        transfer->rowTable = rows.data();
        transfer->targetView = target.Descriptor();
        transfer->depthView = {};

        const double angle = 0.5;
        const float a = static_cast<float>(std::cos(angle)),
                    b = static_cast<float>(std::sin(angle));
        // (a, b) and (c, d) are where one source pixel to the right and one down land in the
        // target. The steps are the inverse matrix in 16.16, the source movement per target pixel:
        // here stepUX is 57513 and stepVX is -31420.
        const float c = -b, d = a;
        const float det = a * d - b * c, k = 65536.0f / det;
        transfer->stepUX = static_cast<i32>(std::nearbyint(d * k));
        transfer->stepVX = static_cast<i32>(std::nearbyint(-b * k));
        transfer->stepUY = static_cast<i32>(std::nearbyint(-c * k));
        transfer->stepVY = static_cast<i32>(std::nearbyint(a * k));
        // The origin is 20.25, 2.0625. It is held in 64 bits because its products with the steps
        // below, such as 1327104 * 57513, overflow 32 bits.
        const i64 ox = (20 << 16) + 0x4000, oy = (2 << 16) + 0x1000;
        const float p0x = ox / 65536.0f, p0y = oy / 65536.0f;
        // The corners go round the outline in order, since Meet joins each point to the next and
        // the last to the first.
        const std::vector<float> points = {p0x,
                                           p0y,
                                           p0x + 16 * a,
                                           p0y + 16 * b,
                                           p0x + 16 * a + 12 * c,
                                           p0y + 16 * b + 12 * d,
                                           p0x + 12 * c,
                                           p0y + 12 * d};
        E3DSpanList* list =
            e3dScanConvertPolygon(transfer->edgeTable, &clip, 4, points.data(), nullptr, nullptr);
        ASSERT_NE(list, nullptr);
        // The start position belongs to target column 0 of the list's first row. With first row 3,
        // y0 is 61440 and sourceStartU is 29456 - 1164638 = -1135182; 20 columns on it is 15078,
        // inside source column 0.
        const i64 y0 = i64{list->firstRow} * 65536 - oy;
        transfer->sourceStartU =
            static_cast<i32>(((y0 * transfer->stepUY) >> 16) - ((ox * transfer->stepUX) >> 16));
        transfer->sourceStartV =
            static_cast<i32>(((y0 * transfer->stepVY) >> 16) - ((ox * transfer->stepVX) >> 16));
        transfer->paintMode = transferAffine;
        transfer->opacity = 0;
        ASSERT_EQ(e3dSelectTransferRoutines(transfer.Get()), 0);
        // Makes sure that the span list path is what gets tested under every word.
        ASSERT_EQ(transfer->entries.ExecuteDrawImage, &e3dTransferSpans);
        const std::vector<u8> before = target.Bytes();
        // Twice: every run starts from the prepared position.
        ASSERT_EQ(transfer->entries.ExecuteDrawImage(transfer.Get()), 0);
        ASSERT_EQ(transfer->entries.ExecuteDrawImage(transfer.Get()), 0);

        const std::vector<double> poly(points.begin(), points.end());
        int drawn = 0;
        for (i32 r = 0; r < 40; ++r)
            for (i32 x = 0; x < 48; ++x) {
                double xl, xr;
                const double line = r - 1.0 / 65536;
                // Meet sets xl and xr only when the row is in the list, so every later use of them
                // is guarded by rowIn.
                const bool rowIn =
                    r >= list->firstRow && r <= list->lastRow && Meet(poly, line, xl, xr);
                const u32 got = target.Get(x, r);
                u32 was;
                std::memcpy(
                    &was,
                    before.data() + static_cast<size_t>(r) * target.Descriptor().pitch + 4 * x, 4);
                // The clip includes its right column, while the span excludes a pixel whose left
                // edge is exactly at xr.
                const bool inside = rowIn && x >= clip.left && x <= clip.right && x >= xl && x < xr;
                // The span list and the doubles here may round an edge differently, so a pixel
                // within 1/512 of one may be drawn or not and is skipped.
                const bool near =
                    rowIn && (std::abs(x - xl) < 1.0 / 512 || std::abs(x - xr) < 1.0 / 512);
                if (near)
                    continue;
                if (!inside) {
                    EXPECT_EQ(got, was) << "pixel " << x << ", " << r;
                    continue;
                }
                ++drawn;
                // Unsigned arithmetic wraps instead of overflowing; the cast back to i32 below
                // restores negative positions.
                const u32 u =
                    static_cast<u32>(transfer->sourceStartU) +
                    static_cast<u32>(r - list->firstRow) * static_cast<u32>(transfer->stepUY) +
                    static_cast<u32>(x) * static_cast<u32>(transfer->stepUX);
                const u32 v =
                    static_cast<u32>(transfer->sourceStartV) +
                    static_cast<u32>(r - list->firstRow) * static_cast<u32>(transfer->stepVY) +
                    static_cast<u32>(x) * static_cast<u32>(transfer->stepVX);
                // Pixels along the outline can sample slightly outside the picture, where -1 >> 16
                // is -1, so the expected pixel is clamped to the edge too.
                const i32 sx = std::clamp(static_cast<i32>(u) >> 16, 0, 15);
                const i32 sy = std::clamp(static_cast<i32>(v) >> 16, 0, 11);
                // The source pixels were stored with a zero top byte, so the 0xFF alpha has to
                // come from the transfer.
                EXPECT_EQ(got, source.Get(sx, sy) | 0xFF000000u) << "pixel " << x << ", " << r;
            }
        // The outline covers 16 * 12 = 192 pixels and lies inside the clip, so more than 150 must
        // be compared even after the edge pixels are skipped.
        EXPECT_GT(drawn, 150);
    }
}

}  // namespace
