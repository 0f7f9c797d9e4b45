// The object heap: placement (growth at three quarters, the hint, reuse),
// handles, release, and the heap record saved and loaded byte for byte.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "base/byte_order.h"
#include "runtime/file/memory_reference_file.h"
#include "runtime/memory/smart_buffer.h"
#include "vm/object/buffer_object.h"
#include "vm/object/object_heap.h"
#include "vm/object/reference_object.h"
#include "vm/tests/support/program.h"
#include "vm/tests/support/test_machine.h"

namespace object_heap_test {
namespace {

using namespace ULCZerova2;

// Counts its releases.
class Counted : public BufferObject {
public:
    explicit Counted(int* released) : released_(released) {}
    void OnRelease(VirtualMachine*, Context*) override { ++*released_; }

private:
    int* released_;
};

TEST(ObjectHeapPlacement, GrowsAtThreeQuartersAndStartsAtTheHint) {
    ObjectHeap heap(7);
    std::vector<int> indexes;
    for (int i = 0; i < 12; ++i)
        indexes.push_back(heap.AddObject(new BufferObject));
    EXPECT_EQ(indexes.front(), 0);
    EXPECT_EQ(heap.GetLength(), 16u);
    EXPECT_EQ(heap[11]->handle, 0x0700000Bu);
    // The thirteenth addition (count 12 of 16) doubles the list first.
    EXPECT_EQ(heap.AddObject(new BufferObject), 12);
    EXPECT_EQ(heap.GetLength(), 32u);
    EXPECT_EQ(heap.count, 13u);
    EXPECT_EQ(heap.hint, 13u);
}

TEST(ObjectHeapPlacement, ReleasedIndexesAreReused) {
    ObjectHeap heap(8);
    for (int i = 0; i < 10; ++i)
        heap.AddObject(new BufferObject);
    Object* removed = heap.RemoveObjectAt(3);
    ASSERT_TRUE(removed);
    delete removed;
    EXPECT_EQ(heap.count, 9u);
    EXPECT_EQ(heap.hint, 3u);
    auto* again = new BufferObject;
    EXPECT_EQ(heap.AddObject(again), 3);
    EXPECT_EQ(again->handle, 0x08000003u);
    // An empty entry, and one beyond the list, remove nothing.
    EXPECT_EQ(heap.RemoveObjectAt(12), nullptr);
    EXPECT_EQ(heap.RemoveObjectAt(40), nullptr);
    EXPECT_EQ(heap.GetLength(), 41u);
    EXPECT_EQ(heap.count, 10u);
}

TEST(ObjectHeapPlacement, SetObjectAtPlacesWithoutCounting) {
    ObjectHeap heap(9);
    auto* a = new BufferObject;
    EXPECT_EQ(heap.SetObjectAt(5, a), 5);
    EXPECT_EQ(a->handle, 0x09000005u);
    EXPECT_EQ(heap.GetLength(), 6u);
    EXPECT_EQ(heap.count, 0u);
    EXPECT_EQ(heap.SetObjectAt(5, a), 5);
    // Another object there: placed by AddObject instead.
    auto* b = new BufferObject;
    const int index = heap.SetObjectAt(5, b);
    EXPECT_NE(index, 5);
    EXPECT_EQ(heap[static_cast<u32>(index)], b);
    EXPECT_EQ(heap.SetObjectAt(ObjectHeap::kMaxEntries, b), -1);
}

TEST(ObjectHeapPlacement, ReleaseAllTellsEveryObject) {
    int released = 0;
    ObjectHeap heap(7);
    heap.AddObject(new Counted(&released));
    heap.SetObjectAt(20, new Counted(&released));
    heap.ReleaseAll(nullptr, nullptr);
    EXPECT_EQ(released, 2);
    EXPECT_EQ(heap.GetLength(), 0u);
    EXPECT_EQ(heap.count, 0u);
    EXPECT_EQ(heap.hint, 0u);
}

TEST(ObjectHeapMachine, HandlesResolveOnlyInTheirSpaces) {
    Testing::TestMachine machine;
    auto* a = new BufferObject;
    const u64 ref = machine.NewReference(a, 0);
    EXPECT_EQ(ref, u64{0x07000000} << 32);
    EXPECT_EQ(machine.GetObject(0x07000000), a);
    EXPECT_EQ(machine.NewReference(new BufferObject, 2) >> 56, 8u);
    EXPECT_EQ(machine.NewReference(new BufferObject, 3) >> 56, 9u);
    EXPECT_EQ(machine.NewReference(new BufferObject, 5) >> 56, 7u);
    for (u32 space : {0u, 2u, 3u, 10u, 200u, 255u})
        EXPECT_EQ(machine.GetObject(space << 24), nullptr) << space;
    EXPECT_EQ(machine.GetObject(0x07000100), nullptr);
    // SetReference only for the heap spaces.
    EXPECT_EQ(machine.SetReference(0x01000000, new ReferenceObject), 0u);
    machine.ReleaseReference(ref, nullptr);
    EXPECT_EQ(machine.GetObject(0x07000000), nullptr);
}

// A heap with gaps: saved, then loaded into a fresh machine by class
// import, with every object at its old index and handle.
TEST(ObjectHeapRecord, SavesAndLoadsByteExactWithGaps) {
    Testing::TestMachine machine;
    ObjectHeap& heap = machine.Heap(7);
    auto* first = new BufferObject;
    ASSERT_EQ(first->Allocate(2, 0x30), 0);
    first->data[0] = 0xAB;
    first->data[1] = 0xCD;
    heap.SetObjectAt(0, first);
    auto* reference = new ReferenceObject;
    heap.SetObjectAt(3, reference);
    reference->Attach(first);
    heap.count = 2;
    heap.hint = 4;
    ASSERT_EQ(heap.PrepareSave(&machine, nullptr), 0);
    SSystem::SSmartBuffer file;
    ASSERT_EQ(heap.SaveObjects(&file, &machine, nullptr), 0);
    const int buffer = machine.FindObjectImport(u"SSystem::Buffer");
    const int ref = machine.FindObjectImport(u"SSystem::Reference");
    std::vector<u8> expected = {12, 0, 0, 0, 2, 0, 0, 0, 4, 0, 0, 0, 4, 0, 0, 0};
    auto u32le = [&expected](u32 v) {
        u8 b[4];
        nbxStoreLE32(b, v);
        expected.insert(expected.end(), b, b + 4);
    };
    u32le(static_cast<u32>(buffer));
    u32le(2);
    u32le(0x30);
    expected.push_back(0xAB);
    expected.push_back(0xCD);
    u32le(0xFFFFFFFF);
    u32le(0xFFFFFFFF);
    u32le(static_cast<u32>(ref));
    u32le(0x07000000);
    const std::vector<u8> bytes = Testing::FileBytes(file);
    EXPECT_EQ(bytes, expected);

    // Load into another machine with the same class names.
    Testing::TestMachine other;
    other.GetObjectImport(u"SSystem::Buffer");
    other.GetObjectImport(u"SSystem::Reference");
    ASSERT_EQ(other.FindObjectImport(u"SSystem::Buffer"), buffer);
    ObjectHeap& loaded = other.Heap(7);
    loaded.AddObject(new BufferObject);  // released by the load
    std::vector<u8> copy = bytes;
    SSystem::SMemoryReferenceFile in;
    in.Open(copy.data(), static_cast<u32>(copy.size()));
    ASSERT_EQ(loaded.LoadObjects(&in, &other, nullptr), 0);
    ASSERT_EQ(loaded.AfterLoad(&other, nullptr), 0);
    EXPECT_EQ(loaded.GetLength(), 4u);
    EXPECT_EQ(loaded.count, 2u);
    EXPECT_EQ(loaded.hint, 4u);
    auto* restored = nbxCast<Buffer>(loaded[0]);
    ASSERT_TRUE(restored);
    EXPECT_EQ(loaded[0]->handle, 0x07000000u);
    EXPECT_EQ(restored->base, 0x30u);
    EXPECT_EQ(restored->data[1], 0xCD);
    EXPECT_EQ(loaded[1], nullptr);
    auto* restoredRef = static_cast<ReferenceObject*>(loaded[3]);
    EXPECT_EQ(restoredRef->handle, 0x07000003u);
    EXPECT_EQ(restoredRef->GetTargetObject(), loaded[0]);
    // Saving the loaded heap gives the same bytes.
    SSystem::SSmartBuffer again;
    ASSERT_EQ(loaded.SaveObjects(&again, &other, nullptr), 0);
    EXPECT_EQ(Testing::FileBytes(again), bytes);
}

std::vector<u8> Record(std::vector<u32> words) {
    std::vector<u8> bytes;
    for (u32 w : words) {
        u8 b[4];
        nbxStoreLE32(b, w);
        bytes.insert(bytes.end(), b, b + 4);
    }
    return bytes;
}

TEST(ObjectHeapRecord, LongerHeadersAreSkipped) {
    Testing::TestMachine machine;
    machine.GetObjectImport(u"SSystem::Buffer");
    std::vector<u8> bytes = Record({16, 1, 1, 1, 0xEEEEEEEE, 0, 0, 0});
    SSystem::SMemoryReferenceFile in;
    in.Open(bytes.data(), static_cast<u32>(bytes.size()));
    ObjectHeap& heap = machine.Heap(7);
    ASSERT_EQ(heap.LoadObjects(&in, &machine, nullptr), 0);
    ASSERT_EQ(heap.GetLength(), 1u);
    ASSERT_TRUE(heap[0]);
    EXPECT_EQ(heap.count, 1u);
}

// Entry counts from the stream are bounded, and an entry whose class cannot
// be made ends the load (its record has no length to skip).
TEST(ObjectHeapRecord, HostileRecordsFail) {
    Testing::TestMachine machine;
    machine.GetObjectImport(u"SSystem::Buffer");
    machine.GetObjectImport(u"Nobody::Makes");
    const std::vector<std::vector<u32>> records = {
        {12, 0, 0},                 // cut header
        {12, 0, 0, 0x01000001},     // more entries than indexes
        {12, 0, 0, 1000},           // more entries than the stream
        {12, 0, 0, 2, 0xFFFFFFFF},  // ends early
        {12, 1, 0, 1, 1},           // a class without factory
        {12, 1, 0, 1, 9},           // an unknown import
        {12, 1, 0, 1, 0, 4, 0},     // a record cut short
        {0xFFFFFFF0, 0, 0, 0},      // a header longer than the stream
    };
    for (const auto& words : records) {
        std::vector<u8> bytes = Record(words);
        SSystem::SMemoryReferenceFile in;
        in.Open(bytes.data(), static_cast<u32>(bytes.size()));
        EXPECT_EQ(machine.Heap(7).LoadObjects(&in, &machine, nullptr), 1) << words.size();
    }
}

}  // namespace
}  // namespace object_heap_test
