// Choosing a full-screen display mode from a device's list of modes.
#pragma once

#include "base/types.h"

namespace ZerovaGL {

struct ZGLModeEntry {
    u32 width = 0;
    u32 height = 0;
    u32 bits = 0;
    u32 frequency = 0;
};

// Hands out the device's modes by index; false past the last one.
using ZGLModeSource = bool (*)(void* context, u32 index, ZGLModeEntry* out);

// Walks the modes for (width, height, bits, frequency) and returns the
// level of the taken mode (0 none at least as large, 1 larger, 2 exact size,
// 3 exact size with enough bits, 4 also the frequency; the walk stops at 4).
// `taken` receives the taken mode's index when the level is not 0.
int zglWalkDisplayModes(ZGLModeSource source, void* context, u32 width, u32 height, u32 bits,
                        u32 frequency, u32* taken);

}  // namespace ZerovaGL
