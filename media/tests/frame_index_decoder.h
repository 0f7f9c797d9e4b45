// A sound decoder for tests: its files hold a small header and it decodes
// 16-bit frames that name their own index (the first channel the low 16
// bits, the second the high 16 bits, further channels repeat the two), so a
// test can tell exactly which frames were played.
//
// File: "FIDX", u32 channels, u32 frequency, u64 frames, u32 information
// flags, u64 loop start, u64 loop end (little-endian, 40 bytes), then the
// four texts of the optional information (title, vocal performer,
// composer, arranger), each a u32 count of UTF-16 units and the units; a
// text of no units, or one the file ends before, is reported as none.
// Anything after them is ignored.
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "media/audio_decoder_interface.h"

namespace media_test {

inline constexpr u32 kFrameIndexBlockFrames = 4096;

struct FrameIndexHeader {
    u32 channels = 2;
    u32 frequency = 44100;
    u64 frames = 0;
    u32 infoFlags = 0;
    u64 loopStart = 0;
    u64 loopEnd = 0;
    std::u16string texts[4] = {u"frames", u"", u"", u""};
};

// The file's bytes, padded with zeros to `size` bytes when longer.
std::vector<u8> FrameIndexFile(const FrameIndexHeader& header, std::size_t size = 0);
// The frame index a decoded 16-bit frame names.
u64 FrameIndexOf(const u8* frame);

class FrameIndexDecoder : public ZerovaGL::ZGLAudioDecoderInterface {
public:
    FrameIndexDecoder();
    ~FrameIndexDecoder() override;
    NBXError OpenFile(const char16_t* path, u32 flags) override;
    NBXError OpenStream(SSystem::SFileInterface* stream, u32 flags) override;
    bool IsSupportedExtension(const char16_t* extension) override;
    ZerovaGL::ZGLAudioDecoderInterface* NewDecoder() override;
    NBXError Close() override;
    NBXError GetFormat(ZerovaGL::ZGLSoundFormat* format) override;
    NBXError GetOptinalInfo(ZerovaGL::ZGLMediaOptionalRecord* info) override;
    u64 GetTotalLength() override { return header.frames; }
    NBXError SeekPosition(u64 frame) override;
    u32 DecodeNext() override;
    u32 ReadDecodedBuffer(void* destination, u32 bytes, u32 offset) override;

    // Decoders alive, for checks that none is leaked or used after Close.
    static std::atomic<int> live;

private:
    bool open = false;
    FrameIndexHeader header;
    u64 position = 0;
    std::vector<u8> block;
    SSystem::SFileInterface* ownedStream = nullptr;
    // The texts as read, NUL-terminated.
    std::u16string texts[4];
};

// Registers the decoder's factory for one scope.
class FrameIndexRegistration {
public:
    FrameIndexRegistration();
    ~FrameIndexRegistration();
    FrameIndexRegistration(const FrameIndexRegistration&) = delete;
    FrameIndexRegistration& operator=(const FrameIndexRegistration&) = delete;

private:
    ZerovaGL::ZGLSoundDecoderFactory* factory;
};

}  // namespace media_test
