// Engine movies for tests: a writer of the media container with frame,
// palette and sound records, and decoders that need no real coding. Each
// frame record carries the number of its frame ("stamp"), which the fake
// image decoder writes into every pixel; each sound block carries its first
// sample's number, and the fake sound decoder writes consecutive sample
// numbers (16-bit, every channel alike). A test can so tell exactly which
// frame is shown and which samples were played.
#pragma once

#include <string>
#include <vector>

#include "codec/image/image_decoder.h"
#include "codec/sound/kwa_decoder.h"
#include "media/movie_file_player.h"

namespace media_test {

struct StampedMovieHeader {
    u32 version = 0x00020100;
    u32 keyFrameInterval = 0;
    u32 frameCount = 0;  // 0: the number of frames written
    u32 duration = 1000;
    u32 transformation = 1;  // lossy; 0x03020000 lossless
    u32 format = 0;
    i32 width = 4;
    i32 height = 2;
    u32 bitsPerPixel = 32;
    i32 architecture = -1;  // what the real decoder needs to set up
    u32 blockingDegree = 3;
    bool imageInfo = true;
    bool sound = false;
    u32 channels = 1;
    u32 frequency = 1000;
    u32 soundBits = 16;
};

class StampedMovieWriter {
public:
    explicit StampedMovieWriter(const StampedMovieHeader& header) : header_(header) {}

    // 'I' key frame, 'P' predicted, 'B' bidirectional, one per character.
    void Frames(const std::string& kinds);
    void Frame(char kind);
    void Palette(const std::vector<u32>& entries);
    // A block of `samples` samples per channel; `resetPoint` marks a place
    // where decoding may start.
    void Sound(u32 samples, bool resetPoint);
    // A record of another kind, skipped by players.
    void Other(const std::string& id, std::size_t bytes);

    u32 FramesWritten() const { return frames_; }
    std::vector<u8> Bytes() const;

private:
    StampedMovieHeader header_;
    std::vector<u8> stream_;
    u32 frames_ = 0;
    u64 samples_ = 0;
};

// The stamp of a frame record's pixels, as the fake decoder writes it.
inline u32 PixelStamp(u32 frame) {
    return 0xFF000000u | frame;
}

class StampImageDecoder : public TAVIK::ZGLImageDecoder {
public:
    struct Decode {
        u32 frame;
        u32 flags;
    };
    int Initialize(const TVQImageInfo& info) override;
    void Release() override {}
    int DecodeImage(const ZGLImageBufferInfo& destination, void* pixels,
                    TAVIK::ZGLDecodeBitStream* stream, u32 flags) override;

    std::vector<Decode> log;
};

class StampSoundDecoder : public TAVIK::ZGLSoundDecoder {
public:
    NBXError Initialize(const TVQSoundInfo* info) override;
    void Release() override {}
    NBXError DecodeSound(TAVIK::ZGLDecodeBitStream* stream, const KWABlockHeader* header,
                         void* output) override;

private:
    u32 channels_ = 1;
};

// A movie file player over the fake decoders that keeps the sound it is
// given.
class StampedMoviePlayer : public TAVIK::ZGLMovieFilePlayer {
public:
    StampedMoviePlayer() : StampedMoviePlayer(new StampImageDecoder()) {}
    ~StampedMoviePlayer() override { Close(); }

    bool OpenSound(u32 channels, u32, u32 bits) override {
        soundChannels = channels;
        return bits == 16;
    }
    void OutputSound(const void* data, u32 bytes) override;
    void CloseSound() override { ++soundCloses; }

    // The stamp of the current image's first pixel, or 0 without one.
    u32 ShownStamp();
    // The frame numbers decoded since the log was last cleared.
    std::vector<u32> DecodedFrames() const;

    StampImageDecoder* const image;
    u32 soundChannels = 0;
    std::vector<u16> samples;  // the first channel of what was output
    int soundCloses = 0;

private:
    explicit StampedMoviePlayer(StampImageDecoder* decoder)
        : TAVIK::ZGLMovieFilePlayer(decoder, new StampSoundDecoder()), image(decoder) {}
};

}  // namespace media_test
