// The paint buffer's row procedures. Each hands out its rows one at a time
// (NextWork, under the procedure's lock) and paints a row with the scratch
// lines of the worker that took it (DoWork). Run serially they paint the
// rows in order on worker 0; as SSystem::SParallelProcedure parts they
// share the rows among the workers, and the result is the same bytes.
#pragma once

#include "raster/buffer/paint_buffer.h"
#include "runtime/thread/procedure_parallel.h"

namespace ZerovaGL {

class ZGLRowProcedure : public SSystem::SParallelProcedure {
public:
    // Copies the functions and tables of the call: workers read them while
    // the paint buffer may not change.
    ZGLRowProcedure(const ZGLSpanPipeline& pipeline, const ZGLSpanState& state)
        : pipeline_(pipeline), state_(state) {}

protected:
    const ZGLSpanPipeline pipeline_;
    const ZGLSpanState& state_;
};

// Rows of a rectangle: target, z and source rows step by their pitches.
struct ZGLRectRows {
    u8* targetRow;
    std::ptrdiff_t targetPitch;
    u8* zRow;
    std::ptrdiff_t zPitch;
    const u8* sourceRow;
    std::ptrdiff_t sourcePitch;
    i32 rows;
    u32 width;
};

class ZGLRectProcedure : public ZGLRowProcedure {
public:
    ZGLRectProcedure(const ZGLSpanPipeline& pipeline, const ZGLSpanState& state,
                     const ZGLRectRows& rows)
        : ZGLRowProcedure(pipeline, state), rows_(rows) {}
    [[nodiscard]] bool NextWork(void* parameter) override;

protected:
    ZGLRectRows rows_;
    i32 next_ = 0;
};

class ZGLPaintBuffer::PaintRectSimpleProc : public ZGLRectProcedure {
public:
    using ZGLRectProcedure::ZGLRectProcedure;
    void DoWork(void* parameter) override;
};

class ZGLPaintBuffer::PaintRectGenericProc : public ZGLRectProcedure {
public:
    using ZGLRectProcedure::ZGLRectProcedure;
    void DoWork(void* parameter) override;
};

class ZGLPaintBuffer::PaintTransformedGenericProc : public ZGLRowProcedure {
public:
    PaintTransformedGenericProc(const ZGLSpanPipeline& pipeline, const ZGLSpanState& state,
                                const ZGLPaintSpanList& list, const ZGLRect& clip, u8* targetOrigin,
                                std::ptrdiff_t targetPitch, u8* zOrigin, std::ptrdiff_t zPitch)
        : ZGLRowProcedure(pipeline, state),
          list_(list),
          clip_(clip),
          targetOrigin_(targetOrigin),
          targetPitch_(targetPitch),
          zOrigin_(zOrigin),
          zPitch_(zPitch),
          next_(list.top) {}
    [[nodiscard]] bool NextWork(void* parameter) override;
    void DoWork(void* parameter) override;

private:
    const ZGLPaintSpanList& list_;
    const ZGLRect clip_;
    u8* const targetOrigin_;
    const std::ptrdiff_t targetPitch_;
    u8* const zOrigin_;
    const std::ptrdiff_t zPitch_;
    i32 next_;
};

}  // namespace ZerovaGL
