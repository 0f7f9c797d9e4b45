/*
 * Holds the queued bytes in a list of blocks: data enters at the last block and leaves from the
 * first, which is dropped once used up. GetWriteBuffer lengthens the last block, or adds one, and
 * CommitWriteBuffer counts the part that was filled; GetReadBuffer and ReleaseReadBuffer lend and
 * consume bytes at the head. total counts committed unread bytes only. A block's length passes
 * offset + available only while it holds the reservation, which lies in the last block.
 */
#include "runtime/memory/queue_buffer.h"

#include <cstring>
#include <new>

NBX_IMPLEMENT_CLASS(SSystem::SQueueBuffer, SSystem::SFileInterface);

namespace SSystem {

namespace {

constexpr u32 kMaxQueued = 0xFFFFFFFFu;
constexpr u32 kSmallBlock = 1024;
constexpr u32 kStreamPiece = 1024;

// A new block's capacity: 1024 bytes for small pieces, else the piece
// rounded up to a multiple of 64 (0 when that passes the array limit).
u32 BlockCapacity(u32 bytes) {
    if (bytes < kSmallBlock)
        return kSmallBlock;
    // 1025 bytes give 1088 (17 * 64). The sum is made in 64 bits, so a count near 4 GiB cannot
    // wrap to a small capacity.
    const u64 rounded = (u64{bytes} + 63) & ~u64{63};
    return rounded > kMaxArrayLength ? 0 : static_cast<u32>(rounded);
}

}  // namespace

SQueueBuffer::~SQueueBuffer() {
    for (u32 i = 0; i < blocks.GetLength(); ++i)
        delete blocks[i];
}

// Needs at least one block. total is left alone, so callers subtract what they consumed before
// calling.
void SQueueBuffer::DeleteHead() {
    delete blocks[0];
    blocks.RemoveAt(0);
}

// Cuts the last block back to its committed end. A block added just for the reservation stays in
// the list, empty, until it is filled or Read deletes it.
void SQueueBuffer::DropReservation() {
    if (writeReservation && blocks.GetLength()) {
        Block* last = blocks[blocks.GetLength() - 1];
        NBX_IGNORE_STATUS(last->bytes.SetLength(last->offset + last->available),
                          "shortening never fails");
    }
    writeReservation = 0;
}

unsigned char* SQueueBuffer::GetWriteBuffer(u32 bytes) {
    if (bytes == 0 || bytes > kMaxQueued - total)
        return nullptr;
    // A reservation not yet committed is given back: the new one starts
    // where the queued bytes end, which is where the commit expects it.
    DropReservation();
    const u32 count = blocks.GetLength();
    // While a reader holds the head, space comes from a new block, so ReleaseReadBuffer can delete
    // a used-up head without touching this reservation.
    if (count && readLock == 0) {
        Block* last = blocks[count - 1];
        const u32 used = last->bytes.GetLength();
        // The space must be contiguous: with 1000 of 1024 bytes used, a request for 100 goes to a
        // new block and the 24 spare bytes stay unused.
        if (last->bytes.GetCapacity() - used >= bytes) {
            NBX_IGNORE_STATUS(last->bytes.SetLength(used + bytes), "within the capacity");
            writeReservation = bytes;
            return last->bytes.GetData() + used;
        }
    }
    const u32 capacity = BlockCapacity(bytes);
    if (!capacity)
        return nullptr;
    Block* block = new (std::nothrow) Block;
    if (!block)
        return nullptr;
    if (!block->bytes.Reserve(capacity) || !block->bytes.SetLength(bytes) ||
        blocks.Add(block) < 0) {
        delete block;
        return nullptr;
    }
    writeReservation = bytes;
    return block->bytes.GetData();
}

void SQueueBuffer::CommitWriteBuffer(u32 bytes) {
    const u32 count = blocks.GetLength();
    if (count == 0) {
        writeReservation = 0;
        return;
    }
    // Committing 30 of a reservation of 100 adds 30 to both counts, and the SetLength below cuts
    // off the other 70.
    const u32 taken = bytes < writeReservation ? bytes : writeReservation;
    Block* last = blocks[count - 1];
    last->available += taken;
    total += taken;
    NBX_IGNORE_STATUS(last->bytes.SetLength(last->offset + last->available),
                      "within the reserved length");
    writeReservation = 0;
}

u32 SQueueBuffer::Write(const void* buffer, u32 bytes) {
    // Bytes put into a borrowed buffer were queued earlier than these, so they are taken in first,
    // even when bytes is 0.
    CommitWriteBuffer(writeReservation);
    if (bytes == 0)
        return 0;
    if (bytes > kMaxQueued - total)
        return 0;
    const unsigned char* from = static_cast<const unsigned char*>(buffer);
    u32 rest = bytes;
    const u32 count = blocks.GetLength();
    if (count) {
        // The spare capacity of the last block is filled without moving the
        // block, which may be the head a reader is looking at.
        Block* last = blocks[count - 1];
        const u32 used = last->bytes.GetLength();
        const u32 spare = last->bytes.GetCapacity() - used;
        const u32 now = rest < spare ? rest : spare;
        if (now) {
            NBX_IGNORE_STATUS(last->bytes.SetLength(used + now), "within the capacity");
            std::memcpy(last->bytes.GetData() + used, from, now);
            last->available += now;
            total += now;
            from += now;
            rest -= now;
        }
    }
    // The remainder goes to a new block in one piece: writing 100 bytes with 24 spare puts 24 in
    // the last block and 76 in the next.
    if (rest) {
        unsigned char* space = GetWriteBuffer(rest);
        if (!space)
            return bytes - rest;
        std::memcpy(space, from, rest);
        CommitWriteBuffer(rest);
    }
    return bytes;
}

u32 SQueueBuffer::Read(void* buffer, u32 bytes) {
    // With the reservation gone, the loop below is free to delete every block, the last included.
    DropReservation();
    unsigned char* to = static_cast<unsigned char*>(buffer);
    u32 copied = 0;
    while (blocks.GetLength()) {
        Block* head = blocks[0];
        const u32 take = bytes - copied < head->available ? bytes - copied : head->available;
        if (take) {
            std::memcpy(to + copied, head->bytes.GetData() + head->offset, take);
            head->offset += take;
            head->available -= take;
            total -= take;
            copied += take;
        }
        if (head->available == 0)
            DeleteHead();
        if (copied == bytes)
            break;
    }
    readLock = 0;
    writeReservation = 0;
    return copied;
}

unsigned char* SQueueBuffer::GetReadBuffer(u32& size) {
    if (blocks.GetLength() == 0) {
        size = 0;
        return nullptr;
    }
    Block* head = blocks[0];
    // The block holding a pending reservation is neither moved nor merged:
    // its writer still holds a pointer into it.
    const u32 fixedBlocks = writeReservation ? 1 : 0;
    // With a single block the reservation lies in the head itself, so size is cut to the unread
    // bytes there.
    const bool headFixed = fixedBlocks && blocks.GetLength() == 1;
    if (head->available < size && !headFixed) {
        // Moving the unread bytes to the front makes the length equal to available, so that
        // AppendPlain puts the next block's bytes directly behind them.
        if (head->offset) {
            std::memmove(head->bytes.GetData(), head->bytes.GetData() + head->offset,
                         head->available);
            head->offset = 0;
            NBX_IGNORE_STATUS(head->bytes.SetLength(head->available), "shortening never fails");
        }
        if (size > total)
            size = total;
        if (head->bytes.Reserve(size)) {
            // Whole blocks are appended, so the head may gain more than asked: 40 bytes and a next
            // block of 200 give 240 for a size of 100, and size stays 100.
            while (head->available < size && blocks.GetLength() > 1 + fixedBlocks) {
                Block* next = blocks[1];
                if (head->bytes.AppendPlain(next->bytes.GetData() + next->offset, next->available) <
                    0)
                    break;
                head->available += next->available;
                delete next;
                blocks.RemoveAt(1);
            }
        }
    }
    if (head->available < size)
        size = head->available;
    readLock = size;
    return head->bytes.GetData() + head->offset;
}

void SQueueBuffer::ReleaseReadBuffer(int bytes) {
    if (blocks.GetLength() && readLock) {
        Block* head = blocks[0];
        u32 taken =
            bytes < 0 || static_cast<u32>(bytes) > readLock ? readLock : static_cast<u32>(bytes);
        if (taken > head->available)
            taken = head->available;
        head->offset += taken;
        head->available -= taken;
        total -= taken;
        // An emptied head stays while it also holds the reservation, because its writer still has
        // a pointer into it.
        if (head->available == 0 && !(writeReservation && blocks.GetLength() == 1))
            DeleteHead();
    }
    readLock = 0;
}

u32 SQueueBuffer::ReadFromStream(SInputStream* in, int max) {
    if (!in)
        return 0;
    u32 added = 0;
    for (;;) {
        u32 piece = kStreamPiece;
        if (max >= 0) {
            // added never passes max, so this cannot wrap. With max 2500 and full reads the pieces
            // are 1024, 1024 and 452.
            const u32 left = static_cast<u32>(max) - added;
            if (left == 0)
                break;
            if (left < piece)
                piece = left;
        }
        unsigned char* space = GetWriteBuffer(piece);
        if (!space)
            break;
        u32 got = in->Read(space, piece);
        if (got > piece)
            got = piece;
        CommitWriteBuffer(got);
        added += got;
        if (got == 0)
            break;
    }
    return added;
}

void SQueueBuffer::ReadTextFromStream(SInputStream* in) {
    if (!in)
        return;
    for (;;) {
        unsigned char* space = GetWriteBuffer(kStreamPiece);
        if (!space)
            return;
        u32 got = in->Read(space, kStreamPiece);
        if (got > kStreamPiece)
            got = kStreamPiece;
        // Only the bytes just read are searched, as the space behind them is not part of the
        // input. A 0x1A at index 10 commits 10 bytes.
        const void* end = std::memchr(space, 0x1A, got);
        if (end) {
            CommitWriteBuffer(static_cast<u32>(static_cast<const unsigned char*>(end) - space));
            return;
        }
        CommitWriteBuffer(got);
        if (got == 0)
            return;
    }
}

SFileInterface* SQueueBuffer::Duplicate() {
    return new SQueueBuffer;
}

}  // namespace SSystem
