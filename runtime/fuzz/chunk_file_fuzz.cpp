// Walks the chunk tree of arbitrary bytes: descends into every chunk, reads
// its content and ascends. Checks: no crash, every window lies inside its
// parent's, reads never return more than the window holds, and a level
// ends cleanly exactly when nothing of its window is left.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "runtime/file/chunk_file.h"
#include "runtime/memory/byte_buffer.h"
#include "runtime/tests/support/fuzz_input.h"
#include "testing/fuzz_check.h"

namespace {

using SSystem::SChunkFile;

void Walk(SChunkFile& chunks, u64 parentStart, u64 parentLength, int& budget) {
    using End = SChunkFile::DescentEnd;
    for (;;) {
        if (budget-- <= 0)
            return;
        const u64 before = chunks.GetPosition();
        if (chunks.DescendChunk(nullptr) != 0) {
            const End end = chunks.GetDescentEnd();
            const u64 left = chunks.GetLength() - before;
            nbx_test::Check(end == End::tooDeep || (end == End::clean) == (left == 0));
            nbx_test::Check(end != End::cutHeader || left < SChunkFile::kChunkHeaderSize);
            nbx_test::Check(end == End::clean || end == End::cutHeader || end == End::overrun ||
                            end == End::tooDeep);
            return;
        }
        const u64 start = chunks.GetCurrentChunk()->start;
        const u64 length = chunks.GetLength();
        nbx_test::Check(start >= parentStart && length <= parentLength &&
                        start - parentStart <= parentLength - length);
        unsigned char buffer[64];
        u64 total = 0;
        for (u32 n; (n = chunks.Read(buffer, sizeof buffer)) != 0;)
            total += n;
        nbx_test::Check(total <= length);
        nbx_test::Check(chunks.Seek(0, SSystem::kSeekBegin) == 0);
        Walk(chunks, start, length, budget);
        nbx_test::Check(chunks.AscendChunk() == 0);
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
    nbx_test::Check(chunks.GetDepth() == 1);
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
