// Writing and reading a pose binary file of 200 joints with 500 rotation,
// 500 offset and 500 scale keys each (about 16 MB) through a memory stream:
// absolute times and throughput (no comparison library reads this format).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "bench/bench_check.h"
#include "bench/fastest_time_reporter.h"
#include "model3d/pose/model_pose.h"
#include "runtime/memory/smart_buffer.h"

namespace {

using ZerovaGL::S3DModelPose;

// One static pose is built in main before anything is registered, and all three benchmarks
// serialise that same object, so building it is never timed. Write stores the length of the
// finished buffer in fileBytes, and SummaryReporter divides that size by each benchmark's fastest
// time once the runs are over. The summary's size and throughput therefore depend on Write having
// run.
constexpr int kJoints = 200;
constexpr int kKeys = 500;

void BuildPose(S3DModelPose& pose) {
    pose.GetMetaInfo() = {0, 10000, 60};
    for (int j = 0; j < kJoints; ++j) {
        auto* joint = new S3DModelPose::Joint;
        joint->transform.offset = {double(j), 0, 1};
        BenchRequire(joint->rotationKeys.SetLength(kKeys) && joint->offsetKeys.SetLength(kKeys) &&
                         joint->scaleKeys.SetLength(kKeys),
                     "key tables");
        for (int k = 0; k < kKeys; ++k) {
            // The angle grows by 0.01 per key, so neighbouring keys differ: joint 3 at key 100 has
            // a = 1, offset {1, -1, 3} and scale {1, 2, 1}.
            const double a = k * 0.01;
            // The squares of cosine and sine add up to 1, so the rotation is a unit quaternion.
            joint->rotationKeys[k] = {std::cos(a), std::sin(a), 0, 0};
            joint->offsetKeys[k] = {a, -a, j * a};
            joint->scaleKeys[k] = {1, 1 + a, 1};
        }
        // The two letters keep the names distinct: joint 27 is "joint_Bb" and the last, 199, is
        // "joint_Rh". The scheme covers 26 x 26 = 676 joints before the second letter leaves a to
        // z.
        const std::u16string name =
            u"joint_" + std::u16string(1, u'A' + j % 26) + std::u16string(1, u'a' + j / 26);
        BenchRequire(pose.GetJoints().Add(name.c_str(), joint) >= 0, "joint table");
    }
}

// The first call builds the pose, later calls return the same object, and it is never deleted.
S3DModelPose& ThePose() {
    static S3DModelPose* pose = [] {
        auto* p = new S3DModelPose;
        BuildPose(*p);
        return p;
    }();
    return *pose;
}

u64 fileBytes = 0;

void Write(benchmark::State& state) {
    for (auto _ : state) {
        SSystem::SSmartBuffer buffer;
        // The buffer is new in every iteration, so growing it from empty is part of the measured
        // time.
        if (ThePose().WriteFile(&buffer) != 0) {
            state.SkipWithError("write failed");
            break;
        }
        fileBytes = buffer.GetLength();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * fileBytes));
}

// The file is written once, outside the timed loop. Constructing and destroying the pose that
// receives it falls inside the loop and is measured.
void Read(benchmark::State& state) {
    SSystem::SSmartBuffer buffer;
    if (ThePose().WriteFile(&buffer) != 0) {
        state.SkipWithError("write failed");
        return;
    }
    for (auto _ : state) {
        // The preceding write or read has moved the position, so each pass must go back to the
        // start.
        BenchRequire(buffer.Seek(0, SSystem::kSeekBegin) == 0, "rewind");
        S3DModelPose pose;
        if (pose.ReadFile(&buffer) != 0 || pose.GetJoints().GetLength() != kJoints) {
            state.SkipWithError("read failed");
            break;
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * buffer.GetLength()));
}

void WriteAndRead(benchmark::State& state) {
    for (auto _ : state) {
        SSystem::SSmartBuffer buffer;
        S3DModelPose pose;
        if (ThePose().WriteFile(&buffer) != 0 || buffer.Seek(0, SSystem::kSeekBegin) != 0 ||
            pose.ReadFile(&buffer) != 0) {
            state.SkipWithError("round trip failed");
            break;
        }
    }
}

class SummaryReporter : public FastestTimeReporter {
public:
    // Real time matches the UseRealTime setting of the registrations in main.
    SummaryReporter() : FastestTimeReporter(Clock::Real) {}
    void Finalize() override {
        ConsoleReporter::Finalize();
        const double mb = fileBytes / 1e6;
        std::printf("\npose file of %d joints x %d keys of each kind: %.2f MB\n", kJoints, kKeys,
                    mb);
        for (const char* name : {"pose_file/write", "pose_file/read", "pose_file/write+read"}) {
            // "/" ends the name: "pose_file/write" is not "pose_file/write+read".
            const double ms = Fastest(std::string(name) + "/");  // milliseconds
            // A benchmark without a time is left out, which also avoids dividing by zero. For 16
            // MB in 8 ms the rate is 16 / 0.008 = 2000 MB/s.
            if (ms > 0)
                std::printf("  %-22s %8.2f ms   %8.1f MB/s\n", name, ms, mb / (ms / 1e3));
        }
    }
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    ThePose();
    benchmark::RegisterBenchmark("pose_file/write", Write)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime()
        ->Repetitions(5);
    benchmark::RegisterBenchmark("pose_file/read", Read)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime()
        ->Repetitions(5);
    benchmark::RegisterBenchmark("pose_file/write+read", WriteAndRead)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime()
        ->Repetitions(5);
    SummaryReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
