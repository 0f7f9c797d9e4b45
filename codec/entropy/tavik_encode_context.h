// The byte-stream encoder of the older archive class: prepared once for the
// TAVIK-N code or for the bit-shuffle cipher, it takes plain bytes and hands
// the coded bytes to a file object or to a further context (the archive
// chains TAVIK-N -> bit-shuffle -> file).
#pragma once

#include "base/file/file_object.h"
#include "codec/cipher/bshf_buffer.h"
#include "codec/entropy/tavik_n_coder.h"

class TAVIKEncodeContext : public NBXObject {
    NBX_DECLARE_CLASS()

public:
    // The coded bytes are gathered in a buffer of bufferSize bytes (rounded
    // up to whole words) before they go out.
    explicit TAVIKEncodeContext(u32 bufferSize);
    ~TAVIKEncodeContext() override;
    TAVIKEncodeContext(const TAVIKEncodeContext&) = delete;
    TAVIKEncodeContext& operator=(const TAVIKEncodeContext&) = delete;

    // The byte end: a file (not owned), else the next context (not owned).
    void SetFile(NBXFileObject* file) { file_ = file; }
    void SetNextContext(TAVIKEncodeContext* next) { next_ = next; }

    // Hands coded bytes to the byte end; bytes accepted.
    [[nodiscard]] virtual u32 WriteOut(const void* data, u32 n);

    // Appends the top n bits of bits (n 0-32). 1 when the byte end took
    // fewer bytes than offered, now or earlier (later output is dropped).
    [[nodiscard]] NBXError PutBits(u32 bits, u32 n);
    // Stores a partial word (low bits zero) and writes the buffer out. 1
    // when any write of this context fell short.
    [[nodiscard]] NBXError FlushBits();

    // Prepares the TAVIK-N code (1 when the heap cannot supply its areas).
    [[nodiscard]] NBXError PrepareModelEncoding();
    // Prepares the bit-shuffle cipher with the password's bytes (null or
    // empty: the default password of the settings).
    [[nodiscard]] NBXError PrepareBitShuffle(const char* password);
    [[nodiscard]] NBXError PrepareBitShuffle(const char* password, const TVQBshfSettings& settings);

    // The prepared code operation (bytes taken) and its finish (0 or 1).
    [[nodiscard]] u32 Code(const void* data, u32 n);
    [[nodiscard]] NBXError Finish();

    [[nodiscard]] u32 EncodeModelBytes(const void* data, u32 n);
    [[nodiscard]] NBXError FinishModelCode();
    [[nodiscard]] u32 EncodeShuffleBytes(const void* data, u32 n);
    [[nodiscard]] NBXError FinishShuffle();

    // For inspection: the TAVIK-N encoder (null before preparation).
    TAVIK::TAVIKNEncoder* GetModelEncoder() const { return model_; }

private:
    enum class Prepared { kNone, kModel, kShuffle };

    // Stores one word, most significant byte first.
    [[nodiscard]] NBXError StoreWord(u32 word);
    // Appends a byte to the buffer, writing it out when it is full.
    [[nodiscard]] NBXError StoreByte(u8 byte);
    [[nodiscard]] NBXError WriteBuffer();

    u32 bitCount_ = 0;
    u32 accumulator_ = 0;
    u32 bufferSize_ = 0;
    u32 bufferFill_ = 0;
    u8* buffer_ = nullptr;
    bool writeFailed_ = false;

    NBXFileObject* file_ = nullptr;
    TAVIKEncodeContext* next_ = nullptr;
    Prepared prepared_ = Prepared::kNone;

    TAVIK::TAVIKNEncoder* model_ = nullptr;
    TVQBshfBuffer* shuffle_ = nullptr;
    u32 shufflePending_ = 0;
};
