/*
 * Restores one block in place: symbols are scattered to their offsets, planes are added to one
 * another, then running sums go along the rows and down the columns. Each pass reads what the one
 * before left in the block, so their order is fixed. Two carries link neighbouring blocks:
 * leftColumn passes row ends to the right and previousRows passes bottom rows downwards, so blocks
 * must be restored after the neighbours they predict from.
 */
#include "raster/kernels/lossless_kernels.h"

#include <emmintrin.h>

#include <algorithm>
#include <cstring>

#include "base/system/processor.h"

namespace {

bool HasMmx() {
    return (vksGetEnabledProcessorType() & NBX_CPU_MMX) != 0;
}

// target[i] += source[i], sixteen bytes a step with MMX, then bytes.
void AddBytes(u8* target, const u8* source, std::size_t count) {
    // The tail loop goes on from the same i: with count 35, two wide steps cover 32 bytes and the
    // loop adds the last 3.
    std::size_t i = 0;
    if (HasMmx()) {
        for (; i + 16 <= count; i += 16) {
            const __m128i t = _mm_loadu_si128(reinterpret_cast<const __m128i*>(target + i));
            const __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source + i));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(target + i), _mm_add_epi8(t, s));
        }
    }
    for (; i < count; ++i)
        target[i] = static_cast<u8>(target[i] + source[i]);
}

// The planes named by the two low bits gain the base plane.
template <u32 Code>
void ColourOperation(TavikLosslessContext* context) {
    constexpr u32 kBaseCode = (Code >> 2) & 3;
    constexpr u32 kTargets = Code & 3;
    // Code 6 has base code 1 and target bits 2, so base is plane 0 and plane 2 gains it.
    if constexpr (kBaseCode == 0 || kTargets == 0) {
        (void)context;
    } else {
        constexpr u32 base = kBaseCode - 1;
        // The two other planes in order: the first gains the base with bit 0,
        // the second with bit 1.
        constexpr u32 first = base == 0 ? 1 : 0;
        constexpr u32 second = base == 2 ? 1 : 2;
        // Three planes are required even when the operation names only planes 0 and 1.
        if (context->planeCount < 3)
            return;
        const u32 p = context->planeSize;
        u8* planes = context->block;
        if (kTargets & 1)
            AddBytes(planes + first * p, planes + base * p, p);
        if (kTargets & 2)
            AddBytes(planes + second * p, planes + base * p, p);
    }
}

}  // namespace

const TavikColourOperation tavikColourOperations[16] = {
    &ColourOperation<0>,  &ColourOperation<1>,  &ColourOperation<2>,  &ColourOperation<3>,
    &ColourOperation<4>,  &ColourOperation<5>,  &ColourOperation<6>,  &ColourOperation<7>,
    &ColourOperation<8>,  &ColourOperation<9>,  &ColourOperation<10>, &ColourOperation<11>,
    &ColourOperation<12>, &ColourOperation<13>, &ColourOperation<14>, &ColourOperation<15>,
};

namespace {

void Dearrange(TavikLosslessContext* c, u32 table) {
    const u32* offsets = c->arrangement[table];
    const u64 size = u64{c->planeCount} * c->planeSize;
    for (u32 i = 0; i < c->symbolCount; ++i) {
        // Bytes that no offset names keep their old contents; where an offset occurs twice, the
        // later symbol wins.
        if (offsets[i] < size)
            c->block[offsets[i]] = c->symbols[i];
    }
}

// Rows are counted through all planes, so leftColumn needs an entry for each. With 250 on the
// left, coded bytes 10 and 5 become 4 and 9.
void Horizontal(TavikLosslessContext* c, u32 code, u32 rows) {
    const u32 w = c->blockWidth;
    for (u32 r = 0; r < rows; ++r) {
        u8* row = c->block + std::size_t{r} * w;
        if (code & kTavikHorizontalPrediction) {
            u8 s = c->leftColumn[r];
            for (u32 x = 0; x < w; ++x) {
                s = static_cast<u8>(s + row[x]);
                row[x] = s;
            }
            c->leftColumn[r] = s;
        } else if (w > 0) {
            // The carry is refreshed without prediction too, because the next block may predict
            // from it.
            c->leftColumn[r] = row[w - 1];
        }
    }
}

// Every row gains the one above it; row 0 gains the previous row.
void AddRowEight(u8* row, const u8* above, u32 w) {
    // Needs w to be a multiple of eight; otherwise the last store would run into the next row.
    for (u32 x = 0; x < w; x += 8) {
        const __m128i a = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(above + x));
        const __m128i r = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(row + x));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(row + x), _mm_add_epi8(a, r));
    }
}

void AddRowBytes(u8* row, const u8* above, u32 w) {
    for (u32 x = 0; x < w; ++x)
        row[x] = static_cast<u8>(row[x] + above[x]);
}

void Vertical(TavikLosslessContext* c, u8* previousRows) {
    const u32 w = c->blockWidth;
    // Eight bytes a step only where rows are whole multiples of eight.
    const bool eight = HasMmx() && w >= 8 && w % 8 == 0;
    for (u32 p = 0; p < c->planeCount; ++p) {
        u8* plane = c->block + std::size_t{p} * c->planeSize;
        u8* previous = previousRows + std::size_t{p} * w;
        // Rows go top down because each adds the already restored row above it.
        for (u32 y = 0; y < w; ++y) {
            u8* row = plane + std::size_t{y} * w;
            const u8* above = y == 0 ? previous : row - w;
            if (eight)
                AddRowEight(row, above, w);
            else
                AddRowBytes(row, above, w);
        }
        if (w > 0)
            std::memcpy(previous, plane + std::size_t{w - 1} * w, w);
    }
}

}  // namespace

void tavikRestoreLosslessBlock(TavikLosslessContext* context, u32 code, u32 rowCount,
                               u8* previousRows) {
    // The planes hold W rows each; a plane of other than W x W bytes has no
    // rows the passes could address.
    const u64 side = context->blockWidth;
    // Computed in 64 bits so that a large width cannot wrap round to a matching size.
    const bool square = side * side == context->planeSize;
    Dearrange(context, (code >> kTavikArrangementShift) & 3);
    tavikColourOperations[code & kTavikColourOperationMask](context);
    if (!square)
        return;
    const u32 rows = static_cast<u32>(std::min<u64>(rowCount, side * context->planeCount));
    // Must precede the vertical pass: leftColumn carries row ends before vertical sums are added,
    // and the next block continues from those values.
    Horizontal(context, code, rows);
    if (code & kTavikVerticalPrediction)
        Vertical(context, previousRows);
}
