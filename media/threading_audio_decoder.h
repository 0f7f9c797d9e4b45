// A decoder that keeps one block decoded ahead: DecodeNext hands out the
// block a worker decoded while the caller consumed the previous one, and
// starts the worker on the next. Every other operation waits for the worker
// first, so the inner decoder never runs on two threads at once.
#pragma once

#include <atomic>
#include <vector>

#include "media/audio_decoder_interface.h"
#include "runtime/thread/sync.h"

namespace ZerovaGL {

class ZGLThreadingAudioDecoder : public ZGLAudioDecoderInterface {
    NBX_DECLARE_CLASS()

public:
    ZGLThreadingAudioDecoder(ZGLAudioDecoderInterface* inner, bool owns);
    ~ZGLThreadingAudioDecoder() override;
    ZGLThreadingAudioDecoder(const ZGLThreadingAudioDecoder&) = delete;
    ZGLThreadingAudioDecoder& operator=(const ZGLThreadingAudioDecoder&) = delete;

    [[nodiscard]] NBXError OpenFile(const char16_t* path, u32 flags) override;
    [[nodiscard]] NBXError OpenStream(SSystem::SFileInterface* stream, u32 flags) override;
    bool IsSupportedExtension(const char16_t* extension) override;
    ZGLAudioDecoderInterface* NewDecoder() override;
    NBXError Close() override;
    [[nodiscard]] NBXError GetFormat(ZGLSoundFormat* format) override;
    [[nodiscard]] NBXError GetOptinalInfo(ZGLMediaOptionalRecord* info) override;
    u64 GetTotalLength() override;
    [[nodiscard]] NBXError SeekPosition(u64 frame) override;
    u32 DecodeNext() override;
    u32 ReadDecodedBuffer(void* destination, u32 bytes, u32 offset) override;

    ZGLAudioDecoderInterface* GetInner() const { return inner; }

private:
    static void Work(void* decoder);
    void StartWorker();
    void WaitForWorker();

    ZGLAudioDecoderInterface* inner;
    bool ownsInner;
    std::atomic<bool> workerPending{false};
    SSystem::SSignalEvent blockReady;
    // Written by the worker before it sets blockReady.
    u32 workerSize = 0;
    std::vector<u8> currentBlock;
};

}  // namespace ZerovaGL
