// Buffers, dual buffers and the buffer and reference script objects: their
// capacity rules, records (written, then read back), casts and factories.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "base/byte_order.h"
#include "runtime/file/memory_reference_file.h"
#include "runtime/memory/smart_buffer.h"
#include "vm/object/buffer_object.h"
#include "vm/object/object_factories.h"
#include "vm/object/reference_object.h"
#include "vm/tests/support/program.h"
#include "vm/tests/support/test_machine.h"

namespace buffer_test {
namespace {

using namespace ULCZerova2;

// A stream over fixed bytes, read from the start.
struct Input {
    // Declared before file, and so built before it and destroyed after it: the stream is opened on
    // this vector's storage. Changing the vector's size later could move that storage away from
    // under the stream.
    std::vector<u8> bytes;
    SSystem::SMemoryReferenceFile file;
    explicit Input(std::vector<u8> b) : bytes(std::move(b)) {
        file.Open(bytes.data(), static_cast<u32>(bytes.size()));
    }
};

// Capacity is the size rounded up to a multiple of 16, and it is kept apart from the size so that
// a buffer can shrink and grow again within its block.
TEST(VmBuffer, CapacityRules) {
    Buffer b;
    // Size 0 is valid: no capacity is reserved, yet the base is still taken over.
    ASSERT_EQ(b.Allocate(0, 0x100), 0);
    EXPECT_EQ(b.capacity, 0u);
    EXPECT_EQ(b.base, 0x100u);
    // 17 is the first size past one 16-byte step and so gets 32. Index 16, written below, is the
    // last byte within the size; it serves to show that growing copies all of the contents.
    ASSERT_EQ(b.Allocate(17, 0), 0);
    EXPECT_EQ(b.capacity, 32u);
    b.data[16] = 0x5A;
    // Growing keeps the contents; shrinking the size keeps the block.
    ASSERT_EQ(b.Resize(40, 8), 0);
    EXPECT_EQ(b.capacity, 48u);
    EXPECT_EQ(b.data[16], 0x5A);
    unsigned char* block = b.data;
    ASSERT_EQ(b.Resize(3, 8), 0);
    EXPECT_EQ(b.capacity, 48u);
    EXPECT_EQ(b.data, block);
    // SetCapacity below the size does nothing; otherwise it may shrink.
    ASSERT_EQ(b.Resize(20, 8), 0);
    // 4 is below the current size of 20. The call still returns 0, for success, and the capacity
    // stays 48, so a caller cannot tell from the result whether anything changed.
    ASSERT_EQ(b.SetCapacity(4), 0);
    EXPECT_EQ(b.capacity, 48u);
    // 21 is at least the size, so it is rounded to 32 and the block really gets smaller than 48.
    ASSERT_EQ(b.SetCapacity(21), 0);
    EXPECT_EQ(b.capacity, 32u);
    b.Free();
    EXPECT_EQ(b.size, 0u);
    EXPECT_EQ(b.data, nullptr);
}

// Sizes that cannot be rounded to 16 within 32 bits are refused, never
// left behind a tiny block.
TEST(VmBuffer, SizesAbove4GiBMinus16AreRefused) {
    Buffer b;
    // The smallest size that fails: 0xFFFFFFF1 + 15 is 2^32, which wraps to 0 in 32 bits.
    // 0xFFFFFFF0 is the last size that can be rounded.
    EXPECT_EQ(b.Allocate(0xFFFFFFF1u, 0), 1);
    EXPECT_EQ(b.size, 0u);
    EXPECT_EQ(b.data, nullptr);
    ASSERT_EQ(b.Allocate(8, 0), 0);
    // A refused Resize or SetCapacity returns 1 and leaves size and capacity as they were, so the
    // old contents stay usable.
    EXPECT_EQ(b.Resize(0xFFFFFFFFu, 0), 1);
    EXPECT_EQ(b.size, 8u);
    EXPECT_EQ(b.capacity, 16u);
    EXPECT_EQ(b.SetCapacity(0xFFFFFFF9u), 1);
    EXPECT_EQ(b.capacity, 16u);
}

TEST(VmBuffer, RecordWritesAndReadsBack) {
    Buffer b;
    ASSERT_EQ(b.Allocate(3, 0x1000), 0);
    std::memcpy(b.data, "abc", 3);
    SSystem::SSmartBuffer file;
    ASSERT_EQ(b.Write(&file), 0);
    // The record is the size, the base and then the contents, with both numbers in four bytes,
    // lowest first. Three content bytes are written, not the 16 of the capacity.
    EXPECT_EQ(Testing::FileBytes(file),
              (std::vector<u8>{3, 0, 0, 0, 0, 0x10, 0, 0, 'a', 'b', 'c'}));
    Input in(Testing::FileBytes(file));
    Buffer copy;
    ASSERT_EQ(copy.Read(&in.file), 0);
    EXPECT_EQ(copy.size, 3u);
    EXPECT_EQ(copy.base, 0x1000u);
    EXPECT_EQ(std::memcmp(copy.data, "abc", 3), 0);
    // A zero-size record is the header alone and leaves the buffer as it was.
    Buffer empty;
    ASSERT_EQ(empty.Allocate(0, 7), 0);
    SSystem::SSmartBuffer small;
    ASSERT_EQ(empty.Write(&small), 0);
    EXPECT_EQ(small.GetLength(), 8u);
    Input zero(Testing::FileBytes(small));
    // Reading returns 0 although nothing is taken over: copy keeps its three bytes and its base
    // 0x1000, not the record's base 7. A caller that wants an empty buffer has to free it first.
    ASSERT_EQ(copy.Read(&zero.file), 0);
    EXPECT_EQ(copy.size, 3u);
    EXPECT_EQ(copy.base, 0x1000u);
}

TEST(VmBuffer, RecordSizeIsBoundedByTheStream) {
    // A claimed size larger than the stream allocates nothing.
    Input in({0xF0, 0xFF, 0xFF, 0x7F, 0, 0, 0, 0, 1, 2, 3});
    Buffer b;
    // The header claims 0x7FFFFFF0 bytes while three follow. The claim has to be checked against
    // the stream before memory is reserved.
    EXPECT_EQ(b.Read(&in.file), 1);
    EXPECT_EQ(b.data, nullptr);
    // One byte short: the size says 4 and three bytes are left. The record after it breaks off
    // inside the header, before the base.
    Input cut({4, 0, 0, 0, 0, 0, 0, 0, 1, 2, 3});
    EXPECT_EQ(b.Read(&cut.file), 1);
    Input header({4, 0, 0, 0});
    EXPECT_EQ(b.Read(&header.file), 1);
}

// The shadows are two further blocks beside the contents, which resize together with them and are
// saved in the same record.
TEST(VmDualBuffer, ShadowsFollowTheBlockAndTheRecord) {
    DualBuffer d;
    EXPECT_EQ(d.CreateShadows(), 0);  // no block: nothing to shadow
    EXPECT_EQ(d.shadow1, nullptr);
    ASSERT_EQ(d.Allocate(4, 0), 0);
    ASSERT_EQ(d.CreateShadows(), 0);
    ASSERT_TRUE(d.shadow1 && d.shadow2);
    std::memcpy(d.data, "data", 4);
    std::memcpy(d.shadow1, "one!", 4);
    std::memcpy(d.shadow2, "two!", 4);
    // 40 bytes exceed the first capacity of 16, so the blocks have to grow, and the shadow's
    // contents must move with them. The size then goes back to 4 to keep the record short.
    ASSERT_EQ(d.Resize(40, 0), 0);
    EXPECT_EQ(std::memcmp(d.shadow1, "one!", 4), 0);
    ASSERT_EQ(d.Resize(4, 0), 0);
    SSystem::SSmartBuffer file;
    ASSERT_EQ(d.Write(&file), 0);
    const std::vector<u8> bytes = Testing::FileBytes(file);
    // In order: the 8-byte header, four content bytes, a flags word, and four bytes for either
    // shadow, 24 in all. The flags therefore sit at offset 12; they are 3 when both shadows exist.
    ASSERT_EQ(bytes.size(), 8u + 4 + 4 + 4 + 4);
    EXPECT_EQ(nbxLoadLE32(&bytes[12]), 3u);
    Input in(bytes);
    DualBuffer copy;
    ASSERT_EQ(copy.Read(&in.file), 0);
    ASSERT_TRUE(copy.shadow1 && copy.shadow2);
    EXPECT_EQ(std::memcmp(copy.data, "data", 4), 0);
    EXPECT_EQ(std::memcmp(copy.shadow1, "one!", 4), 0);
    EXPECT_EQ(std::memcmp(copy.shadow2, "two!", 4), 0);
    // Without shadows: flags 0 and none made on reading.
    DualBuffer plain;
    ASSERT_EQ(plain.Allocate(4, 0), 0);
    SSystem::SSmartBuffer plainFile;
    ASSERT_EQ(plain.Write(&plainFile), 0);
    Input plainIn(Testing::FileBytes(plainFile));
    DualBuffer plainCopy;
    ASSERT_EQ(plainCopy.Read(&plainIn.file), 0);
    EXPECT_EQ(plainCopy.shadow1, nullptr);
    EXPECT_EQ(plainCopy.shadow2, nullptr);
}

TEST(VmBufferObjects, MemoryShadowsNamesAndCasts) {
    Object* buffer = ulc_new_object_SSystem_Buffer(nullptr, 0);
    Object* dual = ulc_new_object_SSystem_DualBuffer(nullptr, 0);
    ASSERT_TRUE(buffer && dual);
    EXPECT_EQ(std::u16string(buffer->GetScriptClassName()), u"SSystem::Buffer");
    EXPECT_EQ(std::u16string(dual->GetScriptClassName()), u"SSystem::DualBuffer");
    Buffer* asBuffer = nbxCast<Buffer>(buffer);
    ASSERT_TRUE(asBuffer);
    EXPECT_EQ(asBuffer->size, 0u);
    ASSERT_EQ(asBuffer->Allocate(10, 0x20), 0);
    MemoryBlockInfo info = {};
    // Success is reported by returning the pointer passed in, and failure by null, as the
    // reference object's test shows.
    ASSERT_EQ(buffer->QueryMemoryBlock(&info), &info);
    EXPECT_EQ(info.base, 0x20u);
    // The length is the size of 10, not the capacity of 16, so memory reserved beyond the size is
    // not offered to scripts.
    EXPECT_EQ(info.length, 10u);
    EXPECT_EQ(info.host, asBuffer->data);
    EXPECT_EQ(nbxCast<DualBuffer>(buffer), nullptr);
    DualBuffer* asDual = nbxCast<DualBuffer>(dual);
    ASSERT_TRUE(asDual);
    // Compared as plain addresses: casting the dual object to Buffer must yield the Buffer part of
    // the same DualBuffer, not a second buffer elsewhere in the object.
    EXPECT_EQ(static_cast<void*>(nbxCast<Buffer>(dual)), static_cast<void*>(asDual));
    ASSERT_EQ(asDual->Allocate(4, 0), 0);
    ASSERT_EQ(asDual->CreateShadows(), 0);
    EXPECT_EQ(dual->GetShadowBuffer(0), asDual->shadow1);
    EXPECT_EQ(dual->GetShadowBuffer(1), asDual->shadow2);
    EXPECT_EQ(dual->GetShadowBuffer(2), nullptr);
    EXPECT_EQ(buffer->GetShadowBuffer(0), nullptr);
    EXPECT_TRUE(buffer->IsKindOf(&SSystem::SObject::classInfo));
    EXPECT_TRUE(buffer->IsKindOf(&NBXObject::classInfo));
    // These objects were never put into a machine's heap, so the test deletes them itself.
    delete buffer;
    delete dual;
}

TEST(VmReferenceObject, ForwardsToItsTargetAndSavesItsHandle) {
    Testing::TestMachine machine;
    auto* target = static_cast<BufferObject*>(ulc_new_object_SSystem_Buffer(nullptr, 0));
    auto* reference = static_cast<ReferenceObject*>(ulc_new_object_SSystem_Reference(nullptr, 0));
    ASSERT_EQ(target->Allocate(8, 0), 0);
    // No target: saves 0, answers no memory, passes only its own tests.
    SSystem::SSmartBuffer none;
    ASSERT_EQ(reference->Save(&none, &machine, nullptr), 0);
    EXPECT_EQ(Testing::FileBytes(none), (std::vector<u8>{0, 0, 0, 0}));
    MemoryBlockInfo info = {};
    EXPECT_EQ(reference->QueryMemoryBlock(&info), nullptr);
    EXPECT_FALSE(reference->IsKindOf(&BufferObject::classInfo));
    // A target in no heap cannot be saved.
    reference->Attach(target);
    SSystem::SSmartBuffer refused;
    // Saving writes the target's handle, and an object outside the heap has none. The refusal
    // comes before anything is written, so the stream stays empty.
    EXPECT_EQ(reference->Save(&refused, &machine, nullptr), 1);
    EXPECT_EQ(refused.GetLength(), 0u);
    // In a heap: the handle is saved, and every test and cast of the target
    // passes through.
    const u64 ref = machine.NewReference(target, 1);
    // Both objects are in the machine's heap from here on, and the test deletes neither of them.
    machine.NewReference(reference, 1);
    EXPECT_TRUE(reference->IsKindOf(&BufferObject::classInfo));
    EXPECT_TRUE(reference->IsKindOf(&SSystem::SSyncReference::classInfo));
    EXPECT_EQ(nbxCast<Buffer>(static_cast<Object*>(reference)), static_cast<Buffer*>(target));
    ASSERT_EQ(reference->QueryMemoryBlock(&info), &info);
    EXPECT_EQ(info.host, target->data);
    SSystem::SSmartBuffer saved;
    ASSERT_EQ(reference->Save(&saved, &machine, nullptr), 0);
    EXPECT_EQ(Testing::FileBytes(saved), (std::vector<u8>{0, 0, 0, 7}));
    // The reference carries the handle in its upper 32 bits and the offset, here 0, in the lower.
    // The saved bytes 0, 0, 0, 7 are that same handle 0x07000000, lowest byte first.
    EXPECT_EQ(ref, u64{0x07000000} << 32);
    // PrepareSave registers the target's class.
    ASSERT_EQ(reference->PrepareSave(&machine, nullptr), 0);
    EXPECT_EQ(machine.FindObjectImport(u"SSystem::Buffer"), 0);
    // Loading keeps the handle; AfterLoad attaches to its object, or to
    // nothing when no object has it.
    ReferenceObject restored;
    Input in(Testing::FileBytes(saved));
    ASSERT_EQ(restored.Load(&in.file, &machine, nullptr), 0);
    // Load notes the number and leaves the lookup to AfterLoad, so it does not depend on the
    // target having been loaded already.
    EXPECT_EQ(restored.pendingHandle, 0x07000000u);
    ASSERT_EQ(restored.AfterLoad(&machine, nullptr), 0);
    EXPECT_EQ(restored.GetTargetObject(), target);
    ReferenceObject orphan;
    orphan.pendingHandle = 0x07000099;
    // A handle without an object is not an error: the result is 0 and the reference ends up
    // without a target.
    ASSERT_EQ(orphan.AfterLoad(&machine, nullptr), 0);
    EXPECT_EQ(orphan.GetTarget(), nullptr);
    restored.Detach();
}

TEST(VmReferenceObject, ACircleOfReferencesAnswersNothing) {
    ReferenceObject a;
    ReferenceObject b;
    // Each reference now forwards to the other, so a query that followed targets without a stop
    // would never return.
    a.Attach(static_cast<Object*>(&b));
    b.Attach(static_cast<Object*>(&a));
    MemoryBlockInfo info = {};
    EXPECT_EQ(a.QueryMemoryBlock(&info), nullptr);
    EXPECT_FALSE(a.IsKindOf(&BufferObject::classInfo));
    EXPECT_EQ(static_cast<Object&>(a).DynamicCast(&Buffer::classInfo), nullptr);
    // The circle is opened by hand before the two locals are destroyed; otherwise one would still
    // refer to the other after it had gone.
    a.Detach();
    b.Detach();
}

}  // namespace
}  // namespace buffer_test
