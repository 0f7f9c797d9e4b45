// S3DOpenGLDirectlyRenderer: the render context that draws at once with
// OpenGL on the thread where the context is current. The parameter context
// keeps every setting; this class turns them into OpenGL state and draws,
// to the window's back buffer or, with target images attached, into their
// textures through a frame buffer. It draws through one of the context's
// default programs (or a custom one) when there are any, else through the
// fixed-function pipeline with vertex lighting done here.
// Every operation runs on the context's thread.
#pragma once

#include "render3d/opengl/gl_default_shader.h"
#include "render3d/opengl/gl_fixed_function_state.h"
#include "render3d/opengl/gl_frame_buffer.h"
#include "render3d/opengl/gl_view_state.h"
#include "render3d/render_parameter_context.h"
#include "render3d/shading/rendering_shader.h"
#include "runtime/memory/array.h"

namespace ZerovaGL {

class S3DOpenGLDirectlyRenderer : public S3DRenderParameterContext {
public:
    S3DOpenGLDirectlyRenderer();
    ~S3DOpenGLDirectlyRenderer() override;

    // ---- targets and the frame ----
    [[nodiscard]] NBXError AttachTargetImage(ZGLImageObject* target, ZGLImageObject* zbuffer,
                                             const Rect* view) override;
    [[nodiscard]] NBXError DetachTargetImage() override;
    // 1 when glClear fails.
    [[nodiscard]] NBXError FillClearTarget(u32 argb, u64 flags) override;
    [[nodiscard]] NBXError FillRectangle(i32 x, i32 y, i32 width, i32 height, u32 argb, double z,
                                         i32 flags) override;
    [[nodiscard]] NBXError FillPolygon(const float* points, u32 count, u32 argb, double z,
                                       i32 flags) override;
    // 3 without an image texture or with too few polygon points.
    [[nodiscard]] NBXError DrawImage(const ZGLPaintParameter* param, ZGLImageObject* image,
                                     const Rect* sourceClip) override;
    // 3 for an empty grid, no positions or no image texture.
    [[nodiscard]] NBXError DrawMesh(const float* dstMesh, const float* srcMesh, u32 columns,
                                    u32 rows, const ZGLPaintParameter* param, ZGLImageObject* image,
                                    const Rect* sourceClip) override;
    [[nodiscard]] NBXError Flush() override;
    // Brings what was drawn into the target images.
    [[nodiscard]] NBXError Finish() override;
    [[nodiscard]] NBXError SetShaderTextures(ZGLImageObject* const* images, u32 count) override;
    // 1 for an object that is not a custom program of this system.
    [[nodiscard]] NBXError SetCustomShader(NBXObject* shader) override;
    NBXObject* GetCustomShader() override;
    bool GetPerspectiveMatrix(float out[16]) override;
    void GetRenderingCapacity(S3DRenderingCapacity* out) override;
    [[nodiscard]] NBXError SelectParallaxView(i32 view) override;
    [[nodiscard]] NBXError SetRenderingBufferSize(i32) override { return 0; }
    NBXObject* GetRenderDevice(u32 flags, u32 option) override;

    // ---- 3-D state: stored, and applied at once in 3-D mode ----
    [[nodiscard]] NBXError SetProjectionScreen(const S3DProjectionScreen* screen,
                                               double scale) override;
    void SetCamera(const S3DMatrix* rotation, const S3DVector* position) override;
    void SetZClipRange(double nearZ, double farZ) override;
    void SetLightEntries(const S3DLightEntry* entries, u32 count) override;
    [[nodiscard]] NBXError SetShadowMap(i32 id, ZGLImageObject* image, const S3DShadowView* view,
                                        ZGLImageObject* depth) override;
    void SetFog(u32 colour, double nearZ, double farZ) override;
    void EnableFog(bool enable) override;
    void SetShadingFlag(u64 flags) override;
    void SetEnvironmentMappingImage(ZGLImageObject* image, u32 flags) override;
    void SetEnvironmentMappingMatrix(const float m[12]) override;
    void SetOffsetBorderColor(u32 colour) override;
    void SetOffsetBorderCoefficient(float a, float b) override;
    [[nodiscard]] NBXError Begin3DRenderer(u64 flags) override;
    [[nodiscard]] NBXError End3DRenderer(u64 flags) override;

    // ---- mesh submission ----
    // 1 without a custom program, else its answer.
    [[nodiscard]] NBXError SetTaggedData(const char16_t* name, u32 type, const void* values,
                                         u32 count) override;
    // 3 without a material or positions.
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

    // ---- the renderer's own steps ----
    // Chooses the program for the shading flags; true when it changed.
    bool SelectProgram(u64 flags, u64 flags2);
    void UseProgram(ZGLOpenGLDefaultShader* program);
    void UpdateProjection();
    // Blend, cull and depth state of the fixed-function 2-D draws.
    void SetBlend(ZGLOpenGLContext* context, u32 flags);
    void SetPaintColor(u32 argb, i32 transparency);
    // The points (x, y) as positions at the paint depth; false declines
    // the draw.
    bool SetVertices(const float* points, u32 count, u32 flags, const ZGLAffine* affine,
                     double depth);
    void SetTexCoords(const float* points, u32 count, const ZGLAffine& textureMatrix);
    bool PrepareTexture(ZGLAffine* textureMatrix, u32& flags, ZGLImageObject* image,
                        const Rect* rect);
    // Re-applies the program and the projection (and in 3-D mode camera,
    // lights, environment and border) after other OpenGL work.
    void RestoreState();

    void ApplySceneProjection();
    void ApplyCamera();
    [[nodiscard]] NBXError UpdateLights();
    void UpdateEnvironment();
    void UpdateBorder();
    // The current 3-D transformation as a row-major 4 x 4 matrix.
    void GetModelView(double out[16]) const;
    void RestoreEffectColor();

    ZGLOpenGLDefaultShader* GetCurrentProgram() const { return currentProgram; }
    bool Is3DMode() const { return mode3D != 0; }
    // The mode without applying anything (a renderer that replays starts
    // in 3-D mode).
    void SetMode3D(bool on) { mode3D = on ? 1 : 0; }
    bool HasDrawn() const { return drawn != 0; }
    ZGLOpenGLViewState& GetViewState() { return viewState; }
    const ZGLOpenGLFrameBuffer& GetFrameBuffer() const { return frameBuffer; }
    FixedFunctionState& GetFixedState() { return fixedState; }
    // Copies a stereo pair into this renderer (for the buffered renderer).
    void SetStereoPair(ZGLImageObject* const images[2], ZGLImageObject* const zbuffers[2]);

private:
    // Resets the program's or the fixed-function state before a 2-D draw.
    void ResetForPaint();
    void DisableArrays();
    // The 3-D meshes without a program: software lighting, then the
    // fixed-function draw.
    NBXError AddFixedMesh(S3DMaterial* material, u32 triangleCount, u32 vertexCount,
                          const float* positions, const float* normals, const float* uvs,
                          const S3DColor* colours, const u32* indices);
    bool TransformMesh(const float* positions, const float* normals, u32 count);
    // The program path of lists (indices) and strips (no indices).
    NBXError AddProgramMesh(S3DMaterial* material, u32 flags, u32 triangleCount, u32 vertexCount,
                            const float* positions, const float* normals, const float* uvs,
                            const S3DColor* colours, const u32* indices);

    ZGLOpenGLDefaultShader* currentProgram = nullptr;
    ZGLOpenGLCustomShader* customProgram = nullptr;
    FixedFunctionState fixedState;
    ZGLOpenGLViewState viewState;
    ZGLOpenGLFrameBuffer frameBuffer;
    S3DRenderingShader vertexShader;
    ZGLOpenGLTextureBuffer* colourTarget = nullptr;
    ZGLOpenGLTextureBuffer* depthTarget = nullptr;
    u8 drawn = 0;
    u8 mode3D = 0;
    u8 textureBound = 0;
    // Work arrays.
    SSystem::SArray<S3DVector4F> vertexWork;
    SSystem::SArray<S3DVector4F> normalWork;
    SSystem::SArray<S3DColor> litWork;
    SSystem::SArray<float> texCoordWork;
    SSystem::SArray<float> gridWork;
    SSystem::SArray<u32> gridIndexWork;
    SSystem::SArray<S3DLightEntry> lightWork;
};

}  // namespace ZerovaGL
