// Engine movies the real decoders read: a writer of the media container
// whose frames are coded by the test-side image encoders (lossless key and
// difference frames; lossy key, predicted and bidirectional frames with
// random coefficients and motion) and whose sound blocks are lossless KWA
// blocks of the test-side sound encoder. The frames' pixels are noise; the
// sound is kept, so a test can compare what a player outputs.
#pragma once

#include <string>
#include <vector>

#include "codec/tests/kwa_test_encoder.h"
#include "testing/xorshift_random.h"

namespace media_test {

struct CodedMovieHeader {
    u32 keyFrameInterval = 0;
    u32 frameCount = 0;  // 0: the number of frames written
    u32 duration = 1000;
    // 0x03020000 lossless; 1 and 5 the lossy codes.
    u32 transformation = 1;
    // Lossless frames: -1 gamma, -4 Huffman, -16 arithmetic.
    i32 architecture = -4;
    // 1 (grey), 3 or 4 (with alpha).
    u32 channels = 3;
    i32 width = 32;
    i32 height = -32;  // negative: top-down rows
    u32 sampling = 0x00040404;
    bool sound = false;
    u32 soundChannels = 2;
    u32 soundBits = 16;
    u32 frequency = 8000;
    u32 seed = 1;
};

class CodedMovieWriter {
public:
    explicit CodedMovieWriter(const CodedMovieHeader& header);

    // 'I' key frame, 'P' predicted (a lossless movie's difference frame),
    // 'B' bidirectional (lossy only), one per character.
    void Frames(const std::string& kinds);
    void Frame(char kind);
    void Palette(const std::vector<u32>& entries);
    // A block of `samples` samples per channel; a start point (where the
    // coder's statistics restart) when `resetPoint`.
    void Sound(u32 samples, bool resetPoint);

    u32 FramesWritten() const { return frames_; }
    // Every sample written, interleaved as the decoder outputs them (8- or
    // 16-bit little-endian).
    const std::vector<u8>& SoundBytes() const { return pcm_; }
    std::vector<u8> Bytes() const;

private:
    std::vector<u8> LosslessFrame(bool difference);
    std::vector<u8> LossyFrame(char kind);

    CodedMovieHeader header_;
    nbx_test::Random random_;
    std::vector<u8> stream_;
    std::vector<u8> pcm_;
    kwa_test::AdaptiveHuffmanWriter soundCoder_;
    u32 frames_ = 0;
    i32 wave_ = 0;
};

}  // namespace media_test
