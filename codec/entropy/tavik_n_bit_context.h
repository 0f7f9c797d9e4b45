// The TAVIK-N code over bit streams (the newer archive class): the same
// coded bytes as the byte-stream contexts, read through the order-1
// context's coder and written through an encoding bit stream.
#pragma once

#include "codec/entropy/order1_context.h"
#include "codec/entropy/tavik_n_coder.h"

// The decoder's class record carries no namespace.
class ZGLTAVIKNDecodeContext : public TAVIK::ZGLTAVIKDecodeContext {
    NBX_DECLARE_CLASS()

public:
    explicit ZGLTAVIKNDecodeContext(TAVIK::ZGLDecodeBitStream* stream);
    ~ZGLTAVIKNDecodeContext() override;
    ZGLTAVIKNDecodeContext(const ZGLTAVIKNDecodeContext&) = delete;
    ZGLTAVIKNDecodeContext& operator=(const ZGLTAVIKNDecodeContext&) = delete;

    // Allocates the model areas once, resets them and reads the first 32
    // bits of the code. false when the heap cannot supply the areas.
    [[nodiscard]] bool Prepare();
    // Bytes produced; fewer than n at the end of the code or for damage.
    [[nodiscard]] u32 DecodeBytes(u8* buffer, u32 n);

    [[nodiscard]] u32 Read(void* buffer, u32 n) override {
        return DecodeBytes(static_cast<u8*>(buffer), n);
    }

    // True once the code has ended or was found damaged.
    bool IsEnded() const { return decoder_ && decoder_->IsEnded(); }
    TAVIK::TAVIKNDecoder* GetModelDecoder() const { return decoder_; }

private:
    TAVIK::TAVIKNDecoder* decoder_ = nullptr;
};

namespace TAVIK {

// The range encoder's end over a bit stream: only TAVIK-N builds on it.
class ZGLTAVIKEncodeContext : public ZGLAbstractEncodeContext {
    NBX_DECLARE_CLASS()

public:
    // Writes the held bits and the code's window into the bit stream.
    void FinishCode();
    // FinishCode, then the bit stream's Flush and its result.
    [[nodiscard]] NBXError Flush() override;

    // The sink the range encoder writes to. A short write inside the code
    // goes unreported; the bit stream's Flush reports the end.
    void PutBits(u32 bits, u32 n) {
        if (bitStream)
            NBX_IGNORE_STATUS(bitStream->PutBits(bits, n),
                              "a word that cannot go out waits in the stream's buffer; the "
                              "final flush reports a write that never succeeds");
    }

protected:
    // The coder whose code is finished; null before preparation.
    virtual TAVIKRangeEncoder* Coder() = 0;
};

class ZGLTAVIKNEncodeContext : public ZGLTAVIKEncodeContext {
    NBX_DECLARE_CLASS()

public:
    explicit ZGLTAVIKNEncodeContext(ZGLEncodeBitStream* stream);
    ~ZGLTAVIKNEncodeContext() override;
    ZGLTAVIKNEncodeContext(const ZGLTAVIKNEncodeContext&) = delete;
    ZGLTAVIKNEncodeContext& operator=(const ZGLTAVIKNEncodeContext&) = delete;

    // Allocates the model areas once and resets model and coder. false when
    // the heap cannot supply the areas.
    [[nodiscard]] bool Prepare();
    // Codes all n bytes (0 before preparation).
    [[nodiscard]] u32 EncodeBytes(const u8* data, u32 n);

    [[nodiscard]] u32 Write(const void* data, u32 n) override {
        return EncodeBytes(static_cast<const u8*>(data), n);
    }

    // 1: phrase search (the default); 0 literals only.
    void SetSearchOptions(u32 options);
    TAVIKNEncoder* GetModelEncoder() const { return encoder_; }

protected:
    TAVIKRangeEncoder* Coder() override { return encoder_ ? &encoder_->Coder() : nullptr; }

private:
    TAVIKNEncoder* encoder_ = nullptr;
    u32 searchOptions_ = 1;
};

}  // namespace TAVIK
