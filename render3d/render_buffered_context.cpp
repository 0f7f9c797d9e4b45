/*
 * Turns filled polygons, images and meshes into indexed triangle lists and passes 3-D submissions
 * on to the buffer of the selected parallax view. The 2-D calls share one path: they fill the work
 * arrays, push a transformation on the buffer, and let SubmitAndClose submit the arrays and pop it
 * again. The work arrays are members reused by the next call, so their contents last only until
 * then. MakeCurrent sets the current record and buffer together. ReplayRecorded later sends the
 * stored clears and buffers to a target, while emptying them is left to ClearRecorded.
 */
#include "render3d/render_buffered_context.h"

#include "graphics/object/image_object.h"
#include "render3d/no_shade_material.h"
#include "runtime/thread/process_locks.h"

namespace ZerovaGL {

const NBXClassInfo S3DRenderBufferedContext::classInfo = {
    "ZerovaGL::S3DRenderBufferedContext", &S3DRenderParameterContext::classInfo, nullptr};

bool S3DRenderBufferedContext::IsKindOf(const NBXClassInfo* record) const {
    return record == &classInfo || S3DRenderParameterContext::IsKindOf(record);
}

void* S3DRenderBufferedContext::DynamicCast(const NBXClassInfo* record) {
    // The result is the address of the paint interface base, which may differ from that of the
    // object itself, so the caller must cast the void pointer back to exactly that interface.
    if (record == &classInfo)
        return static_cast<ZGLPaintContextInterface*>(this);
    return S3DRenderParameterContext::DynamicCast(record);
}

namespace {

// Shared by the three 2-D materials, which differ only in the z-buffer flag added to this value.
constexpr u64 kPolygonShading = no_shadow_object | no_reflect_object;

void SetShading(S3DMaterial& material, u64 flags) {
    S3DSurfaceAttribute attribute;
    attribute.flagsShading = flags;
    attribute.colorBase = {0xFFFFFF, 0};
    material.SetSurfaceAttribute(attribute);
}

// Sets the length to exactly n. The count comes in as u64 so that products such as three indices
// per triangle are compared with the limit before they are narrowed to u32.
template <class T>
bool LengthAtLeast(SSystem::SArray<T>& array, u64 n) {
    return n <= SSystem::kMaxArrayLength && array.SetLength(static_cast<u32>(n));
}

}  // namespace

S3DRenderBufferedContext::S3DRenderBufferedContext() {
    SetShading(polygonMaterial, kPolygonShading);
    SetShading(overlayMaterial, kPolygonShading | no_zbuffer);
    SetShading(depthOverlayMaterial, kPolygonShading | no_write_zbuffer);
    // During construction the virtual CreateRenderBuffer resolves to this class's own version. A
    // derived class that makes another kind of buffer gets it for view -1 only after ResetViews
    // runs again.
    ResetViews();
}

S3DRenderBufferedContext::~S3DRenderBufferedContext() {
    // The view records own the buffers; currentBuffer only points at one of them and must not be
    // deleted as well.
    for (ViewRecord& record : views) {
        delete record.buffer;
        record.buffer = nullptr;
    }
}

S3DRenderBuffer* S3DRenderBufferedContext::CreateRenderBuffer() {
    return new S3DRenderBuffer;
}

// Views -1, 0 and 1 map to records 0, 1 and 2 without a range check, so callers pass only those
// values, and they hold the process critical section. If no buffer can be made, the record still
// becomes current with a null buffer, which is why the recording methods test currentBuffer.
void S3DRenderBufferedContext::MakeCurrent(i32 view) {
    ViewRecord& record = views[view + 1];
    if (!record.buffer) {
        record.buffer = CreateRenderBuffer();
        if (record.buffer)
            record.buffer->SetSorting(true);
    }
    currentView = &record;
    currentBuffer = record.buffer;
}

void S3DRenderBufferedContext::ResetViews() {
    SSystem::SCriticalSectionLock lock(SSystem::ProcessCriticalSection);
    for (ViewRecord& record : views) {
        delete record.buffer;
        record.buffer = nullptr;
    }
    // Both pointers are cleared because the buffer they led to has just been deleted.
    currentBuffer = nullptr;
    currentView = nullptr;
    // View -1 gets its buffer even when an eye is selected, and the second call then makes the
    // selected view current. With view -1 selected, the second call finds the buffer already
    // there.
    MakeCurrent(-1);
    MakeCurrent(selectedView);
}

NBXError S3DRenderBufferedContext::SelectParallaxView(i32 view) {
    if (view < -1 || view > 1)
        return 1;
    // Remembered so that ResetViews can return to this view after it has deleted the buffers.
    selectedView = view;
    NBXError result = S3DRenderParameterContext::SelectParallaxView(view);
    SSystem::SCriticalSectionLock lock(SSystem::ProcessCriticalSection);
    MakeCurrent(view);
    // A missing buffer overrides the base class's answer, since nothing could be recorded for this
    // view.
    if (!currentBuffer)
        result = 1;
    return result;
}

void S3DRenderBufferedContext::ClearRecorded() {
    {
        SSystem::SCriticalSectionLock lock(SSystem::ProcessCriticalSection);
        // The buffers are emptied but not deleted, so currentBuffer stays valid and recording can
        // go on at once.
        for (ViewRecord& record : views) {
            if (record.buffer)
                (void)record.buffer->ClearBuffer();
            record.clearRequested = false;
        }
    }
    // Destructors run outside the lock: they may take it themselves.
    DeleteOwnedObjects();
}

bool S3DRenderBufferedContext::HasNothingRecorded() {
    SSystem::SCriticalSectionLock lock(SSystem::ProcessCriticalSection);
    for (ViewRecord& record : views) {
        // A pending clear counts as recorded content, so a frame that only clears is not reported
        // as empty.
        if (record.clearRequested || (record.buffer && !record.buffer->IsEmpty()))
            return false;
    }
    return true;
}

// The current buffer's stack and the context's change together or not at
// all.
NBXError S3DRenderBufferedContext::PushTransformation() {
    // Without a current buffer the second step answers 0, and the context's own stack alone
    // decides the result.
    return ChangeInStep([&] { return S3DRenderParameterContext::PushTransformation(); },
                        [&] { return currentBuffer ? currentBuffer->PushTransformation() : 0; });
}

NBXError S3DRenderBufferedContext::PopTransformation() {
    // The buffer's answer is dropped; the caller gets the context's.
    if (currentBuffer)
        (void)currentBuffer->PopTransformation();
    return S3DRenderParameterContext::PopTransformation();
}

NBXError S3DRenderBufferedContext::ResetTransformation() {
    if (currentBuffer)
        (void)currentBuffer->ResetTransformation();
    return S3DRenderParameterContext::ResetTransformation();
}

NBXError S3DRenderBufferedContext::AddMatrixTransformation(const S3DMatrix* m, const S3DVector* t,
                                                           const S3DColor* colour,
                                                           u32 transparency) {
    return ChangeInStep(
        [&] {
            return S3DRenderParameterContext::AddMatrixTransformation(m, t, colour, transparency);
        },
        [&] {
            return currentBuffer
                       ? currentBuffer->AddMatrixTransformation(m, t, colour, transparency)
                       : 0;
        });
}

NBXError S3DRenderBufferedContext::SetMatrixTransformation(const S3DMatrix* m, const S3DVector* t,
                                                           const S3DColor* colour,
                                                           u32 transparency) {
    return ChangeInStep(
        [&] {
            return S3DRenderParameterContext::SetMatrixTransformation(m, t, colour, transparency);
        },
        [&] {
            return currentBuffer
                       ? currentBuffer->SetMatrixTransformation(m, t, colour, transparency)
                       : 0;
        });
}

NBXError S3DRenderBufferedContext::SetTaggedData(const char16_t* name, u32 type, const void* values,
                                                 u32 count) {
    return currentBuffer ? currentBuffer->SetTaggedData(name, type, values, count) : 1;
}

NBXError S3DRenderBufferedContext::AddIndexedTriangleList(
    S3DMaterial* material, u32 flags, u32 triangleCount, u32 vertexCount, const float* positions,
    const float* normals, const float* uvs, const S3DColor* colours, const u32* indices) {
    if (!currentBuffer)
        return 1;
    return currentBuffer->AddIndexedTriangleList(material, flags, triangleCount, vertexCount,
                                                 positions, normals, uvs, colours, indices);
}

NBXError S3DRenderBufferedContext::AddTriangleStrip(S3DMaterial* material, u32 flags,
                                                    u32 triangleCount, const float* positions,
                                                    const float* normals, const float* uvs,
                                                    const S3DColor* colours) {
    if (!currentBuffer)
        return 1;
    return currentBuffer->AddTriangleStrip(material, flags, triangleCount, positions, normals, uvs,
                                           colours);
}

NBXError S3DRenderBufferedContext::AddVertexBuffer(S3DMaterial* material, u32 flags,
                                                   S3DVertexBufferInterface* source, u32 first,
                                                   i32 end) {
    if (!currentBuffer)
        return 1;
    return currentBuffer->AddVertexBuffer(material, flags, source, first, end);
}

NBXError S3DRenderBufferedContext::Flush() {
    return currentBuffer ? currentBuffer->Flush() : 0;
}

void S3DRenderBufferedContext::SetCamera(const S3DMatrix* rotation, const S3DVector* position) {
    // The buffer takes both parts by reference, so it is updated only when neither is null. The
    // base class gets the call in either case.
    if (currentBuffer && rotation && position)
        currentBuffer->SetCamera(*rotation, *position);
    S3DRenderParameterContext::SetCamera(rotation, position);
}

void S3DRenderBufferedContext::GetRenderingCapacity(S3DRenderingCapacity* out) {
    *out = {};
    out->features = 0x3;
    out->features2 = 0x1;
}

NBXError S3DRenderBufferedContext::SetRenderingBufferSize(i32 size) {
    // Only the selected view's buffer is resized, and its answer is dropped.
    if (currentBuffer)
        (void)currentBuffer->SetBufferUnitSize(static_cast<u32>(size) * 48u);
    return 0;
}

NBXError S3DRenderBufferedContext::FillClearTarget(u32 argb, u64 flags) {
    if (!currentView)
        return 1;
    if (currentBuffer)
        (void)currentBuffer->ClearBuffer();
    currentView->clearRequested = true;
    currentView->clearColour = argb;
    // The 64-bit flags are kept as two words: 0x100000002 is stored as 2 and 1. ReplayRecorded
    // joins them again.
    currentView->clearArguments[0] = static_cast<u32>(flags);
    currentView->clearArguments[1] = static_cast<u32>(flags >> 32);
    return 0;
}

// The callers make sure that count is at least 3, which the subtraction of 2 relies on. Five
// points give the triples (0,1,2), (0,2,3) and (0,3,4). As all triangles share point 0, the
// outline is filled exactly only if it is convex or at least wholly visible from that point.
bool S3DRenderBufferedContext::PrepareFan(const float* points, u32 count) {
    if (!LengthAtLeast(positionWork, count) || !LengthAtLeast(indexWork, 3 * (u64{count} - 2)))
        return false;
    for (u32 i = 0; i < count; ++i)
        positionWork[i] = {points[2 * i], points[2 * i + 1], 0, 0};
    for (u32 i = 2; i < count; ++i) {
        indexWork[3 * (i - 2)] = 0;
        indexWork[3 * (i - 2) + 1] = i - 1;
        indexWork[3 * (i - 2) + 2] = i;
    }
    return true;
}

// Needs a current buffer, filled work arrays and one transformation pushed by the caller. The pop
// runs even when the submission fails, which keeps the buffer's stack balanced. The answer is that
// of the submission; those of the flush and the pop are dropped.
NBXError S3DRenderBufferedContext::SubmitAndClose(S3DMaterial* material, u32 triangles,
                                                  u32 vertices, bool withUvs, bool withColours,
                                                  u32 flags) {
    const NBXError result = currentBuffer->AddIndexedTriangleList(
        material, kSubmitFlush, triangles, vertices, &positionWork[0].x, nullptr,
        withUvs ? pointWork.GetData() : nullptr, withColours ? colourWork.GetData() : nullptr,
        indexWork.GetData());
    // Flush is virtual, so a derived renderer's version runs here, while the transformation is
    // still on the stack.
    if (!(flags & 0x100))
        (void)Flush();
    (void)currentBuffer->PopTransformation();
    return result;
}

NBXError S3DRenderBufferedContext::FillRectangle(i32 x, i32 y, i32 width, i32 height, u32 argb,
                                                 double z, i32 flags) {
    float corners[8];
    RectangleOutline(x, y, width, height, corners);
    return FillPolygon(corners, 4, argb, z, flags);
}

NBXError S3DRenderBufferedContext::FillPolygon(const float* points, u32 count, u32 argb, double z,
                                               i32 flags) {
    if (!points || count < 3)
        return 3;
    if (!currentBuffer)
        return 1;
    // The arrays are sized before the transformation is pushed, so this early return leaves
    // nothing on the stack.
    if (!PrepareFan(points, count) || !LengthAtLeast(colourWork, count))
        return 1;
    const u32 bits = static_cast<u32>(flags);
    // Bit 0x4 is tested first, so flags holding both 0x4 and 0x2 select the depth-tested overlay.
    S3DMaterial* material = bits & 0x4   ? &depthOverlayMaterial
                            : bits & 0x2 ? &polygonMaterial
                                         : &overlayMaterial;
    const u32 a = argb >> 24;
    // Using 256 rather than 255 makes the scaling below exact at a = 0: 255 * 256 >> 8 is 255
    // again, so the colour is unchanged.
    const u32 d = 256 - a;
    u32 add = argb & 0xFFFFFF;
    // With either of these bits set, each channel is scaled by d. For argb 0x80FF0000, d is 128
    // and red becomes 255 * 128 >> 8 = 127, so add is 0x7F0000. Without them the colour is used
    // unscaled.
    if (bits & 0x880000) {
        add = 0;
        for (int shift = 0; shift < 24; shift += 8)
            add |= (((argb >> shift) & 0xFF) * d >> 8) << shift;
    }
    // The multiplication repeats 255 - a in the three channels: a = 0x80 gives 0x7F7F7F. The
    // product cannot carry between channels because the factor is at most 255.
    const S3DColor colour = {(255 - a) * 0x010101u, add};
    for (u32 i = 0; i < count; ++i)
        colourWork[i] = colour;
    (void)currentBuffer->PushTransformation();
    SetScreenTransformationOn(currentBuffer, z, bits);
    return SubmitAndClose(material, count - 2, count, false, true, bits);
}

S3DMaterial* S3DRenderBufferedContext::ImageMaterial(ZGLImageObject* image, const Rect* sourceClip,
                                                     u32 flags, Rect* rect) {
    // Flags with the top byte 0x80 ask for additive blending.
    const bool additive = static_cast<i32>(flags) < -0x7F000000;
    const u64 depth = flags & 0x4 ? no_write_zbuffer : flags & 0x2 ? 0 : no_zbuffer;
    S3DMaterial* material =
        ZGLImageNoShadeMaterialInterface::GetMaterial(image, rect, depth, additive ? 0x8 : 0);
    // The clip's position is relative to the image and its size replaces the image's. An image at
    // (64, 0) with a clip at (10, 20) of 32 by 32 gives a rectangle at (74, 20) of 32 by 32.
    if (sourceClip)
        *rect = {rect->x + sourceClip->x, rect->y + sourceClip->y, sourceClip->w, sourceClip->h};
    return material;
}

// Pushes one transformation, which SubmitAndClose pops, so each call must be followed by that
// method. The screen transformation is set first and the image's own affine is then added to it.
void S3DRenderBufferedContext::SetImageTransformation(const ZGLPaintParameter& param) {
    (void)currentBuffer->PushTransformation();
    SetScreenTransformationOn(currentBuffer, param.zOrder, param.nFlags);
    ZGLAffine a;
    param.GetAffine(&a);
    // The 2-D affine is widened to three dimensions: its third column becomes the translation, and
    // z passes through unchanged.
    const S3DMatrix m = {{{a.a11, a.a12, 0}, {a.a21, a.a22, 0}, {0, 0, 1}}};
    const S3DVector t = {a.a13, a.a23, 0};
    S3DColor colour;
    const S3DColor* withColour = nullptr;
    // The mode is bits 16 to 23 of the flags, so 0x00820000 gives 0x82. Mode 0x80 puts the
    // parameter colour in the second word and mode 0x82 in the first; other modes pass no colour
    // at all.
    const u32 mode = (param.nFlags >> 16) & 0xFF;
    if (mode == 0x80) {
        colour = {0xFFFFFF, param.rgbColorParam};
        withColour = &colour;
    } else if (mode == 0x82) {
        colour = {param.rgbColorParam, 0};
        withColour = &colour;
    }
    (void)currentBuffer->AddMatrixTransformation(&m, &t, withColour,
                                                 static_cast<u32>(param.nTransparency));
}

NBXError S3DRenderBufferedContext::DrawImage(const ZGLPaintParameter* param, ZGLImageObject* image,
                                             const Rect* sourceClip) {
    if (!currentBuffer || !image)
        return 1;
    const ZGLPaintParameter p = param ? *param : ZGLPaintParameter();
    Rect rect;
    S3DMaterial* material = ImageMaterial(image, sourceClip, p.nFlags, &rect);
    if (!material)
        return 1;
    const float w = static_cast<float>(rect.w), h = static_cast<float>(rect.h);
    // The corners are in pixels relative to the drawn rectangle, and they serve both as positions
    // and as the base of the texture coordinates.
    const float corners[8] = {0, 0, 0, h, w, h, w, 0};
    const float* points = corners;
    u32 count = 4;
    // With 0x80 the caller's own outline replaces the rectangle. It is checked here because
    // PrepareFan relies on at least 3 points.
    if (p.nFlags & 0x80) {
        if (!p.pVertices || p.countVertex < 3)
            return 1;
        points = p.pVertices;
        count = p.countVertex;
    }
    if (!PrepareFan(points, count) || !LengthAtLeast(pointWork, 2 * u64{count}))
        return 1;
    for (u32 i = 0; i < count; ++i) {
        // The texture coordinates are the points moved by the rectangle's origin, in pixels rather
        // than from 0 to 1. A custom outline therefore cuts a shape out of the image without
        // stretching it.
        pointWork[2 * i] = points[2 * i] + static_cast<float>(rect.x);
        pointWork[2 * i + 1] = points[2 * i + 1] + static_cast<float>(rect.y);
    }
    SetImageTransformation(p);
    return SubmitAndClose(material, count - 2, count, true, false, p.nFlags);
}

NBXError S3DRenderBufferedContext::DrawMesh(const float* dstMesh, const float* srcMesh, u32 columns,
                                            u32 rows, const ZGLPaintParameter* param,
                                            ZGLImageObject* image, const Rect* sourceClip) {
    if (!columns || !rows || !dstMesh || !image || !currentBuffer)
        return 3;
    // Two columns and one row make 3 * 2 = 6 vertices and 4 triangles. dstMesh, and srcMesh when
    // given, must hold one (x, y) pair for each vertex.
    const u64 vertices = (u64{columns} + 1) * (u64{rows} + 1);
    const u64 triangles = 2 * u64{columns} * rows;
    // The submission takes 32-bit counts, so larger meshes are refused before the casts further
    // down.
    if (vertices > 0xFFFFFFFFu || triangles > 0xFFFFFFFFu)
        return 1;
    const ZGLPaintParameter p = param ? *param : ZGLPaintParameter();
    Rect rect;
    S3DMaterial* material = ImageMaterial(image, sourceClip, p.nFlags, &rect);
    if (!material)
        return 1;
    if (!LengthAtLeast(positionWork, vertices) || !LengthAtLeast(pointWork, 2 * vertices) ||
        !LengthAtLeast(indexWork, 3 * triangles))
        return 1;
    const u32 across = columns + 1;
    for (u32 i = 0; i <= rows; ++i) {
        for (u32 j = 0; j <= columns; ++j) {
            // Vertices run row by row, and the index loop below relies on the same numbering.
            const u64 k = u64{i} * across + j;
            positionWork[static_cast<u32>(k)] = {dstMesh[2 * k], dstMesh[2 * k + 1], 0, 0};
            float u, v;
            if (srcMesh) {
                u = srcMesh[2 * k] + static_cast<float>(rect.x);
                v = srcMesh[2 * k + 1] + static_cast<float>(rect.y);
            } else {
                // Without a source mesh the rectangle is divided evenly. With x = 10, a width of
                // 100 and 4 columns, the vertices of column 1 get u = 35, and the last column
                // lands on the right edge, 110.
                u = static_cast<float>(rect.x + static_cast<double>(j) * rect.w / columns);
                v = static_cast<float>(rect.y + static_cast<double>(i) * rect.h / rows);
            }
            pointWork[static_cast<u32>(2 * k)] = u;
            pointWork[static_cast<u32>(2 * k + 1)] = v;
        }
    }
    u32* out = indexWork.GetData();
    for (u32 i = 0; i < rows; ++i) {
        for (u32 j = 0; j < columns; ++j) {
            const u32 k = i * across + j;
            // Each cell is split along the diagonal from k to k + across + 1. With 2 columns,
            // across is 3 and the first cell gives (0, 3, 4) and (0, 4, 1).
            const u32 cell[6] = {k, k + across, k + across + 1, k, k + across + 1, k + 1};
            for (u32 index : cell)
                *out++ = index;
        }
    }
    // Pushed only now that no early return is left, so that a refused mesh leaves the buffer's
    // stack unchanged.
    SetImageTransformation(p);
    return SubmitAndClose(material, static_cast<u32>(triangles), static_cast<u32>(vertices), true,
                          false, p.nFlags);
}

NBXError S3DRenderBufferedContext::ReplayRecorded(S3DRenderContextInterface* target) {
    if (!target)
        return 3;
    S3DRenderBuffer* buffers[3];
    ViewRecord records[3];
    bool stereo;
    {
        // Only the copying is done under the lock; the drawing runs outside it. The copied
        // pointers do not own their buffers, so the buffers must not be deleted, as ResetViews
        // does, until the replay has finished.
        SSystem::SCriticalSectionLock lock(SSystem::ProcessCriticalSection);
        for (int i = 0; i < 3; ++i) {
            buffers[i] = views[i].buffer;
            records[i] = views[i];
        }
        stereo = (buffers[1] && !buffers[1]->IsEmpty()) || (buffers[2] && !buffers[2]->IsEmpty());
    }
    auto replayClear = [&](const ViewRecord& record) {
        return target->FillClearTarget(
            record.clearColour, (u64{record.clearArguments[1]} << 32) | record.clearArguments[0]);
    };
    auto render = [&](S3DRenderBuffer* buffer) -> NBXError {
        return buffer ? buffer->RenderBufferTo(target, 0, 0, 0, -1) : 0;
    };
    NBXError result = 0;
    // Keeps the first failure and lets the later steps run, so one failing buffer does not stop
    // the rest of the replay.
    auto note = [&](NBXError r) {
        if (result == 0)
            result = r;
    };
    // A stereo pair that has been set sends even a recording made only in view -1 through both
    // eyes.
    if (!stereo && !stereoPairSet) {
        note(target->SelectParallaxView(-1));
        if (records[0].clearRequested)
            note(replayClear(records[0]));
        note(render(buffers[0]));
        return result;
    }
    // Read before the loop changes the target's view and camera, so that both can be put back at
    // the end.
    const i32 oldView = target->CurrentParallaxView();
    S3DMatrix oldRotation;
    S3DVector oldPosition;
    target->GetCamera(&oldRotation, &oldPosition);
    for (i32 eye = 0; eye <= 1; ++eye) {
        note(target->SelectParallaxView(eye));
        if (records[0].clearRequested)
            note(replayClear(records[0]));
        else if (records[eye + 1].clearRequested)
            note(replayClear(records[eye + 1]));
        ApplyParallaxView(target, eye);
        note(render(buffers[0]));
        S3DRenderBuffer* own = buffers[eye + 1];
        if (own && !own->IsEmpty()) {
            // Replaces the camera that ApplyParallaxView set for the shared buffer: the eye's own
            // recording is drawn with the context's camera as it stands.
            target->SetCamera(&cameraRotation, &cameraPosition);
            note(render(own));
        }
    }
    (void)target->SelectParallaxView(oldView);
    target->SetCamera(&oldRotation, &oldPosition);
    return result;
}

}  // namespace ZerovaGL
