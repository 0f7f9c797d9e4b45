// The KWA sound decoder: the sound blocks of a media file ("SoundStm"
// records) into interleaved PCM samples. Two families of code:
//
//   lossless (transformation 0x03020000): delta-coded 8- or 16-bit samples,
//     adaptive Huffman coded;
//   lossy (transformations 5 and 0x105): a lapped transform code in blocks
//     of 2^D samples, each block split into 1, 2, 4 or 8 sub-blocks with
//     their own band weights; 0x105 stereo adds a rotation between the two
//     channels.
//
// The lossy synthesis needs the pair-rotation tables of its encoder
// (sound_kernels.h). They cannot be derived from the synthesis itself, so
// lossy sound is refused, with GetErrorText() saying why, until the program
// supplies them with zglSetSoundRotationTables.
#pragma once

#include "base/object/object.h"
#include "base/types.h"
#include "codec/entropy/bit_stream.h"
#include "codec/entropy/gamma_context.h"
#include "codec/entropy/huffman_context.h"
#include "codec/entropy/order1_context.h"
#include "codec/media/media_file_records.h"
#include "codec/sound/sound_kernels.h"
#include "runtime/memory/array.h"

// The first 8 bytes of a "SoundStm" record.
struct KWABlockHeader {
    static constexpr u32 kSize = 8;
    static constexpr u8 kResetPoint = 0x01;  // in flags

    u8 reserved0;
    u8 flags;  // kResetPoint: the entropy coder's statistics restart here
    u8 reserved1[2];
    u32 samples;  // samples per channel in the block

    bool IsResetPoint() const { return (flags & kResetPoint) != 0; }
    void Load(const u8* bytes);
    void Store(u8* bytes) const;
};
static_assert(sizeof(KWABlockHeader) == KWABlockHeader::kSize);

namespace TAVIK {

class ZGLSoundDecoder : public NBXObject {
    NBX_DECLARE_CLASS()

public:
    static constexpr u32 kTransformLossless = 0x03020000;
    static constexpr u32 kTransformLossy = 5;
    static constexpr u32 kTransformLossyRotation = 0x105;
    static constexpr i32 kArchitectureArithmetic = -16;
    static constexpr i32 kArchitectureHuffman = -4;
    static constexpr i32 kArchitectureHuffmanAlternative = -1;
    static constexpr i32 kArchitectureGamma = -2;
    static constexpr u32 kMinimumBlockDegree = 8;
    static constexpr u32 kMaximumBlockDegree = 12;
    // Below this the band boundaries of a sub-block lose their meaning.
    static constexpr u32 kMinimumSubBlockDegree = 6;

    ZGLSoundDecoder();
    ~ZGLSoundDecoder() override;
    ZGLSoundDecoder(const ZGLSoundDecoder&) = delete;
    ZGLSoundDecoder& operator=(const ZGLSoundDecoder&) = delete;

    // 0 when the stream is supported (its buffers then set up), 1 when not.
    [[nodiscard]] virtual NBXError Initialize(const TVQSoundInfo* info);
    // Frees the buffers; a decode needs a new Initialize afterwards.
    virtual void Release();
    // Decodes one block from the stream's source (reading restarts at the
    // source's position) into header->samples x channels interleaved
    // samples: 16-bit for lossy, 8- or 16-bit for lossless. 0 ok, 1 error;
    // after an error only the samples already written are there.
    [[nodiscard]] virtual NBXError DecodeSound(ZGLDecodeBitStream* stream,
                                               const KWABlockHeader* header, void* output);

    // Selects the sub-block tables of degree d (6-12): length, band
    // boundaries and rotation table.
    void SetSubBlockDegree(u32 d);

    // Why the last Initialize or DecodeSound failed ("" after a success).
    const char* GetErrorText() const { return errorText_; }

    const TVQSoundInfo& GetInfo() const { return info_; }
    u32 GetSubBlockDegree() const { return degree_; }
    u32 GetSubBlockLength() const { return length_; }
    const u32* GetBandBoundaries() const { return bands_; }

private:
    class Synthesis;

    [[nodiscard]] NBXError Fail(const char* text);
    [[nodiscard]] bool PrepareStatistics(const KWABlockHeader& header);
    [[nodiscard]] NBXError DecodeLossless(ZGLDecodeBitStream& stream, const KWABlockHeader& header,
                                          void* output);
    [[nodiscard]] NBXError DecodeLossy(ZGLDecodeBitStream& stream, const KWABlockHeader& header,
                                       i16* output);
    [[nodiscard]] bool ReadSideInformation(ZGLDecodeBitStream& stream, u32 blocks);
    [[nodiscard]] bool ReadPair(ZGLDecodeBitStream& stream);
    [[nodiscard]] bool ReadCoefficients(ZGLDecodeBitStream& stream, const KWABlockHeader& header,
                                        u32 rows, u32 rowLength);
    void Dequantize(float* out, const float* in, u32 weightWord, u32 scale);
    [[nodiscard]] NBXError Synthesize(i16* output, u32 samples, u32 blocks);
    void ClearState();

    TVQSoundInfo info_{};
    bool initialized_ = false;
    bool lossy_ = false;
    bool rotationCode_ = false;  // 0x105 with two channels
    // The entropy coder's statistics were prepared at a reset point and are
    // in step with the stream.
    bool statisticsReady_ = false;
    const char* errorText_ = "";

    u32 capacity_ = 0;           // samples per channel the buffers hold
    SSystem::SArray<u8> bytes_;  // entropy-decoded bytes
    SSystem::SArray<i16> coefficients_;
    SSystem::SArray<float> work_;  // lapped histories, then the work vectors
    SSystem::SArray<float> bandWeights_;

    // Side information of the current block, in the order read.
    SSystem::SArray<u8> codes_;
    SSystem::SArray<u8> rotations_;
    SSystem::SArray<u32> weightWords_;
    SSystem::SArray<u32> scales_;

    u32 degree_ = 0;
    u32 length_ = 0;
    u32 bands_[7] = {};
    const float* rotationTable_ = nullptr;
    const ZGLRotationTables* rotationTables_ = nullptr;

    ZGLGammaDecodeContext gamma_;
    ZGLHuffmanDecodeContext huffman_;
    ZGLTAVIKDecodeContext arithmetic_{nullptr};
};

}  // namespace TAVIK
