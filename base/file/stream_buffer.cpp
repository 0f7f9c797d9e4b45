// The chunked byte queue.
#include "base/file/stream_buffer.h"

#include <new>

#include "base/file/file_object.h"
#include "base/heap/heap.h"
#include "base/system/memory.h"

// Queues bytes in a linked list of heap blocks, filled at the tail and drained from the head.
// GetWriteBuffer reuses the tail when its room suffices and otherwise appends a chunk, and
// CommitWrite then counts the bytes in; Write and ReadFromFile are built on that pair. Read frees
// chunks as it drains them, so an address from GetBuffer or GetWriteBuffer holds only until the
// next call that changes the queue. Between calls, count_ is the sum of the chunks' stored counts.
NBX_IMPLEMENT_CLASS(EStreamBuffer, NBXObject);

namespace {

constexpr u64 kBlockGranularity = 4096;
constexpr u32 kFileReadSize = 8192;
constexpr u32 kMaxCount = 0xFFFFFFFFu;

}  // namespace

EStreamBuffer::~EStreamBuffer() {
    Clear();
}

void EStreamBuffer::FreeChunk(Chunk* chunk) {
    if (chunk->data)
        nbxHeapFree(nullptr, chunk->data, 0);
    delete chunk;
}

void EStreamBuffer::Clear() {
    Chunk* chunk = head_;
    while (chunk) {
        // The link is fetched first because FreeChunk deletes the record that holds it.
        Chunk* next = chunk->next;
        FreeChunk(chunk);
        chunk = next;
    }
    head_ = nullptr;
    tail_ = nullptr;
    count_ = 0;
}

bool EStreamBuffer::Reserve(Chunk& chunk, u32 n) {
    const u64 needed = static_cast<u64>(chunk.stored) + n;
    if (!chunk.data || chunk.size < needed) {
        // Rounded up to whole pages; computed wide so that a huge request
        // fails instead of wrapping to a small block.
        u64 size = (needed + kBlockGranularity - 1) / kBlockGranularity * kBlockGranularity;
        // A request for no bytes on an empty chunk still gets a 4096-byte block, so a successful
        // Reserve leaves data non-null. A request for 5000 gets 8192.
        if (size == 0)
            size = kBlockGranularity;
        if (size > kMaxCount)
            return false;
        u8* block = static_cast<u8*>(nbxHeapAllocate(nullptr, static_cast<std::size_t>(size), 0));
        if (!block)
            return false;
        if (chunk.stored)
            nbxMoveMemory(block, chunk.data + chunk.readOffset, chunk.stored);
        if (chunk.data)
            nbxHeapFree(nullptr, chunk.data, 0);
        chunk.data = block;
        chunk.size = static_cast<u32>(size);
    } else if (chunk.readOffset != 0) {
        nbxMoveMemory(chunk.data, chunk.data + chunk.readOffset, chunk.stored);
    }
    chunk.readOffset = 0;
    return true;
}

EStreamBuffer::Chunk* EStreamBuffer::NewChunk(u32 n) {
    Chunk* chunk = new (std::nothrow) Chunk{};
    if (!chunk)
        return nullptr;
    if (!Reserve(*chunk, n)) {
        delete chunk;
        return nullptr;
    }
    return chunk;
}

u8* EStreamBuffer::GetWriteBuffer(u32 n) {
    // Consumed bytes count as room here: with size 4096, readOffset 3000 and stored 500, a request
    // for 3596 bytes still fits once Reserve has moved the 500 to the start.
    if (tail_ && tail_->size - tail_->stored >= n) {
        NBX_IGNORE_STATUS(Reserve(*tail_, n), "only compacts: the block is large enough");
        return tail_->data + tail_->stored;
    }
    Chunk* chunk = NewChunk(n);
    if (!chunk)
        return nullptr;
    // Linked only after the allocation succeeded, so a failure leaves the queue as it was. The new
    // chunk holds no bytes until CommitWrite.
    if (tail_) {
        tail_->next = chunk;
    } else {
        head_ = chunk;
    }
    tail_ = chunk;
    return chunk->data;
}

u32 EStreamBuffer::CommitWrite(u32 written) {
    if (!tail_)
        return 0;
    // Stored bytes end at readOffset + stored, so both are taken off the block size.
    const u32 room = tail_->size - tail_->readOffset - tail_->stored;
    if (written > room)
        written = room;
    if (written > kMaxCount - count_)
        written = kMaxCount - count_;
    tail_->stored += written;
    count_ += written;
    return written;
}

u32 EStreamBuffer::Write(const void* data, u32 n) {
    // All or nothing: a block that would push the count past 32 bits is refused whole, so
    // CommitWrite has nothing to cut off.
    if (n == 0 || n > kMaxCount - count_)
        return 0;
    u8* target = GetWriteBuffer(n);
    if (!target)
        return 0;
    nbxMoveMemory(target, data, n);
    return CommitWrite(n);
}

const u8* EStreamBuffer::GetBuffer(u32 n, u32* length) {
    if (length)
        *length = 0;
    if (count_ == 0 || !head_)
        return nullptr;
    if (n == 0 || n > count_)
        n = count_;
    if (head_->stored < n) {
        // Gather the first n bytes into a new chunk in front of the queue.
        Chunk* chunk = NewChunk(n);
        if (!chunk)
            return nullptr;
        // Read takes the bytes out of the old chunks and lowers count_, which is why got is added
        // back below. With chunks of 3000 and 5000 bytes and n = 4000, the first is freed and the
        // second keeps 4000.
        const u32 got = Read(chunk->data, n);
        chunk->stored = got;
        count_ += got;
        chunk->next = head_;
        head_ = chunk;
        if (!tail_)
            tail_ = chunk;
    }
    if (length)
        *length = head_->stored < n ? head_->stored : n;
    return head_->data + head_->readOffset;
}

u32 EStreamBuffer::Read(void* buffer, u32 n) {
    u8* out = static_cast<u8*>(buffer);
    u32 done = 0;
    while (done < n && head_) {
        const u32 wanted = n - done;
        const u32 take = wanted < head_->stored ? wanted : head_->stored;
        if (take) {
            nbxMoveMemory(out + done, head_->data + head_->readOffset, take);
            head_->readOffset += take;
            head_->stored -= take;
            count_ -= take;
            done += take;
        }
        // Also drops chunks that never received bytes; without this the loop would not advance
        // past them.
        if (head_->stored == 0) {
            Chunk* next = head_->next;
            FreeChunk(head_);
            head_ = next;
            if (!head_)
                tail_ = nullptr;
        }
    }
    return done;
}

NBXError EStreamBuffer::ReadFromFile(NBXFileObject& file) {
    for (;;) {
        // Checked before the file is read, so no bytes are taken from it that the queue could not
        // count. Bytes from earlier passes stay queued on failure.
        if (count_ > kMaxCount - kFileReadSize)
            return NBX_FAILURE;
        u8* target = GetWriteBuffer(kFileReadSize);
        if (!target)
            return NBX_FAILURE;
        u32 got = file.Read(target, kFileReadSize);
        if (got > kFileReadSize)
            got = kFileReadSize;  // never trust a count past the request
        NBX_IGNORE_STATUS(CommitWrite(got), "the room was reserved for kFileReadSize bytes");
        // A file whose length is a multiple of 8192 needs one more pass, which reads 0 bytes and
        // ends the loop.
        if (got < kFileReadSize)
            break;
    }
    return NBX_SUCCESS;
}
