// The per-triangle half of the software renderer: choosing a chain of pixel
// routines for a job's material, setting a triangle up (near-plane
// clipping, projection, scan conversion, perspective-correct plane
// equations), handing its rows out to the threads that draw, and the pixel
// routines themselves. Everything works on one row (span) at a time in a
// thread's own S3DSoftwareSpanContext.
//
// The renderer calls, per job: S3DChoosePipeline; per triangle:
// S3DSetupTriangle into one of its two records; per row, from any number of
// threads: S3DNextRow then S3DDrawRow. Rows of one record are handed out
// under the record's spin lock and never overlap, so drawing needs no lock.
#pragma once

#include <atomic>
#include <cstddef>
#include <vector>

#include "base/types.h"
#include "pixel/image_buffer.h"
#include "render3d/color3d.h"

namespace ZerovaGL {

class S3DMaterial;
class ZGLImageObject;
struct S3DSoftwareTriangleSetup;
struct S3DSoftwareSpanContext;

// One submitted triangle list, in camera space, as the rasteriser reads it.
struct S3DSoftwareJob {
    S3DSoftwareJob* next = nullptr;
    u32 triangleCount = 0;
    S3DMaterial* material = nullptr;            // not owned
    u32 opacity = 256;                          // 256 - transparency
    const float* positions = nullptr;           // 4 floats a vertex
    const float* normals = nullptr;             // 4 floats a vertex
    const float* textureCoordinates = nullptr;  // (u, v) texel units, or null
    const S3DColor* colours = nullptr;          // lit vertex colours, or null
    const u32* indices = nullptr;               // three a triangle
    u32 vertexCount = 0;                        // indices at or past it make their triangle skipped
};

// What the rasteriser draws into: the target and depth rows, the clip
// rectangle and the projection.
struct S3DSoftwareRasterTarget {
    u8* targetBase = nullptr;  // pixel (0, 0), 32-bit pixels
    std::ptrdiff_t targetPitch = 0;
    u8* depthBase = nullptr;  // pixel (0, 0) of the float z-buffer, or null
    std::ptrdiff_t depthPitch = 0;
    ZGLRect clip;  // inclusive; rows and columns that may be drawn
    float centerX = 0;
    float centerY = 0;
    float focalLength = 1;  // projection distance x screen scale
    float nearClip = 1;     // camera-space depth of the near plane
};

// The locked texture of a textured job.
struct S3DSoftwareTexture {
    u32 formatFlags = 0;
    i32 width = 0;
    i32 height = 0;
    std::ptrdiff_t pitch = 0;  // bytes
    const u8* pixels = nullptr;
};

// Keeps one image locked for reading while consecutive jobs use it.
class S3DSoftwareTextureLock {
public:
    S3DSoftwareTextureLock() = default;
    ~S3DSoftwareTextureLock() { Release(); }
    S3DSoftwareTextureLock(const S3DSoftwareTextureLock&) = delete;
    S3DSoftwareTextureLock& operator=(const S3DSoftwareTextureLock&) = delete;

    // Locks `image` (releasing another one first). False, with nothing
    // locked, when the image does not lock or is not 32-bit pixels.
    bool Lock(ZGLImageObject* image);
    void Release();
    ZGLImageObject* Image() const { return image_; }
    const S3DSoftwareTexture& Description() const { return texture_; }

private:
    ZGLImageObject* image_ = nullptr;
    S3DSoftwareTexture texture_;
};

using S3DSoftwareFirstStage = void (*)(const S3DSoftwareTriangleSetup& record,
                                       S3DSoftwareSpanContext& context);
using S3DSoftwareTextureStage = void (*)(const S3DSoftwareTriangleSetup& record,
                                         S3DSoftwareSpanContext& context);
using S3DSoftwareSpanStage = void (*)(S3DSoftwareSpanContext& context);
using S3DSoftwareWriter = void (*)(S3DSoftwareSpanContext& context);

// A job's chain of pixel routines. The chain runs from the outermost stage
// inwards: opacity, colour, format, texture; an untextured job has the
// untextured stage alone, wrapped only by the opacity stage.
struct S3DSoftwarePixelPipeline {
    S3DSoftwareFirstStage first = nullptr;
    S3DSoftwareSpanStage colour = nullptr;      // per-pixel vertex colours, or null
    S3DSoftwareTextureStage texture = nullptr;  // null: untextured
    S3DSoftwareSpanStage format = nullptr;      // alpha fill / red-blue swap, or null
    S3DSoftwareWriter writer = nullptr;
    u32 opacity = 256;
    u64 materialFlags = 0;
    S3DSoftwareTexture textureDescription;
};

// One thread's row: the span arrays and the values the stages start from.
struct S3DSoftwareSpanContext {
    std::vector<u32> colourSpan;
    std::vector<S3DColor> colourTransformSpan;
    std::vector<float> depthSpan;
    u8* targetPointer = nullptr;
    u8* depthPointer = nullptr;  // null without z-buffer
    i32 spanStartX = 0;          // 16.16
    i32 spanEndX = 0;            // 16.16
    S3DColor startColour;
    S3DColor endColour;
    u32 spanLength = 0;
    float rayX = 0;
    float rayY = 0;
    float rayZ = 0;
    float denominator = 0;
    bool hasUnreachable = false;  // a pixel of the span had a zero denominator

    // Sizes the span arrays for rows of up to `width` pixels.
    void SizeSpans(u32 width);
};

// A set-up triangle whose rows are handed out to the drawing threads.
struct S3DSoftwareTriangleSetup {
    std::atomic<u8> holdsRows{0};
    S3DSoftwarePixelPipeline pipeline;
    std::vector<u8> rowBuffer;  // a ZGLPaintSpanList
    float centerX = 0;
    float centerY = 0;
    float focalLength = 1;
    float origin[3] = {};  // camera-space point of texture coordinate (0, 0)
    float gradientU[3] = {};
    float gradientV[3] = {};
    float normal[3] = {};     // plane normal n
    float planeConstant = 0;  // k = n . (a point of the plane)
    float rowDenominator = 0;
    float columnVector[3] = {};
    float rowVector[3] = {};
    float columnOffset = 0;
    float rowOffset = 0;
    i32 currentRow = 0;
    u8* targetRow = nullptr;
    u8* depthRow = nullptr;
    std::ptrdiff_t targetPitch = 0;
    std::ptrdiff_t depthPitch = 0;
    std::atomic<i32> users{0};
    std::atomic<i32> rowLock{0};

    // Sizes the row buffer for a clip rectangle of `rows` rows.
    void SizeRows(i32 rows);
};

// Fills `pipeline` for the job's material: its stages, opacity, material
// flags and (locking the texture through `lock`) the texture description.
// False drops the job.
bool S3DChoosePipeline(S3DSoftwarePixelPipeline& pipeline, S3DSoftwareTextureLock& lock,
                       const S3DSoftwareJob& job, bool hasDepthBuffer);

// Sets up triangle `index` of the job into `record`; true when it covers at
// least one row. Triangles past the count, with an index past the vertex
// count, nearer than the near plane or outside the clip give false.
bool S3DSetupTriangle(S3DSoftwareTriangleSetup& record, const S3DSoftwarePixelPipeline& pipeline,
                      const S3DSoftwareRasterTarget& target, const S3DSoftwareJob& job, u32 index);

// Takes the record's next non-empty row into `context`; false when the
// record has no rows left (and then clears its holds-rows flag).
bool S3DNextRow(S3DSoftwareTriangleSetup& record, S3DSoftwareSpanContext& context);

// Runs the record's first stage and writer on the row `context` holds.
void S3DDrawRow(const S3DSoftwareTriangleSetup& record, S3DSoftwareSpanContext& context);

// Takes and draws one row of the record, counted in its users while it
// does; false when the record had no row left.
bool S3DDrawNextRow(S3DSoftwareTriangleSetup& record, S3DSoftwareSpanContext& context);

// Every byte of both words multiplied by factor x 256 (truncated toward
// zero), shifted right by 8.
S3DColor S3DColorScale(const S3DColor& colour, float factor);

// Per-pixel colour transformations across the context's span, interpolated
// in screen space from its start to its end colour.
void S3DSpanColourInterpolate(S3DSoftwareSpanContext& context);

// Applies per-pixel colour transformations to `n` textured pixels.
void S3DColorTransformPixels(u32* pixels, const S3DColor* transformations, u32 n);

}  // namespace ZerovaGL
