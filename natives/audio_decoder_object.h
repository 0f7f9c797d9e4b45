// ULCZerova2::AudioDecoderObject ("ZerovaGL::AudioDecoder"): a sound-file
// decoder a script drives block by block. It holds the decoder (owned) and
// answers every record it does not know with it, so natives cast `this` to
// ZGLAudioDecoderInterface (and fail while there is none). Its memory block
// is a pool of the texts GetOptinalInfo last handed out, at base 0: their
// script addresses are (the wrapper's handle << 32) | offset in the pool.
//
// Saved form: that of every volatile object (the decoder is not saved).
#pragma once

#include <vector>

#include "media/audio_decoder_interface.h"
#include "natives/volatile_object.h"
#include "natives/wrapper_class.h"

namespace ULCZerova2 {

class AudioDecoderObject : public ULCVolatileObject {
    ULC_DECLARE_HOLDER_CLASS()

public:
    AudioDecoderObject() = default;
    ~AudioDecoderObject() override;
    AudioDecoderObject(const AudioDecoderObject&) = delete;
    AudioDecoderObject& operator=(const AudioDecoderObject&) = delete;

    const char16_t* GetScriptClassName() override;
    // The text pool: base 0, its length, its bytes.
    MemoryBlockInfo* QueryMemoryBlock(MemoryBlockInfo* info) override;

    // Deletes the held decoder, then holds this one (owned; null: none).
    void Attach(ZerovaGL::ZGLAudioDecoderInterface* newDecoder);
    ZerovaGL::ZGLAudioDecoderInterface* GetDecoder() const { return decoder; }

    void ClearPool() { pool.clear(); }
    // Appends the text with its NUL to the pool; its script address.
    u64 AddToPool(const char16_t* text);

private:
    ZerovaGL::ZGLAudioDecoderInterface* decoder = nullptr;
    std::vector<u8> pool;
};

}  // namespace ULCZerova2
