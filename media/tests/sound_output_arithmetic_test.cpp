// The device-independent arithmetic of the sound output: gains and
// volume/pan, ring halves, the write lead, the feeder period and the guard
// frame of a whole sound.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "media/sound_format.h"
#include "media/sound_gain.h"
#include "media/sound_ring.h"

namespace ZerovaGL::sound_output {
namespace {

// Checks the device-independent arithmetic of the sound output, mostly as tables of inputs against
// results worked out beforehand. The early tests cover frame sizes, the conversion between gains
// and volume with pan, and the rules that size the ring, the write lead and the feeder period. The
// later ones run a SoundRing against MirrorBuffer, which stands in for the device's memory and
// shows what was copied where. Their order is Prepare, writes with a null place while stopped,
// SetPlayHalf, then Update before a write that takes the place it returned.
TEST(SoundFormatTest, BlockSizeUsesTheLowSixteenBitsAndWholeBytes) {
    struct Case {
        ZGLSoundFormat format;
        u32 blockSize;
        u32 bytesPerSecond;
    };
    // Bits are cut to whole bytes before the channels multiply them: 12 bits in two channels give
    // 2 x 1 = 2, not 24 / 8 = 3. Of 0x10002 and 0x10010 only 2 and 16 count, so the block is 4.
    const Case cases[] = {
        {{1, 44100, 2, 16}, 4, 176400},  {{1, 22050, 1, 8}, 1, 22050},
        {{1, 48000, 6, 24}, 18, 864000}, {{1, 44100, 0x10002, 0x10010}, 4, 176400},
        {{1, 44100, 2, 12}, 2, 88200},   {{1, 44100, 2, 7}, 0, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(zglSoundBlockSize(c.format), c.blockSize) << c.format.bitsPerSample;
        EXPECT_EQ(zglSoundBytesPerSecond(c.format), c.bytesPerSecond) << c.format.bitsPerSample;
    }
}

TEST(SoundGainTest, VolumePanFromGainsTable) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        float left, right;
        i32 volume, pan;
    };
    // The volume comes from the louder side and the pan from right over left, both in hundredths
    // of a decibel, so {0.5, 1} gives 0 and 602. The rows with NaN and infinity are not symmetric:
    // NaN on the left reads as a silent left side, NaN on the right as volume -10000 with pan
    // 10000. Reordered comparisons would show up here.
    const Case cases[] = {
        {1.0f, 0.5f, 0, -602},  // log10(0.5) x 2000 = -602.06, truncated
        {0.5f, 1.0f, 0, 602},
        {0.0f, 0.0f, -10000, 0},
        {0.0f, 1.0f, 0, 10000},
        {1.0f, 0.0f, 0, -10000},
        {0.5f, 0.5f, -602, 0},
        {0.1f, 0.1f, -1999, 0},  // 0.1f lies just above 0.1: -1999.99.. truncates
        {2.0f, 2.0f, 0, 0},      // louder than full: volume held at 0
        {1e-7f, 1e-7f, -10000, 0},
        {1e-5f, 1e-5f, -10000, 0},  // -10000 at the lower end
        {-1.0f, -1.0f, -10000, 0},
        {1.0f, -1.0f, 0, -10000},
        {nan, 1.0f, 0, 10000},
        {1.0f, nan, -10000, 10000},
        {inf, inf, 0, 10000},
        {inf, 1.0f, 0, -10000},
    };
    for (const Case& c : cases) {
        const VolumePan result = VolumePanFromGains(c.left, c.right);
        EXPECT_EQ(result.volume, c.volume) << c.left << " " << c.right;
        EXPECT_EQ(result.pan, c.pan) << c.left << " " << c.right;
    }
}

TEST(SoundGainTest, GainsFromVolumePanTable) {
    const i32 lowest = std::numeric_limits<i32>::min();
    const i32 highest = std::numeric_limits<i32>::max();
    struct Case {
        i32 volume, pan;
        float left, right;
    };
    // Pan lowers one side only, on top of the volume: -2000 with pan -2000 leaves 0.1 on the left
    // and 10^(-4000/2000) = 0.01 on the right. The extreme rows matter because the lowest i32 has
    // no positive counterpart to negate to.
    const Case cases[] = {
        {0, 0, 1.0f, 1.0f},
        {0, -602, 1.0f, 0.50003f},
        {0, 602, 0.50003f, 1.0f},
        {-2000, 0, 0.1f, 0.1f},
        {-2000, -2000, 0.1f, 0.01f},
        {-10000, 0, 0.0f, 0.0f},
        {-9999, 0, 1.00115e-5f, 1.00115e-5f},
        {500, 0, 1.0f, 1.0f},
        {0, 10000, 0.0f, 1.0f},
        {0, -10000, 1.0f, 0.0f},
        {lowest, lowest, 0.0f, 0.0f},
        {highest, highest, 0.0f, 1.0f},
        {highest, lowest, 1.0f, 0.0f},
    };
    for (const Case& c : cases) {
        const StereoGains gains = GainsFromVolumePan(c.volume, c.pan);
        EXPECT_NEAR(gains.left, c.left, 1e-5) << c.volume << " " << c.pan;
        EXPECT_NEAR(gains.right, c.right, 1e-5) << c.volume << " " << c.pan;
    }
}

// Every volume and pan inside the device's range survives a trip through
// gains to within the one unit that truncation may lose.
TEST(SoundGainTest, VolumeAndPanSurviveTheTripThroughGains) {
    // 270 steps of 37 end exactly on volume 0, while the pans cross the centre from -46 to 67 and
    // so take both signs.
    for (i32 volume = -9990; volume <= 0; volume += 37) {
        for (i32 pan = -9990; pan <= 9990; pan += 113) {
            const StereoGains gains = GainsFromVolumePan(volume, pan);
            const VolumePan back = VolumePanFromGains(gains.left, gains.right);
            // The quieter side below 10^-6 of the louder reads as fully off.
            if (volume + (pan < 0 ? pan : -pan) <= -10000)
                continue;
            // Volume -4995, for example, is compared only for pans within 5004 of the centre. One
            // unit of slack is needed because the logarithm is truncated, as 0.1f gives -1999
            // above.
            ASSERT_LE(std::abs(back.volume - volume), 1) << volume << " " << pan;
            ASSERT_LE(std::abs(back.pan - pan), 1) << volume << " " << pan;
        }
    }
}

TEST(SoundGainTest, ChannelCountsOfSetAndGetVolume) {
    struct Case {
        std::vector<float> volumes;
        float left, right;
    };
    // No volumes mean full gain, one serves both sides, and those after the second are ignored.
    const Case cases[] = {
        {{}, 1.0f, 1.0f},
        {{0.25f}, 0.25f, 0.25f},
        {{0.25f, 0.5f}, 0.25f, 0.5f},
        {{0.25f, 0.5f, 0.75f}, 0.25f, 0.5f},
    };
    for (const Case& c : cases) {
        const StereoGains gains =
            StereoGainsFromVolumes(c.volumes.data(), static_cast<u32>(c.volumes.size()));
        EXPECT_EQ(gains.left, c.left) << c.volumes.size();
        EXPECT_EQ(gains.right, c.right) << c.volumes.size();
    }
    // A null array counts as no volumes even when the count says 2.
    EXPECT_EQ(StereoGainsFromVolumes(nullptr, 2).left, 1.0f);

    const StereoGains gains{0.25f, 0.5f};
    for (u32 count = 0; count <= 3; ++count) {
        // -1 is no gain in use here, so it marks the elements that StoreStereoGains must leave
        // alone.
        float out[3] = {-1.0f, -1.0f, -1.0f};
        StoreStereoGains(gains, out, count);
        const float expected[4][3] = {
            {-1, -1, -1}, {0.25f, -1, -1}, {0.25f, 0.5f, -1}, {0.25f, 0.5f, -1}};
        EXPECT_EQ(std::vector<float>(out, out + 3),
                  std::vector<float>(expected[count], expected[count] + 3))
            << count;
    }
}

TEST(SoundRingTest, PausedWholeSoundAndPlayedFrames) {
    struct Case {
        u32 cursor, bufferSize, blockSize, paused;
    };
    // Cursor 0 becomes the buffer size less one block, 1004 - 4 = 1000. With 3 bytes and a block
    // of 4 that subtraction would wrap, so the size itself is the answer.
    const Case cases[] = {
        {40, 1004, 4, 40},   // playing: where the cursor is
        {0, 1004, 4, 1000},  // ended: at its last frame
        {0, 3, 4, 3},        // smaller than one block
        {0, 0, 4, 0},       {0, 1000, 0, 1000},
    };
    for (const Case& c : cases)
        EXPECT_EQ(StaticPausedPosition(c.cursor, c.bufferSize, c.blockSize), c.paused)
            << c.cursor << " " << c.bufferSize;
    EXPECT_EQ(PlayedFrames(4, 4), 1u);  // a whole sound's first sample reads 1
    EXPECT_EQ(PlayedFrames(0, 4), 0u);
    // Both the byte count and the quotient need more than 32 bits, and the 3 bytes of an
    // unfinished frame are dropped.
    EXPECT_EQ(PlayedFrames(0x10000000007ull, 4), 0x4000000001ull);
    EXPECT_EQ(PlayedFrames(100, 0), 0u);
}

TEST(SoundRingTest, HalfSizeRule) {
    // Half the ring is rounded up to a multiple of 8: 100 gives 50, then 56, and 17 gives 8.5,
    // then 16. Zero selects 65536. Rounding the last row up in 32 bits would wrap.
    const std::pair<u32, u32> cases[] = {
        {0, 65536}, {100, 56}, {131072, 65536}, {1, 8},
        {16, 8},    {17, 16},  {4096, 2048},    {0xFFFFFFFFu, 0x80000000u},
    };
    for (const auto& [ring, half] : cases)
        EXPECT_EQ(RingHalfSize(ring), half) << ring;
}

TEST(SoundRingTest, WriteLeadTable) {
    struct Case {
        u32 cursor, frequency, blockSize;
        u64 minimum;
    };
    // The lead is about a 1024th of a second: 44100 x 4 / 1024 is 172 whole bytes, and the result
    // is the next frame boundary strictly past cursor plus lead. The last row shows that the sum
    // is kept in 64 bits.
    const Case cases[] = {
        {0, 44100, 4, 176},  // 172 is on a boundary and still moves one frame on
        {100, 44100, 4, 276},
        {0, 48000, 4, 188},
        {0, 22050, 1, 22},
        {3, 44100, 0, 3},  // no frame: no lead and nothing to round to
        {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 18014402800254975ull},
    };
    for (const Case& c : cases)
        EXPECT_EQ(WriteLeadMinimum(c.cursor, c.frequency, c.blockSize), c.minimum) << c.cursor;
}

TEST(SoundRingTest, FeederPeriodTable) {
    struct Case {
        u32 halfSize, blockSize, frequency, period;
    };
    // The period follows how long a half lasts, held between 1 and 16 ms: 512 bytes are 128 frames
    // or 2.9 ms, giving 2, while 56 bytes last 0.3 ms and give 1. A zero rate or block gives 16
    // instead of a division by zero.
    const Case cases[] = {
        {65536, 4, 44100, 16}, {56, 4, 44100, 1},    {512, 4, 44100, 2},
        {4096, 4, 0, 16},      {4096, 0, 44100, 16},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FeederPeriodMilliseconds(c.halfSize, c.blockSize, c.frequency), c.period)
            << c.halfSize;
}

TEST(SoundRingTest, StaticImageStartsWithAGuardFrame) {
    const std::vector<u8> sound = {1, 2, 3, 4, 5, 6, 7, 8};
    std::vector<u8> image;
    ASSERT_TRUE(BuildStaticImage(sound.data(), 8, 4, &image));
    EXPECT_EQ(image, (std::vector<u8>{1, 2, 3, 4, 1, 2, 3, 4, 5, 6, 7, 8}));

    // Shorter than one frame: exactly three readable bytes (the sanitizer
    // catches a read of a fourth); the guard frame ends in silence.
    const std::vector<u8> scrap = {9, 8, 7};
    ASSERT_TRUE(BuildStaticImage(scrap.data(), 3, 4, &image));
    EXPECT_EQ(image, (std::vector<u8>{9, 8, 7, 0, 9, 8, 7}));

    ASSERT_TRUE(BuildStaticImage(nullptr, 0, 4, &image));
    EXPECT_EQ(image, (std::vector<u8>(4, 0)));

    // Adding the 4-byte guard to this size would wrap to 3 in 32 bits. It has to be refused before
    // any copying, since the source holds only 8 bytes, and the earlier image is emptied.
    EXPECT_FALSE(BuildStaticImage(sound.data(), 0xFFFFFFFFu, 4, &image));
    EXPECT_TRUE(image.empty());
    EXPECT_FALSE(BuildStaticImage(nullptr, 8, 4, &image));
}

// The device's buffer as the ring mirrors it.
class MirrorBuffer : public RingBufferSink {
public:
    // The 0xEE fill differs from silence, so bytes that the ring has not copied stand out from
    // zeros.
    explicit MirrorBuffer(u32 bytes) : bytes(bytes, 0xEE) {}
    void CopyToBuffer(u32 offset, const u8* data, u32 count) override {
        // The sum is taken in 64 bits so that it cannot wrap, and a failed ASSERT returns before
        // the copy can run past the vector.
        ASSERT_LE(u64{offset} + count, bytes.size());
        std::copy(data, data + count, bytes.begin() + offset);
    }
    std::vector<u8> bytes;
};

TEST(SoundRingTest, StoppedRingFillsHalfZeroThenHalfOneThenRefuses) {
    SoundRing ring;
    ASSERT_TRUE(ring.Prepare(RingHalfSize(100)));
    MirrorBuffer device(112);
    std::vector<u8> data(200);
    for (std::size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<u8>(i + 1);
    // A null place means there is no cursor to keep clear of, so both 56-byte halves fill and the
    // other 88 bytes are left to the caller.
    EXPECT_EQ(ring.Write(data.data(), 200, nullptr, 44100, 4, &device), 112u);
    EXPECT_EQ(ring.Filled(0), 56u);
    EXPECT_EQ(ring.Filled(1), 56u);
    EXPECT_EQ(ring.WriteHalf(), 1u);
    EXPECT_EQ(std::vector<u8>(data.begin(), data.begin() + 112), device.bytes);
    EXPECT_EQ(ring.Write(data.data(), 1, nullptr, 44100, 4, &device), 0u);
}

TEST(SoundRingTest, DataInThePlayedHalfLandsPastTheLead) {
    struct Case {
        u32 filled;   // bytes already in half 0
        u32 cursor;   // play cursor in half 0
        u32 landsAt;  // where the next byte goes in half 0 (1024: half 1)
    };
    // Bytes already past the lead are simply appended to, hence 400 in the third row. Cursor 844
    // leads to 1020, the last frame of the half; 852 reaches 1024, so the data goes to half 1.
    const Case cases[] = {
        {0, 0, 176},     {0, 100, 276},  {400, 100, 400},
        {0, 1000, 1024}, {0, 852, 1024}, {0, 844, 1020},
    };
    for (const Case& c : cases) {
        SoundRing ring;
        ASSERT_TRUE(ring.Prepare(1024));
        MirrorBuffer device(2048);
        // This replaces the 0xEE fill with the ring's zeros; the check of the skipped bytes below
        // depends on it.
        ring.CopyAll(&device);  // as starting to play does
        const std::vector<u8> ones(c.filled, 1);
        ASSERT_EQ(ring.Write(ones.data(), c.filled, nullptr, 44100, 4, &device), c.filled);
        ring.SetPlayHalf(0);
        const CursorPlace place = ring.Update(c.cursor, &device);
        const u8 marks[4] = {7, 7, 7, 7};
        ASSERT_EQ(ring.Write(marks, 4, &place, 44100, 4, &device), 4u) << c.cursor;
        const u32 at = c.landsAt < 1024 ? c.landsAt : 1024;
        EXPECT_EQ(device.bytes[at], 7) << c.cursor;
        for (u32 i = c.filled; i < at; ++i)
            ASSERT_EQ(device.bytes[i], 0) << "skipped bytes stay silent: " << c.cursor;
        // The skipped gap counts as filled: the first row ends at 176 + 4 = 180.
        if (c.landsAt < 1024)
            EXPECT_EQ(ring.Filled(0), at + 4) << c.cursor;
        else
            EXPECT_EQ(ring.Filled(1), 4u) << c.cursor;
    }
}

TEST(SoundRingTest, LeavingAHalfClearsItAndCompletingTheRingCountsIt) {
    SoundRing ring;
    ASSERT_TRUE(ring.Prepare(64));
    MirrorBuffer device(128);
    const std::vector<u8> full(128, 5);
    ASSERT_EQ(ring.Write(full.data(), 128, nullptr, 44100, 4, &device), 128u);

    // No play half yet: nothing is cleared.
    CursorPlace place = ring.Update(70, &device);
    EXPECT_EQ(place.half, 1u);
    EXPECT_EQ(place.offset, 6u);
    EXPECT_EQ(ring.Filled(0), 64u);
    EXPECT_EQ(device.bytes, full);

    // Once half 0 is the played half, finding the cursor in half 1 means half 0 is finished. It is
    // silenced in the device too, so stale sound cannot come round again.
    ring.SetPlayHalf(0);
    place = ring.Update(70, &device);
    EXPECT_EQ(ring.PlayHalf(), 1);
    EXPECT_EQ(ring.Filled(0), 0u);
    EXPECT_EQ(ring.Filled(1), 64u);
    EXPECT_EQ(std::vector<u8>(device.bytes.begin(), device.bytes.begin() + 64),
              std::vector<u8>(64, 0));
    EXPECT_EQ(ring.BasePosition(), 0u);

    // Coming back to half 0 completes a pass, so only now does the base grow, by the whole 128
    // bytes.
    place = ring.Update(3, &device);
    EXPECT_EQ(place.half, 0u);
    EXPECT_EQ(ring.Filled(1), 0u);
    EXPECT_EQ(ring.BasePosition(), 128u);
    EXPECT_EQ(device.bytes, std::vector<u8>(128, 0));
}

TEST(SoundRingTest, RingLargerThanADeviceBufferIsRefused) {
    SoundRing ring;
    // The half would be 0x80000000, and two of them are 2^32, one more than a u32 holds.
    EXPECT_FALSE(ring.Prepare(RingHalfSize(0xFFFFFFFFu)));
    EXPECT_EQ(ring.HalfSize(), 0u);
    const u8 byte = 1;
    EXPECT_EQ(ring.Write(&byte, 1, nullptr, 44100, 4, nullptr), 0u);
}

// A listener writes a frame counter in odd chunks while the cursor runs
// around the ring: what passes under the cursor is one unbroken ramp.
TEST(SoundRingTest, StreamedRampPlaysUnbroken) {
    const u32 halfSize = 256, blockSize = 4, frequency = 256;  // lead: one frame
    SoundRing ring;
    ASSERT_TRUE(ring.Prepare(halfSize));
    MirrorBuffer device(2 * halfSize);
    u32 nextFrame = 0;
    std::vector<u8> pending;
    // 13 bytes are no multiple of a frame, so frames are split between writes. Refused bytes stay
    // at the front of pending, otherwise the ramp would lose frames.
    auto feed = [&](const CursorPlace* place) {
        for (;;) {
            while (pending.size() < 13) {
                for (int b = 0; b < 4; ++b)
                    pending.push_back(static_cast<u8>(nextFrame >> (8 * b)));
                ++nextFrame;
            }
            const u32 accepted =
                ring.Write(pending.data(), 13, place, frequency, blockSize, &device);
            pending.erase(pending.begin(), pending.begin() + accepted);
            if (accepted < 13)
                return;
        }
    };
    feed(nullptr);  // pre-fill
    ring.SetPlayHalf(0);
    u32 cursor = 0;
    u32 expected = 0;
    for (int tick = 0; tick < 400; ++tick) {
        // Steps run from 12 to 28 bytes, well short of a 256-byte half, so Update sees each change
        // of half.
        const u32 step = 12 + 4 * static_cast<u32>(tick % 5);
        // The bytes are checked before Update runs, because Update clears a half that the cursor
        // has left.
        for (u32 i = 0; i < step; i += blockSize) {
            const u32 at = (cursor + i) % (2 * halfSize);
            const u32 frame = device.bytes[at] | device.bytes[at + 1] << 8 |
                              device.bytes[at + 2] << 16 | u32{device.bytes[at + 3]} << 24;
            ASSERT_EQ(frame, expected) << "tick " << tick;
            ++expected;
        }
        cursor = (cursor + step) % (2 * halfSize);
        const CursorPlace place = ring.Update(cursor, &device);
        feed(&place);
    }
    // The steps average 20 bytes, so 400 ticks play 8000 bytes or 2000 frames, which is 15 whole
    // passes of 512 bytes.
    EXPECT_EQ(ring.BasePosition() / (2 * halfSize), expected * blockSize / (2 * halfSize));
}

}  // namespace
}  // namespace ZerovaGL::sound_output
