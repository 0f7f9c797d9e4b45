// A second, plain decoder of lossy frames for the tests, written from the
// rules on whole planes rather than the decoder's work-image layout:
// dequantisation, the two-pass inverse DCT, placement with its clamps,
// colour conversion, motion compensation and the line writers. It also
// builds the frame's bytes through the test-side encoders.
#pragma once

#include <algorithm>
#include <vector>

#include "codec/transform/transform_idct.h"
#include "pixel/image_buffer.h"
#include "testing/image_frame_encoder.h"

namespace image_test {

// The standard zig-zag walk: anti-diagonals, alternating direction.
inline std::vector<u32> ZigZag() {
    // Even diagonals run upwards and odd ones downwards, so the order opens 0, 1, 8, 16, 9, 2. The
    // bounds test drops the steps of a diagonal that fall outside the block.
    std::vector<u32> order;
    for (int s = 0; s < 15; ++s) {
        for (int i = 0; i < 8; ++i) {
            const int row = s % 2 == 0 ? s - i : i;
            const int col = s - row;
            if (row >= 0 && row < 8 && col >= 0 && col < 8)
                order.push_back(static_cast<u32>(row * 8 + col));
        }
    }
    return order;
}

// The two-pass transform with 32-bit products, each pass saturated to 16
// bits (the SSE2 results).
inline void ReferenceIDCT(i16* block) {
    auto sat = [](i64 v) { return static_cast<i16>(std::clamp<i64>(v, -32768, 32767)); };
    i16 temp[64];
    // Both passes transform rows but write their results down columns, so the first leaves the
    // block transposed and the second turns it back. Changing the index order in one alone would
    // swap rows and columns of the picture.
    for (int r = 0; r < 8; ++r)
        for (int n = 0; n < 8; ++n) {
            i32 t = 0;
            for (int k = 0; k < 8; ++k)
                t += block[r * 8 + k] * kTavikInverseDCTMatrix[n][k];
            // The shifts of 14 here and 16 below add no rounding term, so results round down.
            temp[n * 8 + r] = sat(t >> 14);
        }
    for (int r = 0; r < 8; ++r)
        for (int n = 0; n < 8; ++n) {
            i32 t = 0;
            for (int k = 0; k < 8; ++k)
                t += temp[r * 8 + k] * kTavikInverseDCTMatrix[n][k];
            block[n * 8 + r] = sat(t >> 16);
        }
}

// Where a coded block belongs: column and row give its place among the plane's 2 x 2 blocks, while
// a half block fills the macroblock alone, doubled both ways. groupFirst is the layout index of
// the plane's first block, or -1 for a half block.
struct BlockInfo {
    u32 plane, column, row;
    bool half;
    int groupFirst;
};

// Block k of a macroblock, from the block order of the samplings.
inline std::vector<BlockInfo> BlockLayout(u32 sampling, u32 channels) {
    // Whole planes give four blocks in reading order, halved ones a single block. Three channels
    // make 4 + 1 + 1 = 6 blocks with the halved sampling and 12 otherwise.
    std::vector<BlockInfo> blocks;
    const bool half = sampling == 0x00040101 && channels >= 3;
    for (u32 p = 0; p < channels; ++p) {
        if (half && (p == 1 || p == 2)) {
            blocks.push_back({p, 0, 0, true, -1});
            continue;
        }
        const int first = static_cast<int>(blocks.size());
        for (u32 s = 0; s < 4; ++s)
            blocks.push_back({p, s & 1, s >> 1, false, first});
    }
    return blocks;
}

// A picture in top-down order with `bytes` bytes a pixel.
struct PixelImage {
    i32 width = 0, height = 0;
    u32 bytes = 4;
    bool reversed = false;  // colour type 3: bytes 0 and 2 exchanged
    std::vector<u8> pixels;
    // Coordinates outside the picture read the nearest edge pixel, which half-pixel prediction
    // relies on at the borders. The picture needs at least one pixel.
    u8 At(i32 x, i32 y, u32 b) const {
        x = std::clamp(x, 0, width - 1);
        y = std::clamp(y, 0, height - 1);
        return pixels[(static_cast<std::size_t>(y) * width + x) * bytes + b];
    }
};

// One lossy frame: its parameters, its coefficients (the values the
// decoder should see, before any DC prediction) and its side data.
struct LossyScene {
    u32 channels = 3;
    u32 sampling = 0x00040404;
    u32 imageTransformation = 1;
    i32 width = 16, height = 16;
    u32 frameTransformation = 1;
    bool forceB2 = false;  // send b2 = 1 even in an image of transformation 1
    u8 params[128] = {};
    // Two per macroblock: the first for planes 0 and 3, the second for planes 1 and 2.
    std::vector<i8> scales;                         // coding grid
    std::vector<std::vector<Coefficients>> blocks;  // per coding macroblock
    bool sideData = false;
    std::vector<u8> types;    // image grid
    // Four per macroblock: x and y in half pixels for the first reference, then for the second.
    std::vector<i8> vectors;  // image grid, absolute
    u32 b1Extra = 0;          // further bits of b1 (bit 2: half-pel frame)

    // Transformation 5 places its samples further up and to the left, so one more column and row
    // of macroblocks is coded to reach the right and bottom edges.
    u32 Extra() const { return frameTransformation == 5 ? 1 : 0; }
    u32 ImageAcross() const { return (static_cast<u32>(width) + 15) / 16; }
    u32 ImageDown() const { return (static_cast<u32>(std::abs(height)) + 15) / 16; }
    u32 Across() const { return ImageAcross() + Extra(); }
    u32 Down() const { return ImageDown() + Extra(); }
    u32 BlockCount() const { return static_cast<u32>(BlockLayout(sampling, channels).size()); }
    u32 Bytes() const { return channels == 3 ? 4 : channels; }
};

// Random coefficients: mostly small, a few large, DCs near the middle.
inline void FillScene(LossyScene& s, Random& r, int dcCentre = 0) {
    for (u8& p : s.params)
        p = static_cast<u8>(r.Below(4) == 0 ? r.Below(256) : r.Below(12));
    // The counts come from the scene, so its size, channels, sampling and frame transformation
    // must be set before this call.
    const u32 mbs = s.Across() * s.Down();
    s.scales.assign(mbs * 2, 0);
    for (i8& v : s.scales) {
        // About one scale in twenty is -1 to -128 and one 32 to 127, which reaches the capped
        // shift and the factors that vanish; the others stay at -2 to 6.
        const u32 pick = r.Below(20);
        v = static_cast<i8>(pick == 0   ? -static_cast<int>(r.Below(128)) - 1
                            : pick == 1 ? 32 + static_cast<int>(r.Below(96))
                                        : static_cast<int>(r.Below(9)) - 2);
    }
    s.blocks.assign(mbs, std::vector<Coefficients>(s.BlockCount()));
    for (auto& mb : s.blocks)
        for (auto& block : mb) {
            block.fill(0);
            block[0] = static_cast<i8>(dcCentre + static_cast<int>(r.Below(41)) - 20);
            // Up to five values go in, mostly among the first 14 positions after the DC. A
            // position drawn twice keeps the later value.
            const u32 ac = r.Below(6);
            for (u32 i = 0; i < ac; ++i)
                block[1 + r.Below(r.Below(3) ? 14 : 63)] = static_cast<i8>(
                    static_cast<int>(r.Below(r.Below(8) ? 11 : 256)) - (r.Below(8) ? 5 : 128));
        }
}

inline Bytes EncodeScene(const LossyScene& s) {
    LossyFrameData f;
    f.b1 = (s.sideData ? 1 : 0) | s.b1Extra;
    f.b2 = s.forceB2 || (s.frameTransformation == 1 && s.imageTransformation == 5) ? 1 : 0;
    std::copy(s.params, s.params + 128, f.params);
    f.scales = s.scales;
    f.types = s.types;
    f.vectors = s.vectors;
    // Types and vectors lie on the image grid, so this is the image's width even when
    // transformation 5 codes one macroblock more across.
    f.across = s.ImageAcross();
    const std::vector<BlockInfo> layout = BlockLayout(s.sampling, s.channels);
    std::vector<int> groups;
    for (const BlockInfo& b : layout)
        groups.push_back(b.groupFirst);
    for (const auto& mb : s.blocks) {
        const std::vector<u8> symbols = MacroblockSymbols(mb, groups, s.frameTransformation == 1);
        f.rowSymbols.insert(f.rowSymbols.end(), symbols.begin(), symbols.end());
    }
    return EncodeLossy(f);
}

inline u8 Average(u32 a, u32 b) {
    return static_cast<u8>((a + b + 1) >> 1);
}

// The predicted pixels of a difference frame on the image grid (the
// coding grid's size, zero where nothing is predicted).
inline std::vector<u8> ReferencePrediction(const LossyScene& s, const PixelImage* refs[2],
                                           i32 destWidth, i32 destHeight, u32 gridWidth,
                                           u32 gridHeight) {
    const u32 bytes = s.Bytes();
    std::vector<u8> out(static_cast<std::size_t>(gridWidth) * gridHeight * bytes, 0);
    const u32 across = s.ImageAcross(), down = s.ImageDown();
    std::vector<u8> types = s.types;
    std::vector<i8> vectors = s.vectors;
    // Without side data the blocks copy the first reference in place: type 1 with zero vectors.
    if (!s.sideData) {
        types.assign(across * down, 1);
        vectors.assign(across * down * 4, 0);
    }
    for (u32 r = 0; r < down; ++r)
        for (u32 u = 0; u < across; ++u) {
            const u8 t = types[r * across + u];
            const i8* v = &vectors[(r * across + u) * 4];
            bool filled = false;
            for (u32 src = 0; src < 2; ++src) {
                // Type 1 takes the first reference, 255 the second and 2 both; other types leave
                // the block zero. A null reference is skipped, so type 2 then rests on the
                // remaining one.
                const bool wanted = src == 0 ? (t == 1 || t == 2) : (t == 2 || t == 255);
                if (!wanted || !refs[src])
                    continue;
                const PixelImage& ref = *refs[src];
                // Vectors count half pixels, and the arithmetic shift plus the low bit stays exact
                // below zero: -3 gives -2 whole pixels and a half, or -1.5.
                int dx = v[2 * src], dy = v[2 * src + 1];
                int x = static_cast<int>(16 * u) + (dx >> 1),
                    y = static_cast<int>(16 * r) + (dy >> 1);
                int mode = (dx & 1) | ((dy & 1) << 1);
                // A block that would leave the destination drops its whole vector instead of being
                // clipped. At width 20 the second macroblock starts at 16 and 16 + 16 exceeds 20,
                // so it stays in place unless its vector moves it at least 12 pixels left.
                if (x < 0 || y < 0 || x + 16 > destWidth || y + 16 > destHeight) {
                    x = static_cast<int>(16 * u);
                    y = static_cast<int>(16 * r);
                    mode = 0;
                }
                for (int yy = 0; yy < 16; ++yy)
                    for (int xx = 0; xx < 16; ++xx)
                        for (u32 b = 0; b < bytes; ++b) {
                            // The reversed reference's bytes 0 and 2 are exchanged.
                            const u32 rb =
                                ref.reversed && bytes == 4 && b != 1 && b != 3 ? 2 - b : b;
                            const int px = x + xx, py = y + yy;
                            u8 value;
                            switch (mode) {
                                case 0:
                                    value = ref.At(px, py, rb);
                                    break;
                                case 1:
                                    value = Average(ref.At(px, py, rb), ref.At(px + 1, py, rb));
                                    break;
                                case 2:
                                    value = Average(ref.At(px, py, rb), ref.At(px, py + 1, rb));
                                    break;
                                default:
                                    // Averaging in two steps rounds up twice, unlike one sum of
                                    // four: pixels 0, 1, 0 and 0 give 1 here, but (1 + 2) >> 2
                                    // would give 0.
                                    value =
                                        Average(Average(ref.At(px, py, rb), ref.At(px, py + 1, rb)),
                                                Average(ref.At(px + 1, py, rb),
                                                        ref.At(px + 1, py + 1, rb)));
                            }
                            u8& o = out[((16 * r + yy) * gridWidth + 16 * u + xx) * bytes + b];
                            o = filled ? Average(o, value) : value;
                        }
                filled = true;
            }
        }
    return out;
}

// The frame's converted pixels on its grid in image space (bytes a pixel:
// 4 for colour, 1 for grey), `prediction` holding the predicted pixels
// of a difference frame.
inline std::vector<u8> ReferenceDecode(const LossyScene& s, bool difference,
                                       const std::vector<u8>& prediction, u32* gridWidthOut,
                                       u32* gridHeightOut) {
    const u32 across = s.Across(), down = s.Down();
    const u32 gw = across * 16, gh = down * 16;
    *gridWidthOut = gw;
    *gridHeightOut = gh;
    const std::vector<BlockInfo> layout = BlockLayout(s.sampling, s.channels);
    const std::vector<u32> zigzag = ZigZag();
    const bool t5 = s.frameTransformation == 5;
    const bool half = s.sampling == 0x00040101 && s.channels >= 3;
    // Clamped samples per plane, 0 where no block lands.
    std::vector<std::vector<int>> planes(s.channels, std::vector<int>(gw * gh, 0));
    // Overlap state for transformation 5, with room for two 8 x 8 entries a plane. top lives per
    // macroblock column across the rows, while left is cleared at the start of a row so that
    // nothing carries over from the previous row's end.
    const u32 entries = 2 * s.channels;
    std::vector<i16> top(across * entries * 64, 0), left(entries * 64, 0);
    for (u32 r = 0; r < down; ++r) {
        std::fill(left.begin(), left.end(), 0);
        for (u32 u = 0; u < across; ++u) {
            const u32 mb = r * across + u;
            i16 table[2][64];
            u32 shift[2];
            for (u32 t = 0; t < 2; ++t) {
                const int sc = s.scales[2 * mb + t];
                // A scale means 2 to the power e, times 1.5 when its low bit is set: -2, -1, 0, 1,
                // 2, 3 stand for 0.5, 0.75, 1, 1.5, 2, 3. The table holds the factor 3 and any
                // left shift; the right shift supplies the halves, so -1 gives 3 >> 2.
                const int f = sc & 1, e = sc >> 1;
                for (u32 i = 0; i < 64; ++i) {
                    u32 v = (s.params[64 * t + i] + 1u) * (f ? 3 : 1);
                    // From 16 on no bit would remain in the 16-bit entry, and e can reach 63,
                    // where shifting a 32-bit value is undefined, so zero is set directly.
                    if (e > 0)
                        v = e >= 16 ? 0 : v << e;
                    table[t][i] = static_cast<i16>(v & 0xFFFF);
                }
                shift[t] = static_cast<u32>(std::min(e >= 0 ? f : f - e, 15));
            }
            u32 leftEntry = 0;
            u32 lastPlane = 99;
            for (u32 k = 0; k < layout.size(); ++k) {
                const BlockInfo& b = layout[k];
                const u32 t = b.plane == 1 || b.plane == 2 ? 1 : 0;
                i16 block[64] = {};
                for (u32 i = 0; i < 64; ++i) {
                    const int c = s.blocks[mb][k][i];
                    // The product wraps to 16 bits before the shift, and the shift rounds down: -3
                    // times 3 is -9, which shifted by 1 gives -5.
                    block[zigzag[i]] =
                        static_cast<i16>(static_cast<i16>(c * table[t][i]) >> shift[t]);
                }
                // leftEntry is the plane's first overlap entry. It advances by two after a whole
                // plane and by one after a halved one, so with planes 1 and 2 halved, four planes
                // start at 0, 2, 3 and 4.
                if (b.plane != lastPlane) {
                    if (lastPlane != 99)
                        leftEntry += layout[k - 1].half ? 1 : 2;
                    lastPlane = b.plane;
                }
                if (t5) {
                    // Blocks side by side share the left entry of their row, stacked blocks the
                    // top entry of their column.
                    const u32 l = leftEntry + (b.half ? 0 : b.row);
                    const u32 tp = leftEntry + (b.half ? 0 : b.column);
                    tavikInverseLOT8x8(block, &left[l * 64], &top[(u * entries + tp) * 64]);
                } else {
                    ReferenceIDCT(block);
                }
                // In a difference frame the samples of every plane are signed changes; otherwise
                // planes 0 and 3 hold 0 to 255.
                const bool isSigned = difference || b.plane == 1 || b.plane == 2;
                auto clampValue = [&](int v) {
                    return isSigned ? std::clamp(v, -128, 127) : std::clamp(v, 0, 255);
                };
                if (b.half) {
                    const int ox = 16 * static_cast<int>(u) - (t5 ? 16 : 0);
                    const int oy = 16 * static_cast<int>(r) - (t5 ? 16 : 0);
                    for (int y = 0; y < 16; ++y)
                        for (int x = 0; x < 16; ++x)
                            if (ox + x >= 0 && oy + y >= 0)
                                planes[b.plane][(oy + y) * gw + ox + x] =
                                    clampValue(block[(y / 2) * 8 + x / 2]);
                } else {
                    // Beside halved planes, whose shift doubles to 16 pixels with their samples,
                    // the whole ones also move by 16, so both start a macroblock at the same
                    // pixel: for u = 1 that is 16 - 16 = 0.
                    const int shiftPixels = t5 ? (half ? 16 : 8) : 0;
                    const int ox =
                        16 * static_cast<int>(u) + 8 * static_cast<int>(b.column) - shiftPixels;
                    const int oy =
                        16 * static_cast<int>(r) + 8 * static_cast<int>(b.row) - shiftPixels;
                    for (int y = 0; y < 8; ++y)
                        for (int x = 0; x < 8; ++x)
                            if (ox + x >= 0 && oy + y >= 0)
                                planes[b.plane][(oy + y) * gw + ox + x] =
                                    clampValue(block[y * 8 + x]);
                }
            }
        }
    }
    // Conversion.
    const u32 bytes = s.Bytes();
    std::vector<u8> out(static_cast<std::size_t>(gw) * gh * bytes, 0);
    auto sat = [](int v) { return static_cast<u8>(std::clamp(v, 0, 255)); };
    for (u32 i = 0; i < gw * gh; ++i) {
        u8* o = &out[i * bytes];
        // The prediction must match this grid and its bytes a pixel; for other frames it is not
        // read.
        const u8* p = difference ? &prediction[i * bytes] : nullptr;
        const int y = planes[0][i];
        if (s.channels == 1) {
            o[0] = difference ? sat(p[0] + 2 * y) : static_cast<u8>(y);
            continue;
        }
        const int u = planes[1][i], v = planes[2][i];
        const int a = s.channels == 4 ? planes[3][i] : 0;
        if (!difference) {
            // With y = 100, u = 40 and v = -20 the bytes are 100 + 70 = 170, 100 - 0 = 100 and 100
            // - 30 = 70.
            o[0] = sat(y + ((7 * u) >> 2));
            o[1] = sat(y - ((3 * u + 6 * v) >> 3));
            o[2] = sat(y + ((3 * v) >> 1));
            o[3] = s.channels == 4 ? static_cast<u8>(a) : 0xFF;
        } else {
            // Differences are stored at half size, so they are doubled here, and the weights
            // double before the shift to keep the low bit: u = 1 adds 14 >> 2 = 3, whereas twice 7
            // >> 2 would add 2.
            o[0] = sat(p[0] + 2 * y + ((14 * u) >> 2));
            o[1] = sat(p[1] + 2 * y - ((6 * u + 12 * v) >> 3));
            o[2] = sat(p[2] + 2 * y + 3 * v);
            o[3] = s.channels == 4 ? sat(p[3] + 2 * a) : p[3];
        }
    }
    return out;
}

// The line writer of a destination applied to a decoded pixel.
inline void StorePixel(u8* d, u32 format, u32 depth, const u8* s) {
    const bool rev = (format & 0xFFFF) == 3;
    const bool alpha = format & 0x04000000;
    // Any other depth leaves the destination untouched.
    switch (depth) {
        case 8:
            d[0] = s[0];
            break;
        case 24:
            d[0] = s[rev ? 2 : 0];
            d[1] = s[1];
            d[2] = s[rev ? 0 : 2];
            break;
        case 32:
            d[0] = s[rev ? 2 : 0];
            d[1] = s[1];
            d[2] = s[rev ? 0 : 2];
            d[3] = alpha ? s[3] : 0xFF;
            break;
    }
}

}  // namespace image_test
