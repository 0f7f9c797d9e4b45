/*
 * Draws small quads from vertex buffers through a context's default shader programs and checks the
 * covered pixels, the colours and the attribute state left in GL. With an identity projection the
 * positions are already clip coordinates, so a quad from -1 to 1 covers all 64 pixels of the
 * target and half of it covers 32. Meshes are filled on the test's thread; drawing happens inside
 * RunOn, where a Target is made, Activate precedes the first draw and DisableVertexArrays closes
 * the run. Tests that depend on bones set the switches before they make the context.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <vector>

#include "render3d/material.h"
#include "render3d/opengl/gl_default_shader.h"
#include "render3d/opengl/gl_entry_points.h"
#include "render3d/opengl/gl_platform_context.h"
#include "render3d/opengl/gl_vertex_buffer.h"
#include "render3d/opengl/tests/support/gl_draw_target.h"
#include "render3d/opengl/tests/support/gl_test_context.h"
#include "render3d/renderer_switches.h"

namespace ZerovaGL {
namespace {

using Shader = ZGLOpenGLDefaultShader;
using gl_test::RunOn;
using gl_test::Target;
using Pixels = std::vector<std::array<u8, 4>>;

const double kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
// Two triangles that share the edge between corners 1 and 2. With corners in the order (x0, y0),
// (x1, y0), (x0, y1), (x1, y1), the first three indices give the lower-left triangle and the last
// three the upper-right one.
const u32 kQuadIndices[6] = {0, 1, 2, 2, 1, 3};

// A quad from (x0, y0) to (x1, y1) in 16-byte positions (a strip order).
std::vector<float> GlDefaultShaderBufferQuad(float x0, float y0, float x1, float y1) {
    return {x0, y0, 0, 1, x1, y0, 0, 1, x0, y1, 0, 1, x1, y1, 0, 1};
}

// Renderer switches for one test: lights, bones (0: the second vertex
// set instead) and the Gouraud program on.
class Switches {
public:
    explicit Switches(i32 bones) : saved(S3DRenderer::GetRendererSwitches()) {
        S3DRenderer::RendererSwitches& s = S3DRenderer::GetRendererSwitches();
        s.stdGouraudShader = 0;
        s.limitLight = 1;
        s.limitBone = bones;
    }
    // The switches are shared by the whole process; restoring them here also covers a test that an
    // ASSERT leaves early.
    ~Switches() { S3DRenderer::GetRendererSwitches() = saved; }

private:
    S3DRenderer::RendererSwitches saved;
};

// glVertexAttribPointer calls, counted by a stand-in in the entry table.
int pointerCalls = 0;
PFNGLVERTEXATTRIBPOINTERPROC realPointer;
void NBX_GL_CALL CountingPointer(GLuint index, GLint size, GLenum type, GLboolean normalized,
                                 GLsizei stride, const void* pointer) {
    ++pointerCalls;
    realPointer(index, size, type, normalized, stride, pointer);
}

int AttributeInteger(GLint location, GLenum name) {
    const auto get = reinterpret_cast<PFNGLGETVERTEXATTRIBIVPROC>(
        ZGLPlatformContext::GetProcAddress("glGetVertexAttribiv"));
    // A query that fails leaves -1, which neither "enabled" nor "disabled" would give.
    GLint value = -1;
    get(static_cast<GLuint>(location), name, &value);
    return value;
}

// Gives the value a shader reads from an attribute while its array is off. Like AttributeInteger
// it needs the context current on the calling thread.
std::array<float, 4> AttributeConstant(GLint location) {
    const auto get = reinterpret_cast<PFNGLGETVERTEXATTRIBFVPROC>(
        ZGLPlatformContext::GetProcAddress("glGetVertexAttribfv"));
    std::array<float, 4> value{};
    get(static_cast<GLuint>(location), GL_CURRENT_VERTEX_ATTRIB, value.data());
    return value;
}

TEST(GLDefaultShaderBuffer, TheSameMeshTwiceSetsItsPointersOnce) {
    gl_test::ContextHolder context = gl_test::MakeContext();
    ASSERT_NE(context, nullptr);
    gl_test::Painted white;
    S3DMaterial& material = white.material;
    ZGLOpenGLVertexBuffer buffer;
    const std::vector<float> left = GlDefaultShaderBufferQuad(-1, -1, 0, 1),
                             right = GlDefaultShaderBufferQuad(0, -1, 1, 1);
    for (const auto* quad : {&left, &right})
        ASSERT_EQ(buffer.AddIndexedTriangleList(&material, 0, 2, 4, quad->data(), nullptr, nullptr,
                                                nullptr, kQuadIndices),
                  0);
    RunOn(context.get(), [&] {
        Target target;
        auto* s = dynamic_cast<Shader*>(context->defaultPrograms[Shader::kPlain]);
        ASSERT_NE(s, nullptr);
        ASSERT_EQ(s->Activate(), 0);
        ZGLOpenGLEntryPoints& gl = zglEntryPoints;
        realPointer = gl.glVertexAttribPointer;
        gl.glVertexAttribPointer = CountingPointer;
        // The rows build on each other. An end of -1 runs to the last mesh, so {0, -1} draws both
        // halves, 32 + 32 = 64 pixels, and leaves the pointers on mesh 1; that is why {1, -1}
        // right after it sets none.
        const struct {
            u32 first;
            int end;
            bool pointed;
            int covered;
        } draws[] = {
            {0, 1, true, 32},   {0, 1, false, 32},  // the same mesh: pointers kept
            {1, 2, true, 32},   {0, -1, true, 64},  // each mesh in turn
            {1, -1, false, 32}, {2, 9, false, 0},   // the last again; none past the end
        };
        for (const auto& d : draws) {
            Target::Clear();
            pointerCalls = 0;
            EXPECT_EQ(s->DrawVertexBuffer(kIdentity, nullptr, 0, &buffer, d.first, d.end), 0);
            EXPECT_EQ(pointerCalls > 0, d.pointed) << d.first << " " << d.end;
            EXPECT_EQ(Target::Covered(), d.covered) << d.first << " " << d.end;
        }
        // A client-array draw unbinds the buffer: the mesh points again.
        const std::vector<float> quad = GlDefaultShaderBufferQuad(-1, -1, 1, 1);
        EXPECT_EQ(
            s->DrawIndexedTriangles(0, 2, 4, quad.data(), nullptr, nullptr, nullptr, kQuadIndices),
            0);
        EXPECT_EQ(context->boundBuffers, nullptr);
        pointerCalls = 0;
        // Mesh 1 was the last one pointed at. If the client-array draw had not cleared the
        // binding, this would pass for the same mesh again and read through the pointers of the
        // quad above.
        EXPECT_EQ(s->DrawVertexBuffer(kIdentity, nullptr, 0, &buffer, 1, 2), 0);
        EXPECT_GT(pointerCalls, 0);
        // A disabled mesh is skipped.
        ASSERT_EQ(buffer.EnableToRenderMesh(0, 1, false), 0);
        Target::Clear();
        EXPECT_EQ(s->DrawVertexBuffer(kIdentity, nullptr, 0, &buffer, 0, -1), 0);
        // With mesh 0 off just the right half is left, 64 - 32 pixels.
        EXPECT_EQ(Target::Covered(), 32);
        // The entry table is shared beyond this context, so the real function goes back before
        // other code draws.
        gl.glVertexAttribPointer = realPointer;
        s->DisableVertexArrays();
    });
}

TEST(GLDefaultShaderBuffer, ASurfaceAppliedBetweenDrawsGivesWayToTheMeshsOwn) {
    gl_test::ContextHolder context = gl_test::MakeContext();
    ASSERT_NE(context, nullptr);
    // Red multiplies by 0 and adds 0xFF0000, so a surface left over from it would show as red
    // where the white mesh belongs.
    gl_test::Painted white, red(0, 0xFF0000);
    ZGLOpenGLVertexBuffer buffer;
    const std::vector<float> quad = GlDefaultShaderBufferQuad(-1, -1, 1, 1);
    ASSERT_EQ(buffer.AddIndexedTriangleList(&white.material, 0, 2, 4, quad.data(), nullptr, nullptr,
                                            nullptr, kQuadIndices),
              0);
    RunOn(context.get(), [&] {
        Target target;
        auto* s = dynamic_cast<Shader*>(context->defaultPrograms[Shader::kPlain]);
        ASSERT_NE(s, nullptr);
        ASSERT_EQ(s->Activate(), 0);
        // The paint reset of a frame's end (no material) and another
        // material's mesh, each between two draws of the white mesh.
        for (S3DMaterial* between : {static_cast<S3DMaterial*>(nullptr), &red.material}) {
            SCOPED_TRACE(between ? "another material" : "no material");
            Target::Clear();
            ASSERT_EQ(s->DrawVertexBuffer(kIdentity, nullptr, 0, &buffer, 0, -1), 0);
            // Changes the surface between two draws of one mesh. The second draw finds its mesh
            // unchanged and must still notice that the material in force is no longer the mesh's
            // own.
            s->ApplySurface(between, false, 0, 0, 0, 0);
            // Cleared again, or white pixels from the first draw would satisfy the count.
            Target::Clear();
            ASSERT_EQ(s->DrawVertexBuffer(kIdentity, nullptr, 0, &buffer, 0, -1), 0);
            const Pixels pixels = Target::Pixels();
            EXPECT_EQ(
                std::count(pixels.begin(), pixels.end(), std::array<u8, 4>{255, 255, 255, 255}),
                gl_test::kSize * gl_test::kSize);
        }
        s->DisableVertexArrays();
    });
}

TEST(GLDefaultShaderBuffer, AMeshWithoutColoursOrNormalsGetsConstantsNotTheLastMeshsArrays) {
    gl_test::DebugCapture debug;
    gl_test::ContextHolder context = gl_test::MakeContext();
    ASSERT_NE(context, nullptr);
    // Half the vertex multiply colour and a little green: a vertex
    // {mul, add} shows add / 2 + green over what mul / 2 keeps.
    gl_test::Painted half(0x808080, 0x002000);
    S3DMaterial& material = half.material;
    ZGLOpenGLVertexBuffer buffer;
    const std::vector<float> quad = GlDefaultShaderBufferQuad(-1, -1, 1, 1);
    // Multiply red, add blue 16. The material's 0x80 halves the blue to 8 and the red to about
    // 0.5; a quarter of that comes off alpha, 255 * (1 - 0.125), about 223.
    const std::vector<S3DColor> red(4, S3DColor{0xFFFF0000, 0x000010});
    ASSERT_EQ(buffer.AddIndexedTriangleList(&material, 0, 2, 4, quad.data(), nullptr, nullptr,
                                            red.data(), kQuadIndices),
              0);
    // Stored without normal and colour arrays (the base buffer keeps only
    // what it is given).
    ASSERT_EQ(buffer.S3DRenderBuffer::AddIndexedTriangleList(
                  &material, 0, 2, 4, quad.data(), nullptr, nullptr, nullptr, kQuadIndices),
              0);
    // The case depends on these arrays being absent: if the buffer had filled in defaults, the
    // second draw would read arrays and the constants would go untested.
    ASSERT_EQ(buffer.GetPrimitive(1)->colours, nullptr);
    ASSERT_EQ(buffer.GetPrimitive(1)->normals, nullptr);
    RunOn(context.get(), [&] {
        Target target;
        auto* s = dynamic_cast<Shader*>(context->defaultPrograms[Shader::kPlain]);
        ASSERT_NE(s, nullptr);
        ASSERT_EQ(s->Activate(), 0);
        Target::Clear();
        ASSERT_EQ(s->DrawVertexBuffer(kIdentity, nullptr, 0, &buffer, 0, 1), 0);
        // {red, blue 16}: add (0, 32, 8), alpha 1 - red / 2 / 4.
        gl_test::ExpectPixel(Target::Pixels()[0], {0, 32, 8, 223});
        Target::Clear();
        // Has to follow the draw of mesh 0, whose colour array is set by then. If it stayed
        // enabled, this mesh would take on the red and the blue, giving {0, 32, 8, 223} again.
        ASSERT_EQ(s->DrawVertexBuffer(kIdentity, nullptr, 0, &buffer, 1, 2), 0);
        // The constants {white, 0}: add (0, 32, 0), alpha 1 - 1 / 2.
        for (const auto& p : Target::Pixels())
            gl_test::ExpectPixel(p, {0, 32, 0, 127});
        for (int a : {Shader::kNormal, Shader::kColor, Shader::kAddColor, Shader::kAlpha,
                      Shader::kTangent, Shader::kBinormal}) {
            // An attribute the linked program does not use has location -1, and there is nothing
            // to query for it.
            if (s->attributes[a] >= 0) {
                EXPECT_EQ(AttributeInteger(s->attributes[a], GL_VERTEX_ATTRIB_ARRAY_ENABLED), 0)
                    << a;
            }
        }
        ASSERT_GE(s->attributes[Shader::kNormal], 0);
        // GL starts an attribute at (0, 0, 0, 1), so this value shows that the draw has set a
        // normal facing along z.
        EXPECT_EQ(AttributeConstant(s->attributes[Shader::kNormal]),
                  (std::array<float, 4>{0, 0, 1, 0}));
        ASSERT_GE(s->attributes[Shader::kAddColor], 0);
        EXPECT_EQ(AttributeConstant(s->attributes[Shader::kAddColor])[0], 0.0f);
        s->DisableVertexArrays();
    });
    EXPECT_EQ(debug.Take(), "");
}

// Two half-weighted bones that move a quad right and down: the shader
// skins it while the bones fit, the processor when there are more.
TEST(GLDefaultShaderBuffer, BonesOnTheShaderAndOnTheProcessorDrawTheSamePixels) {
    // Set before the context is made and, being declared first, restored after the context is
    // gone. The Gouraud program made in between has room for two bones.
    Switches on(2);
    gl_test::ContextHolder context = gl_test::MakeContext();
    ASSERT_NE(context, nullptr);
    gl_test::Painted white;
    S3DMaterial& material = white.material;
    ZGLOpenGLVertexBuffer buffer;
    const std::vector<float> quad = GlDefaultShaderBufferQuad(-1, -1, 0, 0);
    const std::vector<float> half(4, 0.5f), none(4, 0.0f);
    const float matrices[3][12] = {{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0},
                                   {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0},
                                   {2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0}};
    // At weight 0.5 each, the first two bones move the quad by (0.25 + 0.25, 0.125 + 0.375) =
    // (0.5, 0.5). The third doubles the size but has weight 0: it changes no position and just
    // raises the count past the shader's two.
    const float translations[3][3] = {{0.5f, 0.25f, 0}, {0.5f, 0.75f, 0}, {0, 0, 0}};
    // Gives mesh 0 two bones, which fit the shader, mesh 1 three, which do not, and mesh 2 none,
    // as the unmoved picture to compare with.
    for (u32 bones : {2u, 3u, 0u}) {
        ASSERT_EQ(buffer.AddIndexedTriangleList(&material, 0, 2, 4, quad.data(), nullptr, nullptr,
                                                nullptr, kQuadIndices),
                  0);
        if (bones == 0)
            continue;
        const float* weights[3] = {half.data(), half.data(), none.data()};
        const u32 mesh = buffer.GetMeshCount() - 1;
        ASSERT_EQ(buffer.SetBoneWeightMap(mesh, bones, weights), 0);
        ASSERT_EQ(buffer.SetBoneMatrix(mesh, bones, &matrices[0][0], &translations[0][0]), 0);
    }
    RunOn(context.get(), [&] {
        Target target;
        auto* s = dynamic_cast<Shader*>(context->defaultPrograms[Shader::kGouraud]);
        ASSERT_NE(s, nullptr);
        ASSERT_EQ(s->boneCapacity, 2u);
        ASSERT_EQ(s->Activate(), 0);
        Pixels drawn[3];
        for (u32 mesh = 0; mesh < 3; ++mesh) {
            Target::Clear();
            ASSERT_EQ(s->DrawVertexBuffer(kIdentity, nullptr, 0, &buffer, mesh, mesh + 1), 0);
            drawn[mesh] = Target::Pixels();
            // Mesh 1 is skinned before it reaches the shader, so the shader must be told 0 bones;
            // a count left at 2 from mesh 0 would move the quad twice.
            EXPECT_EQ(s->boneCount, mesh == 0 ? 2 : 0) << mesh;
        }
        EXPECT_EQ(drawn[0], drawn[1]);
        EXPECT_NE(drawn[0], drawn[2]);  // the bones moved the quad
        // Still the picture of the third mesh: the unmoved lower-left quarter, 64 / 4 pixels.
        EXPECT_EQ(Target::Covered(), 16);
        s->DisableVertexArrays();
    });
}

// Morph frames on the shader's second set, and without it on the
// processor, draw what the blended shape draws from client arrays.
TEST(GLDefaultShaderBuffer, MorphFramesDrawTheBlendedShape) {
    // An index of -1 stands for the base shape, and the weight leads from first to second. In case
    // one the left edge goes from -1 towards 1, -1 + 0.25 * 2 = -0.5, and the right edge from 0 to
    // 0.5. In case two the lower edge goes from 0 towards -1 and stops at -0.25.
    const struct {
        i32 first, second;
        float weight;
        std::vector<float> expected;
    } cases[] = {
        // the base (left half) towards target 1 (right of the view) by a
        // quarter
        {-1, 1, 0.25f, GlDefaultShaderBufferQuad(-0.5f, -1, 0.5f, 1)},
        // target 0 (the upper quarter) back towards the base by a quarter
        {0, -1, 0.25f, GlDefaultShaderBufferQuad(-1, -0.25f, 0, 1)},
    };
    // With 0 bones the program has the second vertex set and blends on the shader; with 2 it has
    // none, and the processor blends.
    for (i32 bones : {0, 2}) {
        Switches on(bones);
        gl_test::ContextHolder context = gl_test::MakeContext();
        ASSERT_NE(context, nullptr);
        gl_test::Painted white;
        S3DMaterial& material = white.material;
        ZGLOpenGLVertexBuffer buffer;
        const std::vector<float> base = GlDefaultShaderBufferQuad(-1, -1, 0, 1);
        const std::vector<float> top = GlDefaultShaderBufferQuad(-1, 0, 0, 1),
                                 right = GlDefaultShaderBufferQuad(1, -1, 2, 1);
        ASSERT_EQ(buffer.AddIndexedTriangleList(&material, 0, 2, 4, base.data(), nullptr, nullptr,
                                                nullptr, kQuadIndices),
                  0);
        ASSERT_EQ(buffer.Flush(), 0);
        ASSERT_EQ(buffer.AllocateMorphing(0, 2), 0);
        ASSERT_EQ(buffer.SetMorphingTargetMesh(0, 0, 4, top.data(), nullptr, nullptr, nullptr), 0);
        ASSERT_EQ(buffer.SetMorphingTargetMesh(0, 1, 4, right.data(), nullptr, nullptr, nullptr),
                  0);
        RunOn(context.get(), [&] {
            Target target;
            auto* s = dynamic_cast<Shader*>(context->defaultPrograms[Shader::kGouraud]);
            ASSERT_NE(s, nullptr);
            ASSERT_EQ(s->hasSecondVertexSet, bones == 0);
            ASSERT_EQ(s->Activate(), 0);
            for (const auto& c : cases) {
                ASSERT_EQ(buffer.SetMorphingApplication(0, c.first, c.second, c.weight), 0);
                Target::Clear();
                ASSERT_EQ(s->DrawVertexBuffer(kIdentity, nullptr, 0, &buffer, 0, 1), 0);
                const Pixels morphed = Target::Pixels();
                Target::Clear();
                ASSERT_EQ(s->DrawIndexedTriangles(0, 2, 4, c.expected.data(), nullptr, nullptr,
                                                  nullptr, kQuadIndices),
                          0);
                EXPECT_EQ(morphed, Target::Pixels()) << bones << " " << c.first;
                // Two empty pictures would be equal as well, so the comparison counts for
                // something only if pixels were drawn.
                EXPECT_GT(Target::Covered(), 0) << bones << " " << c.first;
            }
            s->DisableVertexArrays();
        });
    }
}

TEST(GLDefaultShaderBuffer, LevelOfDetailPicksTheReducedListThatExists) {
    gl_test::ContextHolder context = gl_test::MakeContext();
    ASSERT_NE(context, nullptr);
    gl_test::Painted white;
    S3DMaterial& material = white.material;
    ZGLOpenGLVertexBuffer buffer;
    const std::vector<float> quad = GlDefaultShaderBufferQuad(-1, -1, 1, 1);
    ASSERT_EQ(buffer.AddIndexedTriangleList(&material, 0, 2, 4, quad.data(), nullptr, nullptr,
                                            nullptr, kQuadIndices),
              0);
    ASSERT_EQ(buffer.Flush(), 0);
    // Level 1 keeps the lower-left triangle, level 3 the other one.
    ASSERT_EQ(buffer.UpdateSubIndexedTriangleList(0, 0, 1, kQuadIndices), 0);
    // Index 0 holds level 1 and index 2 holds level 3, so levels 2 and 4 have no list of their own
    // and fall back to the next lower one that exists.
    ASSERT_EQ(buffer.UpdateSubIndexedTriangleList(0, 2, 1, kQuadIndices + 3), 0);
    RunOn(context.get(), [&] {
        Target target;
        auto* s = dynamic_cast<Shader*>(context->defaultPrograms[Shader::kPlain]);
        ASSERT_NE(s, nullptr);
        ASSERT_EQ(s->Activate(), 0);
        // Depth passes the identity projection unchanged (w = 1): level =
        // floor(z / (density / 16)) at z = 0.5.
        double at[16];
        std::copy(std::begin(kIdentity), std::end(kIdentity), at);
        // Row 2, column 3 adds 0.5 * w to z, so the quad, which lies at z = 0 with w = 1, gets
        // depth 0.5.
        at[11] = 0.5;
        // The same matrix in floats for LevelOfDetail, while the draw takes the doubles; 0, 0.5
        // and 1 convert exactly, so both work from one depth.
        E3DMatrix4 m;
        for (int i = 0; i < 16; ++i)
            m.m[i] = static_cast<float>(at[i]);
        // Asked before SetViewParameters on purpose: the same matrix and density give level 2 once
        // the view is set.
        EXPECT_EQ(s->LevelOfDetail(m, 4.0f), 0) << "no perspective view";
        s->SetViewParameters(0, 0, 1);
        // Density 8 gives 0.5 / 0.5 = 1, density 2.6 gives 0.5 / 0.1625 = 3.08, so 3, and density
        // 1 gives 8, which is held at 4. Zero and negative densities choose the full list. The
        // triangles cover 28 and 36 pixels, 64 together: the 8 pixels on the shared diagonal all
        // go to the upper-right one.
        const struct {
            float density;
            int level;
            int covered;
        } cases[] = {{16.0f, 0, 64}, {8.0f, 1, 28}, {4.0f, 2, 28}, {2.6f, 3, 36},
                     {1.0f, 4, 36},  {0.0f, 0, 64}, {-1.0f, 0, 64}};
        for (const auto& c : cases) {
            EXPECT_EQ(s->LevelOfDetail(m, c.density), c.level) << c.density;
            ASSERT_EQ(buffer.SetSubMeshDensity(0, c.density), 0);
            Target::Clear();
            ASSERT_EQ(s->DrawVertexBuffer(at, nullptr, 0, &buffer, 0, 1), 0);
            EXPECT_EQ(Target::Covered(), c.covered) << c.density;
        }
        s->DisableVertexArrays();
    });
}

}  // namespace
}  // namespace ZerovaGL
