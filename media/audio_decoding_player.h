// The audio player of sound files read by the engine's own decoders (found
// through the sound-decoder registry): short sounds are decoded once and
// played from one static buffer, longer ones stream through the sound
// player's ring with one block decoded ahead.
#pragma once

#include <atomic>
#include <deque>
#include <memory>
#include <vector>

#include "media/audio_decoder_interface.h"
#include "media/audio_player_interface.h"
#include "media/media_optional_info.h"
#include "media/sound_player.h"
#include "runtime/string/string.h"
#include "runtime/thread/sync.h"

namespace ZerovaGL {

class ZGLAudioDecodingPlayer : public ZGLAudioPlayerInterface, public ZGLSoundPlayerListener {
    NBX_DECLARE_CLASS()

public:
    enum Mode : u64 { kClosed = 0, kStatic = 1, kStreamingFromMemory = 3, kStreamingFromFile = 4 };
    // Sounds (and streams copied into memory) up to this size.
    static constexpr u64 kStaticThreshold = 4194304;
    static constexpr u32 kVolumeChannels = 16;

    ZGLAudioDecodingPlayer();
    ~ZGLAudioDecodingPlayer() override;
    ZGLAudioDecodingPlayer(const ZGLAudioDecodingPlayer&) = delete;
    ZGLAudioDecodingPlayer& operator=(const ZGLAudioDecodingPlayer&) = delete;

    [[nodiscard]] NBXError Open(const char16_t* path, u64 flags,
                                SSystem::SEnvironment* opener) override;
    [[nodiscard]] NBXError Create(SSystem::SFileInterface* stream, bool takeOwnership,
                                  u64 flags) override;
    ZGLAudioPlayerInterface* ClonePlayer() override;
    NBXError Close() override;
    [[nodiscard]] NBXError Play(u64 flags) override;
    NBXError Stop() override;
    NBXError SetLoop(bool loop, i64 start, i64 end) override;
    NBXError Pause() override;
    NBXError Restart() override;
    NBXError GetVolume(float* volumes, u32 count) override;
    NBXError SetVolume(const float* volumes, u32 count) override;
    bool IsPlaying() override;
    bool IsPaused() override { return paused.load(); }
    u32 GetSampleFrequency() override { return format.frequency; }
    u64 GetTotalLength() override { return totalLength; }
    u64 GetPosition() override;
    void SeekPosition(u64 position) override;
    // Opens the output on the first need (Play, a static seek or loop
    // change, a clone): 0, or 1 when it cannot be opened or filled.
    [[nodiscard]] virtual NBXError PrepareOutput();

    void OnStream(ZGLSoundPlayerInterface* output) override;

    u64 GetMode() const { return mode; }
    const ZGLMediaOptionalInfo& GetOptionalInfo() const { return optionalInfo; }
    ZGLSoundPlayer& GetOutput() { return output; }

private:
    // Reads format, information and length and picks static or streaming.
    [[nodiscard]] NBXError ChoosePlayback(u64 flags);
    [[nodiscard]] NBXError DecodeWhole();
    void CloseOutput();
    void ResetSource();
    u32 BlockBytes() const;
    // Writes what is left of the block buffer: true when all of it went.
    bool FlushBlock();
    void WrapToLoopStart();

    u64 mode = kClosed;
    SSystem::SString path;
    // The stream a file-streaming player reads, kept for clones; deleted
    // with the player's source when ownership was given.
    SSystem::SFileInterface* source = nullptr;
    bool ownsSource = false;
    std::unique_ptr<ZGLAudioDecoderInterface> decoder;
    u64 decodePosition = 0;
    ZGLSoundFormat format;
    ZGLMediaOptionalInfo optionalInfo;
    u64 totalLength = 0;
    SSystem::SCriticalSection section;
    std::vector<u8> blockBuffer;
    u32 blockWritten = 0;
    // The file copied into memory (mode 3), shared with clones.
    std::shared_ptr<std::vector<u8>> memoryCopy;
    // The decoded sound (mode 1), shared with clones.
    std::shared_ptr<std::vector<u8>> decoded;
    ZGLSoundPlayer output;
    float volumes[kVolumeChannels];
    bool outputPrepared = false;
    std::atomic<bool> playing{false};
    std::atomic<bool> paused{false};
    bool loop = false;
    // Where the frames streamed since Play came from: the first frame of
    // the run, and one entry per loop wrap (frames streamed when it came,
    // the frame it went back to). Several wraps may be queued in the ring at
    // once, so each heard frame is mapped through them.
    struct Wrap {
        u64 streamedAt;
        u64 frame;
    };
    u64 positionBase = 0;
    std::deque<Wrap> wraps;
    u64 samplesStreamed = 0;
    u64 loopStart = 0;
    u64 loopEnd = 0;
};

}  // namespace ZerovaGL
