// The row procedures and the paint buffer's three row painters.
#include "raster/buffer/paint_procedures.h"

#include <algorithm>

namespace ZerovaGL {

// Rows are handed to workers and painted here, for direct copies and for span lists alike.
// NextWork stores a row's addresses in the worker and DoWork paints that row, with pipeline and
// state shared by all workers. Testing for a next row and advancing to it are separate steps, so
// NextWork calls must not overlap. RunRows drives both, alone or through Execute, and the painters
// below build the procedure as a local, so painting must end before RunRows returns.
bool ZGLRectProcedure::NextWork(void* parameter) {
    if (next_ >= rows_.rows)
        return false;
    auto* worker = static_cast<ZGLPaintWorker*>(parameter);
    const std::ptrdiff_t row = next_++;
    worker->targetRow = rows_.targetRow + row * rows_.targetPitch;
    worker->zRow = rows_.zRow ? rows_.zRow + row * rows_.zPitch : nullptr;
    worker->sourceRow = rows_.sourceRow + row * rows_.sourcePitch;
    return true;
}

void ZGLPaintBuffer::PaintRectSimpleProc::DoWork(void* parameter) {
    auto* worker = static_cast<ZGLPaintWorker*>(parameter);
    // The blend works on the rows themselves, so this is for calls where PrepareSpanPipeline found
    // no need for the generic path.
    pipeline_.blend(state_, reinterpret_cast<u32*>(worker->targetRow),
                    reinterpret_cast<float*>(worker->zRow),
                    reinterpret_cast<const u32*>(worker->sourceRow), rows_.width);
}

void ZGLPaintBuffer::PaintRectGenericProc::DoWork(void* parameter) {
    auto* worker = static_cast<ZGLPaintWorker*>(parameter);
    zglPaintGenericRow(pipeline_, state_, *worker, worker->targetRow, worker->zRow,
                       worker->sourceRow, rows_.width);
}

bool ZGLPaintBuffer::PaintTransformedGenericProc::NextWork(void* parameter) {
    auto* worker = static_cast<ZGLPaintWorker*>(parameter);
    // Rows that cover no pixel are passed over; the clip holds every row
    // inside the view port.
    for (; next_ <= list_.bottom; ++next_) {
        const ZGLPaintSpanRecord& record = list_.Row(next_);
        // Edges are 16.16 and the right one is exclusive. From 1.5 (98304) to 4.0 (262144) this
        // gives pixels 2 to 3, and a shape starting at 4.0 begins with pixel 4, so neighbours
        // neither overlap nor leave a gap.
        const i32 first = std::max((record.left + 0xFFFF) >> 16, clip_.left);
        const i32 last = std::min((record.right - 1) >> 16, clip_.right);
        if (last < first || next_ < clip_.top || next_ > clip_.bottom)
            continue;
        // Advanced here because the return skips the loop's own increment; otherwise the same row
        // would be handed out again.
        const std::ptrdiff_t y = next_++;
        worker->firstPixel = first;
        worker->lastPixel = last;
        worker->row = static_cast<i32>(y);
        worker->targetRow = targetOrigin_ + y * targetPitch_;
        worker->zRow = zOrigin_ ? zOrigin_ + y * zPitch_ : nullptr;
        return true;
    }
    return false;
}

void ZGLPaintBuffer::PaintTransformedGenericProc::DoWork(void* parameter) {
    auto* worker = static_cast<ZGLPaintWorker*>(parameter);
    // The row pointers address pixel 0 of the row, and firstPixel and lastPixel, both inclusive,
    // pick the part to paint.
    zglPaintSpanRow(pipeline_, state_, *worker, worker->targetRow, worker->zRow, worker->firstPixel,
                    worker->lastPixel, worker->row);
}

void ZGLPaintBuffer::RunRows(ZGLRowProcedure& procedure, u64 pixels) {
    // 128 x 128 is 16384 pixels and goes to the workers, 127 x 128 stays on this thread. The first
    // worker's storage is used even when the worker count is 0.
    if (pixels < kParallelPixels || workerCount < 2) {
        while (procedure.NextWork(&workers[0]))
            procedure.DoWork(&workers[0]);
        return;
    }
    void* parts[kMaxWorkers];
    for (u32 i = 0; i < workerCount; ++i)
        parts[i] = &workers[i];
    procedure.Execute(parts, workerCount);
}

ZGLRectRows ZGLPaintBuffer::RectRows() const {
    // targetRow, zRow and the source size must already be set by DrawDirect.
    return {targetRow,
            targetInfo.pitchLine,
            zRow,
            zInfo.pitchLine,
            state.sourceOrigin,
            state.source.pitchLine,
            state.source.height,
            static_cast<u32>(state.source.width)};
}

void ZGLPaintBuffer::PaintRectSimple() {
    const ZGLRectRows rows = RectRows();
    PaintRectSimpleProc procedure(pipeline, state, rows);
    // Multiplied in 64 bits, since 65536 x 65536 would wrap to 0 in 32.
    RunRows(procedure, u64{rows.width} * static_cast<u32>(rows.rows));
}

void ZGLPaintBuffer::PaintRectGeneric() {
    const ZGLRectRows rows = RectRows();
    PaintRectGenericProc procedure(pipeline, state, rows);
    RunRows(procedure, u64{rows.width} * static_cast<u32>(rows.rows));
}

void ZGLPaintBuffer::PaintTransformedGeneric() {
    const ZGLPaintSpanList& list = *SpanList();
    PaintTransformedGenericProc procedure(pipeline, state, list, ViewClip(), targetOrigin,
                                          targetInfo.pitchLine, zOrigin, zInfo.pitchLine);
    // A negative total cast directly would look huge and start the workers, so it counts as 0.
    RunRows(procedure, list.total > 0 ? static_cast<u64>(list.total) : 0);
}

}  // namespace ZerovaGL
