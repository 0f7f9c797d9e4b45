/*
 * Runs one row of pixels through the stages of a pipeline on a worker's scratch lines. Direct
 * copies and span rows differ only in how they fill line A; both then join in zglPaintPreparedRow,
 * which filters and blends that line into the target. No stage checks a length, so Prepare must
 * have sized the lines for at least the row's pixel count.
 */
#include "raster/buffer/span_pipeline.h"

#include <algorithm>
#include <new>

namespace ZerovaGL {

// When all kMaxFilters slots are taken the filter is dropped and the list stays as it was;
// AppendFilter does the same.
void ZGLSpanPipeline::PrependFilter(ZGLSpanFilter filter) {
    if (filterCount == kMaxFilters)
        return;
    // Source and destination overlap by all but one slot, so the copy runs from the back; a
    // forward copy would repeat the first filter through the list.
    std::copy_backward(filters, filters + filterCount, filters + filterCount + 1);
    filters[0] = filter;
    ++filterCount;
}

void ZGLSpanPipeline::AppendFilter(ZGLSpanFilter filter) {
    if (filterCount < kMaxFilters)
        filters[filterCount++] = filter;
}

bool ZGLPaintWorker::Prepare(u32 width) {
    try {
        scratch.assign(width, 0);
        lineA.assign(width, 0);
        lineB.assign(width, 0);
        lineC.assign(width, 0);
    } catch (const std::bad_alloc&) {
        // An earlier line may already have grown when a later one fails, so all are given back.
        Release();
        return false;
    }
    return true;
}

void ZGLPaintWorker::Release() {
    // Swapping with an empty temporary returns the memory, whereas clear() would keep the
    // capacity.
    std::vector<u32>().swap(scratch);
    std::vector<u32>().swap(lineA);
    std::vector<u32>().swap(lineB);
    std::vector<float>().swap(lineC);
}

void zglPaintPreparedRow(const ZGLSpanPipeline& p, const ZGLSpanState& state,
                         ZGLPaintWorker& worker, u8* targetRow, u8* zRow, u32 count) {
    u32* src = worker.lineA.data();
    if (p.colourSpaceConverter)
        p.colourSpaceConverter(src, src, count);
    u32* dst = reinterpret_cast<u32*>(targetRow);
    // Without a reader the blend works directly in the target row; with one it works on line B,
    // which reaches the target through the writer below.
    if (p.targetReader) {
        dst = worker.lineB.data();
        p.targetReader(dst, targetRow, count);
    }
    float* z = reinterpret_cast<float*>(zRow);
    // Depth that the blend or z step writes then lands in line C, which is never copied back, so
    // the z row stays unchanged.
    if (p.zReader && zRow) {
        z = worker.lineC.data();
        p.zReader(z, zRow, count);
    }
    for (u32 i = 0; i < p.filterCount; ++i)
        p.filters[i](state, src, count);
    if (p.zStep)
        p.zStep(state, p.blend, dst, z, src, count, worker.scratch.data());
    else
        p.blend(state, dst, z, src, count);
    if (p.targetWriter)
        p.targetWriter(targetRow, dst, count);
}

void zglPaintGenericRow(const ZGLSpanPipeline& p, const ZGLSpanState& state, ZGLPaintWorker& worker,
                        u8* targetRow, u8* zRow, const u8* sourceRow, u32 count) {
    p.sourceLineConverter(worker.lineA.data(), sourceRow, count);
    zglPaintPreparedRow(p, state, worker, targetRow, zRow, count);
}

void zglPaintSpanRow(const ZGLSpanPipeline& p, const ZGLSpanState& state, ZGLPaintWorker& worker,
                     u8* targetRow, u8* zRow, i32 first, i32 last, i32 y) {
    // `last` is inclusive: pixels 3 to 7 are 5 pixels.
    const u32 count = static_cast<u32>(last - first + 1);
    p.spanSource(state, worker.lineA.data(), first, y, count,
                 reinterpret_cast<u8*>(worker.scratch.data()));
    // Both row pointers stand at pixel 0 and are moved to `first` here, the z row by 4 bytes an
    // entry. A null z row must stay null, because the prepared row tests it.
    zglPaintPreparedRow(p, state, worker,
                        targetRow + static_cast<std::ptrdiff_t>(first) * p.targetPitchPixel,
                        zRow ? zRow + 4 * static_cast<std::ptrdiff_t>(first) : nullptr, count);
}

}  // namespace ZerovaGL
