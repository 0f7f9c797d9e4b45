/*
 * Holds the drawing state of a render context and turns mesh and triangle requests into DrawImage
 * calls. The current transformation is the top of a linked stack; popped entries go to a free list
 * that later pushes reuse and the destructor releases. Lights are split by kind when set, and put
 * together again by GetLightList or, in their given order, by CopyParametersTo. That method
 * replays the settings on another context through its setters, in an order that matters.
 */
#include "render3d/render_parameter_context.h"

#include <atomic>
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <new>

#include "base/heap/heap.h"

#include "graphics/object/image_object.h"
#include "raster/paint/paint_parameter_context.h"
#include "raster/scan/pixel_pair.h"

namespace ZerovaGL {

const NBXClassInfo S3DRenderParameterContext::classInfo = {
    "ZerovaGL::S3DRenderParameterContext", &S3DRenderContextInterface::classInfo, nullptr};

bool S3DRenderParameterContext::IsKindOf(const NBXClassInfo* record) const {
    return record == &classInfo || S3DRenderContextInterface::IsKindOf(record);
}

void* S3DRenderParameterContext::DynamicCast(const NBXClassInfo* record) {
    // A void pointer keeps only the address it was made from, so the receiver must cast the result
    // back to ZGLPaintContextInterface first.
    if (record == &classInfo)
        return static_cast<ZGLPaintContextInterface*>(this);
    return S3DRenderContextInterface::DynamicCast(record);
}

namespace {

void* AllocateFromLibraryHeap(std::size_t bytes) {
    return nbxHeapAllocate(nullptr, bytes, 0);
}

// One hook serves all contexts, and being atomic it can be swapped while another thread takes an
// entry. DeleteEntry releases blocks with nbxHeapFree on a null heap, so a replacement must supply
// blocks which that call accepts.
std::atomic<S3DTransformEntryAllocator> entryAllocator{AllocateFromLibraryHeap};

// A transparency as composition reads it: above 256 is 256.
u32 Clamped(u32 transparency) {
    return transparency > 256 ? 256 : transparency;
}

}  // namespace

S3DTransformEntryAllocator s3dSetTransformEntryAllocator(S3DTransformEntryAllocator allocator) {
    return entryAllocator.exchange(allocator ? allocator : AllocateFromLibraryHeap);
}

S3DRenderParameterContext::~S3DRenderParameterContext() {
    (void)ResetTransformation();
    // The reset has moved the whole stack to the free list, so this one loop releases the entries
    // of both.
    while (freeEntries) {
        TransformEntry* next = freeEntries->next;
        DeleteEntry(freeEntries);
        freeEntries = next;
    }
    DeleteOwnedObjects();
}

void S3DRenderParameterContext::DeleteEntry(TransformEntry* entry) {
    entry->~TransformEntry();
    nbxHeapFree(nullptr, entry, 0);
}

void S3DRenderParameterContext::DeleteOwnedObjects() {
    // Taken out first: a destructor may add to the list again.
    SSystem::SArray<NBXObject*> objects(std::move(ownedObjects));
    for (u32 i = 0; i < objects.GetLength(); ++i)
        delete objects[i];
}

NBXError S3DRenderParameterContext::GetViewPort(Rect* out) {
    *out = viewPort;
    return 0;
}

// Without a view the viewport covers the target; with one it is the view cut to the target. With
// no target the view is taken uncut, and if that is null too the old viewport stays.
NBXError S3DRenderParameterContext::AttachTargetImage(ZGLImageObject* target,
                                                      ZGLImageObject* zbuffer, const Rect* view) {
    targetImage = target;
    targetZBuffer = zbuffer;
    if (target) {
        ZGLImageBufferInfo info;
        if (target->GetImageInfo(&info) != 0)
            info = ZGLImageBufferInfo();
        viewPort = {0, 0, info.width, info.height};
        if (view) {
            // Edges are inclusive here, hence the minus ones and the plus ones on the way back.
            // For a target 640 wide and a view at x 600 with width 100, the cut runs from 600 to
            // 639 and the width becomes 40.
            ZGLRect area = {0, 0, info.width - 1, info.height - 1};
            const ZGLRect cut = {view->x, view->y, view->x + view->w - 1, view->y + view->h - 1};
            (void)area.Intersect(cut);
            viewPort = {area.left, area.top, area.right - area.left + 1,
                        area.bottom - area.top + 1};
        }
    } else if (view) {
        viewPort = *view;
    }
    return 0;
}

// The viewport, the transformation stack, the lights and the other settings outlive the target.
NBXError S3DRenderParameterContext::DetachTargetImage() {
    targetImage = nullptr;
    targetZBuffer = nullptr;
    stereoPairSet = false;
    stereoImages[0] = stereoImages[1] = nullptr;
    stereoZBuffers[0] = stereoZBuffers[1] = nullptr;
    shaderTextures.RemoveAll();
    DeleteOwnedObjects();
    return 0;
}

// Prefers a popped entry to a new block, so repeated pushes and pops need no further allocation.
// The link is read before the reset overwrites it. Returns null when the allocator fails.
S3DRenderParameterContext::TransformEntry* S3DRenderParameterContext::TakeEntry() {
    TransformEntry* entry = freeEntries;
    if (entry) {
        freeEntries = entry->next;
        *entry = TransformEntry();
        return entry;
    }
    void* block = entryAllocator.load()(sizeof(TransformEntry));
    return block ? new (block) TransformEntry : nullptr;
}

S3DRenderParameterContext::TransformEntry* S3DRenderParameterContext::TopOrNew() {
    if (!transformTop)
        transformTop = TakeEntry();
    return transformTop;
}

// The matrix, translation and colour of the same entry stay as they are. The transparency is
// stored unclamped; ComposeTransparency clamps it on reading.
NBXError S3DRenderParameterContext::SetTransformation(const ZGLAffine* affine, u32 transparency) {
    TransformEntry* top = TopOrNew();
    if (!top)
        return 1;
    top->affine = *affine;
    top->transparency = transparency;
    return 0;
}

NBXError S3DRenderParameterContext::AddTransformation(const ZGLAffine* affine, u32 transparency) {
    if (!transformTop)
        return SetTransformation(affine, transparency);
    ZGLAffine& p = transformTop->affine;
    const ZGLAffine& a = *affine;
    // A point goes through the added affine first and the old top second. If the top scales by 2
    // and shifts x by 10, adding a shift of 5 gives a13 = 2 * 5 + 10 = 20. The terms need the old
    // values of p, so r is complete before p is overwritten.
    const ZGLAffine r = {
        p.a11 * a.a11 + p.a12 * a.a21,         p.a21 * a.a11 + p.a22 * a.a21,
        p.a11 * a.a12 + p.a12 * a.a22,         p.a21 * a.a12 + p.a22 * a.a22,
        p.a11 * a.a13 + p.a12 * a.a23 + p.a13, p.a21 * a.a13 + p.a22 * a.a23 + p.a23};
    p = r;
    transformTop->transparency = S3DAddTransparency(transformTop->transparency, transparency);
    return 0;
}

NBXError S3DRenderParameterContext::CurrentAffine(ZGLAffine* out) {
    if (!transformTop) {
        *out = {1, 0, 0, 1, 0, 0};
        return 1;
    }
    *out = transformTop->affine;
    return 0;
}

i32 S3DRenderParameterContext::CurrentTransparency() {
    return transformTop ? static_cast<i32>(transformTop->transparency) : 0;
}

// The new top starts as a copy of the old one, so Add calls build on it and a pop brings the
// earlier state back. On an empty stack it is a default entry.
NBXError S3DRenderParameterContext::PushTransformation() {
    TransformEntry* entry = TakeEntry();
    if (!entry)
        return 1;
    if (transformTop)
        *entry = *transformTop;
    // Set after the copy, which brought along the old top's own link.
    entry->next = transformTop;
    transformTop = entry;
    return 0;
}

NBXError S3DRenderParameterContext::PopTransformation() {
    TransformEntry* top = transformTop;
    if (!top)
        return 1;
    transformTop = top->next;
    top->next = freeEntries;
    freeEntries = top;
    return 0;
}

NBXError S3DRenderParameterContext::ResetTransformation() {
    while (transformTop)
        (void)PopTransformation();
    return 0;
}

NBXError S3DRenderParameterContext::AddMatrixTransformation(const S3DMatrix* m, const S3DVector* t,
                                                            const S3DColor* colour,
                                                            u32 transparency) {
    if (!transformTop)
        return SetMatrixTransformation(m, t, colour, transparency);
    TransformEntry& top = *transformTop;
    // A point p maps to M * (m * p + t) + T, so the new translation is T + M * t and the new
    // matrix M * m. The offset must be turned by the old matrix, before the product replaces it.
    const S3DVector moved = top.matrix * *t;
    top.translation = {top.translation.x + moved.x, top.translation.y + moved.y,
                       top.translation.z + moved.z};
    top.matrix = top.matrix * *m;
    if (colour)
        top.colour.Compose(*colour);
    top.transparency = S3DAddTransparency(top.transparency, transparency);
    return 0;
}

NBXError S3DRenderParameterContext::SetMatrixTransformation(const S3DMatrix* m, const S3DVector* t,
                                                            const S3DColor* colour,
                                                            u32 transparency) {
    TransformEntry* top = TopOrNew();
    if (!top)
        return 1;
    top->matrix = *m;
    top->translation = *t;
    // A null colour keeps the entry's present colour, perhaps one inherited through a push; it
    // does not reset it.
    if (colour)
        top->colour = *colour;
    top->transparency = Clamped(transparency);
    return 0;
}

NBXError S3DRenderParameterContext::GetMatrixTransformation(S3DMatrix* m, S3DVector* t,
                                                            S3DColor* colour, u32* transparency) {
    const TransformEntry initial;
    const TransformEntry& top = transformTop ? *transformTop : initial;
    *m = top.matrix;
    *t = top.translation;
    if (colour)
        *colour = top.colour;
    if (transparency)
        *transparency = top.transparency;
    return 0;
}

// No failure is reported, so the caller cannot count on the object still existing after the call.
// Kept objects live until DetachTargetImage or the destructor.
void S3DRenderParameterContext::AddOwnedObject(NBXObject* object) {
    if (object && ownedObjects.Add(object) < 0)
        delete object;  // cannot be kept: owned all the same
}

// Copies the pointers and not the images, which must therefore stay alive while the list is in
// use. A null array empties the list.
NBXError S3DRenderParameterContext::SetShaderTextures(ZGLImageObject* const* images, u32 count) {
    if (!images)
        count = 0;
    if (!shaderTextures.SetLength(count))
        return 1;
    for (u32 i = 0; i < count; ++i)
        shaderTextures[i] = images[i];
    return 0;
}

ZGLImageObject* const* S3DRenderParameterContext::GetShaderTextures(u32* count) {
    if (count)
        *count = shaderTextures.GetLength();
    return shaderTextures.GetData();
}

NBXError S3DRenderParameterContext::SetProjectionScreen(const S3DProjectionScreen* s,
                                                        double scale) {
    screen = *s;
    screenScale = scale;
    baseCenterX = s->centerX;
    return 0;
}

NBXError S3DRenderParameterContext::GetProjectionScreen(S3DProjectionScreen* s, double* scale) {
    if (s)
        *s = screen;
    if (scale)
        *scale = screenScale;
    return 0;
}

void S3DRenderParameterContext::SetCamera(const S3DMatrix* rotation, const S3DVector* position) {
    cameraRotation = *rotation;
    cameraPosition = *position;
}

void S3DRenderParameterContext::GetCamera(S3DMatrix* rotation, S3DVector* position) {
    if (rotation)
        *rotation = cameraRotation;
    if (position)
        *position = cameraPosition;
}

void S3DRenderParameterContext::SetParallax(double x, double y, double z) {
    parallax = {x, y, z};
}

void S3DRenderParameterContext::SetZClipRange(double nearZ, double farZ) {
    zClipNear = nearZ;
    zClipFar = farZ;
}

// Replaces the whole light set and also drops the shadow maps, so SetShadowMap has to come after
// this call.
void S3DRenderParameterContext::SetLightEntries(const S3DLightEntry* entries, u32 count) {
    directionalLights.RemoveAll();
    pointLights.RemoveAll();
    tintLights.RemoveAll();
    shadowMaps.RemoveAll();
    ambientColour = 0;
    if (!entries)
        count = 0;
    for (u32 i = 0; i < count; ++i) {
        S3DLightEntry entry = entries[i];
        // The position in the given list is kept so that CopyParametersTo can restore the order.
        // Given a directional, an ambient and a point light, the stored ones carry 0 and 2, and
        // the ambient one survives only in the sum.
        entry.index = i;
        SSystem::SArray<S3DLightEntry>* list = nullptr;
        switch (entry.kind) {
            case kLightAmbient:
                zglAddColorSaturated(ambientColour, entry.colour);
                break;
            case kLightDirectional:
                list = &directionalLights;
                break;
            case kLightPoint:
            case kLightSpot:
                list = &pointLights;
                break;
            case kLightTint:
                list = &tintLights;
                break;
            default:
                break;
        }
        if (list)
            (void)list->Add(entry);  // a light that cannot be kept is dropped
    }
    ambientColour &= 0x00FFFFFF;
}

// The order is by kind, not as given: directional, point and spot, tint, then one ambient entry
// for the whole sum. When it returns false, out holds only part of the list.
bool S3DRenderParameterContext::GetLightList(SSystem::SArray<S3DLightEntry>& out) const {
    out.RemoveAll();
    for (const auto* list : {&directionalLights, &pointLights, &tintLights}) {
        for (u32 i = 0; i < list->GetLength(); ++i) {
            if (out.Add((*list)[i]) < 0)
                return false;
        }
    }
    if (ambientColour & 0xFFFFFF) {
        S3DLightEntry ambient;
        ambient.kind = kLightAmbient;
        ambient.colour = ambientColour;
        ambient.brightness = 1.0f;
        ambient.attenuation = 1.0f;
        if (out.Add(ambient) < 0)
            return false;
    }
    return true;
}

NBXError S3DRenderParameterContext::SetShadowMap(i32 id, ZGLImageObject* image,
                                                 const S3DShadowView* view, ZGLImageObject* depth) {
    // Adding does not look for the same id, so one id can have several entries; a null image
    // removes them all.
    if (image) {
        S3DShadowMapEntry entry;
        entry.id = id;
        entry.image = image;
        entry.depth = depth;
        if (view)
            entry.view = *view;
        return shadowMaps.Add(entry) < 0 ? 1 : 0;
    }
    // Runs from the end, so that a removal shifts only entries already checked.
    for (u32 i = shadowMaps.GetLength(); i-- > 0;) {
        if (shadowMaps[i].id == id)
            shadowMaps.RemoveAt(i);
    }
    return 0;
}

void S3DRenderParameterContext::SetFog(u32 colour, double nearZ, double farZ) {
    fogColour = colour;
    fogNear = nearZ;
    fogFar = farZ;
}

void S3DRenderParameterContext::SetRayTracingParameter(const S3DRayTracingParameter* parameter) {
    if (parameter)
        rayTracing = *parameter;
}

void S3DRenderParameterContext::SetEnvironmentMappingImage(ZGLImageObject* image, u32 flags) {
    // Bit 0x100 picks the slot and is stored with the flags, so handing stored flags back picks
    // the same slot.
    if (flags & 0x100) {
        environmentImage2 = image;
        environmentFlags2 = flags;
    } else {
        environmentImage1 = image;
        environmentFlags1 = flags;
    }
}

namespace {

// The inverse of the 3 x 3 part of three rows of four floats, by adjugate
// over determinant in single precision (the determinant is not tested).
void InvertRows(const float m[3][4], float out[3][3]) {
    const float det = m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) -
                      m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
                      m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            // Counting round cyclically from the swapped row and column gives each cofactor its
            // sign without a sign table. For i = 0, j = 1 the term is m[2][1] * m[0][2] - m[2][2]
            // * m[0][1], which is the minor already negated.
            const int r0 = (j + 1) % 3, r1 = (j + 2) % 3;
            const int c0 = (i + 1) % 3, c1 = (i + 2) % 3;
            out[i][j] = (m[r0][c0] * m[r1][c1] - m[r0][c1] * m[r1][c0]) / det;
        }
    }
}

}  // namespace

// Stores the inverse of the 3 x 3 part, which must be invertible; the fourth float of each row is
// not used. A uniform scale of 2 is kept as 0.5.
void S3DRenderParameterContext::SetEnvironmentMappingMatrix(const float m[12]) {
    float rows[3][4];
    std::memcpy(rows, m, sizeof rows);
    float inverse[3][3];
    InvertRows(rows, inverse);
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j)
            environmentMatrix[i][j] = inverse[i][j];
    }
}

void S3DRenderParameterContext::SetOffsetBorderCoefficient(float a, float b) {
    offsetBorderCoefficients[0] = a;
    offsetBorderCoefficients[1] = b;
}

// The number is recorded even without a stereo pair, so CopyParametersTo can pass it on. With a
// pair, 1 selects the second images and any other value the first.
NBXError S3DRenderParameterContext::SelectParallaxView(i32 view) {
    parallaxView = view;
    if (!stereoPairSet)
        return 0;
    const int eye = view == 1 ? 1 : 0;
    // AttachTargetImage overwrites viewPort before it reads its view argument, so passing the
    // member itself would lose the current area.
    const Rect current = viewPort;
    return AttachTargetImage(stereoImages[eye], stereoZBuffers[eye], &current);
}

// Each mesh holds (rows + 1) * (columns + 1) points as x, y pairs, row by row. Without a source
// mesh the cells divide the source area evenly. The return value reflects the arguments only, not
// the single draws.
NBXError S3DRenderParameterContext::DrawMesh(const float* dstMesh, const float* srcMesh,
                                             u32 columns, u32 rows, const ZGLPaintParameter* param,
                                             ZGLImageObject* image, const Rect* sourceClip) {
    if (!image)
        return 3;
    if (!dstMesh || !columns || !rows)
        return 0;
    Rect area;
    if (sourceClip) {
        area = *sourceClip;
    } else {
        ZGLImageBufferInfo info;
        if (image->GetImageInfo(&info) != 0)
            info = ZGLImageBufferInfo();
        area = {0, 0, info.width, info.height};
    }
    const ZGLPaintParameter base = param ? *param : ZGLPaintParameter();
    // Widened before the addition, so the largest column count cannot wrap to 0. With 2 columns a
    // row has 3 points, and point (1, 0) starts at float 2 * 3 = 6.
    const u64 rowPoints = u64{columns} + 1;
    auto point = [&](const float* mesh, u64 row, u64 column, float* out) {
        const float* q = mesh + 2 * (row * rowPoints + column);
        out[0] = q[0];
        out[1] = q[1];
    };
    auto sourcePoint = [&](u64 row, u64 column, float* out) {
        if (srcMesh) {
            point(srcMesh, row, column, out);
            return;
        }
        // Dividing last brings the end column onto the far edge: a width of 100 in 4 columns gives
        // offsets 0, 25, 50, 75 and 100.
        out[0] = static_cast<float>(area.x + static_cast<double>(column) * area.w / columns);
        out[1] = static_cast<float>(area.y + static_cast<double>(row) * area.h / rows);
    };
    for (u32 i = 0; i < rows; ++i) {
        for (u32 j = 0; j < columns; ++j) {
            float d[4][2], s[4][2];  // (i, j), (i, j+1), (i+1, j), (i+1, j+1)
            const u64 corners[4][2] = {{i, j}, {i, j + 1u}, {i + 1u, j}, {i + 1u, j + 1u}};
            for (int k = 0; k < 4; ++k) {
                point(dstMesh, corners[k][0], corners[k][1], d[k]);
                sourcePoint(corners[k][0], corners[k][1], s[k]);
            }
            const int triangles[2][3] = {{0, 1, 2}, {1, 2, 3}};
            for (int t = 0; t < 2; ++t) {
                float dst[6], src[6];
                for (int k = 0; k < 3; ++k) {
                    dst[2 * k] = d[triangles[t][k]][0];
                    dst[2 * k + 1] = d[triangles[t][k]][1];
                    src[2 * k] = s[triangles[t][k]][0];
                    src[2 * k + 1] = s[triangles[t][k]][1];
                }
                // Only the final triangle of the mesh goes out with the caller's flags alone. A
                // mesh of 3 columns and 2 rows makes 12 draws, and the first 11 have the 0x300
                // bits added.
                const bool last = t == 1 && i + 1 == rows && j + 1 == columns;
                ZGLPaintParameter p = base;
                if (!last)
                    p.nFlags |= 0x300;
                // p points at mapping and dst, which last only for this pass, so neither may be
                // used after the draw returns.
                const ZGLAffine mapping = ZGLPaintParameterContext::TriangleMapping(src, dst);
                p.pAffine = &mapping;
                p.pVertices = dst;
                p.countVertex = 3;
                (void)DrawImage(&p, image, sourceClip);  // every cell is drawn
            }
        }
    }
    return 0;
}

NBXError S3DRenderParameterContext::DrawImageTriangle(const float dst[6], const float src[6],
                                                      const ZGLPaintParameter* param,
                                                      ZGLImageObject* image) {
    // Starts from the defaults and copies single fields, so the caller's own affine and vertices
    // do not reach DrawImage.
    ZGLPaintParameter p;
    if (param) {
        // Flags up to the colour operands; the pointers are this call's.
        p.nFlags = param->nFlags;
        p.reserved0 = param->reserved0;
        p.ptPaint = param->ptPaint;
        p.nTransparency = param->nTransparency;
        p.zOrder = param->zOrder;
        p.rgbColorParam = param->rgbColorParam;
        p.reserved1 = param->reserved1;
    }
    const ZGLAffine mapping = ZGLPaintParameterContext::TriangleMapping(src, dst);
    p.pAffine = &mapping;
    p.pVertices = dst;
    p.countVertex = 3;
    return DrawImage(&p, image, nullptr);
}

bool S3DRenderParameterContext::GetCurrentColor(S3DColor* out) const {
    const S3DColor colour = transformTop ? transformTop->colour : S3DColor{};
    *out = colour;
    // True when the colour has an effect, that is, when the multiplier is not white or the
    // addition not zero. The top byte counts in neither test.
    return (colour.rgbMul & 0xFFFFFF) != 0xFFFFFF || (colour.rgbAdd & 0xFFFFFF) != 0;
}

u32 S3DRenderParameterContext::ComposeTransparency(u32 transparency) const {
    // Full transparency wins whatever the stack holds, and larger values cannot wrap the unsigned
    // subtraction below.
    if (transparency > 255)
        return 256;
    if (!transformTop)
        return transparency;
    // Multiplies the opacities, each being 256 minus a transparency: 128 on the stack and 128
    // given make 256 - 128 * 128 / 256 = 192. The division drops the fraction of the opacity, so
    // 100 and 100 make 256 - 95 = 161.
    return 256 - (256 - Clamped(transformTop->transparency)) * (256 - transparency) / 256;
}

// The transformation stack, viewport, target images, shader textures and owned objects are not
// passed on.
void S3DRenderParameterContext::CopyParametersTo(S3DRenderContextInterface* target) {
    target->SetPaintFlags(paintFlags);
    target->SetShadingFlag(shadingFlags);
    target->SetRayTracingParameter(&rayTracing);
    // The second slot goes first. If its flags lack 0x100, a target that chooses slots as this
    // class does puts the image in the first slot, and the next call then overwrites it with the
    // right one.
    target->SetEnvironmentMappingImage(environmentImage2, environmentFlags2);
    target->SetEnvironmentMappingImage(environmentImage1, environmentFlags1);
    // The setter inverts what it gets, so the stored matrix is inverted back beforehand: a stored
    // scale of 0.5 is passed as 2 and becomes 0.5 again, within float rounding.
    float inverse[3][3];
    InvertRows(environmentMatrix, inverse);
    float given[12] = {};
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j)
            given[4 * i + j] = inverse[i][j];
    }
    target->SetEnvironmentMappingMatrix(given);
    target->SetOffsetBorderColor(offsetBorderColour);
    target->SetOffsetBorderCoefficient(offsetBorderCoefficients[0], offsetBorderCoefficients[1]);
    (void)target->SetProjectionScreen(&screen, screenScale);
    target->SetCamera(&cameraRotation, &cameraPosition);
    target->SetParallax(parallax.x, parallax.y, parallax.z);
    target->SetZClipRange(zClipNear, zClipFar);

    // The light list as it was given: every entry back at its index.
    SSystem::SArray<S3DLightEntry> lights;
    // The lists are walked by kind, so indices may arrive out of order; the array grows to the
    // highest one met and each light goes to its own place.
    for (const SSystem::SArray<S3DLightEntry>* list :
         {&directionalLights, &pointLights, &tintLights}) {
        for (u32 i = 0; i < list->GetLength(); ++i) {
            const S3DLightEntry& entry = (*list)[i];
            // An entry that cannot be placed is left out.
            if (entry.index >= lights.GetLength() && !lights.SetLength(entry.index + 1))
                continue;
            lights[entry.index] = entry;
        }
    }
    if (ambientColour != 0) {
        S3DLightEntry ambient;
        ambient.kind = kLightAmbient;
        ambient.colour = ambientColour;
        ambient.brightness = 1.0f;
        ambient.attenuation = 1.0f;
        // The ambient sum takes the first slot of kind 0, or the end if there is none. Several
        // ambient entries thus come back as one.
        u32 at = 0;
        while (at < lights.GetLength() && lights[at].kind != 0)
            ++at;
        if (at < lights.GetLength())
            lights[at] = ambient;
        else
            (void)lights.Add(ambient);
    }
    // Must precede the shadow maps, since SetLightEntries as written here clears them.
    target->SetLightEntries(lights.GetData(), lights.GetLength());
    for (u32 i = 0; i < shadowMaps.GetLength(); ++i) {
        const S3DShadowMapEntry& entry = shadowMaps[i];
        // A null image would ask the target to remove the id instead.
        if (entry.image)
            (void)target->SetShadowMap(entry.id, entry.image, &entry.view, entry.depth);
    }
    target->SetFog(fogColour, fogNear, fogFar);
    target->EnableFog(fogEnabled);
    (void)target->SelectParallaxView(parallaxView);
}

}  // namespace ZerovaGL
