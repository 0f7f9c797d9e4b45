/*
 * Builds the GLSL text of one shader stage by joining pieces in a fixed order: a header of macros,
 * a shared uniform, the lighting functions where that stage lights, and the stage's body. The
 * macros choose branches and array sizes when the shader is compiled, so one vertex body and one
 * fragment body serve the three kinds. Both stages of a program must be built from equal options,
 * or their varyings no longer match. No OpenGL call is made and no state is kept here; the caller
 * compiles the returned strings and finds attributes and uniforms by the names spelled in them.
 */
#include "render3d/opengl/gl_default_programs.h"

#include <cstdio>

namespace ZerovaGL {
namespace {

// These two values must equal the PLAIN and PHONG macros that Header writes: the C++ side compares
// options.kind with them, the shaders compare KIND with the macros. If they drifted apart, a stage
// could call LightPair without the text that defines it.
constexpr int kPlain = 0;
// A Phong program takes the lighting text in its fragment stage, where the other kinds take none.
// Gouraud has no constant here, as it is what remains when a kind is neither of these two.
constexpr int kPhong = 2;

// Turns the options into the macros that the shader bodies test. LIGHTS bounds the light loops and
// BONES sizes the bone arrays, both as compile-time constants, while u_countLight and u_nBoneCount
// end the loops early at run time. LIGHTS must stay at 8 or below, since the light arrays in the
// lighting text have eight elements. With SHADOWMAPS 2 both the "> 0" and the "> 1" blocks are
// compiled, with 1 just the first, with 0 neither.
std::string Header(const ZGLDefaultProgramOptions& o) {
    // The result is about 190 characters with single-digit values, and 32-bit values at their
    // longest add fewer than 40, so 384 bytes hold it. A longer list of macros needs this sum done
    // again: snprintf would cut the text off in the middle of a define without failing.
    char text[384];
    // GLSL wants the version directive ahead of the other statements, which is why this header
    // leads the text of both stages. The booleans are written as 0 or 1 so that the preprocessor
    // can test them like the counts.
    std::snprintf(text, sizeof text,
                  "#version 120\n#define PLAIN 0\n#define GOURAUD 1\n#define PHONG 2\n"
                  "#define KIND %d\n#define LIGHTS %u\n#define BONES %u\n"
                  "#define SHADOWMAPS %u\n#define SECOND_SET %d\n#define ENVIRONMENT %d\n"
                  "#define BUMP %d\n",
                  o.kind, o.lights, o.bones, o.shadowMaps, o.secondVertexSet ? 1 : 0,
                  o.environment ? 1 : 0, o.bump ? 1 : 0);
    // The characters are copied into a std::string here, so nothing refers to the local buffer
    // after the return.
    return text;
}

// The colour model, shared with the software renderer so that both draw
// the same pictures. A surface point carries a colour pair {mul, add}: a
// textured point shows mul x texel + add x texel alpha, an untextured one
// shows add over the background kept at mul's share. The pair starts from
// the material and the vertex colours and is then lit, faded and fogged as
// the vertex lighting does it (in units of 1/256: a colour byte b lights
// by b / 256). The Gouraud program lights vertices, the Phong/toon program
// pixels; the plain program leaves the pair unlit.
constexpr const char* kLighting = R"(
uniform int u_bMaterialShading;
uniform vec3 u_vMaterialMulShade;
uniform vec3 u_vMaterialAddShade;
uniform float u_fMaterialAmbient;
uniform float u_fMaterialEmission;
uniform float u_fMaterialAlpha;
uniform float u_fMaterialDeepness;
uniform float u_fMaterialDeepnessPow;
uniform int u_bMaterialNoFogEffect;
uniform int u_bEnableFog;
uniform vec3 u_rgbFogColor;
uniform float u_zFogNear;
uniform float u_zFogDistance;
#if LIGHTS > 0
uniform vec3 u_vLightAmbientColor;
uniform int u_countLight;
uniform int u_typeLighting[8];
uniform vec3 u_vLightColor[8];
uniform float u_fpLightBrightness[8];
uniform float u_fpLightAttenuationPower[8];
uniform vec3 u_vLightPosition[8];
uniform vec3 u_vLightDirection[8];
uniform float u_fpLightAngle[8];
uniform float u_fpLightGradation[8];
uniform float u_fMaterialDiffusion;
uniform float u_fMaterialSpecular;
uniform int u_bMaterialToon;
uniform int u_bMaterialDoubleSide;
#if KIND == PHONG
// Per pixel the specular size shapes the highlight (256 gives the square).
uniform float u_fMaterialSpecularPow;
#define HIGHLIGHT(q2) pow(q2, u_fMaterialSpecularPow)
#else
#define HIGHLIGHT(q2) (q2)
#endif
#endif

const float kByteUnit = 255.0 / 256.0;

vec3 UnitOrZero(vec3 v) {
    float l = length(v);
    return l > 0.0 ? v / l : v;
}

// Moves the pair toward `colour` by f: all the way from 1 on.
void Fogged(float f, vec3 colour, inout vec3 mul, inout vec3 add) {
    if (f >= 1.0) {
        mul = vec3(0.0);
        add = colour;
        return;
    }
    float l = clamp(floor(f * 256.0 + 0.5) / 256.0, 0.0, 1.0);
    mul *= 1.0 - l;
    add = min(add * (1.0 - l) + colour * l, 1.0);
}

#if LIGHTS > 0
// One light of direction l (from the light) and strength `colour` on the
// sums; the back of a two-sided surface seen from behind is lit too.
void AddLight(vec3 l, vec3 colour, vec3 n, vec3 v, float nv, inout vec3 diffuse,
              inout vec3 specular) {
    float k = dot(n, l);
    if (!(k < 0.0 || (u_bMaterialDoubleSide != 0 && nv >= 0.0)))
        return;
    float a = abs(k);
    if (u_bMaterialToon != 0)
        a = step(0.5, a);
    diffuse += colour * (u_fMaterialDiffusion * a);
    if (u_fMaterialSpecular != 0.0) {
        float q = dot(v, l - 2.0 * dot(l, n) * n);
        if (q < 0.0)
            specular += colour * (HIGHLIGHT(q * q) * u_fMaterialSpecular);
    }
}
#endif

// Lights, fades and fogs the pair at view-space point p with normal n.
// The packed lights in slots darkA and darkB (-1: none) are in shadow.
void LightPair(vec3 p, vec3 normal, int darkA, int darkB, inout vec3 mul, inout vec3 add) {
    if (u_bMaterialShading == 0)
        return;
    vec3 n = UnitOrZero(normal);
    vec3 v = UnitOrZero(p);
    float nv = dot(n, v);
    vec3 diffuse = vec3(u_fMaterialAmbient);
    vec3 specular = vec3(0.0);
#if LIGHTS > 0
    for (int i = 0; i < LIGHTS; ++i) {
        if (i >= u_countLight)
            break;
        int type = u_typeLighting[i];
        if (type == 8 || i == darkA || i == darkB)
            continue;
        vec3 l = UnitOrZero(u_vLightDirection[i]);
        vec3 colour;
        if (type == 2) {
            colour = min(u_vLightColor[i] * (255.0 * u_fpLightBrightness[i]), vec3(256.0)) / 256.0;
        } else {
            // Point and spot lights act as directional ones from where
            // they are, weakened with distance (at most doubled).
            vec3 d = p - u_vLightPosition[i];
            float distance = length(d);
            if (!(distance >= 1e-5))
                continue;
            d /= distance;
            float j = pow(1.0 / distance, u_fpLightAttenuationPower[i]) * u_fpLightBrightness[i];
            if (type == 6) {
                j = min(j, 1.0);
                float inside = dot(l, d) - u_fpLightAngle[i];
                if (inside <= 0.0)
                    continue;
                if (u_fpLightGradation[i] >= inside)
                    j *= inside / u_fpLightGradation[i];
            } else if (j > 1.0) {
                j = min(sqrt(j), 2.0);
            }
            colour = u_vLightColor[i] * (kByteUnit * j);
            l = d;
        }
        AddLight(l, colour, n, v, nv, diffuse, specular);
    }
    diffuse += u_vLightAmbientColor * kByteUnit;
#endif
    diffuse = max(diffuse, vec3(u_fMaterialEmission));
    mul = min(mul * diffuse + u_vMaterialMulShade, 1.0);
    add = min(add * diffuse + u_vMaterialAddShade + specular, 1.0);
    // Transparent untextured surfaces and deep ones fade toward the
    // identity pair {1, 0}.
    if ((u_bMaterialTexture == 0 && u_fMaterialAlpha != 1.0) || u_fMaterialDeepness != 0.0) {
        float h = clamp(u_fMaterialAlpha, 0.0, 1.0);
        if (u_fMaterialDeepness != 0.0) {
            float deep = abs(nv) * u_fMaterialDeepness;
            deep = deep > 0.0 ? pow(deep, u_fMaterialDeepnessPow) : 0.0;
            h = min(max(h - deep, 0.0), 255.0 / 256.0) + 1.0 / 256.0;
        }
        add *= h;
        mul = 1.0 - (1.0 - mul) * h;
    }
    if (u_bMaterialNoFogEffect != 0)
        return;
#if LIGHTS > 0
    for (int i = 0; i < LIGHTS; ++i) {
        if (i >= u_countLight)
            break;
        if (u_typeLighting[i] != 8)
            continue;
        // A tint light colours what lies ahead of it, by distance along
        // its direction (by depth when it shines back at the eye).
        vec3 dir = UnitOrZero(u_vLightDirection[i]);
        float a = dot(dir, UnitOrZero(p - u_vLightPosition[i]));
        if (a > 0.0) {
            if (dot(u_vLightPosition[i], dir) < 0.0)
                a = p.z;
            Fogged(a / u_fpLightBrightness[i], u_vLightColor[i], mul, add);
        }
    }
#endif
    if (u_bEnableFog != 0) {
        // View space looks along +z; a zero distance is a step at the near
        // distance.
        float h = u_zFogDistance != 0.0 ? (p.z - u_zFogNear) / u_zFogDistance
                                        : (p.z > u_zFogNear ? 1.0 : 0.0);
        if (h > 0.0)
            Fogged(h, u_rgbFogColor, mul, add);
    }
}
)";

// The order in main matters: the morph mix comes first, then the bones, then the matrices, so the
// bones move the already mixed shape. With u_fpMorphApplication 0.25, a point at x = 0 whose
// partner is at x = 8 starts from x = 2. A Gouraud program with shadow maps runs LightPair again
// for each map with that map's light left out, from the saved unlit pair because LightPair
// overwrites its arguments. The difference is what the fragment stage takes away in shadow; for a
// slot of -1 no light is left out and the difference is zero.
constexpr const char* kVertex = R"(
uniform mat4 u_mat4Projection;
uniform mat4 u_mat4ModelView;
uniform mat4 u_mat4Camera;
uniform float u_fpInverseNormal;
uniform float u_fpBorderOffset;
uniform vec3 u_vMaterialMulColor;
uniform vec3 u_vMaterialAddColor;
attribute vec3 a_vPosition;
attribute vec3 a_vNormal;
attribute vec3 a_vTangent;
attribute vec3 a_vBinormal;
attribute vec2 a_vTexCoord;
// Colour records hold blue, green, red: the arrays arrive in that order.
attribute vec3 a_rgbColor;
attribute vec3 a_rgbAddColor;
attribute float a_fAlpha;
#if SECOND_SET
uniform float u_fpMorphApplication;
attribute vec3 a_vPosition2;
attribute vec3 a_vNormal2;
attribute vec3 a_vTangent2;
attribute vec3 a_vBinormal2;
attribute vec2 a_vTexCoord2;
attribute vec3 a_rgbColor2;
attribute vec3 a_rgbAddColor2;
attribute float a_fAlpha2;
#endif
#if BONES > 0
uniform int u_nBoneCount;
uniform mat3 u_mat3BoneRotation[BONES];
uniform vec3 u_vBoneTranslate[BONES];
BONE_WEIGHT_ATTRIBUTES
#endif
#if SHADOWMAPS > 0
uniform mat4 u_mat4ParspectiveShadowmap;
uniform mat4 u_mat4ModelViewShadowmap;
varying vec4 v_vShadowCoord;
#endif
#if SHADOWMAPS > 1
uniform mat4 u_mat4ParspectiveShadowmap2;
uniform mat4 u_mat4ModelViewShadowmap2;
varying vec4 v_vShadowCoord2;
#endif
#if KIND == PHONG && ENVIRONMENT
uniform mat3 u_mat3EnvironmentMapping;
varying vec3 v_vReflect;
#endif
varying vec2 v_vTexCoord;
// The colour pair and the vertex alpha. The pair goes times the clip w,
// with w beside it: divided again per pixel it runs linearly across the
// screen, as the software spans run.
varying vec3 v_rgbMulW;
varying vec3 v_rgbAddW;
varying float v_fW;
varying float v_fAlpha;
#if KIND == PHONG
varying vec3 v_vPosition;
varying vec3 v_vNormal;
varying vec3 v_vTangent;
varying vec3 v_vBinormal;
#elif KIND == GOURAUD && SHADOWMAPS > 0
uniform int u_iEnableShadowmap;
// What the pair loses where the map's light is hidden.
varying vec3 v_rgbShadowMulW;
varying vec3 v_rgbShadowAddW;
#if SHADOWMAPS > 1
uniform int u_iEnableShadowmap2;
varying vec3 v_rgbShadow2MulW;
varying vec3 v_rgbShadow2AddW;
#endif
#endif

void main() {
    vec3 position = a_vPosition;
    vec3 normal = a_vNormal;
    vec3 tangent = a_vTangent;
    vec3 binormal = a_vBinormal;
    vec2 texCoord = a_vTexCoord;
    vec3 colour = a_rgbColor.zyx;
    vec3 addColour = a_rgbAddColor.zyx;
    float alpha = a_fAlpha;
#if SECOND_SET
    float t = u_fpMorphApplication;
    position = mix(position, a_vPosition2, t);
    normal = mix(normal, a_vNormal2, t);
    tangent = mix(tangent, a_vTangent2, t);
    binormal = mix(binormal, a_vBinormal2, t);
    texCoord = mix(texCoord, a_vTexCoord2, t);
    colour = mix(colour, a_rgbColor2.zyx, t);
    addColour = mix(addColour, a_rgbAddColor2.zyx, t);
    alpha = mix(alpha, a_fAlpha2, t);
#endif
#if BONES > 0
    if (u_nBoneCount > 0) {
        float weights[BONES];
        BONE_WEIGHT_COPY
        vec3 p = vec3(0.0), n = vec3(0.0), tg = vec3(0.0), b = vec3(0.0);
        for (int i = 0; i < BONES; ++i) {
            if (i >= u_nBoneCount)
                break;
            p += weights[i] * (u_mat3BoneRotation[i] * position + u_vBoneTranslate[i]);
            n += weights[i] * (u_mat3BoneRotation[i] * normal);
            tg += weights[i] * (u_mat3BoneRotation[i] * tangent);
            b += weights[i] * (u_mat3BoneRotation[i] * binormal);
        }
        position = p;
        normal = n;
        tangent = tg;
        binormal = b;
    }
#endif
    // Model to world by the model-view matrix, world to view by the camera.
    mat3 toView = mat3(u_mat4Camera) * mat3(u_mat4ModelView);
    vec4 view = u_mat4Camera * (u_mat4ModelView * vec4(position, 1.0));
    vec3 viewNormal = toView * normal;
    // A degenerate triangle leaves a zero normal: keep it zero, not NaN.
    float normalLength = length(viewNormal);
    viewNormal *= (normalLength > 0.0 ? 1.0 / normalLength : 0.0) * u_fpInverseNormal;
    // The outline pass pushes the surface out along its normal.
    view.xyz -= viewNormal * u_fpBorderOffset;
    gl_Position = u_mat4Projection * view;
    v_vTexCoord = texCoord;
    v_fAlpha = alpha;

    // The unlit pair: the material's colour over the vertex colours.
    vec3 materialMul = max(u_vMaterialMulColor, 0.0);
    vec3 mul = materialMul * colour;
    vec3 add = min(materialMul * addColour + max(u_vMaterialAddColor, 0.0), 1.0);
#if KIND == GOURAUD
#if SHADOWMAPS > 0
    vec3 unlitMul = mul, unlitAdd = add;
#endif
    LightPair(view.xyz, viewNormal, -1, -1, mul, add);
#if SHADOWMAPS > 0
    vec3 darkMul = unlitMul, darkAdd = unlitAdd;
    LightPair(view.xyz, viewNormal, u_iEnableShadowmap, -1, darkMul, darkAdd);
    v_rgbShadowMulW = (mul - darkMul) * gl_Position.w;
    v_rgbShadowAddW = (add - darkAdd) * gl_Position.w;
#if SHADOWMAPS > 1
    darkMul = unlitMul;
    darkAdd = unlitAdd;
    LightPair(view.xyz, viewNormal, u_iEnableShadowmap2, -1, darkMul, darkAdd);
    v_rgbShadow2MulW = (mul - darkMul) * gl_Position.w;
    v_rgbShadow2AddW = (add - darkAdd) * gl_Position.w;
#endif
#endif
#endif
    v_rgbMulW = mul * gl_Position.w;
    v_rgbAddW = add * gl_Position.w;
    v_fW = gl_Position.w;
    // The shadow maps' matrices start from view space (their light view
    // leads back to the world).
#if SHADOWMAPS > 0
    v_vShadowCoord = u_mat4ParspectiveShadowmap * (u_mat4ModelViewShadowmap * view);
#endif
#if SHADOWMAPS > 1
    v_vShadowCoord2 = u_mat4ParspectiveShadowmap2 * (u_mat4ModelViewShadowmap2 * view);
#endif
#if KIND == PHONG
    v_vPosition = view.xyz;
    v_vNormal = viewNormal;
    v_vTangent = toView * tangent;
    v_vBinormal = toView * binormal;
#if ENVIRONMENT
    v_vReflect = u_mat3EnvironmentMapping * reflect(normalize(view.xyz), viewNormal);
#endif
#endif
}
)";

// Recovers the pair by dividing by v_fW, works in the shadows, applies the effect colours, then
// the texture stages and transparencies. A Gouraud pixel in shadow subtracts the loss found per
// vertex: mul 0.8 with a loss of 0.3 becomes 0.5. Two maps subtract independently, so the result
// is clamped afterwards. A Phong pixel passes the dark slots to LightPair instead, which skips
// those lights. Without a texture, alpha comes from mul: the pair {1, 0} gives colour 0 and alpha
// 0 and is discarded, while mul 0 gives alpha 1 and hides the background.
constexpr const char* kFragment = R"(
uniform vec3 u_vEffectMulColor;
uniform vec3 u_vEffectAddColor;
uniform float u_fpEffectAlpha;
uniform sampler2D u_samplerMaterialTexture;
uniform vec2 u_vMaterialTextureScale;
uniform vec2 u_vMaterialTextureBase;
uniform int u_bMaterialTriming;
uniform int u_bMaterialVertexAlpha;
#if KIND == PHONG
uniform float m_fpLuminousTexture;
uniform sampler2D u_samplerLuminousTexture;
uniform vec2 u_vLuminousTextureScale;
uniform vec2 u_vLuminousTextureBase;
uniform int u_bMaterialAlphaTexture;
uniform sampler2D u_samplerAlphaMapping;
uniform float u_fpAlphaCoefficient;
uniform float u_fpAlphaBase;
uniform vec2 u_vAlphaMapingTextureScale;
uniform vec2 u_vAlphaMapingTextureBase;
uniform float u_fpMaterialRefraction;
#if ENVIRONMENT
uniform int u_typeEnvironmentMapping;
uniform int u_typeEnvironmentRefraction;
uniform float u_fpRefractionRatio;
uniform float u_fMaterialReflection;
uniform samplerCube u_samplerEnvironmentCube;
uniform sampler2D u_samplerEnvironmentMapping;
uniform sampler2D u_samplerViewportMapping;
uniform vec2 u_vEnvMapingTextureScale;
uniform vec2 u_vEnvMapingTextureBase;
varying vec3 v_vReflect;
#endif
#if BUMP
uniform float u_fpBumpMapping;
uniform sampler2D u_samplerBumpMapping;
uniform vec2 u_vBumpMapingTextureScale;
uniform vec2 u_vBumpMapingTextureBase;
#endif
varying vec3 v_vPosition;
varying vec3 v_vNormal;
varying vec3 v_vTangent;
varying vec3 v_vBinormal;
#endif
#if SHADOWMAPS > 0
uniform int u_iEnableShadowmap;
uniform sampler2D u_samplerShadowmap;
uniform vec2 u_vShadowmapUnit;
uniform float u_fpShadowmapFixErrorGap;
uniform float u_fpShadowmapVarErrorGap;
varying vec4 v_vShadowCoord;
#endif
#if SHADOWMAPS > 1
uniform int u_iEnableShadowmap2;
uniform sampler2D u_samplerShadowmap2;
uniform vec2 u_vShadowmapUnit2;
uniform float u_fpShadowmapFixErrorGap2;
uniform float u_fpShadowmapVarErrorGap2;
varying vec4 v_vShadowCoord2;
#endif
#if KIND == GOURAUD && SHADOWMAPS > 0
varying vec3 v_rgbShadowMulW;
varying vec3 v_rgbShadowAddW;
#if SHADOWMAPS > 1
varying vec3 v_rgbShadow2MulW;
varying vec3 v_rgbShadow2AddW;
#endif
#endif
varying vec2 v_vTexCoord;
varying vec3 v_rgbMulW;
varying vec3 v_rgbAddW;
varying float v_fW;
varying float v_fAlpha;

// Where a stage of texture scale `scale` and base `base` samples: texel
// centres lie on whole texture coordinates, as the software renderer
// rounds them.
vec2 TexturePlace(vec2 scale, vec2 base) {
    return (v_vTexCoord + 0.5) * scale + base;
}

#if SHADOWMAPS > 0
// 1 lit, 0 in the shadow of the map's light.
float ShadowFactor(sampler2D map, vec4 coord, vec2 unit, float fixGap, float varGap) {
    vec3 c = coord.xyz / coord.w;
    vec2 uv = c.xy * 0.5 + 0.5;
    // The nearer of two neighbouring texels hides edge speckles.
    float stored = min(texture2D(map, uv).r, texture2D(map, uv + unit).r);
    float depth = c.z * 0.5 + 0.5;
    return depth * fixGap - varGap > stored ? 0.0 : 1.0;
}
#endif

void main() {
    vec3 mul = v_rgbMulW / v_fW;
    vec3 add = v_rgbAddW / v_fW;
#if SHADOWMAPS > 0
    float lit = 1.0;
    if (u_iEnableShadowmap >= 0)
        lit = ShadowFactor(u_samplerShadowmap, v_vShadowCoord, u_vShadowmapUnit,
                           u_fpShadowmapFixErrorGap, u_fpShadowmapVarErrorGap);
#endif
#if SHADOWMAPS > 1
    float lit2 = 1.0;
    if (u_iEnableShadowmap2 >= 0)
        lit2 = ShadowFactor(u_samplerShadowmap2, v_vShadowCoord2, u_vShadowmapUnit2,
                            u_fpShadowmapFixErrorGap2, u_fpShadowmapVarErrorGap2);
#endif
#if KIND == GOURAUD && SHADOWMAPS > 0
    mul -= (1.0 - lit) * (v_rgbShadowMulW / v_fW);
    add -= (1.0 - lit) * (v_rgbShadowAddW / v_fW);
#if SHADOWMAPS > 1
    mul -= (1.0 - lit2) * (v_rgbShadow2MulW / v_fW);
    add -= (1.0 - lit2) * (v_rgbShadow2AddW / v_fW);
#endif
    mul = clamp(mul, 0.0, 1.0);
    add = clamp(add, 0.0, 1.0);
#elif KIND == PHONG
    vec3 n = v_vNormal;
#if BUMP
    if (u_fpBumpMapping != 0.0) {
        vec3 bump = texture2D(u_samplerBumpMapping,
                              TexturePlace(u_vBumpMapingTextureScale, u_vBumpMapingTextureBase))
                        .xyz * 2.0 - 1.0;
        n = normalize(UnitOrZero(n) + u_fpBumpMapping * (bump.x * v_vTangent + bump.y * v_vBinormal));
    }
#endif
    int darkA = -1, darkB = -1;
#if SHADOWMAPS > 0
    if (lit < 0.5)
        darkA = u_iEnableShadowmap;
#endif
#if SHADOWMAPS > 1
    if (lit2 < 0.5)
        darkB = u_iEnableShadowmap2;
#endif
    LightPair(v_vPosition, n, darkA, darkB, mul, add);
#endif
    // Effects (paint colours, outlines) transform the surface's pair.
    add = u_vEffectMulColor * add + u_vEffectAddColor;
    mul *= u_vEffectMulColor;
    vec4 colour;
    if (u_bMaterialTexture != 0) {
        vec4 texel = texture2D(u_samplerMaterialTexture,
                               TexturePlace(u_vMaterialTextureScale, u_vMaterialTextureBase));
        if (u_bMaterialTriming != 0 && texel.a < 0.5)
            discard;
        colour = vec4(min(mul * texel.rgb + add * texel.a, 1.0), texel.a);
    } else {
        // Premultiplied: the add colour over what mul keeps of the
        // background (green counts twice).
        colour = vec4(add, 1.0 - dot(mul, vec3(0.25, 0.5, 0.25)));
    }
#if KIND == PHONG
    if (m_fpLuminousTexture != 0.0)
        colour.rgb += m_fpLuminousTexture * colour.a *
                      texture2D(u_samplerLuminousTexture,
                                TexturePlace(u_vLuminousTextureScale, u_vLuminousTextureBase)).rgb;
#if ENVIRONMENT
    vec3 r = normalize(v_vReflect);
    vec3 environment = vec3(0.0);
    if (u_typeEnvironmentMapping == 3)
        environment = textureCube(u_samplerEnvironmentCube, r).rgb;
    else if (u_typeEnvironmentMapping != 0)
        environment = texture2D(u_samplerEnvironmentMapping,
                                (r.xy * 0.5 + 0.5) * u_vEnvMapingTextureScale +
                                    u_vEnvMapingTextureBase).rgb;
    if (u_typeEnvironmentRefraction == 4)
        environment += texture2D(u_samplerViewportMapping,
                                 gl_FragCoord.xy * u_vEnvMapingTextureScale +
                                     r.xy * u_fpRefractionRatio).rgb;
    // The surface reflects what an environment shows (none: nothing).
    if (u_typeEnvironmentMapping != 0 || u_typeEnvironmentRefraction == 4)
        colour.rgb = mix(colour.rgb, environment * colour.a, u_fMaterialReflection);
#endif
    colour.rgb *= 1.0 - u_fpMaterialRefraction;
    if (u_bMaterialAlphaTexture != 0)
        colour *= clamp(texture2D(u_samplerAlphaMapping,
                                  TexturePlace(u_vAlphaMapingTextureScale, u_vAlphaMapingTextureBase))
                                .a * u_fpAlphaCoefficient + u_fpAlphaBase,
                        0.0, 1.0);
#endif
    if (u_bMaterialVertexAlpha != 0)
        colour *= v_fAlpha;
    // The paint transparency scales every channel, as the blend is
    // premultiplied.
    colour = clamp(colour * u_fpEffectAlpha, 0.0, 1.0);
    // A pixel of nothing at all is not drawn (nor its depth stored).
    if (all(lessThan(colour, vec4(0.5 / 255.0))))
        discard;
    gl_FragColor = colour;
}
)";

// Every stage knows whether the main texture is bound; the lighting goes
// where the program lights: vertices (Gouraud) or pixels (Phong/toon).
constexpr const char* kShared = "uniform int u_bMaterialTexture;\n";

// Puts value in place of the first occurrence of key, changing text itself. A key that does not
// occur leaves the text as it was, and a second occurrence would stay, so a placeholder may stand
// just once in the body. An empty value simply removes the key.
void Replace(std::string& text, const std::string& key, const std::string& value) {
    // find gives npos when the key is absent, and std::string::replace would throw
    // std::out_of_range for that position, hence the test.
    const size_t at = text.find(key);
    if (at != std::string::npos)
        text.replace(at, key.size(), value);
}

}  // namespace

// Puts together the vertex stage. The pieces must keep this order: the lighting text uses the
// macros and u_bMaterialTexture, main in the body calls LightPair, and GLSL wants a name declared
// before its use. The bone weights are generated because GLSL 1.20 does not allow arrays of
// attributes: each weight is an attribute of its own, which main copies into a local array so that
// its loop can index it.
std::string zglDefaultVertexSource(const ZGLDefaultProgramOptions& options) {
    // kShared goes into both stages with the same declaration, so the texture switch is one
    // uniform with one location for the whole linked program.
    std::string text = Header(options) + kShared;
    // Gouraud programs light their vertices.
    if (options.kind != kPhong && options.kind != kPlain)
        text += kLighting;
    // A copy of the constant text, since the two placeholders below are replaced in place.
    std::string body = kVertex;
    // Two texts grow side by side, the declarations for global scope and the copies for the inside
    // of main. They have to cover the same indices.
    std::string declarations, copies;
    // For two bones this declares a_fBoneWeight0 and a_fBoneWeight1 and writes the copies
    // weights[0] = a_fBoneWeight0 and weights[1] = a_fBoneWeight1. With no bones both strings stay
    // empty.
    for (u32 i = 0; i < options.bones; ++i) {
        // The spelling and the numbering from 0 are shared with the code that looks these
        // attributes up by name; a name changed on one side alone would be answered with location
        // -1.
        declarations += "attribute float a_fBoneWeight" + std::to_string(i) + ";\n";
        // The local array has BONES elements and this loop runs as many times, so each element has
        // a value before the skinning loop reads it. GLSL gives local arrays no starting value.
        copies += "weights[" + std::to_string(i) + "] = a_fBoneWeight" + std::to_string(i) + ";\n";
    }
    // Without bones the placeholder is replaced by nothing. It stands inside the BONES > 0 block,
    // so the preprocessor drops that place in any case.
    Replace(body, "BONE_WEIGHT_ATTRIBUTES", declarations);
    // The generated texts contain neither placeholder, so the order of the two replacements does
    // not matter.
    Replace(body, "BONE_WEIGHT_COPY", copies);
    return text + body;
}

// Puts together the fragment stage, which needs no replacements. A plain or Gouraud fragment stage
// works with the pair the vertices deliver, and its body mentions LightPair and UnitOrZero just
// inside the PHONG blocks. One program needs the same options in both functions: with SHADOWMAPS 1
// here and 0 in the vertex stage, this stage would read a v_vShadowCoord that the vertex stage
// does not declare, and the link would fail.
std::string zglDefaultFragmentSource(const ZGLDefaultProgramOptions& options) {
    std::string text = Header(options) + kShared;
    // The Phong body needs this text ahead of it for LightPair and for UnitOrZero, which the bump
    // code applies to the interpolated normal. The vertex stage of the same program leaves it out,
    // so the light sums are worked out per pixel and not a second time per vertex.
    if (options.kind == kPhong)
        text += kLighting;
    return text + kFragment;
}

}  // namespace ZerovaGL
