// Arbitrary formats, counts, volumes and samples for the PCM routines: every
// routine reads only the frames its counts name and writes only the frames
// of its destination, and refuses what it does not support.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "raster/kernels/pcm_routines.h"
#include "testing/fuzz_check.h"

#if defined(_WIN32)
#include <windows.h>

#include <mmreg.h>
#endif

namespace {

using nbx_test::Check;

// Serves the formats, counts, volumes and samples from one byte stream, so the order of calls
// decides which bytes become what. Past the end it supplies zeros.
class Reader {
public:
    Reader(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    u32 Next(u32 bytes) {
        u32 value = 0;
        for (u32 i = 0; i < bytes; ++i)
            value = (value << 8) | (position_ < size_ ? data_[position_++] : 0);
        return value;
    }
    u8 Byte() { return static_cast<u8>(Next(1)); }

private:
    const uint8_t* data_;
    size_t size_;
    size_t position_ = 0;
};

// Indexed by three bits of the format byte: the first four entries pass Supported, the last four
// do not.
constexpr u32 kBits[] = {8, 16, 8, 16, 0, 12, 24, 32};

// One byte packs channels (bits 0 and 1), the depth index (bits 2 to 4) and a rate multiplier (bit
// 5). For example, 0x26 gives 2 channels, index 1 for 16 bits, and the 16-bit rate that follows
// times 8.
PCMFormat ReadFormat(Reader& in) {
    PCMFormat f{};
    const u32 word = in.Next(1);
    f.nChannels = static_cast<u16>(word & 3);
    f.wBitsPerSample = static_cast<u16>(kBits[(word >> 2) & 7]);
    f.nSamplesPerSec = in.Next(2);
    if (word & 0x20)
        f.nSamplesPerSec *= 8;
    return f;
}

// The sample rate is left out on purpose: only conversion needs it nonzero, while mixing and
// silence are expected to succeed at rate 0.
bool Supported(const PCMFormat& f) {
    return (f.nChannels == 1 || f.nChannels == 2) &&
           (f.wBitsPerSample == 8 || f.wBitsPerSample == 16);
}

// Call it only for supported formats: the division truncates, so 12 bits would count as one byte.
std::size_t FrameBytes(const PCMFormat& f) {
    return std::size_t{f.nChannels} * (f.wBitsPerSample / 8);
}

// Exactly `bytes` bytes of outside samples, so that a read past them stops
// the run under the address sanitizer.
std::vector<u8> Samples(Reader& in, std::size_t bytes) {
    std::vector<u8> samples(bytes);
    for (u8& b : samples)
        b = in.Byte();
    return samples;
}

// Copies the raw bit pattern, so NaN, infinities and negative volumes all occur.
float Volume(Reader& in) {
    const u32 bits = in.Next(4);
    float v;
    std::memcpy(&v, &bits, 4);
    return v;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Reader in(data, size);
    const PCMFormat to = ReadFormat(in);
    const PCMFormat from = ReadFormat(in);
    const u32 n = in.Next(2) & 0xFFF;

    const bool convertible =
        Supported(to) && Supported(from) && to.nSamplesPerSec != 0 && from.nSamplesPerSec != 0;
    if (!convertible) {
        // Null buffers go in because the refusal must come before any sample is touched. With n ==
        // 0 the call is not made.
        Check(n == 0 || pcmConvertFormat(to, nullptr, from, nullptr, n) == kPCMUnsupported);
    } else {
        // Source frames needed for n destination frames, rounded up: 100 frames at 48000 from
        // 44100 need 91.875, so 92.
        const u64 m = (u64{n} * from.nSamplesPerSec + to.nSamplesPerSec - 1) / to.nSamplesPerSec;
        // A high source rate over a tiny destination rate could ask for billions of frames. Such
        // cases skip the conversion but still go on to mixing.
        if (m <= 0x20000) {
            Check(pcmScaleFrameCount(to, from, n, 0) == (n == 0 ? 0 : (m == 0 ? 1 : m)));
            std::vector<u8> source = Samples(in, static_cast<std::size_t>(m) * FrameBytes(from));
            std::vector<u8> destination(std::size_t{n} * FrameBytes(to));
            Check(pcmConvertFormat(to, destination.data(), from, source.data(), n) == kPCMSuccess);
        }
    }

    const u32 frames = in.Next(1);
    const float left = Volume(in);
    const float right = Volume(in);
    if (!Supported(to)) {
        Check(pcmMixWithVolume(to, nullptr, nullptr, left, right, frames) == kPCMUnsupported);
        Check(pcmFillSilence(to, nullptr, frames) == kPCMUnsupported);
        return 0;
    }
    // Filled from the input rather than zeroed, so mixing meets arbitrary existing samples. The
    // three calls below work on this same buffer in turn.
    std::vector<u8> destination = Samples(in, frames * FrameBytes(to));
    const std::vector<u8> source = Samples(in, frames * FrameBytes(to));
    Check(pcmMixWithVolume(to, destination.data(), source.data(), left, right, frames) ==
          kPCMSuccess);
    Check(pcmChangeMixVolume(to, destination.data(), source.data(), right, left, left, right,
                             frames) == kPCMSuccess);
    Check(pcmFillSilence(to, destination.data(), frames) == kPCMSuccess);
    return 0;
}
