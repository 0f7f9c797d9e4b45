/*
 * Writes and decodes a test sound format whose samples are computed, not stored: each frame spells
 * its own index, so played bytes reveal their position. FrameIndexFile lays out the header and
 * texts, and OpenStream reads them back in the same order. DecodeNext then fills a block from the
 * current position, ReadDecodedBuffer copies out of that block, and SeekPosition moves the
 * position and drops it. FrameIndexRegistration offers the decoder to the player code for one
 * scope.
 */
#include "media/tests/frame_index_decoder.h"

#include <algorithm>
#include <cstring>

#include "graphics/codec/image_codec.h"
#include "runtime/file/stream.h"

namespace media_test {

std::atomic<int> FrameIndexDecoder::live{0};

namespace {

// Mark 4, channels 4, frequency 4, frames 8, flags 4, loop start 8 and loop end 8 make 40; the
// texts follow.
constexpr u32 kHeaderBytes = 40;

template <class T>
void Put(std::vector<u8>& out, T value) {
    // Lowest byte first whatever the machine's order: the u16 0x1234 becomes 34 12. Get reverses
    // this.
    for (std::size_t i = 0; i < sizeof(T); ++i)
        out.push_back(static_cast<u8>(static_cast<u64>(value) >> (8 * i)));
}

template <class T>
T Get(const u8* in) {
    u64 value = 0;
    for (std::size_t i = 0; i < sizeof(T); ++i)
        value |= u64{in[i]} << (8 * i);
    return static_cast<T>(value);
}

class Factory : public ZerovaGL::ZGLSoundDecoderFactory {
public:
    bool IsSupportedExtension(const char16_t* extension) override {
        return ZerovaGL::zglEqualsNoCase(extension, u"fidx");
    }
    ZerovaGL::ZGLSoundDecoderInterface* CreateDecoder() override { return new FrameIndexDecoder(); }
};

}  // namespace

// Texts are stored as a count of 16-bit units, then the units. A size below the real length cuts
// nothing; a larger one pads with zeros.
std::vector<u8> FrameIndexFile(const FrameIndexHeader& header, std::size_t size) {
    std::vector<u8> out = {'F', 'I', 'D', 'X'};
    Put(out, header.channels);
    Put(out, header.frequency);
    Put(out, header.frames);
    Put(out, header.infoFlags);
    Put(out, header.loopStart);
    Put(out, header.loopEnd);
    for (const std::u16string& text : header.texts) {
        Put(out, static_cast<u32>(text.size()));
        for (char16_t unit : text)
            Put(out, static_cast<u16>(unit));
    }
    if (out.size() < size)
        out.resize(size, 0);
    return out;
}

// Joins the low half from the first channel with the high half from the second: frame 70000 is
// stored as 4464 and 1, and 4464 + 65536 gives it back. It needs at least two channels.
u64 FrameIndexOf(const u8* frame) {
    return Get<u16>(frame) | (u64{Get<u16>(frame + 2)} << 16);
}

FrameIndexDecoder::FrameIndexDecoder() {
    ++live;
}

FrameIndexDecoder::~FrameIndexDecoder() {
    Close();
    --live;
}

NBXError FrameIndexDecoder::OpenFile(const char16_t* path, u32 /*flags*/) {
    SSystem::SFileInterface* file =
        SSystem::SFileOpener::GlobalOpenFile(path, SSystem::kOpenRead | SSystem::kOpenShareRead);
    if (file == nullptr)
        return NBX_FAILURE;
    const NBXError result = OpenStream(file, kOwnsStream);
    // OpenStream takes ownership only once it succeeds, so deleting here cannot free the file
    // twice.
    if (result != NBX_SUCCESS)
        delete file;
    return result;
}

NBXError FrameIndexDecoder::OpenStream(SSystem::SFileInterface* stream, u32 flags) {
    Close();
    u8 bytes[kHeaderBytes];
    if (stream->Read(bytes, kHeaderBytes) != kHeaderBytes || std::memcmp(bytes, "FIDX", 4) != 0)
        return NBX_FAILURE;
    header.channels = Get<u32>(bytes + 4);
    header.frequency = Get<u32>(bytes + 8);
    header.frames = Get<u64>(bytes + 12);
    header.infoFlags = Get<u32>(bytes + 20);
    header.loopStart = Get<u64>(bytes + 24);
    header.loopEnd = Get<u64>(bytes + 32);
    if (header.channels == 0 || header.channels > 16)
        return NBX_FAILURE;
    // Missing texts do not fail the open: without a count the text stays empty, and one cut short
    // is dropped whole.
    for (std::u16string& text : texts) {
        text.clear();
        u8 count[4];
        if (stream->Read(count, 4) != 4)
            continue;
        // Units one by one: a test file's texts are short.
        for (u32 n = Get<u32>(count); n > 0; --n) {
            u8 unit[2];
            if (stream->Read(unit, 2) != 2) {
                text.clear();
                break;
            }
            text.push_back(static_cast<char16_t>(Get<u16>(unit)));
        }
    }
    if ((flags & kOwnsStream) != 0)
        ownedStream = stream;
    open = true;
    position = 0;
    return NBX_SUCCESS;
}

bool FrameIndexDecoder::IsSupportedExtension(const char16_t* extension) {
    return ZerovaGL::zglEqualsNoCase(extension, u"fidx");
}

ZerovaGL::ZGLAudioDecoderInterface* FrameIndexDecoder::NewDecoder() {
    return new FrameIndexDecoder();
}

NBXError FrameIndexDecoder::Close() {
    open = false;
    block.clear();
    delete ownedStream;
    ownedStream = nullptr;
    return NBX_SUCCESS;
}

NBXError FrameIndexDecoder::GetFormat(ZerovaGL::ZGLSoundFormat* format) {
    if (!open)
        return NBX_FAILURE;
    *format = {1, header.frequency, header.channels, 16};
    return NBX_SUCCESS;
}

NBXError FrameIndexDecoder::GetOptinalInfo(ZerovaGL::ZGLMediaOptionalRecord* info) {
    if (!open)
        return NBX_FAILURE;
    info->flags = header.infoFlags;
    info->loopStart = header.loopStart;
    info->loopEnd = header.loopEnd;
    const char16_t** fields[] = {&info->title, &info->vocalPlayer, &info->composer,
                                 &info->arranger};
    // The pointers lead into texts, so they last only until the next successful header read in
    // OpenStream or the decoder's end.
    for (int i = 0; i < 4; ++i)
        *fields[i] = texts[i].empty() ? nullptr : texts[i].c_str();
    return NBX_SUCCESS;
}

// Seeking to the frame count itself is allowed; DecodeNext then returns 0. Clearing the block
// keeps frames from the old position from being read.
NBXError FrameIndexDecoder::SeekPosition(u64 frame) {
    if (!open || frame > header.frames)
        return NBX_FAILURE;
    position = frame;
    block.clear();
    return NBX_SUCCESS;
}

u32 FrameIndexDecoder::DecodeNext() {
    if (!open)
        return 0;
    // position never passes header.frames, so the subtraction cannot wrap.
    const u64 frames = std::min<u64>(kFrameIndexBlockFrames, header.frames - position);
    block.clear();
    for (u64 f = 0; f < frames; ++f) {
        const u64 index = position + f;
        for (u32 c = 0; c < header.channels; ++c)
            Put(block, static_cast<u16>(c % 2 == 0 ? index & 0xFFFF : index >> 16));
    }
    position += frames;
    return static_cast<u32>(block.size());
}

u32 FrameIndexDecoder::ReadDecodedBuffer(void* destination, u32 bytes, u32 offset) {
    // This check comes first so that the subtraction below cannot wrap.
    if (offset >= block.size())
        return 0;
    const u32 count = std::min<u32>(bytes, static_cast<u32>(block.size()) - offset);
    std::memcpy(destination, block.data() + offset, count);
    return count;
}

FrameIndexRegistration::FrameIndexRegistration() : factory(new Factory()) {
    (void)zglRegisterSoundDecoderFactory(factory);
}

FrameIndexRegistration::~FrameIndexRegistration() {
    // If the factory could not be unregistered, it is left alive.
    if (zglUnregisterSoundDecoderFactory(factory))
        delete factory;
}

}  // namespace media_test
