// The stream interfaces through which samples and video frames are read
// from and written to media: what decoders and encoders implement and the
// script classes AudioInputStream, AudioOutputStream, VideoInputStream and
// VideoOutputStream wrap. Results are 0 for success.
//
// Sample buffers come with the bytes they hold: an implementation never
// reads or writes more than that, whatever the sample count asks for.
#pragma once

#include "base/types.h"
#include "media/media_optional_info.h"
#include "media/sound_format.h"
#include "pixel/image_buffer.h"
#include "runtime/object/object.h"

namespace ZerovaGL {

class ZGLAudioInputStream : public SSystem::SObject {
    NBX_DECLARE_CLASS()

public:
    [[nodiscard]] virtual NBXError GetAudioFormat(ZGLSoundFormat* out) = 0;
    [[nodiscard]] virtual NBXError GetAudioOptionalInfo(ZGLMediaOptionalInfo* out) = 0;
    // Sample frames in the stream.
    virtual u64 GetAudioLength() = 0;
    // Reads at most `samples` sample frames, and no more than `bytes` hold,
    // into `data` (null reads nothing); the frames read.
    virtual u32 ReadAudio(void* data, u32 samples, u32 bytes) = 0;
    [[nodiscard]] virtual NBXError SeekAudio(u64 sample) = 0;
};

class ZGLAudioOutputStream : public SSystem::SObject {
    NBX_DECLARE_CLASS()

public:
    // `samples` is the length to come, or ~0 when unknown; `info` may be
    // null.
    [[nodiscard]] virtual NBXError PrepareAudio(const ZGLSoundFormat* format, u64 samples,
                                                const ZGLMediaOptionalInfo* info) = 0;
    // Writes at most `samples` sample frames, and no more than `bytes`
    // hold; the frames written.
    virtual u32 WriteAudio(const void* data, u32 samples, u32 bytes) = 0;
};

class ZGLVideoInputStream : public SSystem::SObject {
    NBX_DECLARE_CLASS()

public:
    [[nodiscard]] virtual NBXError GetImageFormat(ZGLImageBufferInfo* out) = 0;
    [[nodiscard]] virtual NBXError GetVideoOptionalInfo(ZGLMediaOptionalInfo* out) = 0;
    virtual u64 GetVideoLength() = 0;
    virtual u64 GetVideoDuration() = 0;
    // Writes the current frame into the pixels the description lays out.
    [[nodiscard]] virtual NBXError ReadFrame(const ZGLImageBufferInfo* info, void* pixels) = 0;
    [[nodiscard]] virtual NBXError SeekFrame(u64 frame) = 0;
};

class ZGLVideoOutputStream : public SSystem::SObject {
    NBX_DECLARE_CLASS()

public:
    [[nodiscard]] virtual NBXError PrepareVideo(const ZGLImageBufferInfo* format, u64 frames,
                                                u64 duration, const ZGLMediaOptionalInfo* info) = 0;
    [[nodiscard]] virtual NBXError WriteFrame(const ZGLImageBufferInfo* info,
                                              const void* pixels) = 0;
};

}  // namespace ZerovaGL
