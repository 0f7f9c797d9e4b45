// SQueueBuffer: a first-in first-out byte queue made of blocks. Writes
// append at the end, reads consume from the front, and callers may borrow
// contiguous space at either end without copying:
//
//   GetWriteBuffer(n) hands out n writable bytes at the end (a reservation);
//   the next Write, Read or committing operation takes it in.
//   GetReadBuffer(size) hands out contiguous unread bytes at the head (a read
//   lock) until ReleaseReadBuffer or Read.
//
// Data never moves on writes; it moves only when a reader asks for a piece
// that spans blocks. Not seekable; the length is the unread byte count.
#pragma once

#include "base/types.h"
#include "runtime/file/stream.h"
#include "runtime/memory/array.h"

namespace SSystem {

class SQueueBuffer : public SFileInterface {
    NBX_DECLARE_FILE_CLASS(SFileInterface)

public:
    struct Block {
        SArray<unsigned char> bytes;
        u32 offset = 0;     // index of the first unread byte
        u32 available = 0;  // unread bytes; offset + available = length of bytes
    };

    SQueueBuffer() = default;
    ~SQueueBuffer() override;

    // Appends all n bytes and returns n; 0 (nothing queued) when the queue
    // would pass 4 GiB - 1 bytes or memory runs out. Takes in a pending
    // reservation in full first.
    [[nodiscard]] u32 Write(const void* buffer, u32 bytes) override;
    // Consumes up to n bytes from the head; drops a pending reservation and
    // read lock.
    [[nodiscard]] u32 Read(void* buffer, u32 bytes) override;

    // n writable bytes at the end of the queue, or null (n = 0, the queue
    // would pass 4 GiB - 1 bytes, or no memory).
    [[nodiscard]] unsigned char* GetWriteBuffer(u32 bytes);
    // Takes min(k, reservation) bytes of the pending reservation into the
    // queue and gives the rest back.
    void CommitWriteBuffer(u32 bytes);
    // Contiguous unread bytes at the head; `size` is cut to what is queued
    // (0 and null for an empty queue). Bytes of later blocks are merged into
    // the head block when it holds fewer than asked.
    unsigned char* GetReadBuffer(u32& size);
    // Consumes min(n, the size handed out) bytes (all of it for n < 0).
    void ReleaseReadBuffer(int bytes);

    // Reads `in` until a read yields 0 (or `max` bytes, when max >= 0) and
    // returns the bytes added.
    [[nodiscard]] u32 ReadFromStream(SInputStream* in, int max);
    // As ReadFromStream with no limit, but stops at the first 0x1A byte: it
    // and what followed it in the same piece are dropped.
    void ReadTextFromStream(SInputStream* in);

    [[nodiscard]] SFileInterface* Duplicate() override;  // a new, empty queue
    bool IsSeekable() override { return false; }
    u64 GetLength() override { return total; }
    [[nodiscard]] u64 Seek(i64, u32) override { return 0; }
    u64 GetPosition() override { return 0; }
    [[nodiscard]] NBXError SetEndOfFile() override { return NBX_FAILURE; }

    // For inspection.
    u32 GetBlockCount() const { return blocks.GetLength(); }
    const Block* GetBlock(u32 index) const { return blocks.GetAt(index); }
    u32 GetReadLock() const { return readLock; }
    u32 GetWriteReservation() const { return writeReservation; }

private:
    void DeleteHead();
    // Gives back the uncommitted part of a reservation.
    void DropReservation();

    SPointerArray<Block> blocks;  // head first; the blocks are owned
    u32 total = 0;
    u32 readLock = 0;
    u32 writeReservation = 0;
};

}  // namespace SSystem
