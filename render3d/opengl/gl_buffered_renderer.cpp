/*
 * Records drawing through its base class and replays it into inner, the direct renderer, on the
 * thread of an OpenGL context. Flush and Finish close the batch and post a replay, which first
 * reloads inner's target and settings if another renderer used the context or the stored settings
 * went stale. Setters store in the base and also pass the value to inner while this renderer is
 * the loaded one on a current context. The context is reached through pins, and device is written
 * under the process lock.
 */
#include "render3d/opengl/gl_buffered_renderer.h"

#include <cstring>
#include <new>
#include <utility>

#include "render3d/opengl/gl_matrix.h"
#include "runtime/thread/process_locks.h"

namespace ZerovaGL {

const NBXClassInfo S3DOpenGLBufferedRenderer::classInfo = {
    "ZerovaGL::S3DOpenGLBufferedRenderer", &S3DRenderBufferedContext::classInfo, nullptr};

bool S3DOpenGLBufferedRenderer::IsKindOf(const NBXClassInfo* record) const {
    return record == &classInfo || S3DRenderBufferedContext::IsKindOf(record);
}

void* S3DOpenGLBufferedRenderer::DynamicCast(const NBXClassInfo* record) {
    // The address returned is that of the ZGLPaintContextInterface part, so a caller has to read
    // the void pointer as that type.
    if (record == &classInfo)
        return static_cast<ZGLPaintContextInterface*>(this);
    return S3DRenderBufferedContext::DynamicCast(record);
}

S3DRenderContextInterface* MakeOpenGLBufferedRenderer() {
    // The pin lasts until the function returns, so it covers the constructor's storing of the
    // pointer.
    const ZGLOpenGLContext::Pin first = ZGLOpenGLContext::PinFirst();
    return new (std::nothrow) S3DOpenGLBufferedRenderer(first.Get());
}

namespace {

// Forgets this renderer as the context's loaded one, on its thread.
class Unload : public SSystem::SProcedure {
public:
    Unload(ZGLOpenGLContext* context, S3DRenderBufferedContext* renderer)
        : context(context), renderer(renderer) {}
    NBXError Run() override {
        // Another renderer may have loaded itself since; its entry has to stay.
        if (context->GetLoadedRenderer() == renderer)
            context->SetLoadedRenderer(nullptr);
        return 0;
    }

private:
    ZGLOpenGLContext* context;
    S3DRenderBufferedContext* renderer;
};

}  // namespace

S3DOpenGLBufferedRenderer::S3DOpenGLBufferedRenderer(ZGLOpenGLContext* context) {
    {
        SSystem::SCriticalSectionLock lock(SSystem::ProcessCriticalSection);
        device = context;
    }
    inner.SetMode3D(true);
    shadingFlags = 0x400;
}

S3DOpenGLBufferedRenderer::~S3DOpenGLBufferedRenderer() {
    // A later renderer at this address must not pass for the loaded one.
    if (const ZGLOpenGLContext::Pin context = ZGLOpenGLContext::PinTarget(device)) {
        // The procedure lives in this stack frame, so the post has to wait for it.
        Unload unload(context.Get(), this);
        NBX_IGNORE_STATUS(context->PostProcedure(&unload, ZGLOpenGLContext::kPostWait),
                          "a stopped context loads nothing again");
    }
    // The pin above has already ended with the if statement, so the lock is not taken while
    // holding it.
    SSystem::SCriticalSectionLock lock(SSystem::ProcessCriticalSection);
    device = nullptr;
}

// The pin ends with the return, so the pointer alone keeps nothing alive. Use PinContext unless
// something else holds the context, as the running procedure does in Replay.
ZGLOpenGLContext* S3DOpenGLBufferedRenderer::GetContext() const {
    return PinContext().Get();
}

// The renderer's own context comes first; when that cannot be pinned, the first context stands in.
ZGLOpenGLContext::Pin S3DOpenGLBufferedRenderer::PinContext() const {
    ZGLOpenGLContext::Pin context = ZGLOpenGLContext::PinTarget(device);
    return context ? std::move(context) : ZGLOpenGLContext::PinFirst();
}

// Asks only for the renderer's own context, without the fallback of PinContext. All three
// conditions are needed: with another renderer loaded, a call to inner would change the state that
// one relies on.
bool S3DOpenGLBufferedRenderer::Forwarding() {
    const ZGLOpenGLContext::Pin context = ZGLOpenGLContext::PinTarget(device);
    return context && context->GetLoadedRenderer() == this && context->IsCurrent();
}

// ---- the replay ----

NBXError S3DOpenGLBufferedRenderer::FlushProcedure::Run() {
    // Lets PostReplay tell a replay that succeeded from a post that returned without running it.
    ran = true;
    result = renderer->Replay(finish);
    return result;
}

// The procedure is on the stack and the call waits, so its result can be read afterwards. An error
// of the post itself comes first, a post that succeeded without a run gives NBX_FAILURE, and
// otherwise the replay's own result is returned.
NBXError S3DOpenGLBufferedRenderer::PostReplay(ZGLOpenGLContext* context, bool finish) {
    FlushProcedure procedure(this, finish);
    const NBXError posted = context->PostProcedure(&procedure, ZGLOpenGLContext::kPostWait);
    if (posted != NBX_SUCCESS || !procedure.ran)
        return posted != NBX_SUCCESS ? posted : NBX_FAILURE;
    return procedure.result;
}

// The order matters: the pending shader goes in first, then target and settings if they need
// loading, and only then the recorded drawing, which relies on all of them.
NBXError S3DOpenGLBufferedRenderer::Replay(bool finish) {
    // On the context's thread: the context cannot go meanwhile.
    ZGLOpenGLContext* context = GetContext();
    if (shaderChangePending) {
        if (pendingShader)
            NBX_IGNORE_STATUS(inner.SetCustomShader(pendingShader), "a custom program");
        shaderChangePending = false;
        pendingShader = nullptr;
    }
    // Done at each replay, whether or not the shader has just changed.
    if (auto* custom = dynamic_cast<ZGLOpenGLCustomShader*>(inner.GetCustomShader()))
        custom->Prepare();
    NBXError attached = NBX_SUCCESS;
    // Skipped when this renderer is still the loaded one and nothing was stored behind inner's
    // back, so consecutive replays do not attach the target again.
    if (context && (context->GetLoadedRenderer() != this || parametersStale)) {
        if (targetImage && stereoPairSet) {
            inner.SetStereoPair(stereoImages, stereoZBuffers);
            // View 1 takes the second image and z-buffer of the pair; any other view takes the
            // first.
            const int eye = inner.CurrentParallaxView() == 1 ? 1 : 0;
            attached = inner.AttachTargetImage(stereoImages[eye], stereoZBuffers[eye], &viewPort);
        } else if (targetImage) {
            attached = inner.AttachTargetImage(targetImage, targetZBuffer, &viewPort);
        } else {
            // Without a target image the z-buffer is still handed over, and no view rectangle
            // applies.
            attached = inner.AttachTargetImage(nullptr, targetZBuffer, nullptr);
        }
        u32 count = 0;
        ZGLImageObject* const* textures = GetShaderTextures(&count);
        NBX_IGNORE_STATUS(inner.SetShaderTextures(textures, count), "extra targets");
        inner.RestoreState();
        // Brings over the settings that were stored while inner could not be told of them.
        CopyParametersTo(&inner);
        // From here on Forwarding can hold, so setters reach inner directly until another renderer
        // loads itself.
        context->SetLoadedRenderer(this);
        // A target that could not be had is tried again at the next replay.
        parametersStale = attached != NBX_SUCCESS;
    }
    // Without its target the frame still goes (to the window) and the
    // recording is used up; the caller hears of the target first.
    const NBXError replayed = ReplayRecorded(&inner);
    // Cleared even when the replay failed, so no command is drawn twice.
    ClearRecorded();
    const NBXError done = finish ? inner.Finish() : inner.Flush();
    if (attached != NBX_SUCCESS)
        return attached;
    // Errors rank target, replay, then flush. If the attach gives 1 and the other two give 0, the
    // caller gets 1 although the replay ran.
    return replayed != 0 ? replayed : done;
}

NBXError S3DOpenGLBufferedRenderer::Flush() {
    NBX_IGNORE_STATUS(S3DRenderBufferedContext::Flush(), "the batch closes in any case");
    const ZGLOpenGLContext::Pin context = PinContext();
    if (!context)
        return 1;
    // When the context is not current nothing is posted and the recording stays for a later
    // replay; the result is still 0.
    if (!context->IsCurrent() || HasNothingRecorded())
        return 0;
    return PostReplay(context.Get(), false);
}

NBXError S3DOpenGLBufferedRenderer::Finish() {
    NBX_IGNORE_STATUS(S3DRenderBufferedContext::Flush(), "the batch closes in any case");
    const ZGLOpenGLContext::Pin context = PinContext();
    if (!context)
        return 1;
    // Unlike Flush this does not ask whether the context is current. It also posts with an empty
    // recording if inner has drawn, since that earlier drawing still has to be finished.
    if (inner.HasDrawn() || !HasNothingRecorded())
        return PostReplay(context.Get(), true);
    return 0;
}

// ---- settings: stored, and passed on at once while forwarding ----

NBXError S3DOpenGLBufferedRenderer::AttachTargetImage(ZGLImageObject* target,
                                                      ZGLImageObject* zbuffer, const Rect* view) {
    // Calls the parameter class directly, passing over the buffered class in between.
    const NBXError stored = S3DRenderParameterContext::AttachTargetImage(target, zbuffer, view);
    if (Forwarding())
        return inner.AttachTargetImage(target, zbuffer, view);
    // Makes the next replay attach this target even if this renderer is still the loaded one.
    parametersStale = true;
    return stored;
}

NBXError S3DOpenGLBufferedRenderer::DetachTargetImage() {
    // The stereo pair and the extra textures go too, since a reload reads all of these members.
    // After this it takes the branch without a target and attaches null for both images.
    targetImage = nullptr;
    targetZBuffer = nullptr;
    stereoPairSet = false;
    stereoImages[0] = stereoImages[1] = nullptr;
    stereoZBuffers[0] = stereoZBuffers[1] = nullptr;
    shaderTextures.RemoveAll();
    if (Forwarding())
        return inner.DetachTargetImage();
    parametersStale = true;
    return 0;
}

// As in the setters below, the base stores the value first, whether or not it is forwarded: a
// reload after another renderer was active takes the settings from there.
void S3DOpenGLBufferedRenderer::SetPaintFlags(u64 flags) {
    S3DRenderBufferedContext::SetPaintFlags(flags);
    Forward([&] { inner.SetPaintFlags(flags); });
}

NBXError S3DOpenGLBufferedRenderer::SetCustomShader(NBXObject* shader) {
    // An object of another class becomes null here and is treated like a null shader.
    auto* custom = dynamic_cast<ZGLOpenGLCustomShader*>(shader);
    if (Forwarding()) {
        NBX_IGNORE_STATUS(inner.SetCustomShader(custom), "null clears nothing here");
        // Selects the program again for the current flags, split into low and high words:
        // 0x800000400 is passed as 0x400 and 0x8.
        if (inner.Is3DMode())
            inner.SelectProgram(inner.GetShadingFlag() & 0xFFFFFFFFu, inner.GetShadingFlag() >> 32);
        shaderChangePending = false;
        return 0;
    }
    // Kept for the next replay, which hands it to inner before anything is drawn.
    shaderChangePending = true;
    pendingShader = custom;
    return 0;
}

NBXObject* S3DOpenGLBufferedRenderer::GetCustomShader() {
    // Reports the shader just set, even though inner does not have it yet.
    if (shaderChangePending)
        return pendingShader;
    return inner.GetCustomShader();
}

NBXError S3DOpenGLBufferedRenderer::SetProjectionScreen(const S3DProjectionScreen* s,
                                                        double scale) {
    // Must run before the base call, which overwrites the old values compared here. Setting the
    // same screen and scale again does not flush, while a change of scale alone does.
    if (s && (s->centerX != screen.centerX || s->centerY != screen.centerY ||
              s->distance != screen.distance || scale != screenScale))
        NBX_IGNORE_STATUS(Flush(), "what was recorded goes under the old screen");
    const NBXError result = S3DRenderBufferedContext::SetProjectionScreen(s, scale);
    Forward([&] { NBX_IGNORE_STATUS(inner.SetProjectionScreen(s, scale), "stored as well"); });
    return result;
}

bool S3DOpenGLBufferedRenderer::GetPerspectiveMatrix(float out[16]) {
    // Answers from inner, so settings that are only stored so far do not show in the matrix.
    return inner.GetPerspectiveMatrix(out);
}

void S3DOpenGLBufferedRenderer::SetCamera(const S3DMatrix* rotation, const S3DVector* position) {
    // Compared and flushed before the base stores the new camera. Setting an unchanged camera
    // leaves the recording in one piece, and a null argument skips the comparison.
    if (rotation && position &&
        (Differs3x3(*rotation, cameraRotation) || position->x != cameraPosition.x ||
         position->y != cameraPosition.y || position->z != cameraPosition.z))
        NBX_IGNORE_STATUS(Flush(), "what was recorded goes under the old camera");
    S3DRenderBufferedContext::SetCamera(rotation, position);
    Forward([&] { inner.SetCamera(rotation, position); });
}

void S3DOpenGLBufferedRenderer::SetParallax(double x, double y, double z) {
    S3DRenderBufferedContext::SetParallax(x, y, z);
    Forward([&] { inner.SetParallax(x, y, z); });
}

void S3DOpenGLBufferedRenderer::SetZClipRange(double nearZ, double farZ) {
    S3DRenderBufferedContext::SetZClipRange(nearZ, farZ);
    Forward([&] { inner.SetZClipRange(nearZ, farZ); });
}

void S3DOpenGLBufferedRenderer::SetLightEntries(const S3DLightEntry* entries, u32 count) {
    S3DRenderBufferedContext::SetLightEntries(entries, count);
    Forward([&] { inner.SetLightEntries(entries, count); });
}

NBXError S3DOpenGLBufferedRenderer::SetShadowMap(i32 id, ZGLImageObject* image,
                                                 const S3DShadowView* view, ZGLImageObject* depth) {
    const NBXError result = S3DRenderBufferedContext::SetShadowMap(id, image, view, depth);
    // Only the result of storing is returned; what inner answers is dropped.
    Forward([&] { NBX_IGNORE_STATUS(inner.SetShadowMap(id, image, view, depth), "stored"); });
    return result;
}

void S3DOpenGLBufferedRenderer::SetFog(u32 colour, double nearZ, double farZ) {
    S3DRenderBufferedContext::SetFog(colour, nearZ, farZ);
    Forward([&] { inner.SetFog(colour, nearZ, farZ); });
}

void S3DOpenGLBufferedRenderer::EnableFog(bool enable) {
    S3DRenderBufferedContext::EnableFog(enable);
    Forward([&] { inner.EnableFog(enable); });
}

void S3DOpenGLBufferedRenderer::SetShadingFlag(u64 flags) {
    S3DRenderBufferedContext::SetShadingFlag(flags);
    Forward([&] { inner.SetShadingFlag(flags); });
}

void S3DOpenGLBufferedRenderer::SetRayTracingParameter(const S3DRayTracingParameter* parameter) {
    S3DRenderBufferedContext::SetRayTracingParameter(parameter);
    Forward([&] { inner.SetRayTracingParameter(parameter); });
}

void S3DOpenGLBufferedRenderer::SetEnvironmentMappingImage(ZGLImageObject* image, u32 flags) {
    S3DRenderBufferedContext::SetEnvironmentMappingImage(image, flags);
    Forward([&] { inner.SetEnvironmentMappingImage(image, flags); });
}

void S3DOpenGLBufferedRenderer::SetEnvironmentMappingMatrix(const float m[12]) {
    S3DRenderBufferedContext::SetEnvironmentMappingMatrix(m);
    Forward([&] { inner.SetEnvironmentMappingMatrix(m); });
}

void S3DOpenGLBufferedRenderer::SetOffsetBorderColor(u32 colour) {
    S3DRenderBufferedContext::SetOffsetBorderColor(colour);
    Forward([&] { inner.SetOffsetBorderColor(colour); });
}

void S3DOpenGLBufferedRenderer::SetOffsetBorderCoefficient(float a, float b) {
    S3DRenderBufferedContext::SetOffsetBorderCoefficient(a, b);
    Forward([&] { inner.SetOffsetBorderCoefficient(a, b); });
}

void S3DOpenGLBufferedRenderer::GetRenderingCapacity(S3DRenderingCapacity* out) {
    // The context's part is the direct renderer's; the first word names
    // this renderer.
    inner.GetRenderingCapacity(out);
    // Copies 32 words, 128 bytes, out and back, so the structure must be at least that large and
    // out must not be null.
    u32 words[32];
    std::memcpy(words, out, sizeof(words));
    words[0] = 3;
    std::memcpy(out, words, sizeof(words));
}

NBXObject* S3DOpenGLBufferedRenderer::GetRenderDevice(u32 flags, u32) {
    // Takes the renderer's own context only, without falling back to the first one. With flag 0x1
    // a context that is not current counts as none.
    const ZGLOpenGLContext::Pin context = ZGLOpenGLContext::PinTarget(device);
    if (context && (flags & 0x1) && !context->IsCurrent())
        return nullptr;
    return context.Get();
}

}  // namespace ZerovaGL
