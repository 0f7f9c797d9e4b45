// The description of a PCM buffer that the sound routines take: the Windows
// wave format record there, a record of the three fields they read elsewhere.
#pragma once

#include "base/types.h"

#if defined(_WIN32)
struct tWAVEFORMATEX;
using PCMFormat = tWAVEFORMATEX;
#else
struct PCMFormat {
    u16 nChannels;
    u32 nSamplesPerSec;
    u16 wBitsPerSample;
};
#endif

// The three fields the routines read.
struct PCMFormatFields {
    u32 channels;
    u32 rate;
    u32 bits;
};

PCMFormatFields pcmReadFormat(const PCMFormat& format);
