/*
 * Checks the array templates: how capacity grows, what survives a failed allocation, who deletes
 * owned elements, how tagged arrays stay sorted, and how the object down-casts treat ownership.
 * The fixtures build on a base that watches the allocator words, so a test can ask which blocks
 * are live or make the next allocation fail. Ownership is observed through Tracked, whose
 * destructor counts by id in one static map. A test that reads the map needs it cleared first, by
 * OwningArrayTest or by hand. Where final counts matter, the arrays live in an inner scope so that
 * their destructors have run before the map is read.
 */
#include "runtime/memory/array.h"

#include <gtest/gtest.h>

#include <map>
#include <stdexcept>
#include <vector>

#include "runtime/file/environment_entries.h"
#include "runtime/memory/array_tagged.h"
#include "runtime/object/object_cast.h"
#include "runtime/string/string.h"
#include "runtime/tests/counting_hooks.h"

namespace {

using SSystem::SArray;
using SSystem::SObjectArray;
using SSystem::SPointerArray;
using SSystem::SString;

// Every buffer must come from the allocator words and be back by the end.
using ArrayTest = nbx_test::CountedBuffersTest;

// ---- growth ----

struct Record24 {
    double x, y, z;
};
// Twenty bytes is not a power of two, so a size computed by shifting would show up here.
struct Record20 {
    u32 words[5];
};

// Capacity is counted in elements, so the same sequence must come out for every element size in
// the list.
template <class T>
class ArrayGrowthTest : public ArrayTest {};
using ElementTypes = ::testing::Types<u8, u16, void*, u64, Record20, Record24>;
TYPED_TEST_SUITE(ArrayGrowthTest, ElementTypes);

TYPED_TEST(ArrayGrowthTest, AddingOneAtATimeFollowsTheGrowthSequence) {
    SArray<TypeParam> array;
    std::vector<u32> capacities;
    // 150 elements pass the capacity of 144, which forces the last step to 216.
    for (u32 i = 0; i < 150; ++i) {
        ASSERT_EQ(array.Add(TypeParam{}), static_cast<int>(i));
        // Notes a capacity only when it changes, so the list holds one entry per growth.
        if (capacities.empty() || capacities.back() != array.GetCapacity())
            capacities.push_back(array.GetCapacity());
    }
    // Each step is (capacity + capacity / 2 + 7) & ~7: from 24, 24 + 12 + 7 = 43 gives 40; from
    // 144, 144 + 72 + 7 = 223 gives 216.
    EXPECT_EQ(capacities, (std::vector<u32>{8, 16, 24, 40, 64, 96, 144, 216}));
    EXPECT_EQ(this->hooks.LastRequest(), 216 * sizeof(TypeParam));
    EXPECT_TRUE(this->hooks.IsLive(array.GetData()));
    // The first buffer comes from malloc and the seven later capacities from realloc; a new block
    // plus a copy would fail this count.
    EXPECT_EQ(this->hooks.Mallocs(), 1u);
    EXPECT_EQ(this->hooks.Reallocs(), 7u);
}

TEST_F(ArrayTest, SetLengthGrowsByTheRuleAndZeroFills) {
    struct Case {
        u32 from;  // capacity before (reached with SetLength from empty)
        u32 length;
        u32 capacity;
    } cases[] = {
        {0, 1, 8},       // first growth: 8 elements
        {8, 9, 16},      // 8 + 4 + 7 = 19 -> 16
        {16, 100, 104},  // (16 + 8 + 7) & ~7 = 24 < 100 -> (100 + 7) & ~7
        {0, 0, 0},      {0, 8, 8}, {0, 17, 24}, {104, 105, 160},
    };
    // The last case grows by the rule alone: 104 + 52 + 7 = 163 gives 160, well over the 105
    // needed. From empty, 17 is rounded up to 24, and length 0 allocates nothing.
    for (const Case& c : cases) {
        SArray<u32> array;
        if (c.from) {
            // Reserve gives exactly the capacity asked for and leaves the length at 0, so
            // SetLength starts from a known capacity.
            ASSERT_TRUE(array.Reserve(c.from));
        }
        ASSERT_TRUE(array.SetLength(c.length));
        EXPECT_EQ(array.GetCapacity(), c.capacity) << c.from << " -> " << c.length;
        for (u32 i = 0; i < c.length; ++i)
            EXPECT_EQ(array[i], 0u);
    }

    // Shrinking keeps the buffer; growing again zero-fills what comes back.
    SArray<u32> array;
    ASSERT_TRUE(array.SetLength(6));
    // Marks every slot, so that stale contents can be told from zeros after the shrink and
    // regrowth.
    for (u32 i = 0; i < 6; ++i)
        array[i] = 0xAA000000u + i;
    ASSERT_TRUE(array.SetLength(2));
    EXPECT_EQ(array.GetCapacity(), 8u);
    ASSERT_TRUE(array.SetLength(6));
    EXPECT_EQ(array[1], 0xAA000001u);
    // Slots 2 to 5 still held marks in the kept buffer; they must read as zero once they are back
    // inside the length.
    for (u32 i = 2; i < 6; ++i)
        EXPECT_EQ(array[i], 0u);
}

// Without the zero fill, growth follows the same rule and what the array
// held stays; shrinking only lowers the length.
TEST_F(ArrayTest, SetLengthUnfilledGrowsByTheSameRule) {
    // The filled array serves as the reference: each length is tried from each starting capacity,
    // and both arrays must agree.
    const u32 lengths[] = {0, 1, 8, 9, 17, 100, 105};
    for (u32 from : {0u, 8u, 16u, 104u}) {
        for (u32 length : lengths) {
            SArray<u32> filled;
            SArray<u32> unfilled;
            if (from) {
                ASSERT_TRUE(filled.Reserve(from));
                ASSERT_TRUE(unfilled.Reserve(from));
            }
            ASSERT_TRUE(filled.SetLength(length));
            ASSERT_TRUE(unfilled.SetLengthUnfilled(length));
            EXPECT_EQ(unfilled.GetLength(), length);
            EXPECT_EQ(unfilled.GetCapacity(), filled.GetCapacity()) << from << " -> " << length;
        }
    }
    SArray<u32> array;
    for (u32 i = 0; i < 8; ++i)
        ASSERT_GE(array.Add(0xBB000000u + i), 0);
    ASSERT_TRUE(array.SetLengthUnfilled(3));
    EXPECT_EQ(array.GetCapacity(), 8u);
    // From capacity 8 the rule gives 16, which is less than 20, so 20 is rounded up to 24 instead.
    ASSERT_TRUE(array.SetLengthUnfilled(20));
    EXPECT_EQ(array.GetLength(), 20u);
    EXPECT_EQ(array.GetCapacity(), 24u);
    // Only the three elements that stayed within the length are checked; the contents of slots 3
    // to 19 are not promised.
    for (u32 i = 0; i < 3; ++i)
        EXPECT_EQ(array[i], 0xBB000000u + i);
}

TEST_F(ArrayTest, ReserveInsertAppendAndRemove) {
    SArray<int> array;
    ASSERT_TRUE(array.Reserve(5));
    EXPECT_EQ(array.GetCapacity(), 5u);  // exactly
    EXPECT_EQ(array.GetLength(), 0u);
    for (int v : {1, 2, 3})
        EXPECT_GE(array.Add(v), 0);
    ASSERT_TRUE(array.InsertAt(0, 0));
    ASSERT_TRUE(array.InsertAt(99, 4));  // clipped to the end
    // The array is full at 5 elements here, so this insertion has to grow the buffer as well as
    // shift the tail.
    ASSERT_TRUE(array.InsertAt(2, 9));
    EXPECT_EQ(std::vector<int>(array.GetData(), array.GetData() + array.GetLength()),
              (std::vector<int>{0, 1, 9, 2, 3, 4}));
    const int more[] = {7, 8};
    // The result is the index of the first appended element, not the new length.
    EXPECT_EQ(array.AppendPlain(more, 2), 6);
    // The array holds 8 elements in 8 slots, so the append reallocates while its source lies in
    // the old buffer. The source has to be found again after the move.
    EXPECT_EQ(array.AppendPlain(array.GetData(), 3), 8);  // from its own buffer
    EXPECT_EQ(std::vector<int>(array.GetData(), array.GetData() + array.GetLength()),
              (std::vector<int>{0, 1, 9, 2, 3, 4, 7, 8, 0, 1, 9}));
    // A count beyond the end is clipped, and an index beyond the end removes nothing.
    array.RemoveAt(2, 100);
    EXPECT_EQ(array.GetLength(), 2u);
    array.RemoveAt(5);
    EXPECT_EQ(array.GetLength(), 2u);
    EXPECT_EQ(array.Find(1), 1);
    EXPECT_EQ(array.Find(5), -1);
    // RemoveAll gives the buffer back, whereas shrinking with SetLength keeps it.
    array.RemoveAll();
    EXPECT_EQ(array.GetData(), nullptr);
    EXPECT_EQ(array.GetCapacity(), 0u);
    SArray<u64> wide;
    const u64 pair[] = {1, 2};
    EXPECT_EQ(wide.AppendPlain8(pair, 2), 0);
    EXPECT_EQ(wide.AppendPlain8(pair, 2), 2);
    EXPECT_EQ(wide[3], 2u);
    EXPECT_EQ(wide.GetCapacity(), 8u);
}

TEST_F(ArrayTest, AssignAndCopy) {
    SArray<u16> source;
    for (u16 v = 1; v <= 10; ++v)
        EXPECT_GE(source.Add(v), 0);  // capacity 16
    SArray<u16> copy(source);
    // The copy takes over the source's capacity of 16, not just its 10 elements.
    EXPECT_EQ(copy.GetCapacity(), 16u);
    EXPECT_EQ(copy.GetLength(), 10u);
    EXPECT_NE(copy.GetData(), source.GetData());
    EXPECT_EQ(copy[9], 10);

    SArray<u16> target;
    ASSERT_TRUE(target.Reserve(40));
    ASSERT_TRUE(target.Assign(source));
    EXPECT_EQ(target.GetCapacity(), 40u);  // never shrunk
    EXPECT_EQ(target.GetLength(), 10u);
    SArray<u16> empty;
    // Assigning an empty array releases the target's buffer, although a shorter non-empty source
    // leaves the capacity alone.
    ASSERT_TRUE(target.Assign(empty));
    EXPECT_EQ(target.GetData(), nullptr);
    SArray<u16> fromEmpty(empty);
    EXPECT_EQ(fromEmpty.GetData(), nullptr);

    SArray<u16> moved(std::move(copy));
    EXPECT_EQ(moved.GetLength(), 10u);
    // A move hands the buffer over, so the source must end up without one or it would be freed
    // twice.
    EXPECT_EQ(copy.GetData(), nullptr);
}

TEST_F(ArrayTest, FailuresLeaveTheArrayAsItWas) {
    SArray<u32> array;
    for (u32 i = 0; i < 8; ++i)
        EXPECT_GE(array.Add(i), 0);
    // Eight elements fill the capacity exactly, so the next Add must allocate and meets the forced
    // failure.
    hooks.FailNext(1);
    EXPECT_EQ(array.Add(8), -1);
    EXPECT_EQ(array.GetLength(), 8u);
    EXPECT_EQ(array.GetCapacity(), 8u);
    EXPECT_EQ(array[7], 7u);
    EXPECT_FALSE(array.SetLength(SSystem::kMaxArrayLength + 1));
    EXPECT_FALSE(array.SetLengthUnfilled(SSystem::kMaxArrayLength + 1));
    hooks.FailNext(1);
    EXPECT_FALSE(array.SetLengthUnfilled(9));
    EXPECT_EQ(array.GetCapacity(), 8u);
    EXPECT_FALSE(array.Reserve(0xFFFFFFFFu));
    // In 32 bits 8 + 0xFFFFFFFF wraps to 7, which would look like a length that fits. The count
    // has to be refused before such a sum is trusted.
    EXPECT_EQ(array.AppendPlain(array.GetData(), 0xFFFFFFFFu), -1);
    EXPECT_EQ(array.GetLength(), 8u);
    // Half as much again would be about 0xBFFFFFE8, so the step is capped at the maximum. The next
    // check needs more than the maximum, and 0 reports that no capacity will do.
    EXPECT_EQ(SSystem::array_detail::GrownCapacity(0x7FFFFFF0u, 0x7FFFFFF1u),
              SSystem::kMaxArrayLength);
    EXPECT_EQ(SSystem::array_detail::GrownCapacity(0xFFFFFFF0u, 0xFFFFFFF1u), 0u);
}

// ---- owning arrays ----

// Counts how often each instance is destroyed.
class Tracked : public NBXObject {
    NBX_DECLARE_CLASS()

public:
    explicit Tracked(int id) : id(id) {}
    // The first deletion of an id creates its entry, so an id missing from the map was not
    // deleted.
    ~Tracked() override { ++deletions[id]; }
    int id;
    static std::map<int, int> deletions;
};
std::map<int, int> Tracked::deletions;
NBX_IMPLEMENT_CLASS(Tracked, NBXObject);

class OwningArrayTest : public ArrayTest {
protected:
    // The map is static and outlives a test; counts left by an earlier one would spoil the
    // comparisons.
    void SetUp() override { Tracked::deletions.clear(); }
    // Adds objects with ids 0 to count - 1, which the array then owns.
    static SObjectArray<Tracked>& Fill(SObjectArray<Tracked>& array, int count) {
        for (int i = 0; i < count; ++i)
            EXPECT_GE(array.Add(new Tracked(i)), 0);
        return array;
    }
};

TEST_F(OwningArrayTest, RemoveAtDeletesExactlyTheRemovedElements) {
    SObjectArray<Tracked> array;
    Fill(array, 5);
    array.RemoveAt(2, 10);  // clipped: elements 2 to 4
    EXPECT_EQ(array.GetLength(), 2u);
    // Comparing the whole map also proves that elements 0 and 1 are still alive.
    EXPECT_EQ(Tracked::deletions, (std::map<int, int>{{2, 1}, {3, 1}, {4, 1}}));
    array.RemoveAt(2, 1);  // past the end: nothing
    array.RemoveAt(0);
    EXPECT_EQ(array.GetAt(0)->id, 1);
    EXPECT_EQ(Tracked::deletions[0], 1);
}

TEST_F(OwningArrayTest, ShrinkRemoveHeadAndDestructorDeleteOnce) {
    {
        SObjectArray<Tracked> array;
        Fill(array, 6);
        EXPECT_GE(array.Add(nullptr), 0);  // null slots are skipped
        // Drops slots 4 to 6: two objects are deleted and the null in slot 6 is passed over.
        ASSERT_TRUE(array.SetLength(4));
        EXPECT_EQ(Tracked::deletions, (std::map<int, int>{{4, 1}, {5, 1}}));
        ASSERT_TRUE(array.SetLength(6));
        // Slots regained by growing are null, not the old pointers to deleted objects.
        EXPECT_EQ(array.GetAt(5), nullptr);
        const Tracked* first = array.GetAt(0);
        // Detach gives ownership back to the caller, so the test deletes the object itself and
        // RemoveHead must not do so again.
        EXPECT_EQ(array.Detach(0), first);
        delete first;
        array.RemoveHead(0, array.GetLength());
        EXPECT_EQ(array.GetLength(), 0u);
        EXPECT_NE(array.GetData(), nullptr);  // the buffer is kept
        Fill(array, 3);
        ASSERT_TRUE(array.SetAt(1, new Tracked(10)));
        // The array has three elements, so index 7 is refused. The array took the object over with
        // the call and deletes it even so.
        EXPECT_FALSE(array.SetAt(7, new Tracked(11)));  // not stored: deleted
    }
    // Ids 0 to 2 were created by both Fill calls and die twice. Ids 3 to 5, 10 and 11 existed
    // once, which makes eight ids.
    for (const auto& [id, count] : Tracked::deletions)
        EXPECT_EQ(count, id < 3 ? 2 : 1) << id;
    EXPECT_EQ(Tracked::deletions.size(), 8u);
}

TEST_F(OwningArrayTest, AnElementThatCannotBeStoredIsDeleted) {
    SObjectArray<Tracked> array;
    // An empty array has no buffer, so the first Add must allocate. The Tracked object itself does
    // not come from the hooks and is created normally.
    hooks.FailNext(1);
    EXPECT_EQ(array.Add(new Tracked(1)), -1);
    EXPECT_EQ(Tracked::deletions[1], 1);
    EXPECT_EQ(array.GetLength(), 0u);
}

TEST_F(ArrayTest, StringArraysCopyDeeply) {
    SObjectArray<SString> source;
    EXPECT_GE(source.Add(new SString(u"zero")), 0);
    EXPECT_GE(source.Add(nullptr), 0);
    EXPECT_GE(source.Add(new SString(u"two")), 0);

    SObjectArray<SString> target;
    EXPECT_GE(target.Add(new SString(u"old0")), 0);
    EXPECT_GE(target.Add(new SString(u"old1")), 0);
    ASSERT_TRUE(target.Assign(source));
    ASSERT_EQ(target.GetLength(), 3u);
    EXPECT_EQ(target.GetAt(0)->CompareWide(u"zero"), 0);
    // Equal text in a different object: the strings are cloned, not shared.
    EXPECT_NE(target.GetAt(0), source.GetAt(0));
    // A null source element keeps what the destination had there.
    EXPECT_EQ(target.GetAt(1)->CompareWide(u"old1"), 0);
    EXPECT_EQ(target.GetAt(2)->CompareWide(u"two"), 0);

    // The source goes in before "old1", giving zero, zero, null, two, old1, two. Unlike Assign, an
    // insertion has no earlier element to keep, so the null stays null.
    ASSERT_TRUE(target.InsertArray(1, source));
    ASSERT_EQ(target.GetLength(), 6u);
    EXPECT_EQ(target.GetAt(1)->CompareWide(u"zero"), 0);
    EXPECT_EQ(target.GetAt(2), nullptr);
    EXPECT_EQ(target.GetAt(3)->CompareWide(u"two"), 0);
    EXPECT_EQ(target.GetAt(4)->CompareWide(u"old1"), 0);
    EXPECT_TRUE(hooks.IsLive(target.GetAt(3)->GetData()));
    // Removes the two leading elements, which leaves null, two, old1, two.
    target.DropHead(0, 2);
    EXPECT_EQ(target.GetLength(), 4u);
    EXPECT_EQ(target.GetAt(1)->CompareWide(u"two"), 0);
    // The element buffers and the arrays' buffers all go back to the hooks.
}

TEST_F(ArrayTest, RecordArrays) {
    struct Plain {
        int a, b;
    };
    // Plain has no common base class and no virtual destructor, so this array deletes elements by
    // their own type.
    SSystem::SRecordArray<Plain> records;
    EXPECT_GE(records.Add(new Plain{1, 2}), 0);
    EXPECT_GE(records.Add(new Plain{3, 4}), 0);
    records.RemoveAt(0);
    EXPECT_EQ(records.GetAt(0)->a, 3);
}

TEST_F(ArrayTest, EnvironmentEntriesFreeEverythingOnce) {
    Tracked::deletions.clear();
    {
        SObjectArray<SSystem::SEnvironmentNamedObjectEntry> named;
        auto* entry = new SSystem::SEnvironmentNamedObjectEntry;
        EXPECT_NE(entry->name.Assign(u"archive"), nullptr);
        entry->object = new Tracked(7);
        EXPECT_GE(named.Add(entry), 0);
        // An entry with neither name nor object must be freed without trouble too.
        EXPECT_GE(named.Add(new SSystem::SEnvironmentNamedObjectEntry), 0);

        SObjectArray<SSystem::SEnvironmentArchiveEntry> archives;
        auto* archive = new SSystem::SEnvironmentArchiveEntry;
        for (SString* s : {&archive->id, &archive->downloadUrl, &archive->source, &archive->target,
                           &archive->key, &archive->displayName})
            EXPECT_NE(s->Assign(u"text"), nullptr);
        EXPECT_GE(archives.Add(archive), 0);
        // Two array buffers, one name and six archive strings make 9. The entries and the Tracked
        // object are not counted by the hooks.
        EXPECT_EQ(hooks.LiveBlocks(), 9u);  // two arrays, two lists' strings
    }
    EXPECT_EQ(Tracked::deletions, (std::map<int, int>{{7, 1}}));
}

// ---- sorted tag arrays ----

TEST_F(ArrayTest, FindPositionTable) {
    // The position is that of the first tag not less than the text, or the length when there is
    // none. So "abb" falls between "ab" and "abc" at 1, an equal tag gives its own index, and null
    // is treated like the empty text.
    struct Case {
        std::vector<const char16_t*> tags;
        const char16_t* text;
        u32 position;
    } cases[] = {
        {{u"a", u"c"}, u"b", 1}, {{u"a", u"c"}, u"c", 1},      {{u"a", u"c"}, u"d", 2},
        {{u"a", u"c"}, u"a", 0}, {{u"a", u"c"}, u"", 0},       {{u"", u"a"}, nullptr, 0},
        {{}, u"x", 0},           {{u"ab", u"abc"}, u"abb", 1}, {{u"a", u"ab", u"b"}, u"aa", 1},
    };
    for (const Case& c : cases) {
        SSystem::STagSortArray<SString> array;
        for (const char16_t* tag : c.tags)
            EXPECT_GE(array.Add(tag, new SString(tag)), 0);
        // The streamed number is the index of the failing case in the table.
        EXPECT_EQ(array.FindPosition(c.text), c.position) << (&c - cases);
    }
}

TEST_F(ArrayTest, TagArraysStaySortedAndOwnTheirValues) {
    Tracked::deletions.clear();
    {
        SSystem::STagSortArray<Tracked> array;
        // Each id is the first unit of its tag, and the empty tag gives 0, so the deletion counts
        // can be looked up by letter.
        for (const char16_t* tag : {u"m", u"c", u"x", u"a", u""})
            EXPECT_GE(array.SetAs(tag, new Tracked(static_cast<int>(tag[0]))), 0);
        ASSERT_EQ(array.GetLength(), 5u);
        // The tags are distinct, so each must be strictly less than the next, whatever order they
        // were added in.
        for (u32 i = 1; i < array.GetLength(); ++i)
            EXPECT_LT(array.GetTagAt(i - 1)->CompareWide(array.GetTagAt(i)->GetText()), 0) << i;
        EXPECT_EQ(array.GetAs(u"c")->id, 'c');
        EXPECT_EQ(array.GetAs(u"b"), nullptr);
        EXPECT_EQ(array.GetAs(nullptr)->id, 0);

        // SetAs on an existing tag replaces (and deletes) the value.
        EXPECT_EQ(array.SetAs(u"c", new Tracked(100)), 2);
        EXPECT_EQ(array.GetLength(), 5u);
        EXPECT_EQ(Tracked::deletions[static_cast<int>(u'c')], 1);
        EXPECT_EQ(array.GetAs(u"c")->id, 100);
        // Add with an existing tag adds a second element.
        EXPECT_GE(array.Add(u"c", new Tracked(101)), 0);
        EXPECT_EQ(array.GetLength(), 6u);
        // Equal tags end up side by side, at 2 and 3, and the sort order holds.
        EXPECT_EQ(array.GetTagAt(2)->CompareWide(u"c"), 0);
        EXPECT_EQ(array.GetTagAt(3)->CompareWide(u"c"), 0);
        array.RemoveAt(0, 2);  // "" and "a"
        EXPECT_EQ(Tracked::deletions[0], 1);
        EXPECT_EQ(Tracked::deletions[static_cast<int>(u'a')], 1);
    }
    for (const auto& [id, count] : Tracked::deletions)
        EXPECT_EQ(count, 1) << id;
    // The ids are 0, the letters a, c, m and x, and the replacements 100 and 101: seven, each
    // deleted once.
    EXPECT_EQ(Tracked::deletions.size(), 7u);

    SSystem::STagSortArray<SString> strings;
    EXPECT_GE(strings.SetAs(u"key", new SString(u"value")), 0);
    EXPECT_GE(strings.SetAs(u"key", new SString(u"other")), 0);
    EXPECT_EQ(strings.GetAs(u"key")->CompareWide(u"other"), 0);
}

// ---- down-casts ----

class TrackedChild : public Tracked {
    NBX_DECLARE_CLASS()

public:
    explicit TrackedChild(int id) : Tracked(id) {}
};
NBX_IMPLEMENT_CLASS(TrackedChild, Tracked);

// Shares only the root class with Tracked, so a cast to it must fail.
class Unrelated : public NBXObject {
    NBX_DECLARE_CLASS()
};
NBX_IMPLEMENT_CLASS(Unrelated, NBXObject);

// A class whose cast throws (as one that forwards to a broken object might).
class Throwing : public Tracked {
public:
    explicit Throwing(int id) : Tracked(id) {}
    void* DynamicCast(const NBXClassInfo*) override { throw std::runtime_error("cast"); }
};

TEST_F(OwningArrayTest, DynamicCastNeverThrows) {
    NBXObject* null = nullptr;
    EXPECT_EQ(SSystem::DynamicCast<Tracked>(null), nullptr);
    TrackedChild child(1);
    // The static type is the root, so the casts below have to go by the object's run-time class.
    NBXObject* asRoot = &child;
    EXPECT_EQ(SSystem::DynamicCast<Tracked>(asRoot), &child);
    EXPECT_EQ(SSystem::DynamicCast<TrackedChild>(asRoot), &child);
    EXPECT_EQ(SSystem::DynamicCast<Unrelated>(asRoot), nullptr);
    const NBXObject* constRoot = &child;
    const TrackedChild* constChild = SSystem::DynamicCast<TrackedChild>(constRoot);
    EXPECT_EQ(constChild, &child);
    Throwing throwing(2);
    // The exception stays inside the helper and comes out as a null result.
    EXPECT_EQ(SSystem::DynamicCast<Tracked>(&throwing), nullptr);
}

TEST_F(OwningArrayTest, DynamicCastOrDeleteTakesOverOnlyTheExpectedClass) {
    NBXObject* child = new TrackedChild(1);
    // On success the caller gets the same object back and still has to delete it, as done below.
    EXPECT_EQ(SSystem::DynamicCastOrDelete<Tracked>(child), child);
    // Uses count() because operator[] would create the entry it is looking for.
    EXPECT_EQ(Tracked::deletions.count(1), 0u);
    delete child;

    // A Tracked is not a TrackedChild, so the helper deletes the object; the caller has no pointer
    // left to do it.
    EXPECT_EQ(SSystem::DynamicCastOrDelete<TrackedChild>(new Tracked(2)), nullptr);
    EXPECT_EQ(Tracked::deletions[2], 1);

    Throwing* throwing = new Throwing(3);
    // Null alone does not tell whether the object is gone: after a mismatch it was deleted, after
    // an exception it still belongs to the caller.
    EXPECT_EQ(SSystem::DynamicCastOrDelete<Tracked>(throwing), nullptr);
    EXPECT_EQ(Tracked::deletions.count(3), 0u);  // an exception deletes nothing
    delete throwing;
    NBXObject* null = nullptr;
    EXPECT_EQ(SSystem::DynamicCastOrDelete<Tracked>(null), nullptr);
}

}  // namespace
