// The PCM routines: frame-count scaling, conversion between formats, volume
// rounding, mixing in both processor forms, changing a mixed-in volume and
// silence. Destinations carry canary bytes past their end.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "raster/kernels/kernel_memory.h"
#include "raster/kernels/pcm_routines.h"
#include "raster/tests/support/processor_word.h"

#if defined(_WIN32)
#include <windows.h>

#include <mmreg.h>
#endif

namespace {

constexpr u8 kCanary = 0xA5;

PCMFormat Format(u32 channels, u32 rate, u32 bits) {
    PCMFormat f{};
    f.nChannels = static_cast<u16>(channels);
    f.nSamplesPerSec = rate;
    f.wBitsPerSample = static_cast<u16>(bits);
    return f;
}

std::vector<u8> Bytes16(const std::vector<i16>& samples) {
    std::vector<u8> bytes(samples.size() * 2);
    std::memcpy(bytes.data(), samples.data(), bytes.size());
    return bytes;
}

std::vector<i16> Samples16(const u8* bytes, std::size_t count) {
    std::vector<i16> samples(count);
    std::memcpy(samples.data(), bytes, count * 2);
    return samples;
}

// A destination of `bytes` bytes followed by canaries.
struct Guarded {
    explicit Guarded(std::size_t bytes, u8 fill = 0) : size(bytes), data(bytes + 16, kCanary) {
        std::memset(data.data(), fill, bytes);
    }
    bool CanariesIntact() const {
        for (std::size_t i = size; i < data.size(); ++i)
            if (data[i] != kCanary)
                return false;
        return true;
    }
    std::size_t size;
    std::vector<u8> data;
};

// Every block request refused while it lives.
class RefusingHeap {
public:
    RefusingHeap() : saved_(kernelSetAllocateRoutine(&Refuse)) {}
    ~RefusingHeap() { kernelSetAllocateRoutine(saved_); }

private:
    static void* Refuse(NBXHeap, std::size_t, u32) { return nullptr; }
    KernelAllocateRoutine saved_;
};

TEST(PcmScaleFrameCount, ScalesRoundsAndSaturates) {
    struct Case {
        u32 rateA, rateB, n, direction, expected;
    } cases[] = {
        {22050, 44100, 3, 0, 6},
        {44100, 22050, 3, 0, 2},                   // ceil(1.5)
        {44100, 22050, 3, 1, 6},                   // floor(3 x 44100 / 22050)
        {22050, 44100, 3, 1, 1},                   // floor(1.5)
        {22050, 44100, 1, 1, 1},                   // floor(0.5), but at least 1
        {22050, 44100, 0, 0, 0},                   // 0 stays 0
        {8000, 96000, 0xFFFFFFFF, 0, 0xFFFFFFFF},  // past 32 bits: saturated
        {96000, 8000, 0xFFFFFFFF, 1, 0xFFFFFFFF},
        {44100, 48000, 0x10000000, 0, 0x116A3B36},  // the 64-bit product kept whole
        {0, 44100, 100, 0, 0},                      // no rate to divide by
        {44100, 0, 100, 1, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(
            pcmScaleFrameCount(Format(2, c.rateA, 16), Format(2, c.rateB, 16), c.n, c.direction),
            c.expected)
            << c.rateA << " " << c.rateB << " " << c.n << " " << c.direction;
    }
}

struct ConvertCase {
    const char* name;
    PCMFormat to;
    PCMFormat from;
    std::vector<u8> source;
    u32 n;
    std::vector<u8> expected;
};

TEST(PcmConvertFormat, FollowsTheRulesOfEachPath) {
    const ConvertCase cases[] = {
        // k = 1: each group steps halfway to the next source frame; the last
        // full group reuses the step before it.
        {"22050 to 44100", Format(1, 44100, 16), Format(1, 22050, 16),
         Bytes16({0, 100, -100, 1000}), 8, Bytes16({0, 50, 100, 0, -100, 450, 1000, 1550})},
        // A negative odd difference rounds halves upward (-1.5 -> -1), and a
        // frame left over after the full groups repeats the current one.
        {"22050 to 44100, odd count", Format(1, 44100, 16), Format(1, 22050, 16),
         Bytes16({10, 7, 7}), 5, Bytes16({10, 9, 7, 6, 7})},
        {"positive odd step rounds down", Format(1, 88200, 16), Format(1, 22050, 16),
         Bytes16({0, 7}), 8, Bytes16({0, 1, 2, 3, 7, 8, 9, 10})},
        // k = -1: pairs summed and halved per channel (arithmetic shift).
        {"44100 to 22050 stereo", Format(2, 22050, 16), Format(2, 44100, 16),
         Bytes16({10, -10, 21, -21, -5, 4, -6, 4}), 2, Bytes16({15, -16, -6, 4})},
        // Not a power of two apart: 12-bit weights (16-bit weights would give
        // 25599 for the second frame).
        {"22050 to 32000", Format(1, 32000, 16), Format(1, 22050, 16),
         Bytes16({0, 32000, -32000, 100}), 5, Bytes16({0, 25593, -6391, -19164, 100})},
        // ((L + R) >> 9) + 128 of the widened samples: the average rounded down.
        {"8-bit stereo to mono",
         Format(1, 8000, 8),
         Format(2, 8000, 8),
         {255, 0, 1, 2, 200, 100},
         3,
         {127, 1, 150}},
        {"16-bit mono to 8-bit stereo",
         Format(2, 8000, 8),
         Format(1, 8000, 16),
         Bytes16({-32768, 32767, 255}),
         3,
         {0, 0, 255, 255, 128, 128}},
        {"8-bit mono to 16-bit stereo",
         Format(2, 8000, 16),
         Format(1, 8000, 8),
         {0, 128, 255},
         3,
         Bytes16({-32768, -32768, 0, 0, 32512, 32512})},
        {"16-bit stereo to mono", Format(1, 8000, 16), Format(2, 8000, 16),
         Bytes16({-3, 0, 32767, 32767}), 2, Bytes16({-2, 32767})},
        {"identical formats copy",
         Format(2, 8000, 8),
         Format(2, 8000, 8),
         {1, 2, 3, 4},
         2,
         {1, 2, 3, 4}},
    };
    for (const ConvertCase& c : cases) {
        Guarded out(c.expected.size());
        ASSERT_EQ(pcmConvertFormat(c.to, out.data.data(), c.from, c.source.data(), c.n),
                  kPCMSuccess)
            << c.name;
        EXPECT_EQ(std::vector<u8>(out.data.begin(), out.data.begin() + c.expected.size()),
                  c.expected)
            << c.name;
        EXPECT_TRUE(out.CanariesIntact()) << c.name;
    }
}

TEST(PcmConvertFormat, RefusesWithoutWriting) {
    const std::vector<u8> source(64, 0x40);
    const struct {
        const char* name;
        PCMFormat to;
        PCMFormat from;
    } cases[] = {
        {"three channels", Format(3, 8000, 16), Format(2, 8000, 16)},
        {"no channels", Format(2, 8000, 16), Format(0, 8000, 16)},
        {"24-bit source", Format(2, 8000, 16), Format(2, 8000, 24)},
        {"12-bit destination", Format(2, 8000, 12), Format(2, 8000, 16)},
        // Doubling a rate of 0 never ends, and it would be a divisor.
        {"destination rate 0", Format(2, 0, 16), Format(2, 8000, 16)},
        {"source rate 0", Format(2, 8000, 16), Format(2, 0, 16)},
    };
    for (const auto& c : cases) {
        Guarded out(0);
        EXPECT_EQ(pcmConvertFormat(c.to, out.data.data(), c.from, source.data(), 4),
                  kPCMUnsupported)
            << c.name;
        EXPECT_TRUE(out.CanariesIntact()) << c.name;
    }
    Guarded out(0);
    EXPECT_EQ(pcmConvertFormat(Format(3, 0, 0), out.data.data(), Format(3, 0, 0), nullptr, 0),
              kPCMSuccess);
    EXPECT_TRUE(out.CanariesIntact());
}

TEST(PcmConvertFormat, RefusedTemporaryBufferLeavesTheDestination) {
    RefusingHeap refusing;
    const std::vector<u8> source = Bytes16({1, 2, 3, 4});
    Guarded out(0);
    EXPECT_EQ(pcmConvertFormat(Format(1, 44100, 16), out.data.data(), Format(1, 22050, 16),
                               source.data(), 8),
              kPCMUnsupported);
    EXPECT_TRUE(out.CanariesIntact());
    // Identical formats need no temporary buffer.
    Guarded copy(8);
    EXPECT_EQ(pcmConvertFormat(Format(1, 8000, 16), copy.data.data(), Format(1, 8000, 16),
                               source.data(), 4),
              kPCMSuccess);
    EXPECT_EQ(std::vector<u8>(copy.data.begin(), copy.data.begin() + 8), source);
}

TEST(PcmVolume, RoundsToFourSignificantBits) {
    const struct {
        float volume;
        i32 factor;
    } cases[] = {
        {0.3f, 0x5000},  // 0.3125
        {0.1f, 6656},    // 0.1015625
        {-0.5f, -0x8000},
        {0.9999f, 0x10000},  // rounds up to 1.0
        {1.0f, 0x10000},
        {7.5f, 0x10000},
        {-3.0f, -0x10000},
        {1e-9f, 0},
        {std::ldexp(1.0f, -17), 0},  // half a unit of 16 fraction bits
        {std::ldexp(1.0f, -16), 1},
        {0.0f, 0},
        {std::nanf(""), 0},
        {INFINITY, 0x10000},
    };
    for (const auto& c : cases)
        EXPECT_EQ(pcmVolumeFactor(c.volume), c.factor) << c.volume;
    EXPECT_EQ(pcmRoundVolume(0.3f), 0.3125f);
    EXPECT_EQ(pcmRoundVolume(-0.1f), -0.1015625f);
    EXPECT_EQ(pcmRoundVolume(0.75f), 0.75f);
}

struct MixCase {
    const char* name;
    PCMFormat format;
    float left, right;
    std::vector<u8> destination, source;
    std::vector<u8> plain;  // without MMX
    std::vector<u8> wide;   // with MMX
};

std::vector<i16> Repeat(std::vector<i16> head, std::size_t count, i16 value) {
    head.resize(count, value);
    return head;
}

TEST(PcmMixWithVolume, EachFormInItsOwnRule) {
    // Nine mono samples: eight by the MMX step and one by the plain rule.
    const std::vector<i16> nine = Repeat({10000, -10000, 32767, -32768}, 9, 10000);
    const MixCase cases[] = {
        // 0.3 mixes as 0.3125: plain (s x 10240) >> 15, MMX ((s x 5120) >> 16) x 4.
        {"mono 16 at 0.3", Format(1, 8000, 16), 0.3f, 0.0f, Bytes16(Repeat({}, 9, 0)),
         Bytes16(nine), Bytes16({3125, -3125, 10239, -10240, 3125, 3125, 3125, 3125, 3125}),
         Bytes16({3124, -3128, 10236, -10240, 3124, 3124, 3124, 3124, 3125})},
        {"mono 16 saturates", Format(1, 8000, 16), 1.0f, 0.0f,
         Bytes16(Repeat({32000, -32000}, 9, 0)), Bytes16(Repeat({10000, -10000}, 9, 4)),
         Bytes16(Repeat({32767, -32768}, 9, 4)), Bytes16(Repeat({32767, -32768}, 9, 4))},
        // Stereo: plain ((s >> 1) x factor) >> 15, left 0.5 and right -0.25.
        {"stereo 16", Format(2, 8000, 16), 0.5f, -0.25f, Bytes16(Repeat({}, 10, 100)),
         Bytes16(Repeat({}, 10, 1001)),
         Bytes16({600, -150, 600, -150, 600, -150, 600, -150, 600, -150}),
         Bytes16({600, -152, 600, -152, 600, -152, 600, -152, 600, -150})},
        // Both factors at 0xFFF0 or more: a plain saturating add in every form.
        {"stereo 16 at full volume", Format(2, 8000, 16), 1.0f, 0.9999f,
         Bytes16({30000, -30000, 5, 5}), Bytes16({10000, -10000, -7, 7}),
         Bytes16({32767, -32768, -2, 12}), Bytes16({32767, -32768, -2, 12})},
        // 8-bit: d + (((s - 128) x factor) >> 16), clamped to 0..255.
        {"8-bit stereo",
         Format(2, 8000, 8),
         0.5f,
         -1.0f,
         {100, 100, 250, 10},
         {228, 228, 228, 28},
         {150, 0, 255, 110},
         {150, 0, 255, 110}},
        {"mono uses the first volume", Format(1, 8000, 8), 0.5f, 1.0f, {100}, {0}, {36}, {36}},
        // Too small for a unit of 16 fraction bits: nothing changes.
        {"volume 1e-9", Format(1, 8000, 16), 1e-9f, 1.0f, Bytes16(Repeat({}, 9, 7)),
         Bytes16(Repeat({}, 9, 32767)), Bytes16(Repeat({}, 9, 7)), Bytes16(Repeat({}, 9, 7))},
    };
    raster_test::ProcessorWord word;
    for (const MixCase& c : cases) {
        for (const bool mmx : {false, true}) {
            word.Use(mmx ? raster_test::KernelForm::kMmx : raster_test::KernelForm::kPlain);
            Guarded out(c.destination.size());
            std::memcpy(out.data.data(), c.destination.data(), c.destination.size());
            const u32 frames = static_cast<u32>(c.source.size() / (c.format.wBitsPerSample / 8) /
                                                c.format.nChannels);
            ASSERT_EQ(pcmMixWithVolume(c.format, out.data.data(), c.source.data(), c.left, c.right,
                                       frames),
                      kPCMSuccess);
            EXPECT_EQ(std::vector<u8>(out.data.begin(), out.data.begin() + out.size),
                      mmx ? c.wide : c.plain)
                << c.name << (mmx ? " (MMX)" : " (plain)");
            EXPECT_TRUE(out.CanariesIntact()) << c.name;
        }
    }
}

TEST(PcmChangeMixVolume, MixesTheDifferenceOnceOrUndoesAndRedoes) {
    raster_test::ProcessorWord word;
    word.Use(raster_test::KernelForm::kPlain);
    const std::vector<u8> mono = Bytes16({16384});
    const std::vector<u8> stereo = Bytes16({16384, 16384});
    const struct {
        const char* name;
        PCMFormat format;
        float newLeft, newRight, oldLeft, oldRight;
        std::vector<i16> destination;
        std::vector<i16> expected;
    } cases[] = {
        // Once with 0.25: 16384 x 8192 >> 15.
        {"0.5 to 0.75", Format(1, 8000, 16), 0.75f, 0.0f, 0.5f, 0.0f, {0}, {4096}},
        // 1.0 - 0.1015625 needs more than four significant bits: -0.1015625
        // saturates at -32768 first, then 1.0 adds 16384 (one mix of the
        // difference would give -18048).
        {"0.1 to 1.0", Format(1, 8000, 16), 1.0f, 0.0f, 0.1f, 0.0f, {-32768}, {-16384}},
        {"equal after rounding",
         Format(1, 8000, 16),
         0.3125f,
         0.0f,
         0.3f,
         9.0f,
         {-32768},
         {-32768}},
        // A left difference of zero in stereo: undo at (-0.5, -0.5), then
        // (0.5, 0.75); one mix of (0, 0.25) would give (-32768, -28672).
        {"stereo left unchanged",
         Format(2, 8000, 16),
         0.5f,
         0.75f,
         0.5f,
         0.5f,
         {-32768, -32768},
         {-24576, -20480}},
        // A right difference of zero counts: once with (0.25, 0).
        {"stereo right unchanged",
         Format(2, 8000, 16),
         0.75f,
         0.5f,
         0.5f,
         0.5f,
         {-32768, -32768},
         {-28672, -32768}},
    };
    for (const auto& c : cases) {
        std::vector<u8> out = Bytes16(c.destination);
        const std::vector<u8>& source = c.format.nChannels == 1 ? mono : stereo;
        ASSERT_EQ(pcmChangeMixVolume(c.format, out.data(), source.data(), c.newLeft, c.newRight,
                                     c.oldLeft, c.oldRight, 1),
                  kPCMSuccess)
            << c.name;
        EXPECT_EQ(Samples16(out.data(), c.expected.size()), c.expected) << c.name;
    }
    Guarded out(0);
    EXPECT_EQ(pcmChangeMixVolume(Format(4, 8000, 16), out.data.data(), mono.data(), 1, 1, 0, 0, 1),
              kPCMUnsupported);
    EXPECT_TRUE(out.CanariesIntact());
}

TEST(PcmFillSilence, FillsEverySampleAndNothingMore) {
    const struct {
        PCMFormat format;
        std::size_t bytes;
        u8 value;
    } cases[] = {
        {Format(2, 8000, 8), 6, 0x80},
        {Format(1, 8000, 8), 3, 0x80},
        {Format(2, 8000, 16), 12, 0},
        {Format(1, 8000, 16), 6, 0},
    };
    for (const auto& c : cases) {
        Guarded out(c.bytes, 0x33);
        ASSERT_EQ(pcmFillSilence(c.format, out.data.data(), 3), kPCMSuccess);
        EXPECT_EQ(std::vector<u8>(out.data.begin(), out.data.begin() + c.bytes),
                  std::vector<u8>(c.bytes, c.value));
        EXPECT_TRUE(out.CanariesIntact());
    }
    Guarded out(0);
    EXPECT_EQ(pcmFillSilence(Format(2, 8000, 32), out.data.data(), 3), kPCMUnsupported);
    EXPECT_TRUE(out.CanariesIntact());
}

}  // namespace
