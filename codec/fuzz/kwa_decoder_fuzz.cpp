// Arbitrary sound blocks through the KWA decoder, lossless and lossy, in
// streams of several blocks with and without reset points. The input:
//
//   byte 0      stream kind (transformation, architecture, channels, bits,
//               block degree); kind 255 takes a raw 40-byte record instead
//   then blocks: flags byte (bit 0 reset point), u16 samples per channel,
//               u16 length, that many bytes of coded data
//
// Every result is 0 or 1 and nothing is written past the block's samples.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "codec/fuzz/fuzz_drain.h"
#include "codec/sound/kwa_decoder.h"
#include "runtime/file/memory_reference_file.h"

using codec_fuzz::Check;

namespace {

// Rotations by fixed angles, so that the lossy synthesis runs end to end.
const ZGLRotationTables* FuzzRotationTables() {
    static ZGLRotationTables tables;
    static bool built = false;
    if (!built) {
        for (u32 d = 0; d < kZGLRotationTableCount; ++d)
            for (u32 i = 0; i < kZGLRotationTableLength; i += 2) {
                const double a = 0.1 * (d + 1) + 0.07 * i;
                tables[d][i] = static_cast<float>(std::sin(a));
                tables[d][i + 1] = static_cast<float>(std::cos(a));
            }
        built = true;
    }
    return &tables;
}

TVQSoundInfo InfoFor(u32 kind) {
    static const u32 kTransformations[] = {0x03020000, 5, 0x105};
    static const i32 kArchitectures[] = {-4, -16, -2, -1};
    TVQSoundInfo info{};
    info.transformation = kTransformations[kind % 3];
    info.architecture = info.transformation == 0x03020000 ? -4 : kArchitectures[(kind / 3) % 4];
    info.channelCount = 1 + (kind / 12) % 2;
    info.bitsPerSample = info.transformation == 0x03020000 && (kind / 24) % 2 ? 8 : 16;
    info.blockDegree = 8 + (kind / 48) % 5;
    info.lappedBlockCount = 1;
    return info;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1)
        return 0;
    zglSetSoundRotationTables(FuzzRotationTables());
    std::size_t at = 1;
    TVQSoundInfo info{};
    if (data[0] == 255) {
        if (size < 1 + TVQSoundInfo::kSize)
            return 0;
        info.Load(data + 1);
        at += TVQSoundInfo::kSize;
    } else {
        info = InfoFor(data[0]);
    }

    TAVIK::ZGLSoundDecoder decoder;
    const NBXError accepted = decoder.Initialize(&info);
    Check(accepted == 0 || accepted == 1);
    TAVIK::ZGLDecodeBitStream bits(0x1000);
    SSystem::SMemoryReferenceFile source;
    bits.source = &source;
    const u32 channels = info.channelCount <= 2 ? info.channelCount : 2;
    const u32 bytesPerSample = info.bitsPerSample == 8 ? 1 : 2;
    constexpr u32 kGuard = 64;

    for (int block = 0; block < 16 && at + 5 <= size; ++block) {
        KWABlockHeader header{};
        header.flags = data[at];
        header.samples = static_cast<u32>(data[at + 1] | data[at + 2] << 8);
        std::size_t length = static_cast<std::size_t>(data[at + 3] | data[at + 4] << 8);
        at += 5;
        if (length > size - at)
            length = size - at;
        std::vector<u8> coded(data + at, data + at + length);
        at += length;
        source.Open(coded.data(), static_cast<u32>(coded.size()));
        source.Seek(0, 0);

        const std::size_t outputBytes = std::size_t{header.samples} * channels * bytesPerSample;
        std::vector<u8> output(outputBytes + kGuard, 0xA5);
        const NBXError result = decoder.DecodeSound(&bits, &header, output.data());
        Check(result == 0 || result == 1);
        Check(accepted == 0 || result == 1);
        for (std::size_t i = outputBytes; i < output.size(); ++i)
            Check(output[i] == 0xA5);
    }
    return 0;
}
