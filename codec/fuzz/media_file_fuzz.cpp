// Arbitrary bytes as a media file: open it, then read the stream records as
// a player does (palettes through ReadPalette, other records in pieces).
// Every record read stays within the file, and nothing is allocated beyond
// what the file holds.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "codec/media/media_file.h"
#include "runtime/file/memory_reference_file.h"
#include "testing/fuzz_check.h"

namespace {

using nbx_test::Check;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<u8> bytes(data, data + size);
    SSystem::SMemoryReferenceFile file;
    file.Open(bytes.data(), static_cast<u32>(bytes.size()));
    TAVIK::ZGLMediaFile media;
    const NBXError result = media.Open(&file, false);
    Check(media.sequence.GetLength() * 8 <= size);
    Check(static_cast<std::size_t>(media.copyright.GetLength()) <= size);
    Check(static_cast<std::size_t>(media.description.GetLength()) <= size);
    if (result != 0)
        return 0;
    Check(media.recordFlags &
          (TAVIK::ZGLMediaFile::kHasImageInfo | TAVIK::ZGLMediaFile::kHasSoundInfo));
    u8 piece[97];
    for (int records = 0; records < 10000 && media.DescendChunk(nullptr) == 0; ++records) {
        const u64 length = media.GetLength();
        Check(length <= size);
        if (SSystem::SChunkFile::CompareChunkId(media.GetCurrentChunk()->id, "Palette ")) {
            NBX_IGNORE_STATUS(
                media.ReadPalette(),
                "hostile input may fail here; only a crash, a hang or wrong data is a fault");
            Check(media.palette.GetLength() <= TAVIK::ZGLMediaFile::kMaxPaletteEntries);
            Check(media.palette.GetLength() * 4 <= length);
        } else {
            u64 total = 0;
            for (u32 got; (got = media.Read(piece, sizeof piece)) > 0;)
                total += got;
            Check(total == length);
        }
        NBX_IGNORE_STATUS(
            media.AscendChunk(),
            "hostile input may fail here; only a crash, a hang or wrong data is a fault");
    }
    return 0;
}
