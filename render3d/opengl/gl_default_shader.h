// ZGLOpenGLDefaultShader: one of a context's three default programs (plain,
// Gouraud, Phong/toon) with its attribute and uniform locations, the caches
// of the values last loaded, and the frame-level loads: activation, lights,
// effect colours, the outline pass and the global environment.
// ZGLOpenGLCustomShader: a program derived from it that a scene brings.
// Every operation runs on the thread of the context the program belongs to.
#pragma once

#include "render3d/color3d.h"
#include "render3d/material.h"
#include "render3d/mesh_generators.h"
#include "render3d/opengl/gl_api.h"
#include "render3d/opengl/gl_context.h"
#include "render3d/opengl/gl_view_state.h"
#include "render3d/render_records.h"
#include "runtime/memory/array.h"

namespace ZerovaGL {

class ZGLOpenGLTextureBuffer;
class ZGLOpenGLVertexBuffer;

class ZGLOpenGLDefaultShader : public ZGLOpenGLShaderProgram, public ZGLOpenGLViewProgram {
    NBX_DECLARE_CLASS()

public:
    enum Kind { kPlain = 0, kGouraud = 1, kPhong = 2 };
    static constexpr u32 kMaxLights = 8;
    static constexpr u32 kMaxBones = 12;

    // Attributes of a vertex set, in the order of the location arrays.
    enum Attribute {
        kPosition,
        kNormal,
        kTangent,
        kBinormal,
        kTexCoord,
        kColor,
        kAddColor,
        kAlpha,
        kAttributeCount
    };

    // Uniforms; kUniformNames holds their names in this order.
    enum Uniform {
        uInverseNormal,
        uBorderOffset,
        uMorphApplication,
        uBoneCount,
        uBoneRotation,
        uBoneTranslate,
        uLightAmbientColor,
        uCountLight,
        uTypeLighting,
        uLightColor,
        uLightBrightness,
        uLightAttenuationPower,
        uLightPosition,
        uLightDirection,
        uLightAngle,
        uLightGradation,
        uEnableFog,
        uFogColor,
        uFogNear,
        uFogDistance,
        uEnableShadowmap,
        uEnableShadowmap2,
        uPerspectiveShadowmap,
        uModelViewShadowmap,
        uSamplerShadowmap,
        uShadowmapUnit,
        uShadowmapFixErrorGap,
        uShadowmapVarErrorGap,
        uEffectMulColor,
        uEffectAddColor,
        uEffectAlpha,
        uMaterialShading,
        uMaterialToon,
        uMaterialDoubleSide,
        uMaterialTriming,
        uMaterialNoFogEffect,
        uMaterialVertexAlpha,
        uMaterialMulColor,
        uMaterialAddColor,
        uMaterialMulShade,
        uMaterialAddShade,
        uMaterialAmbient,
        uMaterialDiffusion,
        uMaterialSpecular,
        uMaterialSpecularPow,
        uMaterialAlpha,
        uMaterialDeepness,
        uMaterialDeepnessPow,
        uMaterialReflection,
        uMaterialEmission,
        uMaterialRefraction,
        uMaterialTexture,
        uSamplerMaterialTexture,
        uMaterialTextureScale,
        uMaterialTextureBase,
        uLuminousTexture,
        uSamplerLuminousTexture,
        uLuminousTextureScale,
        uLuminousTextureBase,
        uTypeEnvironmentMapping,
        uTypeEnvironmentRefraction,
        uRefractionRatio,
        uSamplerEnvironmentCube,
        uSamplerEnvironmentMapping,
        uSamplerViewportMapping,
        uEnvironmentMapping,
        uEnvMapingTextureScale,
        uEnvMapingTextureBase,
        uBumpMapping,
        uSamplerBumpMapping,
        uBumpMapingTextureScale,
        uBumpMapingTextureBase,
        uMaterialAlphaTexture,
        uSamplerAlphaMapping,
        uAlphaCoefficient,
        uAlphaBase,
        uAlphaMapingTextureScale,
        uAlphaMapingTextureBase,
        // The second shadow map's own uniforms.
        uPerspectiveShadowmap2,
        uModelViewShadowmap2,
        uSamplerShadowmap2,
        uShadowmapUnit2,
        uShadowmapFixErrorGap2,
        uShadowmapVarErrorGap2,
        // The matrices of the view set-up.
        uProjection,
        uModelView,
        uCamera,
        kUniformCount
    };
    static const char* const kUniformNames[kUniformCount];

    // Compiles and links the default program of `kind` on the current
    // context with the capacities of the renderer switches; null (the
    // compiler's log on the debug output) when it cannot.
    static ZGLOpenGLDefaultShader* Compile(ZGLOpenGLContext* context, Kind kind);

    ZGLOpenGLDefaultShader(ZGLOpenGLContext* context, u32 program);

    // The shader's operations as the renderers call them.
    virtual void Flush() {}
    void SetProjectionMatrix(const E3DMatrix4& matrix) override;
    void SetViewParameters(float xCentre, float yCentre, float screenDistance) override;
    void SetModelViewMatrix(const E3DMatrix4& matrix, bool transpose) override;
    virtual void Prepare() {}
    virtual int GetFirstTextureUnitIndex() { return 0; }
    virtual void SetAuxiliaryMatrix(const E3DMatrix4& matrix);

    // Binds the program and brings every uniform and cache to its reset
    // value: 0; 1 when the program is 0 or cannot be bound (nothing changed).
    int Activate();
    // Packs up to eight lights: directional, point and spot entries first,
    // then tint entries; ambient entries add up into the ambient colour.
    void LoadLights(const S3DLightEntry* entries, u32 count);
    void PackLight(u32 slot, const S3DLightEntry* entry);
    // Binds shadow map `map` (0 or 1) of the light entry `entryIndex` (an
    // index of the last LoadLights) and loads its matrices; nothing without
    // shadow textures, a second unit or the capacity for the map.
    void BindShadowMap(u32 map, const float lightView[16], u32 entryIndex,
                       ZGLImageObject* shadowImage, const S3DShadowView* view);
    void SetGlobalEnvironmentMatrix(u8 kind, const float m[3][4]);
    // The effect multiply and add colours (null: none) and the opacity of
    // `alphaLevel` (0 opaque .. 256 invisible).
    void SetEffectColor(const S3DColor* color, u32 alphaLevel);
    // The fog uniforms: colour word, start, length, on.
    void LoadFog(u32 colour, float nearZ, float distance, bool enabled);
    // -1 turns the normals round (back sides), 1 restores them.
    void SetNormalSign(float sign) { Load1f(uInverseNormal, sign); }
    // Enters (on) or leaves the outline pass.
    void SetBorderPass(bool on, const S3DColor* color, float depth);

    // Client-array draws (positions and normals: 16-byte records,
    // texture coordinates float pairs, colours 8-byte records: blue, green,
    // red, alpha, then the additive blue, green, red). 0, or 3 when nothing
    // could be drawn (no positions, an index past the vertices, no memory).
    int DrawIndexedTriangles(u32 primitiveFlags, u32 triangleCount, u32 vertexCount,
                             const float* positions, const float* normals, const float* texCoords,
                             const u8* colors, const u32* indices);
    int DrawTriangleStrip(u32 primitiveFlags, u32 triangleCount, const float* positions,
                          const float* normals, const float* texCoords, const u8* colors);
    // Draws the meshes first <= i < end (end < 0: all) of the buffer from
    // its OpenGL buffers, each under `modelView` (row-major, after the
    // mesh's own transformation) with the effect colour and opacity given.
    // 0; 1 when the buffer has no buffers on this context.
    int DrawVertexBuffer(const double modelView[16], const S3DColor* effect, u32 alphaLevel,
                         ZGLOpenGLVertexBuffer* buffer, u32 first, int end);
    // The level-of-detail scale of perspective views: a mesh of density d
    // drops to reduced list k where its depth on the projection reaches
    // k x d x kLodScale (normalised depth, 1 at the far plane).
    static constexpr float kLodScale = 1.0f / 16.0f;
    // The reduced list (1..4) a mesh of `density` would draw with the
    // model-view matrix `m` (row-major) under the current projection and
    // camera; 0 for the full list.
    int LevelOfDetail(const E3DMatrix4& m, float density) const;

    // Single arrays for the renderer's own draws; null disables.
    void BindPositionArray(const float* positions);
    void BindTexCoordArray(const float* texCoords);
    void BindColorArrays(const u8* colors);
    void DisableVertexArrays();
    // At least `count` opaque white records without additive colour; null
    // when they cannot be had.
    const u8* DefaultColorArray(u32 count);
    // The low 16 bits of each index; null when they cannot be had.
    const u16* ShortIndices(const u32* indices, u32 count);

    // Loads one side of a material (null: switches every texture stage
    // off) with its render state and textures; the flags are the surface's
    // with `clearMask` bits cleared and `forceFlags` bits set (low and high
    // words). Nothing is loaded when the same surface comes again with the
    // same flags.
    void ApplySurface(S3DMaterial* material, bool backSide, u32 clearMask, u32 clearMask2,
                      u32 forceFlags, u32 forceFlags2);

    // A texture stage's record of what it bound.
    struct TextureStage {
        ZGLImageObject* image = nullptr;
        ZGLOpenGLTextureBuffer* texture = nullptr;
        Rect rect;
        int unit = 0;
        bool bound = false;
        i32 baseX = 0;
        i32 baseY = 0;
        float value = 0;   // amount, ratio or alpha coefficient
        float value2 = 0;  // alpha base
    };
    enum Stage {
        kMainStage,
        kEnvironmentStage,
        kRefractionStage,
        kLuminousStage,
        kAlphaStage,
        kBumpStage,
        kStageCount
    };
    TextureStage stages[kStageCount];
    // The types the environment and refraction stages bound in the last
    // set-up (0: none).
    int environmentStageType = 0;
    int refractionStageType = 0;

    // The stages; each gives the texture it bound, or null. `unit` is the
    // stage's texture unit.
    ZGLOpenGLTextureBuffer* BindMainTexture(ZGLImageObject* image, bool wanted, u32 flags,
                                            i32 offsetX = 0, i32 offsetY = 0);
    ZGLOpenGLTextureBuffer* BindEnvironmentTexture(ZGLImageObject* image, int type, int unit,
                                                   u32 flags);
    ZGLOpenGLTextureBuffer* BindRefractionTexture(ZGLImageObject* image, int type, float ratio,
                                                  int unit, u32 flags);
    ZGLOpenGLTextureBuffer* BindLuminousTexture(ZGLImageObject* image, bool wanted, float amount,
                                                int unit, u32 flags);
    ZGLOpenGLTextureBuffer* BindAlphaTexture(ZGLImageObject* image, bool wanted, float coefficient,
                                             float base, int unit, u32 flags);
    ZGLOpenGLTextureBuffer* BindBumpTexture(ZGLImageObject* image, bool wanted, float amount,
                                            int unit, u32 flags);
    void ReleaseTextureUnit(TextureStage& stage, int newUnit);
    void SetTextureSampling(bool smooth, bool mipmapped, bool tiled, GLenum target);

    // Capacities.
    u32 lightCapacity = 0;
    u32 boneCapacity = 0;
    u32 shadowMapCapacity = 0;
    bool hasSecondVertexSet = false;
    // Locations; -1 where the program lacks the name.
    GLint attributes[kAttributeCount];
    GLint secondAttributes[kAttributeCount];
    GLint boneWeights[kMaxBones];
    GLint uniforms[kUniformCount];

    // Renderer switches, written when a renderer selects the shader.
    u8 textureSmoothing = 0;
    u8 noWriteZBuffer = 0;
    u8 toonShading = 0;
    u8 offsetBorder = 0;
    u8 surfaceOffset = 0;
    u8 fullEmission = 0;
    u32 borderColor = 0;
    float borderCoefficient = 0;
    float borderBase = 0;

    // Global environment.
    ZGLImageObject* environmentImage = nullptr;
    int environmentType = 0;
    float environmentMatrix[3][4] = {};
    ZGLImageObject* viewportImage = nullptr;
    int viewportType = 0;
    float refractionRatio = 0;

    // The light block that LoadLights packs.
    struct LightBlock {
        float ambient[3];
        u32 count;
        int type[kMaxLights];
        float color[kMaxLights][3];
        float brightness[kMaxLights];
        float attenuation[kMaxLights];
        float position[kMaxLights][3];
        float direction[kMaxLights][3];
        float angle[kMaxLights];
        float gradation[kMaxLights];
    } lights = {};
    // Per entry given to LoadLights: its packed slot or -1.
    SSystem::SArray<int> lightSlots;
    int shadowLightSlots[2] = {-1, -1};

    // Caches of the values last loaded.
    u32 effectMul = 0xFFFFFF;
    u32 effectAdd = 0;
    u32 effectAlphaLevel = 0;
    int enableShadowCache[2] = {-1, -1};
    float morphFactor = 0;
    int boneCount = 0;
    bool secondSetBound = false;
    // The surface last applied and its effective flags.
    const S3DSurfaceAttribute* surfaceCache = nullptr;
    u32 surfaceFlagsCache[2] = {0xFFFFFFFF, 0xFFFFFFFF};
    // Boolean material uniforms: shading, toon, trimming, no fog, vertex
    // alpha, double side.
    int materialSwitchCache[6] = {};
    int mulDifferenceCache[3] = {255, 255, 255};
    int addDifferenceCache[3] = {};
    u32 mulShadeCache = 0;
    u32 addShadeCache = 0;
    // ambient + emission, diffusion, specular, specular size, transparency,
    // deepness, deepness power, reflection, emission.
    i64 materialScalarCache[9] = {};
    bool boneWeightEnabled[kMaxBones] = {};
    // What the view set-up loaded last: projection, camera (row-major) and
    // the level-of-detail scale (0 outside perspective views).
    E3DMatrix4 projectionMatrix = {};
    E3DMatrix4 cameraMatrix = {};
    float lodScale = 0;
    // The material whose front side the buffer draws applied last, while
    // no other surface was applied since (ApplySurface and ResetMaterial
    // forget it).
    const S3DMaterial* bufferMaterial = nullptr;

protected:
    // The client-array draws' common part; `indices` null for a strip.
    int DrawClientArrays(u32 primitiveFlags, u32 triangleCount, u32 vertexCount,
                         const float* positions, const float* normals, const float* texCoords,
                         const u8* colors, const u32* indices);
    // Unbinds a bound vertex buffer; clears the morph and bone uniforms
    // when `draw`.
    void LeaveBufferDraws(bool draw);
    void PointColorArrays(const GLint* set, const u8* colors);
    static void PointVectors(GLint location, const void* data);
    static void PointTexCoords(GLint location, const void* data, GLsizei stride);

public:
    // Where a buffer mesh's arrays lie in the array buffer (byte offsets),
    // and which it has.
    struct BufferArrays {
        u64 positions = 0, normals = 0, uvs = 0, colours = 0, tangents = 0, binormals = 0;
        bool hasNormals = false, hasUvs = false, hasColours = false, hasTangents = false;
    };
    // Points one attribute set into the bound array buffer; what the mesh
    // lacks gets a constant: normal (0, 0, 1), white, no additive colour,
    // opaque, no tangent space.
    void PointBufferArrays(const GLint* set, const BufferArrays& arrays);

protected:
    // Switches an attribute array off and gives the attribute a constant.
    static void ConstantAttribute(GLint location, float x, float y, float z, float w);
    // Steps 1 and 2 of a stage: the texture of `image` on `unit`, and
    // whether the binding changed.
    ZGLOpenGLTextureBuffer* FetchStageTexture(TextureStage& stage, ZGLImageObject* image, int unit,
                                              bool& changed);
    // Switches a stage off when it had an image; false when it had none.
    bool ReleaseStage(TextureStage& stage, int unit);
    // Samplers of two kinds may not share a unit, not even unused ones (the
    // draw fails): the cube sampler waits on a unit no flat sampler takes,
    // and while a cube is bound the flat samplers of stages left off wait
    // on unit 0 with the main texture.
    void SeparateSamplers();
    // A boolean material uniform, loaded when it differs from its cache.
    void LoadSwitch(int index, Uniform u, bool on);
    // The surface's shading, trimming and vertex-alpha switches and its
    // colour pair (differences and shades), each loaded when it changed.
    void LoadSurfaceColours(const S3DSurfaceAttribute& surface, u32 flags);
    void Load2f(Uniform u, float x, float y);
    void LoadStageTexture(TextureStage& stage, ZGLOpenGLTextureBuffer* texture, bool changed,
                          Uniform sampler, Uniform scale, Uniform base, GLenum target, i32 offsetX,
                          i32 offsetY);

    // Work arrays reused between draws.
    SSystem::SArray<S3DVector4F> normalWork;
    S3DTangentGenerator tangentWork;
    SSystem::SArray<u8> defaultColors;
    SSystem::SArray<u16> shortIndexWork;

    // Uniform loads with their checks; a missing location does nothing.
    void Load1i(Uniform u, int value);
    void Load1f(Uniform u, float value);
    void Load3f(Uniform u, float x, float y, float z);
    void LoadColor(Uniform u, u32 word);
    void LoadMatrix4(Uniform u, const float* m, bool transpose);
    void LoadUploadedLights();
    void ResetMaterial();
};

class ZGLOpenGLCustomShader : public ZGLOpenGLDefaultShader {
    NBX_DECLARE_CLASS()

public:
    using ZGLOpenGLDefaultShader::ZGLOpenGLDefaultShader;

    // Loads a named value into the uniform of that name (ASCII names):
    // type 0 and 8 integers, 1 floats, 3 three-float vectors, 6 and 7
    // 3 x 3 and 4 x 4 matrices (row-major). 1 for another type, a name the
    // program lacks, or no values. On the context's thread, program bound.
    [[nodiscard]] virtual NBXError SetTaggedData(const char16_t* name, u32 type, const void* values,
                                                 u32 count);
};

}  // namespace ZerovaGL
