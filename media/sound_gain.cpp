/*
 * Converts between linear stereo gains and a volume with a pan in hundredths of a decibel. The
 * louder channel sets the volume, and the pan holds how far the quieter one lies below it. Two
 * further helpers map caller arrays of varying length to and from a gain pair. Nothing here keeps
 * state.
 */
#include "media/sound_gain.h"

#include <cmath>
#include <cstdlib>

namespace ZerovaGL::sound_output {

namespace {

// 10^(hundredths of a decibel / 2000); 0 at or below the silent volume.
double GainOfAttenuation(i64 attenuation) {
    if (attenuation >= 0)
        return 1.0;
    if (attenuation <= kSilentVolume)
        return 0.0;
    // For example, -2000 gives 10^-1, a gain of 0.1.
    return std::pow(10.0, static_cast<double>(attenuation) / 2000.0);
}

// Truncates toward zero into [low, high]; NaN gives `low`. Clamping before
// the conversion keeps it defined for every value.
i32 TruncateInto(double value, i32 low, i32 high) {
    // Written negated because every comparison with NaN is false.
    if (!(value >= low))
        return low;
    if (value >= high)
        return high;
    return static_cast<i32>(value);
}

}  // namespace

StereoGains GainsFromVolumePan(i32 volume, i32 pan) {
    const double a = GainOfAttenuation(volume);
    // -|pan| in 64 bits: the magnitude of INT32_MIN does not fit 32.
    const double p = pan == 0 ? 1.0 : GainOfAttenuation(-std::llabs(static_cast<i64>(pan)));
    StereoGains gains;
    // A positive pan quiets the left channel, a negative one the right.
    if (pan > 0) {
        gains.left = static_cast<float>(a * p);
        gains.right = static_cast<float>(a);
    } else {
        gains.left = static_cast<float>(a);
        gains.right = static_cast<float>(a * p);
    }
    return gains;
}

// Gains 0.5 and 0.25 give volume -602 and pan -602: log10(0.5) x 2000 is -602.06, truncated, and
// the left is louder.
VolumePan VolumePanFromGains(float left, float right) {
    const bool leftLouder = left > right;
    const double big = leftLouder ? left : right;
    const double small = leftLouder ? right : left;
    const double sign = leftLouder ? 1.0 : -1.0;
    VolumePan result{kSilentVolume, 0};
    // Returns before the division below, so a silent pair never divides by zero.
    if (big < 0.000001)
        return result;
    result.volume = TruncateInto(std::log10(big) * 2000.0, kSilentVolume, 0);
    const double ratio = small / big;
    if (ratio >= 0.000001)
        result.pan = TruncateInto(std::log10(ratio) * 2000.0 * sign, -kFullPan, kFullPan);
    else
        result.pan = leftLouder ? -kFullPan : kFullPan;
    return result;
}

StereoGains StereoGainsFromVolumes(const float* volumes, u32 count) {
    if (volumes == nullptr || count == 0)
        return {1.0f, 1.0f};
    if (count == 1)
        return {volumes[0], volumes[0]};
    return {volumes[0], volumes[1]};
}

void StoreStereoGains(const StereoGains& gains, float* volumes, u32 count) {
    if (volumes == nullptr || count == 0)
        return;
    volumes[0] = gains.left;
    if (count >= 2)
        volumes[1] = gains.right;
}

}  // namespace ZerovaGL::sound_output
