// S3DOpenGLBufferedRenderer: the OpenGL render context of any thread. It
// records 3-D submissions like every buffered context and keeps every
// setting; an inner direct renderer issues the OpenGL calls on the
// context's thread, where a posted FlushProcedure brings it up to the
// recorded state and replays the recording into it. Several buffered
// renderers share one context: the context remembers whose state its
// renderer holds (the loaded renderer), and a replay of another renderer
// re-targets and re-loads first.
#pragma once

#include "render3d/opengl/gl_context.h"
#include "render3d/opengl/gl_direct_renderer.h"
#include "render3d/render_buffered_context.h"
#include "runtime/object/reference.h"
#include "runtime/thread/procedure.h"

namespace ZerovaGL {

class S3DOpenGLBufferedRenderer : public S3DRenderBufferedContext {
public:
    static const NBXClassInfo classInfo;
    const NBXClassInfo* GetClassInfo() const override { return &classInfo; }
    const char* GetClassName() const override { return classInfo.className; }
    bool IsKindOf(const NBXClassInfo* record) const override;
    void* DynamicCast(const NBXClassInfo* record) override;

    // The replay on the context's thread; lives on the poster's stack and
    // is waited for.
    class FlushProcedure : public SSystem::SProcedure {
    public:
        FlushProcedure(S3DOpenGLBufferedRenderer* renderer, bool finish)
            : renderer(renderer), finish(finish) {}
        [[nodiscard]] NBXError Run() override;

        S3DOpenGLBufferedRenderer* renderer;
        bool finish;
        NBXError result = 0;
        bool ran = false;
    };

    // Draws on `context`; without one, Flush and Finish use the first
    // context of the process.
    explicit S3DOpenGLBufferedRenderer(ZGLOpenGLContext* context);
    ~S3DOpenGLBufferedRenderer() override;

    [[nodiscard]] NBXError AttachTargetImage(ZGLImageObject* target, ZGLImageObject* zbuffer,
                                             const Rect* view) override;
    [[nodiscard]] NBXError DetachTargetImage() override;
    void SetPaintFlags(u64 flags) override;
    // On the context's thread: replays what is recorded (0 off it, the
    // recording stays); 1 without any context.
    [[nodiscard]] NBXError Flush() override;
    // From any thread: replays and completes the frame; 1 without any
    // context or when the context's thread has stopped (the recording
    // stays then).
    [[nodiscard]] NBXError Finish() override;
    [[nodiscard]] NBXError SetCustomShader(NBXObject* shader) override;
    NBXObject* GetCustomShader() override;
    [[nodiscard]] NBXError SetProjectionScreen(const S3DProjectionScreen* screen,
                                               double scale) override;
    bool GetPerspectiveMatrix(float out[16]) override;
    void SetCamera(const S3DMatrix* rotation, const S3DVector* position) override;
    void SetParallax(double x, double y, double z) override;
    void SetZClipRange(double nearZ, double farZ) override;
    void SetLightEntries(const S3DLightEntry* entries, u32 count) override;
    [[nodiscard]] NBXError SetShadowMap(i32 id, ZGLImageObject* image, const S3DShadowView* view,
                                        ZGLImageObject* depth) override;
    void SetFog(u32 colour, double nearZ, double farZ) override;
    void EnableFog(bool enable) override;
    void SetShadingFlag(u64 flags) override;
    void SetRayTracingParameter(const S3DRayTracingParameter* parameter) override;
    void SetEnvironmentMappingImage(ZGLImageObject* image, u32 flags) override;
    void SetEnvironmentMappingMatrix(const float m[12]) override;
    void SetOffsetBorderColor(u32 colour) override;
    void SetOffsetBorderCoefficient(float a, float b) override;
    void GetRenderingCapacity(S3DRenderingCapacity* out) override;
    // Null with flags bit 0x1 off the context's thread.
    NBXObject* GetRenderDevice(u32 flags, u32 option) override;

    S3DOpenGLDirectlyRenderer& GetInnerRenderer() { return inner; }
    // The context of the device reference, else the first of the process
    // (off the context's thread only a pin keeps it from going).
    ZGLOpenGLContext* GetContext() const;
    ZGLOpenGLContext::Pin PinContext() const;

private:
    // True when calls go on to the inner renderer at once: this renderer
    // is loaded into the context and the context is current here.
    bool Forwarding();
    // Notes a setting the inner renderer did not get at once.
    template <class Call>
    void Forward(Call call) {
        if (Forwarding())
            call();
        else
            parametersStale = true;
    }
    // Posts the replay and waits; the post's failure or the replay's result.
    NBXError PostReplay(ZGLOpenGLContext* context, bool finish);
    // The replay itself, on the context's thread.
    NBXError Replay(bool finish);

    SSystem::SSmartReference<ZGLOpenGLContext> device;
    S3DOpenGLDirectlyRenderer inner;
    bool shaderChangePending = false;
    ZGLOpenGLCustomShader* pendingShader = nullptr;
    // Settings made while not forwarding: the next replay copies them all.
    bool parametersStale = false;
};

// The type-3 context of the factory: a buffered renderer on the first
// context of the process (none when the list is empty).
S3DRenderContextInterface* MakeOpenGLBufferedRenderer();

}  // namespace ZerovaGL
