// The SSE span drivers: each walks the device's span list row by row, loads
// the row's span and colour words into the span state and calls the
// polygon's stages. Codes: 1 real depth row and edge stage, 2 plain, 3 the
// stages see a copy of the depth row, 4 every depth test passes. Neither 3
// nor 4 changes the real depth row: both hand the stages the scratch line.
#include <cmath>

#include "raster/spans/span_access.h"
#include "raster/spans/span_stages.h"

namespace span_drivers {
using namespace e3d_span;

namespace {

// Decides where depthRow points while the stages run. Without a depth view all three end on the
// scratch line, and kCopied then has nothing to copy.
enum class Depth { kReal, kCopied, kCleared };

struct DriverForm {
    Depth depth;
    bool edge;
    bool doubleMode;  // double-precision line values with render flag 0x100
    // Adds FogFragments between the texel and write stages, and makes LoadSpan derive the colour
    // words without the end fractions.
    bool fogged;
};

// 32768 / n: from floor(2^30 / n) >> 15 below 256, rounded above.
i32 SpanReciprocal(i64 n) {
    // Empty spans, and short ones whose fractions reduce the length to 0 or below, get a step of 0
    // instead of a division by zero.
    if (n <= 0)
        return 0;
    // The two forms can differ by one: n = 3 gives 10922 here, while the rounded form would give
    // 10923.
    if (n < 256)
        return static_cast<i32>(((i64{1} << 30) / n) >> 15);
    return static_cast<i32>((32768 + n / 2) / n);
}

// Derives start and per-pixel step for both colour pairs, with t = 32768 / pixels. For 10 to 20
// over 10 pixels, t = 3276 and the step is 32760 >> 8 = 127. It reads d->spanLeftFrac, so LoadSpan
// must store that first.
void SetColourWords(E3DPolygonDevice* d, const E3DSpan& s, i32 t, bool withFraction) {
    for (int k = 0; k < 4; ++k) {
        for (int pair = 0; pair < 2; ++pair) {
            const i32 left = Channel(s.leftColours[pair], k);
            const i32 right = Channel(s.rightColours[pair], k);
            const i16 step = static_cast<i16>(((right - left) * t) >> 8);
            i32 start = left * 128;
            // B, G and R are held 64 * 128 below their value, alpha is not; code that turns these
            // words back into bytes has to allow for the difference.
            if (k < 3)
                start = Sat16(start - 0x2000);
            // Moves the start back by the left fraction of a step: step 128 with fraction 0x8000
            // gives 2 * ((128 * 0x4000) >> 16) = 64, half a step.
            if (withFraction)
                start = Sat16(
                    start - 2 * ((step * static_cast<i32>((d->spanLeftFrac & 0xFFFF) >> 1)) >> 16));
            (pair == 0 ? d->colorAStep : d->colorBStep)[k] = step;
            (pair == 0 ? d->colorAStart : d->colorBStart)[k] = static_cast<i16>(start);
        }
    }
}

// Loads one row's span; false for an entry that lies outside the target
// (a list the scan converter did not write). An empty entry (right =
// left - 1) is drawn: its stages write no pixel of their own.
bool LoadSpan(E3DPolygonDevice* d, const E3DSpan& s, bool fogged) {
    const i64 width = d->imageDevice.targetView.width;
    if (s.left < 0 || s.left >= width || s.right >= width || s.right < s.left - 1)
        return false;
    d->spanLeft = s.left;
    d->spanLeftFrac = s.leftFraction & 0xFFFF;
    d->spanRight = s.right;
    d->spanRightFrac = s.rightFraction & 0xFFFF;
    // Widens the span to whole fragment pairs. Left 5 and right 8 give 4 and 10, so PairCount is 4
    // and pixels 4 to 11 are filled. The last fragment can lie up to four pixels past right, so
    // the buffers need that slack.
    d->spanLeftEven = s.left & ~1;
    d->spanEndEven = ((s.right + 1) & ~1) + 2;
    std::memcpy(d->normalLeft, s.leftNormal, 8);
    std::memcpy(d->normalRight, s.rightNormal, 8);
    if (fogged) {
        const i64 n = i64{s.right} - s.left + 1;
        // One pixel takes the whole difference as its step, the value t = 32768 would give.
        if (n == 1) {
            for (int k = 0; k < 4; ++k)
                for (int pair = 0; pair < 2; ++pair) {
                    const i32 diff =
                        Channel(s.rightColours[pair], k) - Channel(s.leftColours[pair], k);
                    (pair == 0 ? d->colorAStep : d->colorBStep)[k] = static_cast<i16>(diff * 128);
                    const i32 start = Channel(s.leftColours[pair], k) * 128 - (k < 3 ? 0x2000 : 0);
                    (pair == 0 ? d->colorAStart : d->colorBStart)[k] = static_cast<i16>(start);
                }
        } else {
            // Rounds the reciprocal at every length, unlike SpanReciprocal; an empty entry has n =
            // 0 and must not reach the division.
            SetColourWords(d, s, n <= 0 ? 0 : static_cast<i32>((32768 + n / 2) / n), false);
        }
        return true;
    }
    // A right fraction smaller than the left one means the ends lie one whole pixel less apart, so
    // the length drops by one.
    const i64 n = i64{s.right} - s.left + 1 - (d->spanRightFrac < d->spanLeftFrac ? 1 : 0);
    SetColourWords(d, s, SpanReciprocal(n), true);
    return true;
}

// Fragment colours toward the polygon's fog colour by depth x density
// (density x 256 in polygonFogDensity): fully fogged where it reaches 1.
void FogFragments(E3DPolygonDevice* d) {
    if (d->polygonFogDensity == 0)
        return;
    const i64 pairs = PairCount(d);
    for (i64 p = 0; p < pairs; ++p) {
        E3DFragmentPair& pair = d->fragmentBuffer[p];
        for (int j = 0; j < 2; ++j) {
            const float scaled = pair.depth[j] * d->polygonFogDensity;
            // NaN ends up as factor 0, leaving the fragment unfogged. Clamping before the cast
            // keeps huge depths within the integer range, where the conversion is defined.
            const i32 f16 = std::isnan(scaled) ? -32768
                                               : Sat16(static_cast<i32>(std::nearbyint(
                                                     std::clamp(scaled, -40000.0f, 40000.0f))));
            // Halved to 0..128 to match the shift by 7, so 128 lands exactly on the fog colour. A
            // scaled depth of 128 gives f = 64, and channel 200 toward fog 100 becomes 150.
            const i32 f = std::clamp(f16, 0, 256) >> 1;
            i32 out[4];
            for (int k = 0; k < 4; ++k) {
                const i32 c = Channel(pair.colour[j], k);
                out[k] = c + (((static_cast<i32>(d->polygonFogColour[k]) - c) * f) >> 7);
            }
            pair.colour[j] = Pack(out);
        }
    }
}

// A stage slot may be null and is then skipped; the stage's result is ignored.
void Call(E3DSpanKernel kernel, E3DPolygonDevice* d) {
    if (kernel != nullptr)
        (void)kernel(d);
}

i32 Drive(E3DPolygonDevice* d, const DriverForm& form) {
    E3DImageDevice& part = d->imageDevice;
    const E3DSpanList* list = part.edgeTable;
    if (list == nullptr || list->firstRow == kE3DEmptySpanList || list->lastRow < list->firstRow ||
        part.targetView.pixels == nullptr || d->fragmentBuffer == nullptr ||
        d->scratchDepth == nullptr || list->firstRow < 0 || list->lastRow >= part.targetView.height)
        return 0;
    const i64 width = part.targetView.width;
    u8* const depthBase =
        part.depthView.pixels != nullptr ? part.depthView.pixels : d->scratchDepth;
    // Pitch 0 makes all rows share the scratch line when there is no depth view.
    const i64 depthPitch = part.depthView.pixels != nullptr ? part.depthView.pitch : 0;
    auto* const scratch = reinterpret_cast<u32*>(d->scratchDepth);
    const bool doubleMode = form.doubleMode && (d->renderFlags & kE3DRenderFlagDouble) != 0;
    d->lineY = list->firstRow;
    d->rowsLeft = list->lastRow - list->firstRow + 1;
    // The walk steps these line values and leaves the first-line values unchanged, so the same
    // polygon setup can be walked again.
    if (doubleMode) {
        d->uvLineD[0] = d->uvFirstLineD[0];
        d->uvLineD[1] = d->uvFirstLineD[1];
        d->qLineD = d->qFirstLineD;
    } else {
        d->uvLine[0] = d->uvFirstLine[0];
        d->uvLine[1] = d->uvFirstLine[1];
        d->qLine = d->qFirstLine;
    }
    for (i32 row = list->firstRow; d->rowsLeft > 0; ++row, --d->rowsLeft, ++d->lineY) {
        // The sums are kept in double and narrowed afresh for each row, so float rounding does not
        // build up down the polygon.
        if (doubleMode) {
            d->uvLine[0] = static_cast<float>(d->uvLineD[0]);
            d->uvLine[1] = static_cast<float>(d->uvLineD[1]);
            d->qLine = static_cast<float>(d->qLineD);
        }
        d->currentSpan = const_cast<E3DSpan*>(list->Rows() + (row - list->firstRow));
        d->targetRow = part.targetView.pixels + i64{row} * part.targetView.pitch;
        u8* const realDepth = depthBase + i64{row} * depthPitch;
        d->depthRow = realDepth;
        if (LoadSpan(d, *d->currentSpan, form.fogged)) {
            const i64 from = d->spanLeftEven;
            const i64 entries = 2 * PairCount(d);
            if (form.depth == Depth::kCopied) {
                // Only the columns inside the row are read.
                const i64 to = std::min(from + entries, width);
                // Source and destination are the same line when no depth view is bound, and memcpy
                // must not overlap.
                if (realDepth != d->scratchDepth && to > from)
                    std::memcpy(scratch + from, realDepth + 4 * from,
                                static_cast<std::size_t>(to - from) * 4);
                d->depthRow = d->scratchDepth;
            } else if (form.depth == Depth::kCleared) {
                // Fills the entries past the span's right end too, so the scratch line must extend
                // beyond the target width.
                std::fill(scratch + from, scratch + from + entries, kClearedDepth);
                d->depthRow = d->scratchDepth;
            }
            // The order matters: fog needs the colours and depths of the texel stage and must
            // finish before the write stage merges them; the edge stage follows the write.
            Call(d->entries.texelStage, d);
            if (form.fogged)
                FogFragments(d);
            Call(d->entries.writeStage, d);
            if (form.edge)
                Call(d->entries.edgeStage, d);
        }
        // Runs for rejected rows as well, otherwise the following rows would use line values from
        // too far up.
        if (doubleMode) {
            d->uvLineD[0] += d->uvStepYD[0];
            d->uvLineD[1] += d->uvStepYD[1];
            d->qLineD += d->qStepYD;
        } else {
            d->uvLine[0] += d->uvStepY[0];
            d->uvLine[1] += d->uvStepY[1];
            d->qLine += d->qStepY;
        }
    }
    d->depthRow = nullptr;
    return 0;
}

}  // namespace
}  // namespace span_drivers

i32 e3dDrawSpans(E3DPolygonDevice* d) {
    using namespace span_drivers;
    return Drive(d, {Depth::kReal, true, true, false});
}
i32 e3dDrawSpansSimple(E3DPolygonDevice* d) {
    using namespace span_drivers;
    return Drive(d, {Depth::kReal, false, false, false});
}
i32 e3dDrawSpansDepthReadOnly(E3DPolygonDevice* d) {
    using namespace span_drivers;
    return Drive(d, {Depth::kCopied, false, true, false});
}
i32 e3dDrawSpansClearedDepth(E3DPolygonDevice* d) {
    using namespace span_drivers;
    return Drive(d, {Depth::kCleared, false, false, false});
}
i32 e3dDrawFoggedSpans(E3DPolygonDevice* d) {
    using namespace span_drivers;
    return Drive(d, {Depth::kReal, false, false, true});
}

// The x87 table holds the code 1 driver for code 4 too. The range check comes before the indexing,
// as both tables have five entries.
E3DSpanKernel e3dSpanDriverForCode(u32 code, bool sse) {
    static constexpr E3DSpanKernel kSse[5] = {e3dDrawNoSpans, e3dDrawSpans, e3dDrawSpansSimple,
                                              e3dDrawSpansDepthReadOnly, e3dDrawSpansClearedDepth};
    static constexpr E3DSpanKernel kX87[5] = {e3dDrawNoSpans, e3dDrawSpansX87,
                                              e3dDrawSpansSimpleX87, e3dDrawSpansDepthReadOnlyX87,
                                              e3dDrawSpansX87};
    return code > 4 ? e3dDrawNoSpans : (sse ? kSse : kX87)[code];
}
