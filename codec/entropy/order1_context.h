// Order-1 adaptive arithmetic decoding over a bit stream: each byte is coded
// in the model of the byte before it, zero bytes are followed by a run
// length, and 16-bit values escape to a high and a low byte.
#pragma once

#include "codec/entropy/frequency_model.h"
#include "codec/entropy/newer_context.h"

namespace TAVIK {

class ZGLTAVIKDecodeContext : public ZGLAbstractDecodeContext {
    NBX_DECLARE_CLASS()

public:
    static constexpr u32 kModels = 257;
    static constexpr u32 kWordModel = 256;  // the context after an escaped value
    static constexpr u32 kInitialRange = 0xFFFF;
    // Zero bits supplied past the end of the data before decoding fails.
    static constexpr u32 kPastEndLimit = 256;

    struct ModelBlock {
        ZGLFrequencyModel* table[kModels];
        ZGLFrequencyModel models[kModels];
    };

    explicit ZGLTAVIKDecodeContext(ZGLDecodeBitStream* stream);
    ~ZGLTAVIKDecodeContext() override;
    ZGLTAVIKDecodeContext(const ZGLTAVIKDecodeContext&) = delete;
    ZGLTAVIKDecodeContext& operator=(const ZGLTAVIKDecodeContext&) = delete;

    // Allocates the models once, resets them and reads the first 32 bits of
    // the code. false when the heap cannot supply the block.
    [[nodiscard]] bool Prepare();

    // The entry of model the code falls into, or -1; the model is unchanged.
    i32 DecodeIndex(const ZGLFrequencyModel& model);
    // The symbol decoded in model (counted there), or -2 on failure.
    i32 DecodeSymbol(ZGLFrequencyModel& model);

    [[nodiscard]] u32 DecodeBytes(u8* buffer, u32 n);
    [[nodiscard]] u32 DecodeWords(i16* buffer, u32 n);

    [[nodiscard]] u32 Read(void* buffer, u32 n) override {
        return DecodeBytes(static_cast<u8*>(buffer), n);
    }

    u32 code = 0;
    u32 range = kInitialRange;
    u32 zeroBytes = 0;  // zero values still to produce
    u32 pastEnd = 0;    // bits supplied past the end of the data
    ModelBlock* modelBlock = nullptr;
    ZGLFrequencyModel lowByteModel;
    ZGLFrequencyModel highByteModel;
    ZGLFrequencyModel zeroRunModel;
    ZGLFrequencyModel* currentModel = nullptr;

protected:
    // The coder's state for a new code: the first 32 bits, a full range.
    void ResetCoder();
};

}  // namespace TAVIK
