// Test-side writer of AVI files: one uncompressed RGB24 video stream
// (bottom-up rows, as the format stores them) with an index, and optional
// 16-bit PCM sound interleaved with it. Header-only: the DirectShow tests
// write the movies they play.
#pragma once

#include <string>
#include <vector>

#include "base/byte_order.h"
#include "base/types.h"

namespace nbx_test {

// One frame as given by the caller. Its rows are later read with the writer's width and height,
// not its own, so the sizes must agree and rgb must hold width * height * 3 bytes.
struct AviPicture {
    u32 width = 0;
    u32 height = 0;
    std::vector<u8> rgb;  // top row first, 3 bytes a pixel: red, green, blue
};

// Collects frames and builds the complete file in memory on request. Building changes no state, so
// it can be repeated, and sound may be set before or after the frames are added because the
// samples are made while building.
class AviWriter {
public:
    // The frame rate is used as a divisor, so it must not be zero.
    AviWriter(u32 width, u32 height, u32 framesPerSecond)
        : width_(width), height_(height), rate_(framesPerSecond) {}

    // Sound of `channels` 16-bit channels at `frequency`: each frame then
    // carries frequency / rate sample frames of `SoundSample(frame)`.
    void SetSound(u32 channels, u32 frequency) {
        channels_ = channels;
        frequency_ = frequency;
    }
    void AddFrame(const AviPicture& picture) { frames_.push_back(picture); }
    // A picture of one colour.
    void AddFrame(u8 red, u8 green, u8 blue) {
        AviPicture picture{width_, height_, {}};
        for (u32 i = 0; i < width_ * height_; ++i)
            picture.rgb.insert(picture.rgb.end(), {red, green, blue});
        frames_.push_back(picture);
    }

    std::vector<u8> Bytes() const {
        // Rows are padded to a multiple of 4 bytes, as bitmaps need: width 5 gives 15 bytes,
        // stored as 16, while width 4 stays at 12.
        const u32 pitch = (width_ * 3 + 3) & ~3u;
        const u32 frameBytes = pitch * height_;
        // The division drops any remainder: 44100 Hz at 24 frames per second gives 1837 sample
        // frames for each picture. Without channels both sound sizes are 0.
        const u32 samplesPerFrame = channels_ ? frequency_ / rate_ : 0;
        const u32 soundBytes = samplesPerFrame * channels_ * 2;

        std::vector<u8> avih(56, 0);
        // Microseconds per frame: 40000 at 25 frames per second.
        Put32(avih, 0, 1000000 / rate_);
        Put32(avih, 4, frameBytes * rate_);
        Put32(avih, 12, 0x10);  // has an index
        Put32(avih, 16, static_cast<u32>(frames_.size()));
        Put32(avih, 24, channels_ ? 2 : 1);
        Put32(avih, 28, frameBytes);
        Put32(avih, 32, width_);
        Put32(avih, 36, height_);

        std::vector<u8> strh(56, 0);
        Text(strh, 0, "vids");
        Text(strh, 4, "DIB ");
        // Rate divided by scale is the stream's speed, so a scale of 1 makes the rate plain frames
        // per second.
        Put32(strh, 20, 1);
        Put32(strh, 24, rate_);
        Put32(strh, 32, static_cast<u32>(frames_.size()));
        Put32(strh, 36, frameBytes);
        Put32(strh, 40, 0xFFFFFFFF);
        Put16(strh, 52, static_cast<u16>(width_));
        Put16(strh, 54, static_cast<u16>(height_));
        std::vector<u8> strf(40, 0);
        // A 40-byte BITMAPINFOHEADER; the compression field at 16 stays zero, which means plain
        // RGB.
        Put32(strf, 0, 40);
        Put32(strf, 4, width_);
        Put32(strf, 8, height_);  // positive: bottom-up
        Put16(strf, 12, 1);
        Put16(strf, 14, 24);
        Put32(strf, 20, frameBytes);
        std::vector<u8> hdrl = Join(
            {Chunk("avih", avih), List("strl", Join({Chunk("strh", strh), Chunk("strf", strf)}))});
        if (channels_) {
            std::vector<u8> ash(56, 0);
            Text(ash, 0, "auds");
            // For sound, rate and length count sample frames, and the sample size at 44 is the
            // bytes of one sample frame, 4 for stereo.
            Put32(ash, 20, 1);
            Put32(ash, 24, frequency_);
            Put32(ash, 32, samplesPerFrame * static_cast<u32>(frames_.size()));
            Put32(ash, 36, soundBytes);
            Put32(ash, 40, 0xFFFFFFFF);
            Put32(ash, 44, channels_ * 2);
            // A WAVEFORMATEX with format tag 1 for PCM; its last two bytes stay zero because no
            // extra data follows.
            std::vector<u8> wave(18, 0);
            Put16(wave, 0, 1);
            Put16(wave, 2, static_cast<u16>(channels_));
            Put32(wave, 4, frequency_);
            Put32(wave, 8, frequency_ * channels_ * 2);
            Put16(wave, 12, static_cast<u16>(channels_ * 2));
            Put16(wave, 14, 16);
            // The sound header must come after the video header: its position makes it stream 1,
            // which the "01wb" chunk names refer to.
            hdrl = Join({hdrl, List("strl", Join({Chunk("strh", ash), Chunk("strf", wave)}))});
        }

        // The list type is placed first so that index offsets count from it; the first chunk is
        // therefore at offset 4.
        std::vector<u8> movi = {'m', 'o', 'v', 'i'};
        std::vector<u8> index;
        for (std::size_t f = 0; f < frames_.size(); ++f) {
            std::vector<u8> data(frameBytes, 0);
            const AviPicture& picture = frames_[f];
            for (u32 y = 0; y < height_; ++y) {
                const u8* row = picture.rgb.data() + static_cast<std::size_t>(y) * width_ * 3;
                // The top row goes last: with height 3, row 0 is written to row 2. Padding bytes
                // keep their initial zero.
                u8* out = data.data() + static_cast<std::size_t>(height_ - 1 - y) * pitch;
                for (u32 x = 0; x < width_; ++x) {
                    out[3 * x] = row[3 * x + 2];  // stored blue, green, red
                    out[3 * x + 1] = row[3 * x + 1];
                    out[3 * x + 2] = row[3 * x];
                }
            }
            AddIndexed(movi, index, "00db", data);
            if (channels_) {
                std::vector<u8> sound(soundBytes, 0);
                // Every sample of a frame has the same value on all channels, 1 for frame 0 and
                // 2001 for frame 2, so the sound shows which frame it belongs to. The cast wraps
                // from frame 66 on.
                for (u32 i = 0; i < samplesPerFrame * channels_; ++i)
                    nbxStoreLE16(sound.data() + 2 * i, static_cast<u16>(f * 1000 + 1));
                AddIndexed(movi, index, "01wb", sound);
            }
        }
        std::vector<u8> riff = {'A', 'V', 'I', ' '};
        // The movie data already starts with its list type, so it is wrapped as a bare chunk; List
        // would add a second type.
        riff = Join({riff, List("hdrl", hdrl), Chunk("LIST", movi), Chunk("idx1", index)});
        return Chunk("RIFF", riff);
    }

private:
    // Overwrites bytes in place and never grows the buffer, which must already reach past the
    // field.
    static void Put16(std::vector<u8>& out, std::size_t at, u16 value) {
        nbxStoreLE16(out.data() + at, value);
    }
    static void Put32(std::vector<u8>& out, std::size_t at, u32 value) {
        nbxStoreLE32(out.data() + at, value);
    }
    static void Text(std::vector<u8>& out, std::size_t at, const char* four) {
        for (int i = 0; i < 4; ++i)
            out[at + i] = static_cast<u8>(four[i]);
    }
    static std::vector<u8> Join(std::initializer_list<std::vector<u8>> parts) {
        std::vector<u8> out;
        for (const std::vector<u8>& p : parts)
            out.insert(out.end(), p.begin(), p.end());
        return out;
    }
    static std::vector<u8> Chunk(const char* id, const std::vector<u8>& content) {
        std::vector<u8> out(8, 0);
        Text(out, 0, id);
        Put32(out, 4, static_cast<u32>(content.size()));
        out.insert(out.end(), content.begin(), content.end());
        // Chunks start at even offsets, so odd content gets a pad byte that the size field leaves
        // out: 3 bytes give a size of 3 and 12 bytes in all.
        if (content.size() % 2)
            out.push_back(0);
        return out;
    }
    static std::vector<u8> List(const char* type, const std::vector<u8>& content) {
        // The type counts as content, so the list's size is 4 more than that of its chunks.
        std::vector<u8> body(4, 0);
        Text(body, 0, type);
        body.insert(body.end(), content.begin(), content.end());
        return Chunk("LIST", body);
    }
    // Appends a chunk to "movi" and its entry (offset from "movi") to the
    // index.
    static void AddIndexed(std::vector<u8>& movi, std::vector<u8>& index, const char* id,
                           const std::vector<u8>& data) {
        std::vector<u8> entry(16, 0);
        Text(entry, 0, id);
        Put32(entry, 4, 0x10);  // key frame
        // Read before the chunk is appended, so it is the offset of the chunk's own header. After
        // a first chunk of 48 bytes the next entry holds 4 + 8 + 48 = 60.
        Put32(entry, 8, static_cast<u32>(movi.size()));
        Put32(entry, 12, static_cast<u32>(data.size()));
        index.insert(index.end(), entry.begin(), entry.end());
        const std::vector<u8> chunk = Chunk(id, data);
        movi.insert(movi.end(), chunk.begin(), chunk.end());
    }

    u32 width_;
    u32 height_;
    u32 rate_;
    // Zero means a silent movie with a single stream.
    u32 channels_ = 0;
    u32 frequency_ = 0;
    std::vector<AviPicture> frames_;
};

}  // namespace nbx_test
