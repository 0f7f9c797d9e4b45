// The movie decoder's context as the frame kernels beside the rasteriser
// see it: the output and work images, the current macroblock row (its
// samples as 16 x 16 groups of four-byte samples, 1024 bytes a group and 64
// a group line) and the motion records of its macroblocks.
#pragma once

#include <cstddef>

#include "base/types.h"

// One per 16 x 16 macroblock, in macroblock order. The line drivers advance
// the two pointers line by line and store them back.
struct MovieMotionRecord {
    const u8* forward;   // source of the forward prediction, or null
    const u8* backward;  // source of the backward prediction, or null
    u32 forwardMode;     // half-pixel mode in the low two bits
    u32 backwardMode;
};

inline constexpr u32 kMovieNoHalfPixel = 0x100;  // decode flag: every mode a full-pixel copy

struct MovieDecodeContext {
    u8* outputBase;  // first line of the current macroblock row
    std::ptrdiff_t outputPitch;
    u32 outputPixelBytes;
    u32 frameWidth;  // pixels
    u32 lineCount;   // lines of the current macroblock row, at most 16
    MovieMotionRecord* currentMotion;
    u32 decodeFlags;
    u32 planeCount;
    u8* macroBlockRow;  // ceil(frameWidth / 16) groups of 1024 bytes
    u8* lineBuffer;     // one line of four-byte samples (a whole group more)
    u8* workBase;       // first line of the current macroblock row in the work image
    std::ptrdiff_t workPitch;
    u32 workPixelBytes;
    MovieMotionRecord* motionRecords;
    std::ptrdiff_t forwardPitch;
    std::ptrdiff_t backwardPitch;
};

// The decoder's own motion-compensated prediction of the current macroblock
// row into the output image: for each macroblock the forward and backward
// areas with their half-pixel modes (averaged when both are there, rounding
// up; zero when neither), on lineCount lines and frameWidth pixels of
// outputPixelBytes bytes (1 to 4; other sizes predict nothing). Each source
// must hold its macroblock's 16 lines (and the line and pixel after them
// for the half-pixel modes). The record pointers are advanced by lineCount
// lines and stored back.
void tavikPredictRowGeneric(MovieDecodeContext* context);
