// The paged buffer: sparse pages, page sharing between copies, the stream
// helpers and the 32-bit bounds.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <thread>
#include <vector>

#include "runtime/memory/byte_buffer.h"
#include "runtime/memory/smart_buffer.h"

namespace {

using SSystem::SFileInterface;
using SSystem::SSmartBuffer;
using Bytes = std::vector<unsigned char>;
// The literal offsets below expect 20000 to lie in page 1, which holds for page sizes above 10000
// and up to 20000.
constexpr u32 kPage = SSmartBuffer::kPageSize;

// Steps by 13 modulo 256: start 1 gives 1, 14, 27 and so on. Since 13 is odd, all 256 byte values
// occur before the pattern repeats. Another start shifts the pattern, which tells old data from
// new.
Bytes SmartBufferSequence(std::size_t count, unsigned start = 1) {
    Bytes bytes(count);
    for (std::size_t i = 0; i < count; ++i)
        bytes[i] = static_cast<unsigned char>(start + i * 13);
    return bytes;
}

// Hands out its bytes at most `piece` at a time.
class Source : public SSystem::SInputStream {
public:
    Source(Bytes bytes, u32 piece) : bytes(std::move(bytes)), piece(piece) {}
    u32 Read(void* buffer, u32 count) override {
        // The smallest of what is left, what is asked for and the piece size. Ten bytes in pieces
        // of 4 come out as 4, 4, 2 and then 0, which marks the end.
        const std::size_t n =
            std::min<std::size_t>({bytes.size() - position, std::size_t{count}, piece});
        // An empty vector may have a null data pointer, so nothing is copied for a count of 0.
        if (n)
            std::memcpy(buffer, bytes.data() + position, n);
        position += n;
        return static_cast<u32>(n);
    }
    // Reading moves only position; the bytes stay whole, so a test can compare against them
    // afterwards.
    Bytes bytes;
    u32 piece;
    std::size_t position = 0;
};

// Records every write; accepts at most `limit` bytes in all.
class Sink : public SSystem::SOutputStream {
public:
    u32 Write(const void* buffer, u32 count) override {
        // The stored size never passes a limit set before the first write, so the subtraction
        // cannot wrap.
        const u32 n = std::min<u32>(count, limit - static_cast<u32>(bytes.size()));
        // Records the size asked for, even when fewer bytes are taken, so pieces shows how the
        // caller split its data.
        pieces.push_back(count);
        bytes.insert(bytes.end(), static_cast<const unsigned char*>(buffer),
                     static_cast<const unsigned char*>(buffer) + n);
        return n;
    }
    Bytes bytes;
    std::vector<u32> pieces;
    u32 limit = 0xFFFFFFFFu;
};

TEST(SmartBuffer, SparseWriteCreatesOnlyTheTouchedPage) {
    SSmartBuffer buffer;
    const unsigned char one = 0xAB;
    EXPECT_EQ(buffer.WriteAt(20000, &one, 1), 1u);
    EXPECT_EQ(buffer.GetLength(), 20001u);
    // The count covers the missing page 0 as well: it is the highest page index plus one, not the
    // number of pages allocated.
    EXPECT_EQ(buffer.GetPageCount(), 2u);
    EXPECT_EQ(buffer.FindPage(0), nullptr);
    ASSERT_NE(buffer.FindPage(1), nullptr);

    // Filled with a value other than 0, so the zeros checked below must have been written by
    // ReadAt for the missing page.
    Bytes page0(kPage, 0x55);
    EXPECT_EQ(buffer.ReadAt(0, page0.data(), kPage), kPage);
    EXPECT_TRUE(std::all_of(page0.begin(), page0.end(), [](unsigned char b) { return b == 0; }));
    unsigned char back = 0;
    EXPECT_EQ(buffer.ReadAt(20000, &back, 5), 1u);  // cut at the length
    EXPECT_EQ(back, 0xAB);
    EXPECT_EQ(buffer.ReadAt(20001, &back, 1), 0u);
    // ReadAt and WriteAt take their own offset and leave the stream position alone.
    EXPECT_EQ(buffer.GetPosition(), 0u);
}

TEST(SmartBuffer, StreamAcrossPagesMatchesAFlatModel) {
    // The fixed seed gives the same 200 steps on each run, so a failure can be repeated.
    std::mt19937 random(7);
    SSmartBuffer buffer;
    Bytes model;
    for (int step = 0; step < 200; ++step) {
        const u32 at = random() % (3 * kPage);
        const Bytes data = SmartBufferSequence(random() % (2 * kPage), step);
        ASSERT_EQ(buffer.Seek(at, SSystem::kSeekBegin), at);
        ASSERT_EQ(buffer.Write(data.data(), static_cast<u32>(data.size())), data.size());
        EXPECT_EQ(buffer.GetPosition(), at + data.size());
        // Growing the model fills any gap before the new data with zeros, as the buffer must read
        // for bytes nobody wrote.
        if (model.size() < at + data.size())
            model.resize(at + data.size());
        std::copy(data.begin(), data.end(), model.begin() + at);
    }
    ASSERT_EQ(buffer.GetLength(), model.size());
    Bytes back(model.size());
    EXPECT_EQ(buffer.Seek(0, SSystem::kSeekBegin), 0u);
    // Asks for 10 bytes more than there are; the read has to stop at the length, which is also the
    // size of back.
    EXPECT_EQ(buffer.Read(back.data(), static_cast<u32>(back.size()) + 10), model.size());
    EXPECT_EQ(back, model);
}

TEST(SmartBuffer, SeekHasNoUpperLimitAndAllocatesNothing) {
    SSmartBuffer buffer;
    EXPECT_EQ(buffer.Seek(100000, SSystem::kSeekBegin), 100000u);
    EXPECT_EQ(buffer.GetLength(), 0u);
    EXPECT_EQ(buffer.GetPageCount(), 0u);
    EXPECT_EQ(buffer.Seek(-5, SSystem::kSeekCurrent), 99995u);
    // 99995 - 200000 is -100005, below the start.
    EXPECT_EQ(buffer.Seek(-200000, SSystem::kSeekCurrent), 0u);  // negative targets give 0
    EXPECT_EQ(buffer.Seek(INT64_MAX, SSystem::kSeekBegin), 0xFFFFFFFFu);

    const Bytes data = SmartBufferSequence(10);
    // The seek before left the position at the top of the range, where a write of 10 bytes would
    // not fit.
    EXPECT_EQ(buffer.Seek(100000, SSystem::kSeekBegin), 100000u);
    EXPECT_EQ(buffer.Write(data.data(), 10), 10u);
    EXPECT_EQ(buffer.GetLength(), 100010u);
    EXPECT_EQ(buffer.Seek(-10, SSystem::kSeekEnd), 100000u);
}

TEST(SmartBuffer, WritesThatPassTheThirtyTwoBitRangeFail) {
    SSmartBuffer buffer;
    const Bytes data = SmartBufferSequence(16);
    // 0xFFFFFFF8 + 16 is 0x100000008, which would wrap to 8 in 32 bits. The write is refused as a
    // whole, not cut to the bytes that still fit.
    EXPECT_EQ(buffer.WriteAt(0xFFFFFFF8u, data.data(), 16), 0u);
    EXPECT_EQ(buffer.GetLength(), 0u);
    EXPECT_EQ(buffer.GetPageCount(), 0u);
    EXPECT_EQ(buffer.Seek(0xFFFFFFF8u, SSystem::kSeekBegin), 0xFFFFFFF8u);
    EXPECT_EQ(buffer.Write(data.data(), 16), 0u);
    // A refused write leaves the position where the seek put it.
    EXPECT_EQ(buffer.GetPosition(), 0xFFFFFFF8u);
    // 0xFFFFFFFF / kPage is the index of the last page a 32-bit offset can reach, so the next
    // index has no page.
    EXPECT_EQ(buffer.GetPage(0xFFFFFFFFu / kPage + 1), nullptr);
}

TEST(SmartBuffer, CopiesShareThePages) {
    SSmartBuffer buffer;
    // One full page and 100 bytes of a second, so both page 0 and page 1 exist to be compared.
    const Bytes data = SmartBufferSequence(kPage + 100);
    EXPECT_EQ(buffer.Write(data.data(), static_cast<u32>(data.size())),
              static_cast<u32>(data.size()));

    SFileInterface* duplicate = buffer.Duplicate();
    ASSERT_NE(duplicate, nullptr);
    auto* twin = static_cast<SSmartBuffer*>(duplicate);
    EXPECT_EQ(twin->GetLength(), data.size());
    EXPECT_EQ(twin->GetPosition(), data.size());
    EXPECT_EQ(twin->FindPage(0), buffer.FindPage(0));  // no bytes were copied

    const unsigned char mark = 0xEE;
    EXPECT_EQ(buffer.WriteAt(5, &mark, 1), 1);  // seen through the duplicate
    unsigned char seen = 0;
    EXPECT_EQ(twin->ReadAt(5, &seen, 1), 1u);
    EXPECT_EQ(seen, mark);

    delete duplicate;  // the pages stay for the original
    seen = 0;
    EXPECT_EQ(buffer.ReadAt(5, &seen, 1), 1u);
    EXPECT_EQ(seen, mark);

    SSmartBuffer copy(buffer);
    // Releasing the target's pages before taking the source's would lose them here, as both are
    // the same object.
    copy.CopyFrom(copy);  // copying from itself keeps everything
    EXPECT_EQ(copy.FindPage(1), buffer.FindPage(1));
}

TEST(SmartBuffer, SetEndOfFileKeepsPagesBeyond) {
    SSmartBuffer buffer;
    const Bytes data = SmartBufferSequence(3 * kPage);
    EXPECT_EQ(buffer.Write(data.data(), static_cast<u32>(data.size())),
              static_cast<u32>(data.size()));
    EXPECT_EQ(buffer.Seek(10, SSystem::kSeekBegin), 10u);
    // The end is set at the current position, 10. Only the length changes; the three pages stay
    // allocated.
    EXPECT_EQ(buffer.SetEndOfFile(), NBX_SUCCESS);
    EXPECT_EQ(buffer.GetLength(), 10u);
    EXPECT_EQ(buffer.GetPageCount(), 3u);
    // Writing to n bytes past the length still reaches the kept pages.
    Sink sink;
    // An explicit count is not cut at the length of 10, unlike -1, which writes up to the length.
    EXPECT_EQ(buffer.WriteToStream(&sink, 2 * kPage), 2 * kPage);
    EXPECT_EQ(sink.bytes, Bytes(data.begin(), data.begin() + 2 * kPage));
}

TEST(SmartBuffer, ReadFromStreamFillsFromTheStartAndKeepsThePosition) {
    // A max of -1 reads to the end of the source; otherwise expected is the smaller of size and
    // max. The kPage case ends exactly on a page border, and a max of 0 leaves the buffer empty.
    const struct {
        std::size_t size;
        u32 piece;
        int max;
        std::size_t expected;
    } cases[] = {
        {40000, 0xFFFFFFFFu, -1, 40000}, {40000, 1000, -1, 40000},
        {40000, 7, 20000, 20000},        {0, 100, -1, 0},
        {kPage, kPage, -1, kPage},       {100, 100, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.size << "/" << c.piece << "/" << c.max);
        SSmartBuffer buffer;
        // Longer than each source and with a different pattern, so leftover length or bytes would
        // show.
        const Bytes old = SmartBufferSequence(50000, 99);
        EXPECT_EQ(buffer.Write(old.data(), static_cast<u32>(old.size())),
                  static_cast<u32>(old.size()));
        EXPECT_EQ(buffer.Seek(500, SSystem::kSeekBegin), 500u);
        Source source(SmartBufferSequence(c.size), c.piece);
        EXPECT_EQ(buffer.ReadFromStream(&source, c.max), c.expected);
        EXPECT_EQ(buffer.GetLength(), c.expected);
        // Filling starts at offset 0 rather than at 500, and the position survives even when the
        // new length is below it.
        EXPECT_EQ(buffer.GetPosition(), 500u);
        Bytes back(c.expected);
        EXPECT_EQ(buffer.ReadAt(0, back.data(), static_cast<u32>(back.size())), c.expected);
        EXPECT_EQ(back, Bytes(source.bytes.begin(), source.bytes.begin() + c.expected));
    }
}

TEST(SmartBuffer, WriteToStreamGoesPageByPage) {
    SSmartBuffer buffer;
    const Bytes data = SmartBufferSequence(20000);
    EXPECT_EQ(buffer.Write(data.data(), 20000), 20000);
    Sink sink;
    EXPECT_EQ(buffer.WriteToStream(&sink, -1), 20000u);
    EXPECT_EQ(sink.pieces, (std::vector<u32>{kPage, 20000 - kPage}));
    EXPECT_EQ(sink.bytes, data);

    Sink partial;
    partial.limit = 100;  // a write taking nothing ends the loop
    EXPECT_EQ(buffer.WriteToStream(&partial, -1), 100u);

    SSmartBuffer sparse;
    const unsigned char one = 1;
    // The length is 2 * kPage + 1, yet writing out stops at the first missing page, whereas ReadAt
    // gives zeros for one.
    EXPECT_EQ(sparse.WriteAt(2 * kPage, &one, 1), 1);  // page 0 missing: nothing is written
    Sink none;
    EXPECT_EQ(sparse.WriteToStream(&none, -1), 0u);
    EXPECT_TRUE(none.pieces.empty());
}

TEST(SmartBuffer, SharedPagesMayBeReleasedOnAnotherThread) {
    SSmartBuffer buffer;
    // Five full pages, so the offsets 5 * kPage + i used below fall in page 5, which the original
    // does not have.
    const Bytes data = SmartBufferSequence(5 * kPage);
    EXPECT_EQ(buffer.Write(data.data(), static_cast<u32>(data.size())),
              static_cast<u32>(data.size()));
    // Each thread reads its copy, writes one byte past its end (a page of
    // the copy's own; the shared pages take writes of every sharer, so none
    // is written), reads again, and deletes the copy while the others still
    // hold references to the shared pages.
    constexpr int kThreads = 4;
    // Each thread uses only its own element and the outer vectors keep their size, so no lock is
    // needed.
    std::vector<Bytes> before(kThreads), after(kThreads);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
        // Duplicated on this thread; the pointer then belongs to the new thread, which deletes the
        // copy.
        SFileInterface* copy = buffer.Duplicate();
        threads.emplace_back([copy, i, &before, &after] {
            auto* pages = static_cast<SSmartBuffer*>(copy);
            before[i].resize(6 * kPage);
            // Shrinks the vector to what was read: 5 * kPage bytes here, one page less than asked
            // for.
            before[i].resize(pages->ReadAt(0, before[i].data(), 6 * kPage));
            const unsigned char mark = static_cast<unsigned char>(0xA0 + i);
            EXPECT_EQ(pages->WriteAt(5 * kPage + static_cast<u32>(i), &mark, 1), 1u);
            after[i].resize(6 * kPage);
            after[i].resize(pages->ReadAt(0, after[i].data(), 6 * kPage));
            delete copy;
        });
    }
    // The results may be looked at only after every thread has ended.
    for (auto& thread : threads)
        thread.join();
    for (int i = 0; i < kThreads; ++i) {
        EXPECT_EQ(before[i], data) << i;
        Bytes expected = data;
        // The bytes between the old end and the mark read as zeros. For i = 3 there are three of
        // them, then 0xA3.
        expected.resize(5 * kPage + static_cast<std::size_t>(i), 0);
        expected.push_back(static_cast<unsigned char>(0xA0 + i));
        EXPECT_EQ(after[i], expected) << i;
    }
    // The original keeps its bytes and its length.
    Bytes back(6 * kPage);
    back.resize(buffer.ReadAt(0, back.data(), static_cast<u32>(back.size())));
    EXPECT_EQ(back, data);
}

TEST(SmartBuffer, ClassRecord) {
    SSmartBuffer buffer;
    EXPECT_STREQ(buffer.GetClassName(), "SSystem::SSmartBuffer");
    EXPECT_TRUE(buffer.AsObject()->IsKindOf(&SFileInterface::classInfo));
    // The cast must give the address of the stream base inside the object, which can differ from
    // that of the object itself.
    EXPECT_EQ(buffer.AsObject()->DynamicCast(&SSystem::SInputStream::classInfo),
              static_cast<SSystem::SInputStream*>(&buffer));
}

}  // namespace
