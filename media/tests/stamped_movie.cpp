/*
 * Builds small media containers in memory and decodes them again without any real codec. The
 * writer's record methods append chunks to one stream in call order, and Bytes puts the headers in
 * front of it without changing the writer, so it can be called at any point. The fake decoders
 * read back the fields that Frame and Sound stored, so the byte offsets on both sides must change
 * together. The player collects what the decoders produce for a test to compare.
 */
#include "media/tests/stamped_movie.h"

#include <algorithm>

#include "base/byte_order.h"
#include "graphics/object/image_object.h"
#include "testing/media_container_writer.h"

namespace media_test {

namespace {

constexpr u32 kMediaTypeCode = 0x564D5154;  // any: the reader does not check it

// Words go in little-endian from offset 0 and the rest of the block stays zero. Nothing checks the
// length, so size must be at least four times the number of words.
std::vector<u8> Words(std::initializer_list<u32> words, std::size_t size) {
    std::vector<u8> out(size, 0);
    std::size_t at = 0;
    for (u32 w : words) {
        nbxStoreLE32(out.data() + at, w);
        at += 4;
    }
    return out;
}

}  // namespace

void StampedMovieWriter::Frames(const std::string& kinds) {
    for (char kind : kinds)
        Frame(kind);
}

// One counter numbers frames of every kind from 0 in the order written. The number sits at bytes 2
// to 5, where DecodeImage looks for it, and only 'B' sets a bit in byte 1. A character other than
// 'I' or 'B' is written like 'P'.
void StampedMovieWriter::Frame(char kind) {
    std::vector<u8> content(6, 0);
    content[1] = kind == 'B' ? 0x02 : 0x00;
    nbxStoreLE32(content.data() + 2, frames_++);
    stream_ =
        nbx_test::Join({stream_, nbx_test::Chunk(kind == 'I' ? "ImageFrm" : "DiffeFrm", content)});
}

void StampedMovieWriter::Palette(const std::vector<u32>& entries) {
    std::vector<u8> content(entries.size() * 4);
    for (std::size_t i = 0; i < entries.size(); ++i)
        nbxStoreLE32(content.data() + 4 * i, entries[i]);
    stream_ = nbx_test::Join({stream_, nbx_test::Chunk("Palette ", content)});
}

void StampedMovieWriter::Sound(u32 samples, bool resetPoint) {
    std::vector<u8> content(12, 0);
    content[1] = resetPoint ? 0x01 : 0x00;
    nbxStoreLE32(content.data() + 4, samples);
    // The start number is stored before the total grows. After blocks of 100 and 50 samples, the
    // second holds the count 50 and the start 100.
    nbxStoreLE32(content.data() + 8, static_cast<u32>(samples_));
    samples_ += samples;
    stream_ = nbx_test::Join({stream_, nbx_test::Chunk("SoundStm", content)});
}

void StampedMovieWriter::Other(const std::string& id, std::size_t bytes) {
    stream_ = nbx_test::Join({stream_, nbx_test::Chunk(id, std::vector<u8>(bytes, 0x5A))});
}

std::vector<u8> StampedMovieWriter::Bytes() const {
    const StampedMovieHeader& h = header_;
    // A nonzero frameCount wins over the real count, so a test can write a header that disagrees
    // with its stream.
    const u32 count = h.frameCount != 0 ? h.frameCount : frames_;
    std::vector<u8> header = nbx_test::Chunk(
        "FileHdr ", Words({h.version, 0, h.keyFrameInterval, count, h.duration}, 20));
    if (h.imageInfo) {
        std::vector<u8> image = Words(
            {0x00020100, h.transformation, static_cast<u32>(h.architecture), h.format,
             static_cast<u32>(h.width), static_cast<u32>(h.height), h.bitsPerPixel, 0, 0x00040404},
            68);
        // The nine words above end at byte 36, so this field is stored separately in the zeroed
        // tail.
        nbxStoreLE32(image.data() + 52, h.blockingDegree);
        header = nbx_test::Join({header, nbx_test::Chunk("ImageInf", image)});
    }
    if (h.sound) {
        std::vector<u8> sound = Words(
            {0x00020100, 0x03020000, 0, h.channels, h.frequency, 0, 0, 0, 0, h.soundBits}, 40);
        header = nbx_test::Join({header, nbx_test::Chunk("SoundInf", sound)});
    }
    const std::vector<u8> root =
        nbx_test::Join({nbx_test::Chunk("Header  ", header), nbx_test::Chunk("Stream  ", stream_)});
    return nbx_test::MediaContainer(root, kMediaTypeCode);
}

// A negative height is accepted, a negative width is not; 0 means success.
int StampImageDecoder::Initialize(const TVQImageInfo& info) {
    return info.width > 0 && info.height != 0 ? 0 : 1;
}

int StampImageDecoder::DecodeImage(const ZGLImageBufferInfo& destination, void* pixels,
                                   TAVIK::ZGLDecodeBitStream* stream, u32 flags) {
    u8 record[6];
    if (stream->source == nullptr || stream->source->Read(record, 6) != 6)
        return 1;
    const u32 frame = nbxLoadLE32(record + 2);
    // The log entry comes before the depth check, so a decode refused for its depth is still
    // listed, while a record that is too short is not.
    log.push_back({frame, flags});
    if (destination.depth != 32)
        return 1;
    for (i32 y = 0; y < destination.height; ++y) {
        u8* line =
            static_cast<u8*>(pixels) + static_cast<std::ptrdiff_t>(y) * destination.pitchLine;
        for (i32 x = 0; x < destination.width; ++x)
            nbxStoreLE32(line + 4 * x, PixelStamp(frame));
    }
    return 0;
}

NBXError StampSoundDecoder::Initialize(const TVQSoundInfo* info) {
    channels_ = info->channelCount;
    return info->bitsPerSample == 16 && channels_ > 0 ? 0 : 1;
}

// Expects the stream to begin at the block's start number. With start 100 and two channels the
// output is 100, 100, 101, 101 and so on, cut to 16 bits, so numbers wrap after 65535. The output
// needs 2 * samples * channels bytes.
NBXError StampSoundDecoder::DecodeSound(TAVIK::ZGLDecodeBitStream* stream,
                                        const KWABlockHeader* header, void* output) {
    u8 first[4];
    if (stream->source == nullptr || stream->source->Read(first, 4) != 4)
        return 1;
    const u32 start = nbxLoadLE32(first);
    u8* out = static_cast<u8*>(output);
    for (u32 i = 0; i < header->samples; ++i)
        for (u32 c = 0; c < channels_; ++c)
            nbxStoreLE16(out + 2 * (i * channels_ + c), static_cast<u16>(start + i));
    return 0;
}

void StampedMoviePlayer::OutputSound(const void* data, u32 bytes) {
    const u8* in = static_cast<const u8*>(data);
    // OpenSound must have set soundChannels before, as the loop advances by this size. With two
    // channels, 10 bytes give two samples and the last 2 bytes are dropped.
    const u32 frame = 2 * soundChannels;
    for (u32 at = 0; at + frame <= bytes; at += frame)
        samples.push_back(nbxLoadLE16(in + at));
}

// A result of 0 cannot be mistaken for a frame: even frame 0 is stamped 0xFF000000.
u32 StampedMoviePlayer::ShownStamp() {
    ZerovaGL::ZGLImageObject* current = GetCurrentImage();
    if (current == nullptr)
        return 0;
    ZGLImageBufferInfo info;
    const u8* pixels = current->LockBuffer(&info, ZerovaGL::ZGLImageObject::lockRead, nullptr);
    if (pixels == nullptr)
        return 0;
    const u32 stamp = nbxLoadLE32(pixels);
    NBX_IGNORE_STATUS(current->UnlockBuffer(ZerovaGL::ZGLImageObject::lockRead), "read only");
    return stamp;
}

std::vector<u32> StampedMoviePlayer::DecodedFrames() const {
    std::vector<u32> frames;
    for (const StampImageDecoder::Decode& d : image->log)
        frames.push_back(d.frame);
    return frames;
}

}  // namespace media_test
