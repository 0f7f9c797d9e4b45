// The whole-transfer drivers of the row pipeline: fetch, colour and
// compose over the rows of an untransformed transfer or the spans of a
// transformed one.
#include <algorithm>

#include "pixel/image_buffer.h"
#include "raster/transfer/transfer_stages.h"

namespace {

u8* DepthStart(const E3DImageDevice* d) {
    return d->depthView.pitch == 0 ? nullptr : d->depthView.pixels;
}

// The untransformed rows: source, target and depth rows advance by their
// pitches; without `fetch` the compose stage reads the source rows.
i32 RunRows(E3DImageDevice* d, bool fetch) {
    // Fetching 32-bit pixels with alpha copies them unchanged: with no
    // colour stage the compose stage may read the source row itself.
    if (fetch && d->entries.SampleSpan == e3dFetch32 &&
        d->entries.ApplySpanColour == e3dColourNone &&
        (d->sourceView.format & formatFlagAlpha) != 0)
        fetch = false;
    const u32 width = static_cast<u32>(std::max(d->sourceView.width, 0));
    d->rowsLeft = width == 0 ? 0 : d->sourceView.height;
    d->sourceRow = d->sourceView.pixels;
    d->targetRow = d->targetView.pixels;
    d->depthRow = DepthStart(d);
    for (; d->rowsLeft > 0; --d->rowsLeft) {
        const u8* work = d->sourceRow;
        if (fetch) {
            d->entries.SampleSpan(d, width, d->sourceRow, d->targetRow, d->depthRow);
            d->entries.ApplySpanColour(d, width);
            work = d->spanBuffer;
        }
        d->entries.WriteSpan(d, width, work, d->targetRow, d->depthRow);
        d->sourceRow += d->sourceView.pitch;
        d->targetRow += d->targetView.pitch;
        if (d->depthRow != nullptr)
            d->depthRow += d->depthView.pitch;
    }
    return 0;
}

}  // namespace

extern "C" {

i32 e3dTransferRows(E3DImageDevice* d) {
    return RunRows(d, true);
}

i32 e3dTransferComposeRows(E3DImageDevice* d) {
    return RunRows(d, false);
}

i32 e3dTransferSpans(E3DImageDevice* d) {
    const E3DSpanList* list = d->edgeTable;
    if (list == nullptr || list->firstRow == kE3DEmptySpanList)
        return 0;
    // Every run starts from the prepared position, so the routine may run
    // again.
    d->sourceU = d->sourceStartU;
    d->sourceV = d->sourceStartV;
    d->sourceRowUV[0] = d->sourceStartU;
    d->sourceRowUV[1] = d->sourceStartV;
    const i64 bytesPerPixel = d->targetView.depth >> 3;
    u8* const depthBase = DepthStart(d);
    d->targetRow = d->targetView.pixels + i64{list->firstRow} * d->targetView.pitch;
    d->depthRow =
        depthBase == nullptr ? nullptr : depthBase + i64{list->firstRow} * d->depthView.pitch;
    d->rowsLeft = list->lastRow - list->firstRow + 1;
    d->currentSpan = list->Rows();
    for (; d->rowsLeft > 0; --d->rowsLeft, ++d->currentSpan) {
        const E3DSpan& s = *d->currentSpan;
        i32 x0 = s.leftFraction != 0 ? s.left + 1 : s.left;
        i32 x1 = s.right;
        if (static_cast<u32>(x1) > static_cast<u32>(d->right))
            x1 -= 1;
        // A span list from elsewhere is held to the clip rectangle.
        x0 = std::max(x0, d->left);
        x1 = std::min(x1, d->right);
        const i32 row = list->lastRow - d->rowsLeft + 1;
        if (x1 >= x0 && row >= d->top && row <= d->bottom) {
            d->sourceU = static_cast<i32>(static_cast<u32>(d->sourceRowUV[0]) +
                                          static_cast<u32>(x0) * static_cast<u32>(d->stepUX));
            d->sourceV = static_cast<i32>(static_cast<u32>(d->sourceRowUV[1]) +
                                          static_cast<u32>(x0) * static_cast<u32>(d->stepVX));
            u8* target = d->targetRow + x0 * bytesPerPixel;
            u8* depth = d->depthRow == nullptr ? nullptr : d->depthRow + 4 * i64{x0};
            const u32 n = static_cast<u32>(x1 - x0 + 1);
            d->entries.SampleSpan(d, n, nullptr, target, depth);
            d->entries.ApplySpanColour(d, n);
            d->entries.WriteSpan(d, n, d->spanBuffer, target, depth);
        }
        d->sourceRowUV[0] =
            static_cast<i32>(static_cast<u32>(d->sourceRowUV[0]) + static_cast<u32>(d->stepUY));
        d->sourceRowUV[1] =
            static_cast<i32>(static_cast<u32>(d->sourceRowUV[1]) + static_cast<u32>(d->stepVY));
        d->sourceU = d->sourceRowUV[0];
        d->sourceV = d->sourceRowUV[1];
        d->targetRow += d->targetView.pitch;
        if (d->depthRow != nullptr)
            d->depthRow += d->depthView.pitch;
    }
    return 0;
}

i32 e3dTransferConvert(E3DImageDevice* d) {
    return e3dConvertImageFormat(&d->targetView, &d->sourceView, 0);
}

}  // extern "C"
