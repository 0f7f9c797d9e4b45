/*
 * Draws triangles through the OpenGL fixed pipeline while keeping a record of what was last
 * loaded. A draw first has ApplyFixedSurface load the material's front side, which binds the
 * texture and settles blending, culling, depth and opacity. BindFixedArrays and BindFixedColors
 * come next, since they read the texture, surface and opacity left behind by that step. Where
 * additive colours exist, the same triangles are drawn a second time and summed on top, and the
 * back side follows if the material has one to draw. The record skips repeated loads, so
 * ResetFixedState must clear it once its pointers or the OpenGL state may be out of date.
 */
#include "render3d/opengl/gl_fixed_function_state.h"

#include <algorithm>
#include <cmath>

#include "render3d/mesh_generators.h"
#include "render3d/opengl/gl_api.h"
#include "render3d/opengl/gl_context.h"
#include "render3d/opengl/gl_entry_points.h"
#include "render3d/opengl/gl_texture_buffer.h"

namespace ZerovaGL {
namespace {

// OpenGL guarantees at least eight lights, GL_LIGHT0 to GL_LIGHT0 + 7, so this many can be used
// without asking the driver.
constexpr int kMaxFixedLights = 8;

// Red sits in bits 16 to 23, green in 8 to 15, blue in 0 to 7. The top byte is ignored and alpha
// comes out as 1, so callers that need another opacity overwrite out[3]. 0xFF8000 gives 1.0,
// 0.502, 0.0, 1.0.
void RgbaColorOf(u32 word, float out[4]) {
    out[0] = static_cast<float>((word >> 16) & 0xFF) / 255.0f;
    out[1] = static_cast<float>((word >> 8) & 0xFF) / 255.0f;
    out[2] = static_cast<float>(word & 0xFF) / 255.0f;
    out[3] = 1.0f;
}

void Light(GLenum light, GLenum name, const float* values, const char* label) {
    glLightfv(light, name, values);
    zglCheckOpenGLError(label);
}

void Light(GLenum light, GLenum name, float value, const char* label) {
    glLightf(light, name, value);
    zglCheckOpenGLError(label);
}

}  // namespace

// Assigns a freshly built object, so the fields return to their declared defaults. It makes no
// OpenGL call; ResetFixedState is the one that also switches OpenGL states off.
void FixedFunctionState::InitFixedState() {
    *this = FixedFunctionState();
}

void FixedFunctionState::SetFixedEffectColor(const S3DColor* color, u32 alphaLevel) {
    // Neutral values go in first, 1 for the factor and 0 for the sum. BindFixedColors can then
    // apply both colours when just one of them is active, as the other changes nothing.
    std::fill_n(mulColor, 3, 1.0f);
    std::fill_n(addColor, 3, 0.0f);
    mulActive = addActive = 0;
    if (color) {
        float c[4];
        // White multiplies by 1 and black adds 0, so these two count as inactive. The mask keeps a
        // differing top byte from making them look active.
        mulActive = (color->rgbMul & 0xFFFFFF) != 0xFFFFFF;
        if (mulActive) {
            RgbaColorOf(color->rgbMul, c);
            std::copy_n(c, 3, mulColor);
        }
        addActive = (color->rgbAdd & 0xFFFFFF) != 0;
        if (addActive) {
            RgbaColorOf(color->rgbAdd, c);
            std::copy_n(c, 3, addColor);
        }
    }
    // The level runs against opacity: 64 gives 192 / 256 = 0.75. Levels above 256 are caught first
    // because the unsigned subtraction would wrap to a huge value. alphaFactor keeps this result
    // as the base from which ApplyFixedSurface derives effectiveAlpha for a transparent material.
    alphaFactor = effectiveAlpha =
        alphaLevel <= 256 ? static_cast<float>(256 - alphaLevel) / 256.0f : 0.0f;
}

// Fills the OpenGL lights from GL_LIGHT0 upward in entry order. Ambient entries take no light of
// their own but are summed and loaded last. OpenGL transforms light positions and spot directions
// by the modelview matrix current at the call, so that matrix must be set beforehand.
void FixedFunctionState::LoadFixedLights(const S3DLightEntry* entries, u32 count) {
    if (!lighting) {
        glDisable(GL_LIGHTING);
        zglCheckOpenGLError("glDisable(GL_LIGHTING)");
        return;
    }
    if (!entries)
        count = 0;
    int used = 0;
    u32 ambient[3] = {};
    // Stops once the eight lights are taken. Ambient entries after that point are not summed, but
    // no light would be left to carry their sum anyway.
    for (u32 i = 0; i < count && used < kMaxFixedLights; ++i) {
        const S3DLightEntry& e = entries[i];
        if (e.kind == kLightAmbient) {
            // c = 0, 1, 2 shifts by 16, 8, 0 and so picks red, green, blue. Each sum is capped at
            // 255: two entries with red 200 give 255, not 400.
            for (int c = 0; c < 3; ++c)
                ambient[c] = std::min<u32>(255, ambient[c] + ((e.colour >> (16 - 8 * c)) & 0xFF));
            continue;
        }
        // Entries of other kinds are passed over before `used` is raised, so they leave no gap in
        // the light numbers.
        if (e.kind != kLightDirectional && e.kind != kLightPoint && e.kind != kLightSpot)
            continue;
        const GLenum light = GL_LIGHT0 + static_cast<GLenum>(used++);
        glEnable(light);
        zglCheckOpenGLError("glEnable(GL_LIGHTx)");
        float colour[4];
        RgbaColorOf(e.colour, colour);
        Light(light, GL_AMBIENT, colour, "glLightfv(GL_AMBIENT)");
        Light(light, GL_DIFFUSE, colour, "glLightfv(GL_DIFFUSE)");
        Light(light, GL_SPECULAR, colour, "glLightfv(GL_SPECULAR)");
        if (e.kind == kLightDirectional) {
            // A w of 0 makes the light directional. OpenGL expects the vector towards the light,
            // while the entry holds the way the light travels, hence the minus signs.
            const float position[4] = {-e.direction[0], -e.direction[1], -e.direction[2], 0};
            Light(light, GL_POSITION, position, "glLightfv(GL_POSITION)");
            Light(light, GL_CONSTANT_ATTENUATION, e.brightness,
                  "glLightf(GL_CONSTANT_ATTENUATION)");
            Light(light, GL_LINEAR_ATTENUATION, 0.0f, "glLightf(GL_LINEAR_ATTENUATION)");
            // A directional light is no spot: the cutoff of earlier users goes.
            Light(light, GL_SPOT_CUTOFF, 180.0f, "glLightf(GL_SPOT_CUTOFF)");
        } else {
            // A w of 1 makes this a place in the scene, so distance and the spot cone count.
            const float position[4] = {e.position[0], e.position[1], e.position[2], 1};
            Light(light, GL_POSITION, position, "glLightfv(GL_POSITION)");
            // 180 degrees is OpenGL's value for a light that shines all round. Point lights keep
            // it, which also clears a cone left by an earlier spot in this slot.
            float cutoff = 180.0f;
            if (e.kind == kLightSpot) {
                const float direction[4] = {e.direction[0], e.direction[1], e.direction[2], 1};
                Light(light, GL_SPOT_DIRECTION, direction, "glLightfv(GL_SPOT_DIRECTION)");
                // OpenGL takes 0 to 90 (or 180): a wider cone, or a cosine
                // out of range, would be refused and leave a stale value.
                const double angle = std::clamp(static_cast<double>(e.angle), -1.0, 1.0);
                // The entry holds the cosine of the half angle, OpenGL wants degrees: 0.5 gives
                // acos(0.5) * 57.2958 = 60. A cosine of -0.5 would give 120 and is held at 90.
                cutoff =
                    static_cast<float>(std::clamp(std::acos(angle) * 57.29577951308232, 0.0, 90.0));
            }
            Light(light, GL_SPOT_CUTOFF, cutoff, "glLightf(GL_SPOT_CUTOFF)");
            // OpenGL divides by constant + linear * distance + quadratic * distance squared. With
            // the other two at 0 a larger brightness value dims the light: 0.5 at distance 4 gives
            // 1 / 2.
            Light(light, GL_LINEAR_ATTENUATION, e.brightness, "glLightf(GL_LINEAR_ATTENUATION)");
            Light(light, GL_CONSTANT_ATTENUATION, 0.0f, "glLightf(GL_CONSTANT_ATTENUATION)");
        }
        Light(light, GL_QUADRATIC_ATTENUATION, 0.0f, "glLightf(GL_QUADRATIC_ATTENUATION)");
    }
    // The summed ambient colour goes into one more light with black diffuse and specular parts.
    // Constant attenuation 1 with the other terms at 0 keeps it the same at every distance, and
    // the cutoff of 180 removes any earlier cone.
    if ((ambient[0] | ambient[1] | ambient[2]) != 0 && used < kMaxFixedLights) {
        const GLenum light = GL_LIGHT0 + static_cast<GLenum>(used++);
        glEnable(light);
        zglCheckOpenGLError("glEnable(GL_LIGHTx)");
        const float colour[4] = {ambient[0] / 255.0f, ambient[1] / 255.0f, ambient[2] / 255.0f,
                                 1.0f};
        const float zero[4] = {0, 0, 0, 1};
        Light(light, GL_AMBIENT, colour, "glLightfv(GL_AMBIENT)");
        Light(light, GL_DIFFUSE, zero, "glLightfv(GL_DIFFUSE)");
        Light(light, GL_SPECULAR, zero, "glLightfv(GL_SPECULAR)");
        Light(light, GL_POSITION, zero, "glLightfv(GL_POSITION)");
        Light(light, GL_SPOT_CUTOFF, 180.0f, "glLightf(GL_SPOT_CUTOFF)");
        Light(light, GL_CONSTANT_ATTENUATION, 1.0f, "glLightf(GL_CONSTANT_ATTENUATION)");
        Light(light, GL_LINEAR_ATTENUATION, 0.0f, "glLightf(GL_LINEAR_ATTENUATION)");
        Light(light, GL_QUADRATIC_ATTENUATION, 0.0f, "glLightf(GL_QUADRATIC_ATTENUATION)");
    }
    // Lights enabled by an earlier, longer list stay on in OpenGL until disabled, so the unused
    // rest is switched off here.
    for (int i = used; i < kMaxFixedLights; ++i)
        glDisable(GL_LIGHT0 + static_cast<GLenum>(i));
    if (used > 0)
        glEnable(GL_LIGHTING);
    else
        glDisable(GL_LIGHTING);
    zglCheckOpenGLError("glEnable(GL_LIGHTING)");
}

// Fog grows evenly between the two distances: with start 10 and end 110, a fragment at 60 is half
// fogged. OpenGL leaves the density out of account in GL_LINEAR mode.
void SetFixedFog(u32 color, float start, float end) {
    glFogi(GL_FOG_MODE, GL_LINEAR);
    glHint(GL_FOG_HINT, GL_DONT_CARE);
    float colour[4];
    RgbaColorOf(color, colour);
    glFogfv(GL_FOG_COLOR, colour);
    glFogf(GL_FOG_DENSITY, 1.0f);
    glFogf(GL_FOG_START, start);
    glFogf(GL_FOG_END, end);
    zglCheckOpenGLError("glFogf(GL_FOG_END)");
}

// Sets parameters of the texture object bound at the moment, so it must follow BindFixedTexture.
// Neither filter uses mipmaps, which lets a texture with nothing but level 0 be sampled; OpenGL's
// default minifying filter would need the full chain.
void SetFixedFilter(bool smooth) {
    const GLint filter = smooth ? GL_LINEAR : GL_NEAREST;
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
    zglCheckOpenGLError("glTexParameteri(GL_TEXTURE_MAG_FILTER)");
}

void SetFixedWrap(bool tiled) {
    const GLint wrap = tiled ? GL_REPEAT : GL_CLAMP_TO_EDGE;
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, wrap);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, wrap);
    zglCheckOpenGLError("glTexParameteri(GL_TEXTURE_WRAP_T)");
}

ZGLOpenGLTextureBuffer* FixedFunctionState::BindFixedTexture(ZGLOpenGLContext* context,
                                                             ZGLImageObject* image) {
    // The same image again costs no lookup and no bind. Null is left out of this shortcut because
    // lastImage is also null after a reset, and texturing must then still be switched off.
    if (image && image == lastImage)
        return lastTexture;
    if (!image) {
        glDisable(GL_TEXTURE_2D);
        zglCheckOpenGLError("glDisable(GL_TEXTURE_2D)");
        lastTexture = nullptr;
        lastImage = nullptr;
        // With both alpha kinds cleared, ApplyFixedSurface falls through to premultiplied
        // blending, the form that UntexturedColor produces.
        straightAlpha = opaqueTexture = 0;
        return nullptr;
    }
    Rect rect{};
    ZGLOpenGLTextureBuffer* texture = zglGetOpenGLTexture(context, image, &rect);
    // Another image may live in the texture that is bound already; then just the image is noted
    // and the bind is spared.
    if (texture && texture == lastTexture) {
        lastImage = image;
        return texture;
    }
    if (texture && texture->GetTextureName()) {
        glEnable(GL_TEXTURE_2D);
        glBindTexture(GL_TEXTURE_2D, texture->GetTextureName());
        zglCheckOpenGLError("glBindTexture(GL_TEXTURE_2D)");
        const ZGLImageBufferInfo& info = texture->GetCommittedInfo();
        // A size of 0 or less is replaced by 1 so that the divisions below stay finite.
        const float w = info.width > 0 ? static_cast<float>(info.width) : 1.0f;
        const float h = info.height > 0 ? static_cast<float>(info.height) : 1.0f;
        // Turns image pixels into OpenGL's 0 to 1 range: scale by 1 / size, then shift by the
        // image's place in the texture. With width 256 and rect.x 64, pixel 32 becomes 32 / 256 +
        // 64 / 256 = 0.375.
        texCoordTransform = {1 / w, 0, 0, 1 / h, rect.x / w, rect.y / h};
        straightAlpha = (info.format & 0x8000000) != 0;
        opaqueTexture = (info.format & 0x4000000) == 0;
    } else {
        glDisable(GL_TEXTURE_2D);
        zglCheckOpenGLError("glDisable(GL_TEXTURE_2D)");
        straightAlpha = opaqueTexture = 0;
    }
    lastTexture = texture;
    lastImage = image;
    return texture;
}

// Tells a side that can be drawn (0) from one that cannot (3). Texture, blending, culling and
// depth are loaded whether or not lighting is on; the material colours at the end matter to
// lighting alone.
int FixedFunctionState::ApplyFixedSurface(ZGLOpenGLContext* context, S3DMaterial* material,
                                          u8 side) {
    if (!material)
        return 3;
    // A repeat of the same material and side makes no OpenGL call. A material edited in place, or
    // OpenGL state changed elsewhere, is therefore not noticed until another side or material is
    // loaded or ResetFixedState runs.
    if (material == lastMaterial && side == lastSide)
        return 0;
    const u32 frontFlags = static_cast<u32>(material->SurfaceOf(false).flagsShading);
    // Flag 0x10000 on the front means its back faces are culled. Without it the front pass has
    // drawn both faces already. This return comes before the record is changed, so the front still
    // counts as loaded for the next draw.
    if (side == 1 && !(material->IsEnabledBackSurfaceAttribute() && (frontFlags & 0x10000)))
        return 3;
    const bool back = side == 1;
    const S3DSurfaceAttribute& attribute = material->SurfaceOf(back);
    lastMaterial = material;
    lastSide = side;
    // Keeps a pointer into the material, not a copy: BindFixedColors reads it later, so the
    // material must live through the draw.
    surface = &attribute;
    const u32 flags = static_cast<u32>(attribute.flagsShading);

    ZGLImageObject* image = material->TexturesOf(back).image[0];
    ZGLOpenGLTextureBuffer* texture = BindFixedTexture(context, (flags & 0x1000) ? image : nullptr);
    // Filter and wrap belong to the bound texture object, so they are set after the bind and left
    // alone when there is no texture. Smoothing needs both the material's flag and the `smoothing`
    // switch.
    if (texture) {
        SetFixedFilter((flags & 0x400) && smoothing);
        SetFixedWrap(flags & 0x100);
    }

    glEnable(GL_BLEND);
    // Straight alpha is tested first and so wins over the opaque case. Opaque textures replace the
    // target outright. What remains, untextured surfaces included, blends as premultiplied colour.
    // The context's fields record the choice and must change together with the OpenGL calls, here
    // as well as for culling and depth below.
    if (straightAlpha) {
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        context->blendPremultiplied = 0;
    } else if (opaqueTexture) {
        glBlendFunc(GL_ONE, GL_ZERO);
        context->blendPremultiplied = 0;
    } else {
        glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
        context->blendPremultiplied = 1;
    }
    zglCheckOpenGLError("glBlendFunc");

    if ((flags & 0x10000) || back) {
        // The two passes cull opposite faces, so a triangle shows in just one of them.
        glEnable(GL_CULL_FACE);
        glCullFace(back ? GL_FRONT : GL_BACK);
        context->cullEnabled = 1;
        context->cullFace = back ? GL_FRONT : GL_BACK;
    } else {
        glDisable(GL_CULL_FACE);
        context->cullEnabled = 0;
    }
    zglCheckOpenGLError("glCullFace");

    // Flag 0x20000 turns off both the depth test and depth writing; 0x40000 keeps the test but
    // stops the writing, so the surface can be hidden by others without hiding what is drawn
    // later.
    if (flags & 0x20000) {
        glDisable(GL_DEPTH_TEST);
        glDepthMask(GL_FALSE);
        context->depthMode = 0x20000;
    } else {
        glEnable(GL_DEPTH_TEST);
        // Equal depth must pass: the additive pass draws the same triangles again at the same
        // depth, and GL_LESS would reject them.
        glDepthFunc(GL_LEQUAL);
        const bool noWrite = flags & 0x40000;
        glDepthMask(noWrite ? GL_FALSE : GL_TRUE);
        context->depthMode = noWrite ? 0x40000 : 0;
    }
    zglCheckOpenGLError("glDepthMask");

    // The material's transparency scales the effect's opacity: 128 with an alphaFactor of 0.75
    // gives 128 * 0.75 / 256 = 0.375. From 256 on the surface is fully invisible.
    const i32 t = attribute.transparency;
    if (t > 0 && (lighting || texture))
        effectiveAlpha = t >= 256 ? 0.0f : static_cast<float>(256 - t) * alphaFactor / 256.0f;

    // Without lighting OpenGL colours vertices from the current colour or the colour array and
    // ignores the material, so the calls below can be skipped.
    if (!lighting) {
        glColor4f(1, 1, 1, 1);
        return 0;
    }
    // No shading flag set: black reflection with white emission gives plain white whatever lights
    // are on.
    if ((flags & 0xFF) == 0) {
        const float black[4] = {0, 0, 0, 1};
        const float white[4] = {1, 1, 1, 1};
        glMaterialfv(GL_FRONT_AND_BACK, GL_AMBIENT, black);
        glMaterialfv(GL_FRONT_AND_BACK, GL_DIFFUSE, black);
        glMaterialfv(GL_FRONT_AND_BACK, GL_SPECULAR, black);
        glMaterialfv(GL_FRONT_AND_BACK, GL_EMISSION, white);
        zglCheckOpenGLError("glMaterialfv(GL_EMISSION)");
        return 0;
    }
    float c[4], s[4];
    // With a texture the multiply colours are used, and alpha stays at the 1 that RgbaColorOf
    // writes.
    if (texture) {
        RgbaColorOf(attribute.colorBase.rgbMul, c);
        RgbaColorOf(attribute.colorShade.rgbMul, s);
    } else {
        // Untextured: the additive colour is the colour, the multiply
        // colour's brightness the transparency.
        const auto convert = [](const S3DColor& pair, float out[4]) {
            RgbaColorOf(pair.rgbAdd, out);
            const u32 m = pair.rgbMul;
            const u32 sum = ((m >> 16) & 0xFF) + ((m >> 8) & 0xFF) + (m & 0xFF);
            // 765 is 3 * 255, the sum for white. White gives alpha 0, black gives 1, and 0x808080
            // gives 1 - 384 / 765 = 0.498.
            out[3] = 1.0f - static_cast<float>(sum) / 765.0f;
        };
        convert(attribute.colorBase, c);
        convert(attribute.colorShade, s);
    }
    // Lighting moves a surface from the shade colour towards the base colour. The shade goes into
    // the emission, and the reflections carry just the difference. A channel with base 200, shade
    // 50 and ambient 128 emits 150 * 0.5 + 50 = 125 before any light is added.
    float d[3];
    for (int i = 0; i < 3; ++i)
        d[i] = c[i] - s[i];
    const auto scaled = [&](float factor, float out[4]) {
        for (int i = 0; i < 3; ++i)
            out[i] = d[i] * factor;
        // Alpha is passed on unscaled, because OpenGL takes the alpha of a lit vertex from the
        // diffuse material colour.
        out[3] = c[3];
    };
    const float none[4] = {0, 0, 0, 0};
    float diffuse[4], specular[4], emission[4];
    scaled(attribute.diffusion / 256.0f, diffuse);
    scaled(attribute.specular / 256.0f, specular);
    scaled(attribute.ambient / 256.0f, emission);
    for (int i = 0; i < 3; ++i)
        emission[i] += s[i];
    // OpenGL takes shininess 0 to 128 and keeps the old value otherwise.
    const float shininess =
        std::clamp(static_cast<float>(attribute.specular_size) * 0.5f, 0.0f, 128.0f);
    // OpenGL reads one value for GL_SHININESS, the first.
    const float shininess4[4] = {shininess, shininess, shininess, 1.0f};
    glMaterialfv(GL_FRONT_AND_BACK, GL_AMBIENT, none);
    glMaterialfv(GL_FRONT_AND_BACK, GL_DIFFUSE, diffuse);
    glMaterialfv(GL_FRONT_AND_BACK, GL_SPECULAR, specular);
    glMaterialfv(GL_FRONT_AND_BACK, GL_SHININESS, shininess4);
    zglCheckOpenGLError("glMaterialfv(GL_SHININESS)");
    glMaterialfv(GL_FRONT_AND_BACK, GL_EMISSION, emission);
    glShadeModel(GL_SMOOTH);
    zglCheckOpenGLError("glMaterialfv(GL_EMISSION)");
    return 0;
}

namespace {

// Room for `count` elements, in whole blocks of 256.
bool GrowWork(SSystem::SArray<float>& work, u64 count) {
    // The 64-bit sum cannot wrap for the counts passed here, and the limit is tested before the
    // cast to 32 bits. 300 elements give 555 / 256 = 2 blocks, so 512.
    const u64 rounded = (count + 255) / 256 * 256;
    return rounded <= 0x7FFFFFFF && work.SetLength(static_cast<u32>(rounded));
}

// The untextured form of a colour pair or record: the additive colour is
// the colour, the brightness of the multiply colour its transparency.
void UntexturedColor(u32 mul, u32 add, float alpha, float out[4]) {
    // Made for premultiplied blending, where the target is kept by 1 - alpha. At full opacity a
    // white multiply colour gives alpha 0, so the background stays and the additive colour is laid
    // on top; a black one gives alpha 1 and replaces the background.
    RgbaColorOf(add, out);
    for (int i = 0; i < 3; ++i)
        out[i] *= alpha;
    const u32 sum = ((mul >> 16) & 0xFF) + ((mul >> 8) & 0xFF) + (mul & 0xFF);
    out[3] = (1.0f - static_cast<float>(sum) / 765.0f) * alpha;
}

}  // namespace

// OpenGL keeps the raw array pointers between draws. Left enabled, a later draw would read memory
// that its owner may have freed by then.
void DisableFixedArrays() {
    glDisable(GL_NORMALIZE);
    glDisableClientState(GL_VERTEX_ARRAY);
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    glDisableClientState(GL_NORMAL_ARRAY);
    glDisableClientState(GL_COLOR_ARRAY);
    zglCheckOpenGLError("glDisableClientState(GL_COLOR_ARRAY)");
}

// Must run after ApplyFixedSurface, whose texture decides whether coordinates are used. OpenGL
// stores the addresses and reads them at the draw, so the caller's arrays and texCoordWork must
// stay unchanged until then.
void FixedFunctionState::BindFixedArrays(const float* positions, const float* normals,
                                         const float* texCoords, u32 vertexCount) {
    glEnableClientState(GL_VERTEX_ARRAY);
    // Three floats are read from each 16-byte record, and the last four bytes are skipped.
    glVertexPointer(3, GL_FLOAT, 16, positions);
    zglCheckOpenGLError("glVertexPointer(GL_FLOAT)");
    if (normals) {
        // Has OpenGL bring normals to unit length after the modelview transform; a scaling matrix
        // would otherwise change the brightness.
        glEnable(GL_NORMALIZE);
        glEnableClientState(GL_NORMAL_ARRAY);
        glNormalPointer(GL_FLOAT, 16, normals);
        zglCheckOpenGLError("glNormalPointer(GL_FLOAT)");
    } else {
        glDisableClientState(GL_NORMAL_ARRAY);
    }
    if (texCoords && lastTexture && GrowWork(texCoordWork, u64{vertexCount} * 2)) {
        texCoordTransform.TransformVectors(texCoordWork.GetData(), texCoords, vertexCount);
        glEnableClientState(GL_TEXTURE_COORD_ARRAY);
        glTexCoordPointer(2, GL_FLOAT, 0, texCoordWork.GetData());
        zglCheckOpenGLError("glTexCoordPointer(GL_FLOAT)");
    } else {
        glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    }
}

// Splits each record into a main colour that multiplies the texture and an additive colour for a
// second pass, since one fixed-function vertex colour cannot do both. Needs the surface and
// effectiveAlpha from ApplyFixedSurface.
bool FixedFunctionState::BindFixedColors(const u8* colors, u32 vertexCount) {
    const float alpha = effectiveAlpha;
    const bool textured = lastTexture != nullptr;
    if (colors && GrowWork(colorWork, u64{vertexCount} * 4) &&
        (!textured || GrowWork(addColorWork, u64{vertexCount} * 4))) {
        bool addPass = addActive != 0;
        float* main = colorWork.GetData();
        float* add = addColorWork.GetData();
        for (u32 v = 0; v < vertexCount; ++v) {
            const u8* record = colors + 8 * u64{v};
            // Bytes 0 to 2 hold the multiply colour and 4 to 6 the additive one, lowest byte
            // first, so byte 2 lands in the red bits. Bytes 3 and 7 are not read.
            const u32 mulWord = record[0] | (u32{record[1]} << 8) | (u32{record[2]} << 16);
            const u32 addWord = record[4] | (u32{record[5]} << 8) | (u32{record[6]} << 16);
            float* out = main + 4 * u64{v};
            // Without a texture one colour holds both parts, so addColorWork is neither sized nor
            // written and no second pass is asked for.
            if (!textured) {
                UntexturedColor(mulWord, addWord, alpha, out);
                continue;
            }
            RgbaColorOf(mulWord, out);
            for (int i = 0; i < 3; ++i)
                out[i] *= alpha * (mulActive ? mulColor[i] : 1.0f);
            out[3] = alpha;
            float* second = add + 4 * u64{v};
            RgbaColorOf(addWord, second);
            for (int i = 0; i < 3; ++i) {
                second[i] *= alpha;
                // The effect treats the additive part as it would a pixel: multiply first, then
                // add. Additive 0.4 with factor 0.5 and sum 0.1 gives 0.3.
                if (mulActive || addActive)
                    second[i] = second[i] * mulColor[i] + addColor[i];
            }
            second[3] = 1.0f;
            // One vertex with an additive colour, or an active effect sum, is enough to need the
            // second pass.
            addPass = addPass || addWord != 0;
        }
        glEnableClientState(GL_COLOR_ARRAY);
        glColorPointer(4, GL_FLOAT, 0, main);
        zglCheckOpenGLError("glColorPointer(GL_FLOAT)");
        return textured && addPass;
    }
    // An enabled colour array would override glColor4f. The constant is opacity alone unless the
    // loaded surface has shading flags, in which case its base colour is used.
    glDisableClientState(GL_COLOR_ARRAY);
    float c[4] = {alpha, alpha, alpha, alpha};
    if (surface && (surface->flagsShading & 0xFF)) {
        if (textured) {
            RgbaColorOf(surface->colorBase.rgbMul, c);
            for (int i = 0; i < 3; ++i)
                c[i] *= alpha;
            c[3] = alpha;
        } else {
            UntexturedColor(surface->colorBase.rgbMul, surface->colorBase.rgbAdd, alpha, c);
        }
    }
    glColor4f(c[0], c[1], c[2], c[3]);
    zglCheckOpenGLError("glColor4f");
    return false;
}

// Adds the source to the target without weighting. Texturing is off so that the additive colours
// arrive unchanged by the image.
void FixedFunctionState::BeginAddPass(ZGLOpenGLContext* context) {
    glBlendFunc(GL_ONE, GL_ONE);
    glDisable(GL_TEXTURE_2D);
    zglCheckOpenGLError("glBlendFunc");
    context->blendPremultiplied = 0;
}

void FixedFunctionState::EndAddPass(ZGLOpenGLContext* context) {
    if (straightAlpha) {
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        context->blendPremultiplied = 0;
    } else {
        glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
        context->blendPremultiplied = 1;
    }
    // Without a texture, GL_TEXTURE_2D stays off as BindFixedTexture left it.
    if (lastTexture)
        glEnable(GL_TEXTURE_2D);
    zglCheckOpenGLError("glBlendFunc");
}

int FixedFunctionState::DrawFixedIndexedTriangles(ZGLOpenGLContext* context, S3DMaterial* material,
                                                  u32 triangleCount, u32 vertexCount,
                                                  const float* positions, const float* normals,
                                                  const float* texCoords, const u8* colors,
                                                  const u32* indices) {
    // An index past the arrays would have OpenGL read outside them.
    if (!positions || !indices || u64{triangleCount} * 3 > 0x7FFFFFFF ||
        !S3DIndicesInRange(indices, triangleCount, vertexCount))
        return 3;
    const GLsizei count = static_cast<GLsizei>(triangleCount * 3);
    const auto draw = [&] {
        glDrawElements(GL_TRIANGLES, count, GL_UNSIGNED_INT, indices);
        zglCheckOpenGLError("glDrawElements(GL_TRIANGLES,,GL_UNSIGNED_INT)");
    };
    (void)ApplyFixedSurface(context, material, 0);
    BindFixedArrays(positions, normals, texCoords, vertexCount);
    const bool addPass = BindFixedColors(colors, vertexCount);
    // The first pass leaves the colour pointer on addColorWork, so the second side has to point it
    // back at colorWork. With no additive pass the pointer never moved.
    const auto drawSide = [&](bool again) {
        if (again && addPass)
            glColorPointer(4, GL_FLOAT, 0, colorWork.GetData());
        draw();
        if (addPass) {
            glColorPointer(4, GL_FLOAT, 0, addColorWork.GetData());
            BeginAddPass(context);
            draw();
            EndAddPass(context);
        }
    };
    drawSide(false);
    // The back side is loaded after the front is drawn, because it replaces the culling the front
    // needs. A result of 3 leaves the front's state in place and ends the drawing.
    if (ApplyFixedSurface(context, material, 1) == 0)
        drawSide(true);
    DisableFixedArrays();
    return 0;
}

// A strip needs two vertices more than it has triangles: 4 triangles read 6. No vertex count is
// passed in, so the caller's arrays must hold at least that many records.
int FixedFunctionState::DrawFixedTriangleStrip(ZGLOpenGLContext* context, S3DMaterial* material,
                                               u32 triangleCount, const float* positions,
                                               const float* normals, const float* texCoords,
                                               const u8* colors) {
    if (!positions || triangleCount > 0x7FFFFFFF - 2)
        return 3;
    const u32 n = triangleCount + 2;
    const auto draw = [&] {
        glDrawArrays(GL_TRIANGLE_STRIP, 0, static_cast<GLsizei>(n));
        zglCheckOpenGLError("glDrawArrays(GL_TRIANGLE_STRIP)");
    };
    (void)ApplyFixedSurface(context, material, 0);
    BindFixedArrays(positions, normals, texCoords, n);
    const bool addPass = BindFixedColors(colors, n);
    const auto drawSide = [&](bool again) {
        if (again && addPass)
            glColorPointer(4, GL_FLOAT, 0, colorWork.GetData());
        draw();
        if (addPass) {
            glColorPointer(4, GL_FLOAT, 0, addColorWork.GetData());
            BeginAddPass(context);
            draw();
            EndAddPass(context);
        }
    };
    drawSide(false);
    if (ApplyFixedSurface(context, material, 1) == 0)
        drawSide(true);
    DisableFixedArrays();
    return 0;
}

// Forgets the loaded material, image and texture so that the next draw loads them afresh. Their
// pointers are compared by address alone, and a new object at a reused address would otherwise
// pass for the old one. Effect colours, opacity and the `lighting` switch are kept.
void FixedFunctionState::ResetFixedState() {
    glDisable(GL_LIGHTING);
    glDisable(GL_FOG);
    glBindTexture(GL_TEXTURE_2D, 0);
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_DEPTH_TEST);
    zglCheckOpenGLError("glDisable(GL_DEPTH_TEST)");
    lastMaterial = nullptr;
    lastSide = 0;
    straightAlpha = opaqueTexture = 0;
    surface = nullptr;
    lastImage = nullptr;
    lastTexture = nullptr;
}

}  // namespace ZerovaGL
