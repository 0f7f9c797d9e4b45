/*
 * Builds the default programs and feeds their uniforms, with copies of loaded values that let some
 * setters skip equal ones. Compile fits the options to the renderer switches, links the program
 * and records its locations, -1 standing for what the program lacks; the loaders skip those.
 * Activate has to run before the other setters: it makes the program current, which glUniform
 * calls depend on, and brings uniforms and caches to one starting state. Lights are packed into
 * slots in memory and then uploaded as whole arrays, and a shadow map refers to its light by slot.
 */
#include "render3d/opengl/gl_default_shader.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "base/platform/platform.h"
#include "render3d/opengl/gl_default_programs.h"
#include "render3d/opengl/gl_entry_points.h"
#include "render3d/renderer_switches.h"
#include "runtime/system/platform_utilities.h"

NBX_IMPLEMENT_CLASS(ZerovaGL::ZGLOpenGLDefaultShader, ZerovaGL::ZGLOpenGLShaderProgram);
NBX_IMPLEMENT_CLASS(ZerovaGL::ZGLOpenGLCustomShader, ZerovaGL::ZGLOpenGLDefaultShader);

namespace ZerovaGL {

// Indexed by the Uniform enum, so this order and the enum's have to change together; a swap would
// send a value to another uniform. The spelling, Parspective and Maping included, has to match the
// shader text letter for letter, since glGetUniformLocation answers -1 for an unknown name and the
// loaders then skip it.
const char* const ZGLOpenGLDefaultShader::kUniformNames[kUniformCount] = {
    "u_fpInverseNormal",
    "u_fpBorderOffset",
    "u_fpMorphApplication",
    "u_nBoneCount",
    "u_mat3BoneRotation",
    "u_vBoneTranslate",
    "u_vLightAmbientColor",
    "u_countLight",
    "u_typeLighting",
    "u_vLightColor",
    "u_fpLightBrightness",
    "u_fpLightAttenuationPower",
    "u_vLightPosition",
    "u_vLightDirection",
    "u_fpLightAngle",
    "u_fpLightGradation",
    "u_bEnableFog",
    "u_rgbFogColor",
    "u_zFogNear",
    "u_zFogDistance",
    "u_iEnableShadowmap",
    "u_iEnableShadowmap2",
    "u_mat4ParspectiveShadowmap",
    "u_mat4ModelViewShadowmap",
    "u_samplerShadowmap",
    "u_vShadowmapUnit",
    "u_fpShadowmapFixErrorGap",
    "u_fpShadowmapVarErrorGap",
    "u_vEffectMulColor",
    "u_vEffectAddColor",
    "u_fpEffectAlpha",
    "u_bMaterialShading",
    "u_bMaterialToon",
    "u_bMaterialDoubleSide",
    "u_bMaterialTriming",
    "u_bMaterialNoFogEffect",
    "u_bMaterialVertexAlpha",
    "u_vMaterialMulColor",
    "u_vMaterialAddColor",
    "u_vMaterialMulShade",
    "u_vMaterialAddShade",
    "u_fMaterialAmbient",
    "u_fMaterialDiffusion",
    "u_fMaterialSpecular",
    "u_fMaterialSpecularPow",
    "u_fMaterialAlpha",
    "u_fMaterialDeepness",
    "u_fMaterialDeepnessPow",
    "u_fMaterialReflection",
    "u_fMaterialEmission",
    "u_fpMaterialRefraction",
    "u_bMaterialTexture",
    "u_samplerMaterialTexture",
    "u_vMaterialTextureScale",
    "u_vMaterialTextureBase",
    "m_fpLuminousTexture",
    "u_samplerLuminousTexture",
    "u_vLuminousTextureScale",
    "u_vLuminousTextureBase",
    "u_typeEnvironmentMapping",
    "u_typeEnvironmentRefraction",
    "u_fpRefractionRatio",
    "u_samplerEnvironmentCube",
    "u_samplerEnvironmentMapping",
    "u_samplerViewportMapping",
    "u_mat3EnvironmentMapping",
    "u_vEnvMapingTextureScale",
    "u_vEnvMapingTextureBase",
    "u_fpBumpMapping",
    "u_samplerBumpMapping",
    "u_vBumpMapingTextureScale",
    "u_vBumpMapingTextureBase",
    "u_bMaterialAlphaTexture",
    "u_samplerAlphaMapping",
    "u_fpAlphaCoefficient",
    "u_fpAlphaBase",
    "u_vAlphaMapingTextureScale",
    "u_vAlphaMapingTextureBase",
    "u_mat4ParspectiveShadowmap2",
    "u_mat4ModelViewShadowmap2",
    "u_samplerShadowmap2",
    "u_vShadowmapUnit2",
    "u_fpShadowmapFixErrorGap2",
    "u_fpShadowmapVarErrorGap2",
    "u_mat4Projection",
    "u_mat4ModelView",
    "u_mat4Camera",
};

namespace {

constexpr float kColorScale = 0.003921569f;  // 1 / 255

// Row 0 names the primary arrays, row 1 their morph partners in the same order, so one index
// serves both rows.
const char* const kAttributeNames[2][ZGLOpenGLDefaultShader::kAttributeCount] = {
    {"a_vPosition", "a_vNormal", "a_vTangent", "a_vBinormal", "a_vTexCoord", "a_rgbColor",
     "a_rgbAddColor", "a_fAlpha"},
    {"a_vPosition2", "a_vNormal2", "a_vTangent2", "a_vBinormal2", "a_vTexCoord2", "a_rgbColor2",
     "a_rgbAddColor2", "a_fAlpha2"},
};

// "glUniform1f(u_name)" and the like.
std::string Label(const char* call, ZGLOpenGLDefaultShader::Uniform u) {
    return std::string(call) + "(" + ZGLOpenGLDefaultShader::kUniformNames[u] + ")";
}

// Splits a 0xRRGGBB word into red, green and blue from 0 to 1 and ignores the top byte. 0xFF8000
// gives 1.0, about 0.502 and 0.0.
void ColorOf(u32 word, float out[3]) {
    out[0] = static_cast<float>((word >> 16) & 0xFF) * kColorScale;
    out[1] = static_cast<float>((word >> 8) & 0xFF) * kColorScale;
    out[2] = static_cast<float>(word & 0xFF) * kColorScale;
}

// Returns a compiled shader object that the caller has to delete, or 0 after printing the driver's
// log. A failed object is deleted here, so 0 leaves nothing to clean up.
GLuint CompileStage(GLenum type, const std::string& source) {
    const ZGLOpenGLEntryPoints& gl = zglEntryPoints;
    const GLuint shader = gl.glCreateShader(type);
    if (!shader)
        return 0;
    const char* text = source.c_str();
    gl.glShaderSource(shader, 1, &text, nullptr);
    gl.glCompileShader(shader);
    GLint compiled = 0;
    gl.glGetShaderiv(shader, GL_COMPILE_STATUS, &compiled);
    if (compiled != GL_TRUE) {
        char log[2048] = {};
        gl.glGetShaderInfoLog(shader, sizeof log, nullptr, log);
        SSystem::DebugPrint("OpenGL: a default %s shader does not compile: %s\n",
                            type == GL_VERTEX_SHADER ? "vertex" : "fragment", log);
        gl.glDeleteShader(shader);
        return 0;
    }
    return shader;
}

// The program for `options`, or 0.
GLuint LinkDefaultProgram(const ZGLDefaultProgramOptions& options) {
    const ZGLOpenGLEntryPoints& gl = zglEntryPoints;
    // Both stages are compiled before either result is tested, so one run prints the errors of
    // both.
    const GLuint vertex = CompileStage(GL_VERTEX_SHADER, zglDefaultVertexSource(options));
    const GLuint fragment = CompileStage(GL_FRAGMENT_SHADER, zglDefaultFragmentSource(options));
    GLuint program = 0;
    if (vertex && fragment)
        program = gl.glCreateProgram();
    if (program) {
        gl.glAttachShader(program, vertex);
        gl.glAttachShader(program, fragment);
        // Position at 0 keeps the program drawable on every driver.
        gl.glBindAttribLocation(program, 0, "a_vPosition");
        // The attribute binding above takes effect at link time, so it has to come before this
        // call.
        gl.glLinkProgram(program);
        GLint linked = 0;
        gl.glGetProgramiv(program, GL_LINK_STATUS, &linked);
        if (linked != GL_TRUE) {
            char log[2048] = {};
            gl.glGetProgramInfoLog(program, sizeof log, nullptr, log);
            SSystem::DebugPrint("OpenGL: a default program does not link: %s\n", log);
            gl.glDeleteProgram(program);
            program = 0;
        }
    }
    // Attached shaders live on until their program is deleted, so both can be released here after
    // success as well as failure.
    if (vertex)
        gl.glDeleteShader(vertex);
    if (fragment)
        gl.glDeleteShader(fragment);
    zglCheckOpenGLError("glLinkProgram");
    return program;
}

// Limits a signed switch value to the range 0 to limit: with limit 8, -3 gives 0, 5 gives 5 and 20
// gives 8. The sign is tested before the cast, as -3 would otherwise become a huge unsigned value
// and come out as 8.
u32 Capacity(i32 value, u32 limit) {
    return value <= 0 ? 0 : std::min(static_cast<u32>(value), limit);
}

}  // namespace

ZGLOpenGLDefaultShader::ZGLOpenGLDefaultShader(ZGLOpenGLContext* context, u32 program)
    : ZGLOpenGLShaderProgram(context, program) {
    // -1 is OpenGL's own answer for a name that is not active, so unset and absent locations are
    // treated alike. Location 0 is valid and could not serve as the mark.
    std::fill(std::begin(attributes), std::end(attributes), -1);
    std::fill(std::begin(secondAttributes), std::end(secondAttributes), -1);
    std::fill(std::begin(boneWeights), std::end(boneWeights), -1);
    std::fill(std::begin(uniforms), std::end(uniforms), -1);
}

// Returns a new shader object with its locations looked up, or null when shader programs are
// unavailable or the build fails. The program is not made current and gets no values here;
// Activate does that.
ZGLOpenGLDefaultShader* ZGLOpenGLDefaultShader::Compile(ZGLOpenGLContext* context, Kind kind) {
    const ZGLOpenGLEntryPoints& gl = zglEntryPoints;
    if (!gl.hasShaderPrograms || !gl.glBindAttribLocation)
        return nullptr;
    const S3DRenderer::RendererSwitches& switches = S3DRenderer::GetRendererSwitches();
    ZGLDefaultProgramOptions options;
    options.kind = kind;
    if (kind != kPlain) {
        options.lights = Capacity(switches.limitLight, kMaxLights);
        // Sixteen attributes: the primary eight, then either up to eight
        // bone weights or the second (morph-target) set.
        options.bones = Capacity(switches.limitBone, 8);
        // Eight primary attributes plus eight bone weights, or plus eight morph attributes, fill
        // the sixteen; all three groups would need 24. A limitBone of 0 or less therefore builds
        // morphing in place of bones.
        options.secondVertexSet = options.bones == 0;
        options.shadowMaps = gl.hasShadowTextures ? Capacity(switches.limitShadowmap, 2) : 0;
    }
    if (kind == kPhong) {
        // For this switch and the next, 1 leaves the feature out of the program and any other
        // value builds it in.
        options.environment = switches.envMapping != 1;
        options.bump = switches.bumpMapping != 1;
    }
    const GLuint program = LinkDefaultProgram(options);
    if (!program)
        return nullptr;
    auto* shader = new ZGLOpenGLDefaultShader(context, program);
    shader->lightCapacity = options.lights;
    shader->boneCapacity = options.bones;
    shader->shadowMapCapacity = options.shadowMaps;
    shader->hasSecondVertexSet = options.secondVertexSet;
    for (int a = 0; a < kAttributeCount; ++a) {
        shader->attributes[a] = gl.glGetAttribLocation(program, kAttributeNames[0][a]);
        if (options.secondVertexSet)
            shader->secondAttributes[a] = gl.glGetAttribLocation(program, kAttributeNames[1][a]);
    }
    for (u32 b = 0; b < options.bones; ++b)
        shader->boneWeights[b] =
            gl.glGetAttribLocation(program, ("a_fBoneWeight" + std::to_string(b)).c_str());
    for (int u = 0; u < kUniformCount; ++u)
        shader->uniforms[u] = gl.glGetUniformLocation(program, kUniformNames[u]);
    zglCheckOpenGLError("glGetUniformLocation");
    return shader;
}

// Sets the pattern for the loaders below: skip a uniform the program lacks, load it, then check
// for an error labelled with the call and the uniform. glUniform writes to the program in use, so
// this shader has to be current.
void ZGLOpenGLDefaultShader::Load1i(Uniform u, int value) {
    if (uniforms[u] < 0)
        return;
    zglEntryPoints.glUniform1i(uniforms[u], value);
    zglCheckOpenGLError(Label("glUniform1i", u).c_str());
}

void ZGLOpenGLDefaultShader::Load1f(Uniform u, float value) {
    if (uniforms[u] < 0)
        return;
    zglEntryPoints.glUniform1f(uniforms[u], value);
    zglCheckOpenGLError(Label("glUniform1f", u).c_str());
}

void ZGLOpenGLDefaultShader::Load3f(Uniform u, float x, float y, float z) {
    if (uniforms[u] < 0)
        return;
    zglEntryPoints.glUniform3f(uniforms[u], x, y, z);
    zglCheckOpenGLError(Label("glUniform3f", u).c_str());
}

void ZGLOpenGLDefaultShader::LoadColor(Uniform u, u32 word) {
    float c[3];
    ColorOf(word, c);
    Load3f(u, c[0], c[1], c[2]);
}

void ZGLOpenGLDefaultShader::LoadMatrix4(Uniform u, const float* m, bool transpose) {
    if (uniforms[u] < 0)
        return;
    zglEntryPoints.glUniformMatrix4fv(uniforms[u], 1, transpose ? GL_TRUE : GL_FALSE, m);
    zglCheckOpenGLError(Label("glUniformMatrix4fv", u).c_str());
}

void ZGLOpenGLDefaultShader::SetProjectionMatrix(const E3DMatrix4& matrix) {
    // Row-major: OpenGL reads it transposed.
    LoadMatrix4(uProjection, matrix.m, true);
    projectionMatrix = matrix;
    // Setting a projection turns the level of detail off, so SetViewParameters has to follow this
    // call where it is wanted.
    lodScale = 0;
}

void ZGLOpenGLDefaultShader::SetViewParameters(float, float, float) {
    // The projection matrix carries everything the default programs need;
    // a perspective view turns the level of detail on.
    lodScale = kLodScale;
}

void ZGLOpenGLDefaultShader::SetModelViewMatrix(const E3DMatrix4& matrix, bool transpose) {
    LoadMatrix4(uModelView, matrix.m, transpose);
}

void ZGLOpenGLDefaultShader::SetAuxiliaryMatrix(const E3DMatrix4& matrix) {
    LoadMatrix4(uCamera, matrix.m, true);
    cameraMatrix = matrix;
}

// Returns 0 on success and 1 when there is no program or binding it directly fails. A program
// keeps its uniform values between uses, so the starting values are loaded afresh and the caches
// are set beside them; a cache out of step could make a later setter skip a value the program does
// not hold.
int ZGLOpenGLDefaultShader::Activate() {
    const ZGLOpenGLEntryPoints& gl = zglEntryPoints;
    if (program == 0)
        return 1;
    if (context) {
        context->UseProgram(this);
    } else {
        gl.glUseProgram(program);
        if (!zglCheckOpenGLError("glUseProgram"))
            return 1;
    }
    secondSetBound = false;
    for (u32 b = 0; b < kMaxBones; ++b) {
        zglDisableVertexAttribArray(boneWeights[b]);
        boneWeightEnabled[b] = false;
    }

    E3DMatrix4 identity;
    identity.Clear();
    for (int i = 0; i < 4; ++i)
        identity.At(i, i) = 1.0f;
    SetProjectionMatrix(identity);
    SetAuxiliaryMatrix(identity);
    SetModelViewMatrix(identity, false);

    // Normals as they come (a zero here would leave every light dark).
    Load1f(uInverseNormal, 1.0f);
    Load1f(uBorderOffset, 0.0f);
    Load1f(uMorphApplication, 0.0f);
    morphFactor = 0;
    // A count of 0 makes the vertex shader skip skinning, so a mesh without weights keeps its own
    // positions. Blending with weights of zero would collapse it to one point.
    Load1i(uBoneCount, 0);
    boneCount = 0;
    if (boneCapacity > 0) {
        // There is room for kMaxBones, but the upload sends boneCapacity elements, the length of
        // the arrays in the shader. Elements 0, 4 and 8 are the diagonal of a 3x3 matrix, so each
        // bone starts as the identity without translation.
        float rotations[kMaxBones][9] = {};
        float translations[kMaxBones][3] = {};
        for (u32 b = 0; b < boneCapacity; ++b)
            rotations[b][0] = rotations[b][4] = rotations[b][8] = 1.0f;
        if (uniforms[uBoneRotation] >= 0) {
            gl.glUniformMatrix3fv(uniforms[uBoneRotation], static_cast<GLsizei>(boneCapacity),
                                  GL_FALSE, &rotations[0][0]);
            zglCheckOpenGLError(Label("glUniformMatrix3fv", uBoneRotation).c_str());
        }
        if (uniforms[uBoneTranslate] >= 0) {
            gl.glUniform3fv(uniforms[uBoneTranslate], static_cast<GLsizei>(boneCapacity),
                            &translations[0][0]);
            zglCheckOpenGLError(Label("glUniform3fv", uBoneTranslate).c_str());
        }
    }

    Load3f(uEffectMulColor, 1.0f, 1.0f, 1.0f);
    Load3f(uEffectAddColor, 0.0f, 0.0f, 0.0f);
    effectMul = 0xFFFFFF;
    effectAdd = 0;
    Load1f(uEffectAlpha, 1.0f);
    effectAlphaLevel = 0;
    lights = {};
    Load3f(uLightAmbientColor, 0.0f, 0.0f, 0.0f);
    Load1i(uCountLight, 0);
    if (uniforms[uTypeLighting] >= 0) {
        gl.glUniform1iv(uniforms[uTypeLighting], kMaxLights, lights.type);
        zglCheckOpenGLError(Label("glUniform1iv", uTypeLighting).c_str());
    }
    Load1i(uEnableFog, 0);
    // A shadow map is switched on by the slot number of its light. Slot 0 is a real light, so -1
    // stands for off.
    Load1i(uEnableShadowmap, -1);
    Load1i(uEnableShadowmap2, -1);
    enableShadowCache[0] = enableShadowCache[1] = -1;
    shadowLightSlots[0] = shadowLightSlots[1] = -1;

    ResetMaterial();
    return 0;
}

// Brings the material uniforms and their caches to a neutral surface: shading off, mul 1, add 0,
// no texture. It loads uniforms, so the program has to be in use already.
void ZGLOpenGLDefaultShader::ResetMaterial() {
    const ZGLOpenGLEntryPoints& gl = zglEntryPoints;
    surfaceCache = nullptr;
    bufferMaterial = nullptr;
    surfaceFlagsCache[0] = surfaceFlagsCache[1] = 0xFFFFFFFF;
    // The switches have no reset value of their own: 0 keeps the caches
    // equal to what the program holds.
    const Uniform switches[6] = {uMaterialShading,     uMaterialToon,        uMaterialTriming,
                                 uMaterialNoFogEffect, uMaterialVertexAlpha, uMaterialDoubleSide};
    for (int i = 0; i < 6; ++i) {
        Load1i(switches[i], 0);
        materialSwitchCache[i] = 0;
    }
    // The caches hold colour bytes while the uniforms hold fractions: 255 goes with the 1.0 loaded
    // for mul below, 0 with the 0.0 for add.
    for (int c = 0; c < 3; ++c) {
        mulDifferenceCache[c] = 255;
        addDifferenceCache[c] = 0;
    }
    mulShadeCache = addShadeCache = 0;
    // Diffusion, specular size and deepness power reset to 256 (1.0).
    const i64 scalars[9] = {0, 256, 0, 256, 0, 0, 256, 0, 0};
    std::copy(std::begin(scalars), std::end(scalars), materialScalarCache);
    for (TextureStage& stage : stages) {
        stage.unit = 0;
        stage.bound = false;
        stage.value = 0;
        stage.value2 = 0;
    }
    stages[kAlphaStage].value = 1.0f;
    Load3f(uMaterialMulColor, 1.0f, 1.0f, 1.0f);
    Load3f(uMaterialAddColor, 0.0f, 0.0f, 0.0f);
    Load3f(uMaterialMulShade, 0.0f, 0.0f, 0.0f);
    Load3f(uMaterialAddShade, 0.0f, 0.0f, 0.0f);
    Load1f(uMaterialAmbient, 0.0f);
    Load1f(uMaterialDiffusion, 1.0f);
    Load1f(uMaterialSpecular, 0.0f);
    Load1f(uMaterialSpecularPow, 1.0f);
    Load1f(uMaterialAlpha, 1.0f);
    Load1f(uMaterialDeepness, 0.0f);
    Load1f(uMaterialDeepnessPow, 1.0f);
    Load1f(uMaterialReflection, 0.0f);
    Load1f(uMaterialEmission, 0.0f);
    Load1f(uMaterialRefraction, 0.0f);
    Load1i(uMaterialTexture, 0);
    // glBindTexture works on the active unit, and another one may be active on entry.
    gl.glActiveTexture(GL_TEXTURE0);
    zglCheckOpenGLError("glActiveTexture(GL_TEXTURE0)");
    glBindTexture(GL_TEXTURE_2D, 0);
    zglCheckOpenGLError("glBindTexture(GL_TEXTURE_2D)");
    Load1f(uLuminousTexture, 0.0f);
    Load1i(uTypeEnvironmentMapping, 0);
    Load1i(uTypeEnvironmentRefraction, 0);
    Load1f(uRefractionRatio, 0.0f);
    if (uniforms[uEnvironmentMapping] >= 0) {
        const float identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
        gl.glUniformMatrix3fv(uniforms[uEnvironmentMapping], 1, GL_FALSE, identity);
        zglCheckOpenGLError(Label("glUniformMatrix3fv", uEnvironmentMapping).c_str());
    }
    Load1f(uBumpMapping, 0.0f);
    Load1i(uMaterialAlphaTexture, 0);
    Load1f(uAlphaCoefficient, 1.0f);
    Load1f(uAlphaBase, 0.0f);
    // The stages are off: the cube sampler waits on a unit of its own.
    environmentStageType = refractionStageType = 0;
    // OpenGL refuses to draw when samplers of different types share a unit, and samplers start out
    // at unit 0, so this matters even while no environment is used.
    SeparateSamplers();
}

// Copies an entry into one slot of the arrays in memory; LoadUploadedLights sends them on. A slot
// past the end is ignored. The kind is stored unchanged, since the shader compares the same
// numbers.
void ZGLOpenGLDefaultShader::PackLight(u32 slot, const S3DLightEntry* entry) {
    if (slot >= kMaxLights)
        return;
    lights.type[slot] = entry->kind;
    ColorOf(entry->colour, lights.color[slot]);
    lights.brightness[slot] = entry->brightness;
    lights.attenuation[slot] = entry->attenuation;
    std::copy_n(entry->position, 3, lights.position[slot]);
    std::copy_n(entry->direction, 3, lights.direction[slot]);
    lights.angle[slot] = entry->angle;
    lights.gradation[slot] = entry->gradation;
}

// Packs the entries and uploads them. The first pass sums ambient entries and packs directional,
// point and spot lights; the second puts tint lights behind them, in the slots that are left.
// lightSlots maps an entry to its slot, with -1 for ambient and tint entries. For ambient, tint,
// point, directional it becomes -1, -1, 0, 1, while the tint lands in slot 2 and lights.count is
// 3.
void ZGLOpenGLDefaultShader::LoadLights(const S3DLightEntry* entries, u32 count) {
    if (!entries)
        count = 0;
    lights = {};
    // If the length cannot be set, count falls back to the length the list has, so the loops below
    // stay inside it.
    if (!lightSlots.SetLength(count))
        count = lightSlots.GetLength();
    for (u32 i = 0; i < count; ++i)
        lightSlots[i] = -1;
    for (u32 i = 0; i < count && lights.count < kMaxLights; ++i) {
        const S3DLightEntry& entry = entries[i];
        if (entry.kind == kLightAmbient) {
            float c[3];
            ColorOf(entry.colour, c);
            for (int k = 0; k < 3; ++k)
                lights.ambient[k] += c[k];
        } else if (entry.kind == kLightDirectional || entry.kind == kLightPoint ||
                   entry.kind == kLightSpot) {
            lightSlots[i] = static_cast<int>(lights.count);
            PackLight(lights.count++, &entry);
        }
    }
    for (u32 i = 0; i < count && lights.count < kMaxLights; ++i)
        if (entries[i].kind == kLightTint)
            PackLight(lights.count++, &entries[i]);
    LoadUploadedLights();
    // The slots have just been dealt out anew, so an index from the previous list could name
    // another light. The shadow maps stay off until they are assigned again.
    Load1i(uEnableShadowmap, -1);
    Load1i(uEnableShadowmap2, -1);
    enableShadowCache[0] = enableShadowCache[1] = -1;

    if (context && context->textureUnits > 1) {
        const ZGLOpenGLEntryPoints& gl = zglEntryPoints;
        for (GLenum unit : {GL_TEXTURE1, GL_TEXTURE4}) {
            // GL_TEXTURE4 is the fifth unit, so it needs at least five.
            if (unit == GL_TEXTURE4 && context->textureUnits < 5)
                break;
            gl.glActiveTexture(unit);
            zglCheckOpenGLError(unit == GL_TEXTURE1 ? "glActiveTexture(GL_TEXTURE1)"
                                                    : "glActiveTexture(GL_TEXTURE4)");
            glBindTexture(GL_TEXTURE_2D, 0);
            zglCheckOpenGLError("glBindTexture(GL_TEXTURE_2D)");
            glDisable(GL_TEXTURE_2D);
            zglCheckOpenGLError("glDisable(GL_TEXTURE_2D)");
        }
        gl.glActiveTexture(GL_TEXTURE0);
        zglCheckOpenGLError("glActiveTexture(GL_TEXTURE0)");
    }
}

// Sends arrays of full kMaxLights length, so slots past lights.count are overwritten with the
// zeros LoadLights put there. The shader stops at u_countLight or at its compiled LIGHTS,
// whichever comes first: with six packed lights, a program built for four uses slots 0 to 3.
void ZGLOpenGLDefaultShader::LoadUploadedLights() {
    const ZGLOpenGLEntryPoints& gl = zglEntryPoints;
    Load3f(uLightAmbientColor, lights.ambient[0], lights.ambient[1], lights.ambient[2]);
    Load1i(uCountLight, static_cast<int>(lights.count));
    const auto ints = [&](Uniform u, const int* values) {
        if (uniforms[u] < 0)
            return;
        gl.glUniform1iv(uniforms[u], kMaxLights, values);
        zglCheckOpenGLError(Label("glUniform1iv", u).c_str());
    };
    const auto floats = [&](Uniform u, const float* values) {
        if (uniforms[u] < 0)
            return;
        gl.glUniform1fv(uniforms[u], kMaxLights, values);
        zglCheckOpenGLError(Label("glUniform1fv", u).c_str());
    };
    const auto vectors = [&](Uniform u, const float(*values)[3]) {
        if (uniforms[u] < 0)
            return;
        gl.glUniform3fv(uniforms[u], kMaxLights, &values[0][0]);
        zglCheckOpenGLError(Label("glUniform3fv", u).c_str());
    };
    ints(uTypeLighting, lights.type);
    vectors(uLightColor, lights.color);
    floats(uLightBrightness, lights.brightness);
    floats(uLightAttenuationPower, lights.attenuation);
    vectors(uLightPosition, lights.position);
    vectors(uLightDirection, lights.direction);
    floats(uLightAngle, lights.angle);
    floats(uLightGradation, lights.gradation);
}

void ZGLOpenGLDefaultShader::SetGlobalEnvironmentMatrix(u8 kind, const float m[3][4]) {
    // Stored one higher, so kind 0 becomes 1 and 0 stays free. No uniform is loaded here.
    environmentType = kind + 1;
    for (int r = 0; r < 3; ++r)
        std::copy_n(m[r], 4, environmentMatrix[r]);
}

// Loads the effect colours and the transparency where they differ from the caches. A null colour
// stands for the neutral pair, mul white and add black, which leaves the surface's own colours as
// they are.
void ZGLOpenGLDefaultShader::SetEffectColor(const S3DColor* color, u32 alphaLevel) {
    if (color) {
        const u32 mul = color->rgbMul & 0xFFFFFF;
        const u32 add = color->rgbAdd & 0xFFFFFF;
        if (mul != effectMul) {
            // White is loaded as literal ones, so the neutral factor does not depend on the
            // rounding of the byte scale.
            if (mul == 0xFFFFFF)
                Load3f(uEffectMulColor, 1.0f, 1.0f, 1.0f);
            else
                LoadColor(uEffectMulColor, mul);
            effectMul = mul;
        }
        if (add != effectAdd) {
            LoadColor(uEffectAddColor, add);
            effectAdd = add;
        }
    } else {
        if (effectMul != 0xFFFFFF)
            Load3f(uEffectMulColor, 1.0f, 1.0f, 1.0f);
        if (effectAdd != 0)
            Load3f(uEffectAddColor, 0.0f, 0.0f, 0.0f);
        effectMul = 0xFFFFFF;
        effectAdd = 0;
    }
    if (alphaLevel != effectAlphaLevel) {
        // The level counts transparency in 1/256: 0 gives 1.0, 64 gives 0.75, 256 and above give
        // 0.0. The test for 256 comes before the subtraction, which is unsigned and would wrap for
        // a level of 300.
        const float opacity = alphaLevel == 0     ? 1.0f
                              : alphaLevel >= 256 ? 0.0f
                                                  : static_cast<float>(256 - alphaLevel) / 256.0f;
        Load1f(uEffectAlpha, opacity);
        effectAlphaLevel = alphaLevel;
    }
}

// Fog begins at nearZ and is full at nearZ + distance: with 100 and 400, a depth of 200 is a
// quarter fogged. No cache is kept, so each call loads all four uniforms.
void ZGLOpenGLDefaultShader::LoadFog(u32 colour, float nearZ, float distance, bool enabled) {
    LoadColor(uFogColor, colour);
    Load1f(uFogNear, nearZ);
    Load1f(uFogDistance, distance);
    Load1i(uEnableFog, enabled ? 1 : 0);
}

// Borrows the effect colours for the outline pass and sets an offset linear in depth: with
// coefficient 0.01 and base 0.5, depth 100 gives -1.5. Switching the pass off restores the normal
// factor and the offset but leaves the colours. As the caches were updated too, the next
// SetEffectColor sees the difference and loads its own.
void ZGLOpenGLDefaultShader::SetBorderPass(bool on, const S3DColor* color, float depth) {
    if (on) {
        const S3DColor none;
        const S3DColor& c = color ? *color : none;
        const u32 mul = c.rgbMul & 0xFFFFFF;
        const u32 add = c.rgbAdd & 0xFFFFFF;
        if (mul == 0xFFFFFF)
            Load3f(uEffectMulColor, 1.0f, 1.0f, 1.0f);
        else
            LoadColor(uEffectMulColor, mul);
        LoadColor(uEffectAddColor, add);
        effectMul = mul;
        effectAdd = add;
        Load1f(uInverseNormal, -1.0f);
        Load1f(uBorderOffset, -(borderCoefficient * depth + borderBase));
    } else {
        Load1f(uInverseNormal, 1.0f);
        Load1f(uBorderOffset, 0.0f);
    }
}

// Sets a uniform by its name and returns 0 on success, 1 otherwise. count is in elements, not
// floats: type 7 with count 2 reads two 4x4 matrices, 32 floats, row by row. The lookup asks this
// program, but glUniform writes to the one in use, so this shader has to be current.
NBXError ZGLOpenGLCustomShader::SetTaggedData(const char16_t* name, u32 type, const void* values,
                                              u32 count) {
    if (!name || !values || count == 0 || count > 0x7FFFFFFF || program == 0)
        return 1;
    std::string narrow;
    for (const char16_t* c = name; *c; ++c) {
        // GLSL names are ASCII, so a wider character is refused instead of being cut to a byte.
        // The length is tested before appending: 256 characters pass, a 257th is refused.
        if (*c > 0x7F || narrow.size() > 255)
            return 1;
        narrow += static_cast<char>(*c);
    }
    const ZGLOpenGLEntryPoints& gl = zglEntryPoints;
    const GLint location = gl.glGetUniformLocation(program, narrow.c_str());
    if (location < 0)
        return 1;
    const auto n = static_cast<GLsizei>(count);
    const auto* f = static_cast<const float*>(values);
    switch (type) {
        case 0:
        case 8:
            gl.glUniform1iv(location, n, static_cast<const GLint*>(values));
            break;
        case 1:
            gl.glUniform1fv(location, n, f);
            break;
        case 3:
            gl.glUniform3fv(location, n, f);
            break;
        case 6:
            gl.glUniformMatrix3fv(location, n, GL_TRUE, f);
            break;
        case 7:
            gl.glUniformMatrix4fv(location, n, GL_TRUE, f);
            break;
        default:
            return 1;
    }
    return zglCheckOpenGLError(("glUniform(" + narrow + ")").c_str()) ? 0 : 1;
}

}  // namespace ZerovaGL
