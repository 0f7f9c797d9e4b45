// The functions one drawing call of the paint buffer runs per row, chosen
// once per call, and the row painters that run them. A row passes through:
// the span source (transformed draws and fills) or the source line
// converter (direct copies) into line A, the colour-space converter, the
// filters, the blend (behind the z step when a paint function is depth
// tested) and, for targets of another pixel size, the target reader and
// writer around it.
#pragma once

#include <vector>

#include "pixel/pixel_convert.h"
#include "raster/span/span_state.h"

namespace ZerovaGL {

struct ZGLSpanPipeline {
    static constexpr u32 kMaxFilters = 5;

    ZGLSpanSource spanSource = nullptr;
    ZGLPixelLineFunction colourSpaceConverter = nullptr;
    ZGLPixelLineFunction sourceLineConverter = nullptr;
    ZGLPixelLineFunction targetReader = nullptr;
    ZGLPixelLineFunction zReader = nullptr;
    ZGLPixelLineFunction targetWriter = nullptr;
    // Run in order; a filter that "becomes the first" is put in front.
    ZGLSpanFilter filters[kMaxFilters] = {};
    u32 filterCount = 0;
    ZGLSpanBlend blend = nullptr;
    ZGLSpanZStep zStep = nullptr;
    // Bytes from one target pixel to the next.
    i32 targetPitchPixel = 4;

    void Clear() { *this = ZGLSpanPipeline(); }
    void PrependFilter(ZGLSpanFilter filter);
    void AppendFilter(ZGLSpanFilter filter);
};

// One worker's scratch lines (view-port width each) and its current job.
struct ZGLPaintWorker {
    std::vector<u32> scratch;  // the byte line of the 8/16-bit samplers; the z step's copy
    std::vector<u32> lineA;    // source pixels
    std::vector<u32> lineB;    // destination pixels of a target that is not 32-bit
    std::vector<float> lineC;  // depth entries that must not be written

    // Current job: rectangle procedures use the three row pointers; the
    // span procedure also the pixel range and row index.
    u8* targetRow = nullptr;
    u8* zRow = nullptr;
    const u8* sourceRow = nullptr;
    i32 firstPixel = 0;
    i32 lastPixel = 0;
    i32 row = 0;

    // Sizes the lines for `width` pixels; false when memory runs out.
    [[nodiscard]] bool Prepare(u32 width);
    void Release();
};

// Steps 2 to 8 of a row whose source pixels are already in line A.
void zglPaintPreparedRow(const ZGLSpanPipeline& pipeline, const ZGLSpanState& state,
                         ZGLPaintWorker& worker, u8* targetRow, u8* zRow, u32 count);
// A row of a direct copy through the whole pipeline (source row -> line A).
void zglPaintGenericRow(const ZGLSpanPipeline& pipeline, const ZGLSpanState& state,
                        ZGLPaintWorker& worker, u8* targetRow, u8* zRow, const u8* sourceRow,
                        u32 count);
// A span row: the span source for pixels first..last of row y, then the rest.
void zglPaintSpanRow(const ZGLSpanPipeline& pipeline, const ZGLSpanState& state,
                     ZGLPaintWorker& worker, u8* targetRow, u8* zRow, i32 first, i32 last, i32 y);

}  // namespace ZerovaGL
