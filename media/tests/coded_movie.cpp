/*
 * Builds a complete movie file in memory for tests. Frame, Palette and Sound each code their
 * content and append one chunk to a single stream, so the order of the calls is the order of the
 * chunks in the file. Bytes then puts the header records in front of that stream. Pictures and
 * sound draw from one random generator seeded by the header, so an added or moved call also
 * changes the content coded after it.
 */
#include "media/tests/coded_movie.h"

#include <algorithm>

#include "base/byte_order.h"
#include "codec/media/media_file.h"
#include "codec/media/media_file_records.h"
#include "codec/sound/kwa_decoder.h"
#include "codec/tests/movie_support.h"
#include "testing/lossy_reference_decoder.h"
#include "testing/media_container_writer.h"

namespace media_test {

namespace {

constexpr u32 kMediaTypeCode = 0x564D5154;  // any: the reader does not check it
constexpr u8 kBidirectionalMark = 0x02;     // in the second byte of a lossy frame

bool IsLossless(const CodedMovieHeader& h) {
    return h.transformation == TVQImageInfo::kTransformLossless;
}

u32 ImageFormat(const CodedMovieHeader& h) {
    return h.channels == 1 ? formatGray : h.channels == 4 ? formatARGB : formatRGB;
}

// Number of rows without the direction. The signed height still goes into the lossy scene and the
// image record.
u32 Height(const CodedMovieHeader& h) {
    return static_cast<u32>(h.height < 0 ? -h.height : h.height);
}

}  // namespace

CodedMovieWriter::CodedMovieWriter(const CodedMovieHeader& header)
    : header_(header), random_(header.seed) {}

void CodedMovieWriter::Frames(const std::string& kinds) {
    for (char kind : kinds)
        Frame(kind);
}

void CodedMovieWriter::Frame(char kind) {
    // A lossless movie has just two kinds of frame: 'B' is coded exactly like 'P'.
    const std::vector<u8> content =
        IsLossless(header_) ? LosslessFrame(kind != 'I') : LossyFrame(kind);
    stream_ =
        nbx_test::Join({stream_, nbx_test::Chunk(kind == 'I' ? "ImageFrm" : "DiffeFrm", content)});
    ++frames_;
}

std::vector<u8> CodedMovieWriter::LosslessFrame(bool difference) {
    const u32 width = static_cast<u32>(header_.width);
    const u32 height = Height(header_);
    // A key frame of smooth planes with noise; a difference frame of small
    // steps, mostly none, added to the frame before.
    std::vector<std::vector<u8>> planes(header_.channels, std::vector<u8>(width * height));
    // Key samples are cut to 8 bits and may wrap: in plane 0 at x = 31, y = 31 the slope gives 93
    // + 155 = 248, and noise of 8 makes 256, stored as 0.
    for (u32 c = 0; c < header_.channels; ++c)
        for (u32 y = 0; y < height; ++y)
            for (u32 x = 0; x < width; ++x)
                planes[c][y * width + x] =
                    difference ? static_cast<u8>(random_.Below(4) == 0 ? random_.Below(5) : 0)
                               : static_cast<u8>(x * (3 + c) + y * (5 - c) + random_.Below(9));
    image_test::LosslessSetup setup;
    setup.channels = header_.channels;
    setup.architecture = header_.architecture;
    setup.grey = (ImageFormat(header_) & formatTypeMask) == formatGray;
    // One operation per 8 x 8 block, partial blocks included: 33 x 32 pixels need 5 x 4 = 20.
    const u32 blocks = ((width + 7) / 8) * ((height + 7) / 8);
    std::vector<u32> operations(blocks);
    for (u32& op : operations) {
        const u32 pick = random_.Below(256);
        // Gamma frames keep the low four bits of the pick under 0xC0, so 0x5A becomes 0xCA; the
        // other architectures take any byte.
        op = header_.architecture == TVQImageInfo::kArchitectureGamma ? 0xC0 | (pick & 15) : pick;
    }
    return image_test::EncodeLossless(setup, planes, width, height, operations);
}

std::vector<u8> CodedMovieWriter::LossyFrame(char kind) {
    image_test::LossyScene scene;
    scene.channels = header_.channels;
    scene.sampling = header_.sampling;
    scene.imageTransformation = scene.frameTransformation = header_.transformation;
    scene.width = header_.width;
    scene.height = header_.height;
    image_test::FillScene(scene, random_, kind == 'I' ? 8 : 0);
    if (kind != 'I')
        image_test::RandomSide(scene, random_, 6);
    // This bit is all that sets 'B' apart from 'P', since both go into a "DiffeFrm" chunk. It is
    // or-ed in so that other bits of the field survive.
    if (kind == 'B')
        scene.b1Extra |= kBidirectionalMark;
    return image_test::EncodeScene(scene);
}

void CodedMovieWriter::Palette(const std::vector<u32>& entries) {
    std::vector<u8> content(entries.size() * 4);
    for (std::size_t i = 0; i < entries.size(); ++i)
        nbxStoreLE32(content.data() + 4 * i, entries[i]);
    stream_ = nbx_test::Join({stream_, nbx_test::Chunk("Palette ", content)});
}

void CodedMovieWriter::Sound(u32 samples, bool resetPoint) {
    // The reset has to come before the block is coded and go with the flag stored in its header
    // below, so that coder and reader restart at the same block.
    if (resetPoint)
        soundCoder_.Reset();
    // A wandering wave per channel, with silences.
    std::vector<std::vector<i16>> wide(header_.soundChannels, std::vector<i16>(samples));
    std::vector<std::vector<u8>> narrow(header_.soundChannels, std::vector<u8>(samples));
    for (u32 i = 0; i < samples; ++i) {
        if (random_.Below(4) != 0)
            wave_ += static_cast<i32>(random_.Below(41)) - 20;
        // The limit keeps the 8-bit form in range without wrapping: 20000 / 160 = 125, so samples
        // run from 3 to 253. The wave carries on from one block to the next.
        wave_ = std::clamp(wave_, -20000, 20000);
        for (u32 c = 0; c < header_.soundChannels; ++c) {
            wide[c][i] = static_cast<i16>(c == 0 ? wave_ : -wave_ / 2);
            narrow[c][i] = static_cast<u8>(128 + wide[c][i] / 160);
        }
    }
    // The expected output is interleaved sample by sample, while the encoders below take one plane
    // per channel. Both come from the same values, and the coding is lossless, so a test can
    // compare exactly.
    for (u32 i = 0; i < samples; ++i)
        for (u32 c = 0; c < header_.soundChannels; ++c) {
            if (header_.soundBits == 8) {
                pcm_.push_back(narrow[c][i]);
            } else {
                pcm_.push_back(static_cast<u8>(wide[c][i]));
                pcm_.push_back(static_cast<u8>(static_cast<u16>(wide[c][i]) >> 8));
            }
        }
    // The block header fills the front of the content; the coded samples are appended after it.
    std::vector<u8> content(KWABlockHeader::kSize, 0);
    KWABlockHeader block{};
    block.flags = resetPoint ? KWABlockHeader::kResetPoint : 0;
    block.samples = samples;
    block.Store(content.data());
    const std::vector<u8> coded = header_.soundBits == 8
                                      ? kwa_test::EncodeLossless8(soundCoder_, narrow)
                                      : kwa_test::EncodeLossless16(soundCoder_, wide);
    content.insert(content.end(), coded.begin(), coded.end());
    stream_ = nbx_test::Join({stream_, nbx_test::Chunk("SoundStm", content)});
}

// Changes nothing in the writer, so it can be called midway and gives a movie of what was written
// so far.
std::vector<u8> CodedMovieWriter::Bytes() const {
    const CodedMovieHeader& h = header_;
    std::vector<u8> fileHeader(TVQFileHeader::kSize);
    TVQFileHeader{TAVIK::ZGLMediaFile::kMaxVersion, 0, h.keyFrameInterval,
                  h.frameCount != 0 ? h.frameCount : frames_, h.duration}
        .Store(fileHeader.data());

    TVQImageInfo image = {};
    image.version = TVQImageInfo::kVersionLossless2;
    image.transformation = h.transformation;
    // Lossy movies ignore the architecture asked for and are marked as Huffman.
    image.architecture = IsLossless(h) ? h.architecture : TVQImageInfo::kArchitectureHuffman;
    image.format = ImageFormat(h);
    image.width = h.width;
    image.height = h.height;
    image.bitsPerPixel = h.channels == 1 ? 8 : h.channels * 8;
    image.samplingFlags = h.sampling;
    image.blockingDegree = 3;
    std::vector<u8> imageInfo(TVQImageInfo::kSize);
    image.Store(imageInfo.data());

    std::vector<u8> records = nbx_test::Join(
        {nbx_test::Chunk("FileHdr ", fileHeader), nbx_test::Chunk("ImageInf", imageInfo)});
    // The flag governs this record alone: Sound adds its blocks to the stream whether or not it is
    // set.
    if (h.sound) {
        TVQSoundInfo sound = {};
        sound.version = 1;
        sound.transformation = TAVIK::ZGLSoundDecoder::kTransformLossless;
        sound.architecture = TAVIK::ZGLSoundDecoder::kArchitectureHuffman;
        sound.channelCount = h.soundChannels;
        sound.samplingRate = h.frequency;
        sound.bitsPerSample = h.soundBits;
        std::vector<u8> soundInfo(TVQSoundInfo::kSize);
        sound.Store(soundInfo.data());
        records = nbx_test::Join({records, nbx_test::Chunk("SoundInf", soundInfo)});
    }
    const std::vector<u8> root = nbx_test::Join(
        {nbx_test::Chunk("Header  ", records), nbx_test::Chunk("Stream  ", stream_)});
    return nbx_test::MediaContainer(root, kMediaTypeCode);
}

}  // namespace media_test
