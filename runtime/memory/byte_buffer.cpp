/*
 * Serves a byte array through the file interface: one position drives reads, writes and seeks, and
 * the array's length bounds them. A transfer is cut to what lies between the two, so only
 * SetEndOfFile, LoadFile or the array base resizes the contents. LoadFile goes through a queue
 * when the stream's length is unknown, and otherwise fills the array directly. It leaves the
 * position alone, so a caller that wants the new contents from their start seeks there first.
 */
#include "runtime/memory/byte_buffer.h"

#include <algorithm>
#include <cstring>

#include "runtime/file/stream_seek.h"
#include "runtime/memory/queue_buffer.h"

NBX_IMPLEMENT_CLASS(SSystem::SByteBuffer, SSystem::SFileInterface);

namespace SSystem {

SByteBuffer::SByteBuffer(const SByteBuffer& source)
    : SFileInterface(), SArray<unsigned char>(source), position(source.position) {}

u32 SByteBuffer::Read(void* buffer, u32 bytes) {
    const u32 count = MemoryTransferCount(position, length_, bytes);
    if (count) {
        std::memcpy(buffer, data_ + position, count);
        position += count;
    }
    return count;
}

u32 SByteBuffer::Write(const void* buffer, u32 bytes) {
    const u32 count = MemoryTransferCount(position, length_, bytes);
    if (count) {
        std::memcpy(data_ + position, buffer, count);
        position += count;
    }
    return count;
}

SFileInterface* SByteBuffer::Duplicate() {
    SByteBuffer* copy = new SByteBuffer(*this);
    if (copy && copy->length_ != length_) {
        delete copy;  // the bytes could not be copied
        return nullptr;
    }
    return copy;
}

u64 SByteBuffer::Seek(i64 offset, u32 origin) {
    // The clamped target is at most length_, so narrowing it to 32 bits loses nothing.
    position = static_cast<u32>(ClampSeekTarget(offset, origin, position, length_));
    return position;
}

NBXError SByteBuffer::SetEndOfFile() {
    return SArray<unsigned char>::SetLength(position) ? NBX_SUCCESS : NBX_FAILURE;
}

u32 SByteBuffer::LoadFile(SFileInterface* file) {
    RemoveAll();
    if (!file)
        return 0;
    const u64 claimed = file->GetLength();
    const bool unknown = claimed == 0 || claimed == ~u64{0} ||
                         (claimed <= 0xFFFFFFFFu && static_cast<i32>(claimed) < 0);
    if (unknown) {
        // Collect the whole stream first.
        SQueueBuffer queue;
        NBX_IGNORE_STATUS(queue.ReadFromStream(file, static_cast<int>(kMaxArrayLength)),
                          "what arrived is the result, and its count is returned below");
        const u32 count = static_cast<u32>(queue.GetLength());
        if (!SArray<unsigned char>::SetLength(count))
            return 0;
        return queue.Read(data_, count);
    }
    if (claimed > kMaxArrayLength)
        return 0;  // more than an array can hold
    // The first piece is at most kFirstPiece bytes, each later one as large
    // as what has arrived so far.
    constexpr u32 kFirstPiece = 0x10000;
    const u32 want = static_cast<u32>(claimed);
    u32 have = 0;
    while (have < want) {
        // For a claim of 200000 bytes the pieces are 65536, 65536 and 68928. The array is never
        // sized beyond twice what has arrived, or one first piece.
        const u32 piece = std::min(want - have, std::max(kFirstPiece, have));
        if (!SArray<unsigned char>::SetLength(have + piece)) {
            RemoveAll();
            return 0;
        }
        // A count above the piece asked for is cut, so `have` cannot pass the array's length. A
        // short read ends the loop, and the array is then trimmed to what came.
        const u32 got = std::min(file->Read(data_ + have, piece), piece);
        have += got;
        if (got < piece)
            break;
    }
    NBX_IGNORE_STATUS(SArray<unsigned char>::SetLength(have), "shortening never fails");
    return have;
}

}  // namespace SSystem
