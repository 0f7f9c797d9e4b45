#include "runtime/memory/byte_buffer.h"

#include <cstring>

#include "runtime/memory/queue_buffer.h"
#include "runtime/file/stream_seek.h"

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
    const u64 length = file->GetLength();
    if (length > kMaxArrayLength)
        return 0;  // more than an array can hold
    if (length > 0) {
        const u32 count = static_cast<u32>(length);
        if (!SArray<unsigned char>::SetLength(count))
            return 0;
        return file->Read(data_, count);
    }
    // Unknown length: collect the whole stream first.
    SQueueBuffer queue;
    queue.ReadFromStream(file, -1);
    const u32 count = static_cast<u32>(queue.GetLength());
    if (count > kMaxArrayLength || !SArray<unsigned char>::SetLength(count))
        return 0;
    return queue.Read(data_, count);
}

}  // namespace SSystem
