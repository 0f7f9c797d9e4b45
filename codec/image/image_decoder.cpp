// ZGLImageDecoder: construction, set-up, the common entry of DecodeImage and
// the checks of a destination.
#include "codec/image/image_decoder.h"

#include <cstdlib>
#include <new>

#include "base/heap/heap.h"
#include "codec/image/lossy_kernels.h"
#include "runtime/system/platform_utilities.h"

// Validates an image description, sizes every buffer and model its code needs, and then passes
// frames to the lossless or lossy decoder. Initialize starts by releasing the previous set-up and
// sets ready_ only once the whole new one has succeeded; DecodeImage refuses to run without it.
// Destinations are reduced to a first-line pointer and a signed pitch, so the writers need not
// know the row order. The main work area and the worker records outlive Release, and that shapes
// how they are reused and freed.
NBX_IMPLEMENT_CLASS(TAVIK::ZGLImageDecoder, NBXObject);

namespace TAVIK {

namespace {

// Channels of an image from its format word; 0 for a type no code has.
u32 ChannelCount(u32 format, u32 bitsPerPixel) {
    const u32 type = format & formatTypeMask;
    if (type == formatRGB || type == formatBGR) {
        // Eight bits or fewer count as one channel even for a colour type, and the alpha flag is
        // then ignored.
        if (bitsPerPixel <= 8)
            return 1;
        return (format & formatFlagAlpha) ? 4 : 3;
    }
    return type == formatGray ? 1 : 0;
}

// The block comes from the nbx heap and Release returns it with nbxHeapFree without running a
// destructor, so T must not own anything that needs one.
template <class T>
[[nodiscard]] T* AllocateModel() {
    void* block = nbxHeapAllocate(nullptr, sizeof(T), 0);
    return block ? new (block) T : nullptr;
}

}  // namespace

ZGLImageDecoder::ZGLImageDecoder() = default;

// The first worker record is mainArea_ itself, so the loop skips it and it is deleted once, at the
// end. Release must come first, as it still reaches into mainArea_.
ZGLImageDecoder::~ZGLImageDecoder() {
    Release();
    for (u32 i = 0; i < workers_.GetLength(); ++i) {
        if (workers_[i] != mainArea_)
            delete workers_[i];
    }
    workers_.RemoveAll();
    delete mainArea_;
}

void ZGLImageDecoder::Release() {
    operationTable_.RemoveAll();
    leftColumn_.RemoveAll();
    lineBuffer_.RemoveAll();
    blockBuffer_.RemoveAll();
    symbolBuffer_.RemoveAll();
    arrangement_.RemoveAll();
    quantParams_.RemoveAll();
    scales_.RemoveAll();
    macroblockTypes_.RemoveAll();
    motionVectors_.RemoveAll();
    predictions_.RemoveAll();
    topOverlap_.RemoveAll();
    leftOverlap_.RemoveAll();
    previousFrame_.RemoveAll();
    // The area is emptied but not deleted, because workers_ may still hold its pointer and
    // InitializeLossy reuses it.
    if (mainArea_) {
        mainArea_->symbols.RemoveAll();
        mainArea_->halves.RemoveAll();
        mainArea_->halfBytes = 0;
    }
    if (tree_)
        nbxHeapFree(nullptr, tree_, 0);
    if (model_)
        nbxHeapFree(nullptr, model_, 0);
    tree_ = nullptr;
    model_ = nullptr;
    ready_ = false;
    degree_ = side_ = area_ = samples_ = channels_ = 0;
    blocksAcross_ = blocksDown_ = 0;
}

int ZGLImageDecoder::Initialize(const TVQImageInfo& info) {
    // Clearing first means that each early return below leaves ready_ false and no buffers from
    // the previous image. info_ is replaced even when the new image is then refused.
    Release();
    info_ = info;
    int result = 1;
    const i64 width = info.width;
    // Widened before negation, since the lowest 32-bit height has no positive 32-bit counterpart.
    const i64 height =
        (info.height < 0 ? -static_cast<i64>(info.height) : static_cast<i64>(info.height));
    // The sides are bounded before they are multiplied. Both limits matter: 8192 x 8192 is exactly
    // 2^26 pixels and passes, while 16384 x 16384 satisfies the side limit but is refused for its
    // area.
    if (width <= 0 || height <= 0 || width > kMaxDimension || height > kMaxDimension ||
        static_cast<u64>(width * height) > kMaxPixels)
        return 1;
    if (info.architecture != TVQImageInfo::kArchitectureGamma &&
        info.architecture != TVQImageInfo::kArchitectureHuffman &&
        info.architecture != TVQImageInfo::kArchitectureArithmetic)
        return 1;
    channels_ = ChannelCount(info.format, info.bitsPerPixel);
    if (channels_ == 0)
        return 1;
    switch (info.transformation) {
        case TVQImageInfo::kTransformLossless:
            result = InitializeLossless();
            break;
        case TVQImageInfo::kTransformDCT:
        case TVQImageInfo::kTransformLOT:
            result = InitializeLossy();
            break;
        default:
            break;
    }
    // A set-up that failed half way leaves nothing to decode with.
    ready_ = result == 0;
    return result;
}

bool ZGLImageDecoder::ResetHuffman(u32 independent) {
    // A shared reset points every byte context at tree 0, and a later
    // reset keeps the table; a frame's context starts from its own table.
    if (ZGLHuffmanDecodeContext::TreeBlock* block = huffman_.treeBlock) {
        for (u32 i = 0; i < ZGLHuffmanDecodeContext::kTrees; ++i)
            block->table[i] = &block->trees[i];
    }
    return huffman_.ResetTrees(independent);
}

int ZGLImageDecoder::InitializeLossless() {
    const u32 d = info_.blockingDegree;
    if (d == 0 || d > kMaxBlockingDegree)
        return 1;
    // Only version 2 allocates a model for the operation codes of
    // architectures -4 and -16; version 1 with them would have none.
    const bool version1 = info_.version == TVQImageInfo::kVersionLossless1;
    const bool version2 = info_.version == TVQImageInfo::kVersionLossless2;
    if (!version1 && !version2)
        return 1;
    if (version1 && info_.architecture != TVQImageInfo::kArchitectureGamma)
        return 1;

    // With degree 3 and three channels, the side is 8, the area 64 and a block has 192 samples. A
    // width of 100 rounds up to (100 + 7) >> 3 = 13 blocks, so the line buffer takes 13 * 8 * 3 =
    // 312 bytes, covering the padding of the last block.
    degree_ = d;
    side_ = 1u << d;
    area_ = 1u << (2 * d);
    samples_ = channels_ * area_;
    const u32 width = static_cast<u32>(info_.width);
    const u32 height = ImageHeight();
    blocksAcross_ = (width + side_ - 1) >> d;
    blocksDown_ = (height + side_ - 1) >> d;
    if (!operationTable_.SetLength(blocksAcross_ * blocksDown_) ||
        !leftColumn_.SetLength(channels_ * side_) ||
        !lineBuffer_.SetLength((blocksAcross_ << d) * channels_) ||
        !blockBuffer_.SetLength(samples_) || !symbolBuffer_.SetLength(samples_) ||
        !BuildArrangementTables())
        return 1;
    if (version2) {
        if (info_.architecture == TVQImageInfo::kArchitectureHuffman)
            tree_ = AllocateModel<ZGLAdaptiveTree>();
        else if (info_.architecture == TVQImageInfo::kArchitectureArithmetic)
            model_ = AllocateModel<ZGLFrequencyModel>();
        // At most one of the two models was requested, and Release had cleared both pointers, so
        // finding both null means that its allocation failed.
        if (info_.architecture != TVQImageInfo::kArchitectureGamma && !tree_ && !model_)
            return 1;
    }
    return 0;
}

int ZGLImageDecoder::InitializeLossy() {
    if (info_.blockingDegree != 3)
        return 1;
    if (info_.samplingFlags != TVQImageInfo::kSamplingFull &&
        info_.samplingFlags != TVQImageInfo::kSamplingHalf)
        return 1;
    degree_ = 3;
    side_ = 8;
    area_ = 64;
    samples_ = channels_ * 64;

    // own describes the image's transformation and sizes the main area; rows is always the
    // transformation-1 grid and sizes the extra workers, which take one macroblock row at a time.
    LossyGrid own, rows;
    if (!MakeGrid(info_.transformation, &own) || !MakeGrid(TVQImageInfo::kTransformDCT, &rows))
        return 1;
    const u32 imageMacroblocks = ImageAcross() * ImageDown();
    if (!mainArea_)
        mainArea_ = new (std::nothrow) LineWorkArea;
    // Scales follow the coding grid, which transformation 5 enlarges, whereas types, vectors and
    // predictions follow the image's own macroblocks. Mixing up the two counts would make one of
    // these tables too short.
    if (!mainArea_ || !quantParams_.SetLength(128) ||
        !scales_.SetLength(own.across * own.down * 2) ||
        !macroblockTypes_.SetLength(imageMacroblocks) ||
        !motionVectors_.SetLength(imageMacroblocks * 4) ||
        !predictions_.SetLength(imageMacroblocks) ||
        !SizeWorkArea(mainArea_, own, own.transformation == TVQImageInfo::kTransformLOT))
        return 1;
    if (own.transformation == TVQImageInfo::kTransformLOT &&
        (!topOverlap_.SetLength(own.across * samples_ * 2) ||
         !leftOverlap_.SetLength(samples_ * 2)))
        return 1;
    tree_ = AllocateModel<ZGLAdaptiveTree>();
    model_ = AllocateModel<ZGLFrequencyModel>();
    if (!tree_ || !model_)
        return 1;

    // Worker records: the first is the decoder's own area.
    for (u32 i = 0; i < workers_.GetLength(); ++i) {
        if (workers_[i] != mainArea_)
            delete workers_[i];
    }
    workers_.RemoveAll();
    u32 processors = SSystem::GetProcessorCount();
    if (workerLimit_ && processors > workerLimit_)
        processors = workerLimit_;
    if (processors > 32)
        processors = 32;
    // Fewer than three rows or a single processor leaves workers_ empty. Otherwise there is at
    // most one worker per row: an image 80 lines high has 5 rows, so 8 processors give 5 workers,
    // the main area and four new ones.
    if (rows.down >= 3 && processors >= 2) {
        const u32 count = rows.down < processors ? rows.down : processors;
        if (workers_.Add(mainArea_) < 0)
            return 1;
        for (u32 i = 1; i < count; ++i) {
            LineWorkArea* area = new (std::nothrow) LineWorkArea;
            if (!area || !SizeWorkArea(area, rows, false) || workers_.Add(area) < 0) {
                // This area did not get into the list, so it is deleted here; those already added
                // stay in workers_ for the next set-up or the destructor to free.
                delete area;
                return 1;
            }
        }
    }
    return 0;
}

// halves holds two equal images back to back, each halfBytes long. The size is computed in 64 bits
// and checked against the array limit before it is narrowed to u32.
bool ZGLImageDecoder::SizeWorkArea(LineWorkArea* area, const LossyGrid& grid, bool wholeImage) {
    const u32 lines = wholeImage ? grid.halfLines : lossy::kMacroblockSide;
    const u64 half = static_cast<u64>(grid.stride) * lines;
    if (2 * half > SSystem::kMaxArrayLength)
        return false;
    if (!area->symbols.SetLength(grid.rowSymbols) ||
        !area->halves.SetLength(static_cast<u32>(2 * half)))
        return false;
    area->halfBytes = static_cast<std::size_t>(half);
    return true;
}

u32 ZGLImageDecoder::ImageAcross() const {
    return (static_cast<u32>(info_.width) + 15) >> 4;
}

u32 ZGLImageDecoder::ImageDown() const {
    return (ImageHeight() + 15) >> 4;
}

// Transformation 5 codes one macroblock more in each direction. For a 100 x 100 image with three
// channels, 7 macroblocks become 8 each way; three channels take 4 bytes per pixel, so the stride
// is 8 * 16 * 4 = 512 bytes and the whole work image has 128 lines. A block count of 0 means that
// there is no plan for this sampling and channel count.
bool ZGLImageDecoder::MakeGrid(u32 transformation, LossyGrid* grid) const {
    grid->transformation = transformation;
    const u32 extra = transformation == TVQImageInfo::kTransformLOT ? 1 : 0;
    grid->across = ImageAcross() + extra;
    grid->down = ImageDown() + extra;
    grid->blockCount = lossy::MakeBlockPlan(info_.samplingFlags, channels_, grid->plan);
    if (grid->blockCount == 0)
        return false;
    grid->rowSymbols = grid->across * grid->blockCount * 64;
    grid->bytesPerPixel = channels_ == 3 ? 4 : channels_;
    grid->stride =
        (static_cast<std::size_t>(grid->across) * 16 * grid->bytesPerPixel + 15) & ~std::size_t{15};
    grid->halfLines = transformation == TVQImageInfo::kTransformLOT ? 16 * grid->down : 16;
    return true;
}

// Pointers are stored, not copies, so the descriptions and pixels must stay valid for as long as
// frames use them. The const is cast away only because ImageView also serves the writable half-pel
// target.
void ZGLImageDecoder::SetReferenceImages(const ZGLImageBufferInfo* info1, const void* pixels1,
                                         const ZGLImageBufferInfo* info2, const void* pixels2) {
    references_[0] = ImageView();
    references_[1] = ImageView();
    references_[0].info = info1;
    references_[0].pixels = static_cast<u8*>(const_cast<void*>(pixels1));
    references_[0].linePitch = info1 ? info1->pitchLine : 0;
    references_[1].info = info2;
    references_[1].pixels = static_cast<u8*>(const_cast<void*>(pixels2));
    references_[1].linePitch = info2 ? info2->pitchLine : 0;
}

// Width, height and pitch of the view stay 0 here; as with the references, the caller keeps
// ownership of both pointers.
void ZGLImageDecoder::SetHalfPelTarget(const ZGLImageBufferInfo* info, void* pixels) {
    halfPelTarget_ = ImageView();
    halfPelTarget_.info = info;
    halfPelTarget_.pixels = static_cast<u8*>(pixels);
}

// The base class lets every frame run to its end; a derived class overrides this to follow
// progress or to stop.
int ZGLImageDecoder::OnDecodedBlock(const Rect&) {
    return 0;
}

bool ZGLImageDecoder::MakeOutput(const ZGLImageBufferInfo& info, const void* pixels, u32 flags,
                                 Output* out) {
    if (!pixels)
        return false;
    // Doubled in 64 bits, so a side-by-side width too large for i32 is caught by the range check
    // below instead of wrapping.
    i64 width = info.width;
    if (info.format & formatFlagSideBySide)
        width *= 2;
    const i64 height =
        (info.height < 0 ? -static_cast<i64>(info.height) : static_cast<i64>(info.height));
    if (width <= 0 || height <= 0 || width > 0x7FFFFFFF)
        return false;
    // Each buffer's rows run bottom-up when its own height is negative,
    // turned round once more by flag 0x1.
    const bool reverse = (info.height < 0) != ((flags & kFlagReverseRows) != 0);
    std::ptrdiff_t pitch = info.pitchLine;
    u8* base = static_cast<u8*>(const_cast<void*>(pixels));
    if (reverse) {
        base += (height - 1) * pitch;
        pitch = -pitch;
    }
    out->pixels = base;
    out->linePitch = pitch;
    out->pixelPitch = info.pitchPixel;
    out->width = static_cast<i32>(width);
    out->height = static_cast<i32>(height);
    return true;
}

bool ZGLImageDecoder::OutputHolds(const Output& out, i64 width, i64 height, u32 bytes, i64 step) {
    // An empty area writes nothing, so it fits whatever the destination looks like.
    if (width <= 0 || height <= 0)
        return true;
    if (width > out.width || height > out.height || step < static_cast<i64>(bytes))
        return false;
    // MakeOutput may have negated the pitch, so its magnitude is compared.
    const i64 pitch = out.linePitch < 0 ? -static_cast<i64>(out.linePitch) : out.linePitch;
    // A line of the description must hold its widest write; the buffer as
    // a whole is the description's lines times its pitch.
    const i64 lineBytes = (static_cast<i64>(out.width) - 1) * step + bytes;
    return pitch >= lineBytes;
}

int ZGLImageDecoder::DecodeImage(const ZGLImageBufferInfo& destination, void* pixels,
                                 ZGLDecodeBitStream* stream, u32 flags) {
    // ready_ stands for all the sizing done by Initialize; after a failed Initialize or a Release,
    // decoding returns 1 before the stream or the pixels are touched.
    if (!stream || !ready_)
        return 1;
    Output out;
    if (!MakeOutput(destination, pixels, flags, &out))
        return 1;
    switch (info_.transformation) {
        case TVQImageInfo::kTransformLossless:
            return DecodeLossless(destination, out, stream, flags);
        case TVQImageInfo::kTransformDCT:
        case TVQImageInfo::kTransformLOT:
            return DecodeLossy(destination, out, stream, flags);
        default:
            return 1;
    }
}

}  // namespace TAVIK
