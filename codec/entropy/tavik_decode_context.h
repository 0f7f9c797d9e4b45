// The byte-stream decoder of the older archive class: prepared once for the
// TAVIK-N code or for the bit-shuffle cipher, it reads coded bytes from a
// file object or from a further context (the archive chains file ->
// bit-shuffle -> TAVIK-N) and hands out plain bytes.
#pragma once

#include "base/file/file_object.h"
#include "codec/cipher/bshf_buffer.h"
#include "codec/entropy/tavik_n_coder.h"

class TAVIKDecodeContext : public NBXObject {
    NBX_DECLARE_CLASS()

public:
    static constexpr u32 kBufferSize = 65536;

    TAVIKDecodeContext();
    ~TAVIKDecodeContext() override;
    TAVIKDecodeContext(const TAVIKDecodeContext&) = delete;
    TAVIKDecodeContext& operator=(const TAVIKDecodeContext&) = delete;

    // The byte end: a file (not owned), else the source context (not owned).
    void SetFile(NBXFileObject* file) { file_ = file; }
    void SetSourceContext(TAVIKDecodeContext* source) { source_ = source; }

    // Reads coded bytes from the byte end; bytes delivered (0: no more).
    [[nodiscard]] virtual u32 ReadIn(void* buffer, u32 n);

    // The next n bits (1-32), most significant first; 0 when the data ends
    // before n bits were taken.
    u32 GetBits(u32 n);

    // Prepares the TAVIK-N code and reads its first word (1 when the heap
    // cannot supply the areas).
    [[nodiscard]] NBXError PrepareModelDecoding();
    // Prepares the bit-shuffle cipher (null or empty password: the default
    // password of the settings).
    [[nodiscard]] NBXError PrepareBitShuffle(const char* password);
    [[nodiscard]] NBXError PrepareBitShuffle(const char* password, const TVQBshfSettings& settings);

    // The prepared decode operation: bytes produced, fewer than n only at
    // the end of the data or for a damaged stream.
    [[nodiscard]] u32 Decode(void* buffer, u32 n);
    [[nodiscard]] u32 DecodeModelBytes(void* buffer, u32 n);
    [[nodiscard]] u32 DecodeShuffleBytes(void* buffer, u32 n);

    // True once the code has ended or was found damaged: nothing more comes
    // until the context is prepared again.
    bool IsEnded() const { return model_ && model_->IsEnded(); }
    // For inspection: the TAVIK-N decoder (null before preparation).
    TAVIK::TAVIKNDecoder* GetModelDecoder() const { return model_; }

    // The bit end of the range decoder: n bits (1-15) into *bits, false when
    // the data ends first.
    [[nodiscard]] bool TakeBits(u32 n, u32* bits) {
        if (bitsLeft_ >= n) {
            *bits = word_ >> (32 - n);
            word_ <<= n;
            bitsLeft_ -= n;
            return true;
        }
        return TakeBitsSlow(n, bits);
    }

private:
    enum class Prepared { kNone, kModel, kShuffle };

    // The range decoder over this context's bits, as the TAVIK-N decoder
    // wants it.
    struct IndexDecoder {
        TAVIKDecodeContext& context;
        i32 DecodeIndex(const TAVIK::ZGLFrequencyModel& model) {
            return context.range_.DecodeIndex(context, model);
        }
    };

    [[nodiscard]] bool TakeBitsSlow(u32 n, u32* bits);
    // Loads the next word into the bit reader, refilling the buffer (padded
    // to whole words) when it is empty. False when no data is left.
    [[nodiscard]] bool LoadWord();
    // Refills an empty buffer from the byte end, without padding.
    [[nodiscard]] bool RefillBuffer();

    u32 bitsLeft_ = 0;
    u32 word_ = 0;  // next bit in bit 31
    u32 bufferSize_ = 0;
    u32 bytesLeft_ = 0;
    u8* buffer_ = nullptr;
    u32 readPosition_ = 0;

    NBXFileObject* file_ = nullptr;
    TAVIKDecodeContext* source_ = nullptr;
    Prepared prepared_ = Prepared::kNone;

    TAVIK::TAVIKRangeDecoder<TAVIKDecodeContext> range_;
    TAVIK::TAVIKNDecoder* model_ = nullptr;
    TVQBshfBuffer* shuffle_ = nullptr;
    u32 blockPosition_ = TVQBshfBuffer::kBlockSize;
};
