/*
 * Exercises EStreamBuffer, a byte queue kept as a linked list of chunks, through its copying calls
 * (Write, Read), its in-place calls (GetWriteBuffer followed by CommitWrite, and GetBuffer) and
 * its loader ReadFromFile. Besides the bytes that come out, the tests look at the chunk list
 * itself through GetHead, GetTail and ChunkCount, so they pin down when a chunk is reused,
 * compacted, joined or freed. Many expected numbers rest on blocks being multiples of 4096 bytes.
 * CountingFile stands in for a file where the number of reads, or a false byte count, matters.
 */
#include "base/file/stream_buffer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "base/file/file_object.h"
#include "testing/xorshift_random.h"

namespace {

// A read-only file over bytes in memory that counts its reads; `overReport`
// makes every read claim more bytes than asked, as a broken file might.
class CountingFile final : public NBXFileObject {
public:
    explicit CountingFile(std::vector<u8> data, u32 overReport = 0)
        : data_(std::move(data)), overReport_(overReport) {}
    NBXFileObject* Duplicate() override { return nullptr; }
    // Copies at most what is left and moves on by that amount; overReport_ is added to the
    // returned count alone. At the end of the data the true count is 0, yet the claim is still
    // overReport_.
    u32 Read(void* buffer, u32 bytes) override {
        ++reads_;
        // position_ grows by no more than what is left, so this subtraction cannot wrap.
        const std::size_t left = data_.size() - position_;
        const std::size_t n = bytes < left ? bytes : left;
        // An empty vector may have a null data(), which memcpy must not be given even for zero
        // bytes.
        if (n)
            std::memcpy(buffer, data_.data() + position_, n);
        position_ += n;
        return static_cast<u32>(n) + overReport_;
    }
    u32 Write(const void*, u32) override { return 0; }
    u32 GetLength() override { return static_cast<u32>(data_.size()); }
    // Seeking moves nothing and just reports the position, so the data can be read through once
    // per object.
    u32 Seek(i32, u32) override { return static_cast<u32>(position_); }
    u32 GetPosition() override { return static_cast<u32>(position_); }
    int reads() const { return reads_; }

private:
    std::vector<u8> data_;
    std::size_t position_ = 0;
    u32 overReport_;
    int reads_ = 0;
};

std::vector<u8> Pattern(std::size_t n, u32 seed = 1) {
    std::vector<u8> out(n);
    nbx_test::Random random(seed);
    for (auto& b : out)
        b = static_cast<u8>(random.Next() >> 16);
    return out;
}

// Empties the queue. The result is cut to what Read returned, so a count that promises more than
// the queue delivers shows up as a length mismatch in the caller.
std::vector<u8> StreamBufferReadAll(EStreamBuffer& buffer) {
    std::vector<u8> out(buffer.GetCount());
    const u32 got = buffer.Read(out.data(), static_cast<u32>(out.size()));
    out.resize(got);
    return out;
}

int ChunkCount(const EStreamBuffer& buffer) {
    int n = 0;
    for (const auto* c = buffer.GetHead(); c; c = c->next)
        ++n;
    return n;
}

TEST(StreamBufferTest, BytesComeOutInTheOrderTheyWentIn) {
    EStreamBuffer buffer;
    EXPECT_STREQ(buffer.GetClassName(), "EStreamBuffer");
    const std::vector<u8> data = Pattern(20000);
    // Writes and reads of odd sizes, interleaved, across several chunks.
    std::vector<u8> out;
    std::size_t written = 0;
    // The sizes add up to exactly the 20000 bytes of the pattern. The reads ask for 7, 4100, 1,
    // 9000, 7 and 4100 bytes and get 1, 4095, 1, 5002, 7 and 4100, so the queue runs empty three
    // times on the way and 6794 bytes remain for the final drain.
    const u32 writeSizes[] = {1, 4095, 5000, 3, 8192, 2709};
    const u32 readSizes[] = {7, 4100, 1, 9000};
    std::size_t r = 0;
    for (u32 size : writeSizes) {
        ASSERT_EQ(buffer.Write(data.data() + written, size), size);
        written += size;
        std::vector<u8> piece(readSizes[r % 4]);
        const u32 got = buffer.Read(piece.data(), static_cast<u32>(piece.size()));
        piece.resize(got);
        out.insert(out.end(), piece.begin(), piece.end());
        ++r;
        EXPECT_EQ(buffer.GetCount(), written - out.size());
    }
    const std::vector<u8> rest = StreamBufferReadAll(buffer);
    out.insert(out.end(), rest.begin(), rest.end());
    EXPECT_EQ(out, data);
    EXPECT_EQ(buffer.GetCount(), 0u);
    EXPECT_EQ(buffer.GetHead(), nullptr);  // chunks read empty are freed
    EXPECT_EQ(buffer.GetTail(), nullptr);
}

TEST(StreamBufferTest, EmptyQueueYieldsNothing) {
    EStreamBuffer buffer;
    u8 byte = 0;
    EXPECT_EQ(buffer.Read(&byte, 1), 0u);
    // The odd start value shows that a failed GetBuffer still sets the length to 0.
    u32 length = 99;
    EXPECT_EQ(buffer.GetBuffer(0, &length), nullptr);
    EXPECT_EQ(length, 0u);
    // With no chunk reserved there is nothing to commit into, so the count stays 0.
    EXPECT_EQ(buffer.CommitWrite(10), 0u);
}

TEST(StreamBufferTest, BlocksAreWholePagesAndTheTailIsReused) {
    EStreamBuffer buffer;
    const std::vector<u8> data = Pattern(9000);
    EXPECT_EQ(buffer.Write(data.data(), 10), 10);
    ASSERT_NE(buffer.GetTail(), nullptr);
    EXPECT_EQ(buffer.GetTail()->size, 4096u);
    // 110 bytes are now in the 4096-byte chunk, leaving 3986, which is too few for the 5000 that
    // follow. Those round up to 8192.
    EXPECT_EQ(buffer.Write(data.data() + 10, 100), 100);  // fits: same chunk
    EXPECT_EQ(ChunkCount(buffer), 1);
    EXPECT_EQ(buffer.Write(data.data() + 110, 5000),
              5000);  // does not fit: a new chunk of two pages
    EXPECT_EQ(ChunkCount(buffer), 2);
    EXPECT_EQ(buffer.GetTail()->size, 8192u);
    EXPECT_EQ(buffer.GetCount(), 5110u);
}

TEST(StreamBufferTest, ReservingCompactsTheTail) {
    EStreamBuffer buffer;
    const std::vector<u8> data = Pattern(5000);
    EXPECT_EQ(buffer.Write(data.data(), 4000), 4000);
    std::vector<u8> front(3000);
    // This leaves 1000 unread bytes at offset 3000 and just 96 free bytes behind them, so the
    // coming request for 1000 fits only if the unread bytes move to the front.
    EXPECT_EQ(buffer.Read(front.data(), 3000), 3000);
    EXPECT_EQ(buffer.GetHead()->readOffset, 3000u);
    // 4096 - 1000 stored leaves room for 1000 more once the bytes move down.
    u8* target = buffer.GetWriteBuffer(1000);
    ASSERT_NE(target, nullptr);
    EXPECT_EQ(ChunkCount(buffer), 1);
    EXPECT_EQ(buffer.GetHead()->readOffset, 0u);
    // Bytes placed in the reserved space join the queue only through CommitWrite.
    std::memcpy(target, data.data() + 4000, 1000);
    EXPECT_EQ(buffer.CommitWrite(1000), 1000u);
    // The 1000 bytes that were moved come first, then the 1000 written in place: pattern bytes
    // 3000 to 4999.
    std::vector<u8> expected(data.begin() + 3000, data.end());
    EXPECT_EQ(StreamBufferReadAll(buffer), expected);
}

TEST(StreamBufferTest, CommitNeverPassesTheBlock) {
    EStreamBuffer buffer;
    ASSERT_NE(buffer.GetWriteBuffer(10), nullptr);
    // A request for 10 bytes reserved a whole page, so a commit of 5000 is cut to the 4096 that
    // the block holds.
    EXPECT_EQ(buffer.CommitWrite(5000), 4096u);
    EXPECT_EQ(buffer.GetCount(), 4096u);
}

TEST(StreamBufferTest, GetBufferJoinsChunksWithoutConsuming) {
    EStreamBuffer buffer;
    const std::vector<u8> data = Pattern(6000);
    EXPECT_EQ(buffer.Write(data.data(), 4000), 4000);
    // Only 96 bytes are free in the first chunk, so this write gets a chunk of its own.
    EXPECT_EQ(buffer.Write(data.data() + 4000, 2000), 2000);  // separate chunk
    ASSERT_EQ(ChunkCount(buffer), 2);
    u32 length = 0;
    // A size of 0 asks for everything queued.
    const u8* all = buffer.GetBuffer(0, &length);
    ASSERT_NE(all, nullptr);
    EXPECT_EQ(length, 6000u);
    EXPECT_EQ(std::vector<u8>(all, all + length), data);
    EXPECT_EQ(buffer.GetCount(), 6000u);
    EXPECT_EQ(StreamBufferReadAll(buffer), data);
}

TEST(StreamBufferTest, GetBufferOfAPrefix) {
    EStreamBuffer buffer;
    const std::vector<u8> data = Pattern(7000);
    EXPECT_EQ(buffer.Write(data.data(), 3000), 3000);
    EXPECT_EQ(buffer.Write(data.data() + 3000, 4000), 4000);
    u32 length = 0;
    // Inside the head chunk: its own address, no copy.
    const u8* head = buffer.GetBuffer(100, &length);
    EXPECT_EQ(length, 100u);
    EXPECT_EQ(std::vector<u8>(head, head + 100), std::vector<u8>(data.begin(), data.begin() + 100));
    EXPECT_EQ(ChunkCount(buffer), 2);
    // Across the chunks: gathered in front; more than queued means all.
    const u8* joined = buffer.GetBuffer(5000, &length);
    EXPECT_EQ(length, 5000u);
    EXPECT_EQ(std::vector<u8>(joined, joined + 5000),
              std::vector<u8>(data.begin(), data.begin() + 5000));
    joined = buffer.GetBuffer(100000, &length);
    EXPECT_EQ(length, 7000u);
    EXPECT_EQ(buffer.GetCount(), 7000u);
    EXPECT_EQ(StreamBufferReadAll(buffer), data);
}

TEST(StreamBufferTest, ReadFromFileReadsUntilAShortRead) {
    struct Row {
        std::size_t size;
        int reads;
    };
    // Each read asks for 8192 bytes, and one that brings fewer ends the loop. A file of exactly
    // 8192 bytes needs a second read that returns 0, and 20000 bytes arrive as 8192, 8192 and
    // 3616.
    for (const Row& row : {Row{0, 1}, Row{100, 1}, Row{8192, 2}, Row{20000, 3}}) {
        const std::vector<u8> data = Pattern(row.size, static_cast<u32>(row.size));
        CountingFile file(data);
        EStreamBuffer buffer;
        EXPECT_EQ(buffer.ReadFromFile(file), NBX_SUCCESS);
        EXPECT_EQ(file.reads(), row.reads) << row.size;
        EXPECT_EQ(buffer.GetCount(), row.size);
        EXPECT_EQ(StreamBufferReadAll(buffer), data);
    }
}

TEST(StreamBufferTest, ReadFromFileAppendsToWhatIsQueued) {
    EStreamBuffer buffer;
    EXPECT_EQ(buffer.Write("head:", 5), 5);
    CountingFile file(std::vector<u8>{'t', 'a', 'i', 'l'});
    EXPECT_EQ(buffer.ReadFromFile(file), NBX_SUCCESS);
    const std::vector<u8> all = StreamBufferReadAll(buffer);
    EXPECT_EQ(std::string(all.begin(), all.end()), "head:tail");
}

TEST(StreamBufferTest, ReadFromFileTrustsNoCountPastItsRequest) {
    // Every read claims 5000 bytes more than it gave: the queue takes at most
    // the 8192 bytes asked for per read and stays inside its blocks.
    const std::vector<u8> data = Pattern(8192);
    // The first read claims 13192 bytes and is cut to 8192, which counts as a full read. The
    // second delivers nothing but claims 5000, which is short and ends the loop.
    CountingFile file(data, 5000);
    EStreamBuffer buffer;
    EXPECT_EQ(buffer.ReadFromFile(file), NBX_SUCCESS);
    EXPECT_EQ(file.reads(), 2);
    EXPECT_EQ(buffer.GetCount(), 8192u + 5000u);
    // Only the first 8192 bytes are compared; the other 5000 were never supplied by the file.
    std::vector<u8> front(8192);
    EXPECT_EQ(buffer.Read(front.data(), 8192), 8192u);
    EXPECT_EQ(front, data);
}

TEST(StreamBufferTest, ImpossibleRequestsFailWithoutAllocating) {
    EStreamBuffer buffer;
    EXPECT_EQ(buffer.Write("abc", 3), 3);
    // Rounding these up to whole pages would pass 32 bits.
    EXPECT_EQ(buffer.GetWriteBuffer(0xFFFFFFFFu), nullptr);
    // This is the smallest request that fails this way: rounded up to 4096 it becomes 0x100000000,
    // while 0xFFFFF000 is already a whole number of pages.
    EXPECT_EQ(buffer.GetWriteBuffer(0xFFFFF001u), nullptr);
    EXPECT_EQ(buffer.GetCount(), 3u);
    EXPECT_EQ(ChunkCount(buffer), 1);
    const std::vector<u8> all = StreamBufferReadAll(buffer);
    EXPECT_EQ(std::string(all.begin(), all.end()), "abc");
}

TEST(StreamBufferTest, ClearFreesEverything) {
    EStreamBuffer buffer;
    const std::vector<u8> data = Pattern(10000);
    EXPECT_EQ(buffer.Write(data.data(), 5000), 5000);
    // The first chunk has 8192 - 5000 = 3192 bytes free, so this makes a second chunk and Clear
    // has a real list to free.
    EXPECT_EQ(buffer.Write(data.data() + 5000, 5000), 5000);
    buffer.Clear();
    EXPECT_EQ(buffer.GetCount(), 0u);
    EXPECT_EQ(buffer.GetHead(), nullptr);
    EXPECT_EQ(buffer.GetTail(), nullptr);
    EXPECT_EQ(buffer.Write(data.data(), 10), 10);  // usable again
    EXPECT_EQ(buffer.GetCount(), 10u);
}

}  // namespace
