/*
 * Serves reads, writes and seeks from a block of memory it does not own. Read and Write clip the
 * request with MemoryTransferCount, copy, then advance the one position they share with Seek.
 * Duplicates point at the same bytes but move independently.
 */
#include "runtime/file/memory_reference_file.h"

#include <cstring>

#include "runtime/file/stream_seek.h"

NBX_IMPLEMENT_CLASS(SSystem::SMemoryReferenceFile, SSystem::SFileInterface);

namespace SSystem {

void SMemoryReferenceFile::Open(void* area, u32 bytes) {
    data = static_cast<unsigned char*>(area);
    length = bytes;
}

u32 SMemoryReferenceFile::Read(void* buffer, u32 bytes) {
    // Without an area the count is 0, so no copy is tried from a null pointer.
    const u32 count = data ? MemoryTransferCount(position, length, bytes) : 0;
    if (count) {
        std::memcpy(buffer, data + position, count);
        position += count;
    }
    return count;
}

u32 SMemoryReferenceFile::Write(const void* buffer, u32 bytes) {
    const u32 count = data ? MemoryTransferCount(position, length, bytes) : 0;
    if (count) {
        std::memcpy(data + position, buffer, count);
        position += count;
    }
    return count;
}

SFileInterface* SMemoryReferenceFile::Duplicate() {
    SMemoryReferenceFile* copy = new SMemoryReferenceFile;
    if (copy) {
        copy->data = data;
        copy->length = length;
        copy->position = position;
    }
    return copy;
}

u64 SMemoryReferenceFile::Seek(i64 offset, u32 origin) {
    position = static_cast<u32>(ClampSeekTarget(offset, origin, position, length));
    return position;
}

NBXError SMemoryReferenceFile::SetEndOfFile() {
    // Possible after Open, which keeps the old position: at position 50, a new area of 20 bytes
    // fails here.
    if (position > length)
        return NBX_FAILURE;
    // Only the visible length shrinks; later seeks and writes can't go beyond it until Open is
    // called again.
    length = position;
    return NBX_SUCCESS;
}

}  // namespace SSystem
