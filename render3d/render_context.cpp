/*
 * Passes render calls on to an inner context and changes only what must differ on the two sides.
 * Images from callers are replaced by their native objects before the inner context sees them;
 * target images come back either as the pointers last attached here or inside two wrapper members.
 * Calls that convert an argument or need their own fallback are written out, the rest come from
 * three macros near the end. The inner pointer may be null, so each call tests it before use.
 * Attaching sets the remembered target pointers and detaching clears them, which decides what the
 * target getters return.
 */
#include "render3d/render_context.h"

#include "graphics/object/image_object.h"
#include "runtime/system/platform_utilities.h"

namespace ZerovaGL {

const NBXClassInfo S3DRenderContext::classInfo = {"ZerovaGL::S3DRenderContext",
                                                  &S3DRenderContextInterface::classInfo, nullptr};

// The maker may give null. ownsInner is true even then, which is fine because deleting null does
// nothing.
S3DRenderContext::S3DRenderContext()
    : inner(MakeRenderContext(S3DContextMaker::kStandard)), ownsInner(true) {}

// With ownsInner false the caller keeps the inner context and must keep it alive for as long as
// calls are made here.
S3DRenderContext::S3DRenderContext(S3DRenderContextInterface* inner, bool ownsInner)
    : inner(inner), ownsInner(ownsInner) {}

S3DRenderContext::~S3DRenderContext() {
    if (ownsInner)
        delete static_cast<ZGLPaintContextInterface*>(inner);
    inner = nullptr;
}

// May be true for a record that only the inner context has. A true answer therefore does not allow
// a plain cast of this object to that class; DynamicCast gives the pointer that fits.
bool S3DRenderContext::IsKindOf(const NBXClassInfo* record) const {
    if (record == &classInfo || S3DRenderContextInterface::IsKindOf(record))
        return true;
    return inner && static_cast<const ZGLPaintContextInterface*>(inner)->IsKindOf(record);
}

// The order matters: records known to the interface are answered by this object, so the buffer
// record gives the wrapper's own buffer sub-object and not the inner one.
void* S3DRenderContext::DynamicCast(const NBXClassInfo* record) {
    if (record == &classInfo)
        return static_cast<ZGLPaintContextInterface*>(this);
    if (void* own = S3DRenderContextInterface::DynamicCast(record))
        return own;
    // A pointer from here belongs to the inner context. Calls through it bypass the wrapper, so
    // images are not unwrapped and the remembered targets do not change.
    return inner ? static_cast<ZGLPaintContextInterface*>(inner)->DynamicCast(record) : nullptr;
}

// Null comes back both for a null image and for one without a native object. A caller that must
// tell them apart has to test its own argument as well, as DrawImage does.
ZGLImageObject* S3DRenderContext::Unwrap(ZGLImageObject* image, const char* message) {
    if (!image)
        return nullptr;
    ZGLImageObject* native = image->GetImageObject();
    // A null message keeps the failure silent. The text is printed through "%s", so a percent sign
    // in it is not read as a format.
    if (!native && message)
        SSystem::DebugPrint("%s", message);
    return native;
}

// The result is the address of the wrapper member itself, so it lasts only as long as this
// context, and the next call with the same wrapper changes what an earlier result refers to.
// Target and z buffer have separate wrappers so that both results can be held together.
ZGLImageObject* S3DRenderContext::Wrapped(ZGLImage& wrapper, ZGLImageObject* image) {
    if (!image)
        return nullptr;
    wrapper.AttachImageObject(image);
    return &wrapper;
}

// An attached target is returned as the caller's own object, not as its native image. The inner
// context is asked only when nothing is attached here, for example when it already had a target
// before it was wrapped.
ZGLImageObject* S3DRenderContext::GetTargetImage() {
    if (attachedTarget)
        return attachedTarget;
    return inner ? Wrapped(targetWrapper, inner->GetTargetImage()) : nullptr;
}

// Decided apart from the target: after attaching a target with a null z buffer, this one still
// asks the inner context.
ZGLImageObject* S3DRenderContext::GetTargetZBuffer() {
    if (attachedZBuffer)
        return attachedZBuffer;
    return inner ? Wrapped(zbufferWrapper, inner->GetTargetZBuffer()) : nullptr;
}

NBXError S3DRenderContext::AttachTargetImage(ZGLImageObject* target, ZGLImageObject* zbuffer,
                                             const Rect* view) {
    // Remembered before unwrapping, so the getters return what the caller passed. The pointers are
    // not owned, and the images must live until they are detached or replaced.
    attachedTarget = target;
    attachedZBuffer = zbuffer;
    ZGLImageObject* t = Unwrap(
        target, "failed to GetImageObject for target at S3DRenderContext::AttachTargetImage\n");
    ZGLImageObject* z = Unwrap(
        zbuffer, "failed to GetImageObject for z buffer at S3DRenderContext::AttachTargetImage\n");
    return inner ? inner->AttachTargetImage(t, z, view) : 1;
}

NBXError S3DRenderContext::DetachTargetImage() {
    // Cleared whether or not there is an inner context, so that the getters no longer return
    // images the caller may now delete.
    attachedTarget = nullptr;
    attachedZBuffer = nullptr;
    return inner ? inner->DetachTargetImage() : 1;
}

NBXError S3DRenderContext::DrawImage(const ZGLPaintParameter* param, ZGLImageObject* source,
                                     const Rect* sourceClip) {
    ZGLImageObject* native =
        Unwrap(source, "failed to GetImageObject at S3DRenderContext::DrawImage\n");
    // A null source is passed on for the inner context to judge. A source that was given but has
    // no native image ends the call here, so the inner context cannot mistake it for a null one.
    if (source && !native)
        return 1;
    return inner ? inner->DrawImage(param, native, sourceClip) : 1;
}

// Unlike in DrawImage, a source without a native image does not end the call: the inner context
// receives null and its answer is returned.
NBXError S3DRenderContext::DrawMesh(const float* dstMesh, const float* srcMesh, u32 meshWidth,
                                    u32 meshHeight, const ZGLPaintParameter* param,
                                    ZGLImageObject* source, const Rect* sourceClip) {
    // The missing space is the message's own.
    ZGLImageObject* native =
        Unwrap(source, "failed to GetImageObjectat S3DRenderContext::DrawMesh\n");
    return inner
               ? inner->DrawMesh(dstMesh, srcMesh, meshWidth, meshHeight, param, native, sourceClip)
               : 1;
}

// Both images are unwrapped without a message, so a null or one without a native object reaches
// the inner context as null.
NBXError S3DRenderContext::SetShadowMap(i32 id, ZGLImageObject* image, const S3DShadowView* view,
                                        ZGLImageObject* depth) {
    return inner ? inner->SetShadowMap(id, Unwrap(image, nullptr), view, Unwrap(depth, nullptr))
                 : 1;
}

void S3DRenderContext::SetEnvironmentMappingImage(ZGLImageObject* image, u32 flags) {
    if (inner)
        inner->SetEnvironmentMappingImage(Unwrap(image, nullptr), flags);
}

// Written out because the source must be exchanged for its render buffer first, much as images are
// unwrapped. A null source stays null.
NBXError S3DRenderContext::AddVertexBuffer(S3DMaterial* material, u32 flags,
                                           S3DVertexBufferInterface* source, u32 first, i32 end) {
    if (!inner)
        return 1;
    // The meshes of a storage, never of a vertex buffer in front of one.
    return inner->GetRenderBufferInterface()->AddVertexBuffer(
        material, flags, source ? source->GetRenderBuffer() : nullptr, first, end);
}

// Without an inner context the record is reset to its empty value, so the caller never reads what
// was in it before.
void S3DRenderContext::GetRenderingCapacity(S3DRenderingCapacity* out) {
    if (inner)
        inner->GetRenderingCapacity(out);
    else
        *out = {};
}

// The caller gives the object up in either case and must not touch it afterwards, since it may
// already be gone.
void S3DRenderContext::AddOwnedObject(NBXObject* object) {
    if (inner)
        inner->GetRenderBufferInterface()->AddOwnedObject(object);
    else
        delete object;
}

// Operations passed on unchanged: the inner's answer, or without an inner
// context 1 (null and 0 for queries, nothing for the others).
#define NBX_FORWARD(result, name, params, args, none) \
    result S3DRenderContext::name params {            \
        return inner ? inner->name args : none;       \
    }
// For operations taken from the buffer base. PushTransformation, PopTransformation,
// ResetTransformation and Flush use NBX_FORWARD instead, because the context interface declares
// them once for both sub-objects.
#define NBX_FORWARD_BUFFER(name, params, args)                           \
    NBXError S3DRenderContext::name params {                             \
        return inner ? inner->GetRenderBufferInterface()->name args : 1; \
    }
// Without an inner context output arguments stay as they were. GetCamera depends on this: a caller
// such as ReadViewState fills in defaults first and keeps them.
#define NBX_FORWARD_VOID(name, params, args) \
    void S3DRenderContext::name params {     \
        if (inner)                           \
            inner->name args;                \
    }

// Parameter and argument lists stand in parentheses so that their commas do not split the macro
// arguments. The last argument is the answer without an inner context and must suit the operation:
// CurrentParallaxView gives -1 for no view, as 0 could be taken for one. ProjectPoint has no
// entry; the inherited version reads its state through the getters forwarded here.
NBX_FORWARD(NBXError, GetViewPort, (Rect * out), (out), 1)
NBX_FORWARD(NBXError, AddTransformation, (const ZGLAffine* a, u32 t), (a, t), 1)
NBX_FORWARD(NBXError, SetTransformation, (const ZGLAffine* a, u32 t), (a, t), 1)
NBX_FORWARD(NBXError, CurrentAffine, (ZGLAffine * out), (out), 1)
NBX_FORWARD(i32, CurrentTransparency, (), (), 0)
NBX_FORWARD(NBXError, PushTransformation, (), (), 1)
NBX_FORWARD(NBXError, PopTransformation, (), (), 1)
NBX_FORWARD(NBXError, ResetTransformation, (), (), 1)
NBX_FORWARD_VOID(SetPaintFlags, (u64 flags), (flags))
NBX_FORWARD(u64, GetPaintFlags, (), (), 0)
NBX_FORWARD(NBXError, FillClearTarget, (u32 argb, u64 flags), (argb, flags), 1)
NBX_FORWARD(NBXError, FillRectangle,
            (i32 x, i32 y, i32 width, i32 height, u32 argb, double z, i32 flags),
            (x, y, width, height, argb, z, flags), 1)
NBX_FORWARD(NBXError, FillPolygon, (const float* points, u32 count, u32 argb, double z, i32 flags),
            (points, count, argb, z, flags), 1)
NBX_FORWARD(NBXError, Flush, (), (), 1)
NBX_FORWARD(NBXError, Finish, (), (), 1)
NBX_FORWARD_BUFFER(AddMatrixTransformation,
                   (const S3DMatrix* m, const S3DVector* t, const S3DColor* c, u32 tr),
                   (m, t, c, tr))
NBX_FORWARD_BUFFER(SetMatrixTransformation,
                   (const S3DMatrix* m, const S3DVector* t, const S3DColor* c, u32 tr),
                   (m, t, c, tr))
NBX_FORWARD_BUFFER(GetMatrixTransformation, (S3DMatrix * m, S3DVector* t, S3DColor* c, u32* tr),
                   (m, t, c, tr))
NBX_FORWARD_BUFFER(SetTaggedData, (const char16_t* name, u32 type, const void* values, u32 count),
                   (name, type, values, count))
NBX_FORWARD_BUFFER(AddIndexedTriangleList,
                   (S3DMaterial * material, u32 flags, u32 triangleCount, u32 vertexCount,
                    const float* positions, const float* normals, const float* uvs,
                    const S3DColor* colours, const u32* indices),
                   (material, flags, triangleCount, vertexCount, positions, normals, uvs, colours,
                    indices))
NBX_FORWARD_BUFFER(AddTriangleStrip,
                   (S3DMaterial * material, u32 flags, u32 triangleCount, const float* positions,
                    const float* normals, const float* uvs, const S3DColor* colours),
                   (material, flags, triangleCount, positions, normals, uvs, colours))
NBX_FORWARD(NBXError, SetShaderTextures, (ZGLImageObject* const* images, u32 count),
            (images, count), 1)
NBX_FORWARD(ZGLImageObject* const*, GetShaderTextures, (u32 * count), (count), nullptr)
NBX_FORWARD(NBXError, SetCustomShader, (NBXObject * shader), (shader), 1)
NBX_FORWARD(NBXObject*, GetCustomShader, (), (), nullptr)
NBX_FORWARD(NBXError, SetProjectionScreen, (const S3DProjectionScreen* screen, double scale),
            (screen, scale), 1)
NBX_FORWARD(NBXError, GetProjectionScreen, (S3DProjectionScreen * screen, double* scale),
            (screen, scale), 1)
NBX_FORWARD(bool, GetPerspectiveMatrix, (float out[16]), (out), false)
NBX_FORWARD_VOID(SetCamera, (const S3DMatrix* rotation, const S3DVector* position),
                 (rotation, position))
NBX_FORWARD_VOID(GetCamera, (S3DMatrix * rotation, S3DVector* position), (rotation, position))
NBX_FORWARD(bool, IsSphereVisible, (const S3DVector* centre, double radius), (centre, radius),
            false)
NBX_FORWARD_VOID(SetParallax, (double x, double y, double z), (x, y, z))
NBX_FORWARD(double, GetParallax, (), (), 0.0)
NBX_FORWARD_VOID(SetZClipRange, (double nearZ, double farZ), (nearZ, farZ))
NBX_FORWARD_VOID(SetLightEntries, (const S3DLightEntry* entries, u32 count), (entries, count))
NBX_FORWARD_VOID(SetFog, (u32 colour, double nearZ, double farZ), (colour, nearZ, farZ))
NBX_FORWARD_VOID(EnableFog, (bool enable), (enable))
NBX_FORWARD_VOID(SetShadingFlag, (u64 flags), (flags))
NBX_FORWARD(u64, GetShadingFlag, (), (), 0)
NBX_FORWARD_VOID(SetRayTracingParameter, (const S3DRayTracingParameter* parameter), (parameter))
NBX_FORWARD_VOID(SetEnvironmentMappingMatrix, (const float m[12]), (m))
NBX_FORWARD_VOID(SetOffsetBorderColor, (u32 colour), (colour))
NBX_FORWARD_VOID(SetOffsetBorderCoefficient, (float a, float b), (a, b))
NBX_FORWARD(i32, CurrentParallaxView, (), (), -1)
NBX_FORWARD(NBXError, SelectParallaxView, (i32 view), (view), 1)
NBX_FORWARD(NBXError, SetRenderingBufferSize, (i32 size), (size), 1)
NBX_FORWARD(NBXError, Begin3DRenderer, (u64 flags), (flags), 1)
NBX_FORWARD(NBXError, End3DRenderer, (u64 flags), (flags), 1)
NBX_FORWARD(NBXObject*, GetRenderDevice, (u32 flags, u32 option), (flags, option), nullptr)

#undef NBX_FORWARD
#undef NBX_FORWARD_BUFFER
#undef NBX_FORWARD_VOID

}  // namespace ZerovaGL
