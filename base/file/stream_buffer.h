// A first-in first-out byte queue made of chunks: readers of files fill it,
// parsers take the bytes back out.
#pragma once

#include "base/object/object.h"
#include "base/types.h"

class NBXFileObject;

class EStreamBuffer : public NBXObject {
    NBX_DECLARE_CLASS()

public:
    // One piece of the queue: its stored bytes run from the read offset on.
    // Records come from the general-purpose allocator, data blocks from the
    // global library heap.
    struct Chunk {
        Chunk* next;
        u8* data;
        u32 readOffset;
        u32 stored;
        u32 size;
    };

    EStreamBuffer() = default;
    EStreamBuffer(const EStreamBuffer&) = delete;
    EStreamBuffer& operator=(const EStreamBuffer&) = delete;
    ~EStreamBuffer() override;

    // Frees every chunk; the queue becomes empty.
    void Clear();

    // An address where n bytes can be written at the end of the queue, or
    // null when no memory is left. Afterwards CommitWrite adds the bytes
    // actually written.
    [[nodiscard]] u8* GetWriteBuffer(u32 n);
    // Adds written bytes of the last GetWriteBuffer to the queue (never more
    // than the tail chunk's block holds); the count added.
    [[nodiscard]] u32 CommitWrite(u32 written);
    // Appends n bytes; the count appended (0 when no memory is left).
    [[nodiscard]] u32 Write(const void* data, u32 n);

    // Makes the first n queued bytes (all of them when n is 0 or larger than
    // the queue) contiguous and returns their address and, in length, their
    // count; nothing is consumed. Null and 0 for an empty queue (or when no
    // memory is left for the contiguous copy).
    [[nodiscard]] const u8* GetBuffer(u32 n, u32* length);
    // Copies up to n bytes from the front of the queue and consumes them.
    [[nodiscard]] u32 Read(void* buffer, u32 n);
    // Appends the rest of the file, 8192 bytes at a time until a read gives
    // fewer. 0, or 1 when memory ran out or the queue would pass 4 GiB.
    [[nodiscard]] NBXError ReadFromFile(NBXFileObject& file);

    // Bytes queued.
    u32 GetCount() const { return count_; }

    // Chunks, for inspection.
    const Chunk* GetHead() const { return head_; }
    const Chunk* GetTail() const { return tail_; }

private:
    // Makes room for n more bytes after the chunk's stored bytes, moving
    // them to the block's start; false when no block could be had.
    [[nodiscard]] static bool Reserve(Chunk& chunk, u32 n);
    [[nodiscard]] static Chunk* NewChunk(u32 n);
    static void FreeChunk(Chunk* chunk);

    Chunk* head_ = nullptr;
    Chunk* tail_ = nullptr;
    u32 count_ = 0;
};
