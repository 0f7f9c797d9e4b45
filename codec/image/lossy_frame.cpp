// The lossy frame (transformations 1 and 5): header, quantisation
// parameters, macroblock scales, side data of difference frames, then the
// macroblock rows, reconstructed on the calling thread or, for
// transformation 1, on several workers while the caller's thread decodes
// the entropy-coded rows in order.
#include <cstdlib>
#include <cstring>

#include "codec/image/lossy_kernels.h"
#include "codec/transform/transform_idct.h"
#include "runtime/thread/procedure_parallel.h"

namespace TAVIK {

namespace {

// Whether a lossy line writer can take the frame's pixels: colour
// destinations need the colour planes, alpha formats the alpha plane too,
// and the 8-bit writer, which copies one byte a pixel, a grey frame (a
// colour frame's pixels are 4 bytes each).
bool WriterFits(u32 format, u32 depth, u32 channels) {
    if (depth == 8)
        return channels == 1;
    if (depth == 32 && (format & formatFlagAlpha))
        return channels == 4;
    return channels >= 3;
}

}  // namespace

// Rows handed out in order under the procedure's lock; each worker record
// reconstructs the rows it claimed.
class ZGLImageDecoder::DecodeLossyLineProc : public SSystem::SParallelProcedure {
public:
    DecodeLossyLineProc(const ZGLImageDecoder& decoder, const LossyGrid& grid, const Output& out,
                        u32 flags, StoreFunction store, const ImageView* references)
        : decoder_(decoder),
          grid_(grid),
          out_(out),
          flags_(flags),
          store_(store),
          references_(references) {}

    // Coded rows can only be read one after another, so the entropy decoding happens here, into
    // the worker's own symbol buffer. The costly reconstruction is left to DoWork, which can
    // overlap with other rows.
    [[nodiscard]] bool NextWork(void* parameter) override {
        if (failed_ || nextRow_ >= grid_.down)
            return false;
        LineWorkArea* area = static_cast<LineWorkArea*>(parameter);
        // The decoder is held const because several workers use it at once. The Huffman context is
        // the one part changed here, and just inside this locked step.
        ZGLHuffmanDecodeContext& huffman = const_cast<ZGLImageDecoder&>(decoder_).huffman_;
        if (huffman.DecodeBytes(area->symbols.GetData(), grid_.rowSymbols) < grid_.rowSymbols) {
            // The flag stays set, so a later call by another worker stops before reading on from a
            // broken position.
            failed_ = true;  // the frame fails, as on the calling thread
            return false;
        }
        const u32 row = nextRow_++;
        area->row = row;
        // Two scales a macroblock, luminance then colour, laid out row after row.
        area->scales =
            reinterpret_cast<const i8*>(decoder_.scales_.GetData()) + row * grid_.across * 2;
        // Rows of 16 lines do not overlap, so workers can write to the destination at the same
        // time.
        area->destination = out_.pixels + static_cast<std::ptrdiff_t>(16 * row) * out_.linePitch;
        area->predictions = decoder_.predictions_.GetData() + row * decoder_.ImageAcross();
        return true;
    }

    void DoWork(void* parameter) override {
        decoder_.ReconstructRow(static_cast<LineWorkArea*>(parameter), grid_, out_, flags_, store_,
                                references_);
    }

    bool Failed() const { return failed_; }

private:
    const ZGLImageDecoder& decoder_;
    const LossyGrid& grid_;
    const Output& out_;
    const u32 flags_;
    const StoreFunction store_;
    const ImageView* references_;
    // This count and the failure flag are changed in NextWork alone, so the lock covers them.
    // DecodeLossy asks Failed once Execute has returned.
    u32 nextRow_ = 0;
    bool failed_ = false;
};

void ZGLImageDecoder::DecodeMacroblocks(LineWorkArea* area, const LossyGrid& grid,
                                        bool difference) const {
    // Transformation 1 only: the work image is one macroblock row tall.
    const u32 bytes = grid.bytesPerPixel;
    u8* first = area->First();
    i16* blocks = area->blocks;
    for (u32 u = 0; u < grid.across; ++u) {
        // Scales may differ between neighbouring macroblocks, so the table is rebuilt for each
        // one.
        lossy::BuildDequantTable(quantParams_.GetData(), area->scales[2 * u],
                                 area->scales[2 * u + 1], &area->table);
        // A macroblock has 64 symbols a block, so with 12 blocks macroblock u starts at 768 * u.
        // The true turns on prediction of the first coefficients within a plane.
        lossy::DequantizeMacroblock(area->symbols.GetData() + u * grid.blockCount * 64, grid.plan,
                                    grid.blockCount, area->table, true, blocks);
        for (u32 k = 0; k < grid.blockCount; ++k) {
            const lossy::BlockPlan& p = grid.plan[k];
            i16* block = blocks + 64 * k;
            tavikInverseDCT8x8(block);
            // Positions count in 8-pixel blocks, two a macroblock. The last argument of PlaceBlock
            // marks signed samples: the colour planes, and all planes of a difference frame. It
            // has to match how ConvertLines loads the same bytes.
            if (p.half)
                lossy::PlaceHalfBlock(block, first, grid.stride, bytes, static_cast<i32>(2 * u), 0,
                                      p.plane);
            else
                lossy::PlaceBlock(block, first, grid.stride, bytes,
                                  static_cast<i32>(2 * u + p.column), p.row, p.plane,
                                  difference || p.plane == 1 || p.plane == 2);
        }
    }
}

// Unlike DecodeMacroblocks this changes decoder state, the left and top overlaps, so rows must be
// decoded in order on one thread. Nothing is converted or stored here.
void ZGLImageDecoder::DecodeOverlappedRow(LineWorkArea* area, const LossyGrid& grid, u32 flags) {
    const u32 bytes = grid.bytesPerPixel;
    const bool difference = (flags & kFlagDifference) != 0;
    const bool half = info_.samplingFlags == TVQImageInfo::kSamplingHalf && channels_ >= 3;
    // Finished samples lie up and left of the block just decoded. With half-sampled colour the
    // shift is a whole macroblock for every plane, so that luminance and colour stay aligned.
    const i32 shift = half ? 2 : 1;  // blocks up and left
    const i32 row = static_cast<i32>(area->row);
    u8* first = area->First();
    i16* blocks = area->blocks;
    i16* left = leftOverlap_.GetData();
    // Nothing lies to the left of the first macroblock, so each row starts from zero. The top
    // overlap must survive between rows and is cleared once a frame by DecodeLappedFrame.
    std::memset(left, 0, leftOverlap_.GetLength() * sizeof(i16));
    for (u32 u = 0; u < grid.across; ++u) {
        lossy::BuildDequantTable(quantParams_.GetData(), area->scales[2 * u],
                                 area->scales[2 * u + 1], &area->table);
        // The false means first coefficients are taken as coded, without the prediction
        // DecodeMacroblocks uses.
        lossy::DequantizeMacroblock(area->symbols.GetData() + u * grid.blockCount * 64, grid.plan,
                                    grid.blockCount, area->table, false, blocks);
        i16* top = topOverlap_.GetData() + u * samples_ * 2;
        for (u32 k = 0; k < grid.blockCount; ++k) {
            const lossy::BlockPlan& p = grid.plan[k];
            i16* block = blocks + 64 * k;
            // Within a frame only this call can fill the overlaps after they are cleared, so
            // blocks must run in plan order, left to right and from the top row down.
            tavikInverseLOT8x8(block, left + 64 * p.leftEntry, top + 64 * p.topEntry);
            // Signed, because the shift moves the first blocks outside the image: macroblock 0,
            // column 0 goes to block column -1, or -2 with half sampling.
            const i32 bu = static_cast<i32>(2 * u);
            if (p.half) {
                lossy::PlaceHalfBlock(block, first, grid.stride, bytes, bu - 2, 2 * row - 2,
                                      p.plane);
            } else {
                const bool isSigned = difference || p.plane == 1 || p.plane == 2;
                lossy::PlaceBlock(block, first, grid.stride, bytes, bu + p.column - shift,
                                  2 * row + p.row - shift, p.plane, isSigned);
            }
        }
    }
}

// Takes one row from symbols to destination pixels. The area's symbols, row, scales and
// destination must be set first, and its predictions too for a difference frame; NextWork and
// DecodeRowsInTurn both do this.
void ZGLImageDecoder::ReconstructRow(LineWorkArea* area, const LossyGrid& grid, const Output& out,
                                     u32 flags, StoreFunction store,
                                     const ImageView references[2]) const {
    const bool difference = (flags & kFlagDifference) != 0;
    DecodeMacroblocks(area, grid, difference);
    // The prediction has to be in the second half before ConvertLines runs, because the conversion
    // of a difference frame adds to what it finds there.
    if (difference)
        PredictRow(area->Second(), grid, area->predictions, references);
    lossy::ConvertLines(area->First(), area->Second(), grid.stride, grid.across * 16, 16, channels_,
                        difference);
    // The last row is cut to the picture: at height 40, row 2 has 40 - 32 = 8 lines left.
    const i64 linesLeft = static_cast<i64>(out.height) - 16 * static_cast<i64>(area->row);
    const u32 lines = static_cast<u32>(linesLeft < 16 ? linesLeft : 16);
    // The work image is a whole number of macroblocks wide, so the store takes the smaller of it
    // and the output width.
    const i64 gridWidth = static_cast<i64>(ImageAcross()) * 16;
    const u32 width = static_cast<u32>(out.width < gridWidth ? out.width : gridWidth);
    store(area->destination, out.linePitch, area->Second(), grid.stride, width, lines);
}

bool ZGLImageDecoder::ReadLossyTables(const LossyGrid& grid) {
    // The stream order is fixed: 128 quantisation parameters in Huffman code, 64 for each of the
    // two tables, then the scales in gamma code.
    tree_->Initialize();
    if (!ResetHuffman(0))
        return false;
    u8* params = quantParams_.GetData();
    for (u32 i = 0; i < 128; ++i) {
        const u32 symbol = huffman_.DecodeSymbol(tree_);
        if (symbol == ZGLHuffmanDecodeContext::kEnd)
            return false;
        params[i] = static_cast<u8>(symbol);
    }
    gamma_.Initialize();
    // Counts macroblocks of the frame's own grid, since those are what the row decoders index.
    const u32 scaleCount = grid.across * grid.down * 2;
    return gamma_.DecodeBytes(reinterpret_cast<i8*>(scales_.GetData()), scaleCount) >= scaleCount;
}

bool ZGLImageDecoder::ReadMacroblockData(bool coded, bool difference) {
    // Types and vectors belong to the image's macroblocks, not to the grid's, which for a lapped
    // frame is taller.
    const u32 macroblocks = ImageAcross() * ImageDown();
    if (coded) {
        gamma_.Initialize();
        if (gamma_.DecodeBytes(reinterpret_cast<i8*>(macroblockTypes_.GetData()), macroblocks) <
            macroblocks)
            return false;
        // Types and vectors are two separate gamma runs, so the coder starts afresh for the
        // second, which has four bytes a macroblock.
        gamma_.Initialize();
        return gamma_.DecodeBytes(reinterpret_cast<i8*>(motionVectors_.GetData()),
                                  4 * macroblocks) >= 4 * macroblocks;
    }
    if (difference) {
        // A difference frame without side data gets type 1 and zero vectors throughout, so
        // BuildPredictions never works from an earlier frame's values. A key frame leaves both
        // arrays alone, as no predictions are built for it.
        std::memset(macroblockTypes_.GetData(), 1, macroblocks);
        std::memset(motionVectors_.GetData(), 0, 4 * macroblocks);
    }
    return true;
}

// A row's output is completed by the row after it, so the whole frame is decoded into the work
// image before prediction, conversion and storing. Returns 0, 1 on a short read, or the callback's
// stop value.
int ZGLImageDecoder::DecodeLappedFrame(const LossyGrid& grid, const Output& out, u32 flags,
                                       StoreFunction store, const ImageView references[2],
                                       u32 width) {
    const bool difference = (flags & kFlagDifference) != 0;
    const u32 across = ImageAcross(), down = ImageDown();
    LineWorkArea* area = mainArea_;
    // Overlaps and work image start from zero, so nothing of the previous frame reaches the first
    // rows.
    std::memset(topOverlap_.GetData(), 0, topOverlap_.GetLength() * sizeof(i16));
    std::memset(area->halves.GetData(), 0, area->halves.GetLength());
    for (u32 r = 0; r < grid.down; ++r) {
        if (huffman_.DecodeBytes(area->symbols.GetData(), grid.rowSymbols) < grid.rowSymbols)
            return 1;
        area->row = r;
        area->scales = reinterpret_cast<const i8*>(scales_.GetData()) + r * grid.across * 2;
        DecodeOverlappedRow(area, grid, flags);
    }
    if (difference) {
        for (u32 r = 0; r < down; ++r)
            PredictRow(area->Second() + r * 16 * grid.stride, grid,
                       predictions_.GetData() + r * across, references);
    }
    // The last grid row serves to finish the lines above it, so one macroblock row fewer is
    // converted than was decoded.
    lossy::ConvertLines(area->First(), area->Second(), grid.stride, grid.across * 16,
                        16 * (grid.down - 1), channels_, difference);
    const i64 lines = out.height < 16 * static_cast<i64>(down) ? out.height : 16 * down;
    store(out.pixels, out.linePitch, area->Second(), grid.stride, width, static_cast<u32>(lines));
    // Rows are reported after the whole picture is stored, so a stop here leaves complete pixels.
    // With 40 lines the heights are 16, 16 and 8.
    for (u32 r = 0; 16 * static_cast<i64>(r) < lines; ++r) {
        const i64 left = lines - 16 * static_cast<i64>(r);
        const Rect rect = {0, static_cast<i32>(16 * r), static_cast<i32>(width),
                           static_cast<i32>(left < 16 ? left : 16)};
        if (const int stop = OnDecodedBlock(rect))
            return stop;
    }
    return 0;
}

// Does the work of NextWork and DoWork for each row on the calling thread, with one work area, and
// reports a row as soon as it is stored.
int ZGLImageDecoder::DecodeRowsInTurn(const LossyGrid& grid, const Output& out, u32 flags,
                                      StoreFunction store, const ImageView references[2],
                                      u32 width) {
    LineWorkArea* area = mainArea_;
    for (u32 r = 0; r < grid.down; ++r) {
        if (huffman_.DecodeBytes(area->symbols.GetData(), grid.rowSymbols) < grid.rowSymbols)
            return 1;
        area->row = r;
        area->scales = reinterpret_cast<const i8*>(scales_.GetData()) + r * grid.across * 2;
        area->destination = out.pixels + static_cast<std::ptrdiff_t>(16 * r) * out.linePitch;
        area->predictions = predictions_.GetData() + r * ImageAcross();
        ReconstructRow(area, grid, out, flags, store, references);
        const i64 linesLeft = static_cast<i64>(out.height) - 16 * static_cast<i64>(r);
        const Rect rect = {0, static_cast<i32>(16 * r), static_cast<i32>(width),
                           static_cast<i32>(linesLeft < 16 ? linesLeft : 16)};
        // Stopping leaves the rows below undecoded, and the callback's value becomes the result.
        if (const int stop = OnDecodedBlock(rect))
            return stop;
    }
    return 0;
}

int ZGLImageDecoder::DecodeLossy(const ZGLImageBufferInfo& destination, const Output& out,
                                 ZGLDecodeBitStream* stream, u32 flags) {
    // b0 must be 40, bit 0 of b1 announces coded macroblock data and bit 2 asks for a half-pel
    // frame, and b2 = 1 selects the DCT whatever the image's transformation. The fourth byte is
    // read just to move past it.
    const u32 b0 = stream->GetBits(8);
    const u32 b1 = stream->GetBits(8);
    const u32 b2 = stream->GetBits(8);
    stream->GetBits(8);

    // The frame's own grid; the image's transformation is untouched.
    LossyGrid grid;
    if (!MakeGrid(b2 == 1 ? TVQImageInfo::kTransformDCT : info_.transformation, &grid))
        return 1;
    const bool difference = (flags & kFlagDifference) != 0;
    const StoreFunction store = GetStoreFunction(destination.format, destination.depth, flags);
    // Format, planes and room are checked before anything is written, so these failures leave the
    // destination unchanged.
    if (!store || !WriterFits(destination.format, destination.depth, channels_))
        return 1;
    const u32 bytes = destination.depth / 8;
    const i64 imageHeight = static_cast<i64>(ImageHeight());
    if (!OutputHolds(out, info_.width, imageHeight, bytes, bytes))
        return 1;

    gamma_.bitStream = stream;
    huffman_.bitStream = stream;
    // The bit is tested first and so is consumed whatever b0 holds.
    if (stream->GetBit() != 0 || b0 != 40)
        return 1;
    if (!ReadLossyTables(grid) || !ReadMacroblockData((b1 & 1) != 0, difference))
        return 1;
    // Stay empty for a key frame; the row functions use them only when the difference flag is set.
    ImageView references[2];
    if (difference) {
        if (!PrepareReferences(destination, out, flags, references))
            return 1;
        // Built for the whole frame before any row starts, so the row functions merely pick the
        // part for their row.
        BuildPredictions(references, out, flags);
    }

    const i64 gridWidth = static_cast<i64>(ImageAcross()) * 16;
    const u32 width = static_cast<u32>(out.width < gridWidth ? out.width : gridWidth);
    // Lapped rows depend on the overlaps of the row above, so they are not shared among workers
    // even when there are some.
    if (grid.transformation == TVQImageInfo::kTransformLOT) {
        if (const int stop = DecodeLappedFrame(grid, out, flags, store, references, width))
            return stop;
    } else if (workers_.GetLength() >= 2) {
        DecodeLossyLineProc procedure(*this, grid, out, flags, store, references);
        // Each entry of workers_ becomes the parameter that NextWork and DoWork cast back to a
        // LineWorkArea, so a worker keeps its own buffers.
        procedure.Execute(reinterpret_cast<void* const*>(workers_.GetData()), workers_.GetLength());
        if (procedure.Failed())
            return 1;
    } else if (const int stop = DecodeRowsInTurn(grid, out, flags, store, references, width)) {
        return stop;
    }

    // The flag against it wins; otherwise either the caller's flag or bit 2 of b1 is enough.
    const bool wantHalfPel = !(flags & kFlagNoHalfPel) && ((flags & kFlagMakeHalfPel) || (b1 & 4));
    // If no half-pel frame is wanted or there is no target, the target is cleared, so it does not
    // stay set from an earlier frame.
    if (wantHalfPel && HasHalfPelTarget())
        MakeHalfPelFrame(destination, out, flags);
    else
        halfPelTarget_ = ImageView();
    return 0;
}

}  // namespace TAVIK
