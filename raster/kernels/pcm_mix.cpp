// Volumes, mixing and silence.
#include <emmintrin.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include "base/system/processor.h"
#include "raster/kernels/pcm_routines.h"
#include "raster/kernels/pcm_samples.h"

namespace {

// The rate is not looked at: mixing and silence work frame for frame and never resample.
bool HasSupportedSamples(const PCMFormatFields& f) {
    return (f.channels == 1 || f.channels == 2) && (f.bits == 8 || f.bits == 16);
}

i32 Clamp16(i32 v) {
    return std::clamp(v, -32768, 32767);
}

// Takes each source sample as its distance from 128, scales it and adds it to the destination
// byte, which keeps its own offset. At factor 0x8000 a source of 228 adds (100 x 32768) >> 16 =
// 50, so a destination of 128 becomes 178.
void Mix8(u8* destination, const u8* source, std::size_t samples, u32 channels,
          const i32 factors[2]) {
    for (std::size_t i = 0; i < samples; ++i) {
        i32 factor = factors[i % channels];
        i32 d = destination[i] + (((source[i] - 128) * factor) >> 16);
        destination[i] = static_cast<u8>(std::clamp(d, 0, 255));
    }
}

// The plain rule: mono (s x (factor >> 1)) >> 15, stereo ((s >> 1) x factor) >> 15.
void Mix16Plain(u8* destination, const u8* source, std::size_t from, std::size_t samples,
                u32 channels, const i32 factors[2]) {
    // The start must be a multiple of the channel count, or i % channels would swap left and
    // right; Mix16Wide stops at a multiple of 8, which holds for both counts.
    for (std::size_t i = from; i < samples; ++i) {
        i32 s = pcm::LoadSample16(source, i);
        i32 factor = factors[i % channels];
        // One bit goes before the multiplication because -32768 x -0x10000 is 2^31, one past i32.
        // Mono drops it from the factor, stereo from the sample: 3 at factor -0x10000 gives -3 in
        // mono and -2 in stereo.
        i32 scaled = channels == 1 ? (s * (factor >> 1)) >> 15 : ((s >> 1) * factor) >> 15;
        pcm::StoreSample16(destination, i, Clamp16(pcm::LoadSample16(destination, i) + scaled));
    }
}

// The MMX rule on eight samples a step: ((s x (factor >> 2)) >> 16) x 4 by a
// high-half multiplication and two saturating doublings, added with
// saturation. Returns the samples done; the rest take the plain rule.
std::size_t Mix16Wide(u8* destination, const u8* source, std::size_t samples, u32 channels,
                      const i32 factors[2]) {
    // A quarter of the factor fits a signed 16-bit lane: full volume 0x10000 becomes 0x4000, while
    // half of it, 0x8000, would already turn negative.
    const i16 left = static_cast<i16>(factors[0] >> 2);
    const i16 right = static_cast<i16>(factors[channels - 1] >> 2);
    const __m128i factor = _mm_setr_epi16(left, right, left, right, left, right, left, right);
    const std::size_t whole = samples / 8 * 8;
    for (std::size_t i = 0; i < whole; i += 8) {
        __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source + 2 * i));
        __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(destination + 2 * i));
        // At lane factor 0x4000 a sample of 1003 gives 250, then 1000 after the doublings. At
        // -0x4000 a sample of -32768 gives 8192 and ends at 32767, where a plain doubling would
        // wrap.
        __m128i p = _mm_mulhi_epi16(s, factor);
        p = _mm_adds_epi16(p, p);
        p = _mm_adds_epi16(p, p);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(destination + 2 * i), _mm_adds_epi16(d, p));
    }
    return whole;
}

void AddSaturated16(u8* destination, const u8* source, std::size_t samples) {
    for (std::size_t i = 0; i < samples; ++i)
        pcm::StoreSample16(
            destination, i,
            Clamp16(pcm::LoadSample16(destination, i) + pcm::LoadSample16(source, i)));
}

}  // namespace

float pcmRoundVolume(float volume) {
    const u32 bits = std::bit_cast<u32>(volume);
    const u32 magnitude = bits & 0x7FFFFFFFu;
    if (magnitude >= 0x7F800000u)  // infinities and NaNs stay as they are
        return volume;
    // Half a unit of the fourth significant bit, then the rest cleared.
    return std::bit_cast<float>((bits & 0x80000000u) | ((magnitude + 0x80000u) & 0xFFF00000u));
}

i32 pcmVolumeFactor(float volume) {
    const float magnitude = std::fabs(pcmRoundVolume(volume));
    if (std::isnan(magnitude))
        return 0;
    // The cap is tested before the cast, so a huge or infinite magnitude never reaches the integer
    // conversion. A volume of 0.7 gives 0.6875 x 65536 = 0xB000.
    const i32 factor = magnitude >= 1.0f ? 0x10000 : static_cast<i32>(magnitude * 65536.0f);
    return std::signbit(volume) ? -factor : factor;
}

i32 pcmMixWithVolume(const PCMFormat& format, void* destination, const void* source, float left,
                     float right, u32 frames) {
    const PCMFormatFields f = pcmReadFormat(format);
    if (!HasSupportedSamples(f))
        return kPCMUnsupported;
    const i32 leftFactor = pcmVolumeFactor(left);
    // Mono repeats the left factor, so the right volume has no effect there.
    const i32 factors[2] = {leftFactor, f.channels == 2 ? pcmVolumeFactor(right) : leftFactor};
    if (factors[0] == 0 && factors[1] == 0)
        return kPCMSuccess;
    auto* d = static_cast<u8*>(destination);
    const auto* s = static_cast<const u8*>(source);
    const std::size_t samples = std::size_t{frames} * f.channels;
    if (f.bits == 8) {
        Mix8(d, s, samples, f.channels, factors);
    } else if (f.channels == 2 && factors[0] >= 0xFFF0 && factors[1] >= 0xFFF0) {
        // The largest rounded factor below full volume is 0xF000 (0.9375), so only two factors of
        // 0x10000 get here. Adding directly keeps the low sample bits that both scaling rules
        // drop.
        AddSaturated16(d, s, samples);
    } else {
        std::size_t done = 0;
        if (vksGetEnabledProcessorType() & NBX_CPU_MMX)
            done = Mix16Wide(d, s, samples, f.channels, factors);
        Mix16Plain(d, s, done, samples, f.channels, factors);
    }
    return kPCMSuccess;
}

// Mixes once at the volume difference when the rounding leaves that difference unchanged, else
// takes the old share out and adds the new one. From 0.5 to 0.75 the difference 0.25 is kept, so
// one mix does; from 0.34375 to 1.0 it is 0.65625, which would round to 0.6875, so two are made.
i32 pcmChangeMixVolume(const PCMFormat& format, void* destination, const void* source,
                       float newLeft, float newRight, float oldLeft, float oldRight, u32 frames) {
    const PCMFormatFields f = pcmReadFormat(format);
    if (!HasSupportedSamples(f))
        return kPCMUnsupported;
    const bool stereo = f.channels == 2;
    const float newL = pcmRoundVolume(newLeft);
    const float newR = pcmRoundVolume(newRight);
    const float oldL = pcmRoundVolume(oldLeft);
    const float oldR = pcmRoundVolume(oldRight);
    if (newL == oldL && (!stereo || newR == oldR))
        return kPCMSuccess;
    const float differenceL = newL - oldL;
    const float differenceR = newR - oldR;
    const bool leftHeld = pcmRoundVolume(differenceL) == differenceL;
    const bool rightHeld = pcmRoundVolume(differenceR) == differenceR;
    // In stereo a left difference of zero asks for the two mixes.
    if (leftHeld && (!stereo || (rightHeld && differenceL != 0.0f)))
        return pcmMixWithVolume(format, destination, source, differenceL, differenceR, frames);
    // The old share leaves first, since both shares together could run into the clamp. The status
    // can be dropped: an unsupported format, the one failure, was ruled out above.
    pcmMixWithVolume(format, destination, source, -oldL, -oldR, frames);
    return pcmMixWithVolume(format, destination, source, newL, newR, frames);
}

i32 pcmFillSilence(const PCMFormat& format, void* buffer, u32 frames) {
    const PCMFormatFields f = pcmReadFormat(format);
    if (!HasSupportedSamples(f))
        return kPCMUnsupported;
    const std::size_t samples = std::size_t{frames} * f.channels;
    // With no samples the buffer is not touched.
    if (samples == 0)
        return kPCMSuccess;
    if (f.bits == 8)
        std::memset(buffer, 0x80, samples);
    else
        std::memset(buffer, 0, samples * 2);
    return kPCMSuccess;
}
