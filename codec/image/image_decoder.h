// TAVIK::ZGLImageDecoder: turns the coded data of one TVQ image (a still
// image or one movie frame) into pixels in a caller's buffer. Initialize
// takes the image information of the media file and sizes the decoder;
// DecodeImage then decodes one frame from a bit stream positioned at its
// data. Transformation 0x03020000 is the lossless code; 1 and 5 are the
// lossy codes of 8 x 8 blocks in 16 x 16 macroblocks (lossy_frame.cpp).
#pragma once

#include <cstddef>

#include "base/object/object.h"
#include "codec/entropy/adaptive_tree.h"
#include "codec/entropy/bit_stream.h"
#include "codec/entropy/frequency_model.h"
#include "codec/entropy/gamma_context.h"
#include "codec/entropy/huffman_context.h"
#include "codec/entropy/order1_context.h"
#include "codec/media/media_file_records.h"
#include "pixel/image_buffer.h"
#include "runtime/memory/array.h"

namespace TAVIK {

class ZGLImageDecoder : public NBXObject {
    NBX_DECLARE_CLASS()

public:
    // Decoding flags of DecodeImage.
    static constexpr u32 kFlagReverseRows = 0x1;
    // Lossless: add to the destination; lossy: predict from the references.
    static constexpr u32 kFlagDifference = 0x2;
    static constexpr u32 kFlagNoHalfPel = 0x400;    // and forget the half-pel target
    static constexpr u32 kFlagMakeHalfPel = 0x800;  // into the half-pel target
    static constexpr u32 kFlagReduced = 0x1000;     // lossless: one pixel per block

    // Limits on what an image header may ask for, so that a damaged or
    // hostile header cannot make the decoder allocate without bound.
    static constexpr i32 kMaxDimension = 16384;
    static constexpr u64 kMaxPixels = u64{1} << 26;
    static constexpr u32 kMaxBlockingDegree = 8;

    // The block a lossless writer copies from, and where it goes.
    struct RestoreTarget {
        u8* destination;  // the block's top-left pixel
        std::ptrdiff_t linePitch;
        i32 pixelPitch;
        const u8* block;  // the planes of the block buffer
        u32 side;         // samples per block row (S)
        u32 area;         // samples per plane (A)
        u32 width;        // pixels to write per row
        u32 height;       // rows to write
    };
    using RestoreFunction = void (*)(const RestoreTarget& target);

    // A lossy line writer: `width` pixels of each of `lines` lines from the
    // converted work image (stride sourceStride) to the destination.
    using StoreFunction = void (*)(u8* destination, std::ptrdiff_t linePitch, const u8* source,
                                   std::size_t sourceStride, u32 width, u32 lines);

    // Where one macroblock of a difference frame is predicted from: up to
    // two sources, each with its half-pel mode. A source whose area (with
    // the neighbours its mode reads) reaches outside its reference has no
    // direct pointer and is read with coordinates clamped to the reference.
    struct PredictionEntry {
        const u8* source[2];  // top-left of the area, or null
        u32 mode[2];          // 0 exact, 1 right, 2 below, 3 both
        i32 x[2];
        i32 y[2];
        u8 present[2];
    };

    // A reference image (or the half-pel target) as the frame reads it:
    // the top line first, rows counted top to bottom.
    struct ImageView {
        const ZGLImageBufferInfo* info = nullptr;
        u8* pixels = nullptr;
        std::ptrdiff_t linePitch = 0;
        i32 width = 0;
        i32 height = 0;
        bool reversed = false;  // colour type 3: bytes 0 and 2 exchanged
    };

    struct LineWorkArea;

    ZGLImageDecoder();
    ~ZGLImageDecoder() override;
    ZGLImageDecoder(const ZGLImageDecoder&) = delete;
    ZGLImageDecoder& operator=(const ZGLImageDecoder&) = delete;

    // 0 when the decoder can decode such images (buffers sized), else 1.
    [[nodiscard]] virtual int Initialize(const TVQImageInfo& info);
    // Frees the work buffers and both models; the image information and
    // the worker records stay.
    virtual void Release();
    // Decodes one frame into `pixels` described by `destination`. 0, 1 on
    // any failure, or the non-zero result of OnDecodedBlock. A destination
    // smaller than the image, or one whose writer needs planes the image
    // does not have, fails before any pixel is written.
    [[nodiscard]] virtual int DecodeImage(const ZGLImageBufferInfo& destination, void* pixels,
                                          ZGLDecodeBitStream* stream, u32 flags);
    // Called after each block (lossless) or macroblock row (lossy) has been
    // written; a non-zero result stops decoding and is returned.
    virtual int OnDecodedBlock(const Rect& rect);
    // The lossless pixel writer for a destination, or null.
    virtual RestoreFunction GetRestoreFunction(u32 format, u32 depth, u32 flags);
    // The lossy line writer for a destination, or null.
    virtual StoreFunction GetStoreFunction(u32 format, u32 depth, u32 flags);

    // The first and second reference images of difference frames (either
    // may be null); they stay until replaced, or until a lossless
    // difference frame has used the first.
    void SetReferenceImages(const ZGLImageBufferInfo* info1, const void* pixels1,
                            const ZGLImageBufferInfo* info2, const void* pixels2);
    // The image a lossy frame's half-pel copy goes to (flag 0x800).
    void SetHalfPelTarget(const ZGLImageBufferInfo* info, void* pixels);
    bool HasHalfPelTarget() const { return halfPelTarget_.info && halfPelTarget_.pixels; }
    // At most this many workers reconstruct lossy rows (0: one per
    // processor); takes effect at the next Initialize.
    void SetWorkerLimit(u32 workers) { workerLimit_ = workers; }
    u32 GetWorkerCount() const { return workers_.GetLength(); }

    const TVQImageInfo& GetImageInfo() const { return info_; }
    u32 GetChannelCount() const { return channels_; }

private:
    class DecodeLossyLineProc;
    struct LossyGrid;

    // ---- set-up ----
    [[nodiscard]] int InitializeLossless();
    [[nodiscard]] int InitializeLossy();
    [[nodiscard]] bool BuildArrangementTables();
    // The destination as the writers see it: width (doubled side by side),
    // line count, and the pixel pointer and pitch after the row-order rule.
    struct Output {
        u8* pixels;
        std::ptrdiff_t linePitch;
        i32 pixelPitch;
        i32 width;
        i32 height;
    };
    [[nodiscard]] static bool MakeOutput(const ZGLImageBufferInfo& info, const void* pixels,
                                         u32 flags, Output* out);
    // Whether `out` can take `width` x `height` pixels of `bytes` bytes,
    // `step` bytes apart, without a line running into the next.
    static bool OutputHolds(const Output& out, i64 width, i64 height, u32 bytes, i64 step);

    // ---- lossless ----
    [[nodiscard]] int DecodeLossless(const ZGLImageBufferInfo& destination, const Output& out,
                                     ZGLDecodeBitStream* stream, u32 flags);
    [[nodiscard]] bool CopyFirstReference(const ZGLImageBufferInfo& destination, const Output& out,
                                          u32 flags);
    // The frame header: false when it is not one of the known forms; says
    // whether a table of block operations follows.
    [[nodiscard]] bool ReadLosslessHeader(ZGLDecodeBitStream* stream, bool* operationTable);
    // Points the coders at the stream, reads the operation table, the zero
    // bit after it, and starts the frame's coder.
    [[nodiscard]] bool StartLosslessCoder(ZGLDecodeBitStream* stream, bool operationTable);
    // The operation of the block at `block` (row-major), from the table or
    // the stream.
    [[nodiscard]] bool NextBlockOperation(ZGLDecodeBitStream* stream, bool operationTable,
                                          u32 block, u32* op);
    // The block's N coded samples into `symbols`.
    [[nodiscard]] bool DecodeBlockSamples(u8* symbols);
    void PerformOperation(u32 op, u8* linePart);

    // ---- lossy ----
    [[nodiscard]] int DecodeLossy(const ZGLImageBufferInfo& destination, const Output& out,
                                  ZGLDecodeBitStream* stream, u32 flags);
    [[nodiscard]] bool MakeGrid(u32 transformation, LossyGrid* grid) const;
    // The quantisation parameters and the macroblock scales.
    [[nodiscard]] bool ReadLossyTables(const LossyGrid& grid);
    // The macroblock types and motion vectors: coded in the frame, or (a
    // difference frame without them) every macroblock predicted in place.
    [[nodiscard]] bool ReadMacroblockData(bool coded, bool difference);
    // A transformation-5 frame: every row decoded into the work image, then
    // predicted, converted and written at once. Non-zero: the frame's result.
    [[nodiscard]] int DecodeLappedFrame(const LossyGrid& grid, const Output& out, u32 flags,
                                        StoreFunction store, const ImageView references[2],
                                        u32 width);
    // A transformation-1 frame on the calling thread, row after row.
    [[nodiscard]] int DecodeRowsInTurn(const LossyGrid& grid, const Output& out, u32 flags,
                                       StoreFunction store, const ImageView references[2],
                                       u32 width);
    [[nodiscard]] bool SizeWorkArea(LineWorkArea* area, const LossyGrid& grid, bool wholeImage);
    [[nodiscard]] bool PrepareReferences(const ZGLImageBufferInfo& destination, const Output& out,
                                         u32 flags, ImageView references[2]);
    void BuildPredictions(const ImageView references[2], const Output& out, u32 flags);
    void DecodeMacroblocks(LineWorkArea* area, const LossyGrid& grid, bool difference) const;
    void DecodeOverlappedRow(LineWorkArea* area, const LossyGrid& grid, u32 flags);
    // Reconstructs, predicts, converts and writes one macroblock row of a
    // transformation-1 frame; safe to run for different rows at once.
    void ReconstructRow(LineWorkArea* area, const LossyGrid& grid, const Output& out, u32 flags,
                        StoreFunction store, const ImageView references[2]) const;
    void PredictRow(u8* second, const LossyGrid& grid, const PredictionEntry* entries,
                    const ImageView references[2]) const;
    u32 ImageWidth() const { return static_cast<u32>(info_.width); }
    u32 ImageHeight() const {
        return static_cast<u32>(info_.height < 0 ? -static_cast<i64>(info_.height) : info_.height);
    }
    // Macroblocks across and down the image (the grid of the side data).
    u32 ImageAcross() const;
    u32 ImageDown() const;
    void MakeHalfPelFrame(const ZGLImageBufferInfo& destination, const Output& out, u32 flags);

    // Empties the Huffman context's trees as a context made for this frame
    // has them (a table of its own trees, then shared or independent).
    [[nodiscard]] bool ResetHuffman(u32 independent);

    TVQImageInfo info_ = {};
    bool ready_ = false;  // the last Initialize succeeded

    // Geometry: block side S = 2^degree, area A, samples per block N.
    u32 degree_ = 0;
    u32 side_ = 0;
    u32 area_ = 0;
    u32 samples_ = 0;
    u32 channels_ = 0;
    u32 blocksAcross_ = 0;
    u32 blocksDown_ = 0;

    // Lossless work buffers.
    SSystem::SArray<u8> operationTable_;
    SSystem::SArray<u8> leftColumn_;
    SSystem::SArray<u8> lineBuffer_;
    SSystem::SArray<u8> blockBuffer_;
    SSystem::SArray<u8> symbolBuffer_;
    SSystem::SArray<u32> arrangement_;  // four tables of N entries

    // Lossy work buffers.
    SSystem::SArray<u8> quantParams_;  // two tables of 64
    SSystem::SArray<u8> scales_;       // two signed bytes per coding macroblock
    SSystem::SArray<u8> macroblockTypes_;
    SSystem::SArray<u8> motionVectors_;  // dx1, dy1, dx2, dy2 per macroblock
    SSystem::SArray<PredictionEntry> predictions_;
    SSystem::SArray<i16> topOverlap_;
    SSystem::SArray<i16> leftOverlap_;
    SSystem::SArray<u8> previousFrame_;  // the destination's pixels before a self-predicted frame
    LineWorkArea* mainArea_ = nullptr;

    // References and the half-pel target.
    ImageView references_[2];
    ImageView halfPelTarget_;

    // Models, allocated when an image needs them.
    ZGLAdaptiveTree* tree_ = nullptr;
    ZGLFrequencyModel* model_ = nullptr;

    // Coding contexts, pointed at each frame's bit stream.
    ZGLGammaDecodeContext gamma_;
    ZGLHuffmanDecodeContext huffman_;
    ZGLTAVIKDecodeContext arithmetic_{nullptr};

    // Worker records of the parallel lossy rows (the first is mainArea_).
    SSystem::SArray<LineWorkArea*> workers_;
    u32 workerLimit_ = 0;
};

}  // namespace TAVIK
