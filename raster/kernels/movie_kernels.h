// Kernels of the movie decoder beside the rasteriser: colour conversion of
// decoded macroblock rows (Y, U, V, A samples, U and V signed) to B, G, R,
// A, the line output of key frames, and motion-compensated prediction from
// a forward and a backward reference with half-pixel interpolation, to
// which the decoded difference is added.
//
// Forms by the processor-feature word at every call (MMX 0x2, SSE 0x8):
// with either, the macroblock row holds its samples in groups of four
// pixels stored plane by plane (as the lossy kernels' fast stores write
// them), otherwise in pixel order. The prediction kernels come in an SSE
// set (averages round up) and an MMX set (averages truncate, no diagonal).
// Where the fast path does not apply, the line drivers hand over to the
// decoder's own prediction and to the conversion into the work image.
#pragma once

#include <cstddef>

#include "base/types.h"
#include "codec/media/movie_decode_context.h"

inline constexpr u32 kTavikSignedSamples = 0x2;  // flag of tavikConvertRow: differences

// Converts each line of the current macroblock row into the next line of the
// work image (nothing when there are fewer than 3 planes).
void tavikConvertRow(MovieDecodeContext* context, u32 flags);
// Converts the lines of the current macroblock row of a key frame and writes
// them to the output image.
void tavikOutputKeyRow(MovieDecodeContext* context);
// Predicts each line of the current macroblock row into the output image and
// adds twice the converted difference, saturated; afterwards the motion
// record pointer moves past the row's records when the row had 16 lines.
void tavikPredictRow(MovieDecodeContext* context);

// 16 pixels (64 bytes) of one line from source line p and the next line q
// (p + pitch); returns p + pitch. Entries: 0-3 SSE copy, horizontal,
// vertical and diagonal half pixel (averages round up); 4-7 MMX copy,
// horizontal, vertical, vertical again (averages truncate); 8-11 SSE: the
// destination averaged with entries 0-3.
using TavikPredictionKernel = const u8* (*)(const u8* source, std::ptrdiff_t pitch,
                                            u8* destination);
extern const TavikPredictionKernel tavikPredictionKernels[12];
// The MMX average of two full-pixel sources, 16 pixels: (f >> 1) + (b >> 1).
void tavikAverageTwoSources(const u8* forward, const u8* backward, u8* destination);

// One pixel's conversion: B = Y + (7U >> 2), G = Y - ((3U + 6V) >> 3),
// R = Y + (3V >> 1), saturated to 0..255 (Y unsigned) or -128..127 (Y
// signed); A as it is.
void tavikConvertPixel(const u8 yuva[4], u8 bgra[4], bool signedSamples);
