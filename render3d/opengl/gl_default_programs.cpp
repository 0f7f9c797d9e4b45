#include "render3d/opengl/gl_default_programs.h"

#include <cstdio>

namespace ZerovaGL {
namespace {

constexpr int kPlain = 0;
constexpr int kPhong = 2;

std::string Header(const ZGLDefaultProgramOptions& o) {
    char text[384];
    std::snprintf(text, sizeof text,
                  "#version 120\n#define PLAIN 0\n#define GOURAUD 1\n#define PHONG 2\n"
                  "#define KIND %d\n#define LIGHTS %u\n#define BONES %u\n"
                  "#define SHADOWMAPS %u\n#define SECOND_SET %d\n#define ENVIRONMENT %d\n"
                  "#define BUMP %d\n",
                  o.kind, o.lights, o.bones, o.shadowMaps, o.secondVertexSet ? 1 : 0,
                  o.environment ? 1 : 0, o.bump ? 1 : 0);
    return text;
}

// Uniforms both stages read; declared once in each.
constexpr const char* kCommon = R"(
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
uniform float u_fMaterialSpecularPow;
uniform float u_fMaterialAmbient;
uniform int u_bMaterialShading;
uniform int u_bMaterialToon;
uniform int u_bMaterialDoubleSide;

// Diffuse and specular light at a point of view-space position p with
// normal n; light kinds as the light entries give them.
void AccumulateLight(vec3 p, vec3 n, out vec3 diffuse, out vec3 specular) {
    // As the vertex lighting: the surface's ambient, then the ambient
    // lights at full strength.
    diffuse = vec3(u_fMaterialAmbient) + u_vLightAmbientColor;
    specular = vec3(0.0);
    if (u_bMaterialShading == 0) {
        diffuse = vec3(1.0);
        return;
    }
    vec3 eye = normalize(-p);
    for (int i = 0; i < LIGHTS; ++i) {
        if (i >= u_countLight)
            break;
        int type = u_typeLighting[i];
        vec3 colour = u_vLightColor[i] * u_fpLightBrightness[i];
        if (type == 8) {
            diffuse += colour;
            continue;
        }
        vec3 toLight = -u_vLightDirection[i];
        float strength = 1.0;
        if (type != 2) {
            vec3 d = u_vLightPosition[i] - p;
            float distance = max(length(d), 1e-6);
            toLight = d / distance;
            strength = pow(distance, -u_fpLightAttenuationPower[i]);
            if (type == 6) {
                float c = dot(-toLight, normalize(u_vLightDirection[i]));
                float edge = max(u_fpLightGradation[i], 1e-6);
                strength *= clamp((c - u_fpLightAngle[i]) / edge, 0.0, 1.0);
            }
        }
        float lambert = dot(n, toLight);
        if (u_bMaterialDoubleSide != 0)
            lambert = abs(lambert);
        lambert = max(lambert, 0.0);
        if (u_bMaterialToon != 0)
            lambert = step(0.5, lambert);
        diffuse += colour * strength * lambert * u_fMaterialDiffusion;
        if (lambert > 0.0) {
            float s = max(dot(n, normalize(toLight + eye)), 0.0);
            specular += colour * strength * u_fMaterialSpecular * pow(s, u_fMaterialSpecularPow);
        }
    }
}
#endif
)";

constexpr const char* kVertex = R"(
uniform mat4 u_mat4Projection;
uniform mat4 u_mat4ModelView;
uniform mat4 u_mat4Camera;
uniform float u_fpInverseNormal;
uniform float u_fpBorderOffset;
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
varying vec4 v_rgbColor;
varying vec3 v_rgbAddColor;
varying vec3 v_vPosition;
varying float v_fDepth;
#if KIND == PHONG
varying vec3 v_vNormal;
varying vec3 v_vTangent;
varying vec3 v_vBinormal;
#elif KIND == GOURAUD
varying vec3 v_rgbDiffuse;
varying vec3 v_rgbSpecular;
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
    v_vPosition = view.xyz;
    v_fDepth = view.z;
    v_vTexCoord = texCoord;
    v_rgbColor = vec4(colour, alpha);
    v_rgbAddColor = addColour;
#if SHADOWMAPS > 0
    v_vShadowCoord = u_mat4ParspectiveShadowmap * (u_mat4ModelViewShadowmap * vec4(position, 1.0));
#endif
#if SHADOWMAPS > 1
    v_vShadowCoord2 =
        u_mat4ParspectiveShadowmap2 * (u_mat4ModelViewShadowmap2 * vec4(position, 1.0));
#endif
#if KIND == PHONG
    v_vNormal = viewNormal;
    v_vTangent = toView * tangent;
    v_vBinormal = toView * binormal;
#if ENVIRONMENT
    v_vReflect = u_mat3EnvironmentMapping * reflect(normalize(view.xyz), viewNormal);
#endif
#elif KIND == GOURAUD
#if LIGHTS > 0
    AccumulateLight(view.xyz, viewNormal, v_rgbDiffuse, v_rgbSpecular);
#else
    v_rgbDiffuse = vec3(1.0);
    v_rgbSpecular = vec3(0.0);
#endif
#endif
}
)";

constexpr const char* kFragment = R"(
uniform vec3 u_vEffectMulColor;
uniform vec3 u_vEffectAddColor;
uniform float u_fpEffectAlpha;
uniform int u_bMaterialTexture;
uniform sampler2D u_samplerMaterialTexture;
uniform vec2 u_vMaterialTextureScale;
uniform vec2 u_vMaterialTextureBase;
uniform int u_bMaterialTriming;
uniform int u_bMaterialVertexAlpha;
uniform vec3 u_vMaterialMulColor;
uniform vec3 u_vMaterialAddColor;
uniform float u_fMaterialAlpha;
#if KIND != PLAIN
uniform vec3 u_vMaterialMulShade;
uniform vec3 u_vMaterialAddShade;
uniform float u_fMaterialEmission;
uniform float u_fMaterialDeepness;
uniform float u_fMaterialDeepnessPow;
uniform int u_bMaterialNoFogEffect;
uniform int u_bEnableFog;
uniform vec3 u_rgbFogColor;
uniform float u_zFogNear;
uniform float u_zFogDistance;
#endif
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
varying vec3 v_vNormal;
varying vec3 v_vTangent;
varying vec3 v_vBinormal;
#elif KIND == GOURAUD
varying vec3 v_rgbDiffuse;
varying vec3 v_rgbSpecular;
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
varying vec2 v_vTexCoord;
varying vec4 v_rgbColor;
varying vec3 v_rgbAddColor;
varying vec3 v_vPosition;
varying float v_fDepth;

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
    vec4 base = v_rgbColor;
    if (u_bMaterialVertexAlpha == 0)
        base.a = 1.0;
    if (u_bMaterialTexture != 0) {
        vec4 texel = texture2D(u_samplerMaterialTexture,
                               v_vTexCoord * u_vMaterialTextureScale + u_vMaterialTextureBase);
        if (u_bMaterialTriming != 0 && texel.a < 0.5)
            discard;
        base *= texel;
    }
    vec3 rgb = base.rgb * u_vMaterialMulColor + u_vMaterialAddColor;
    float alpha = base.a * u_fMaterialAlpha;
#if KIND != PLAIN
    vec3 diffuse = vec3(1.0);
    vec3 specular = vec3(0.0);
#if KIND == GOURAUD
    diffuse = v_rgbDiffuse;
    specular = v_rgbSpecular;
#elif LIGHTS > 0
    vec3 n = length(v_vNormal) > 0.0 ? normalize(v_vNormal) : vec3(0.0, 0.0, 1.0);
#if BUMP
    if (u_fpBumpMapping != 0.0) {
        vec3 bump = texture2D(u_samplerBumpMapping,
                              v_vTexCoord * u_vBumpMapingTextureScale + u_vBumpMapingTextureBase)
                        .xyz * 2.0 - 1.0;
        n = normalize(n + u_fpBumpMapping * (bump.x * v_vTangent + bump.y * v_vBinormal));
    }
#endif
    AccumulateLight(v_vPosition, n, diffuse, specular);
#endif
#if SHADOWMAPS > 0
    if (u_iEnableShadowmap >= 0)
        diffuse *= ShadowFactor(u_samplerShadowmap, v_vShadowCoord, u_vShadowmapUnit,
                                u_fpShadowmapFixErrorGap, u_fpShadowmapVarErrorGap);
#endif
#if SHADOWMAPS > 1
    if (u_iEnableShadowmap2 >= 0)
        diffuse *= ShadowFactor(u_samplerShadowmap2, v_vShadowCoord2, u_vShadowmapUnit2,
                                u_fpShadowmapFixErrorGap2, u_fpShadowmapVarErrorGap2);
#endif
    diffuse = min(diffuse + vec3(u_fMaterialEmission), vec3(1.0));
    rgb = rgb * diffuse + base.rgb * u_vMaterialMulShade * (vec3(1.0) - diffuse) +
          u_vMaterialAddShade * diffuse + specular;
    float deep = pow(clamp(v_fDepth * u_fMaterialDeepness, 0.0, 1.0), u_fMaterialDeepnessPow);
    alpha *= 1.0 - deep;
#endif
#if KIND == PHONG
    if (m_fpLuminousTexture != 0.0)
        rgb += m_fpLuminousTexture *
               texture2D(u_samplerLuminousTexture,
                         v_vTexCoord * u_vLuminousTextureScale + u_vLuminousTextureBase).rgb;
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
    rgb = mix(rgb, environment, u_fMaterialReflection);
#endif
    rgb *= 1.0 - u_fpMaterialRefraction;
    if (u_bMaterialAlphaTexture != 0)
        alpha *= clamp(texture2D(u_samplerAlphaMapping, v_vTexCoord * u_vAlphaMapingTextureScale +
                                                            u_vAlphaMapingTextureBase)
                               .a * u_fpAlphaCoefficient + u_fpAlphaBase,
                       0.0, 1.0);
#endif
    rgb += v_rgbAddColor;
    rgb = rgb * u_vEffectMulColor + u_vEffectAddColor;
#if KIND != PLAIN
    if (u_bEnableFog != 0 && u_bMaterialNoFogEffect == 0) {
        // View space looks along +z.
        float z = v_fDepth;
        // A zero distance is a hard edge at the near distance.
        float f = u_zFogDistance > 0.0 ? clamp((z - u_zFogNear) / u_zFogDistance, 0.0, 1.0)
                                       : step(u_zFogNear, z);
        rgb = mix(rgb, u_rgbFogColor, f);
    }
#endif
    gl_FragColor = vec4(clamp(rgb, 0.0, 1.0), alpha * u_fpEffectAlpha);
}
)";

void Replace(std::string& text, const std::string& key, const std::string& value) {
    const size_t at = text.find(key);
    if (at != std::string::npos)
        text.replace(at, key.size(), value);
}

}  // namespace

std::string zglDefaultVertexSource(const ZGLDefaultProgramOptions& options) {
    std::string text = Header(options);
    // Gouraud programs light their vertices.
    if (options.kind != kPhong && options.kind != kPlain)
        text += kCommon;
    std::string body = kVertex;
    std::string declarations, copies;
    for (u32 i = 0; i < options.bones; ++i) {
        declarations += "attribute float a_fBoneWeight" + std::to_string(i) + ";\n";
        copies += "weights[" + std::to_string(i) + "] = a_fBoneWeight" + std::to_string(i) + ";\n";
    }
    Replace(body, "BONE_WEIGHT_ATTRIBUTES", declarations);
    Replace(body, "BONE_WEIGHT_COPY", copies);
    return text + body;
}

std::string zglDefaultFragmentSource(const ZGLDefaultProgramOptions& options) {
    std::string text = Header(options);
    if (options.kind == kPhong)
        text += kCommon;
    return text + kFragment;
}

}  // namespace ZerovaGL
