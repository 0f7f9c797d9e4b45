// The lossless frame: per block an operation code and N coded bytes, which
// an arrangement, a colour operation and two predictions (from the left
// column and from the line above) turn into the block's samples.
#include <cstring>

#include "codec/image/image_decoder.h"

namespace TAVIK {

namespace {

// Planes a lossless writer reads for a destination.
u32 PlanesNeeded(u32 format, u32 depth) {
    if (depth == 8)
        return 1;
    // These are the two formats for which GetRestoreFunction picks a writer that reads plane 3. A
    // frame with fewer than four channels has no such plane, so DecodeLossless refuses it by this
    // count.
    if (depth == 32 && (format == formatABGR || format == formatARGB))
        return 4;
    return 3;
}

// Bytes from one destination pixel to the next as the writers step.
i64 PixelStep(u32 depth, i32 pixelPitch) {
    // Must agree with the step inside the writers: Restore24 moves by the caller's pixel pitch,
    // while the others have a fixed step, 1 byte at depth 8, 2 at 16 and 4 at 32.
    return depth == 24 ? pixelPitch : depth / 8;
}

}  // namespace

// Entry i of a table is the place in the block buffer of the i-th coded byte. PerformOperation
// finds table k at offset k * samples_, so the four tables share one allocation and must stay in
// this order. The loops write channels_ * side_ * side_ entries a table, which samples_ has to
// equal.
bool ZGLImageDecoder::BuildArrangementTables() {
    const u32 n = samples_;
    if (!arrangement_.SetLength(4 * n))
        return false;
    u32* t0 = arrangement_.GetData();
    u32 *t1 = t0 + n, *t2 = t0 + 2 * n, *t3 = t0 + 3 * n;
    // With side 2 and three planes (area 4), table 1 starts 0, 2, 1, 3, 4, 6, table 2 starts 0, 4,
    // 8, 1, 5, 9 and table 3 starts 0, 4, 8, 2, 6, 10.
    u32 i1 = 0, i2 = 0, i3 = 0;
    for (u32 i = 0; i < n; ++i)
        t0[i] = i;
    // 1: plane by plane, each column by column from the top.
    for (u32 c = 0; c < channels_; ++c)
        for (u32 x = 0; x < side_; ++x)
            for (u32 y = 0; y < side_; ++y)
                t1[i1++] = c * area_ + y * side_ + x;
    // 2: sample position by position in row order, the planes at each.
    for (u32 p = 0; p < area_; ++p)
        for (u32 c = 0; c < channels_; ++c)
            t2[i2++] = c * area_ + p;
    // 3: column by column from the top, the planes at each position.
    for (u32 x = 0; x < side_; ++x)
        for (u32 y = 0; y < side_; ++y)
            for (u32 c = 0; c < channels_; ++c)
                t3[i3++] = c * area_ + y * side_ + x;
    return true;
}

// Bits 4-5 of op choose the arrangement, bits 0-3 the colour operation and bit 6 the horizontal
// sum; the vertical sum runs for any op but 0. linePart holds side_ bytes a plane from the block
// above and is overwritten for the block below, so blocks must come in row order.
void ZGLImageDecoder::PerformOperation(u32 op, u8* linePart) {
    const u32 n = samples_, s = side_, a = area_;
    u8* block = blockBuffer_.GetData();
    const u8* symbols = symbolBuffer_.GetData();

    const u32 arrangement = (op >> 4) & 3;
    if (arrangement == 0) {
        std::memcpy(block, symbols, n);
        // The test is on the whole code, not just the arrangement: op 0x80 also copies straight
        // through, but still gets the vertical prediction and updates both states.
        if (op == 0)
            return;  // raw samples: the predictions keep their state
    } else {
        // The table scatters: coded order on the right, plane order on the left. The later steps
        // rely on whole planes of area_ bytes lying one after another.
        const u32* table = arrangement_.GetData() + arrangement * n;
        for (u32 i = 0; i < n; ++i)
            block[table[i]] = symbols[i];
    }

    // The sums need planes 0 to 2; a fourth plane is left as it is. They run before the
    // predictions, so what is carried to the neighbouring blocks already includes them, and
    // neighbours may use different colour operations.
    if (channels_ >= 3) {
        u8* planes[3] = {block, block + a, block + 2 * a};
        auto add = [&](u32 target, u32 source) {
            u8* t = planes[target];
            const u8* src = planes[source];
            for (u32 i = 0; i < a; ++i)
                t[i] = static_cast<u8>(t[i] + src[i]);
        };
        // Bits 2-3 hold the source plane plus one, and bits 0-1 select its targets among the other
        // two planes, lower plane first. Code 9 (binary 10 01) adds plane 1 to plane 0, code 11
        // adds it to planes 0 and 2. Sums wrap: 200 added to 100 gives 44.
        switch (op & 0xF) {
            case 5:
                add(1, 0);
                break;
            case 6:
                add(2, 0);
                break;
            case 7:
                add(1, 0);
                add(2, 0);
                break;
            case 9:
                add(0, 1);
                break;
            case 10:
                add(2, 1);
                break;
            case 11:
                add(0, 1);
                add(2, 1);
                break;
            case 13:
                add(0, 2);
                break;
            case 14:
                add(1, 2);
                break;
            case 15:
                add(0, 2);
                add(1, 2);
                break;
            default:
                break;
        }
    }

    // Horizontal: a running sum along each row from its left-column entry.
    u8* left = leftColumn_.GetData();
    const u32 rows = channels_ * s;
    for (u32 r = 0; r < rows; ++r) {
        u8* row = block + r * s;
        if (op & 0x40) {
            // Wrapping addition makes a byte act as a signed step: from a left entry of 5, the row
            // 1, 2, 255, 0 becomes 6, 8, 7, 7.
            u8 sum = left[r];
            for (u32 j = 0; j < s; ++j) {
                sum = static_cast<u8>(sum + row[j]);
                row[j] = sum;
            }
        }
        // Saved before the vertical pass, so the next block continues the horizontal sum alone;
        // saved after it, the rows above would be counted twice. It is also saved when bit 6 is
        // clear, so a later block with the bit set has a current start value.
        left[r] = row[s - 1];
    }

    // Vertical: each row adds the row above, the first the line buffer.
    for (u32 c = 0; c < channels_; ++c) {
        u8* plane = block + c * a;
        u8* above = linePart + c * s;
        for (u32 x = 0; x < s; ++x)
            plane[x] = static_cast<u8>(plane[x] + above[x]);
        // Top to bottom is required, because a row adds the finished row above it: 10 in the line
        // buffer and residuals 1, 2 give 11, 13.
        for (u32 y = 1; y < s; ++y) {
            u8* row = plane + y * s;
            const u8* up = row - s;
            for (u32 x = 0; x < s; ++x)
                row[x] = static_cast<u8>(row[x] + up[x]);
        }
        // The bottom row now holds final samples and becomes the prediction for the block below in
        // this column.
        std::memcpy(above, plane + (s - 1) * s, s);
    }
}

// Fills the destination with the first reference, to which the adding writers then apply the
// difference. Fails if the reference gives no usable view or the copy returns nonzero.
bool ZGLImageDecoder::CopyFirstReference(const ZGLImageBufferInfo& destination, const Output& out,
                                         u32 flags) {
    const ImageView& ref = references_[0];
    Output source;
    if (!MakeOutput(*ref.info, ref.pixels, flags, &source))
        return false;
    ZGLImageBuffer to, from;
    to.InitFromInfo(destination);
    // The view's size, pitch and first pixel replace what InitFromInfo took from the image info,
    // so the copy walks the same lines as the block writers.
    to.width = out.width;
    to.height = out.height;
    to.pitchLine = static_cast<i32>(out.linePitch);
    to.pixels = out.pixels;
    from.InitFromInfo(*ref.info);
    from.width = source.width;
    from.height = source.height;
    from.pitchLine = static_cast<i32>(source.linePitch);
    from.pixels = source.pixels;
    return zglCopyImageBuffer(&to, &from, 0, 0, nullptr) == 0;
}

bool ZGLImageDecoder::ReadLosslessHeader(ZGLDecodeBitStream* stream, bool* operationTable) {
    // GetBits moves the stream on, so the four reads are separate statements in a fixed order, and
    // all are done before any check.
    const u32 b0 = stream->GetBits(8);
    const u32 b1 = stream->GetBits(8);
    const u32 b2 = stream->GetBits(8);
    const u32 b3 = stream->GetBits(8);
    // b0 and b3 are valid only as the pairs (1, 0), (8, 8) and (16, 8), and the last pair does not
    // allow an operation table.
    const bool headerOk =
        b1 == 0 && b2 <= 1 &&
        ((b0 == 1 && b3 == 0) || (b0 == 8 && b3 == 8) || (b0 == 16 && b3 == 8 && b2 == 0));
    if (!headerOk)
        return false;
    *operationTable = (b2 & 1) != 0;
    // The table's codes would be read with the adaptive tree, which only
    // architecture -4 has.
    return !(*operationTable && channels_ > 2 &&
             info_.architecture == TVQImageInfo::kArchitectureArithmetic);
}

// The order follows the stream: operation codes if present, one bit that must be 0, then the
// samples. The coder for the samples is therefore made ready last.
bool ZGLImageDecoder::StartLosslessCoder(ZGLDecodeBitStream* stream, bool operationTable) {
    const i32 architecture = info_.architecture;
    gamma_.bitStream = stream;
    huffman_.bitStream = stream;
    arithmetic_.bitStream = stream;
    if (architecture == TVQImageInfo::kArchitectureHuffman)
        tree_->Initialize();
    else if (architecture == TVQImageInfo::kArchitectureArithmetic)
        model_->Initialize();

    // With one or two planes no table is read even if the header announces one; NextBlockOperation
    // then derives the code from the format.
    if (operationTable && channels_ > 2) {
        // A context made for this frame: its trees are not yet independent.
        huffman_.independentFlag = 0;
        u8* operations = operationTable_.GetData();
        const u32 blockCount = blocksAcross_ * blocksDown_;
        for (u32 i = 0; i < blockCount; ++i) {
            if (architecture == TVQImageInfo::kArchitectureGamma) {
                // Four bits are just a colour operation; 0xC0 adds the horizontal bit and leaves
                // arrangement 0. Coded 5 becomes 0xC5.
                operations[i] = static_cast<u8>(stream->GetBits(4) | 0xC0);
            } else {
                const u32 symbol = huffman_.DecodeSymbol(tree_);
                if (symbol == ZGLHuffmanDecodeContext::kEnd)
                    return false;
                operations[i] = static_cast<u8>(symbol);
            }
        }
    }
    if (stream->GetBit() != 0)
        return false;
    if (architecture == TVQImageInfo::kArchitectureGamma) {
        // With a table the gamma coder starts once for the frame. Without one, NextBlockOperation
        // starts it again at each block.
        if (operationTable)
            gamma_.Initialize();
        return true;
    }
    if (architecture == TVQImageInfo::kArchitectureHuffman)
        return ResetHuffman(1);
    return arithmetic_.Prepare();
}

bool ZGLImageDecoder::NextBlockOperation(ZGLDecodeBitStream* stream, bool operationTable, u32 block,
                                         u32* op) {
    const i32 architecture = info_.architecture;
    if (channels_ < 3) {
        // 0xC0 predicts grey samples without a colour operation; 0 makes PerformOperation copy
        // them raw.
        const bool grey = (info_.format & formatTypeMask) == formatGray;
        *op = grey ? 0xC0 : 0;
        if (architecture == TVQImageInfo::kArchitectureGamma && !operationTable)
            gamma_.Initialize();
    } else if (operationTable) {
        *op = operationTable_.GetData()[block];
    } else if (architecture == TVQImageInfo::kArchitectureGamma) {
        *op = stream->GetBits(4) | 0xC0;
        // The four operation bits come before the block's gamma data, so the coder may start only
        // after they are read.
        gamma_.Initialize();
    } else if (architecture == TVQImageInfo::kArchitectureHuffman) {
        *op = huffman_.DecodeSymbol(tree_);
        if (*op == ZGLHuffmanDecodeContext::kEnd)
            return false;
    } else {
        const i32 symbol = arithmetic_.DecodeSymbol(*model_);
        // Symbols are signed and -1 is a valid one, becoming 0xFF below; only lower values mean
        // failure.
        if (symbol < -1)
            return false;
        *op = static_cast<u32>(symbol) & 0xFF;
    }
    return true;
}

bool ZGLImageDecoder::DecodeBlockSamples(u8* symbols) {
    const u32 n = samples_;
    u32 got;
    if (info_.architecture == TVQImageInfo::kArchitectureGamma)
        got = gamma_.DecodeBytes(reinterpret_cast<i8*>(symbols), n);
    else if (info_.architecture == TVQImageInfo::kArchitectureHuffman)
        got = huffman_.DecodeBytes(symbols, n);
    else
        got = arithmetic_.DecodeBytes(symbols, n);
    // PerformOperation reads all n symbols, so a short count must fail the frame, or bytes of an
    // earlier block could be used.
    return got >= n;
}

// Returns 0 when done, 1 on failure, or the nonzero value with which OnDecodedBlock stopped the
// frame.
int ZGLImageDecoder::DecodeLossless(const ZGLImageBufferInfo& destination, const Output& out,
                                    ZGLDecodeBitStream* stream, u32 flags) {
    halfPelTarget_ = ImageView();

    bool operationTable = false;
    if (!ReadLosslessHeader(stream, &operationTable))
        return 1;

    // Everything about the destination is settled before a pixel is written.
    const RestoreFunction writer = GetRestoreFunction(destination.format, destination.depth, flags);
    if (!writer || PlanesNeeded(destination.format, destination.depth) > channels_)
        return 1;
    // A reduced decode still reconstructs whole blocks, since the predictions need them, but
    // writes one pixel a block, its top-left sample.
    const bool reduced = (flags & kFlagReduced) != 0;
    const u32 imageWidth = static_cast<u32>(info_.width);
    const u32 imageHeight = ImageHeight();
    const i64 step = PixelStep(destination.depth, out.pixelPitch);
    const u32 bytes = destination.depth / 8;
    if (!OutputHolds(out, reduced ? blocksAcross_ : imageWidth, reduced ? blocksDown_ : imageHeight,
                     bytes, step))
        return 1;

    if ((flags & kFlagDifference) && references_[0].info && references_[0].pixels) {
        if (!CopyFirstReference(destination, out, flags))
            return 1;
        references_[0] = ImageView();
    }

    if (!StartLosslessCoder(stream, operationTable))
        return 1;

    u8* symbols = symbolBuffer_.GetData();
    // The first block row predicts from zero. The buffer then lives on from row to row, while the
    // left column is cleared at the start of each.
    std::memset(lineBuffer_.GetData(), 0, lineBuffer_.GetLength());
    RestoreTarget target;
    target.linePitch = out.linePitch;
    target.pixelPitch = out.pixelPitch;
    target.block = blockBuffer_.GetData();
    target.side = side_;
    target.area = area_;
    i64 rowsLeft = out.height;
    for (u32 by = 0; by < blocksDown_; ++by, rowsLeft -= side_) {
        std::memset(leftColumn_.GetData(), 0, leftColumn_.GetLength());
        // Clips the last row of blocks: with side 8 and height 20 the heights are 8, 8 and 4.
        target.height = reduced ? 1 : static_cast<u32>(rowsLeft < side_ ? rowsLeft : side_);
        target.destination = out.pixels + out.linePitch * (reduced ? by : by * side_);
        i64 columnsLeft = out.width;
        for (u32 bx = 0; bx < blocksAcross_; ++bx, columnsLeft -= side_) {
            target.width =
                reduced ? 1 : static_cast<u32>(columnsLeft < side_ ? columnsLeft : side_);
            u32 op;
            if (!NextBlockOperation(stream, operationTable, by * blocksAcross_ + bx, &op) ||
                !DecodeBlockSamples(symbols))
                return 1;
            // Each block column owns channels_ * side_ bytes of the line buffer: with three planes
            // and side 8, column 2 starts at byte 48.
            PerformOperation(op & 0xFF, lineBuffer_.GetData() + bx * channels_ * side_);
            writer(target);
            const Rect rect = {static_cast<i32>(bx * side_), static_cast<i32>(by * side_),
                               static_cast<i32>(target.width), static_cast<i32>(target.height)};
            if (const int stop = OnDecodedBlock(rect))
                return stop;
            target.destination += (reduced ? 1 : side_) * step;
        }
    }
    return 0;
}

}  // namespace TAVIK
