/*
 * Checks that the buffered software renderer records drawing calls and later replays them with the
 * same result as drawing at once. Scenes are submitted as indexed triangles, then the pixels and
 * depths of a small in-memory target are read back. Recorded work reaches the image on an explicit
 * flush or ahead of a 2-D fill, so the checks depend on when each is called. The factory's type 2
 * and the passing of lights to the inner renderer are covered too.
 */
#include "render3d/software/software_buffered_renderer.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <vector>

#include "render3d/tests/support/software_scene.h"

namespace ZerovaGL {
namespace {

using testing::kSceneBackground;
using testing::kSceneDistance;
using testing::SceneMesh;
using testing::SetShading;

constexpr i32 W = 48, H = 32;

// A target and z-buffer for any render context, read back after drawing.
struct SoftwareBufferedRendererTarget {
    // Must stay ahead of scene, whose initialiser takes it by reference: members are built in
    // declaration order and destroyed in reverse.
    S3DSoftwareRenderer helper;  // only to borrow the scene's images
    testing::SoftwareScene scene{helper, W, H};
};

// Opaque triangles at distinct depths with flat colours.
SceneMesh OpaqueScene() {
    // The fixed seed keeps the scene repeatable from run to run.
    std::mt19937 random(5);
    std::uniform_real_distribution<float> spot(0, 48);
    SceneMesh mesh;
    for (u32 t = 0; t < 40; ++t) {
        // 7 and 40 share no factor, so the 40 triangles get 40 different depths from 120 to 237,
        // out of drawing order: t = 0, 1, 6 give 120, 141, 126. With no ties, the depth test alone
        // decides which triangle shows.
        const float z = 120.0f + 3.0f * static_cast<float>((t * 7) % 40);
        // Scaling x and y by k cancels the perspective divide, so the spots are in pixels. y
        // reaches 48 x 0.7 = 33.6, slightly past the 32 rows.
        const float k = z / kSceneDistance;
        // A zero multiply part leaves only the random add part, the same at all three corners.
        const S3DColor c = {0, static_cast<u32>(random()) & 0xFFFFFF};
        for (int v = 0; v < 3; ++v)
            mesh.Add(spot(random) * k, spot(random) * k * 0.7f, z, c);
        mesh.Triangle(3 * t, 3 * t + 1, 3 * t + 2);
    }
    return mesh;
}

// A failed ASSERT here returns from this helper only; the calling test carries on.
void Submit(S3DRenderBufferInterface* target, S3DMaterial& material, const SceneMesh& mesh) {
    ASSERT_EQ(target->AddIndexedTriangleList(&material, 0, mesh.TriangleCount(), mesh.VertexCount(),
                                             mesh.positions.data(), nullptr, nullptr,
                                             mesh.colours.data(), mesh.indices.data()),
              0);
}

TEST(SoftwareBufferedRenderer, FactoryTypeTwoMakesOne) {
    std::unique_ptr<ZGLPaintContextInterface> made(S3DRenderContextInterface::CreateContext(2));
    ASSERT_NE(made, nullptr);
    EXPECT_NE(nbxCast<S3DSoftwareBufferedRenderer>(made.get()), nullptr);
    EXPECT_TRUE(made->IsKindOf(&S3DRenderBufferedContext::classInfo));
    EXPECT_TRUE(made->IsKindOf(&S3DRenderParameterContext::classInfo));
    // The buffered context is not itself a software renderer; it holds one, reached through
    // GetInnerRenderer.
    EXPECT_FALSE(made->IsKindOf(&S3DSoftwareRenderer::classInfo));
    S3DRenderingCapacity capacity;
    static_cast<S3DSoftwareBufferedRenderer*>(made.get())->GetRenderingCapacity(&capacity);
    EXPECT_EQ(capacity.features, 0x3u);
    EXPECT_EQ(capacity.features2, 259u);
    EXPECT_EQ(capacity.values[1], 65536u);
}

TEST(SoftwareBufferedRenderer, ReplayEqualsDirectDrawingOnAnOpaqueScene) {
    const SceneMesh mesh = OpaqueScene();
    S3DMaterial plain;
    SetShading(plain, 0);
    const S3DProjectionScreen screen = {0, 0, kSceneDistance};

    S3DSoftwareRenderer direct;
    testing::SoftwareScene directScene(direct, W, H);
    Submit(&direct, plain, mesh);
    ASSERT_EQ(direct.Finish(), 0);

    SoftwareBufferedRendererTarget target;
    // Declared after target, so even an early ASSERT return destroys it before the images it is
    // attached to.
    S3DSoftwareBufferedRenderer buffered;
    ASSERT_EQ(buffered.AttachTargetImage(&target.scene.target, &target.scene.depth, nullptr), 0);
    // Uses the distance the mesh was scaled for; another value would shift the triangles against
    // the direct drawing.
    ASSERT_EQ(buffered.SetProjectionScreen(&screen, 1.0), 0);
    Submit(&buffered, plain, mesh);
    EXPECT_EQ(target.scene.Pixels(), std::vector<u32>(W * H, kSceneBackground))
        << "nothing drawn before the flush";
    ASSERT_EQ(buffered.Flush(), 0);
    EXPECT_TRUE(buffered.HasNothingRecorded());
    EXPECT_EQ(target.scene.Pixels(), directScene.Pixels());
    // Depths can differ where colours happen to agree, so both are compared.
    EXPECT_EQ(target.scene.Depths(), directScene.Depths());
    ASSERT_EQ(buffered.DetachTargetImage(), 0);
}

TEST(SoftwareBufferedRenderer, TwoDimensionalDrawingAfterAClearReplaysFirst) {
    SoftwareBufferedRendererTarget target;
    S3DSoftwareBufferedRenderer buffered;
    ASSERT_EQ(buffered.AttachTargetImage(&target.scene.target, &target.scene.depth, nullptr), 0);
    const S3DProjectionScreen screen = {0, 0, kSceneDistance};
    ASSERT_EQ(buffered.SetProjectionScreen(&screen, 1.0), 0);
    ASSERT_EQ(buffered.FillClearTarget(0xFF0000FF, 0), 0);
    S3DMaterial red;
    SetShading(red, 0, {0, 0xFF0000});
    SceneMesh square;
    // At this depth the projection scale is 1, so the corners below are pixel positions.
    const float z = kSceneDistance;
    square.Add(0, 0, z);
    square.Add(20, 0, z);
    square.Add(0, 20, z);
    square.Add(20, 20, z);
    square.Triangle(0, 1, 2);
    square.Triangle(1, 3, 2);
    // No vertex colours are passed, so the red comes from the material.
    ASSERT_EQ(buffered.AddIndexedTriangleList(&red, 0, 2, 4, square.positions.data(), nullptr,
                                              nullptr, nullptr, square.indices.data()),
              0);
    // The 2-D fill comes after the clear and the square, so it lies on top.
    ASSERT_EQ(buffered.FillRectangle(10, 10, 4, 4, 0xFF00FF00, 0, 0), 0);
    // Checked before Finish, to show that the fill itself forced the replay.
    EXPECT_TRUE(buffered.HasNothingRecorded());
    ASSERT_EQ(buffered.Finish(), 0);
    EXPECT_EQ(target.scene.At(12, 12), 0xFF00FF00u);
    // The square (its rows' colour steps may lose one unit).
    const u32 square3d = target.scene.At(5, 5);
    // Alpha, green and blue must match exactly; red is masked out and checked next.
    EXPECT_EQ(square3d & 0xFF00FFFF, 0xFF000000u) << std::hex << square3d;
    EXPECT_GE((square3d >> 16) & 0xFF, 0xFEu) << std::hex << square3d;
    EXPECT_EQ(target.scene.At(30, 25), 0xFF0000FFu);
    ASSERT_EQ(buffered.DetachTargetImage(), 0);
}

// Derives from the renderer to read its inherited light lists; the sum is zero only if all three
// are empty.
class LightsProbe : public S3DSoftwareBufferedRenderer {
public:
    u32 OwnLights() const {
        return directionalLights.GetLength() + pointLights.GetLength() + tintLights.GetLength();
    }
};

TEST(SoftwareBufferedRenderer, LightsReachOnlyTheInnerRenderer) {
    LightsProbe renderer;
    S3DLightEntry light;
    light.kind = 2;
    light.colour = 0xFFFFFF;
    light.brightness = 1;
    light.direction[2] = 1;
    renderer.SetLightEntries(&light, 1);
    // The inner shader's lights are inspected between Begin and End, after the entries were set.
    ASSERT_EQ(renderer.Begin3DRenderer(0), 0);
    EXPECT_EQ(renderer.OwnLights(), 0u);
    EXPECT_EQ(renderer.GetInnerRenderer().GetShader().directionalLights.size(), 1u);
    ASSERT_EQ(renderer.End3DRenderer(0), 0);
}

}  // namespace
}  // namespace ZerovaGL
