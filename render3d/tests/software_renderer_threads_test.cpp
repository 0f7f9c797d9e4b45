/*
 * Checks that the number of render workers changes neither the picture nor the lifetime rules.
 * Random but seeded meshes are drawn once by a single worker and then by several, and both colours
 * and depths have to match byte for byte. A second test leaves out the final Finish, so that
 * replacing a target and destroying a renderer meet work that may still be running. The worker
 * count is set before a renderer is made and put back to 0 afterwards.
 */
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "render3d/software/render_workers.h"
#include "render3d/software/software_renderer.h"
#include "render3d/tests/support/software_scene.h"

namespace ZerovaGL {
namespace {

using testing::SceneMesh;
using testing::SetShading;
using testing::SoftwareScene;

// Random vertex-coloured triangles over the target, some crossing the
// near plane, some half transparent, all depth-tested.
SceneMesh RandomTriangles(u32 seed, u32 count, float size) {
    // A fixed seed makes a failing case repeatable from the seed in its message.
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> depth(5.0f, 400.0f);
    std::uniform_real_distribution<float> offset(-size, size);
    std::uniform_int_distribution<u32> byte(0, 255);
    SceneMesh mesh;
    for (u32 t = 0; t < count; ++t) {
        // The centres reach past the 128 x 96 target on each side, so some triangles are cut by
        // its borders or miss it altogether.
        const float cx = std::uniform_real_distribution<float>(-20, 150)(random);
        const float cy = std::uniform_real_distribution<float>(-20, 110)(random);
        for (int v = 0; v < 3; ++v) {
            const float z = depth(random);
            // Each vertex has its own depth and so needs its own scale; the offsets thus stay in
            // pixels, at most `size` from the centre.
            const float k = z / testing::kSceneDistance;
            // Repeats one byte in all three channels, for example 0x80 as 0x808080, so the
            // multiplier is grey while the additive colour below varies by channel.
            const u32 m = byte(random) * 0x010101u;
            const u32 a = byte(random) << 16 | byte(random) << 8 | byte(random);
            mesh.Add((cx + offset(random)) * k, (cy + offset(random)) * k, z, {m, a});
        }
        // No vertices are shared: triangle 2 owns vertices 6, 7 and 8.
        mesh.Triangle(3 * t, 3 * t + 1, 3 * t + 2);
    }
    return mesh;
}

struct Frame {
    std::vector<u32> pixels;
    std::vector<u32> depths;
    bool operator==(const Frame&) const = default;
};

// The mesh drawn in batches of `batch` triangles with `workers` workers.
Frame Draw(const SceneMesh& mesh, u32 workers, u32 batch) {
    S3DSetRenderWorkerCount(workers);
    S3DSoftwareRenderer renderer;
    SoftwareScene scene(renderer, 128, 96);
    // Confirms that the requested count took effect; otherwise the comparison could pass with one
    // worker in each run. EXPECT is used because ASSERT needs a function returning void.
    EXPECT_EQ(renderer.GetJobContextCount(), workers);
    S3DMaterial plain;
    SetShading(plain, 0);
    const u32 triangles = mesh.TriangleCount();
    // The last batch may be shorter: 200 triangles in batches of 7 make 28 full ones and one of 4.
    // Indices count from the start of the mesh, so each batch moves only the index pointer and
    // passes the vertex arrays whole.
    for (u32 first = 0; first < triangles; first += batch) {
        const u32 n = std::min(batch, triangles - first);
        EXPECT_EQ(renderer.AddIndexedTriangleList(&plain, 0, n, mesh.VertexCount(),
                                                  mesh.positions.data(), nullptr, nullptr,
                                                  mesh.colours.data(), &mesh.indices[3 * first]),
                  0);
    }
    EXPECT_EQ(renderer.Finish(), 0);
    Frame frame{scene.Pixels(), scene.Depths()};
    S3DSetRenderWorkerCount(0);
    return frame;
}

TEST(SoftwareRendererWorkers, AnyWorkerCountGivesTheSameBytes) {
    // A few large triangles in one batch, medium ones spread over many small jobs, and many tiny
    // ones in one batch.
    struct Case {
        u32 seed, count;
        float size;
        u32 batch;
    } cases[] = {{1, 60, 60, 60}, {2, 200, 25, 7}, {3, 1000, 4, 1000}};
    for (const Case& c : cases) {
        // Built once per case and used for each worker count, so the runs differ in nothing but
        // the workers.
        const SceneMesh mesh = RandomTriangles(c.seed, c.count, c.size);
        const Frame alone = Draw(mesh, 1, c.batch);
        u32 drawn = 0;
        // Guards against frames that agree only because they are empty.
        for (u32 p : alone.pixels)
            drawn += p != testing::kSceneBackground;
        ASSERT_GT(drawn, 500u) << "the scene draws something";
        for (u32 workers : {2u, 4u, 8u})
            EXPECT_TRUE(Draw(mesh, workers, c.batch) == alone)
                << "seed " << c.seed << ", " << workers << " workers";
    }
}

TEST(SoftwareRendererWorkers, RenderersComeAndGoWhileWorkersRun) {
    // Targets re-attached and renderers destroyed right after drawing: the
    // workers must have left before either.
    const SceneMesh mesh = RandomTriangles(9, 300, 30);
    S3DSetRenderWorkerCount(8);
    S3DMaterial plain;
    SetShading(plain, 0);
    for (int round = 0; round < 6; ++round) {
        S3DSoftwareRenderer renderer;
        SoftwareScene first(renderer, 64, 48);
        ASSERT_EQ(renderer.AddIndexedTriangleList(
                      &plain, 0, mesh.TriangleCount(), mesh.VertexCount(), mesh.positions.data(),
                      nullptr, nullptr, mesh.colours.data(), mesh.indices.data()),
                  0);
        // Takes over the renderer right after the jobs for the first target were queued, with no
        // Finish in between. At the end of the round the objects go in reverse order: second,
        // first, then the renderer.
        SoftwareScene second(renderer, 32, 32);
        ASSERT_EQ(renderer.AddIndexedTriangleList(
                      &plain, 0, mesh.TriangleCount(), mesh.VertexCount(), mesh.positions.data(),
                      nullptr, nullptr, mesh.colours.data(), mesh.indices.data()),
                  0);
    }
    S3DSetRenderWorkerCount(0);
}

}  // namespace
}  // namespace ZerovaGL
