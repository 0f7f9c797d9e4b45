// Fetch stages: source pixels of one row, or sampled under the stepped
// source position, become 32-bit work pixels at the start of the work line.
#include <algorithm>

#include "pixel/image_buffer.h"
#include "raster/transfer/transfer_lanes.h"
#include "raster/transfer/transfer_pixels.h"
#include "raster/transfer/transfer_stages.h"

namespace fetch_stages {
using namespace e3d_transfer;

namespace {

// floor(n x 255 / 31): the 5-bit channels widened to 8 bits.
constexpr u8 kExpand5[32] = {0,   8,   16,  24,  32,  41,  49,  57,  65,  74,  82,
                             90,  98,  106, 115, 123, 131, 139, 148, 156, 164, 172,
                             180, 189, 197, 205, 213, 222, 230, 238, 246, 255};

bool SourceHasAlpha(const E3DImageDevice* d) {
    return (d->sourceView.format & formatFlagAlpha) != 0;
}

// The pixel converters of the row stages.
u32 Palette8(const E3DImageDevice* d, const u8* p) {
    // Keyed pixels are tested by index, before the palette is read, and become 0 in all four
    // bytes, so the over rule leaves the target there. Other entries get alpha 255 whatever their
    // own top byte holds.
    const u32 i = *p;
    if ((d->sourceView.format & formatFlagClipping) != 0 && i == d->sourceView.colorClip)
        return 0;
    return d->sourceView.palette[i] | 0xFF000000u;
}
u32 Coverage8(const E3DImageDevice* d, const u8* p) {
    // The entry passes through whole, alpha byte included; an entry whose alpha was cleared during
    // routine selection adds light when composed.
    return d->gradientTable[*p];
}
u32 Pixel16(const E3DImageDevice*, const u8* p) {
    // Bits 0 to 4, 5 to 9 and 10 to 14 become the three colour bytes from low to high; bit 15 is
    // dropped. Bytes 00 7C make 0x7C00, fields 0, 0 and 31, and the result 0xFFFF0000.
    const u32 v = u32{p[0]} | u32{p[1]} << 8;
    return Pack(kExpand5[v & 31], kExpand5[(v >> 5) & 31], kExpand5[(v >> 10) & 31], 255);
}
u32 Pixel24(const E3DImageDevice*, const u8* p) {
    return Load24(p) | 0xFF000000u;
}
u32 Pixel32(const E3DImageDevice* d, const u8* p) {
    const u32 v = Load32(p);
    return SourceHasAlpha(d) ? v : v | 0xFF000000u;
}

// The converter is a template argument, so each fetch gets its own loop with the call fixed at
// compile time. kBytes must equal the bytes the converter reads, and the work line must hold count
// words.
template <u32 (*Convert)(const E3DImageDevice*, const u8*), u32 kBytes>
void FetchRow(E3DImageDevice* d, u32 count, const u8* row) {
    u32* out = WorkLine(d);
    for (u32 i = 0; i < count; ++i)
        out[i] = Convert(d, row + i * kBytes);
}

// The size must be at least 1, since std::clamp needs an upper bound not below 0. With size 64, -3
// gives 0 and 70 gives 63.
i64 ClampCoordinate(i64 v, i32 size) {
    return std::clamp<i64>(v, 0, size - 1);
}

// Nearest sampling through the row table, writing the position back.
template <u32 (*Convert)(const E3DImageDevice*, const u8*), u32 kBytes>
void SampleNearest(E3DImageDevice* d, u32 count) {
    u32* out = WorkLine(d);
    for (u32 i = 0; i < count; ++i) {
        // Positions are 16.16 fixed point: 0x00018000 is 1.5 and samples pixel 1. The shift rounds
        // down, so -0.5 becomes -1 and is then clamped to 0.
        const i64 x = ClampCoordinate(d->sourceU >> 16, d->sourceView.width);
        const i64 y = ClampCoordinate(d->sourceV >> 16, d->sourceView.height);
        out[i] = Convert(d, d->rowTable[y] + x * kBytes);
        // Added as unsigned, so a position that runs out of range wraps; signed overflow would be
        // undefined. The device's position ends up count steps on, and e3dTransferSpans sets it
        // afresh for each span.
        d->sourceU = static_cast<i32>(static_cast<u32>(d->sourceU) + static_cast<u32>(d->stepUX));
        d->sourceV = static_cast<i32>(static_cast<u32>(d->sourceV) + static_cast<u32>(d->stepVX));
    }
}

// Address of source pixel (x, y) from the base and stride words, with 64-bit
// offsets so that any source size and pitch is reached.
const u8* StrideAddress(const E3DImageDevice* d, i64 x, i64 y) {
    // Needs sourcePixels[0], which routine selection fills for transformed transfers only.
    const i64 bytesPerPixel = d->sourceView.depth >> 3;
    return d->sourcePixels[0] + x * bytesPerPixel + y * i64{d->sourceView.pitch};
}

// Bilinear sampling of 32-bit sources: 15-bit weights, doubled
// differences and the high half of signed 16-bit products, the top and
// bottom rows in the two halves of one register.
u32 Bilinear(const E3DImageDevice* d, i32 u, i32 v) {
    const i64 x = u >> 16, y = v >> 16;
    const i32 w = d->sourceView.width, h = d->sourceView.height;
    // Each neighbour is clamped by itself: at the last column x0 and x1 are the same pixel, so the
    // difference is 0 and the edge colour holds.
    const i64 x0 = ClampCoordinate(x, w), x1 = ClampCoordinate(x + 1, w);
    const i64 y0 = ClampCoordinate(y, h), y1 = ClampCoordinate(y + 1, h);
    const __m128i zero = _mm_setzero_si128();
    const __m128i left = _mm_unpacklo_epi8(
        _mm_unpacklo_epi32(_mm_cvtsi32_si128(static_cast<int>(Load32(StrideAddress(d, x0, y0)))),
                           _mm_cvtsi32_si128(static_cast<int>(Load32(StrideAddress(d, x0, y1))))),
        zero);
    const __m128i right = _mm_unpacklo_epi8(
        _mm_unpacklo_epi32(_mm_cvtsi32_si128(static_cast<int>(Load32(StrideAddress(d, x1, y0)))),
                           _mm_cvtsi32_si128(static_cast<int>(Load32(StrideAddress(d, x1, y1))))),
        zero);
    // Halving the 16-bit fraction keeps it within 0 to 32767; _mm_mulhi_epi16 is signed and would
    // take 0x8000 and above as negative.
    const __m128i fx = _mm_set1_epi16(static_cast<short>((u & 0xFFFF) >> 1));
    const __m128i fy = _mm_set1_epi16(static_cast<short>((v & 0xFFFF) >> 1));
    // The doubling makes up for the halved weight. From 100 to 200 at fraction 0x8000, the doubled
    // difference 200 times 16384 has the high half 50, and the result is 150.
    const __m128i diff = _mm_slli_epi16(_mm_sub_epi16(right, left), 1);
    const __m128i rows = _mm_add_epi16(left, _mm_mulhi_epi16(diff, fx));  // top | bottom
    // Brings the bottom row into the low four lanes, beside the top row in `rows`; only those
    // lanes reach the result.
    const __m128i bottom = _mm_unpackhi_epi64(rows, rows);
    const __m128i down = _mm_slli_epi16(_mm_sub_epi16(bottom, rows), 1);
    const __m128i value = _mm_add_epi16(rows, _mm_mulhi_epi16(down, fy));
    const u32 out = static_cast<u32>(_mm_cvtsi128_si32(_mm_packus_epi16(value, value)));
    return SourceHasAlpha(d) ? out : out | 0xFF000000u;
}

void SampleBilinear(E3DImageDevice* d, u32 count) {
    u32* out = WorkLine(d);
    // The position is stepped in local copies, so sourceU and sourceV keep the span's start
    // values, unlike in SampleNearest.
    u32 u = static_cast<u32>(d->sourceU), v = static_cast<u32>(d->sourceV);
    for (u32 i = 0; i < count; ++i) {
        out[i] = Bilinear(d, static_cast<i32>(u), static_cast<i32>(v));
        u += static_cast<u32>(d->stepUX);
        v += static_cast<u32>(d->stepVX);
    }
}

}  // namespace
}  // namespace fetch_stages

extern "C" {

void e3dFetchPalette8(E3DImageDevice* d, u32 count, const u8* row, u8*, u8*) {
    using namespace fetch_stages;
    FetchRow<Palette8, 1>(d, count, row);
}
void e3dFetchCoverage8(E3DImageDevice* d, u32 count, const u8* row, u8*, u8*) {
    using namespace fetch_stages;
    FetchRow<Coverage8, 1>(d, count, row);
}
void e3dFetch16(E3DImageDevice* d, u32 count, const u8* row, u8*, u8*) {
    using namespace fetch_stages;
    FetchRow<Pixel16, 2>(d, count, row);
}
void e3dFetch24(E3DImageDevice* d, u32 count, const u8* row, u8*, u8*) {
    using namespace fetch_stages;
    FetchRow<Pixel24, 3>(d, count, row);
}
void e3dFetch32(E3DImageDevice* d, u32 count, const u8* row, u8*, u8*) {
    using namespace fetch_stages;
    u8* out = d->spanBuffer;
    if (SourceHasAlpha(d)) {
        std::memcpy(out, row, std::size_t{count} * 4);
        return;
    }
    // Opaque sources: alpha 255, four pixels per step.
    const __m128i opaque = _mm_set1_epi32(static_cast<int>(0xFF000000u));
    // A count of 10 takes two steps of four and then two single pixels, so nothing past the count
    // is read or written.
    u32 i = 0;
    for (; i + 4 <= count; i += 4)
        Store4(out + 4 * i, _mm_or_si128(Load4(row + 4 * i), opaque));
    for (; i < count; ++i)
        Store32(out + 4 * i, Load32(row + 4 * i) | 0xFF000000u);
}

// The sampling entries ignore the row pointer, which e3dTransferSpans passes as null, and take
// position and steps from the device.
void e3dSamplePalette8(E3DImageDevice* d, u32 count, const u8*, u8*, u8*) {
    using namespace fetch_stages;
    SampleNearest<Palette8, 1>(d, count);
}
void e3dSampleCoverage8(E3DImageDevice* d, u32 count, const u8*, u8*, u8*) {
    using namespace fetch_stages;
    SampleNearest<Coverage8, 1>(d, count);
}
void e3dSample16(E3DImageDevice* d, u32 count, const u8*, u8*, u8*) {
    using namespace fetch_stages;
    SampleNearest<Pixel16, 2>(d, count);
}
void e3dSample24(E3DImageDevice* d, u32 count, const u8*, u8*, u8*) {
    using namespace fetch_stages;
    SampleNearest<Pixel24, 3>(d, count);
}
void e3dSample32(E3DImageDevice* d, u32 count, const u8*, u8*, u8*) {
    using namespace fetch_stages;
    SampleNearest<Pixel32, 4>(d, count);
}

void e3dSample32MMX(E3DImageDevice* d, u32 count, const u8*, u8*, u8*) {
    using namespace fetch_stages;
    // Private copies of the position; addresses from the base and strides.
    u32* out = WorkLine(d);
    u32 u = static_cast<u32>(d->sourceU), v = static_cast<u32>(d->sourceV);
    const i32 w = d->sourceView.width, h = d->sourceView.height;
    for (u32 i = 0; i < count; ++i) {
        const i64 x = ClampCoordinate(static_cast<i32>(u) >> 16, w);
        const i64 y = ClampCoordinate(static_cast<i32>(v) >> 16, h);
        out[i] = Pixel32(d, StrideAddress(d, x, y));
        u += static_cast<u32>(d->stepUX);
        v += static_cast<u32>(d->stepVX);
    }
}

// Both bilinear entries run the same loop, so the pixels do not depend on which of the two is
// selected.
void e3dSampleBilinear32MMX(E3DImageDevice* d, u32 count, const u8*, u8*, u8*) {
    using namespace fetch_stages;
    SampleBilinear(d, count);
}
void e3dSampleBilinear32SSE(E3DImageDevice* d, u32 count, const u8*, u8*, u8*) {
    using namespace fetch_stages;
    SampleBilinear(d, count);
}

}  // extern "C"
