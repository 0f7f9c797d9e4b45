// Captured device samples turned into the requested format: every device
// depth, channel selection, resampling and the requested depths.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "media/capture_conversion.h"
#include "media/sound_recorder.h"

namespace capture_conversion_test {
namespace {

using namespace ZerovaGL::sound_capture;
using ZerovaGL::ZGLSoundFormat;

template <class T>
std::vector<u8> Bytes(const std::vector<T>& values) {
    std::vector<u8> out(values.size() * sizeof(T));
    std::memcpy(out.data(), values.data(), out.size());
    return out;
}

TEST(CaptureConversion, HalfSizes) {
    struct Case {
        u32 bytes, block, frequency, half;
    };
    for (const Case& c :
         {Case{0, 4, 44100, 11024}, Case{3, 4, 44100, 11024}, Case{1001, 4, 44100, 1000},
          Case{4, 4, 44100, 4}, Case{100, 0, 44100, 0}, Case{0, 2, 8, 0}}) {
        EXPECT_EQ(CaptureHalfBytes(c.bytes, c.block, c.frequency), c.half)
            << c.bytes << " " << c.block << " " << c.frequency;
    }
}

TEST(CaptureConversion, EveryDeviceDepthKeepsTheTop16Bits) {
    const DeviceFormat float32{SampleKind::Float, 48000, 1, 32};
    const DeviceFormat int32{SampleKind::Integer, 48000, 1, 32};
    struct FloatCase {
        float value;
        i16 expected;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    for (const FloatCase& c :
         {FloatCase{1.0f, 32767}, FloatCase{-1.0f, -32767}, FloatCase{0.5f, 16384},
          FloatCase{2.0f, 32767}, FloatCase{-2.0f, -32768}, FloatCase{nan, 0},
          FloatCase{inf, 32767}, FloatCase{-inf, -32768}, FloatCase{0.0f, 0}}) {
        u8 bytes[4];
        std::memcpy(bytes, &c.value, 4);
        EXPECT_EQ(DeviceSampleTo16(bytes, float32), c.expected) << c.value;
    }
    const u8 int32Bytes[4] = {0x78, 0x56, 0x34, 0x12};
    EXPECT_EQ(DeviceSampleTo16(int32Bytes, int32), 0x1234);
    const u8 int24Bytes[3] = {0x56, 0x34, 0x92};
    EXPECT_EQ(DeviceSampleTo16(int24Bytes, {SampleKind::Integer, 48000, 1, 24}),
              static_cast<i16>(0x9234));
    const u8 int16Bytes[2] = {0x34, 0x12};
    EXPECT_EQ(DeviceSampleTo16(int16Bytes, {SampleKind::Integer, 48000, 1, 16}), 0x1234);
    for (const auto& [byte, expected] : {std::pair<u8, i16>{0, -32768}, {128, 0}, {255, 32512}}) {
        EXPECT_EQ(DeviceSampleTo16(&byte, {SampleKind::Integer, 48000, 1, 8}), expected);
    }
}

// The device bytes queued, then read as `requested`.
std::vector<u8> ReadAll(const std::vector<u8>& device, const DeviceFormat& format,
                        const ZGLSoundFormat& requested, u32 bytes) {
    SSystem::SQueueBuffer queue;
    EXPECT_EQ(queue.Write(device.data(), static_cast<u32>(device.size())), device.size());
    ConversionBuffers buffers;
    std::vector<u8> out(bytes + 16, 0xAB);
    const u32 got = ReadConverted(queue, format, requested, out.data(), bytes, buffers);
    EXPECT_EQ(out[got], 0xAB) << "wrote past what it reports";
    out.resize(got);
    return out;
}

TEST(CaptureConversion, ReadTakesChannelsAndDepthsAsAsked) {
    // The resampler steps (n - 1) / out input frames per output frame, so
    // even at one frequency n frames spread over n - 1: 100, 200, 300 are
    // read at positions 0, 2/3 and 4/3 (weights 0, 170 and 85 of 256).
    const ZGLSoundFormat mono16{1, 48000, 1, 16};
    // Stereo 16-bit device: the first channel is taken.
    EXPECT_EQ(ReadAll(Bytes<i16>({100, -1, 200, -2, 300, -3}), {SampleKind::Integer, 48000, 2, 16},
                      mono16, 6),
              Bytes<i16>({100, 166, 233}));
    // A mono device read as stereo: the second channel is silent.
    EXPECT_EQ(
        ReadAll(Bytes<i16>({100, 200}), {SampleKind::Integer, 48000, 1, 16}, {1, 48000, 2, 16}, 8),
        Bytes<i16>({100, 0, 150, 0}));
    // 8-bit request: each sample's high byte less 128 (0x1234 -> 0x92;
    // -20195 -> 0x31; -21888 -> 0x2A).
    EXPECT_EQ(ReadAll(Bytes<i16>({0x1234, -32768, 0}), {SampleKind::Integer, 48000, 1, 16},
                      {1, 48000, 1, 8}, 3),
              (std::vector<u8>{0x92, 0x31, 0x2A}));
    // One device frame makes one output frame and reads nothing beyond it.
    EXPECT_EQ(ReadAll(Bytes<i16>({777}), {SampleKind::Integer, 48000, 1, 16}, mono16, 2),
              Bytes<i16>({777}));
    // Depths the recorder does not write, and formats without a block.
    EXPECT_TRUE(
        ReadAll(Bytes<i16>({1, 2}), {SampleKind::Integer, 48000, 1, 16}, {1, 48000, 1, 32}, 8)
            .empty());
    EXPECT_TRUE(
        ReadAll(Bytes<i16>({1, 2}), {SampleKind::Integer, 48000, 1, 16}, {1, 48000, 0, 16}, 8)
            .empty());
    EXPECT_TRUE(
        ReadAll(Bytes<i16>({1, 2}), {SampleKind::Integer, 48000, 0, 16}, mono16, 8).empty());
    // Less than one output frame's worth queued: nothing, and nothing taken.
    EXPECT_TRUE(ReadAll(Bytes<i16>({1}), {SampleKind::Integer, 48000, 1, 16}, {1, 22050, 1, 16}, 2)
                    .empty());
}

TEST(CaptureConversion, FloatStereoAt48kHzReadAsMono22050) {
    // One second of a ramp in the left channel and noise in the right.
    std::vector<float> device(2 * 48000);
    for (u32 i = 0; i < 48000; ++i) {
        device[2 * i] = static_cast<float>(i) / 48000.0f;
        device[2 * i + 1] = (i % 7) * 0.1f - 0.3f;
    }
    SSystem::SQueueBuffer queue;
    ASSERT_EQ(queue.Write(device.data(), static_cast<u32>(device.size() * 4)), device.size() * 4);
    ConversionBuffers buffers;
    std::vector<i16> out(22050 + 8);
    const u32 got = ReadConverted(queue, {SampleKind::Float, 48000, 2, 32}, {1, 22050, 1, 16},
                                  out.data(), 22050 * 2, buffers);
    ASSERT_EQ(got, 22050u * 2);
    EXPECT_EQ(queue.GetLength(), 0u);
    // Output i lies at source position i x 47999 / 22050 of the ramp.
    for (u32 i = 0; i < 22050; i += 49) {
        const double source = static_cast<double>(i) * 47999.0 / 22050.0;
        const double expected = source / 48000.0 * 32767.0;
        ASSERT_NEAR(out[i], expected, 1.5) << i;
    }
    // Read again with nothing queued.
    EXPECT_EQ(ReadConverted(queue, {SampleKind::Float, 48000, 2, 32}, {1, 22050, 1, 16}, out.data(),
                            200, buffers),
              0u);
}

TEST(CaptureConversion, DeviceNamesAreCutWhenTheyDoNotFit) {
    char16_t names[12];
    u32 used = 0;
    EXPECT_TRUE(AppendDeviceName(names, 12, &used, u"mic"));
    EXPECT_EQ(used, 4u);
    EXPECT_FALSE(AppendDeviceName(names, 12, &used, u"line input"));
    EXPECT_EQ(used, 12u);
    EXPECT_EQ(std::u16string(names, 4), std::u16string(u"mic\0", 4));
    u32 none = 0;
    EXPECT_FALSE(AppendDeviceName(names, 3, &none, u"mic"));
}

TEST(SoundRecorderForwarder, AnswersFailuresWithoutARecorder) {
    ZerovaGL::ZGLSoundRecorder recorder;
    u8 bytes[8];
    float volumes[2];
    EXPECT_EQ(recorder.Close(), NBX_SUCCESS);
    EXPECT_NE(recorder.PrepareStream(0), NBX_SUCCESS);
    EXPECT_EQ(recorder.Read(bytes, 8), 0u);
    EXPECT_NE(recorder.Start(), NBX_SUCCESS);
    EXPECT_NE(recorder.Stop(), NBX_SUCCESS);
    EXPECT_NE(recorder.GetVolume(volumes, 2), NBX_SUCCESS);
    EXPECT_NE(recorder.SetVolume(volumes, 2), NBX_SUCCESS);
    EXPECT_FALSE(recorder.IsRecording());
}

}  // namespace
}  // namespace capture_conversion_test
