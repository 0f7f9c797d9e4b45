// Walks the chunk tree of arbitrary bytes: descends into every chunk, reads
// its content and ascends. Checks: no crash, every window lies inside its
// parent's, and reads never return more than the window holds.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "runtime/file/chunk_file.h"
#include "runtime/memory/byte_buffer.h"
#include "runtime/tests/support/fuzz_input.h"

namespace {

using SSystem::SChunkFile;

void Walk(SChunkFile& chunks, u64 parentStart, u64 parentLength, int& budget) {
    while (budget-- > 0 && chunks.DescendChunk(nullptr) == 0) {
        const u64 start = chunks.GetCurrentChunk()->start;
        const u64 length = chunks.GetLength();
        if (start < parentStart || length > parentLength ||
            start - parentStart > parentLength - length)
            std::abort();
        unsigned char buffer[64];
        u64 total = 0;
        for (u32 n; (n = chunks.Read(buffer, sizeof buffer)) != 0;)
            total += n;
        if (total > length)
            std::abort();
        if (chunks.Seek(0, SSystem::kSeekBegin) != 0)
            std::abort();
        Walk(chunks, start, length, budget);
        if (chunks.AscendChunk() != 0)
            std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    SSystem::SByteBuffer* buffer = nbx_test::NewFuzzInputFile(data, size);
    if (!buffer)
        return 0;
    SChunkFile chunks;
    if (chunks.Open(buffer, true, 0, nullptr) != 0) {
        delete buffer;
        return 0;
    }
    int budget = 4096;
    Walk(chunks, chunks.GetCurrentChunk()->start, chunks.GetLength(), budget);
    if (chunks.GetDepth() != 1)
        std::abort();
    // A named search over the same bytes, then a duplicate of the root.
    NBX_IGNORE_STATUS(chunks.Seek(0, SSystem::kSeekBegin), "a memory file rewinds to 0 always");
    char name[9] = {};
    std::memcpy(name, data, size < 8 ? size : 8);
    if (chunks.DescendChunk(name) == 0)
        NBX_IGNORE_STATUS(
            chunks.AscendChunk(),
            "hostile input may fail here; only a crash, a hang or wrong data is a fault");
    delete chunks.Duplicate();
    return 0;
}
