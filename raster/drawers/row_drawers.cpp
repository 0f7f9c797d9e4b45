// The row drawers of the x87 set: each walks the span list, loads the span
// parameters of a row and calls the span kernels.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "raster/e3d_device.h"

namespace {

// Draws a scan-converted polygon row by row through the kernels installed in the device's entry
// table. DrawRows sets the row pointers and the u, v and w values of a row, LoadSpan adds its
// columns and colour ramps, and the kernels, called with the device alone, find their input in
// those fields. The generator has to run before the writer, and Fog changes the fragment buffer
// between them. The drawers differ only in how they treat the depth row and in whether Fog or the
// edge stage runs.
constexpr u32 kClearedDepth = 0x7F000000u;

enum class Drawer { kDepthWriting, kDepthless, kDepthTesting, kFogged };

// Loads the span parameters of one row; false for an empty row (the scan
// converter's zero-width row has right = left - 1) or one outside the
// target.
bool LoadSpan(E3DPolygonDevice* d, const E3DSpan& s) {
    if (s.right < s.left || s.left < 0 || s.right >= d->imageDevice.targetView.width)
        return false;
    d->spanLeft = s.left;
    d->spanLeftFrac = s.leftFraction;
    d->spanRight = s.right;
    d->spanRightFrac = s.rightFraction;
    // Columns are handled in pairs: 5 to 8 give the even bounds 4 and 8. Columns 5 to 7 give the
    // same bounds, so the last pair can lie wholly past the span.
    d->spanLeftEven = s.left & ~1;
    d->spanEndEven = static_cast<i32>(static_cast<u32>(s.right + 1) & ~1u);
    // Colours are stepped in 1/128 levels, so 255 becomes 32640 and still fits 16 bits. From 0 to
    // 200 over 4 pixels, per is 8192 and the step 6400, or 50 levels. The divisor is the pixel
    // count, so the last pixel stops at 150, one step short of the right colour.
    const i64 per = 0x8000 / (i64{s.right} - s.left + 1);
    for (int k = 0; k < 3; ++k) {
        const i64 a0 = (s.leftColours[0] >> (8 * k)) & 0xFF,
                  a1 = (s.rightColours[0] >> (8 * k)) & 0xFF;
        const i64 b0 = (s.leftColours[1] >> (8 * k)) & 0xFF,
                  b1 = (s.rightColours[1] >> (8 * k)) & 0xFF;
        d->colorAStart[k] = static_cast<i16>(a0 * 128);
        d->colorBStart[k] = static_cast<i16>(b0 * 128);
        d->colorAStep[k] = static_cast<i16>(((a1 - a0) * per) >> 8);
        d->colorBStep[k] = static_cast<i16>(((b1 - b0) * per) >> 8);
    }
    return true;
}

// The depth entries a row's kernels touch: the pairs from the even left
// column to the even end column.
i64 PairEntries(const E3DPolygonDevice* d) {
    // The end column is the first of the last pair, hence the 2: bounds 4 and 8 give six entries,
    // 4 to 9.
    return i64{d->spanEndEven} - d->spanLeftEven + 2;
}

// Fog between generator and writer: f = round(F x depth) per pixel, F the
// polygon's fog density x 256.
void Fog(E3DPolygonDevice* d) {
    const float F = d->polygonFogDensity;
    if (F == 0 || d->fragmentBuffer == nullptr)
        return;
    const i64 pairs = (i64{d->spanEndEven} - d->spanLeftEven) / 2 + 1;
    for (i64 p = 0; p < pairs; ++p) {
        E3DFragmentPair& pair = d->fragmentBuffer[p];
        for (int j = 0; j < 2; ++j) {
            const double scaled = static_cast<double>(F) * pair.depth[j];
            // A NaN counts as no fog, and the clamp keeps an infinite or huge product within what
            // the integer conversion can hold.
            const i64 f = std::isnan(scaled)
                              ? 0
                              : static_cast<i64>(std::nearbyint(std::clamp(scaled, -1e9, 1e9)));
            if (f == 0)
                continue;
            u8 bytes[4];
            std::memcpy(bytes, &pair.colour[j], 4);
            for (int k = 0; k < 3; ++k) {
                const i32 fog = d->polygonFogColour[k];
                // An f below 0 or above 255 gives the plain fog colour. Otherwise, with f = 64,
                // channel 200 and fog 100, the factor is 96 and the result 100 + (9600 >> 7) =
                // 175.
                bytes[k] = f < 1 || f > 255
                               ? static_cast<u8>(fog)
                               : static_cast<u8>(fog + (((bytes[k] - fog) * ((256 - f) / 2)) >> 7));
            }
            std::memcpy(&pair.colour[j], bytes, 4);
        }
    }
}

// An empty kernel slot is skipped, so a stage may be left out; the kernel's result is ignored.
void Call(E3DSpanKernel kernel, E3DPolygonDevice* d) {
    if (kernel != nullptr)
        (void)kernel(d);
}

i32 DrawRows(E3DPolygonDevice* d, Drawer drawer) {
    const E3DImageDevice& part = d->imageDevice;
    const E3DSpanList* list = part.edgeTable;
    if (list == nullptr || list->firstRow == kE3DEmptySpanList || list->lastRow < list->firstRow ||
        part.targetView.pixels == nullptr)
        return 0;
    const i64 depthPitch = part.depthView.pitch;
    u8* const depthBase = part.depthView.pixels;
    const bool scratch = depthBase == d->scratchDepth || depthPitch == 0;
    const i64 depthWidth = part.depthView.width;
    d->uvLine[0] = d->uvFirstLine[0];
    d->uvLine[1] = d->uvFirstLine[1];
    d->qLine = d->qFirstLine;
    d->uvLineD[0] = d->uvFirstLineD[0];
    d->uvLineD[1] = d->uvFirstLineD[1];
    d->qLineD = d->qFirstLineD;
    d->rowsLeft = list->lastRow - list->firstRow + 1;
    for (i32 row = list->firstRow; row <= list->lastRow; ++row, --d->rowsLeft) {
        d->lineY = row;
        d->currentSpan = const_cast<E3DSpan*>(list->Rows() + (row - list->firstRow));
        d->targetRow = part.targetView.pixels + i64{row} * part.targetView.pitch;
        u8* realDepth = depthBase == nullptr ? nullptr : depthBase + i64{row} * depthPitch;
        d->depthRow = realDepth;
        if (LoadSpan(d, *d->currentSpan)) {
            switch (drawer) {
                case Drawer::kDepthWriting:
                case Drawer::kFogged:
                    if (scratch && d->scratchDepth != nullptr) {
                        // The scratch row is shared by all rows, so depths left there by the row
                        // above would otherwise take part in this row's test.
                        auto* entries = reinterpret_cast<u32*>(d->scratchDepth);
                        std::fill(entries + d->spanLeftEven,
                                  entries + d->spanLeftEven + PairEntries(d), kClearedDepth);
                    }
                    Call(d->entries.texelStage, d);
                    if (drawer == Drawer::kFogged)
                        Fog(d);
                    Call(d->entries.writeStage, d);
                    if (drawer == Drawer::kDepthWriting)
                        Call(d->entries.edgeStage, d);
                    break;
                case Drawer::kDepthless:
                    Call(d->entries.texelStage, d);
                    Call(d->entries.writeStage, d);
                    break;
                case Drawer::kDepthTesting:
                    // The kernels see a copy of the depth entries inside the
                    // row; the depth buffer is tested, never written.
                    if (realDepth != nullptr && d->scratchDepth != nullptr) {
                        // The pairs can reach past the row, so the copy stops at the depth view's
                        // width: columns 5 to 8 of a view 9 wide copy entries 4 to 8, not 9.
                        const i64 from = std::max<i64>(d->spanLeftEven, 0);
                        const i64 to =
                            std::min<i64>(i64{d->spanLeftEven} + PairEntries(d), depthWidth);
                        if (to > from && realDepth != d->scratchDepth)
                            std::memcpy(d->scratchDepth + 4 * from, realDepth + 4 * from,
                                        static_cast<std::size_t>(to - from) * 4);
                        d->depthRow = d->scratchDepth;
                    }
                    Call(d->entries.texelStage, d);
                    Call(d->entries.writeStage, d);
                    d->depthRow = realDepth;
                    break;
            }
        }
        // These steps stand outside the LoadSpan test because a skipped row must still advance the
        // values, or the rows below it would be drawn with those of a higher row.
        d->uvLine[0] += d->uvStepY[0];
        d->uvLine[1] += d->uvStepY[1];
        d->qLine += d->qStepY;
        d->uvLineD[0] += d->uvStepYD[0];
        d->uvLineD[1] += d->uvStepYD[1];
        d->qLineD += d->qStepYD;
    }
    return 0;
}

}  // namespace

i32 e3dDrawSpansX87(E3DPolygonDevice* d) {
    return DrawRows(d, Drawer::kDepthWriting);
}

i32 e3dDrawSpansSimpleX87(E3DPolygonDevice* d) {
    return DrawRows(d, Drawer::kDepthless);
}

i32 e3dDrawSpansDepthReadOnlyX87(E3DPolygonDevice* d) {
    return DrawRows(d, Drawer::kDepthTesting);
}

i32 e3dDrawFoggedSpansX87(E3DPolygonDevice* d) {
    return DrawRows(d, Drawer::kFogged);
}

// Returns 0 like the drawing routines, without reading the device.
i32 e3dDrawNoSpans(E3DPolygonDevice*) {
    return 0;
}
