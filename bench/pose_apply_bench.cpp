// Applying a pose of 100 joints with 500 rotation, offset and scale keys
// each to 50 models of 100 bones, at full weight, against the same work
// done with glm over the same keys: each bone's two keys around the time,
// glm::slerp between the rotations and glm::mix between the scales and
// offsets, the rotation matrix scaled per column. Two cases: 50 poses,
// each bound to its own model (200 MB of keys, so both sides wait for
// memory), and one pose shared by the 50 models, which binds its names
// again for every model (its cache keeps one model). The outputs are
// compared first. The summary prints glm time / engine time (above 1: the
// engine is faster).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <glm/gtc/quaternion.hpp>
#include <glm/mat3x3.hpp>
#include <glm/vec3.hpp>

#include "bench/bench_check.h"
#include "bench/fastest_time_reporter.h"
#include "model3d/model/model_buffer.h"
#include "model3d/pose/model_pose.h"

namespace {

using ZerovaGL::S3DModelBoneSpace;
using ZerovaGL::S3DModelBuffer;
using ZerovaGL::S3DModelPose;

constexpr int kJoints = 100;
constexpr int kKeys = 500;
constexpr int kModels = 50;
constexpr u32 kDuration = 10000;  // ms
// Times spread over the pose so that the keys read move through memory.
constexpr int kTimes = 64;

std::u16string JointName(int j) {
    return u"joint_" + std::u16string(1, u'A' + j % 26) + std::u16string(1, u'a' + j / 26);
}

void BuildPose(S3DModelPose& pose) {
    pose.GetMetaInfo() = {0, kDuration, 60};
    for (int j = 0; j < kJoints; ++j) {
        auto* joint = new S3DModelPose::Joint;
        BenchRequire(joint->rotationKeys.SetLength(kKeys) && joint->offsetKeys.SetLength(kKeys) &&
                         joint->scaleKeys.SetLength(kKeys),
                     "key tables");
        for (int k = 0; k < kKeys; ++k) {
            const double a = k * 0.01 + j * 0.1;
            const double n = std::sqrt(1 + 0.25);
            joint->rotationKeys[k] = {std::cos(a) / n, std::sin(a) / n, 0.5 / n, 0};
            joint->offsetKeys[k] = {a, -a, j * 0.5};
            joint->scaleKeys[k] = {1, 1 + 0.001 * k, 1};
        }
        BenchRequire(pose.GetJoints().Add(JointName(j).c_str(), joint) >= 0, "joint table");
    }
}

struct Models {
    std::vector<std::unique_ptr<S3DModelBuffer>> models;
    std::vector<std::unique_ptr<S3DModelPose>> poses;  // one per model
    S3DModelPose shared;
    std::vector<double> times;

    Models() {
        BuildPose(shared);
        for (int m = 0; m < kModels; ++m) {
            models.push_back(std::make_unique<S3DModelBuffer>());
            for (int j = 0; j < kJoints; ++j) {
                BenchRequire(models.back()->GetNamedBones().SetAs(JointName(j).c_str(),
                                                                  new S3DModelBoneSpace) >= 0,
                             "bone table");
            }
            poses.push_back(std::make_unique<S3DModelPose>());
            BuildPose(*poses.back());
        }
        for (int i = 0; i < kTimes; ++i)
            times.push_back(kDuration * 1e-3 * (i + 0.37) / kTimes);
    }
};

Models& TheModels() {
    static Models* models = new Models;
    return *models;
}

// The peer's bones: a matrix and an offset each.
struct GlmBones {
    glm::dmat3 matrix[kJoints];
    glm::dvec3 offset[kJoints];
};

std::vector<GlmBones>& TheGlmBones() {
    static auto* bones = new std::vector<GlmBones>(kModels);
    return *bones;
}

// The same key sampling as the pose: evenly spaced keys over the duration.
struct Sample {
    int first, second;
    double fraction;
};

Sample SampleAt(double time) {
    const double x = time * 1000.0 / kDuration * (kKeys - 1);
    if (!(x >= 0))
        return {0, 0, 0};
    if (x >= kKeys - 1)
        return {kKeys - 1, kKeys - 1, 0};
    const int c = static_cast<int>(std::floor(x));
    return {c, c + 1, x - c};
}

glm::dquat ToGlm(const ZerovaGL::S3DQuaternion& q) {
    return {q.w, q.x, q.y, q.z};
}

glm::dvec3 ToGlm(const S3DModelPose::Vector3& v) {
    return {v.x, v.y, v.z};
}

// The peer: every model's bones at one time, from the shared pose's keys
// or (with `poses`) from each model's own pose.
void GlmApply(const S3DModelPose& shared, std::vector<GlmBones>& bones, double time,
              const std::vector<std::unique_ptr<S3DModelPose>>* poses = nullptr) {
    const Sample s = SampleAt(time);
    for (size_t i = 0; i < bones.size(); ++i) {
        GlmBones& model = bones[i];
        const S3DModelPose& pose = poses ? *(*poses)[i] : shared;
        for (int j = 0; j < kJoints; ++j) {
            const S3DModelPose::Joint* joint = pose.GetJoints().GetValueAt(static_cast<u32>(j));
            const glm::dquat q = glm::slerp(ToGlm(joint->rotationKeys[s.first]),
                                            ToGlm(joint->rotationKeys[s.second]), s.fraction);
            const glm::dvec3 scale = glm::mix(ToGlm(joint->scaleKeys[s.first]),
                                              ToGlm(joint->scaleKeys[s.second]), s.fraction);
            glm::dmat3 m = glm::mat3_cast(q);
            m[0] *= scale.x;  // glm keeps columns
            m[1] *= scale.y;
            m[2] *= scale.z;
            model.matrix[j] = m;
            model.offset[j] = glm::mix(ToGlm(joint->offsetKeys[s.first]),
                                       ToGlm(joint->offsetKeys[s.second]), s.fraction);
        }
    }
}

// The engine's bones against the peer's, before any timing.
void CompareOutputs() {
    Models& m = TheModels();
    std::vector<GlmBones>& peer = TheGlmBones();
    for (double time : {0.0, 1.234, 9.99}) {
        GlmApply(m.shared, peer, time);
        for (int i = 0; i < kModels; ++i) {
            m.shared.Apply(m.models[i].get(), time, 1.0);
            for (int j = 0; j < kJoints; ++j) {
                // The peer's bones are in the joint table's order.
                const S3DModelBoneSpace* bone = m.models[i]->FindBone(
                    m.shared.GetJoints().GetTagAt(static_cast<u32>(j))->GetText());
                for (int r = 0; r < 3; ++r) {
                    for (int c = 0; c < 3; ++c) {
                        // Linear interpolation normalised against slerp
                        // over keys 0.01 rad apart: equal to about 1e-7.
                        BenchRequire(
                            std::fabs(bone->state.matrix.m[r][c] - peer[i].matrix[j][c][r]) < 1e-6,
                            "bone matrices agree");
                    }
                    BenchRequire(std::fabs(bone->jointOffset[r] - peer[i].offset[j][r]) < 1e-9,
                                 "joint offsets agree");
                }
            }
        }
    }
}

void EngineBound(benchmark::State& state) {
    Models& m = TheModels();
    size_t t = 0;
    for (auto _ : state) {
        const double time = m.times[t++ % m.times.size()];
        for (int i = 0; i < kModels; ++i)
            m.poses[i]->Apply(m.models[i].get(), time, 1.0);
    }
}

void EngineShared(benchmark::State& state) {
    Models& m = TheModels();
    size_t t = 0;
    for (auto _ : state) {
        const double time = m.times[t++ % m.times.size()];
        for (int i = 0; i < kModels; ++i)
            m.shared.Apply(m.models[i].get(), time, 1.0);
    }
}

void GlmShared(benchmark::State& state) {
    Models& m = TheModels();
    std::vector<GlmBones>& peer = TheGlmBones();
    size_t t = 0;
    for (auto _ : state) {
        GlmApply(m.shared, peer, m.times[t++ % m.times.size()]);
        benchmark::DoNotOptimize(peer.data());
    }
}

void GlmOwn(benchmark::State& state) {
    Models& m = TheModels();
    std::vector<GlmBones>& peer = TheGlmBones();
    size_t t = 0;
    for (auto _ : state) {
        GlmApply(m.shared, peer, m.times[t++ % m.times.size()], &m.poses);
        benchmark::DoNotOptimize(peer.data());
    }
}

class SummaryReporter : public FastestTimeReporter {
public:
    void Finalize() override {
        ConsoleReporter::Finalize();
        std::printf("\npose of %d joints x %d keys applied to %d models (one time each):\n",
                    kJoints, kKeys, kModels);
        const char* cases[][3] = {
            {"one pose per model", "pose_apply/engine_bound/", "pose_apply/glm_own/"},
            {"one pose, 50 models", "pose_apply/engine_shared/", "pose_apply/glm_shared/"}};
        for (const auto& c : cases) {
            const double engine = Fastest(c[1]), glm = Fastest(c[2]);
            if (engine > 0 && glm > 0)
                std::printf("  %-20s engine %8.1f us   glm %8.1f us   ratio %.2f\n", c[0],
                            engine / 1e3, glm / 1e3, glm / engine);
        }
    }
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    CompareOutputs();
    benchmark::RegisterBenchmark("pose_apply/engine_bound", EngineBound)->Repetitions(5);
    benchmark::RegisterBenchmark("pose_apply/engine_shared", EngineShared)->Repetitions(5);
    benchmark::RegisterBenchmark("pose_apply/glm_own", GlmOwn)->Repetitions(5);
    benchmark::RegisterBenchmark("pose_apply/glm_shared", GlmShared)->Repetitions(5);
    SummaryReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
