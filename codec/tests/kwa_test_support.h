// Decoding KWA blocks from memory in the tests.
#pragma once

#include <vector>

#include "codec/entropy/bit_stream.h"
#include "codec/sound/kwa_decoder.h"
#include "runtime/file/memory_reference_file.h"

namespace kwa_test {

inline TVQSoundInfo SoundInfo(u32 transformation, i32 architecture, u32 channels, u32 bits,
                              u32 degree = 0, u32 lapped = 1) {
    TVQSoundInfo info{};
    info.version = 1;
    info.transformation = transformation;
    info.architecture = architecture;
    info.channelCount = channels;
    info.samplingRate = 44100;
    info.blockDegree = degree;
    info.lappedBlockCount = lapped;
    info.bitsPerSample = bits;
    return info;
}

inline KWABlockHeader BlockHeader(u32 samples, bool reset) {
    KWABlockHeader h{};
    h.flags = reset ? KWABlockHeader::kResetPoint : 0;
    h.samples = samples;
    return h;
}

// One bit stream over a memory source, reused for every block as the player
// does; each block's bytes become the source's whole content.
class BlockReader {
public:
    BlockReader() : bits_(0x10000) { bits_.source = &file_; }

    template <class Sample>
    [[nodiscard]] NBXError Decode(TAVIK::ZGLSoundDecoder& decoder, std::vector<u8> bytes,
                                  u32 samples, bool reset, std::vector<Sample>& out) {
        data_ = std::move(bytes);
        file_.Open(data_.data(), static_cast<u32>(data_.size()));
        NBX_IGNORE_STATUS(file_.Seek(0, 0), "the start of an open area is always reachable");
        const KWABlockHeader header = BlockHeader(samples, reset);
        out.assign(std::size_t{samples} * decoder.GetInfo().channelCount, Sample{});
        return decoder.DecodeSound(&bits_, &header, out.data());
    }

private:
    std::vector<u8> data_;
    SSystem::SMemoryReferenceFile file_;
    TAVIK::ZGLDecodeBitStream bits_;
};

}  // namespace kwa_test
