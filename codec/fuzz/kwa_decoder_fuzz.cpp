// Arbitrary sound blocks through the KWA decoder, lossless and lossy, in
// streams of several blocks with and without reset points. The input:
//
//   byte 0      stream kind (transformation, architecture, channels, bits,
//               block degree); kind 255 takes a raw 40-byte record instead
//   then blocks: flags byte (bit 0 reset point), u32 samples per channel
//               (the header's full width), u16 length, that many bytes of
//               coded data
//
// Every result is 0 or 1 and nothing is written past the block's samples.
// The counts a header claims reach far beyond the data: the decoder must
// not size its buffers from them. Only data that really decodes to that
// many samples may cost that much, and the runtime's allocator words here
// refuse single blocks above kLargestBlock, so that such a block fails
// cleanly instead of filling the machine.
#include <sys/mman.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "codec/fuzz/fuzz_drain.h"
#include "codec/sound/kwa_decoder.h"
#include "runtime/file/memory_reference_file.h"
#include "runtime/object/allocator_hooks.h"

using nbx_test::Check;

namespace {

// The decoder's own arrays are refused past this size. Large enough that a
// block of two million samples decodes, small enough that one input ends
// well within the fuzzer's per-input time even on a machine busy with the
// other test runs: the lossless codes can yield values without spending
// bits, so a tiny input may grow the arrays of all its blocks up to this
// bound, copying them on the way.
constexpr std::size_t kLargestBlock = std::size_t{4} << 20;

void* BoundedMalloc(std::size_t bytes) {
    return bytes > kLargestBlock ? nullptr : std::malloc(bytes);
}

void* BoundedRealloc(void* block, std::size_t bytes) {
    return bytes > kLargestBlock ? nullptr : std::realloc(block, bytes);
}

// The caller's output: for a large claim, address space whose pages cost
// memory only where the decoder writes, followed by an inaccessible page
// that stops any write past the samples.
class Output {
public:
    explicit Output(std::size_t bytes) : bytes_(bytes) {
        if (bytes <= kSmall) {
            small_.assign(bytes + kGuard, 0xA5);
            data_ = small_.data();
            return;
        }
        const std::size_t page = 4096;
        mapped_ = (bytes + page - 1) / page * page + page;
        void* area = mmap(nullptr, mapped_, PROT_READ | PROT_WRITE,
                          MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        Check(area != MAP_FAILED);
        area_ = static_cast<u8*>(area);
        // The samples end where the guard page begins.
        Check(mprotect(area_ + mapped_ - page, page, PROT_NONE) == 0);
        data_ = area_ + mapped_ - page - bytes;
    }
    ~Output() {
        if (area_)
            munmap(area_, mapped_);
    }
    Output(const Output&) = delete;
    Output& operator=(const Output&) = delete;

    u8* Data() { return data_; }
    // Nothing past the samples changed.
    bool GuardIntact() const {
        for (std::size_t i = bytes_; i < small_.size(); ++i) {
            if (small_[i] != 0xA5)
                return false;
        }
        return true;
    }

private:
    static constexpr std::size_t kSmall = std::size_t{1} << 20;
    static constexpr std::size_t kGuard = 64;
    std::size_t bytes_;
    std::vector<u8> small_;
    u8* data_ = nullptr;
    u8* area_ = nullptr;
    std::size_t mapped_ = 0;
};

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
    nbx_stub_malloc = BoundedMalloc;
    nbx_stub_relloc = BoundedRealloc;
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

    for (int block = 0; block < 16 && at + 7 <= size; ++block) {
        KWABlockHeader header{};
        header.flags = data[at];
        header.samples = static_cast<u32>(data[at + 1]) | static_cast<u32>(data[at + 2]) << 8 |
                         static_cast<u32>(data[at + 3]) << 16 |
                         static_cast<u32>(data[at + 4]) << 24;
        std::size_t length = static_cast<std::size_t>(data[at + 5] | data[at + 6] << 8);
        at += 7;
        if (length > size - at)
            length = size - at;
        std::vector<u8> coded(data + at, data + at + length);
        at += length;
        source.Open(coded.data(), static_cast<u32>(coded.size()));
        NBX_IGNORE_STATUS(source.Seek(0, 0), "a memory file rewinds to 0 always");

        Output output(std::size_t{header.samples} * channels * bytesPerSample);
        const NBXError result = decoder.DecodeSound(&bits, &header, output.Data());
        Check(result == 0 || result == 1);
        Check(accepted == 0 || result == 1);
        Check(output.GuardIntact());
    }
    return 0;
}
