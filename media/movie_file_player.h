// TAVIK::ZGLMovieFilePlayer: turns a movie of the engine's media format into
// decoded frames and a sound track. It reads up to 30 records ahead, takes
// bidirectional frames after the reference frame that follows them in the
// file (their decoding order), keeps the reference frames in fixed image
// slots, indexes key frames and sound start points while it reads, seeks by
// jumping to the nearest key frame and decoding forward, and drops only
// bidirectional frames when playback falls behind.
//
// It owns neither a clock nor a thread: a player drives it (Advance,
// GetSkipCount, Seek) and takes the sound through the overridable hooks.
#pragma once

#include <deque>
#include <memory>
#include <vector>

#include "base/object/object.h"
#include "base/types.h"
#include "codec/entropy/bit_stream.h"
#include "codec/image/image_decoder.h"
#include "codec/media/media_file.h"
#include "codec/sound/kwa_decoder.h"
#include "runtime/memory/byte_buffer.h"

namespace ZerovaGL {
class ZGLImageObject;
}  // namespace ZerovaGL

namespace TAVIK {

class ZGLMovieFilePlayer : public NBXObject {
    NBX_DECLARE_CLASS()

public:
    // One record read ahead: its content (readable as a stream), the frame
    // counter when it was read and its identifier.
    class PreloadBuffer : public SSystem::SByteBuffer {
    public:
        u64 frame = 0;
        char id[8] = {};
    };

    struct KeyFrameEntry {
        u64 frame;
        u64 samples;  // sound samples read before the frame
        u64 offset;   // where the frame's record starts in "Stream  "
    };
    struct SoundEntry {
        u64 sample;  // first sample of the block
        u64 frames;  // frames read before the block
        u64 offset;  // where the block's record starts in "Stream  "
    };

    enum FrameKind : int {
        kKindOther = -1,  // palettes
        kKindKey = 0,
        kKindPredicted = 1,
        kKindBidirectional = 2,
    };

    static constexpr u32 kPreloadLimit = 30;
    static constexpr u32 kSlotCount = 5;
    static constexpr u64 kNoFrame = ~u64{0};
    // Records that are neither frames nor palettes one read looks past.
    static constexpr u32 kMaxRecordsPerRead = 1024;
    static constexpr u32 kBitStreamBytes = 16384;
    static constexpr u32 kLosslessTransformation = 0x03020000;
    // Decode flag of frames decoded only to rebuild a reference.
    static constexpr u32 kFlagRebuild = 0x100;
    // A decoded sound block larger than this is skipped: only a damaged
    // block header asks for more.
    static constexpr u32 kMaxSoundBlockBytes = 16u << 20;
    // At most this many bytes of a palette record are used.
    static constexpr u32 kMaxPaletteBytes = 1024;

    ZGLMovieFilePlayer();
    // A player with its own decoders (tests); it deletes them.
    ZGLMovieFilePlayer(ZGLImageDecoder* imageDecoder, ZGLSoundDecoder* soundDecoder);
    ~ZGLMovieFilePlayer() override;
    ZGLMovieFilePlayer(const ZGLMovieFilePlayer&) = delete;
    ZGLMovieFilePlayer& operator=(const ZGLMovieFilePlayer&) = delete;

    // 0, or 1 when the media file, the image decoder or an image slot
    // cannot be set up (everything is closed again, and an owned stream
    // deleted). A sound track that cannot be used leaves sound absent.
    [[nodiscard]] NBXError Open(SSystem::SFileInterface* stream, bool takeOwnership);
    void Close();
    NBXError Rewind();
    NBXError Seek(u64 frame);
    // Skips `skip` frames and decodes the next one to present; at the end
    // of the stream parks on the last frame.
    NBXError Advance(u32 skip);
    // How many frames Advance may skip to catch up with `elapsed` ms: only
    // bidirectional frames still pending are ever skipped.
    i32 GetSkipCount(u64 elapsed);
    // The image of the current frame, or null when closed.
    ZerovaGL::ZGLImageObject* GetCurrentImage();
    // Feeds OutputSound from the sound of frame `frame` on, decoding from
    // the last start point at or before it (only while sound streams).
    // Without such a start point nothing is fed: the sound then comes from
    // the records read ahead.
    void StartSoundAt(u64 frame);

    // Overridable operations.
    virtual ZerovaGL::ZGLImageObject* CreateImage(u32 format, i32 width, i32 height,
                                                  u32 bitsPerPixel);
    virtual bool OpenSound(u32 channels, u32 frequency, u32 bitsPerSample);
    virtual void CloseSound();
    virtual void OutputSound(const void* data, u32 bytes);
    virtual void StartSound();
    virtual void StopSound();

    bool IsOpen() const { return open_; }
    bool HasSound() const { return soundPresent_; }
    bool IsSoundStreaming() const { return soundStreaming_; }
    bool IsLossless() const { return lossless_; }
    u64 GetCurrentFrame() const { return currentFrame_; }
    u32 GetTotalFrames() const { return media_.fileHeader.frameCount; }
    u32 GetTotalDuration() const { return media_.fileHeader.duration; }
    u32 GetKeyFrameInterval() const { return media_.fileHeader.keyFrameInterval; }
    i32 GetPendingCount() const { return pending_; }
    const TAVIK::ZGLMediaFile& GetMediaFile() const { return media_; }
    const std::vector<KeyFrameEntry>& GetKeyFrameIndex() const { return keyIndex_; }
    const std::vector<SoundEntry>& GetSoundIndex() const { return soundIndex_; }
    u64 GetSlotFrame(u32 slot) const { return slot < kSlotCount ? slotFrame_[slot] : kNoFrame; }
    // Time of frame f in ms, and the frame of a time (the movie's own
    // rates; 0 when the count or the duration is 0).
    u64 TimeOfFrame(u64 frame) const;
    u64 FrameOfTime(u64 milliseconds) const;

protected:
    // Sound streaming is on between StartSound and StopSound.
    void SetSoundStreaming(bool on) { soundStreaming_ = on; }

private:
    using Record = std::unique_ptr<PreloadBuffer>;
    // What a read does with a sound block.
    enum class SoundUse {
        Stream,     // decode and output while streaming
        IndexOnly,  // index and count only
        FromSample  // decode and output from a sample on
    };
    enum class Step { End, Loaded, Other };

    struct Slot {
        ZerovaGL::ZGLImageObject* image = nullptr;
        ZGLImageBufferInfo info = {};
        u8* pixels = nullptr;
    };

    [[nodiscard]] bool CreateSlots();
    void DestroySlots();
    // One record of the stream: frames and palettes are loaded into `out`
    // when it is given (else counted and indexed); sound blocks are indexed,
    // counted and used as `use` says.
    Step StepRecord(SoundUse use, u64 fromSample, Record* out);
    // The next frame or palette record, or null (end, or 1024 other ones).
    Record ReadNextRecord();
    void FillQueue(std::size_t count);
    Record TakeNextFrame();
    void DecodeFrame(const PreloadBuffer& record, u32 callerFlags);
    void ApplyPalette(PreloadBuffer& record);
    void SeekToFrame(u64 frame);
    FrameKind KindOf(const PreloadBuffer& record) const;
    void AddKeyFrameEntry(const KeyFrameEntry& entry);
    void AddSoundEntry(const SoundEntry& entry);
    void DecodeSoundBlock(const KWABlockHeader& header, u64 skipSamples);
    void ResetBitStream(SSystem::SInputStream* source);

    bool imageOutput_ = false;
    bool soundPresent_ = false;
    bool soundStreaming_ = false;
    bool open_ = false;
    bool lossless_ = false;
    ZGLMediaFile media_;
    u32 decodeFlags_ = 0;
    std::unique_ptr<ZGLImageDecoder> imageDecoder_;
    std::unique_ptr<ZGLSoundDecoder> soundDecoder_;
    std::unique_ptr<ZGLDecodeBitStream> bitStream_;
    u64 currentFrame_ = 0;
    u32 toggle_ = 0;
    i32 pending_ = -1;
    Slot slots_[kSlotCount];
    u32 slotCount_ = 0;
    u64 slotFrame_[kSlotCount] = {kNoFrame, kNoFrame, kNoFrame, kNoFrame, kNoFrame};
    u64 framesRead_ = 0;
    u64 samplesRead_ = 0;
    u32 preloadLimit_ = kPreloadLimit;
    std::deque<Record> queue_;
    std::vector<KeyFrameEntry> keyIndex_;
    std::vector<SoundEntry> soundIndex_;
    std::vector<u8> soundBlock_;
};

}  // namespace TAVIK
