/*
 * Draws a full-view quad through the default shader programs' client-array calls, then checks the
 * pixels, the covered area and the return codes. A test makes a context and does its GL work
 * inside RunOn, where a Target is set up before a program is activated and a painted surface
 * applied. Clearing before a measured draw keeps one case from counting the pixels of another.
 * Index width, default colours and rejected arrays are all seen through the same two draw calls,
 * plus the two helpers that prepare short indices and default colour records.
 */
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "render3d/opengl/gl_default_shader.h"
#include "render3d/opengl/gl_entry_points.h"
#include "render3d/opengl/tests/support/gl_draw_target.h"
#include "render3d/opengl/tests/support/gl_test_context.h"
#include "render3d/renderer_switches.h"

namespace ZerovaGL {
namespace {

using Shader = ZGLOpenGLDefaultShader;
using gl_test::RunOn;
using gl_test::Target;

// The whole view as four 16-byte positions (a strip order and a list).
const float kQuad[16] = {-1, -1, 0, 1, 1, -1, 0, 1, -1, 1, 0, 1, 1, 1, 0, 1};
const u32 kGlDefaultShaderDrawQuadIndices[6] = {0, 1, 2, 2, 1, 3};

// Holds a copy of the whole switch record and puts it back on destruction, so later tests see the
// old values. It must be built before MakeContext, since the context compiles its programs from
// the switches: stdPhongShader 0 keeps the Phong program.
class SwitchesOn {
public:
    SwitchesOn() : saved(S3DRenderer::GetRendererSwitches()) {
        S3DRenderer::GetRendererSwitches().stdPhongShader = 0;
        S3DRenderer::GetRendererSwitches().limitLight = 2;
    }
    ~SwitchesOn() { S3DRenderer::GetRendererSwitches() = saved; }

private:
    S3DRenderer::RendererSwitches saved;
};

TEST(GLDefaultShaderDraw, ClientArraysWithoutColoursTakeWhiteAndNoAddColour) {
    SwitchesOn on;
    gl_test::DebugCapture debug;
    gl_test::ContextHolder context = gl_test::MakeContext();
    ASSERT_NE(context, nullptr);
    RunOn(context.get(), [&] {
        Target target;
        // A red record (blue, green, red, alpha) with a blue additive colour.
        std::vector<u8> red;
        for (int i = 0; i < 4; ++i)
            red.insert(red.end(), {0x00, 0x00, 0xFF, 0xFF, 0x10, 0x00, 0x00, 0x00});
        // Half the vertex multiply colour and a little green: a vertex
        // {mul, add} shows add / 2 + green over what mul / 2 keeps.
        gl_test::Painted half(0x808080, 0x002000);
        // Both programs must give the same pixels, so the lit one may not change a surface that
        // asks for no shading.
        for (int kind : {Shader::kPlain, Shader::kPhong}) {
            SCOPED_TRACE(kind);
            auto* s = dynamic_cast<Shader*>(context->defaultPrograms[kind]);
            ASSERT_NE(s, nullptr);
            ASSERT_EQ(s->Activate(), 0);
            s->ApplySurface(&half.material, false, 0, 0, 0, 0);
            Target::Clear();
            EXPECT_EQ(s->DrawIndexedTriangles(0, 2, 4, kQuad, nullptr, nullptr, nullptr,
                                              kGlDefaultShaderDrawQuadIndices),
                      0);
            // {white, 0}: add (0, 32, 0), alpha 1 - 1 / 2.
            for (const auto& p : Target::Pixels())
                gl_test::ExpectPixel(p, {0, 32, 0, 127});
            Target::Clear();
            EXPECT_EQ(s->DrawTriangleStrip(0, 2, kQuad, nullptr, nullptr, red.data()), 0);
            // {red, blue 16}: add (0, 32, 8), alpha 1 - red / 2 / 4.
            for (const auto& p : Target::Pixels())
                gl_test::ExpectPixel(p, {0, 32, 8, 223});
        }
    });
    EXPECT_EQ(debug.Take(), "");
}

TEST(GLDefaultShaderDraw, StripsDrawTheirTrianglesAndIndicesWrapWithoutWideIndices) {
    gl_test::ContextHolder context = gl_test::MakeContext();
    ASSERT_NE(context, nullptr);
    RunOn(context.get(), [&] {
        Target target;
        auto* s = dynamic_cast<Shader*>(context->defaultPrograms[Shader::kPlain]);
        ASSERT_NE(s, nullptr);
        ASSERT_EQ(s->Activate(), 0);
        gl_test::Painted white;
        s->ApplySurface(&white.material, false, 0, 0, 0, 0);
        // One triangle covers the pixels below the diagonal.
        const struct {
            // In an 8 x 8 view the first triangle holds 7 + 6 + ... + 1 = 28 pixel centres. The 8
            // centres on the diagonal lie on the shared edge and count only once the second
            // triangle is drawn, which makes 64.
            u32 triangles;
            int covered;
        } strips[] = {{1, 28}, {2, 64}, {0, 0}};
        for (const auto& c : strips) {
            Target::Clear();
            EXPECT_EQ(s->DrawTriangleStrip(0, c.triangles, kQuad, nullptr, nullptr, nullptr), 0);
            EXPECT_EQ(Target::Covered(), c.covered) << c.triangles;
        }

        // Vertices past 65535 are degenerate: only narrowed indices reach
        // the quad.
        std::vector<float> positions(16 * 65540 / 4, 0.0f);
        // Vertices 0 to 3 hold the quad and the rest stay zero. The count 65540 is just enough for
        // the largest wide index, 65536 + 3 = 65539.
        std::copy(std::begin(kQuad), std::end(kQuad), positions.begin());
        u32 wide[6];
        // Adding 65536 leaves the low 16 bits alone: 65539 cut to 16 bits is 3 again.
        for (int i = 0; i < 6; ++i)
            wide[i] = kGlDefaultShaderDrawQuadIndices[i] + 65536;
        for (u8 index32 : {1, 0}) {
            context->index32 = index32;
            Target::Clear();
            EXPECT_EQ(s->DrawIndexedTriangles(0, 2, 65540, positions.data(), nullptr, nullptr,
                                              nullptr, wide),
                      0);
            EXPECT_EQ(Target::Covered(), index32 ? 0 : 64);
        }
        const u16* narrow = s->ShortIndices(wide, 6);
        ASSERT_NE(narrow, nullptr);
        EXPECT_EQ(std::vector<u16>(narrow, narrow + 6), (std::vector<u16>{0, 1, 2, 2, 1, 3}));
    });
}

TEST(GLDefaultShaderDraw, BadArraysDrawNothing) {
    gl_test::ContextHolder context = gl_test::MakeContext();
    ASSERT_NE(context, nullptr);
    RunOn(context.get(), [&] {
        Target target;
        auto* s = dynamic_cast<Shader*>(context->defaultPrograms[Shader::kPlain]);
        ASSERT_NE(s, nullptr);
        ASSERT_EQ(s->Activate(), 0);
        gl_test::Painted white;
        s->ApplySurface(&white.material, false, 0, 0, 0, 0);
        Target::Clear();
        // The last index equals the vertex count of 4, one past the valid range 0 to 3, so the
        // whole draw is refused with 3.
        const u32 pastTheEnd[6] = {0, 1, 2, 2, 1, 4};
        EXPECT_EQ(s->DrawIndexedTriangles(0, 2, 4, nullptr, nullptr, nullptr, nullptr,
                                          kGlDefaultShaderDrawQuadIndices),
                  3);
        EXPECT_EQ(s->DrawIndexedTriangles(0, 2, 4, kQuad, nullptr, nullptr, nullptr, pastTheEnd),
                  3);
        EXPECT_EQ(s->DrawIndexedTriangles(0, 2, 4, kQuad, nullptr, nullptr, nullptr, nullptr), 3);
        EXPECT_EQ(s->DrawTriangleStrip(0, 2, nullptr, nullptr, nullptr, nullptr), 3);
        // Checked once after all the refused calls, so a single pixel from any of them fails here.
        EXPECT_EQ(Target::Covered(), 0);
        // The default colours grow and keep their records.
        const u8* colours = s->DefaultColorArray(3);
        ASSERT_NE(colours, nullptr);
        // Asking for more records than before forces the array to grow. The pointer is taken again
        // because the old one need not survive that.
        colours = s->DefaultColorArray(1000);
        ASSERT_NE(colours, nullptr);
        for (u32 i = 0; i < 1000; ++i)
            ASSERT_EQ(std::vector<u8>(colours + 8 * i, colours + 8 * i + 8),
                      (std::vector<u8>{255, 255, 255, 255, 0, 0, 0, 0}))
                << i;
    });
}

}  // namespace
}  // namespace ZerovaGL
