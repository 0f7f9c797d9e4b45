// Turning captured device samples into the format a recorder was asked for:
// each requested channel from the device channel of the same number (16-bit,
// keeping the top 16 bits of every depth), then resampled linearly to the
// requested frequency and written as 16- or 8-bit samples.
#pragma once

#include <vector>

#include "base/types.h"
#include "media/sound_format.h"
#include "runtime/memory/queue_buffer.h"

namespace ZerovaGL::sound_capture {

enum class SampleKind { Integer, Float };

struct DeviceFormat {
    SampleKind kind = SampleKind::Integer;
    u32 frequency = 0;
    u32 channels = 0;
    // Container bits per sample: 8, 16, 24 or 32.
    u32 bitsPerSample = 0;
};

// The bytes a waveIn capture half holds: below one block, 1/16 s of sound;
// otherwise cut down to whole blocks.
u32 CaptureHalfBytes(u32 bytes, u32 blockSize, u32 frequency);

// One device sample (at `sample`) as 16 bits: floats x 32767 rounded to the
// nearest and clamped (NaN gives 0), integers their top 16 bits, 8-bit
// samples (byte - 128) x 256.
i16 DeviceSampleTo16(const u8* sample, const DeviceFormat& device);

// Linear resampling of `in` (n samples, one channel) to `out` samples:
// a 32.32 position from 0 stepping (n - 1) x 2^32 / out, weights of 8 bits.
// A single input sample is repeated.
void ResampleLinear(const i16* in, u32 n, i16* out, u32 outCount, u32 stride);

// Reusable working arrays of a recorder (kept to spare allocations).
struct ConversionBuffers {
    std::vector<i16> deinterleaved;
    std::vector<i16> resampled;
};

// Reads up to `bytes` of the requested format from the device-format bytes
// at the head of `queue` (under the caller's lock) and consumes the device
// frames used. Returns the bytes written: 0 when either block size is below
// one byte, when too little is queued for one output frame, or for a
// requested depth other than 8 or 16 bits.
u32 ReadConverted(SSystem::SQueueBuffer& queue, const DeviceFormat& device,
                  const ZGLSoundFormat& requested, void* destination, u32 bytes,
                  ConversionBuffers& buffers);

// Drops everything queued (under the caller's lock).
void DiscardQueued(SSystem::SQueueBuffer& queue);

}  // namespace ZerovaGL::sound_capture
