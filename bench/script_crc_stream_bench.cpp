// CRC32Context.stream from a script against the engine's own CRC-32 and
// zlib's crc32 called from C++: 1 MiB checksummed in pieces of 64 bytes and
// of 64 KiB. Small pieces show the cost of a script call, large ones what
// is left of the routine's speed behind the script surface. The summary
// prints comparison time / script time (1: the script surface costs
// nothing; below 1: the share of the direct call's speed that scripts get).
#include <benchmark/benchmark.h>

#include <zlib.h>

#include <cstdio>
#include <string>
#include <vector>

#include "bench/bench_check.h"
#include "bench/ratio_summary_reporter.h"
#include "codec/checksum/crc32.h"
#include "runtime/object/runtime_startup.h"
#include "script/core/context.h"
#include "script/machine/virtual_machine.h"

namespace {

constexpr u32 kTotalBytes = 1u << 20;
constexpr u32 kSmallPiece = 64;
constexpr u32 kLargePiece = 65536;

// The bytes both sides checksum: the script fills its buffer by the same
// rule.
u8 ByteAt(u32 i) {
    return static_cast<u8>(i * 7 + 3);
}

std::vector<u8> Piece(u32 size) {
    std::vector<u8> bytes(size);
    for (u32 i = 0; i < size; ++i)
        bytes[i] = ByteAt(i);
    return bytes;
}

// The CRC-32 of 1 MiB made of the piece repeated.
u32 ExpectedCrc(u32 pieceSize) {
    const std::vector<u8> piece = Piece(pieceSize);
    ZerovaCL::CRC32Context context;
    for (u32 done = 0; done < kTotalBytes; done += pieceSize)
        (void)context.Update(piece.data(), pieceSize);
    return context.GetValue();
}

// The globals are declared once (a second declaration raises); each run
// streams the piece until 1 MiB has passed.
std::u16string ScriptSetup(u32 pieceSize) {
    const std::string size = std::to_string(pieceSize);
    const std::string text = "var piece = new Uint8Pointer(" + size +
                             ");\n"
                             "for (int i = 0; i < " +
                             size +
                             "; i++) piece[i] = (i * 7 + 3) % 256;\n"
                             "var crc = 0;\n"
                             "var c = null;\n";
    return std::u16string(text.begin(), text.end());
}

std::u16string ScriptRun(u32 pieceSize) {
    const std::string size = std::to_string(pieceSize);
    const std::string count = std::to_string(kTotalBytes / pieceSize);
    const std::string text =
        "c = new CRC32Context();\n"
        "for (int i = 0; i < " +
        count + "; i++) c.stream(piece, " + size +
        ");\n"
        "crc = c.getCRC32();\n";
    return std::u16string(text.begin(), text.end());
}

void Script(benchmark::State& state, u32 pieceSize) {
    BenchRequire(SSystem::InitializeRuntime(), "runtime start");
    Pellion::PLVirtualMachine vm;
    vm.Initialize(0x04);
    Pellion::PLContext* ctx = vm.GetMainContext();
    (void)vm.RunScriptText(ctx, SSystem::SString(ScriptSetup(pieceSize).c_str()),
                           SSystem::SString(u"bench"));
    BenchRequire(!ctx->HasPendingException(), "the script's setup");
    const SSystem::SString run(ScriptRun(pieceSize).c_str());
    for (auto _ : state) {
        (void)vm.RunScriptText(ctx, run, SSystem::SString(u"bench"));
        if (ctx->HasPendingException()) {
            state.SkipWithError("the loop raised");
            break;
        }
    }
    Pellion::PLObject* crc = vm.FindMember(ctx, u"crc");
    i64 value = 0;
    if (!crc || !crc->GetInteger(value) || value != i64{ExpectedCrc(pieceSize)})
        state.SkipWithError("wrong CRC");
    ctx->ReleaseObject(crc);
    vm.Terminate();
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kTotalBytes);
}

void Native(benchmark::State& state, u32 pieceSize) {
    const std::vector<u8> piece = Piece(pieceSize);
    ZerovaCL::CRC32Context context;
    for (auto _ : state) {
        context.Reset();
        for (u32 done = 0; done < kTotalBytes; done += pieceSize)
            (void)context.Update(piece.data(), pieceSize);
        benchmark::DoNotOptimize(context.state);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kTotalBytes);
}

void Zlib(benchmark::State& state, u32 pieceSize) {
    const std::vector<u8> piece = Piece(pieceSize);
    uLong crc = 0;
    for (auto _ : state) {
        crc = crc32(0, nullptr, 0);
        for (u32 done = 0; done < kTotalBytes; done += pieceSize)
            crc = crc32(crc, piece.data(), pieceSize);
        benchmark::DoNotOptimize(crc);
    }
    if (crc != ExpectedCrc(pieceSize))
        state.SkipWithError("zlib and the engine disagree");
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kTotalBytes);
}

// Before timing, at both piece sizes: the script's CRC after one run,
// the engine's called from C++ and zlib's are the same.
void CompareOutputs() {
    for (u32 pieceSize : {kSmallPiece, kLargePiece}) {
        BenchRequire(SSystem::InitializeRuntime(), "runtime start");
        Pellion::PLVirtualMachine vm;
        vm.Initialize(0x04);
        Pellion::PLContext* ctx = vm.GetMainContext();
        (void)vm.RunScriptText(ctx, SSystem::SString(ScriptSetup(pieceSize).c_str()),
                               SSystem::SString(u"bench"));
        (void)vm.RunScriptText(ctx, SSystem::SString(ScriptRun(pieceSize).c_str()),
                               SSystem::SString(u"bench"));
        BenchRequire(!ctx->HasPendingException(), "the script's run");
        Pellion::PLObject* crc = vm.FindMember(ctx, u"crc");
        i64 script = -1;
        BenchRequire(crc && crc->GetInteger(script), "the script's CRC");
        ctx->ReleaseObject(crc);
        vm.Terminate();
        const std::vector<u8> piece = Piece(pieceSize);
        uLong zlib = crc32(0, nullptr, 0);
        for (u32 done = 0; done < kTotalBytes; done += pieceSize)
            zlib = crc32(zlib, piece.data(), pieceSize);
        const std::string what = std::to_string(pieceSize) + "-byte pieces";
        BenchRequireEqual(script, static_cast<long long>(zlib), ("script CRC, " + what).c_str());
        BenchRequireEqual(ExpectedCrc(pieceSize), static_cast<long long>(zlib),
                          ("engine CRC, " + what).c_str());
    }
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    CompareOutputs();
    for (const auto& [label, size] : {std::pair{"64B", kSmallPiece}, {"64KiB", kLargePiece}}) {
        const std::string name(label);
        benchmark::RegisterBenchmark(("crc_stream/script/" + name).c_str(), Script, size)
            ->Unit(benchmark::kMillisecond)
            ->Repetitions(3);
        benchmark::RegisterBenchmark(("crc_stream/native/" + name).c_str(), Native, size)
            ->Unit(benchmark::kMillisecond)
            ->Repetitions(3);
        benchmark::RegisterBenchmark(("crc_stream/zlib/" + name).c_str(), Zlib, size)
            ->Unit(benchmark::kMillisecond)
            ->Repetitions(3);
    }
    RatioSummaryReporter reporter(
        "Comparison time / script time over 1 MiB (1: the script surface costs nothing)",
        {{"engine CRC-32, 64 B pieces", "crc_stream/script/64B", "crc_stream/native/64B"},
         {"zlib crc32, 64 B pieces", "crc_stream/script/64B", "crc_stream/zlib/64B"},
         {"engine CRC-32, 64 KiB pieces", "crc_stream/script/64KiB", "crc_stream/native/64KiB"},
         {"zlib crc32, 64 KiB pieces", "crc_stream/script/64KiB", "crc_stream/zlib/64KiB"}},
        30);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
