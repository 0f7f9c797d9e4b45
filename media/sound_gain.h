// Conversions between a pair of linear gains (left, right) and the sound
// device's volume and pan, both in hundredths of a decibel (volume -10000..0,
// pan -10000 left..10000 right). The DirectSound player and the DirectShow
// players' volume and balance use them.
#pragma once

#include "base/types.h"

namespace ZerovaGL::sound_output {

inline constexpr i32 kSilentVolume = -10000;
inline constexpr i32 kFullPan = 10000;

struct StereoGains {
    float left = 1.0f;
    float right = 1.0f;
};

struct VolumePan {
    i32 volume = 0;
    i32 pan = 0;
};

// Every volume and pan, the extremes of i32 included, gives gains in 0..1.
StereoGains GainsFromVolumePan(i32 volume, i32 pan);
// Any gains (NaN, infinite or negative ones included) give a volume in
// -10000..0 and a pan in -10000..10000.
VolumePan VolumePanFromGains(float left, float right);

// The pair a player's SetVolume takes from `count` gains: none means 1.0 for
// both, one applies to both, two or more give left and right.
StereoGains StereoGainsFromVolumes(const float* volumes, u32 count);
// GetVolume's answer: one slot gets the left gain, two or more get left and
// right (slots beyond the second are left as they are).
void StoreStereoGains(const StereoGains& gains, float* volumes, u32 count);

}  // namespace ZerovaGL::sound_output
