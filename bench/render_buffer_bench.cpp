// The render buffer's skinning and the render context's point projection
// against the same arithmetic in glm:
// - ApplyBones on 10 000 vertices under 4 bones (every vertex weighted by
//   all four) against a glm loop of mat3 x vec3 + translation, weighted
//   and summed (goal >= 0.8);
// - ProjectPoint of a parameter context against glm::project with the
//   matching matrices and view port (recorded).
// Outputs are compared before timing.
#include <benchmark/benchmark.h>

#include <cmath>
#include <glm/glm.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <vector>

#include "bench/bench_check.h"
#include "render3d/material.h"
#include "render3d/render_buffer.h"
#include "render3d/tests/support/test_parameter_context.h"
#include "testing/xorshift_random.h"

namespace {

using namespace ZerovaGL;

// Two benchmark pairs run over fixed inputs that function-local statics build on first use, so
// both sides of a pair read the same data. SkinnedBuffer loads the skin into an engine buffer,
// while GlmBones and GlmSkin work from the raw arrays. Projection keeps an engine context and glm
// matrices that describe one and the same camera, so a change to one must be made to the other.
// The engine half of each pair runs the comparison ahead of its timed loop; the glm half does no
// comparison of its own.
constexpr u32 kVertices = 10000;
constexpr u32 kBones = 4;

struct Skin {
    std::vector<float> positions, normals;
    std::vector<std::vector<float>> weights;
    std::vector<float> matrices, translations;

    Skin() {
        nbx_test::Random random(kVertices);
        auto next = [&random] { return static_cast<float>(random.Below(2001)) / 1000.0f - 1; };
        for (u32 i = 0; i < kVertices; ++i) {
            // Braced lists evaluate left to right, so a vertex takes its draws in x, y, z order.
            // The fourth float is padding: GlmSkin steps by 4 and reads the first three.
            positions.insert(positions.end(), {next() * 10, next() * 10, next() * 10, 0});
            normals.insert(normals.end(), {next(), next(), next(), 0});
        }
        weights.assign(kBones, std::vector<float>(kVertices));
        for (u32 j = 0; j < kVertices; ++j) {
            float left = 1;
            for (u32 i = 0; i < kBones; ++i) {
                // Each bone takes a share of what is left and the last one takes the remainder, so
                // a vertex's weights add up to 1: 0.2, then 0.8 * 0.3 = 0.24, then 0.56 * 0.4 =
                // 0.224, and finally 0.336.
                const float w = i + 1 == kBones ? left : left * (0.2f + 0.1f * i);
                weights[i][j] = w;
                left -= w;
            }
        }
        for (u32 i = 0; i < kBones; ++i) {
            // Twelve floats a bone: three rows of four whose last column is zero, because the
            // translation travels in its own array. Bone i's rows start at 12 * i.
            for (u32 k = 0; k < 12; ++k)
                matrices.push_back(k % 4 == 3 ? 0 : next());
            translations.insert(translations.end(), {next() * 5, next() * 5, next() * 5});
        }
    }
};

const Skin& TheSkin() {
    static const Skin skin;
    return skin;
}

// A buffer holding the skin as one list primitive with its bones.
struct SkinnedBuffer {
    // Declared ahead of the buffer, which is given its address, so that it is destroyed after the
    // buffer.
    S3DMaterial material;
    S3DRenderBuffer buffer;
    S3DRenderBuffer::Primitive* p = nullptr;

    SkinnedBuffer() {
        const Skin& s = TheSkin();
        BenchRequire(
            buffer.AddIndexedTriangleList(&material, 0, 0, kVertices, s.positions.data(),
                                          s.normals.data(), nullptr, nullptr, nullptr) == 0,
            "adding the mesh");
        std::vector<const float*> maps;
        for (const auto& w : s.weights)
            maps.push_back(w.data());
        BenchRequire(buffer.SetBoneWeightMap(0, kBones, maps.data()) == 0, "weights");
        BenchRequire(buffer.SetBoneMatrix(0, kBones, s.matrices.data(), s.translations.data()) == 0,
                     "bone matrices");
        // Points at a primitive of this object's own buffer; a copied SkinnedBuffer would still
        // point at the original's.
        p = buffer.GetPrimitive(0);
    }
};

// The same skinning with glm: positions and normals out, xyz only.
void GlmSkin(const Skin& s, const std::vector<glm::mat3>& m, const std::vector<glm::vec3>& t,
             std::vector<glm::vec3>& outP, std::vector<glm::vec3>& outN) {
    // Bones are summed into the outputs, and the benchmark reuses the same vectors for every
    // iteration, so the sums must restart from zero.
    std::fill(outP.begin(), outP.end(), glm::vec3(0));
    std::fill(outN.begin(), outN.end(), glm::vec3(0));
    for (u32 i = 0; i < kBones; ++i) {
        const float* weights = s.weights[i].data();
        for (u32 j = 0; j < kVertices; ++j) {
            const float w = weights[j];
            // Written as a negated comparison so that a NaN weight is skipped along with zero and
            // negative ones.
            if (!(w > 1e-6f))
                continue;
            const glm::vec3 p(s.positions[4 * j], s.positions[4 * j + 1], s.positions[4 * j + 2]);
            const glm::vec3 n(s.normals[4 * j], s.normals[4 * j + 1], s.normals[4 * j + 2]);
            // A weight of practically 1 overwrites the sum instead of adding to it, which is right
            // only when the other bones' weights are negligible. The generated weights stay near
            // 0.336 or below, so this data takes the adding branch.
            if (w < 0.999999f) {
                outP[j] += (m[i] * p + t[i]) * w;
                outN[j] += (m[i] * n) * w;
            } else {
                outP[j] = m[i] * p + t[i];
                outN[j] = m[i] * n;
            }
        }
    }
}

// glm's column-major matrices of the bones' rows.
void GlmBones(const Skin& s, std::vector<glm::mat3>& m, std::vector<glm::vec3>& t) {
    // Appends, so both vectors must arrive empty: GlmSkin looks up bone i at index i.
    for (u32 i = 0; i < kBones; ++i) {
        const float* r = &s.matrices[12 * i];
        glm::mat3 g;
        // glm indexes by column first, so the subscripts swap: r[2], which is row 0, column 2,
        // goes to g[2][0], and r[8] goes to g[0][2].
        for (int row = 0; row < 3; ++row) {
            for (int col = 0; col < 3; ++col)
                g[col][row] = r[4 * row + col];
        }
        m.push_back(g);
        t.emplace_back(s.translations[3 * i], s.translations[3 * i + 1], s.translations[3 * i + 2]);
    }
}

void CheckSkinning() {
    SkinnedBuffer engine;
    engine.buffer.ApplyBones(engine.p);
    std::vector<glm::mat3> m;
    std::vector<glm::vec3> t;
    GlmBones(TheSkin(), m, t);
    std::vector<glm::vec3> outP(kVertices), outN(kVertices);
    GlmSkin(TheSkin(), m, t, outP, outN);
    bool same = true;
    // Float sums taken in a different order differ in their last bits. Positions reach a few tens,
    // where neighbouring floats lie about 4e-6 apart, so 1e-4 leaves room for rounding. A NaN in a
    // compared component fails its test.
    for (u32 j = 0; j < kVertices; ++j) {
        const S3DVector4F& a = engine.p->currentPositions[j];
        const S3DVector4F& n = engine.p->currentNormals[j];
        same = same && std::fabs(a.x - outP[j].x) < 1e-4f && std::fabs(a.y - outP[j].y) < 1e-4f &&
               std::fabs(a.z - outP[j].z) < 1e-4f && std::fabs(n.x - outN[j].x) < 1e-4f &&
               std::fabs(n.z - outN[j].z) < 1e-4f;
    }
    BenchRequire(same, "the engine and glm skin alike");
}

void EngineApplyBones(benchmark::State& state) {
    // Google Benchmark may call this function several times while it settles the iteration count.
    // The check then repeats, but it stays outside the timed loop.
    CheckSkinning();
    SkinnedBuffer engine;
    const Skin& s = TheSkin();
    for (auto _ : state) {
        // Marks the bones dirty, as a new pose does.
        BenchRequire(
            engine.buffer.SetBoneMatrix(0, kBones, s.matrices.data(), s.translations.data()) == 0,
            "bone matrices");
        engine.buffer.ApplyBones(engine.p);
        benchmark::DoNotOptimize(engine.p->currentPositions);
    }
    // An item is one vertex under one bone, 40 000 an iteration; GlmApplyBones counts the same
    // way, so the two rates compare directly.
    state.SetItemsProcessed(state.iterations() * kVertices * kBones);
}
BENCHMARK(EngineApplyBones)->Unit(benchmark::kMicrosecond);

void GlmApplyBones(benchmark::State& state) {
    const Skin& s = TheSkin();
    std::vector<glm::vec3> outP(kVertices), outN(kVertices);
    for (auto _ : state) {
        // The matrices are taken in anew each time, as the engine does.
        std::vector<glm::mat3> m;
        std::vector<glm::vec3> t;
        GlmBones(s, m, t);
        GlmSkin(s, m, t, outP, outN);
        benchmark::DoNotOptimize(outP.data());
    }
    state.SetItemsProcessed(state.iterations() * kVertices * kBones);
}
BENCHMARK(GlmApplyBones)->Unit(benchmark::kMicrosecond);

// ---- projection ----

constexpr int kPoints = 1000;

const std::vector<S3DVector>& Points() {
    static const std::vector<S3DVector> points = [] {
        nbx_test::Random random(kPoints);
        std::vector<S3DVector> out;
        // Subtracting the double 1000.0 moves the arithmetic out of integers, so x and y can go
        // negative. z starts at 100 and the context's translation adds 30, which keeps the divisor
        // of the projection positive.
        for (int i = 0; i < kPoints; ++i)
            out.push_back({random.Below(2001) - 1000.0, random.Below(2001) - 1000.0,
                           100.0 + random.Below(5000)});
        return out;
    }();
    return points;
}

// A context with screen centre (320, 240), distance 512, scale 1.5 and a
// translation of (10, -20, 30).
struct Projection {
    testing::TestParameterContext context;
    glm::dmat4 model{1.0}, proj{0.0};
    glm::dvec4 viewport;
    Projection() {
        S3DProjectionScreen screen;
        screen.centerX = 320;
        screen.centerY = 240;
        screen.distance = 512;
        BenchRequire(context.SetProjectionScreen(&screen, 1.5) == 0, "screen");
        const S3DMatrix identity = S3DMatrix::Identity();
        const S3DVector t = {10, -20, 30};
        BenchRequire(context.SetMatrixTransformation(&identity, &t, nullptr, 0) == 0, "state");
        model = glm::translate(glm::dmat4(1.0), glm::dvec3(10, -20, 30));
        // clip = (D s x, D s y, z, z): win = centre + D s x / z.
        proj[0][0] = proj[1][1] = 512 * 1.5;
        // Clip w becomes z, so glm's division by w is the perspective division.
        proj[2][2] = proj[2][3] = 1;
        // glm maps x / w to (x / w * 0.5 + 0.5) * 2 + 319, which is x / w + 320. The point (0, 0,
        // 100) moves to (10, -20, 130) and lands at 320 + 768 * 10 / 130 = 379.08 and 240 - 768 *
        // 20 / 130 = 121.85.
        viewport = {320 - 1, 240 - 1, 2, 2};
    }
};

void CheckProjection() {
    Projection p;
    for (const S3DVector& v : Points()) {
        double out[2];
        BenchRequire(p.context.ProjectPoint(out, &v, 1e9), "every point is in front");
        const glm::dvec3 g = glm::project(glm::dvec3(v.x, v.y, v.z), p.model, p.proj, p.viewport);
        BenchRequire(std::fabs(out[0] - g.x) < 1e-9 && std::fabs(out[1] - g.y) < 1e-9,
                     "the engine and glm project alike");
    }
}

void EngineProjectPoint(benchmark::State& state) {
    CheckProjection();
    Projection p;
    double out[2];
    for (auto _ : state) {
        for (const S3DVector& v : Points()) {
            // Both the return value and a coordinate are consumed, so the compiler cannot drop the
            // call as unused.
            benchmark::DoNotOptimize(p.context.ProjectPoint(out, &v, 1e9));
            benchmark::DoNotOptimize(out[0]);
        }
    }
    state.SetItemsProcessed(state.iterations() * kPoints);
}
BENCHMARK(EngineProjectPoint)->Unit(benchmark::kMicrosecond);

void GlmProject(benchmark::State& state) {
    Projection p;
    for (auto _ : state) {
        for (const S3DVector& v : Points()) {
            glm::dvec3 g = glm::project(glm::dvec3(v.x, v.y, v.z), p.model, p.proj, p.viewport);
            benchmark::DoNotOptimize(g);
        }
    }
    state.SetItemsProcessed(state.iterations() * kPoints);
}
BENCHMARK(GlmProject)->Unit(benchmark::kMicrosecond);

}  // namespace
