// ZGLPaintBuffer: the software painter behind every 2-D paint context. It
// keeps the target (and z-buffer) locked while attached, turns each drawing
// call into rows of pixels and runs every row through a pipeline of span
// functions chosen once per call. Rows are painted by the calling thread,
// or handed out one at a time to up to four workers when a call covers at
// least 16384 pixels.
#pragma once

#include <vector>

#include "raster/buffer/span_pipeline.h"
#include "raster/paint/draw_context_interface.h"
#include "raster/paint/paint_parameter_context.h"
#include "raster/scan/paint_span_list.h"
#include "raster/span/span_state.h"

namespace ZerovaGL {

class ZGLRowProcedure;
struct ZGLRectRows;

class ZGLPaintBuffer : public ZGLPaintParameterContext, public ZGLDrawContextInterface {
public:
    static const NBXClassInfo classInfo;
    const NBXClassInfo* GetClassInfo() const override { return &classInfo; }
    const char* GetClassName() const override { return classInfo.className; }
    bool IsKindOf(const NBXClassInfo* record) const override;
    // The draw interface's record yields the second-base sub-object.
    void* DynamicCast(const NBXClassInfo* record) override;
    using ZGLPaintParameterContext::operator new;
    using ZGLPaintParameterContext::operator delete;

    static constexpr u32 kMaxWorkers = 4;
    // Below this many pixels a call runs on the calling thread alone.
    static constexpr u64 kParallelPixels = 0x4000;
    // Most vertices a shaped DrawImage takes (3 beyond).
    static constexpr u32 kMaxShapeVertices = 1u << 20;

    ZGLPaintBuffer();
    ~ZGLPaintBuffer() override;
    ZGLPaintBuffer(const ZGLPaintBuffer&) = delete;
    ZGLPaintBuffer& operator=(const ZGLPaintBuffer&) = delete;

    // ---- paint context ----
    // Locks the target (and z-buffer) for the whole time they stay
    // attached; 1 when a lock fails or the z-buffer is smaller than the
    // target (nothing stays locked then).
    [[nodiscard]] NBXError AttachTargetImage(ZGLImageObject* target, ZGLImageObject* zbuffer,
                                             const Rect* view) override;
    [[nodiscard]] NBXError DetachTargetImage() override;
    [[nodiscard]] NBXError FillClearTarget(u32 argb, u64 flags) override;
    [[nodiscard]] NBXError FillRectangle(i32 x, i32 y, i32 width, i32 height, u32 argb, double z,
                                         i32 flags) override;
    [[nodiscard]] NBXError FillPolygon(const float* points, u32 count, u32 argb, double z,
                                       i32 flags) override;
    [[nodiscard]] NBXError DrawImage(const ZGLPaintParameter* param, ZGLImageObject* source,
                                     const Rect* sourceClip) override;
    // Publishes what was written (FlushBuffer with 2, else 0); the buffers
    // stay locked.
    [[nodiscard]] NBXError Flush() override;
    [[nodiscard]] NBXError Finish() override;

    // ---- draw interface ----
    [[nodiscard]] NBXError DrawThinLines(const float* points, u32 lineCount, u32 argb, double z,
                                         i32 flags) override;
    void ResetGradient() override;
    [[nodiscard]] NBXError SetLinearGradient(float x0, float y0, float x1, float y1,
                                             const u32* colours, u32 count) override;
    [[nodiscard]] NBXError SetConicalGradient(float cx, float cy, float startAngle,
                                              const u32* colours, u32 count) override;

    // At most `count` (1..4) workers from the next attach on; the machine's
    // processor count still limits them.
    void LimitWorkers(u32 count);
    u32 GetWorkerCount() const { return workerCount; }

    // Chooses the functions of a call; true when the generic procedure is
    // needed (conversions, filters, depth tests).
    [[nodiscard]] bool PrepareSpanPipeline(u32 flags, const ZGLImageBufferInfo& source,
                                           ZGLImageObject* sourceObject, u32 transparency, float z,
                                           u32 colourParameter);
    // The functions the last PrepareSpanPipeline chose.
    const ZGLSpanPipeline& Pipeline() const { return pipeline; }
    const ZGLSpanState& SpanState() const { return state; }

    // The parallel row procedures (paint_procedures.h).
    class PaintRectSimpleProc;
    class PaintRectGenericProc;
    class PaintTransformedGenericProc;

protected:
    // For renderers that draw into the locked target themselves: pixel
    // (0, 0) of the target and of the z-buffer (null when not locked) and
    // their descriptions (pitches in bytes).
    u8* TargetOrigin() const { return targetOrigin; }
    const ZGLImageBufferInfo& TargetInfo() const { return targetInfo; }
    u8* ZBufferOrigin() const { return zOrigin; }
    const ZGLImageBufferInfo& ZBufferInfo() const { return zInfo; }
    // The view port as an inclusive rectangle: what drawing may touch.
    ZGLRect ViewClip() const;
    // Such drawing happened: the next flush publishes target and z-buffer.
    void MarkTargetWritten() { targetWritten = zWritten = true; }

private:
    // Runs a row procedure on the calling thread, or on the workers when
    // the call covers enough pixels.
    void RunRows(ZGLRowProcedure& procedure, u64 pixels);
    // Rows of (source width x source height) pixels from the target row,
    // z row and source origin.
    void PaintRectSimple();
    // The rows of the current direct copy.
    ZGLRectRows RectRows() const;
    void PaintRectGeneric();
    // The rows of the current span list.
    void PaintTransformedGeneric();

    void ReleaseLocks();
    // The fill and line set-up shared by FillPolygon and DrawThinLines.
    void PrepareFill(u32 argb, i32 flags);
    // Maps points through the top transformation into the work points.
    const float* MapPoints(const float* points, u32 count, const ZGLAffine* affine);
    ZGLPaintSpanList* SpanList() {
        return reinterpret_cast<ZGLPaintSpanList*>(spanListBytes.data());
    }
    [[nodiscard]] NBXError DrawTransformed(const ZGLPaintParameter& param, ZGLImageObject* source,
                                           const Rect* sourceClip, const ZGLAffine& mapping,
                                           bool smooth, bool shaped);
    [[nodiscard]] NBXError DrawDirect(ZGLImageObject* source, const Rect* sourceClip,
                                      const ZGLAffine& mapping, bool generic);

    ZGLImageBufferInfo targetInfo;
    ZGLImageBufferInfo zInfo;
    u8* targetOrigin = nullptr;
    u8* zOrigin = nullptr;
    bool targetWritten = false;
    bool zWritten = false;
    u8* targetRow = nullptr;
    u8* zRow = nullptr;
    ZGLImageObject* lockedTarget = nullptr;
    ZGLImageObject* lockedZBuffer = nullptr;

    std::vector<float> workPoints;
    std::vector<u64> spanListBytes;  // 8-byte aligned ZGLPaintSpanList
    i32 colourMode = 0;              // 0 solid, 1 linear, 2 conical

    u32 workerLimit = kMaxWorkers;
    u32 workerCount = 0;
    ZGLPaintWorker workers[kMaxWorkers];

    ZGLSpanState state;
    ZGLSpanPipeline pipeline;
};

}  // namespace ZerovaGL
