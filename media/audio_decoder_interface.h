// The contract of every sound-file decoder the decoding player reads: the
// registry's decoder (opened on a path or a stream) plus the format, the
// optional information, the length, seeking and block-wise decoding.
#pragma once

#include "base/types.h"
#include "graphics/codec/image_codec.h"
#include "media/media_optional_info.h"
#include "media/sound_format.h"

namespace ZerovaGL {

class ZGLAudioDecoderInterface : public ZGLSoundDecoderInterface {
    NBX_DECLARE_CLASS()

public:
    // OpenStream's flags: the decoder owns (and at the end deletes) the
    // stream it is given.
    static constexpr u32 kOwnsStream = 1;

    virtual bool IsSupportedExtension(const char16_t* extension) = 0;
    // A new, unopened decoder of the same kind, owned by the caller.
    virtual ZGLAudioDecoderInterface* NewDecoder() = 0;
    virtual NBXError Close() = 0;
    [[nodiscard]] virtual NBXError GetFormat(ZGLSoundFormat* format) = 0;
    // The caller zeroes the record's flags first.
    [[nodiscard]] virtual NBXError GetOptinalInfo(ZGLMediaOptionalRecord* info) = 0;
    // Sample frames.
    virtual u64 GetTotalLength() = 0;
    [[nodiscard]] virtual NBXError SeekPosition(u64 frame) = 0;
    // Bytes of PCM decoded into the decoder's own buffer; 0 at the end.
    virtual u32 DecodeNext() = 0;
    // Copies from the decoded block at `offset`; the bytes copied.
    virtual u32 ReadDecodedBuffer(void* destination, u32 bytes, u32 offset) = 0;
};

}  // namespace ZerovaGL
