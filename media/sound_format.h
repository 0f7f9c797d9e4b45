// The PCM format of sound players, decoders and recorders.
#pragma once

#include "base/types.h"

namespace ZerovaGL {

// The same four fields as the script structure "SoundPlayer.Format".
struct ZGLSoundFormat {
    u32 format = 1;         // format code (1 = linear PCM)
    u32 frequency = 0;      // samples per second per channel
    u32 channels = 0;       // interleaved channels; only the low 16 bits count
    u32 bitsPerSample = 0;  // only the low 16 bits count
};
static_assert(sizeof(ZGLSoundFormat) == 16);

// Bytes per sample frame: (bits / 8) x channels, of the low 16 bits of each.
constexpr u32 zglSoundBlockSize(const ZGLSoundFormat& format) {
    return ((format.bitsPerSample & 0xFFFFu) / 8u) * (format.channels & 0xFFFFu);
}

// Block size x frequency, modulo 2^32 as the device's 32-bit field holds it.
constexpr u32 zglSoundBytesPerSecond(const ZGLSoundFormat& format) {
    return zglSoundBlockSize(format) * format.frequency;
}

}  // namespace ZerovaGL
