// The information records of the media file (TVQ format): the file header,
// the image information (preview and image) and the sound information, as
// the header records of a media file hold them (little-endian words).
#pragma once

#include "base/byte_order.h"
#include "base/types.h"

// Content of "FileHdr ".
struct TVQFileHeader {
    static constexpr u32 kSize = 20;

    u32 version;
    u32 reserved0;
    u32 keyFrameInterval;  // frames from one seek point to the next; 0: none
    u32 frameCount;        // image frames
    u32 duration;          // milliseconds

    void Load(const u8* bytes);
    void Store(u8* bytes) const;
};

// Content of "ImageInf" and "PrevwInf".
struct TVQImageInfo {
    static constexpr u32 kSize = 68;

    static constexpr u32 kVersionLossless1 = 0x00020100;
    static constexpr u32 kVersionLossless2 = 0x00020200;
    static constexpr u32 kTransformLossless = 0x03020000;
    static constexpr u32 kTransformDCT = 1;
    static constexpr u32 kTransformLOT = 5;  // overlapping blocks
    static constexpr i32 kArchitectureGamma = -1;
    static constexpr i32 kArchitectureHuffman = -4;
    static constexpr i32 kArchitectureArithmetic = -16;
    static constexpr u32 kSamplingFull = 0x00040404;
    static constexpr u32 kSamplingHalf = 0x00040101;  // colour differences at half size

    u32 version;
    u32 transformation;
    i32 architecture;
    u32 format;  // pixel format word: colour type and alpha flag
    i32 width;
    i32 height;  // its sign gives the row order
    u32 bitsPerPixel;
    u32 reserved0;
    u32 samplingFlags;
    u32 reserved1[4];
    u32 blockingDegree;  // base-2 logarithm of the block side
    u32 reserved2[3];

    void Load(const u8* bytes);
    void Store(u8* bytes) const;
};

// Content of "SoundInf": kept whole for the sound decoder.
struct TVQSoundInfo {
    static constexpr u32 kSize = 40;

    u32 version;
    u32 transformation;
    i32 architecture;
    u32 channelCount;
    u32 samplingRate;  // samples per second
    u32 reserved0;
    u32 blockDegree;
    u32 reserved1;
    u32 lappedBlockCount;
    u32 bitsPerSample;

    void Load(const u8* bytes);
    void Store(u8* bytes) const;
};

static_assert(sizeof(TVQFileHeader) == TVQFileHeader::kSize);
static_assert(sizeof(TVQImageInfo) == TVQImageInfo::kSize);
static_assert(sizeof(TVQSoundInfo) == TVQSoundInfo::kSize);
