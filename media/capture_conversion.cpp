/*
 * Converts queued capture bytes in two passes over working arrays that the recorder lends.
 * ReadConverted works out how many device frames the request needs, looks at them in the queue and
 * has ChannelTo16 split them into one 16-bit column per channel. It then releases the queue, and
 * ResampleLinear writes each column interleaved at the requested rate before the final copy or cut
 * to 8 bits. The functions take no lock themselves, so the caller holds the queue's lock
 * throughout.
 */
#include "media/capture_conversion.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#endif

namespace ZerovaGL::sound_capture {

u32 CaptureHalfBytes(u32 bytes, u32 blockSize, u32 frequency) {
    if (blockSize == 0)
        return 0;
    // With blocks of 4 bytes at 44100 Hz, a request below 4 bytes gives 4 x 2756 = 11024 bytes.
    // With blocks of 12 bytes, 1000 is cut to 996.
    if (bytes < blockSize)
        return static_cast<u32>(u64{blockSize} * (frequency / 16));
    return bytes - bytes % blockSize;
}

namespace {

// x x 32767 to the nearest integer in the current rounding mode, clamped;
// NaN gives 0.
inline i16 FloatTo16(float x) {
    float v = x * 32767.0f;
    // NaN fails both clamp comparisons below, so without this test it would reach the integer
    // conversion unclamped.
    if (!(v == v))
        return 0;
    v = v < -32768.0f ? -32768.0f : v;
    v = v > 32767.0f ? 32767.0f : v;
#if defined(__SSE2__) || defined(_M_X64)
    return static_cast<i16>(_mm_cvtss_si32(_mm_set_ss(v)));
#else
    return static_cast<i16>(std::lrintf(v));
#endif
}

// One channel of `n` frames, `stride` bytes apart, as 16-bit samples: one
// loop per sample layout.
void ChannelTo16(const u8* first, u32 n, u32 stride, const DeviceFormat& device, i16* out) {
    switch (device.bitsPerSample) {
        case 32:
            if (device.kind == SampleKind::Float) {
                for (u32 f = 0; f < n; ++f) {
                    float x;
                    std::memcpy(&x, first + static_cast<std::size_t>(f) * stride, 4);
                    out[f] = FloatTo16(x);
                }
            } else {
                for (u32 f = 0; f < n; ++f) {
                    const u8* s = first + static_cast<std::size_t>(f) * stride;
                    // Samples are little-endian, so the top half lies in the last two bytes:
                    // 0x12345678 gives 0x1234. The low bits are dropped, not rounded.
                    out[f] = static_cast<i16>(s[2] | (s[3] << 8));
                }
            }
            return;
        case 24:
            for (u32 f = 0; f < n; ++f) {
                const u8* s = first + static_cast<std::size_t>(f) * stride;
                out[f] = static_cast<i16>(s[1] | (s[2] << 8));
            }
            return;
        case 16:
            for (u32 f = 0; f < n; ++f) {
                const u8* s = first + static_cast<std::size_t>(f) * stride;
                out[f] = static_cast<i16>(s[0] | (s[1] << 8));
            }
            return;
        case 8:
            for (u32 f = 0; f < n; ++f)
                out[f] =
                    static_cast<i16>((first[static_cast<std::size_t>(f) * stride] - 128) * 256);
            return;
        default:
            // A depth outside the four layouts gives silence, so the output is filled in every
            // case.
            std::fill(out, out + n, i16{0});
            return;
    }
}

}  // namespace

i16 DeviceSampleTo16(const u8* sample, const DeviceFormat& device) {
    i16 value = 0;
    // With a single frame the stride is only ever multiplied by 0, so 0 will do.
    ChannelTo16(sample, 1, 0, device, &value);
    return value;
}

void ResampleLinear(const i16* in, u32 n, i16* out, u32 outCount, u32 stride) {
    if (n == 0 || outCount == 0)
        return;
    // Three samples resampled to four give a step of 0.5 and positions 0, 0.5, 1 and 1.5. The
    // position stays below n - 1 when n is above 1, so p + 1 is then a valid index.
    const u64 step = (u64{n - 1} << 32) / outCount;
    u64 position = 0;
    for (u32 i = 0; i < outCount; ++i, position += step) {
        const u32 p = static_cast<u32>(position >> 32);
        const i32 a = in[p];
        // The last input sample has no successor: it stands alone.
        const i32 b = p + 1 < n ? in[p + 1] : a;
        const i32 f = static_cast<i32>((position >> 24) & 0xFF);
        // The stride counts samples, which lets each channel fill its own slots of an interleaved
        // array. Between 0 and 100 at weight 128 the result is 100 x 128 / 256 = 50.
        out[static_cast<std::size_t>(i) * stride] = static_cast<i16>(a + (((b - a) * f) >> 8));
    }
}

u32 ReadConverted(SSystem::SQueueBuffer& queue, const DeviceFormat& device,
                  const ZGLSoundFormat& requested, void* destination, u32 bytes,
                  ConversionBuffers& buffers) {
    const u32 deviceBlock = (device.bitsPerSample / 8) * device.channels;
    const u32 requestedBlock = zglSoundBlockSize(requested);
    const u32 requestedBits = requested.bitsPerSample & 0xFFFF;
    const u32 channels = requested.channels & 0xFFFF;
    if (deviceBlock == 0 || requestedBlock == 0 || device.frequency == 0 ||
        requested.frequency == 0 || (requestedBits != 16 && requestedBits != 8))
        return 0;
    const u64 requestedFrames = bytes / requestedBlock;
    // Both this division and the one that gives `out` round down, so `out` never exceeds
    // requestedFrames. For 480 frames at 48000 Hz from a 44100 Hz device, 441 frames are read and
    // 480 come out.
    const u64 deviceFramesWanted = requestedFrames * device.frequency / requested.frequency;
    const u64 deviceBytesWanted = deviceFramesWanted * deviceBlock;
    u32 available = static_cast<u32>(std::min<u64>(deviceBytesWanted, 0x7FFFFFFFu));
    if (available == 0)
        return 0;
    const u8* head = queue.GetReadBuffer(available);
    const u32 n = head != nullptr ? available / deviceBlock : 0;
    const u32 out = static_cast<u32>(u64{n} * requested.frequency / device.frequency);
    // Five frames at 48000 Hz make no whole frame at 8000 Hz. Releasing 0 bytes leaves them queued
    // for a later call.
    if (n == 0 || out == 0) {
        queue.ReleaseReadBuffer(0);
        return 0;
    }
    // Both arrays are sized before any byte is consumed, so a failed allocation leaves the
    // captured sound in the queue.
    try {
        buffers.deinterleaved.resize(static_cast<std::size_t>(n) * channels);
        buffers.resampled.resize(static_cast<std::size_t>(out) * channels);
    } catch (const std::bad_alloc&) {
        queue.ReleaseReadBuffer(0);
        return 0;
    }
    const u32 sampleBytes = device.bitsPerSample / 8;
    for (u32 c = 0; c < channels; ++c) {
        i16* column = buffers.deinterleaved.data() + static_cast<std::size_t>(c) * n;
        if (c >= device.channels) {
            // The device has no such channel: silence.
            std::memset(column, 0, sizeof(i16) * n);
            continue;
        }
        ChannelTo16(head + c * sampleBytes, n, deviceBlock, device, column);
    }
    // The columns now hold copies, and `head` must not be read after this. Only whole frames are
    // consumed.
    queue.ReleaseReadBuffer(static_cast<int>(n * deviceBlock));
    for (u32 c = 0; c < channels; ++c)
        ResampleLinear(buffers.deinterleaved.data() + static_cast<std::size_t>(c) * n, n,
                       buffers.resampled.data() + c, out, channels);

    const std::size_t samples = static_cast<std::size_t>(out) * channels;
    u8* target = static_cast<u8*>(destination);
    if (requestedBits == 16) {
        std::memcpy(target, buffers.resampled.data(), samples * 2);
    } else {
        // The top byte moves from signed to unsigned: -32768 gives 0, silence gives 128 and 32767
        // gives 255.
        for (std::size_t i = 0; i < samples; ++i)
            target[i] = static_cast<u8>((static_cast<u16>(buffers.resampled[i]) >> 8) - 128);
    }
    return out * requestedBlock;
}

void DiscardQueued(SSystem::SQueueBuffer& queue) {
    u8 scratch[16384];
    while (queue.Read(scratch, sizeof(scratch)) != 0) {
    }
}

}  // namespace ZerovaGL::sound_capture
