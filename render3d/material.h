// S3DMaterial: how a mesh surface looks. A surface attribute and four
// texture slots for the front face, the same for the back face (used only
// when enabled). Renderers keep their own device form of a material as an
// S3DMaterialBuffer linked into it; every change that matters to them marks
// those buffers dirty.
#pragma once

#include "base/types.h"
#include "render3d/color3d.h"
#include "runtime/object/object.h"

namespace ZerovaGL {

class ZGLImageObject;
class S3DMaterial;

// Shading flags of S3DSurfaceAttribute::flagsShading; the shading kind is
// the low byte.
inline constexpr u64 no_shading = 0;
inline constexpr u64 gouraud_shading = 2;
inline constexpr u64 phong_shading = 4;
inline constexpr u64 toon_shading = 8;
inline constexpr u64 ray_shadowing = 16;
inline constexpr u64 ray_reflecting = 32;
inline constexpr u64 ray_refracting = 64;
inline constexpr u64 texture_tiling = 256;
inline constexpr u64 texture_triming = 512;
inline constexpr u64 texture_smoothing = 1024;
inline constexpr u64 texture_mapping = 4096;
inline constexpr u64 environment_mapping = 8192;
inline constexpr u64 global_environment_mapping = 0x4000;
inline constexpr u64 bump_mapping = 0x8000;
inline constexpr u64 single_side = 0x10000;
inline constexpr u64 no_zbuffer = 0x20000;
inline constexpr u64 no_write_zbuffer = 0x40000;
inline constexpr u64 offset_border = 0x80000;
inline constexpr u64 hint_of_full_alpha = 0x100000;
inline constexpr u64 hint_of_alpha = 0x200000;
inline constexpr u64 hint_of_half_alpha = 0x300000;
inline constexpr u64 luminous_texture = 0x400000;
inline constexpr u64 alpha_texture = 0x800000;
inline constexpr u64 no_shadow_object = 0x1000000;
inline constexpr u64 no_drop_shadow = 0x2000000;
inline constexpr u64 no_reflect_object = 0x4000000;
inline constexpr u64 global_reflect_object = 0x8000000;
inline constexpr u64 no_fog_effect = 0x10000000;
inline constexpr u64 vertex_alpha = 0x20000000;
inline constexpr u64 surface_offset = u64{1} << 34;
inline constexpr u64 make_blend_add = u64{1} << 35;
inline constexpr u64 emissive_target = u64{1} << 36;

// 64 bytes, exchanged with scripts and model files byte for byte.
struct S3DSurfaceAttribute {
    u64 flagsShading = 0;
    S3DColor colorBase = {0xFFFFFF, 0};  // color_mul, color_add
    S3DColor colorShade = {0, 0};        // shade_mul, shade_add
    i32 ambient = 0;
    i32 diffusion = 0;
    i32 specular = 0;
    i32 specular_size = 0;
    i32 transparency = 0;
    i32 deepness = 0;
    i32 deepness_pow = 256;
    u32 reflection = 0;
    float refraction = 0;
    u32 emission = 0;
};
static_assert(sizeof(S3DSurfaceAttribute) == 64, "a surface attribute is 64 bytes");

// Texture types (the low byte of a slot's flags).
inline constexpr u32 textureMain = 0;
inline constexpr u32 textureDiffusion = 0;
inline constexpr u32 textureSub = 1;
inline constexpr u32 textureBump = 2;
inline constexpr u32 textureLuminous = 3;
inline constexpr u32 textureEnvironment = 4;
inline constexpr u32 textureAlpha = 5;
inline constexpr u32 textureTypeMask = 255;
inline constexpr u32 textureMaxCount = 4;

// A renderer's device form of one material.
class S3DMaterialBuffer : public NBXObject {
    NBX_DECLARE_CLASS()

public:
    S3DMaterialBuffer() = default;
    ~S3DMaterialBuffer() override = default;
    S3DMaterialBuffer(const S3DMaterialBuffer&) = delete;
    S3DMaterialBuffer& operator=(const S3DMaterialBuffer&) = delete;

    // Brings the device form up to date from the material when dirty.
    virtual void Refresh(S3DMaterial* material) = 0;

    S3DMaterialBuffer* next = nullptr;  // the next buffer of the same material
    u32 active = 1;
    u32 dirty = 1;
};

class S3DMaterial : public SSystem::SObject {
    NBX_DECLARE_CLASS()

public:
    // The four texture slots of one face, as parallel arrays.
    struct TextureSlots {
        ZGLImageObject* image[textureMaxCount] = {};  // not owned
        u32 flags[textureMaxCount] = {};
        float application[textureMaxCount] = {1.0f, 1.0f, 1.0f, 1.0f};
        float parameter[textureMaxCount] = {};
    };

    S3DMaterial() = default;
    // Releases the material buffers.
    ~S3DMaterial() override;

    void SetSurfaceAttribute(const S3DSurfaceAttribute& attribute);
    void GetSurfaceAttribute(S3DSurfaceAttribute* out) const { *out = surface; }
    void SetBackSurfaceAttribute(const S3DSurfaceAttribute& attribute);
    void GetBackSurfaceAttribute(S3DSurfaceAttribute* out) const { *out = backSurface; }
    void EnableBackSurfaceAttribute(bool enable);
    bool IsEnabledBackSurfaceAttribute() const { return backEnabled != 0; }
    // The stored attribute and texture slots of one face, for renderers
    // that key caches on them.
    const S3DSurfaceAttribute& SurfaceOf(bool back) const { return back ? backSurface : surface; }
    const TextureSlots& TexturesOf(bool back) const { return back ? backTextures : textures; }

    // Index 0..3 stores the slot and marks the buffers; others do nothing.
    void SetTexture(ZGLImageObject* image, i32 index, u32 flags, float application,
                    float parameter);
    void SetBackTexture(ZGLImageObject* image, i32 index, u32 flags, float application,
                        float parameter);
    // Null or 0.0 for an index outside 0..3.
    ZGLImageObject* GetTexture(i32 index) const { return ImageOf(textures, index); }
    ZGLImageObject* GetBackTexture(i32 index) const { return ImageOf(backTextures, index); }
    float GetTextureApplication(i32 index) const;
    float GetTextureParameter(i32 index) const;
    float GetBackTextureApplication(i32 index) const;
    float GetBackTextureParameter(i32 index) const;
    u32 GetTextureFlags(i32 index) const { return InRange(index) ? textures.flags[index] : 0; }
    u32 GetBackTextureFlags(i32 index) const {
        return InRange(index) ? backTextures.flags[index] : 0;
    }
    // The first slot with an image whose type is `type`; -1 when none.
    i32 FindTextureTypeOf(u32 type) const { return FindType(textures, type); }
    i32 FindBackTextureTypeOf(u32 type) const { return FindType(backTextures, type); }

    // Does not mark the buffers.
    void SetSubTextureZ(float z) { subTextureZ = z; }
    float GetSubTextureZ() const { return subTextureZ; }

    // Links a renderer's buffer at the head of the list; the material owns it.
    void AddMaterialBuffer(S3DMaterialBuffer* buffer);
    S3DMaterialBuffer* GetMaterialBuffers() const { return buffers; }
    // Unlinks the whole list, then deletes each buffer.
    void ReleaseMaterialBuffers();

private:
    static bool InRange(i32 index) { return index >= 0 && index < i32{textureMaxCount}; }
    static ZGLImageObject* ImageOf(const TextureSlots& slots, i32 index) {
        return InRange(index) ? slots.image[index] : nullptr;
    }
    static i32 FindType(const TextureSlots& slots, u32 type);
    void StoreTexture(TextureSlots& slots, ZGLImageObject* image, i32 index, u32 flags,
                      float application, float parameter);
    void MarkDirty();

    S3DSurfaceAttribute surface;
    TextureSlots textures;
    float subTextureZ = 1024.0f;
    u32 backEnabled = 0;
    S3DSurfaceAttribute backSurface;
    TextureSlots backTextures;
    S3DMaterialBuffer* buffers = nullptr;
};

}  // namespace ZerovaGL
