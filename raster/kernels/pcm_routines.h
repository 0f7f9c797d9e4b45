// Routines on PCM sound buffers: frame-count scaling between sample rates,
// conversion between formats (1 or 2 channels, 8-bit unsigned or 16-bit
// signed samples, any rate), mixing one buffer into another with a volume
// per channel, changing the volume of a buffer already mixed in, and silence.
// Stereo samples are interleaved left, right.
//
// The 16-bit mixing has two forms chosen by the processor-feature word at
// every call: with MMX (bit 0x2) a high-half multiplication and two
// saturating doublings, else the plain rule; see pcmMixWithVolume.
#pragma once

#include "base/types.h"
#include "raster/kernels/pcm_format.h"

inline constexpr i32 kPCMSuccess = 0;
// A channel count other than 1 or 2, a sample size other than 8 or 16, a
// rate of 0, or a temporary buffer that could not be had. Nothing written.
inline constexpr i32 kPCMUnsupported = 3;

// Direction 0: ceil(n x rate B / rate A); otherwise floor(n x rate A /
// rate B); at least 1 when n > 0, 0 for n = 0. Computed in 64 bits and
// saturated to 0xFFFFFFFF. A divisor rate of 0 gives 0.
u32 pcmScaleFrameCount(const PCMFormat& formatA, const PCMFormat& formatB, u32 n, u32 direction);

// Fills n destination frames from ceil(n x source rate / destination rate)
// source frames.
i32 pcmConvertFormat(const PCMFormat& destinationFormat, void* destination,
                     const PCMFormat& sourceFormat, const void* source, u32 n);

// Adds the source, scaled by the volume of its channel (mono uses the first),
// into the destination.
i32 pcmMixWithVolume(const PCMFormat& format, void* destination, const void* source, float left,
                     float right, u32 frames);

// Turns a source mixed in at the old volumes into one mixed in at the new.
i32 pcmChangeMixVolume(const PCMFormat& format, void* destination, const void* source,
                       float newLeft, float newRight, float oldLeft, float oldRight, u32 frames);

// frames x channels samples of 0x80 (8-bit) or 0 (16-bit).
i32 pcmFillSilence(const PCMFormat& format, void* buffer, u32 frames);

// A volume as the mixer uses it: the magnitude rounded to four significant
// bits, then 16 fraction bits, capped at 0x10000, with the volume's sign.
i32 pcmVolumeFactor(float volume);
// The magnitude rounding alone, at the float level.
float pcmRoundVolume(float volume);
