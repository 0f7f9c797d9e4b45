// Heap buffers: sizes of the heap and its block, the first header and the
// cursor, block sizes, and the saved form (round trip, empty buffer,
// damaged heaps refused).
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "runtime/file/memory_reference_file.h"
#include "runtime/memory/smart_buffer.h"
#include "vm/machine/heap_buffer.h"
#include "vm/tests/support/program.h"

namespace {

using ULCZerova2::HeapBuffer;
using ULCZerova2::HeapBufferObject;

// Creates heap buffers, allocates and frees in them, and checks both the visible sizes and the
// bytes that Save writes. Saved turns a buffer into a byte vector and LoadInto feeds such a vector
// back through Load, so the tests can read single fields with Word or damage them before loading.
// A record holds the heap size, the base, the heap's own bytes and then a trailer that starts with
// the cursor, which puts heap offset 0 at record offset 8.
u32 Word(const std::vector<u8>& bytes, std::size_t at) {
    u32 v;
    std::memcpy(&v, bytes.data() + at, 4);
    return v;
}

std::vector<u8> Saved(HeapBuffer& buffer) {
    SSystem::SSmartBuffer file;
    EXPECT_EQ(buffer.Save(&file), 0);
    return ULCZerova2::Testing::FileBytes(file);
}

// The stream refers to the local byte vector, which dies on return, while callers go on reading
// the loaded buffer; Load therefore has to copy the heap out. A position is reported for refused
// records as well.
NBXError LoadInto(HeapBuffer& buffer, std::vector<u8> bytes, u64* position = nullptr) {
    SSystem::SMemoryReferenceFile in;
    in.Open(bytes.data(), static_cast<u32>(bytes.size()));
    const NBXError e = buffer.Load(&in);
    if (position)
        *position = in.GetPosition();
    return e;
}

TEST(HeapBufferCreate, SizesHeaderAndCursor) {
    const struct {
        u32 request, heap, capacity;
    } cases[] = {{20, 32, 32}, {33, 40, 48}, {64, 64, 64}};
    // A request of 33 becomes a heap of 40, a multiple of 8, in a block of 48, a multiple of 16. A
    // request of 20 gives 32 rather than 24.
    for (const auto& c : cases) {
        HeapBuffer buffer;
        ASSERT_EQ(buffer.Create(c.request, 0), 0);
        EXPECT_EQ(buffer.size, c.heap) << c.request;
        EXPECT_EQ(buffer.capacity, c.capacity) << c.request;
    }
    HeapBuffer buffer;
    ASSERT_EQ(buffer.Create(64, 0), 0);
    const std::vector<u8> bytes = Saved(buffer);
    // Seven units of 8 bytes plus the 8 bytes before the cursor's offset account for the whole
    // 64-byte heap.
    EXPECT_EQ(Word(bytes, 8), 0xF0000000u | 7u);  // the first header: free, 7 units
    EXPECT_EQ(Word(bytes, 8 + 64), 8u);           // cursor at offset 8
    EXPECT_TRUE(buffer.IsEmpty());
}

TEST(HeapBufferCreate, BlockSizesOfLiveAndFreedOffsets) {
    HeapBuffer buffer;
    ASSERT_EQ(buffer.Create(256, 0), 0);
    u32 offset = 0;
    ASSERT_TRUE(buffer.HeapAllocate(&offset, 20));
    EXPECT_GE(buffer.GetBlockSize(offset), 20u);
    EXPECT_EQ(buffer.GetBlockSize(offset) % 8, 0u);
    EXPECT_FALSE(buffer.IsEmpty());
    buffer.HeapFree(offset);
    EXPECT_EQ(buffer.GetBlockSize(offset), 0u);
    EXPECT_TRUE(buffer.IsEmpty());
    u32 none = 0;
    EXPECT_FALSE(buffer.HeapAllocate(&none, 4096));  // a full heap refuses
}

TEST(HeapBufferRecord, RoundTripWithLiveAllocations) {
    // The second base shows that offsets from HeapAllocate index data directly, without the base
    // added.
    for (u32 base : {0u, 0x1000u}) {
        HeapBuffer buffer;
        ASSERT_EQ(buffer.Create(128, base), 0);
        u32 a = 0, b = 0;
        ASSERT_TRUE(buffer.HeapAllocate(&a, 16));
        ASSERT_TRUE(buffer.HeapAllocate(&b, 24));
        std::memset(buffer.data + a, 0xAA, 16);
        std::memset(buffer.data + b, 0xBB, 24);
        std::vector<u8> bytes = Saved(buffer);
        bytes.push_back(0x77);  // what follows the record stays unread
        HeapBufferObject loaded;
        u64 position = 0;
        ASSERT_EQ(LoadInto(loaded, bytes, &position), 0);
        EXPECT_EQ(position, bytes.size() - 1);
        EXPECT_EQ(loaded.base, base);
        EXPECT_EQ(loaded.size, 128u);
        EXPECT_EQ(std::memcmp(loaded.data + a, buffer.data + a, 16), 0);
        EXPECT_EQ(std::memcmp(loaded.data + b, buffer.data + b, 24), 0);
        // Freeing through the loaded copy shows that its block headers came back usable, not just
        // the contents.
        loaded.HeapFree(a);
        loaded.HeapFree(b);
        EXPECT_TRUE(loaded.IsEmpty());
    }
}

TEST(HeapBufferRecord, AFactoryBufferSavesSixteenBytes) {
    std::unique_ptr<ULCZerova2::Object> object(ulc_new_object_SSystem_HeapBuffer(nullptr, 0));
    ASSERT_NE(object, nullptr);
    auto* buffer = static_cast<HeapBuffer*>(object->DynamicCast(&HeapBuffer::classInfo));
    ASSERT_NE(buffer, nullptr);
    EXPECT_EQ(std::u16string(object->GetScriptClassName()), u"SSystem::HeapBuffer");
    const std::vector<u8> bytes = Saved(*buffer);
    ASSERT_EQ(bytes.size(), 16u);
    EXPECT_EQ(Word(bytes, 0), 0u);
    EXPECT_EQ(Word(bytes, 4), 0u);
    // With no heap bytes the trailer follows at once, so this word is the cursor, holding all ones
    // in place of an offset.
    EXPECT_EQ(Word(bytes, 8), 0xFFFFFFFFu);
    EXPECT_EQ(Word(bytes, 12), 0u);
    u64 position = 0;
    ASSERT_EQ(LoadInto(*buffer, bytes, &position), 0);
    EXPECT_EQ(position, 16u);
    EXPECT_EQ(buffer->data, nullptr);
    EXPECT_TRUE(buffer->IsEmpty());
}

TEST(HeapBufferRecord, DamagedRecordsAreRefused) {
    HeapBuffer buffer;
    ASSERT_EQ(buffer.Create(64, 0), 0);
    const std::vector<u8> good = Saved(buffer);
    std::vector<std::vector<u8>> bad;
    bad.emplace_back(good.begin(), good.begin() + 6);   // cut header
    bad.emplace_back(good.begin(), good.begin() + 40);  // cut data
    bad.emplace_back(good.begin(), good.end() - 2);     // cut trailer
    auto oddSize = good;
    // 60 is not a multiple of 8.
    oddSize[0] = 60;  // not a heap size
    bad.push_back(oddSize);
    auto hugeSize = good;
    // Sets the top byte of the little-endian size, making it 0x40000040.
    hugeSize[3] = 0x40;  // more than the stream holds
    bad.push_back(hugeSize);
    auto brokenHeader = good;
    // The unit count goes from 7 to 0x55, or 85 units, far past the end of a 64-byte heap.
    brokenHeader[8] = 0x55;  // the block no longer tiles the heap
    bad.push_back(brokenHeader);
    auto wildCursor = good;
    // Moves the cursor from 8 to 48, inside the single free block, where no block starts.
    wildCursor[8 + 64] = 0x30;
    bad.push_back(wildCursor);
    for (std::size_t i = 0; i < bad.size(); ++i) {
        HeapBuffer loaded;
        EXPECT_EQ(LoadInto(loaded, bad[i]), 1) << i;
        u32 offset = 0;
        // A refused load must leave a buffer that turns down even a small allocation.
        EXPECT_FALSE(loaded.HeapAllocate(&offset, 8)) << i;
    }
}

}  // namespace
