// Quaternion routines against glm in one run: spherical interpolation
// (S3DQuaternionSlerp vs glm::slerp) and rotation matrix to quaternion
// (S3DMatrixToQuaternion vs glm::quat_cast, double and single precision),
// each over the same 4096 random inputs. The summary prints glm time /
// engine time (above 1: the engine is faster).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include <glm/gtc/quaternion.hpp>
#include <glm/mat3x3.hpp>

#include "bench/fastest_time_reporter.h"
#include "graphics/math/math3d.h"

namespace {

using ZerovaGL::S3DMatrix;
using ZerovaGL::S3DQuaternion;
using ZerovaGL::S3DQuaternionF;

// TheInputs builds one set of random data, held in both the engine's and glm's types, and
// everything else reads it. Before registering anything, main runs EngineAgreesWithGlm over the
// whole set and exits with 1 at a mismatch. Each of the six benchmark functions then makes one
// pass over the set per iteration. The names in kPairs tie the stages together: main registers
// under them and RatioReporter looks the fastest times up by them.
constexpr int kCount = 4096;

// The vectors run in parallel: index i holds the same case in the engine's and in glm's types. The
// matrices come from a rotation of their own, not from the slerp ends at that index.
struct Inputs {
    std::vector<S3DQuaternion> from, to;
    std::vector<glm::dquat> glmFrom, glmTo;
    std::vector<double> t;
    std::vector<S3DMatrix> matrices;
    std::vector<E3DMatrix> singleMatrices;
    std::vector<glm::dmat3> glmMatrices;
    std::vector<glm::mat3> glmSingleMatrices;
};

// Four independent normal samples scaled to length 1 give a direction without preference in four
// dimensions, so the rotations are spread evenly. Uniform samples from a cube would favour its
// corners.
S3DQuaternion RandomUnit(std::mt19937_64& random) {
    std::normal_distribution<double> normal;
    S3DQuaternion q = {normal(random), normal(random), normal(random), normal(random)};
    const double n = std::sqrt(q.w * q.w + q.x * q.x + q.y * q.y + q.z * q.z);
    return {q.w / n, q.x / n, q.y / n, q.z / n};
}

// Expands a quaternion into rows of a rotation matrix for column vectors. It holds for unit
// quaternions only, which RandomUnit supplies. With w = z = 0.7071 and x = y = 0 the first row is
// {0, -1, 0} and the second {1, 0, 0}, a quarter turn about z.
S3DMatrix MatrixOf(const S3DQuaternion& q) {
    const double w = q.w, x = q.x, y = q.y, z = q.z;
    return {{{1 - 2 * (y * y + z * z), 2 * (x * y - w * z), 2 * (x * z + w * y)},
             {2 * (x * y + w * z), 1 - 2 * (x * x + z * z), 2 * (y * z - w * x)},
             {2 * (x * z - w * y), 2 * (y * z + w * x), 1 - 2 * (x * x + y * y)}}};
}

const Inputs& TheInputs() {
    // Built on the first call, which is the check in main, so no benchmark pays for it. The fixed
    // seed repeats the same inputs in every run of a build.
    static const Inputs inputs = [] {
        Inputs in;
        std::mt19937_64 random(125);
        std::uniform_real_distribution<double> unit(0, 1);
        for (int i = 0; i < kCount; ++i) {
            const S3DQuaternion a = RandomUnit(random), b = RandomUnit(random);
            in.from.push_back(a);
            in.to.push_back(b);
            // w goes first because glm's constructor takes it there, whatever the order in
            // storage.
            in.glmFrom.emplace_back(a.w, a.x, a.y, a.z);
            in.glmTo.emplace_back(b.w, b.x, b.y, b.z);
            in.t.push_back(unit(random));
            const S3DMatrix m = MatrixOf(RandomUnit(random));
            in.matrices.push_back(m);
            E3DMatrix f;
            glm::dmat3 g;
            glm::mat3 gf;
            for (int r = 0; r < 3; ++r) {
                for (int c = 0; c < 3; ++c) {
                    // The value is narrowed to float in the same way for the engine and for glm,
                    // so both single precision conversions start from identical numbers.
                    f.m[r][c] = static_cast<float>(m.m[r][c]);
                    g[c][r] = m.m[r][c];  // glm keeps columns
                    gf[c][r] = static_cast<float>(m.m[r][c]);
                }
                // The inner loop fills three columns, so the fourth is set separately.
                f.m[r][3] = 0;
            }
            in.singleMatrices.push_back(f);
            in.glmMatrices.push_back(g);
            in.glmSingleMatrices.push_back(gf);
        }
        return in;
    }();
    return inputs;
}

// Whether a quaternion equals glm's, up to its sign (q and -q are one
// rotation), within `tolerance` in every component.
template <class Q, class G>
bool SameRotation(const Q& q, const G& g, double tolerance) {
    // Components are read by name, so the two types may store them in different orders.
    const double a[4] = {q.w, q.x, q.y, q.z}, b[4] = {g.w, g.x, g.y, g.z};
    bool same = true, opposite = true;
    // The sign must be the same for the whole quaternion, hence two flags carried through all
    // components. {1, 0, 0, 0} against {-1, 0, 0, 0} passes as opposite, while {0.6, 0.8, 0, 0}
    // against {0.6, -0.8, 0, 0} clears both flags and fails.
    for (int i = 0; i < 4; ++i) {
        same = same && std::fabs(a[i] - b[i]) <= tolerance;
        opposite = opposite && std::fabs(a[i] + b[i]) <= tolerance;
    }
    return same || opposite;
}

// Every input's result of the engine against glm's: a timing of wrong
// results would compare nothing. The engine's conversion takes each
// component from a square root of diagonal sums, so a small component
// carries the root of the rounding error: the tolerances allow for it.
bool EngineAgreesWithGlm() {
    const Inputs& in = TheInputs();
    for (int i = 0; i < kCount; ++i) {
        S3DQuaternion slerp, matrix;
        S3DQuaternionF single;
        ZerovaGL::S3DQuaternionSlerp(slerp, in.from[i], in.to[i], in.t[i]);
        ZerovaGL::S3DMatrixToQuaternion(matrix, in.matrices[i]);
        ZerovaGL::S3DMatrixToQuaternionF(single, in.singleMatrices[i]);
        // With a negative dot product the engine's rule (the obtuse angle's
        // weights, then normalised) is its own, and nearly parallel inputs
        // give the first unchanged: glm's slerp is the reference elsewhere.
        const S3DQuaternion& a = in.from[i];
        const S3DQuaternion& b = in.to[i];
        const double c = a.w * b.w + a.x * b.x + a.y * b.y + a.z * b.z;
        // For unit quaternions c is the cosine of the angle between them. c = 0.5 is compared, c =
        // -0.5 is not, and neither is a c so near 1 that its square reaches the limit. The matrix
        // results are compared for every input regardless.
        const bool glmRule = c >= 0 && c * c < 0.9999999999;
        // The chain stops at the first disagreement and yields its name, or null when all three
        // results agree.
        const char* differs =
            glmRule && !SameRotation(slerp, glm::slerp(in.glmFrom[i], in.glmTo[i], in.t[i]), 1e-9)
                ? "slerp"
            : !SameRotation(matrix, glm::quat_cast(in.glmMatrices[i]), 1e-6)       ? "matrix (f64)"
            : !SameRotation(single, glm::quat_cast(in.glmSingleMatrices[i]), 1e-3) ? "matrix (f32)"
                                                                                   : nullptr;
        if (differs) {
            std::fprintf(stderr, "input %d: the engine's %s differs from glm's\n", i, differs);
            return false;
        }
    }
    return true;
}

// One iteration covers all 4096 inputs, which keeps the loop's own overhead small beside the work.
// The other five benchmark functions have the same shape, so the times within a pair compare
// directly.
void SlerpEngine(benchmark::State& state) {
    const Inputs& in = TheInputs();
    S3DQuaternion out;
    for (auto _ : state) {
        for (int i = 0; i < kCount; ++i) {
            ZerovaGL::S3DQuaternionSlerp(out, in.from[i], in.to[i], in.t[i]);
            // Makes the compiler treat the result as used; otherwise it could drop a calculation
            // nobody reads.
            benchmark::DoNotOptimize(out);
        }
    }
    state.SetItemsProcessed(state.iterations() * kCount);
}

// Reads the glm copies of the same ends and the same t as SlerpEngine.
void SlerpGlm(benchmark::State& state) {
    const Inputs& in = TheInputs();
    for (auto _ : state) {
        for (int i = 0; i < kCount; ++i) {
            glm::dquat out = glm::slerp(in.glmFrom[i], in.glmTo[i], in.t[i]);
            benchmark::DoNotOptimize(out);
        }
    }
    state.SetItemsProcessed(state.iterations() * kCount);
}

void MatrixEngine(benchmark::State& state) {
    const Inputs& in = TheInputs();
    S3DQuaternion out;
    for (auto _ : state) {
        for (int i = 0; i < kCount; ++i) {
            ZerovaGL::S3DMatrixToQuaternion(out, in.matrices[i]);
            benchmark::DoNotOptimize(out);
        }
    }
    state.SetItemsProcessed(state.iterations() * kCount);
}

// Takes the transposed storage prepared in TheInputs, so no conversion between layouts is timed.
void MatrixGlm(benchmark::State& state) {
    const Inputs& in = TheInputs();
    for (auto _ : state) {
        for (int i = 0; i < kCount; ++i) {
            glm::dquat out = glm::quat_cast(in.glmMatrices[i]);
            benchmark::DoNotOptimize(out);
        }
    }
    state.SetItemsProcessed(state.iterations() * kCount);
}

// The matrices were narrowed beforehand, so only the single precision conversion is measured.
void MatrixEngineSingle(benchmark::State& state) {
    const Inputs& in = TheInputs();
    S3DQuaternionF out;
    for (auto _ : state) {
        for (int i = 0; i < kCount; ++i) {
            ZerovaGL::S3DMatrixToQuaternionF(out, in.singleMatrices[i]);
            benchmark::DoNotOptimize(out);
        }
    }
    state.SetItemsProcessed(state.iterations() * kCount);
}

void MatrixGlmSingle(benchmark::State& state) {
    const Inputs& in = TheInputs();
    for (auto _ : state) {
        for (int i = 0; i < kCount; ++i) {
            glm::quat out = glm::quat_cast(in.glmSingleMatrices[i]);
            benchmark::DoNotOptimize(out);
        }
    }
    state.SetItemsProcessed(state.iterations() * kCount);
}

// The engine and library fields are full benchmark names, used both to register and to find the
// results; label is only printed.
struct Pair {
    const char* label;
    const char* engine;
    const char* library;
};
// The order matters: main picks the functions for entries 0, 1 and 2 by index, so a moved entry
// would put a name on the wrong function.
constexpr Pair kPairs[] = {
    {"slerp (f64)", "quaternion/slerp/S3DQuaternionSlerp", "quaternion/slerp/glm::slerp"},
    {"matrix -> quaternion (f64)", "quaternion/matrix/S3DMatrixToQuaternion",
     "quaternion/matrix/glm::quat_cast"},
    {"matrix -> quaternion (f32)", "quaternion/matrixF/S3DMatrixToQuaternionF",
     "quaternion/matrixF/glm::quat_cast"},
};

class RatioReporter : public FastestTimeReporter {
public:
    void Finalize() override {
        ConsoleReporter::Finalize();
        std::printf("\nglm time / engine time (4096 inputs per iteration)\n");
        for (const Pair& pair : kPairs) {
            // Times are in microseconds per 4096 inputs.
            const double engine = Fastest(pair.engine), library = Fastest(pair.library);
            // A pair is printed only if both sides have a time, which also keeps the ratio from
            // dividing by zero. Microseconds per pass become nanoseconds per call: 40.96 us x 1000
            // / 4096 = 10 ns.
            if (engine > 0 && library > 0)
                std::printf("  %-28s engine %6.1f ns/op   glm %6.1f ns/op   ratio %.2f\n",
                            pair.label, engine * 1e3 / kCount, library * 1e3 / kCount,
                            library / engine);
        }
    }
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (!EngineAgreesWithGlm())
        return 1;
    const std::pair<const char*, void (*)(benchmark::State&)> benches[] = {
        {kPairs[0].engine, SlerpEngine},        {kPairs[0].library, SlerpGlm},
        {kPairs[1].engine, MatrixEngine},       {kPairs[1].library, MatrixGlm},
        {kPairs[2].engine, MatrixEngineSingle}, {kPairs[2].library, MatrixGlmSingle},
    };
    // The unit must stay microseconds, because the reporter's conversion to nanoseconds assumes
    // it.
    for (const auto& [name, function] : benches)
        benchmark::RegisterBenchmark(name, function)->Unit(benchmark::kMicrosecond)->Repetitions(5);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
