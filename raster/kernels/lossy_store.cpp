// Packing the lossy kernels' blocks to bytes, assembling macroblocks and
// copying packed blocks into an image.
#include <emmintrin.h>

#include <algorithm>
#include <cstring>

#include "raster/kernels/kernel_paths.h"
#include "raster/kernels/lossy_kernels.h"

namespace TAVIK::Kernels {

namespace {

// One macroblock at four bytes a pixel is 1024 bytes, the distance a completed macroblock store
// moves c.output on.
constexpr std::size_t kMacroBlockBytes = 16 * 16 * 4;

using Packer = void (*)(const i16*, u8*);

// Both forms of a packer saturate to the same range and give the same bytes, so `fast` never
// alters the result here.
void PackBlock(const i16* source, u8* destination, bool isSigned, bool fast) {
    const Packer packer = isSigned ? (fast ? &tavikPackSignedBlockFast : &tavikPackSignedBlock)
                                   : (fast ? &tavikPackUnsignedBlockFast : &tavikPackUnsignedBlock);
    packer(source, destination);
}

// Packs the blocks of plane `plane` (count blocks from `first`) into the
// packed buffer at the same block positions.
// Blocks past the macroblock's count pack as zeros.
void PackPlane(LossyContext& c, u32 first, u32 count, bool isSigned, bool fast) {
    // The cap at kMostBlocks bounds the index into c.blocks even when the context holds a larger
    // count.
    const u32 present = std::min(c.blocksPerMacroBlock, kMostBlocks);
    for (u32 b = first; b < first + count; ++b) {
        if (b < present)
            PackBlock(c.blocks[b], c.packed + 64 * b, isSigned, fast);
        else
            std::memset(c.packed + 64 * b, 0, 64);
    }
}

// Writes 16 x 16 samples of four bytes: sample(plane, x, y) for every pixel,
// plane by plane in groups of four pixels (fast form) or pixel by pixel.
template <typename Sample>
void Assemble(u8* out, bool fast, Sample&& sample) {
    for (u32 y = 0; y < 16; ++y) {
        for (u32 x = 0; x < 16; ++x) {
            for (u32 p = 0; p < 4; ++p) {
                // For pixel x = 5, y = 1 and plane 2 the fast form gives 64 + 16 + 8 + 1 = 89, and
                // pixel order gives 64 + 20 + 2 = 86. The movie kernels read either layout back,
                // so both sides must choose by the same HasFastPath().
                const std::size_t at =
                    fast ? y * 64 + (x / 4) * 16 + p * 4 + x % 4 : y * 64 + x * 4 + p;
                out[at] = sample(p, x, y);
            }
        }
    }
}

// A sample of a plane held as four 8 x 8 blocks from `first`.
u8 FromSquare(const u8* packed, u32 first, u32 x, u32 y) {
    // With first = 4, x = 10, y = 3 the sample is in block 5, the upper right one, at byte 64 * 5
    // + 3 * 8 + 2 = 346.
    return packed[64 * (first + (y / 8) * 2 + x / 8) + (y % 8) * 8 + x % 8];
}

// The lapped filter builds each block from state left by its left and upper neighbours, so a
// macroblock in column 0 or row 0 has only primed that state and has no finished samples to store.
bool SkipsLappedEdge(const LossyContext& c, u32 x, u32 y) {
    return c.transformType == kTransformLapped && (x == 0 || y == 0);
}

// Halves round up, as _mm_avg_epu8 does: 3 and 4 give 4.
u8 Average(u32 a, u32 b) {
    return static_cast<u8>((a + b + 1) >> 1);
}

// An 8 x 8 chroma block made 16 x 16: averaged (biased by 128 around the
// averages) or each sample repeated over a 2 x 2 square.
void EnlargeChroma(const u8* block, bool averaged, u8 out[256]) {
    if (!averaged) {
        for (u32 y = 0; y < 16; ++y)
            for (u32 x = 0; x < 16; ++x)
                out[y * 16 + x] = block[(y / 2) * 8 + x / 2];
        return;
    }
    u8 wide[8][16];
    for (u32 k = 0; k < 8; ++k) {
        for (u32 i = 0; i < 8; ++i) {
            // The bias maps signed bytes to 0..255 in order, so that an unsigned average is right.
            // Samples -1 and 1 become 127 and 129, average to 128 and return to 0; averaged as raw
            // bytes 255 and 1 they would give -128.
            const u32 c = static_cast<u8>(block[k * 8 + i] + 128);
            // The first sample of a row has no left neighbour and is averaged with itself, which
            // keeps the read inside the row.
            const u32 before = static_cast<u8>(block[k * 8 + (i == 0 ? 0 : i - 1)] + 128);
            wide[k][2 * i] = static_cast<u8>(c);
            wide[k][2 * i + 1] = Average(c, before);
        }
    }
    for (u32 k = 0; k < 8; ++k) {
        // The last row has no row below, so it stands in for its own neighbour and output row 15
        // repeats row 14.
        const u8* below = wide[k == 7 ? 7 : k + 1];
        for (u32 x = 0; x < 16; ++x) {
            out[(2 * k) * 16 + x] = static_cast<u8>(wide[k][x] - 128);
            out[(2 * k + 1) * 16 + x] = static_cast<u8>(Average(wide[k][x], below[x]) - 128);
        }
    }
}

// x and y count 8 x 8 blocks, not pixels, and channel is a byte offset added at the end. The casts
// widen before multiplying, so large images do not wrap the offset at 32 bits.
u8* BlockTarget(const LossyContext& c, u32 x, u32 y, u32 channel) {
    return c.imageBase + static_cast<std::ptrdiff_t>(y) * 8 * c.linePitch +
           static_cast<std::ptrdiff_t>(x) * 8 * c.pixelBytes + channel;
}

}  // namespace

// Adding 128, clamping to 0..255 and taking 128 off again is a clamp to -128..127, stored as a
// two's complement byte: 200 becomes 127 and -200 becomes -128.
void tavikPackSignedBlock(const i16* source, u8* destination) {
    for (int i = 0; i < 64; ++i)
        destination[i] = static_cast<u8>(std::clamp(source[i] + 128, 0, 255) - 128);
}

void tavikPackUnsignedBlock(const i16* source, u8* destination) {
    for (int i = 0; i < 64; ++i)
        destination[i] = static_cast<u8>(std::clamp<i32>(source[i], 0, 255));
}

// _mm_packs_epi16 saturates to -128..127 just as the scalar form does. Each pass turns two
// registers of eight values into 16 bytes, and the unaligned loads and stores put no alignment
// rule on the buffers.
void tavikPackSignedBlockFast(const i16* source, u8* destination) {
    for (int i = 0; i < 64; i += 16) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source + i));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source + i + 8));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(destination + i), _mm_packs_epi16(a, b));
    }
}

void tavikPackUnsignedBlockFast(const i16* source, u8* destination) {
    for (int i = 0; i < 64; i += 16) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source + i));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source + i + 8));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(destination + i), _mm_packus_epi16(a, b));
    }
}

// The blocks lie in plane order, four to a plane: 0-3 first plane, 4-7 and 8-11 chroma, 12-15
// alpha. That is why plane p starts at block 4 * p. Chroma is packed signed whatever the flags
// say.
void tavikStoreMacroBlock444(LossyContext* context, u32 x, u32 y, u32 flags) {
    LossyContext& c = *context;
    // Returning before c.output moves means that a skipped macroblock leaves no gap in the output
    // row.
    if (SkipsLappedEdge(c, x, y))
        return;
    const bool fast = HasFastPath();
    const bool signedLuma = (flags & kStoreSignedLuma) != 0;
    const bool alpha = c.planeCount == 4;
    PackPlane(c, 0, 4, signedLuma, fast);
    PackPlane(c, 4, 8, true, fast);
    if (alpha)
        PackPlane(c, 12, 4, signedLuma, fast);
    Assemble(c.output, fast, [&](u32 p, u32 px, u32 py) -> u8 {
        return p == 3 && !alpha ? 0 : FromSquare(c.packed, 4 * p, px, py);
    });
    c.output += kMacroBlockBytes;
}

// Here each chroma plane is a single block, 4 and 5, so alpha starts at block 6. Chroma is
// enlarged to 16 x 16 first, which lets Assemble address all planes by the same pixel coordinates.
void tavikStoreMacroBlock420(LossyContext* context, u32 x, u32 y, u32 flags) {
    LossyContext& c = *context;
    if (SkipsLappedEdge(c, x, y))
        return;
    const bool fast = HasFastPath();
    const bool signedLuma = (flags & kStoreSignedLuma) != 0;
    const bool alpha = c.planeCount == 4;
    PackPlane(c, 0, 4, signedLuma, fast);
    PackPlane(c, 4, 2, true, fast);
    if (alpha)
        PackPlane(c, 6, 4, signedLuma, fast);
    // Smoothing needs SSE and a full decode; with kDecodeLowFrequencies set the chroma samples are
    // simply repeated.
    const bool averaged = HasSse() && !(c.decodeFlags & kDecodeLowFrequencies);
    u8 chroma[2][256];
    EnlargeChroma(c.packed + 64 * 4, averaged, chroma[0]);
    EnlargeChroma(c.packed + 64 * 5, averaged, chroma[1]);
    Assemble(c.output, fast, [&](u32 p, u32 px, u32 py) -> u8 {
        switch (p) {
            case 0:
                return FromSquare(c.packed, 0, px, py);
            case 1:
            case 2:
                return chroma[p - 1][py * 16 + px];
            default:
                return alpha ? FromSquare(c.packed, 6, px, py) : 0;
        }
    });
    c.output += kMacroBlockBytes;
}

// Only the first 64 bytes of c.packed are read, so the caller must have the wanted block there.
// One call fills one channel, stepping a whole pixel between samples and leaving the other
// channels alone.
void tavikStoreBlock(LossyContext* context, u32 x, u32 y, u32 channel) {
    const LossyContext& c = *context;
    u8* to = BlockTarget(c, x, y, channel);
    for (u32 r = 0; r < 8; ++r)
        for (u32 i = 0; i < 8; ++i)
            to[r * c.linePitch + i * c.pixelBytes] = c.packed[r * 8 + i];
}

// Four neighbouring samples stay together, and the next four start four pixels on. With 4-byte
// pixels and a channel of 4 * plane this is the layout of Assemble's fast form.
void tavikStoreBlockGroups(LossyContext* context, u32 x, u32 y, u32 channel) {
    const LossyContext& c = *context;
    u8* to = BlockTarget(c, x, y, channel);
    for (u32 r = 0; r < 8; ++r) {
        std::memcpy(to + r * c.linePitch, c.packed + r * 8, 4);
        std::memcpy(to + r * c.linePitch + 4 * c.pixelBytes, c.packed + r * 8 + 4, 4);
    }
}

// The target is still counted in units of 8 pixels although 16 x 16 are written, so neighbouring
// doubled blocks lie two units apart.
void tavikStoreBlockDoubled(LossyContext* context, u32 x, u32 y, u32 channel) {
    const LossyContext& c = *context;
    u8* to = BlockTarget(c, x, y, channel);
    for (u32 r = 0; r < 16; ++r)
        for (u32 i = 0; i < 16; ++i)
            to[r * c.linePitch + i * c.pixelBytes] = c.packed[(r / 2) * 8 + i / 2];
}

void tavikStoreBlockDoubledGroups(LossyContext* context, u32 x, u32 y, u32 channel) {
    const LossyContext& c = *context;
    u8* to = BlockTarget(c, x, y, channel);
    for (u32 r = 0; r < 16; ++r) {
        const u8* from = c.packed + (r / 2) * 8;
        for (u32 g = 0; g < 4; ++g) {
            // Each group covers two source samples: g = 1 holds samples 2, 2, 3, 3 and, with
            // 4-byte pixels, lands 16 bytes into the row.
            const u8 group[4] = {from[2 * g], from[2 * g], from[2 * g + 1], from[2 * g + 1]};
            std::memcpy(to + r * c.linePitch + g * 4 * c.pixelBytes, group, 4);
        }
    }
}

}  // namespace TAVIK::Kernels
