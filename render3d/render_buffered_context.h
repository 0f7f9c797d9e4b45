// S3DRenderBufferedContext: a render context that draws nothing itself.
// 3-D submissions and the 2-D paint operations are recorded into sorting
// render buffers, one per parallax view (-1, 0, 1); a derived renderer
// replays them into a real renderer at flush time, after each view's clear
// request. Sorting draws opaque primitives first and transparent ones back
// to front; the per-view buffers let one recording serve a stereo pair.
//
// Recording runs on the owning thread; switching views, replay's reading
// of the view records, ClearRecorded and HasNothingRecorded take the
// process critical section.
#pragma once

#include "render3d/material.h"
#include "render3d/mesh_generators.h"
#include "render3d/render_buffer.h"
#include "render3d/render_parameter_context.h"

namespace ZerovaGL {

class S3DRenderBufferedContext : public S3DRenderParameterContext {
public:
    static const NBXClassInfo classInfo;
    const NBXClassInfo* GetClassInfo() const override { return &classInfo; }
    const char* GetClassName() const override { return classInfo.className; }
    bool IsKindOf(const NBXClassInfo* record) const override;
    void* DynamicCast(const NBXClassInfo* record) override;

    struct ViewRecord {
        S3DRenderBuffer* buffer = nullptr;  // owned; made on first selection
        bool clearRequested = false;
        u32 clearColour = 0;
        u32 clearArguments[2] = {};  // the clear's flags, low and high word
    };

    S3DRenderBufferedContext();
    ~S3DRenderBufferedContext() override;

    // On the current buffer's stack and on the context's; Pop answers 1
    // when the context's stack is empty.
    [[nodiscard]] NBXError PushTransformation() override;
    [[nodiscard]] NBXError PopTransformation() override;
    [[nodiscard]] NBXError ResetTransformation() override;

    // 1 without a current view; else drops what the view recorded and
    // keeps the request for the replay.
    [[nodiscard]] NBXError FillClearTarget(u32 argb, u64 flags) override;
    // The rectangle's four corners as a polygon.
    [[nodiscard]] NBXError FillRectangle(i32 x, i32 y, i32 width, i32 height, u32 argb, double z,
                                         i32 flags) override;
    // 3 for fewer than 3 points; flags 0x4 depth-tested overlay, 0x2 the
    // z-buffered polygon, else the overlay; 0x100 keeps the batch open.
    [[nodiscard]] NBXError FillPolygon(const float* points, u32 count, u32 argb, double z,
                                       i32 flags) override;
    // 1 for an image without a rectangle or material.
    [[nodiscard]] NBXError DrawImage(const ZGLPaintParameter* param, ZGLImageObject* image,
                                     const Rect* sourceClip) override;
    // 3 for zero columns or rows, no points, no image or no current buffer.
    [[nodiscard]] NBXError DrawMesh(const float* dstMesh, const float* srcMesh, u32 columns,
                                    u32 rows, const ZGLPaintParameter* param, ZGLImageObject* image,
                                    const Rect* sourceClip) override;
    // Closes the current buffer's sort batch; replaying is the derived
    // renderer's.
    [[nodiscard]] NBXError Flush() override;
    [[nodiscard]] NBXError Finish() override { return 0; }

    void SetCamera(const S3DMatrix* rotation, const S3DVector* position) override;
    void GetRenderingCapacity(S3DRenderingCapacity* out) override;
    // 1, nothing changed, for a view other than -1, 0 and 1.
    [[nodiscard]] NBXError SelectParallaxView(i32 view) override;
    [[nodiscard]] NBXError SetRenderingBufferSize(i32 size) override;

    [[nodiscard]] NBXError AddMatrixTransformation(const S3DMatrix* m, const S3DVector* t,
                                                   const S3DColor* colour,
                                                   u32 transparency) override;
    [[nodiscard]] NBXError SetMatrixTransformation(const S3DMatrix* m, const S3DVector* t,
                                                   const S3DColor* colour,
                                                   u32 transparency) override;
    // To the current buffer; 1 without one.
    [[nodiscard]] NBXError SetTaggedData(const char16_t* name, u32 type, const void* values,
                                         u32 count) override;
    [[nodiscard]] NBXError AddIndexedTriangleList(S3DMaterial* material, u32 flags,
                                                  u32 triangleCount, u32 vertexCount,
                                                  const float* positions, const float* normals,
                                                  const float* uvs, const S3DColor* colours,
                                                  const u32* indices) override;
    [[nodiscard]] NBXError AddTriangleStrip(S3DMaterial* material, u32 flags, u32 triangleCount,
                                            const float* positions, const float* normals,
                                            const float* uvs, const S3DColor* colours) override;
    [[nodiscard]] NBXError AddVertexBuffer(S3DMaterial* material, u32 flags,
                                           S3DVertexBufferInterface* source, u32 first,
                                           i32 end) override;

    // Draws the recorded views into the target: without stereo content the
    // clear of view -1 and its buffer; otherwise for each eye the clear of
    // view -1 (or of the eye), view -1 seen from the eye, then the eye's
    // own buffer; the target's view and camera are restored after.
    [[nodiscard]] NBXError ReplayRecorded(S3DRenderContextInterface* target);
    // Empties every view, drops the clear requests and deletes the owned
    // objects.
    void ClearRecorded();
    bool HasNothingRecorded();
    // A fresh buffer for view -1, the others deleted, the selected view's
    // record current again.
    void ResetViews();

    // The record of a view (-1, 0, 1), for derived renderers and tests.
    const ViewRecord& GetViewRecord(i32 view) const { return views[view + 1]; }
    S3DRenderBuffer* GetCurrentBuffer() const { return currentBuffer; }
    const S3DMaterial& PolygonMaterial() const { return polygonMaterial; }
    const S3DMaterial& OverlayMaterial() const { return overlayMaterial; }
    const S3DMaterial& DepthTestedOverlayMaterial() const { return depthOverlayMaterial; }

protected:
    // A new, empty buffer (null without memory); derived classes may make
    // another kind.
    virtual S3DRenderBuffer* CreateRenderBuffer();

private:
    // Makes the view's buffer current (made, sorting on, when missing).
    void MakeCurrent(i32 view);
    // The paint transformation of an image on the current buffer.
    void SetImageTransformation(const ZGLPaintParameter& param);
    // The material of an image for the paint parameter's flags, and the
    // texture rectangle drawn: the image's own, moved and resized by the
    // source rectangle when one is given.
    static S3DMaterial* ImageMaterial(ZGLImageObject* image, const Rect* sourceClip, u32 flags,
                                      Rect* rect);
    // Submits the work arrays' fan or mesh, then flushes unless flags has
    // 0x100, then pops the buffer's transformation pushed before.
    NBXError SubmitAndClose(S3DMaterial* material, u32 triangles, u32 vertices, bool withUvs,
                            bool withColours, u32 flags);
    // Positions (x, y, 0) of the points into the position work array and
    // a fan of index triples; false when the arrays cannot be had.
    bool PrepareFan(const float* points, u32 count);

    i32 selectedView = -1;
    ViewRecord views[3];
    ViewRecord* currentView = nullptr;
    S3DRenderBuffer* currentBuffer = nullptr;
    SSystem::SArray<S3DVector4F> positionWork;
    SSystem::SArray<float> pointWork;  // (x, y) or (u, v) pairs
    SSystem::SArray<S3DColor> colourWork;
    SSystem::SArray<u32> indexWork;  // triples
    S3DMaterial polygonMaterial;
    S3DMaterial overlayMaterial;
    S3DMaterial depthOverlayMaterial;
};

}  // namespace ZerovaGL
