// Difference frames: the reference images, the prediction entries built
// from the macroblock types and motion vectors, and motion compensation
// with half-pel modes. Averages round up, as the SSE2 byte average does.
#include <emmintrin.h>

#include <cstdlib>
#include <cstring>

#include "codec/image/lossy_kernels.h"

namespace TAVIK {

namespace {

using ImageView = ZGLImageDecoder::ImageView;
using PredictionEntry = ZGLImageDecoder::PredictionEntry;

// For byte inputs the sum is at most 511 before the shift, so the result fits a byte.
inline u8 Average(u32 a, u32 b) {
    return static_cast<u8>((a + b + 1) >> 1);
}

// Unaligned, because a motion vector can start an area at any pixel.
inline __m128i Load(const u8* p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

// The 16 x 16 area of a source whose area lies inside its reference.
void FetchDirect(u8* out, u32 rowBytes, const u8* source, std::ptrdiff_t pitch, u32 bytes,
                 u32 mode) {
    for (u32 y = 0; y < 16; ++y, out += rowBytes) {
        const u8* r0 = source + static_cast<std::ptrdiff_t>(y) * pitch;
        // Formed in every mode but read only in modes 2 and 3, so modes 0 and 1 need just the 16
        // lines of the area itself.
        const u8* r1 = r0 + pitch;
        // rowBytes is 16 times the pixel size, so the 16-byte steps cover a line exactly. An
        // offset of one pixel is bytes, whatever that size is; modes 1 and 3 therefore read one
        // pixel past the area on the right.
        for (u32 off = 0; off < rowBytes; off += 16) {
            __m128i v;
            switch (mode) {
                case 0:
                    v = Load(r0 + off);
                    break;
                case 1:
                    v = _mm_avg_epu8(Load(r0 + off), Load(r0 + off + bytes));
                    break;
                case 2:
                    v = _mm_avg_epu8(Load(r0 + off), Load(r1 + off));
                    break;
                default:
                    v = _mm_avg_epu8(_mm_avg_epu8(Load(r0 + off), Load(r1 + off)),
                                     _mm_avg_epu8(Load(r0 + off + bytes), Load(r1 + off + bytes)));
                    break;
            }
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + off), v);
        }
    }
}

// The same for an area that reaches outside its reference: every pixel
// read is the nearest one inside.
void FetchClamped(u8* out, u32 rowBytes, const ImageView& ref, i32 x0, i32 y0, u32 bytes,
                  u32 mode) {
    // Clamps both coordinates before reading: in a reference 100 pixels wide, x = 103 reads pixel
    // 99 and x = -2 reads pixel 0. The reference must have at least one pixel.
    auto at = [&](i32 x, i32 y, u32 b) -> u32 {
        x = x < 0 ? 0 : (x >= ref.width ? ref.width - 1 : x);
        y = y < 0 ? 0 : (y >= ref.height ? ref.height - 1 : y);
        return ref.pixels[static_cast<std::ptrdiff_t>(y) * ref.linePitch +
                          static_cast<std::ptrdiff_t>(x) * bytes + b];
    };
    for (i32 y = 0; y < 16; ++y, out += rowBytes) {
        for (i32 x = 0; x < 16; ++x) {
            for (u32 b = 0; b < bytes; ++b) {
                const i32 px = x0 + x, py = y0 + y;
                u8 v;
                // The modes and the nesting of the averages match FetchDirect, so a macroblock
                // predicts the same bytes whichever of the two fetches it.
                switch (mode) {
                    case 0:
                        v = static_cast<u8>(at(px, py, b));
                        break;
                    case 1:
                        v = Average(at(px, py, b), at(px + 1, py, b));
                        break;
                    case 2:
                        v = Average(at(px, py, b), at(px, py + 1, b));
                        break;
                    default:
                        v = Average(Average(at(px, py, b), at(px, py + 1, b)),
                                    Average(at(px + 1, py, b), at(px + 1, py + 1, b)));
                        break;
                }
                out[x * bytes + b] = v;
            }
        }
    }
}

}  // namespace

namespace lossy {

// Fetches each present source into a work area, copies the first to the target and averages the
// second into it. A present entry with a null source is fetched by its x and y with clamping;
// otherwise only the pitch and channel order of the reference are used. The work area has room for
// 64 bytes a line, so bytes may be at most 4.
void PredictMacroblock(u8* target, std::size_t stride, u32 bytes, const PredictionEntry& entry,
                       const ImageView references[2]) {
    const u32 rowBytes = 16 * bytes;
    alignas(16) u8 area[16 * 64];
    bool filled = false;
    for (u32 s = 0; s < 2; ++s) {
        if (!entry.present[s])
            continue;
        const ImageView& ref = references[s];
        if (entry.source[s])
            FetchDirect(area, rowBytes, entry.source[s], ref.linePitch, bytes, entry.mode[s]);
        else
            FetchClamped(area, rowBytes, ref, entry.x[s], entry.y[s], bytes, entry.mode[s]);
        // Swapped before blending, so that two references with different channel orders are
        // averaged channel by channel.
        if (ref.reversed && bytes == 4) {
            for (u32 i = 0; i < 16 * rowBytes; i += 4) {
                const u8 t = area[i];
                area[i] = area[i + 2];
                area[i + 2] = t;
            }
        }
        for (u32 y = 0; y < 16; ++y) {
            u8* to = target + y * stride;
            const u8* from = area + y * rowBytes;
            if (!filled) {
                std::memcpy(to, from, rowBytes);
                continue;
            }
            for (u32 off = 0; off < rowBytes; off += 16)
                _mm_storeu_si128(reinterpret_cast<__m128i*>(to + off),
                                 _mm_avg_epu8(Load(to + off), Load(from + off)));
        }
        // Set after all 16 lines, so one source is either copied whole or averaged whole.
        filled = true;
    }
    // With no source the target is cleared, so nothing it held before can show through.
    if (!filled) {
        for (u32 y = 0; y < 16; ++y)
            std::memset(target + y * stride, 0, rowBytes);
    }
}

}  // namespace lossy

// Fills both views and returns false when a given reference does not fit the decoder's pixel size
// or the copy cannot be made. A reference that was not given keeps null pixels, which
// BuildPredictions tests; for the first one the copy of the destination steps in, even when a
// second was given.
bool ZGLImageDecoder::PrepareReferences(const ZGLImageBufferInfo& destination, const Output& out,
                                        u32 flags, ImageView references[2]) {
    // Three-channel images are predicted in four-byte pixels.
    const u32 bytes = channels_ == 3 ? 4 : channels_;
    for (u32 s = 0; s < 2; ++s) {
        references[s] = ImageView();
        const ImageView& given = references_[s];
        if (!given.info || !given.pixels)
            continue;
        Output view;
        if (!MakeOutput(*given.info, given.pixels, flags, &view) ||
            !OutputHolds(view, view.width, view.height, bytes, bytes) ||
            view.pixelPitch != static_cast<i32>(bytes))
            return false;
        ImageView& ref = references[s];
        ref.info = given.info;
        ref.pixels = view.pixels;
        ref.linePitch = view.linePitch;
        ref.width = view.width;
        ref.height = view.height;
        ref.reversed = (given.info->format & formatTypeMask) == formatBGR;
    }
    if (references[0].pixels)
        return true;

    // No first reference: the frame predicts from what the destination
    // holds now. A copy taken before any row is written keeps the frame
    // from reading its own new rows (and lets rows run in parallel).
    if (out.pixelPitch != static_cast<i32>(bytes))
        return false;
    // A signed 8-bit vector in half pixels moves an area by -64 to 63 pixels. With 10 macroblocks
    // across, the last starts at 144 and reads at most 144 + 63 + 16 + 1 = 224 pixels, inside the
    // limit of 256.
    const i64 reach = static_cast<i64>(ImageAcross()) * 16 + 96;  // vectors reach 64 pixels out
    const i64 reachDown = static_cast<i64>(ImageDown()) * 16 + 96;
    const i32 width = static_cast<i32>(out.width < reach ? out.width : reach);
    const i32 height = static_cast<i32>(out.height < reachDown ? out.height : reachDown);
    const u64 lineBytes = static_cast<u64>(width) * bytes;
    // The product is formed in 64 bits and checked before it is narrowed to the array's 32-bit
    // length.
    if (lineBytes * height > SSystem::kMaxArrayLength ||
        !previousFrame_.SetLength(static_cast<u32>(lineBytes * height)))
        return false;
    // Lines are packed without padding, so the copy's pitch is lineBytes and not that of the
    // output.
    for (i32 y = 0; y < height; ++y)
        std::memcpy(previousFrame_.GetData() + y * lineBytes, out.pixels + y * out.linePitch,
                    lineBytes);
    ImageView& ref = references[0];
    ref.info = &destination;
    ref.pixels = previousFrame_.GetData();
    ref.linePitch = static_cast<std::ptrdiff_t>(lineBytes);
    ref.width = width;
    ref.height = height;
    ref.reversed = (destination.format & formatTypeMask) == formatBGR;
    return true;
}

// Sums the vector differences in place, so it must run once per set of decoded vectors: a second
// run would add them up again. It then writes one entry per macroblock, which PredictRow reads.
void ZGLImageDecoder::BuildPredictions(const ImageView references[2], const Output& out, u32) {
    const u32 across = ImageAcross(), down = ImageDown();
    const u32 bytes = channels_ == 3 ? 4 : channels_;
    u8* vectors = motionVectors_.GetData();
    const u8* types = macroblockTypes_.GetData();
    // The vectors are coded as differences: down the columns, then along
    // the rows (8-bit sums).
    for (u32 r = 1; r < down; ++r)
        for (u32 i = 0; i < across * 4; ++i)
            vectors[r * across * 4 + i] =
                static_cast<u8>(vectors[r * across * 4 + i] + vectors[(r - 1) * across * 4 + i]);
    // The sums wrap at 256, which is how negative steps work: bytes 10, 250 and 3 along a row
    // become 10, 4 and 7.
    for (u32 r = 0; r < down; ++r)
        for (u32 u = 1; u < across; ++u)
            for (u32 k = 0; k < 4; ++k)
                vectors[(r * across + u) * 4 + k] = static_cast<u8>(
                    vectors[(r * across + u) * 4 + k] + vectors[(r * across + u - 1) * 4 + k]);

    PredictionEntry* entries = predictions_.GetData();
    for (u32 r = 0; r < down; ++r) {
        for (u32 u = 0; u < across; ++u) {
            PredictionEntry& e = entries[r * across + u];
            // Clears what an earlier frame left, so sources not set below count as absent.
            e = PredictionEntry();
            const u8 type = types[r * across + u];
            // Four signed bytes a macroblock: x and y for the first reference, then x and y for
            // the second.
            const i8* v = reinterpret_cast<const i8*>(vectors + (r * across + u) * 4);
            auto set = [&](u32 s, i32 dx, i32 dy) {
                const ImageView& ref = references[s];
                // The shift rounds down and the low bit becomes the half-pixel mode, also for
                // negative vectors: in column 2, dx = -3 gives x = 32 - 2 = 30 and mode 1, the
                // average of pixels 30 and 31.
                i32 x = static_cast<i32>(16 * u) + (dx >> 1);
                i32 y = static_cast<i32>(16 * r) + (dy >> 1);
                u32 mode = static_cast<u32>((dx & 1) | ((dy & 1) << 1));
                // An area that leaves the output falls back to the macroblock's own position
                // without a half-pixel shift. With an output 40 pixels wide, column 2 ends at 48
                // and so takes this path for any vector.
                if (x < 0 || y < 0 || x + 16 > out.width || y + 16 > out.height) {
                    x = static_cast<i32>(16 * u);
                    y = static_cast<i32>(16 * r);
                    mode = 0;
                }
                e.present[s] = 1;
                e.mode[s] = mode;
                e.x[s] = x;
                e.y[s] = y;
                // Counts the extra column or line that the half-pixel modes read. If it does not
                // fit the reference, the null source sends PredictMacroblock to the clamped fetch.
                const bool inside = x + 16 + static_cast<i32>(mode & 1) <= ref.width &&
                                    y + 16 + static_cast<i32>(mode >> 1) <= ref.height;
                e.source[s] = inside ? ref.pixels + static_cast<std::ptrdiff_t>(y) * ref.linePitch +
                                           static_cast<std::ptrdiff_t>(x) * bytes
                                     : nullptr;
            };
            // Type 1 uses the first reference, 255 the second and 2 both; other types leave the
            // entry empty, which predicts zero. A type 2 macroblock without a second reference is
            // predicted from the first alone.
            if ((type == 1 || type == 2) && references[0].pixels)
                set(0, v[0], v[1]);
            if ((type == 2 || type == 255) && references[1].pixels)
                set(1, v[2], v[3]);
        }
    }
}

// entries points at the first entry of this row, and second at its first line. The grid's pixel
// size must be the one BuildPredictions used for its source pointers.
void ZGLImageDecoder::PredictRow(u8* second, const LossyGrid& grid, const PredictionEntry* entries,
                                 const ImageView references[2]) const {
    const u32 across = ImageAcross();
    for (u32 u = 0; u < across; ++u)
        lossy::PredictMacroblock(second + u * 16 * grid.bytesPerPixel, grid.stride,
                                 grid.bytesPerPixel, entries[u], references);
}

}  // namespace TAVIK
