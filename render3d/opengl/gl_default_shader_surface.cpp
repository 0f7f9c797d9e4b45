// The default shader's surface set-up: switches, render state, colours and
// scalars of one material side, and its texture stages.
#include <algorithm>
#include <cmath>

#include "render3d/opengl/gl_default_shader.h"
#include "render3d/opengl/gl_entry_points.h"
#include "render3d/opengl/gl_texture_buffer.h"

namespace ZerovaGL {
namespace {

// Brings OpenGL's state and the shader's uniforms in line with one side of a material.
// ApplySurface works out the effective flags, returns early when surface and flags are those
// applied last, and otherwise loads colours, switches, blending, culling, depth and scalars, going
// by cached copies to skip what is unchanged. It then hands texture units to the stages in a
// fixed, rising order and ends with SeparateSamplers, which keeps cube and flat samplers off one
// unit. The binding methods make their unit active while they work and go back to unit 0.
// BindShadowMap runs separately and leaves the light slots that ApplySurface reads.
constexpr int kStageUnits[8] = {2, 3, 5, 6, 7, 8, 9, 10};

// Bits of the lower word of flagsShading, apart from the last two, which belong to the upper word.
// The words reuse values: 0x8 is toon shading in the lower and additive blending in the upper, so
// a constant must be tested against its own word.
constexpr u32 kTextureTiling = 0x100;
constexpr u32 kTextureTriming = 0x200;
constexpr u32 kTextureSmoothing = 0x400;
constexpr u32 kTextureMapping = 0x1000;
constexpr u32 kEnvironmentMapping = 0x2000;
constexpr u32 kGlobalEnvironmentMapping = 0x4000;
constexpr u32 kBumpMapping = 0x8000;
constexpr u32 kSingleSide = 0x10000;
constexpr u32 kNoZBuffer = 0x20000;
constexpr u32 kNoWriteZBuffer = 0x40000;
constexpr u32 kLuminousTexture = 0x400000;
constexpr u32 kAlphaTexture = 0x800000;
constexpr u32 kNoDropShadow = 0x2000000;
constexpr u32 kNoFogEffect = 0x10000000;
constexpr u32 kVertexAlpha = 0x20000000;
constexpr u32 kMakeBlendAdd = 0x8;     // second word
constexpr u32 kEmissiveTarget = 0x10;  // second word

// Units 0, 1 and 4 are left out for the main texture and the two shadow maps, so index 2 gives
// unit 5. An index past the table gives 1048576, which fails the stages' test against textureUnits
// and so switches the stage off.
int StageUnit(int index) {
    return index >= 0 && index < 8 ? kStageUnits[index] : 1 << 20;
}

}  // namespace

void ZGLOpenGLDefaultShader::Load2f(Uniform u, float x, float y) {
    if (uniforms[u] < 0)
        return;
    zglEntryPoints.glUniform2f(uniforms[u], x, y);
    zglCheckOpenGLError(("glUniform2f(" + std::string(kUniformNames[u]) + ")").c_str());
}

void ZGLOpenGLDefaultShader::SetTextureSampling(bool smooth, bool mipmapped, bool tiled,
                                                GLenum target) {
    // Mipmaps count only with smoothing; a mipmap filter on a texture without them would leave it
    // incomplete and unusable. The settings go to the texture on the active unit, so callers make
    // them before returning to unit 0.
    const GLint minFilter = !smooth ? GL_NEAREST : mipmapped ? GL_LINEAR_MIPMAP_LINEAR : GL_LINEAR;
    glTexParameteri(target, GL_TEXTURE_MIN_FILTER, minFilter);
    glTexParameteri(target, GL_TEXTURE_MAG_FILTER, smooth ? GL_LINEAR : GL_NEAREST);
    const GLint wrap = tiled ? GL_REPEAT : GL_CLAMP_TO_EDGE;
    glTexParameteri(target, GL_TEXTURE_WRAP_S, wrap);
    glTexParameteri(target, GL_TEXTURE_WRAP_T, wrap);
    zglCheckOpenGLError("glTexParameteri");
}

// Units are handed out in rising order, so one below newUnit may already hold another stage's new
// texture and is left alone. If alpha sat on unit 2, the environment has just taken 2 and alpha
// now asks for 3, nothing is unbound; the stage merely forgets its binding.
void ZGLOpenGLDefaultShader::ReleaseTextureUnit(TextureStage& stage, int newUnit) {
    if (stage.bound && stage.unit >= newUnit) {
        zglEntryPoints.glActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(stage.unit));
        zglCheckOpenGLError("glActiveTexture(GL_TEXTUREx)");
        glBindTexture(GL_TEXTURE_2D, 0);
        zglCheckOpenGLError("glBindTexture(GL_TEXTURE_2D)");
        glDisable(GL_TEXTURE_2D);
        zglCheckOpenGLError("glDisable(GL_TEXTURE_2D)");
    }
    stage.bound = false;
}

// Leaves the wanted unit active, which the caller's binding and sampling calls rely on. changed
// tells the caller whether to bind and load uniforms again. A null result means that no texture
// could be had; the stage still counts as bound, and the caller switches it off in the shader.
ZGLOpenGLTextureBuffer* ZGLOpenGLDefaultShader::FetchStageTexture(TextureStage& stage,
                                                                  ZGLImageObject* image, int unit,
                                                                  bool& changed) {
    // The same image still bound on the same unit stays; anything else is
    // released and bound afresh (a released texture is no longer there,
    // even when the image and unit come again).
    const bool kept = stage.bound && stage.image == image && stage.unit == unit;
    if (!kept)
        ReleaseTextureUnit(stage, unit);
    zglEntryPoints.glActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(unit));
    zglCheckOpenGLError("glActiveTexture(GL_TEXTUREx)");
    if (image == stage.image) {
        changed = !kept;
    } else {
        Rect rect{};
        stage.texture = zglGetOpenGLTexture(context, image, &rect);
        stage.rect = rect;
        stage.image = image;
        changed = true;
    }
    stage.unit = unit;
    stage.bound = true;
    return stage.texture && stage.texture->GetTextureName() ? stage.texture : nullptr;
}

// False means the stage has no image on record, so its shader switch needs no loading.
bool ZGLOpenGLDefaultShader::ReleaseStage(TextureStage& stage, int unit) {
    if (!stage.image)
        return false;
    ReleaseTextureUnit(stage, unit);
    return true;
}

// The base is where the image's rectangle starts as a share of the texture: x = 64 in a texture
// 256 wide gives 0.25, with a scale of 1/256. kUniformCount as scale means that no scale is loaded
// here. Sizes of 0 count as 1 to avoid a division by zero.
void ZGLOpenGLDefaultShader::LoadStageTexture(TextureStage& stage, ZGLOpenGLTextureBuffer* texture,
                                              bool changed, Uniform sampler, Uniform scale,
                                              Uniform base, GLenum target, i32 offsetX,
                                              i32 offsetY) {
    const ZGLImageBufferInfo& info = texture->GetCommittedInfo();
    const float width = info.width > 0 ? static_cast<float>(info.width) : 1.0f;
    const float height = info.height > 0 ? static_cast<float>(info.height) : 1.0f;
    if (changed) {
        glEnable(target);
        glBindTexture(target, texture->GetTextureName());
        zglCheckOpenGLError(target == GL_TEXTURE_CUBE_MAP ? "glBindTexture(GL_TEXTURE_CUBE_MAP)"
                                                          : "glBindTexture(GL_TEXTURE_2D)");
        Load1i(sampler, stage.unit);
        if (scale != kUniformCount)
            Load2f(scale, 1.0f / width, 1.0f / height);
    }
    const i32 x = stage.rect.x + offsetX;
    const i32 y = stage.rect.y + offsetY;
    // The same offset in a texture of another size gives a different base, so changed forces the
    // load even when x and y are equal.
    if (changed || x != stage.baseX || y != stage.baseY) {
        Load2f(base, static_cast<float>(x) / width, static_cast<float>(y) / height);
        stage.baseX = x;
        stage.baseY = y;
    }
}

// The other stages follow the same pattern. A bound texture returns from inside; a wanted one that
// could not be had, or one just released, falls through to the switch-off; a stage without an
// image on record returns at once and loads nothing. This stage has unit 0 to itself, so no unit
// count is checked.
ZGLOpenGLTextureBuffer* ZGLOpenGLDefaultShader::BindMainTexture(ZGLImageObject* image, bool wanted,
                                                                u32 flags, i32 offsetX,
                                                                i32 offsetY) {
    TextureStage& stage = stages[kMainStage];
    if (wanted && image) {
        bool changed = false;
        ZGLOpenGLTextureBuffer* texture = FetchStageTexture(stage, image, 0, changed);
        if (texture) {
            if (changed)
                Load1i(uMaterialTexture, 1);
            LoadStageTexture(stage, texture, changed, uSamplerMaterialTexture,
                             uMaterialTextureScale, uMaterialTextureBase, GL_TEXTURE_2D, offsetX,
                             offsetY);
            SetTextureSampling(textureSmoothing && (flags & kTextureSmoothing),
                               texture->HasMipmaps(), flags & kTextureTiling, GL_TEXTURE_2D);
            return texture;
        }
    } else if (!ReleaseStage(stage, 0)) {
        return nullptr;
    }
    Load1i(uMaterialTexture, 0);
    zglEntryPoints.glActiveTexture(GL_TEXTURE0);
    return nullptr;
}

ZGLOpenGLTextureBuffer* ZGLOpenGLDefaultShader::BindLuminousTexture(ZGLImageObject* image,
                                                                    bool wanted, float amount,
                                                                    int unit, u32 flags) {
    TextureStage& stage = stages[kLuminousStage];
    // The context is read only after the first two tests, so a call that merely releases the stage
    // works without one.
    if (wanted && image && unit < context->textureUnits) {
        bool changed = false;
        ZGLOpenGLTextureBuffer* texture = FetchStageTexture(stage, image, unit, changed);
        if (texture) {
            LoadStageTexture(stage, texture, changed, uSamplerLuminousTexture,
                             uLuminousTextureScale, uLuminousTextureBase, GL_TEXTURE_2D, 0, 0);
            // The comparison is with the value last loaded, not last asked for, so small steps add
            // up: after 0.50, 0.505 is skipped and 0.52 is loaded.
            if (std::fabs(amount - stage.value) >= 0.01f) {
                Load1f(uLuminousTexture, amount);
                stage.value = amount;
            }
            SetTextureSampling(textureSmoothing && (flags & kTextureSmoothing),
                               texture->HasMipmaps(), flags & kTextureTiling, GL_TEXTURE_2D);
            zglEntryPoints.glActiveTexture(GL_TEXTURE0);
            return texture;
        }
    } else if (!ReleaseStage(stage, unit)) {
        return nullptr;
    }
    Load1f(uLuminousTexture, 0.0f);
    stage.value = 0;
    zglEntryPoints.glActiveTexture(GL_TEXTURE0);
    return nullptr;
}

ZGLOpenGLTextureBuffer* ZGLOpenGLDefaultShader::BindBumpTexture(ZGLImageObject* image, bool wanted,
                                                                float amount, int unit, u32 flags) {
    TextureStage& stage = stages[kBumpStage];
    if (wanted && image && unit < context->textureUnits) {
        bool changed = false;
        ZGLOpenGLTextureBuffer* texture = FetchStageTexture(stage, image, unit, changed);
        if (texture) {
            LoadStageTexture(stage, texture, changed, uSamplerBumpMapping, uBumpMapingTextureScale,
                             uBumpMapingTextureBase, GL_TEXTURE_2D, 0, 0);
            if (std::fabs(amount - stage.value) >= 0.01f) {
                // The shader gets twice the amount while the cache keeps the amount itself; 0.5 is
                // loaded as 1.0.
                Load1f(uBumpMapping, 2.0f * amount);
                stage.value = amount;
            }
            SetTextureSampling(textureSmoothing && (flags & kTextureSmoothing),
                               texture->HasMipmaps(), flags & kTextureTiling, GL_TEXTURE_2D);
            zglEntryPoints.glActiveTexture(GL_TEXTURE0);
            return texture;
        }
    } else if (!ReleaseStage(stage, unit)) {
        return nullptr;
    }
    Load1f(uBumpMapping, 0.0f);
    stage.value = 0;
    zglEntryPoints.glActiveTexture(GL_TEXTURE0);
    return nullptr;
}

ZGLOpenGLTextureBuffer* ZGLOpenGLDefaultShader::BindAlphaTexture(ZGLImageObject* image, bool wanted,
                                                                 float coefficient, float base,
                                                                 int unit, u32 flags) {
    TextureStage& stage = stages[kAlphaStage];
    if (wanted && image && unit < context->textureUnits) {
        bool changed = false;
        ZGLOpenGLTextureBuffer* texture = FetchStageTexture(stage, image, unit, changed);
        if (texture) {
            LoadStageTexture(stage, texture, changed, uSamplerAlphaMapping,
                             uAlphaMapingTextureScale, uAlphaMapingTextureBase, GL_TEXTURE_2D, 0,
                             0);
            Load1i(uMaterialAlphaTexture, 1);
            // Switching the stage off leaves coefficient and base alone in both shader and cache,
            // so these comparisons still hold when it comes back.
            if (coefficient != stage.value) {
                Load1f(uAlphaCoefficient, coefficient);
                stage.value = coefficient;
            }
            if (base != stage.value2) {
                Load1f(uAlphaBase, base);
                stage.value2 = base;
            }
            SetTextureSampling(textureSmoothing && (flags & kTextureSmoothing),
                               texture->HasMipmaps(), flags & kTextureTiling, GL_TEXTURE_2D);
            zglEntryPoints.glActiveTexture(GL_TEXTURE0);
            return texture;
        }
    } else if (!ReleaseStage(stage, unit)) {
        return nullptr;
    }
    Load1i(uMaterialAlphaTexture, 0);
    zglEntryPoints.glActiveTexture(GL_TEXTURE0);
    return nullptr;
}

// Type 0 switches the stage off, 3 samples a cube map and other types a flat texture. The type is
// noted in environmentStageType for SeparateSamplers.
ZGLOpenGLTextureBuffer* ZGLOpenGLDefaultShader::BindEnvironmentTexture(ZGLImageObject* image,
                                                                       int type, int unit,
                                                                       u32 flags) {
    TextureStage& stage = stages[kEnvironmentStage];
    if (type != 0 && image && unit < context->textureUnits) {
        bool changed = false;
        ZGLOpenGLTextureBuffer* texture = FetchStageTexture(stage, image, unit, changed);
        if (texture) {
            const bool cube = type == 3;
            const GLenum target = cube ? GL_TEXTURE_CUBE_MAP : GL_TEXTURE_2D;
            environmentStageType = type;
            LoadStageTexture(stage, texture, changed,
                             cube ? uSamplerEnvironmentCube : uSamplerEnvironmentMapping,
                             kUniformCount, uEnvMapingTextureBase, target, 0, 0);
            if (changed) {
                if (!cube) {
                    const ZGLImageBufferInfo& info = texture->GetCommittedInfo();
                    // Here the scale is the rectangle's share of the texture, not the size of a
                    // pixel: 128 of 256 give 0.5. That is why LoadStageTexture was given
                    // kUniformCount.
                    Load2f(uEnvMapingTextureScale,
                           info.width > 0 ? static_cast<float>(stage.rect.w) / info.width : 1.0f,
                           info.height > 0 ? static_cast<float>(stage.rect.h) / info.height : 1.0f);
                }
                Load1i(uTypeEnvironmentMapping, type);
            }
            if (uniforms[uEnvironmentMapping] >= 0) {
                // Column by column: OpenGL's order.
                float m[9];
                for (int c = 0; c < 3; ++c)
                    for (int r = 0; r < 3; ++r)
                        m[3 * c + r] = environmentMatrix[r][c];
                zglEntryPoints.glUniformMatrix3fv(uniforms[uEnvironmentMapping], 1, GL_FALSE, m);
                zglCheckOpenGLError("glUniformMatrix3fv(u_mat3EnvironmentMapping)");
            }
            SetTextureSampling(textureSmoothing && (flags & kTextureSmoothing),
                               texture->HasMipmaps(), false, target);
            zglEntryPoints.glActiveTexture(GL_TEXTURE0);
            return texture;
        }
    } else if (!ReleaseStage(stage, unit)) {
        return nullptr;
    }
    Load1i(uTypeEnvironmentMapping, 0);
    zglEntryPoints.glActiveTexture(GL_TEXTURE0);
    return nullptr;
}

// Type 3 reads a cube map, 4 goes through the viewport sampler and others through the flat
// environment sampler. A ratio of 0 switches the stage off just as type 0 does.
ZGLOpenGLTextureBuffer* ZGLOpenGLDefaultShader::BindRefractionTexture(ZGLImageObject* image,
                                                                      int type, float ratio,
                                                                      int unit, u32 flags) {
    TextureStage& stage = stages[kRefractionStage];
    if (type != 0 && image && ratio != 0 && unit < context->textureUnits) {
        bool changed = false;
        ZGLOpenGLTextureBuffer* texture = FetchStageTexture(stage, image, unit, changed);
        if (texture) {
            const bool cube = type == 3;
            const GLenum target = cube ? GL_TEXTURE_CUBE_MAP : GL_TEXTURE_2D;
            refractionStageType = type;
            LoadStageTexture(stage, texture, changed,
                             cube        ? uSamplerEnvironmentCube
                             : type == 4 ? uSamplerViewportMapping
                                         : uSamplerEnvironmentMapping,
                             kUniformCount, uEnvMapingTextureBase, target, 0, 0);
            if (changed)
                Load1i(uTypeEnvironmentRefraction, type);
            if (ratio != stage.value) {
                Load1f(uRefractionRatio, ratio);
                stage.value = ratio;
            }
            SetTextureSampling(textureSmoothing && (flags & kTextureSmoothing), false, false,
                               target);
            zglEntryPoints.glActiveTexture(GL_TEXTURE0);
            return texture;
        }
    } else if (!ReleaseStage(stage, unit)) {
        return nullptr;
    }
    Load1i(uTypeEnvironmentRefraction, 0);
    zglEntryPoints.glActiveTexture(GL_TEXTURE0);
    return nullptr;
}

// Puts a light's shadow image on unit 1 or 4 and loads the matrices and error gaps for looking it
// up. map is 0 or 1; when a condition at the top fails, nothing is changed. Without a texture the
// unit is emptied and the uniforms stay as they were.
void ZGLOpenGLDefaultShader::BindShadowMap(u32 map, const float lightView[16], u32 entryIndex,
                                           ZGLImageObject* shadowImage, const S3DShadowView* view) {
    if (!zglEntryPoints.hasShadowTextures || entryIndex >= lightSlots.GetLength() || !context ||
        context->textureUnits <= 1 || map >= shadowMapCapacity || map > 1 || !view || !lightView)
        return;
    const int unit = map == 0 ? 1 : 4;
    zglEntryPoints.glActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(unit));
    zglCheckOpenGLError(map == 0 ? "glActiveTexture(GL_TEXTURE1)" : "glActiveTexture(GL_TEXTURE4)");
    Rect rect{};
    ZGLOpenGLTextureBuffer* texture =
        shadowImage ? zglGetOpenGLTexture(context, shadowImage, &rect) : nullptr;
    if (!texture || !texture->GetTextureName()) {
        glBindTexture(GL_TEXTURE_2D, 0);
        glDisable(GL_TEXTURE_2D);
        zglCheckOpenGLError("glDisable(GL_TEXTURE_2D)");
        zglEntryPoints.glActiveTexture(GL_TEXTURE0);
        return;
    }
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, texture->GetTextureName());
    zglCheckOpenGLError("glBindTexture(GL_TEXTURE_2D)");
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    zglCheckOpenGLError("glTexParameteri");
    const int slot = lightSlots[entryIndex];
    // enableShadowCache mirrors what the uniform holds, shadowLightSlots what it should hold for
    // surfaces that take shadows. ApplySurface needs both to switch a surface to -1 and back.
    Load1i(map == 0 ? uEnableShadowmap : uEnableShadowmap2, slot);
    enableShadowCache[map] = slot;
    shadowLightSlots[map] = slot;

    // Projection of the shadow screen, its centre at the sub-rectangle's.
    const float* p = view->eye;
    const float* o = view->origin;
    const float* x = view->stepX;
    const float* y = view->stepY;
    const double hw = rect.w * 0.5, hh = rect.h * 0.5;
    double centre[3];
    for (int i = 0; i < 3; ++i)
        centre[i] = o[i] + x[i] * hw + y[i] * hh - p[i];
    // The distance from the eye to the middle of the shadow rectangle. With d = 512 and hw = 256
    // the first entry below is 2, so x = 256 at depth 512 gives 512 against a w of 512, which puts
    // the rectangle's edge at 1.
    const double d =
        std::sqrt(centre[0] * centre[0] + centre[1] * centre[1] + centre[2] * centre[2]);
    const double n = view->nearDistance, f = 2.0 * view->farDistance;
    E3DMatrix4 projection;
    projection.Clear();
    projection.At(0, 0) = hw != 0 ? static_cast<float>(d / hw) : 0.0f;
    projection.At(1, 1) = hh != 0 ? static_cast<float>(-d / hh) : 0.0f;
    // Depth n comes out at -1 and f at 1 after the division by w, which the 1 in the last row
    // makes equal to the depth itself. f is twice the view's far distance; equal distances would
    // divide by zero and leave both entries 0.
    if (f != n) {
        projection.At(2, 2) = static_cast<float>((f + n) / (f - n));
        projection.At(2, 3) = static_cast<float>(-2.0 * f * n / (f - n));
    }
    projection.At(3, 2) = 1.0f;
    LoadMatrix4(map == 0 ? uPerspectiveShadowmap : uPerspectiveShadowmap2, projection.m, true);

    // The inverse of the matrix with columns X, Y and the forward axis.
    const float* a = view->axis;
    const double m[3][3] = {{x[0], y[0], a[0]}, {x[1], y[1], a[1]}, {x[2], y[2], a[2]}};
    const double det = m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) -
                       m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
                       m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
    E3DMatrix4 model;
    model.Clear();
    model.At(3, 3) = 1.0f;
    if (det != 0) {
        for (int r = 0; r < 3; ++r) {
            for (int c = 0; c < 3; ++c) {
                // The cyclic indices give the cofactors their signs, and taking the one of row c,
                // column r transposes in the same step. Entry 0, 1 becomes (m[2][1] * m[0][2] -
                // m[2][2] * m[0][1]) / det.
                const int r1 = (c + 1) % 3, r2 = (c + 2) % 3, c1 = (r + 1) % 3, c2 = (r + 2) % 3;
                model.At(r, c) =
                    static_cast<float>((m[r1][c1] * m[r2][c2] - m[r1][c2] * m[r2][c1]) / det);
            }
        }
        // Takes the eye to the origin: its position, turned by the inverse, is subtracted.
        for (int r = 0; r < 3; ++r)
            model.At(r, 3) =
                -(model.At(r, 0) * p[0] + model.At(r, 1) * p[1] + model.At(r, 2) * p[2]);
    }
    E3DMatrix4 light;
    std::copy_n(lightView, 16, light.m);
    MultiplyMatrix(model, light);
    // The projection's y entry is negative as well, so the two signs cancel once the matrices are
    // multiplied; change them only together.
    for (int c = 0; c < 4; ++c)
        model.At(1, c) = -model.At(1, c);
    LoadMatrix4(map == 0 ? uModelViewShadowmap : uModelViewShadowmap2, model.m, true);

    const ZGLImageBufferInfo& info = texture->GetCommittedInfo();
    Load1i(map == 0 ? uSamplerShadowmap : uSamplerShadowmap2, unit);
    Load2f(map == 0 ? uShadowmapUnit : uShadowmapUnit2,
           info.width > 0 ? 1.0f / static_cast<float>(info.width) : 0.0f,
           info.height > 0 ? 1.0f / static_cast<float>(info.height) : 0.0f);
    Load1f(map == 0 ? uShadowmapFixErrorGap : uShadowmapFixErrorGap2, 1.0f - view->fixedGap);
    Load1f(map == 0 ? uShadowmapVarErrorGap : uShadowmapVarErrorGap2, view->variableGap);
    zglEntryPoints.glActiveTexture(GL_TEXTURE0);
}

// A uniform needs an index of its own in the cache; two sharing one would suppress each other's
// loads.
void ZGLOpenGLDefaultShader::LoadSwitch(int index, Uniform u, bool on) {
    if (materialSwitchCache[index] != int{on}) {
        Load1i(u, on ? 1 : 0);
        materialSwitchCache[index] = on ? 1 : 0;
    }
}

// The shader gets the shade colour and the difference of base minus shade: base red 200 and shade
// red 50 give 150, loaded as 0.588. A shade brighter than the base gives a negative value, hence
// the signed integers. The caches hold integers too, so the comparisons are exact.
void ZGLOpenGLDefaultShader::LoadSurfaceColours(const S3DSurfaceAttribute& surface, u32 flags) {
    LoadSwitch(0, uMaterialShading, (flags & 0xFF) != 0);
    LoadSwitch(2, uMaterialTriming, flags & kTextureTriming);
    LoadSwitch(4, uMaterialVertexAlpha, flags & kVertexAlpha);
    // Colour differences per channel (red, green, blue), -255 to 255.
    int mul[3], add[3];
    for (int c = 0; c < 3; ++c) {
        const int shift = 16 - 8 * c;
        mul[c] = static_cast<int>((surface.colorBase.rgbMul >> shift) & 0xFF) -
                 static_cast<int>((surface.colorShade.rgbMul >> shift) & 0xFF);
        add[c] = static_cast<int>((surface.colorBase.rgbAdd >> shift) & 0xFF) -
                 static_cast<int>((surface.colorShade.rgbAdd >> shift) & 0xFF);
    }
    const auto loadDifference = [&](Uniform u, const int* d, int* cache) {
        if (d[0] == cache[0] && d[1] == cache[1] && d[2] == cache[2])
            return;
        Load3f(u, d[0] / 255.0f, d[1] / 255.0f, d[2] / 255.0f);
        for (int c = 0; c < 3; ++c)
            cache[c] = d[c];
    };
    loadDifference(uMaterialMulColor, mul, mulDifferenceCache);
    loadDifference(uMaterialAddColor, add, addDifferenceCache);
    if ((surface.colorShade.rgbMul & 0xFFFFFF) != mulShadeCache) {
        mulShadeCache = surface.colorShade.rgbMul & 0xFFFFFF;
        LoadColor(uMaterialMulShade, mulShadeCache);
    }
    if ((surface.colorShade.rgbAdd & 0xFFFFFF) != addShadeCache) {
        addShadeCache = surface.colorShade.rgbAdd & 0xFFFFFF;
        LoadColor(uMaterialAddShade, addShadeCache);
    }
}

// The clear masks are applied before the forced flags, so a forced bit survives: the outline pass
// turns 0x1005 into 0x1000 and then into 0x11200. backSide alone decides which faces are culled,
// but the back attributes and textures are used only where the material enables them; otherwise
// the front ones serve. With a material the context must not be null.
void ZGLOpenGLDefaultShader::ApplySurface(S3DMaterial* material, bool backSide, u32 clearMask,
                                          u32 clearMask2, u32 forceFlags, u32 forceFlags2) {
    // Whatever is applied now, the buffer draws' material is no longer the
    // one in effect: they apply theirs again (they note it after this).
    bufferMaterial = nullptr;
    if (!material) {
        // StageUnit(0) is 2, the lowest unit of the five stages after the main one, so a texture
        // they still hold is unbound whatever its unit.
        BindMainTexture(nullptr, false, 0);
        BindEnvironmentTexture(nullptr, 0, StageUnit(0), 0);
        BindRefractionTexture(nullptr, 0, 0, StageUnit(0), 0);
        BindLuminousTexture(nullptr, false, 0, StageUnit(0), 0);
        BindAlphaTexture(nullptr, false, 1.0f, 0, StageUnit(0), 0);
        BindBumpTexture(nullptr, false, 0, StageUnit(0), 0);
        environmentStageType = refractionStageType = 0;
        SeparateSamplers();
        // With no surface on record the next material is applied in full. Otherwise a return to
        // the same surface and flags would pass for a repeat and leave its textures off.
        surfaceCache = nullptr;
        surfaceFlagsCache[0] = surfaceFlagsCache[1] = 0xFFFFFFFF;
        // Paint draws show their own colours: no lighting, and the surface
        // pair is the identity (a material's colours would tint them).
        static const S3DSurfaceAttribute kUnlit;
        LoadSurfaceColours(kUnlit, 0);
        return;
    }
    const bool back = backSide && material->IsEnabledBackSurfaceAttribute();
    const S3DSurfaceAttribute& surface = material->SurfaceOf(back);
    const S3DMaterial::TextureSlots& slots = material->TexturesOf(back);
    const u32 flags = (static_cast<u32>(surface.flagsShading) & ~clearMask) | forceFlags;
    const u32 flags2 = (static_cast<u32>(surface.flagsShading >> 32) & ~clearMask2) | forceFlags2;
    // The comparison goes by the surface's address and the final flag words, not by the values in
    // the surface.
    if (&surface == surfaceCache && flags == surfaceFlagsCache[0] && flags2 == surfaceFlagsCache[1])
        return;
    surfaceCache = &surface;
    surfaceFlagsCache[0] = flags;
    surfaceFlagsCache[1] = flags2;

    LoadSurfaceColours(surface, flags);
    LoadSwitch(1, uMaterialToon, toonShading || (flags & 0x8));
    LoadSwitch(3, uMaterialNoFogEffect, flags & kNoFogEffect);

    // blendPremultiplied records which of the two functions is set. With source 0.3, alpha 0.4 and
    // target 0.5, adding gives 0.8 and the premultiplied blend 0.3 + 0.5 * 0.6 = 0.6.
    if (flags2 & kMakeBlendAdd) {
        if (context->blendPremultiplied) {
            glEnable(GL_BLEND);
            glBlendFunc(GL_ONE, GL_ONE);
            zglCheckOpenGLError("glBlendFunc");
            context->blendPremultiplied = 0;
        }
    } else if (!context->blendPremultiplied) {
        glEnable(GL_BLEND);
        glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
        zglCheckOpenGLError("glBlendFunc");
        context->blendPremultiplied = 1;
    }

    // A back side pass culls front faces so that the faces turned away remain; a single-side front
    // pass culls those instead. The shader's double-side switch is on only while culling is off.
    if (backSide || (flags & kSingleSide)) {
        LoadSwitch(5, uMaterialDoubleSide, false);
        if (!context->cullEnabled) {
            glEnable(GL_CULL_FACE);
            context->cullEnabled = 1;
        }
        const u32 face = backSide ? GL_FRONT : GL_BACK;
        if (context->cullFace != face) {
            glCullFace(face);
            context->cullFace = face;
        }
        zglCheckOpenGLError("glCullFace");
    } else {
        LoadSwitch(5, uMaterialDoubleSide, true);
        if (context->cullEnabled) {
            glDisable(GL_CULL_FACE);
            zglCheckOpenGLError("glDisable(GL_CULL_FACE)");
            context->cullEnabled = 0;
        }
    }

    // depthMode remembers the state by the flag's value, with 0 for testing and writing. Switching
    // the test off takes precedence over switching off only the writing. The two branches that
    // test set comparison and mask as well, since they may follow either of the other states.
    if (flags & kNoZBuffer) {
        if (context->depthMode != kNoZBuffer) {
            glDisable(GL_DEPTH_TEST);
            glDepthMask(GL_FALSE);
            context->depthMode = kNoZBuffer;
        }
    } else if (noWriteZBuffer || (flags & kNoWriteZBuffer)) {
        if (context->depthMode != kNoWriteZBuffer) {
            glEnable(GL_DEPTH_TEST);
            glDepthFunc(GL_LEQUAL);
            glDepthMask(GL_FALSE);
            context->depthMode = kNoWriteZBuffer;
        }
    } else if (context->depthMode != 0) {
        glEnable(GL_DEPTH_TEST);
        glDepthFunc(GL_LEQUAL);
        glDepthMask(GL_TRUE);
        context->depthMode = 0;
    }
    zglCheckOpenGLError("glDepthMask");

    const bool emissive = fullEmission || (flags2 & kEmissiveTarget);
    const i64 emission = emissive ? 256 : i64{surface.emission};
    // raw is what the cache compares, value what is loaded. Emission is added to the ambient part:
    // 100 and 60 give 160, or 0.625. Transparency is turned into opacity, 64 giving 0.75. The sum
    // is made in 64 bits so that two large values cannot overflow.
    const struct {
        Uniform u;
        i64 raw;
        float value;
    } scalars[9] = {
        {uMaterialAmbient, i64{surface.ambient} + surface.emission,
         static_cast<float>(i64{surface.ambient} + surface.emission) / 256.0f},
        {uMaterialDiffusion, surface.diffusion, surface.diffusion / 256.0f},
        {uMaterialSpecular, surface.specular, surface.specular / 256.0f},
        // A size of 0 would divide by zero: it counts as 1.
        {uMaterialSpecularPow, surface.specular_size,
         256.0f / static_cast<float>(surface.specular_size != 0 ? surface.specular_size : 1)},
        {uMaterialAlpha, surface.transparency, 1.0f - surface.transparency / 256.0f},
        {uMaterialDeepness, surface.deepness, surface.deepness / 256.0f},
        {uMaterialDeepnessPow, surface.deepness_pow, surface.deepness_pow / 256.0f},
        {uMaterialReflection, surface.reflection, static_cast<float>(surface.reflection) / 256.0f},
        {uMaterialEmission, emission, emissive ? 1.0f : static_cast<float>(emission) / 256.0f},
    };
    for (int i = 0; i < 9; ++i) {
        if (scalars[i].raw != materialScalarCache[i]) {
            Load1f(scalars[i].u, scalars[i].value);
            materialScalarCache[i] = scalars[i].raw;
        }
    }

    for (int map = 0; map < 2; ++map) {
        // -1 takes the surface out of the shadow; the next surface without the flag gets the
        // light's slot back.
        const int value = (flags & kNoDropShadow) ? -1 : shadowLightSlots[map];
        if (value != enableShadowCache[map]) {
            Load1i(map == 0 ? uEnableShadowmap : uEnableShadowmap2, value);
            enableShadowCache[map] = value;
        }
    }

    // The slot is negative when the material has no texture of that kind. The two helpers below
    // then give a null image and a neutral application, so no array is read at a negative index.
    const auto slotOf = [&](u32 kind) {
        return back ? material->FindBackTextureTypeOf(kind) : material->FindTextureTypeOf(kind);
    };
    const auto imageOf = [&](i32 slot) { return slot >= 0 ? slots.image[slot] : nullptr; };
    const auto applyOf = [&](i32 slot, float none) {
        return slot >= 0 ? slots.application[slot] : none;
    };
    // u moves on only when a stage got a texture, which keeps the units packed: without
    // environment and refraction, the luminous texture takes the unit they would have had.
    // ReleaseTextureUnit depends on this rising order.
    int u = GetFirstTextureUnitIndex();
    // Cleared first because the binding methods set them only when they have a texture, and
    // SeparateSamplers reads them at the end.
    environmentStageType = refractionStageType = 0;
    BindMainTexture(imageOf(slotOf(textureMain)), flags & kTextureMapping, flags);
    if (flags & kGlobalEnvironmentMapping) {
        if (BindEnvironmentTexture(environmentImage, environmentType, StageUnit(u), flags))
            ++u;
    } else {
        const bool wanted = flags & kEnvironmentMapping;
        if (BindEnvironmentTexture(wanted ? imageOf(slotOf(textureEnvironment)) : nullptr,
                                   wanted ? 1 : 0, StageUnit(u), flags))
            ++u;
    }
    // The product makes a surface with refraction 0 switch the stage off.
    if (BindRefractionTexture(viewportImage, viewportType, refractionRatio * surface.refraction,
                              StageUnit(u), flags))
        ++u;
    const i32 luminous = slotOf(textureLuminous);
    if (BindLuminousTexture(imageOf(luminous), flags & kLuminousTexture, applyOf(luminous, 0),
                            StageUnit(u), flags))
        ++u;
    const i32 alpha = slotOf(textureAlpha);
    if (BindAlphaTexture(imageOf(alpha), flags & kAlphaTexture, applyOf(alpha, 1.0f),
                         alpha >= 0 ? slots.parameter[alpha] : 0.0f, StageUnit(u), flags))
        ++u;
    const i32 bump = slotOf(textureBump);
    BindBumpTexture(imageOf(bump), flags & kBumpMapping, applyOf(bump, 0), StageUnit(u), flags);
    SeparateSamplers();
}

// OpenGL refuses a draw when samplers of different types name the same unit. While no cube map is
// in use its sampler is therefore parked away from the flat ones, on unit 11 where 16 units exist.
// While one is in use, the flat samplers are moved instead, as they may still name its unit.
void ZGLOpenGLDefaultShader::SeparateSamplers() {
    const bool cube = environmentStageType == 3 || refractionStageType == 3;
    if (!cube) {
        // The stage units end at 10 and the shadow maps take 1 and 4.
        const int parking = context ? std::min(11, context->textureUnits - 1) : 11;
        Load1i(uSamplerEnvironmentCube, std::max(parking, 0));
        return;
    }
    const int flatEnvironment = environmentStageType;
    // A flat sampler without a texture goes to unit 0, the main texture's, because samplers of one
    // type may share a unit. Those in use keep the unit their stage gave them. The environment
    // sampler also serves refraction of types other than 3 and 4.
    const struct {
        Uniform sampler;
        bool inUse;
    } flat[] = {
        {uSamplerEnvironmentMapping,
         (flatEnvironment != 0 && flatEnvironment != 3) ||
             (refractionStageType != 0 && refractionStageType != 3 && refractionStageType != 4)},
        {uSamplerViewportMapping, refractionStageType == 4},
        {uSamplerLuminousTexture, stages[kLuminousStage].bound},
        {uSamplerAlphaMapping, stages[kAlphaStage].bound},
        {uSamplerBumpMapping, stages[kBumpStage].bound},
    };
    for (const auto& f : flat)
        if (!f.inUse)
            Load1i(f.sampler, 0);
}

}  // namespace ZerovaGL
