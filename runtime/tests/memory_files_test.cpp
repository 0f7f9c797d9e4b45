// Memory files: the byte buffer, the queue buffer and the memory reference.
#include <gtest/gtest.h>

#include <cstring>
#include <numeric>
#include <vector>

#include "runtime/file/memory_reference_file.h"
#include "runtime/memory/byte_buffer.h"
#include "runtime/memory/queue_buffer.h"
#include "runtime/tests/counting_hooks.h"

namespace {

using SSystem::SByteBuffer;
using SSystem::SFileInterface;
using SSystem::SInputStream;
using SSystem::SMemoryReferenceFile;
using SSystem::SQueueBuffer;
using Bytes = std::vector<unsigned char>;

// Steps of 7 wrap at 256 and, 7 being odd, repeat only after 256 bytes. Neighbouring bytes thus
// differ, and data shifted by a few bytes fails a comparison, as equal bytes would not.
Bytes Sequence(std::size_t count, unsigned start = 0) {
    Bytes bytes(count);
    for (std::size_t i = 0; i < count; ++i)
        bytes[i] = static_cast<unsigned char>(start + i * 7);
    return bytes;
}

// Hands out its bytes at most `piece` at a time; reports a length of 0.
class ByteSource : public SInputStream {
public:
    // The default piece is the largest u32, which sets no limit of its own. In the initializers
    // the names in parentheses are the parameters, which hide the members.
    explicit ByteSource(Bytes bytes, u32 piece = 0xFFFFFFFFu)
        : bytes(std::move(bytes)), piece(piece) {}
    // Delivers the smallest of what is left, what is asked for and the piece size. A result of 0
    // for a nonzero request means the end; shorter reads before that are normal, and callers must
    // keep reading.
    u32 Read(void* buffer, u32 count) override {
        // Counts every call, including the one that finds the end.
        ++reads;
        std::size_t n = bytes.size() - position;
        n = std::min<std::size_t>(n, count);
        n = std::min<std::size_t>(n, piece);
        // With nothing to copy, the vector may be empty and its data pointer null, which memcpy
        // must not be given.
        if (n)
            std::memcpy(buffer, bytes.data() + position, n);
        position += n;
        return static_cast<u32>(n);
    }
    Bytes bytes;
    u32 piece;
    std::size_t position = 0;
    int reads = 0;
};

// Returns a heap object that the caller deletes. The EXPECT does not stop the function, so a
// failed SetLength is reported but the copy still follows.
SByteBuffer* MakeBuffer(const Bytes& bytes) {
    SByteBuffer* buffer = new SByteBuffer;
    EXPECT_TRUE(buffer->SArray<unsigned char>::SetLength(static_cast<u32>(bytes.size())));
    if (!bytes.empty())
        std::memcpy(buffer->GetData(), bytes.data(), bytes.size());
    return buffer;
}

// ---- SByteBuffer ----

TEST(ByteBuffer, ReadsWritesWithinTheArray) {
    SByteBuffer* buffer = MakeBuffer(Sequence(10));
    EXPECT_TRUE(buffer->IsSeekable());
    EXPECT_EQ(buffer->GetLength(), 10u);
    EXPECT_EQ(buffer->Seek(8, 0), 8u);
    const unsigned char five[5] = {1, 2, 3, 4, 5};
    EXPECT_EQ(buffer->Write(five, 5), 2u);  // writing never enlarges
    EXPECT_EQ(buffer->GetLength(), 10u);
    EXPECT_EQ(buffer->GetPosition(), 10u);
    EXPECT_EQ((*buffer)[8], 1);
    EXPECT_EQ((*buffer)[9], 2);
    unsigned char out[4];
    EXPECT_EQ(buffer->Read(out, 4), 0u);
    // Origin 1 counts from the position: 10 - 3 = 7. Three bytes are left there, so a read of 4
    // returns 3, the first being 7 * 7 = 49.
    EXPECT_EQ(buffer->Seek(-3, 1), 7u);
    EXPECT_EQ(buffer->Read(out, 4), 3u);
    EXPECT_EQ(out[0], Sequence(10)[7]);
    delete buffer;
}

TEST(ByteBuffer, SeekClampsToTheArray) {
    SByteBuffer* buffer = MakeBuffer(Sequence(10));
    struct Case {
        i64 offset;
        // 0 counts from the start, 1 from the position and 2 from the end. The row with 7 gives
        // the same result as the start.
        u32 origin;
        u64 expected;
    };
    // Each case starts from position 4.
    const Case cases[] = {
        {20, 0, 10},       {-3, 0, 0},        {3, 0, 3},          {-3, 1, 1}, {-5, 1, 0},
        {100, 1, 10},      {-4, 2, 6},        {5, 2, 10},         {2, 7, 2},  {INT64_MAX, 1, 10},
        {INT64_MIN, 1, 0}, {INT64_MIN, 2, 0}, {INT64_MAX, 0, 10},
    };
    // Going back to 4 first keeps the rows independent: -3 gives 1 and -5 stops at 0. The INT64
    // rows would overflow a plain addition to the position or length, so the clamp has to allow
    // for that.
    for (const Case& c : cases) {
        ASSERT_EQ(buffer->Seek(4, 0), 4u);
        EXPECT_EQ(buffer->Seek(c.offset, c.origin), c.expected) << c.offset << " " << c.origin;
        EXPECT_EQ(buffer->GetPosition(), c.expected);
    }
    delete buffer;
}

TEST(ByteBuffer, PositionPlusCountOverflowFailsTheCall) {
    SByteBuffer* buffer = MakeBuffer(Sequence(10));
    ASSERT_EQ(buffer->Seek(8, 0), 8u);
    // One byte is enough for these huge counts, because the calls must fail before they touch the
    // memory.
    unsigned char byte = 0;
    // A count that would carry the position past 4 GiB is refused outright.
    EXPECT_EQ(buffer->Read(&byte, 0xFFFFFFFFu), 0u);
    // 8 + 0xFFFFFFFA is 2^32 + 2, which 32 bits would wrap to 2, a position that looks valid in an
    // array of 10.
    EXPECT_EQ(buffer->Write(&byte, 0xFFFFFFFAu), 0u);
    EXPECT_EQ(buffer->GetPosition(), 8u);
    EXPECT_EQ(buffer->Read(&byte, 1), 1u);
    delete buffer;
}

TEST(ByteBuffer, ShrunkArrayLeavesThePositionPastTheEnd) {
    SByteBuffer* buffer = MakeBuffer(Sequence(10));
    ASSERT_EQ(buffer->Seek(9, 0), 9u);
    // Shrinking through the array base does not adjust the file position, which stays at 9 with
    // only 4 bytes left. Read and Write have to cope with that without computing a negative
    // remainder.
    EXPECT_TRUE(buffer->SArray<unsigned char>::SetLength(4));
    unsigned char out[2];
    EXPECT_EQ(buffer->Read(out, 2), 0u);
    EXPECT_EQ(buffer->Write(out, 2), 0u);
    EXPECT_EQ(buffer->Seek(-2, 1), 4u);  // 7 is beyond the new end
    delete buffer;
}

TEST(ByteBuffer, SetEndOfFileAndDuplicate) {
    SByteBuffer* buffer = MakeBuffer(Sequence(10));
    ASSERT_EQ(buffer->Seek(6, 0), 6u);
    // The end moves to the position, so bytes 0 to 5 remain.
    EXPECT_EQ(buffer->SetEndOfFile(), NBX_SUCCESS);
    EXPECT_EQ(buffer->GetLength(), 6u);

    SFileInterface* copy = buffer->Duplicate();
    ASSERT_NE(copy, nullptr);
    // The cast goes through the class record, and the result is the same address as the copy;
    // deleting the copy therefore also ends the twin.
    auto* twin = static_cast<SByteBuffer*>(copy->AsObject()->DynamicCast(&SByteBuffer::classInfo));
    ASSERT_EQ(twin, copy);
    EXPECT_EQ(copy->GetPosition(), 6u);
    EXPECT_EQ(copy->GetLength(), 6u);
    // The duplicate takes over position, length and capacity but has memory of its own, as the
    // write below proves.
    EXPECT_EQ(twin->GetCapacity(), buffer->GetCapacity());
    EXPECT_NE(twin->GetData(), buffer->GetData());
    EXPECT_EQ(copy->Seek(0, 0), 0u);
    const unsigned char mark = 0xEE;
    EXPECT_EQ(copy->Write(&mark, 1), 1u);
    EXPECT_NE((*buffer)[0], 0xEE);  // independent contents
    delete copy;

    SByteBuffer empty;
    SFileInterface* emptyCopy = empty.Duplicate();
    ASSERT_NE(emptyCopy, nullptr);
    EXPECT_EQ(emptyCopy->GetLength(), 0u);
    // An array that never held anything has no memory, and its duplicate must not allocate any
    // either.
    EXPECT_EQ(static_cast<SByteBuffer*>(emptyCopy)->GetData(), nullptr);
    delete emptyCopy;
    delete buffer;
}

TEST(ByteBuffer, LoadFileFromAKnownLengthInOneRead) {
    SQueueBuffer* queue = new SQueueBuffer;
    const Bytes data = Sequence(3000);
    ASSERT_EQ(queue->Write(data.data(), 3000), 3000u);
    SByteBuffer* buffer = MakeBuffer(Sequence(5));
    // The position is moved off 0 so that the check after loading can tell "kept" from "reset".
    ASSERT_EQ(buffer->Seek(3, 0), 3u);
    // The old 5 bytes are replaced, not extended. The queue gives its bytes away as they are read,
    // so the source is empty afterwards.
    EXPECT_EQ(buffer->LoadFile(queue), 3000u);
    EXPECT_EQ(buffer->GetLength(), 3000u);
    EXPECT_EQ(buffer->GetPosition(), 3u);  // unchanged
    EXPECT_EQ(std::memcmp(buffer->GetData(), data.data(), 3000), 0);
    EXPECT_EQ(queue->GetLength(), 0u);
    delete buffer;
    delete queue;
}

// A stream file that claims a length of its own (0: unknown) and delivers
// its bytes at most `piece` at a time.
class StreamFile : public SFileInterface {
public:
    explicit StreamFile(Bytes bytes, u64 claimed = 0, u32 piece = 100)
        : source(std::move(bytes), piece), claimed(claimed) {}
    // Read is the only operation that delivers anything; with the claimed length it is what
    // LoadFile is tested against. The other overrides just give fixed answers.
    u32 Read(void* buffer, u32 count) override { return source.Read(buffer, count); }
    u32 Write(const void*, u32) override { return 0; }
    SFileInterface* Duplicate() override { return nullptr; }
    bool IsSeekable() override { return false; }
    u64 GetLength() override { return claimed; }
    u64 Seek(i64, u32) override { return 0; }
    u64 GetPosition() override { return 0; }
    [[nodiscard]] NBXError SetEndOfFile() override { return NBX_FAILURE; }
    ByteSource source;
    // Deliberately independent of the source, so that a test can let the claim and the data
    // disagree.
    u64 claimed;
};

TEST(ByteBuffer, LoadFileHoldsWhatArrivedAndAllocatesNoMoreThanThat) {
    // Claims the data does not bear out, up to what an array holds: the
    // buffer is what arrived, and memory follows the data, not the claim.
    const Bytes data = Sequence(70000, 5);
    // The first claim is 10 bytes too long, the second is 256 MiB for 70000 bytes of data. Both
    // must end with a length of 70000.
    for (const u64 claimed : {u64{70010}, u64{0x10000000}}) {
        SCOPED_TRACE(claimed);
        StreamFile file(data, claimed, 0xFFFFFFFFu);
        SByteBuffer buffer;
        // Created after the source data, so the large copy inside the file is not counted.
        nbx_test::CountingAllocatorHooks hooks;
        EXPECT_EQ(buffer.LoadFile(&file), data.size());
        ASSERT_EQ(buffer.GetLength(), data.size());
        EXPECT_EQ(Bytes(buffer.GetData(), buffer.GetData() + data.size()), data);
        // The limit is 280000 bytes: it leaves room for a buffer that grows in steps, but not for
        // one sized by the 256 MiB claim.
        EXPECT_LE(hooks.LargestRequest(), 4 * data.size());
        // The buffer was declared before the hooks and outlives them, so it is emptied while they
        // are still in scope.
        buffer.RemoveAll();
    }
    // A file positioned at 6 of 10 delivers 4 of the 10 bytes it claims.
    SByteBuffer* source = MakeBuffer(Sequence(10));
    ASSERT_EQ(source->Seek(6, 0), 6u);
    SByteBuffer* buffer = new SByteBuffer;
    EXPECT_EQ(buffer->LoadFile(source), 4u);
    EXPECT_EQ(buffer->GetLength(), 4u);
    EXPECT_EQ((*buffer)[0], Sequence(10)[6]);
    // More than an array holds: nothing.
    StreamFile huge(Sequence(10), u64{1} << 33);
    // 2^33 is more than a u32 length can express. The failed load also drops the 4 bytes of the
    // previous one, so the old contents do not survive.
    EXPECT_EQ(buffer->LoadFile(&huge), 0u);
    EXPECT_EQ(buffer->GetLength(), 0u);
    delete buffer;
    delete source;
}

TEST(ByteBuffer, LoadFileOfUnknownLengthReadsToTheEnd) {
    const Bytes data = Sequence(5000, 3);
    StreamFile* file = new StreamFile(data);
    SByteBuffer* buffer = new SByteBuffer;
    // A claim of 0 means unknown here, not empty: the loader reads until a call returns 0. With
    // pieces of at most 100 bytes, 5000 bytes take at least 50 calls.
    EXPECT_EQ(buffer->LoadFile(file), 5000u);
    ASSERT_EQ(buffer->GetLength(), 5000u);
    EXPECT_EQ(std::memcmp(buffer->GetData(), data.data(), 5000), 0);
    EXPECT_GT(file->source.reads, 1);

    StreamFile* emptyFile = new StreamFile({});
    // An empty source is not treated as a failure that keeps the old data: the 5000 bytes are gone
    // afterwards.
    EXPECT_EQ(buffer->LoadFile(emptyFile), 0u);
    EXPECT_EQ(buffer->GetLength(), 0u);
    delete emptyFile;
    delete buffer;
    delete file;

    // Lengths that say "unknown": all ones, and negative as 32 bits.
    for (const u64 claimed : {~u64{0}, u64{0xFFFFFFFFu}, u64{0x80000000u}}) {
        SCOPED_TRACE(claimed);
        StreamFile stream(data, claimed);
        SByteBuffer loaded;
        EXPECT_EQ(loaded.LoadFile(&stream), 5000u);
        ASSERT_EQ(loaded.GetLength(), 5000u);
        EXPECT_EQ(std::memcmp(loaded.GetData(), data.data(), 5000), 0);
    }
}

// ---- SQueueBuffer ----

TEST(QueueBuffer, OneLargeWriteMakesOneRoundedBlock) {
    SQueueBuffer queue;
    const Bytes data = Sequence(3000);
    EXPECT_EQ(queue.Write(data.data(), 3000), 3000u);
    ASSERT_EQ(queue.GetBlockCount(), 1u);
    // A write that is larger than the usual 1024 bytes gets a block of its own size, rounded up by
    // 8 here.
    EXPECT_EQ(queue.GetBlock(0)->bytes.GetCapacity(), 3008u);
    EXPECT_EQ(queue.GetLength(), 3000u);

    u32 size = 5000;
    // The size goes in as the wish and comes back as what the pointer covers: 5000 are asked for,
    // 3000 are there.
    unsigned char* piece = queue.GetReadBuffer(size);
    EXPECT_EQ(size, 3000u);
    ASSERT_NE(piece, nullptr);
    EXPECT_EQ(std::memcmp(piece, data.data(), 3000), 0);
    // Fewer bytes may be released than were lent. The other 2000 stay in the queue, and the lock
    // is cleared altogether.
    queue.ReleaseReadBuffer(1000);
    EXPECT_EQ(queue.GetLength(), 2000u);
    EXPECT_EQ(queue.GetReadLock(), 0u);
}

TEST(QueueBuffer, SmallWritesShareTheFirstBlock) {
    SQueueBuffer queue;
    const Bytes data = Sequence(200);
    EXPECT_EQ(queue.Write(data.data(), 100), 100);
    EXPECT_EQ(queue.Write(data.data() + 100, 100), 100);
    ASSERT_EQ(queue.GetBlockCount(), 1u);
    // The first small write already takes a block of 1024 bytes, which is why the second needs no
    // new one.
    EXPECT_EQ(queue.GetBlock(0)->bytes.GetCapacity(), 1024u);
    EXPECT_EQ(queue.GetLength(), 200u);

    unsigned char out[150];
    EXPECT_EQ(queue.Read(out, 150), 150u);
    EXPECT_EQ(std::memcmp(out, data.data(), 150), 0);
    ASSERT_EQ(queue.GetBlockCount(), 1u);
    // Reading moves no bytes: the offset advances to 150 and the available count falls to 50. The
    // unread part starts at the offset, not at the start of the block.
    EXPECT_EQ(queue.GetBlock(0)->offset, 150u);
    EXPECT_EQ(queue.GetBlock(0)->available, 50u);
    EXPECT_EQ(queue.GetLength(), 50u);

    EXPECT_EQ(queue.Read(out, 150), 50u);
    EXPECT_EQ(std::memcmp(out, data.data() + 150, 50), 0);
    EXPECT_EQ(queue.GetBlockCount(), 0u);  // emptied blocks go
    EXPECT_EQ(queue.Read(out, 10), 0u);
}

TEST(QueueBuffer, WriteFillsTheSpareRoomThenANewBlock) {
    SQueueBuffer queue;
    const Bytes data = Sequence(2000);
    EXPECT_EQ(queue.Write(data.data(), 1000), 1000);
    EXPECT_EQ(queue.Write(data.data() + 1000, 1000), 1000);  // 24 fit, 976 go to a new block
    ASSERT_EQ(queue.GetBlockCount(), 2u);
    // 1000 + 24 fills the first block to its capacity of 1024, and 1000 - 24 = 976 bytes are left
    // for the second.
    EXPECT_EQ(queue.GetBlock(0)->available, 1024u);
    EXPECT_EQ(queue.GetBlock(1)->available, 976u);
    Bytes out(2000);
    // One read crosses the block border and must return the bytes in the order of writing.
    EXPECT_EQ(queue.Read(out.data(), 2000), 2000u);
    EXPECT_EQ(out, data);
}

TEST(QueueBuffer, ReadBufferMergesWholeFollowingBlocks) {
    SQueueBuffer queue;
    const Bytes data = Sequence(1200);
    // Two blocks of 400 unread bytes each.
    EXPECT_EQ(queue.Write(data.data(), 1000), 1000);
    unsigned char* reserved = queue.GetWriteBuffer(1200);  // a new block: the first cannot hold it
    ASSERT_NE(reserved, nullptr);
    std::memcpy(reserved, data.data() + 1000, 200);
    // Giving back the unused 1000 bytes of the reservation is what lets the later write of 200 fit
    // into this block.
    queue.CommitWriteBuffer(200);
    unsigned char skip[600];
    // Takes 600 of the first 1000 bytes, which leaves 400 unread in the head block and room in
    // front of them.
    ASSERT_EQ(queue.Read(skip, 600), 600u);
    ASSERT_EQ(queue.GetBlockCount(), 2u);
    ASSERT_EQ(queue.GetBlock(0)->available, 400u);
    ASSERT_EQ(queue.GetBlock(1)->available, 200u);
    EXPECT_EQ(queue.Write(data.data(), 200), 200);
    ASSERT_EQ(queue.GetBlock(1)->available, 400u);

    u32 size = 600;
    // The head holds 400 of the 600 bytes, so the next block is merged into it to make them
    // contiguous. It is taken whole: 400 + 400 = 800 are available although only 600 are lent, and
    // the unread bytes now start at offset 0.
    unsigned char* piece = queue.GetReadBuffer(size);
    ASSERT_NE(piece, nullptr);
    EXPECT_EQ(size, 600u);
    ASSERT_EQ(queue.GetBlockCount(), 1u);
    EXPECT_EQ(queue.GetBlock(0)->available, 800u);
    EXPECT_EQ(queue.GetBlock(0)->offset, 0u);
    EXPECT_EQ(std::memcmp(piece, data.data() + 600, 400), 0);
    EXPECT_EQ(std::memcmp(piece + 400, data.data() + 1000, 200), 0);
    EXPECT_EQ(queue.GetReadLock(), 600u);

    // -1 releases everything that was lent, 600 bytes, and leaves 200.
    queue.ReleaseReadBuffer(-1);
    EXPECT_EQ(queue.GetLength(), 200u);
    EXPECT_EQ(queue.GetReadLock(), 0u);
    // A release without a read buffer consumes nothing.
    queue.ReleaseReadBuffer(50);
    EXPECT_EQ(queue.GetLength(), 200u);
}

TEST(QueueBuffer, EmptyQueueReadBuffer) {
    SQueueBuffer queue;
    u32 size = 10;
    // Callers have to check the size as well as the pointer: both report that there is nothing to
    // read.
    EXPECT_EQ(queue.GetReadBuffer(size), nullptr);
    EXPECT_EQ(size, 0u);
}

TEST(QueueBuffer, ReservationsCommitOnlyWhatWasFilled) {
    SQueueBuffer queue;
    // A reservation of 0 bytes gives null, so null alone does not mean that memory ran out.
    EXPECT_EQ(queue.GetWriteBuffer(0), nullptr);
    unsigned char* space = queue.GetWriteBuffer(100);
    ASSERT_NE(space, nullptr);
    EXPECT_EQ(queue.GetWriteReservation(), 100u);
    std::memset(space, 'a', 30);
    queue.CommitWriteBuffer(30);
    EXPECT_EQ(queue.GetLength(), 30u);
    EXPECT_EQ(queue.GetBlock(0)->bytes.GetLength(), 30u);  // the rest is given back
    // Committing more than reserved takes only the reservation.
    space = queue.GetWriteBuffer(5);
    std::memset(space, 'b', 5);
    // Clamped to the 5 reserved bytes; taking 50 would queue 45 bytes that nobody filled in.
    queue.CommitWriteBuffer(50);
    EXPECT_EQ(queue.GetLength(), 35u);

    // A pending reservation is taken in full by the next Write.
    space = queue.GetWriteBuffer(4);
    std::memcpy(space, "cccc", 4);
    EXPECT_EQ(queue.Write("dd", 2), 2);
    // 35 + 4 reserved + 2 written. Since Write takes the whole reservation, its memory must be
    // filled before Write is called.
    EXPECT_EQ(queue.GetLength(), 41u);
    Bytes out(41);
    EXPECT_EQ(queue.Read(out.data(), 41), 41u);
    EXPECT_EQ(std::string(out.begin(), out.end()), std::string(30, 'a') + "bbbbbccccdd");

    // Read drops a reservation that was never committed.
    space = queue.GetWriteBuffer(8);
    std::memset(space, 'x', 8);
    EXPECT_EQ(queue.Write("e", 1), 1);  // commits the 8 first
    space = queue.GetWriteBuffer(8);
    std::memset(space, 'y', 8);
    unsigned char got[20];
    // 8 'x' and the 'e' make 9. The 8 'y' were never committed, and reading discards them, so a
    // reservation cannot be kept across a Read.
    EXPECT_EQ(queue.Read(got, 20), 9u);
    EXPECT_EQ(queue.GetWriteReservation(), 0u);
    EXPECT_EQ(queue.GetLength(), 0u);
}

TEST(QueueBuffer, SecondReservationReplacesTheFirst) {
    SQueueBuffer queue;
    EXPECT_EQ(queue.Write("ab", 2), 2);
    unsigned char* first = queue.GetWriteBuffer(10);
    std::memset(first, '?', 10);
    // The first pointer is dead from here on: its ten bytes are not queued, and the new three
    // follow "ab" directly.
    unsigned char* second = queue.GetWriteBuffer(3);
    std::memcpy(second, "xyz", 3);
    queue.CommitWriteBuffer(3);
    // Zeroed and larger than the data, so the bytes that are read end in a NUL for the string
    // comparison.
    char out[8] = {};
    EXPECT_EQ(queue.Read(out, 8), 5u);
    EXPECT_STREQ(out, "abxyz");
}

TEST(QueueBuffer, ReadLockKeepsTheHeadBlockInPlace) {
    SQueueBuffer queue;
    EXPECT_EQ(queue.Write("0123456789", 10), 10);
    u32 size = 4;
    // The pointer leads into the queue's own memory, so that block must neither grow nor move
    // until the release.
    unsigned char* piece = queue.GetReadBuffer(size);
    ASSERT_EQ(size, 4u);
    // With a read lock pending, a reservation goes to a new block.
    unsigned char* space = queue.GetWriteBuffer(16);
    ASSERT_NE(space, nullptr);
    EXPECT_EQ(queue.GetBlockCount(), 2u);
    std::memcpy(space, "ABCDEFGHIJKLMNOP", 16);
    queue.CommitWriteBuffer(16);
    EXPECT_EQ(std::memcmp(piece, "0123", 4), 0);
    // Two of the four lent bytes are consumed, so 26 - 2 = 24 remain, beginning with '2'.
    queue.ReleaseReadBuffer(2);
    EXPECT_EQ(queue.GetLength(), 24u);
    char out[32] = {};
    EXPECT_EQ(queue.Read(out, 32), 24u);
    EXPECT_STREQ(out, "23456789ABCDEFGHIJKLMNOP");
}

TEST(QueueBuffer, ReadBufferLeavesAPendingReservationAlone) {
    SQueueBuffer queue;
    EXPECT_EQ(queue.Write("abc", 3), 3);
    const Bytes middle = Sequence(1100);
    // 3 bytes are in the first block, and the 1021 left of its 1024 cannot hold 1100.
    unsigned char* filled = queue.GetWriteBuffer(1100);  // a second block
    ASSERT_NE(filled, nullptr);
    std::memcpy(filled, middle.data(), 1100);
    queue.CommitWriteBuffer(1100);
    unsigned char* space = queue.GetWriteBuffer(2000);  // a third, still reserved
    ASSERT_NE(space, nullptr);
    ASSERT_EQ(queue.GetBlockCount(), 3u);

    u32 size = 5000;
    // The first two blocks are joined, 3 + 1100 = 1103 bytes. Merging the reserved block as well
    // would move the memory that the caller is still filling.
    unsigned char* piece = queue.GetReadBuffer(size);
    EXPECT_EQ(size, 1103u);
    EXPECT_EQ(queue.GetBlockCount(), 2u);  // the reserved block is not merged
    EXPECT_EQ(std::memcmp(piece, "abc", 3), 0);
    EXPECT_EQ(std::memcmp(piece + 3, middle.data(), 1100), 0);
    std::memcpy(space, "de", 2);  // the reservation is still valid
    queue.CommitWriteBuffer(2);
    queue.ReleaseReadBuffer(-1);
    char out[8] = {};
    EXPECT_EQ(queue.Read(out, 8), 2u);
    EXPECT_STREQ(out, "de");

    // The same when the reserved block is the head itself.
    SQueueBuffer single;
    unsigned char* head = single.GetWriteBuffer(10);
    u32 asked = 4;
    // Unlike an empty queue, this one has a block, so the pointer is not null although the size is
    // 0. The size decides whether there is anything to read.
    EXPECT_EQ(single.GetReadBuffer(asked), head);
    EXPECT_EQ(asked, 0u);
    std::memcpy(head, "0123456789", 10);
    single.CommitWriteBuffer(10);
    EXPECT_EQ(single.GetLength(), 10u);
}

TEST(QueueBuffer, ReadFromStreamWithAndWithoutLimit) {
    const Bytes data = Sequence(2500, 1);
    ByteSource source(data, 300);
    SQueueBuffer queue;
    // The source gives at most 300 bytes a call, so the limit is reached as 300 + 300 + 300 + 200.
    // The last request has to be cut down, or bytes past the limit would leave the stream.
    EXPECT_EQ(queue.ReadFromStream(&source, 1100), 1100u);
    EXPECT_EQ(queue.GetLength(), 1100u);
    // -1 means no limit: the remaining 2500 - 1100 = 1400 bytes are taken up to the end.
    EXPECT_EQ(queue.ReadFromStream(&source, -1), 1400u);
    EXPECT_EQ(queue.GetLength(), 2500u);
    Bytes out(2500);
    EXPECT_EQ(queue.Read(out.data(), 2500), 2500u);
    EXPECT_EQ(out, data);
    // A limit of 0 and a null stream both queue nothing; neither is taken as "no limit".
    EXPECT_EQ(queue.ReadFromStream(&source, 0), 0u);
    EXPECT_EQ(queue.ReadFromStream(nullptr, -1), 0u);
}

TEST(QueueBuffer, ReadTextStopsAtTheEndOfFileMark) {
    // 0x1A, Ctrl-Z, is the old end-of-file mark of text files. Neither the mark nor what follows
    // it is queued.
    ByteSource source({'A', 'B', 0x1A, 'C'});
    SQueueBuffer queue;
    queue.ReadTextFromStream(&source);
    EXPECT_EQ(queue.GetLength(), 2u);
    EXPECT_EQ(source.position, 4u);  // C was read and dropped
    char out[4] = {};
    EXPECT_EQ(queue.Read(out, 4), 2);
    EXPECT_STREQ(out, "AB");

    // Without a mark everything is queued, over several pieces.
    const Bytes text(3000, 'z');
    // Pieces of 700 split the 3000 bytes into four full reads and one of 200, so a short read must
    // not be taken for the end.
    ByteSource plain(text, 700);
    SQueueBuffer all;
    all.ReadTextFromStream(&plain);
    EXPECT_EQ(all.GetLength(), 3000u);
}

TEST(QueueBuffer, FileOperations) {
    SQueueBuffer queue;
    EXPECT_EQ(queue.Write("abc", 3), 3);
    EXPECT_FALSE(queue.IsSeekable());
    EXPECT_EQ(queue.GetLength(), 3u);
    // The queue cannot seek: Seek and GetPosition answer 0 whatever is asked, so that 0 does not
    // say that the call worked.
    EXPECT_EQ(queue.Seek(2, 0), 0u);
    EXPECT_EQ(queue.GetPosition(), 0u);
    EXPECT_EQ(queue.SetEndOfFile(), NBX_FAILURE);
    SFileInterface* copy = queue.Duplicate();
    ASSERT_NE(copy, nullptr);
    // The duplicate is a new, empty queue of the same class, unlike that of a byte buffer, which
    // copies the contents.
    EXPECT_EQ(copy->GetLength(), 0u);  // contents are not copied
    EXPECT_NE(copy->AsObject()->DynamicCast(&SQueueBuffer::classInfo), nullptr);
    delete copy;
    EXPECT_EQ(queue.GetLength(), 3u);
}

TEST(QueueBuffer, QueueLargerThanFourGigabytesIsRefused) {
    // Sizes that would carry the total past 32 bits fail without wrapping.
    SQueueBuffer queue;
    // The one byte matters: 1 + 0xFFFFFFFF is exactly 2^32, which would wrap to a total of 0.
    EXPECT_EQ(queue.Write("a", 1), 1);
    EXPECT_EQ(queue.GetWriteBuffer(0xFFFFFFFFu), nullptr);
    // The refused reservation leaves the queued byte alone.
    EXPECT_EQ(queue.GetLength(), 1u);
}

// ---- SMemoryReferenceFile ----

TEST(MemoryReferenceFile, ReadsAndWritesTheCallersMemory) {
    unsigned char area[10];
    // Fills the area with 0 to 9, so each byte equals its index and shows which position was read.
    std::iota(area, area + 10, 0);
    SMemoryReferenceFile file;
    EXPECT_EQ(file.GetLength(), 0u);
    unsigned char out[4];
    EXPECT_EQ(file.Read(out, 4), 0u);  // nothing opened yet
    file.Open(area, 10);
    EXPECT_TRUE(file.IsSeekable());
    EXPECT_EQ(file.Read(out, 4), 4u);
    EXPECT_EQ(out[3], 3);
    EXPECT_EQ(file.Seek(8, 0), 8u);
    // Only two bytes fit between 8 and 10. They go straight into the caller's array, which the
    // next lines check without the file.
    EXPECT_EQ(file.Write("xyz", 3), 2u);
    EXPECT_EQ(area[8], 'x');
    EXPECT_EQ(area[9], 'y');
    EXPECT_EQ(file.GetLength(), 10u);
    EXPECT_EQ(file.Seek(-20, 1), 0u);
    EXPECT_EQ(file.Seek(50, 2), 10u);
    EXPECT_EQ(file.Seek(-4, 2), 6u);
    // 6 + 0xFFFFFFFF would wrap to 5 in 32 bits and seem to lie within the area, so the call fails
    // and the position stays.
    EXPECT_EQ(file.Read(out, 0xFFFFFFFFu), 0u);  // position + count passes 32 bits
    EXPECT_EQ(file.GetPosition(), 6u);
}

TEST(MemoryReferenceFile, SetEndOfFileAndReopen) {
    unsigned char area[10];
    std::iota(area, area + 10, 0);
    SMemoryReferenceFile file;
    file.Open(area, 10);
    EXPECT_EQ(file.Seek(4, 0), 4u);
    EXPECT_EQ(file.SetEndOfFile(), NBX_SUCCESS);
    EXPECT_EQ(file.GetLength(), 4u);
    EXPECT_EQ(area[9], 9);  // the memory is untouched

    // A new, smaller area leaves the position beyond its end.
    EXPECT_EQ(file.Seek(4, 0), 4u);
    // Open replaces area and length but keeps the position; a caller who wants to begin at the
    // start has to seek there.
    file.Open(area, 2);
    EXPECT_EQ(file.GetPosition(), 4u);
    unsigned char byte;
    EXPECT_EQ(file.Read(&byte, 1), 0u);
    // The end can only be moved back within the area: position 4 lies beyond its 2 bytes, and
    // accepting it would claim memory that was not given.
    EXPECT_EQ(file.SetEndOfFile(), NBX_FAILURE);
}

TEST(MemoryReferenceFile, DuplicateSharesTheMemory) {
    unsigned char area[6] = {1, 2, 3, 4, 5, 6};
    SMemoryReferenceFile file;
    file.Open(area, 6);
    EXPECT_EQ(file.Seek(2, 0), 2u);
    // The copy begins at the same position and refers to the same bytes, so a write through it
    // shows in the array. Each file moves its own position afterwards.
    SFileInterface* copy = file.Duplicate();
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->GetPosition(), 2u);
    EXPECT_EQ(copy->GetLength(), 6u);
    EXPECT_EQ(copy->Write("\x09", 1), 1u);
    EXPECT_EQ(area[2], 9);
    EXPECT_EQ(file.GetPosition(), 2u);  // positions are separate
    // The area is a local array that belongs to the test, so deleting a file must not free it.
    delete copy;
}

// Names and casts come from the class records, which are reached through AsObject.
TEST(MemoryFiles, ClassRecords) {
    SByteBuffer buffer;
    SQueueBuffer queue;
    SMemoryReferenceFile reference;
    EXPECT_STREQ(buffer.AsObject()->GetClassName(), "SSystem::SByteBuffer");
    EXPECT_STREQ(queue.AsObject()->GetClassName(), "SSystem::SQueueBuffer");
    EXPECT_STREQ(reference.AsObject()->GetClassName(), "SSystem::SMemoryReferenceFile");
    EXPECT_EQ(SByteBuffer::classInfo.base, &SFileInterface::classInfo);
    // Casts to the stream records still give the stream sub-objects.
    EXPECT_EQ(buffer.AsObject()->DynamicCast(&SSystem::SOutputStream::classInfo),
              static_cast<void*>(static_cast<SSystem::SOutputStream*>(&buffer)));
    // The address has to be that of the stream part, which can differ from the start of the
    // object; the static_cast gives the expected value.
    EXPECT_EQ(queue.AsObject()->DynamicCast(&SInputStream::classInfo),
              static_cast<void*>(static_cast<SInputStream*>(&queue)));
    EXPECT_TRUE(reference.AsObject()->IsKindOf(&SInputStream::classInfo));
    // All three classes are files, but they are not related to each other, so this cast gives
    // null.
    EXPECT_EQ(reference.AsObject()->DynamicCast(&SByteBuffer::classInfo), nullptr);

    // File-system questions are the defaults: a list is emptied.
    SSystem::SObjectArray<SSystem::SString> names;
    // One entry is put in beforehand, so that the empty list after the call shows it was cleared
    // rather than never filled.
    EXPECT_GE(names.Add(new SSystem::SString(u"x")), 0);
    buffer.ListFiles(names, u".");
    EXPECT_EQ(names.GetLength(), 0u);
}

}  // namespace
