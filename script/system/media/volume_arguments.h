// The (float[] volumes, int nChannels) arguments of the players' volume
// methods.
#pragma once

#include "base/types.h"
#include "script/core/pl_object.h"

namespace Pellion {

// Players take volumes for at most this many channels.
inline constexpr u32 kVolumeChannels = 16;

// The array argument and its channel count; null for a missing array or a
// count outside 0 .. kVolumeChannels.
PLObject* VolumeArrayArgument(PLObject** args, u32 count, u32& channels);
// Elements 0 .. channels - 1 as gains (0.0 where missing or not numbers).
void ReadVolumeGains(PLContext* ctx, PLObject* array, u32 channels, float* gains);
// Stores the gains as numbers at indices 0 .. channels - 1.
void StoreVolumeGains(PLContext* ctx, PLObject* array, u32 channels, const float* gains);

}  // namespace Pellion
