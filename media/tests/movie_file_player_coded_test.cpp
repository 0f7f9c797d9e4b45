// The movie file player with the real image and sound decoders, on movies
// whose frames and sound the test-side encoders coded (the fuzz target's
// seeds are such movies): every frame decodes, frames come in file order
// and the sound comes out exactly as it was coded.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "media/movie_file_player.h"
#include "media/tests/coded_movie.h"
#include "testing/memory_file.h"

namespace {

using media_test::CodedMovieHeader;
using media_test::CodedMovieWriter;

// Passes each call to the real image decoder and returns its result unchanged, so the player
// behaves as it would with the plain decoder while the test can count calls and failures.
class CountingImageDecoder : public TAVIK::ZGLImageDecoder {
public:
    int DecodeImage(const ZGLImageBufferInfo& destination, void* pixels,
                    TAVIK::ZGLDecodeBitStream* stream, u32 flags) override {
        const int result = TAVIK::ZGLImageDecoder::DecodeImage(destination, pixels, stream, flags);
        ++decodes;
        failures += result != 0 ? 1 : 0;
        return result;
    }
    int decodes = 0;
    int failures = 0;
};

// Counts failures only: whether the right sound came out is judged on the bytes the player
// collects.
class CountingSoundDecoder : public TAVIK::ZGLSoundDecoder {
public:
    NBXError DecodeSound(TAVIK::ZGLDecodeBitStream* stream, const KWABlockHeader* header,
                         void* output) override {
        const NBXError result = TAVIK::ZGLSoundDecoder::DecodeSound(stream, header, output);
        failures += result != 0 ? 1 : 0;
        return result;
    }
    int failures = 0;
};

// Takes the place of a sound device: it accepts every sound format and appends the output to
// `sound`, so a whole movie's sound can be compared with what was coded.
class RealDecoderPlayer : public TAVIK::ZGLMovieFilePlayer {
public:
    // Delegates to the private constructor so that both decoders have names when the base takes
    // them; `image` and `soundDecoder` can then point at the very objects the player uses.
    RealDecoderPlayer()
        : RealDecoderPlayer(new CountingImageDecoder(), new CountingSoundDecoder()) {}
    // Closes while the overrides and `sound` still exist. From the base destructor, virtual calls
    // would no longer reach this class.
    ~RealDecoderPlayer() override { Close(); }
    bool OpenSound(u32, u32, u32) override { return true; }
    void OutputSound(const void* data, u32 bytes) override {
        const u8* in = static_cast<const u8*>(data);
        sound.insert(sound.end(), in, in + bytes);
    }

    // Kept to read the counters; this class does not delete them.
    CountingImageDecoder* const image;
    CountingSoundDecoder* const soundDecoder;
    std::vector<u8> sound;

private:
    RealDecoderPlayer(CountingImageDecoder* i, CountingSoundDecoder* s)
        : TAVIK::ZGLMovieFilePlayer(i, s), image(i), soundDecoder(s) {}
};

struct CodedCase {
    const char* name;
    // Edits a default header in place. The lambdas in the table capture nothing, so they convert
    // to this plain function pointer.
    void (*shape)(CodedMovieHeader&);
    const char* frames;
    // Read only when the shape turns sound on, hence 0 in the silent cases.
    u32 samplesPerFrame;
};

const CodedCase kCases[] = {
    {"lossy, bidirectional, 16-bit stereo sound",
     [](CodedMovieHeader& h) {
         h.keyFrameInterval = 6;
         h.sound = true;
     },
     "IBBPBBIBBPBBIP", 401},
    {"overlapped, padded and cropped bottom-up",
     [](CodedMovieHeader& h) {
         h.transformation = 5;
         h.width = 20;
         h.height = 12;
         h.sampling = 0x00040101;
     },
     "IBPBP", 0},
    {"lossless with palettes, 8-bit mono sound",
     [](CodedMovieHeader& h) {
         // Write compares with this exact value to decide whether the movie gets palettes.
         h.transformation = 0x03020000;
         h.width = 16;
         h.height = 16;
         h.sound = true;
         h.soundChannels = 1;
         h.soundBits = 8;
     },
     "IPPIPP", 250},
    {"lossless gamma colour",
     [](CodedMovieHeader& h) {
         h.transformation = 0x03020000;
         h.architecture = -1;
         h.width = 24;
         h.height = -8;
     },
     "IPPI", 0},
    {"lossless arithmetic with alpha",
     [](CodedMovieHeader& h) {
         h.transformation = 0x03020000;
         h.architecture = -16;
         h.channels = 4;
     },
     "IPIP", 0},
};

// The case's movie: its frames with a sound block after each (a start point
// every third; the movie lasts as long as its sound) and, in lossless
// movies, a palette before every other frame.
CodedMovieWriter Write(const CodedCase& c, CodedMovieHeader* header) {
    // The shape goes first because the duration below depends on its fields. The caller's header
    // is changed so that the test can read the final values.
    c.shape(*header);
    const u32 frameCount = static_cast<u32>(std::string(c.frames).size());
    // Must be set before the writer takes the header. Multiplying before dividing keeps the
    // rounding loss below one millisecond.
    if (header->sound)
        header->duration = frameCount * c.samplesPerFrame * 1000 / header->frequency;
    CodedMovieWriter writer(*header);
    const std::string frames = c.frames;
    for (std::size_t i = 0; i < frames.size(); ++i) {
        // The second entry is the frame number, so each palette differs from the one before and a
        // missed update can change the picture.
        if (header->transformation == 0x03020000 && i % 2 == 0)
            writer.Palette({0xFF102030, static_cast<u32>(i)});
        writer.Frame(frames[i]);
        if (header->sound)
            writer.Sound(c.samplesPerFrame, i % 3 == 0);
    }
    return writer;
}

TEST(MovieFilePlayerCoded, EveryFrameAndSoundBlockDecodesInOrder) {
    for (const CodedCase& c : kCases) {
        SCOPED_TRACE(c.name);
        CodedMovieHeader header;
        const CodedMovieWriter writer = Write(c, &header);
        const std::string frames = c.frames;
        RealDecoderPlayer player;
        ASSERT_EQ(0, player.Open(new nbx_test::MemoryFile(writer.Bytes()), true));
        EXPECT_EQ(header.sound, player.HasSound());
        // Started before the first Advance, so that the sound is collected from sample 0.
        player.StartSound();
        // Open already shows frame 0, so the list starts with it and the loop advances once less
        // than there are frames.
        std::vector<u64> shown = {player.GetCurrentFrame()};
        while (shown.size() < frames.size()) {
            ASSERT_EQ(0, player.Advance(0));
            shown.push_back(player.GetCurrentFrame());
        }
        std::vector<u64> order(frames.size());
        for (std::size_t i = 0; i < order.size(); ++i)
            order[i] = i;
        EXPECT_EQ(order, shown);
        // Equality also rules out a frame being decoded twice.
        EXPECT_EQ(static_cast<int>(frames.size()), player.image->decodes);
        EXPECT_EQ(0, player.image->failures);
        EXPECT_EQ(0, player.soundDecoder->failures);
        // Compared inside EXPECT_TRUE so that a failure prints two sizes instead of every byte.
        EXPECT_TRUE(player.sound == writer.SoundBytes())
            << player.sound.size() << " bytes of " << writer.SoundBytes().size();
    }
}

TEST(MovieFilePlayerCoded, SoundStartedBetweenStartPointsComesOutFromTheFramesSample) {
    // The blocks between the start point and the frame's sample are decoded
    // and dropped: the blocks after them continue the coder's statistics.
    for (const CodedCase& c : kCases) {
        CodedMovieHeader header;
        const CodedMovieWriter writer = Write(c, &header);
        if (!header.sound)
            continue;
        const u32 total = writer.FramesWritten();
        // Two channels of 16 bits give 4 bytes, one channel of 8 bits gives 1.
        const u32 frameBytes = header.soundChannels * header.soundBits / 8;
        // Fourteen frames give 1, 7 and 12; six give 1, 3 and 4.
        for (const u32 frame : {1u, total / 2, total - 2}) {
            SCOPED_TRACE(std::string(c.name) + ", frame " + std::to_string(frame));
            RealDecoderPlayer player;
            ASSERT_EQ(0, player.Open(new nbx_test::MemoryFile(writer.Bytes()), true));
            ASSERT_EQ(0, player.Seek(frame));
            ASSERT_EQ(frame, player.GetCurrentFrame());
            // Called after Seek, since the sound begins at the sample of the current frame.
            player.StartSound();
            while (player.GetCurrentFrame() + 1 < total)
                ASSERT_EQ(0, player.Advance(0));
            // Both divisions truncate, and they must stay separate to match the player. With 14
            // frames in 127 ms at 44100 Hz, frame 1 falls at 9 ms and so at sample 396, not at its
            // block's first sample, 401.
            const u64 milliseconds = u64{frame} * header.duration / total;
            const u64 sample = header.frequency * milliseconds / 1000;
            const std::vector<u8>& pcm = writer.SoundBytes();
            // Keeps the start iterator below inside the coded sound.
            ASSERT_LT(sample * frameBytes, pcm.size());
            EXPECT_EQ(0, player.soundDecoder->failures);
            EXPECT_TRUE(player.sound ==
                        std::vector<u8>(pcm.begin() + sample * frameBytes, pcm.end()))
                << player.sound.size() << " bytes, from sample " << sample;
        }
    }
}

}  // namespace
