/*
 * Checks a growable array of raw pointers, two kinds of owning array and a holder for a single
 * object. The plain array is fed addresses from a fixed table that are not read through, so its
 * tests compare positions, counts and capacities. The owning containers get objects whose
 * destructors report to a counter, map or list outside the container, and a test compares those
 * reports after a removal, a replacement or the end of a scope. The place that receives the
 * reports has to outlive the container, because the container's destructor may still cause writes
 * to it.
 */
#include "base/object/ptr_array.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "base/object/object_holder.h"

namespace {

// Distinct addresses to store in the arrays.
int gSlots[32];
// Takes 0 to 31. The address serves as an identity, so the same number gives the same pointer in
// arrays and expected lists.
void* P(int i) {
    return &gSlots[i];
}

std::vector<void*> Contents(const EPtrArray& array) {
    std::vector<void*> out;
    // GetAt also gives null past the end, so the count has to bound the loop; a null in the result
    // is then a stored null.
    for (u32 i = 0; i < array.GetCount(); ++i)
        out.push_back(array.GetAt(i));
    return out;
}

// Appends P(0) up to P(count - 1). Add returns the index it used, so a result of 0 or more counts
// as success.
EPtrArray& Fill(EPtrArray& array, int count) {
    for (int i = 0; i < count; ++i)
        EXPECT_GE(array.Add(P(i)), 0);
    return array;
}

// ---- EPtrArray ----

TEST(PtrArrayTest, GrowsToTheNextMultipleOfTheStep) {
    struct Row {
        u32 step;
        u32 expected;
    };
    // Eleven slots are needed after the Add. Step 4 rounds 11 up to 12 and step 16 rounds it up to
    // 16. Step 1 also ends at 12 although 11 is a multiple of 1, and step 0 ends at 15, so small
    // steps are not a plain round-up.
    for (const Row& row : {Row{0, 15}, Row{4, 12}, Row{1, 12}, Row{16, 16}}) {
        EPtrArray array(row.step);
        // AllocBuffer gives exactly 10 slots and SetSize fills them, so the Add below has no room
        // left and must grow.
        ASSERT_TRUE(array.AllocBuffer(10));
        ASSERT_TRUE(array.SetSize(10));
        EXPECT_EQ(array.GetCapacity(), 10u);
        EXPECT_EQ(array.Add(P(0)), 10);
        EXPECT_EQ(array.GetCapacity(), row.expected) << "step " << row.step;
        EXPECT_EQ(array.GetCount(), 11u);
        EXPECT_EQ(array.GetAt(10), P(0));
    }
}

TEST(PtrArrayTest, AddingFromEmptyKeepsEveryPointer) {
    EPtrArray array;
    EXPECT_STREQ(array.GetClassName(), "EPtrArray");
    for (int i = 0; i < 32; ++i)
        ASSERT_EQ(array.Add(P(i)), i);
    for (int i = 0; i < 32; ++i)
        EXPECT_EQ(array.GetAt(static_cast<u32>(i)), P(i));
    // The 32 elements end at index 31, so this is the first index past the end; it reads as null.
    EXPECT_EQ(array.GetAt(32), nullptr);
    EXPECT_EQ(array.IndexOf(P(7)), 7);
    EXPECT_EQ(array.IndexOf(nullptr), -1);
}

TEST(PtrArrayTest, SetSizeNullsNewSlotsAndShortens) {
    EPtrArray array;
    Fill(array, 6);
    ASSERT_TRUE(array.SetSize(3));
    EXPECT_EQ(array.GetCount(), 3u);
    const u32 capacity = array.GetCapacity();
    // Slots 3 to 5 held P(3) to P(5) before the cut. Growing within the old buffer would bring
    // those stale pointers back if SetSize did not null them.
    ASSERT_TRUE(array.SetSize(6));
    EXPECT_EQ(array.GetCapacity(), capacity);  // still room: no reallocation
    EXPECT_EQ(Contents(array), (std::vector<void*>{P(0), P(1), P(2), nullptr, nullptr, nullptr}));
}

TEST(PtrArrayTest, RemoveBetweenClampsAndKeepsCapacity) {
    struct Row {
        u32 index;
        i32 count;
        std::vector<int> expected;
    };
    // With six elements, a count of -1 means up to the end, so {2, -1} leaves 0 and 1. {4, 10} is
    // cut down to the two elements that exist, and index 6 is already past the end, so nothing
    // goes.
    const Row rows[] = {
        {1, 2, {0, 3, 4, 5}},       {2, -1, {0, 1}},
        {4, 10, {0, 1, 2, 3}},      {6, 1, {0, 1, 2, 3, 4, 5}},
        {0, 0, {0, 1, 2, 3, 4, 5}}, {0, -1, {}},
    };
    for (const Row& row : rows) {
        EPtrArray array;
        Fill(array, 6);
        const u32 capacity = array.GetCapacity();
        array.RemoveBetween(row.index, row.count);
        std::vector<void*> expected;
        for (int i : row.expected)
            expected.push_back(P(i));
        EXPECT_EQ(Contents(array), expected) << row.index << "," << row.count;
        EXPECT_EQ(array.GetCapacity(), capacity);
    }
}

TEST(PtrArrayTest, InsertFromCopiesARangeOfTheSource) {
    struct Row {
        u32 index;
        u32 sourceIndex;
        i32 count;
        std::vector<int> expected;  // the target holds 20, 21, 22; the source 0..4
    };
    // A count of -1 takes the rest of the source: from index 3 of five that is 3 and 4. A count of
    // 99 from index 1 is cut to the four elements left.
    const Row rows[] = {
        {1, 0, 2, {20, 0, 1, 21, 22}},
        {0, 3, -1, {3, 4, 20, 21, 22}},
        {3, 1, 99, {20, 21, 22, 1, 2, 3, 4}},
        {9, 4, 1, {20, 21, 22, 4}},  // past the end: appended
        {1, 5, 1, {20, 21, 22}},     // source index out of range: nothing
    };
    for (const Row& row : rows) {
        EPtrArray source;
        Fill(source, 5);
        EPtrArray target;
        EXPECT_GE(target.Add(P(20)), 0);
        EXPECT_GE(target.Add(P(21)), 0);
        EXPECT_GE(target.Add(P(22)), 0);
        // True is expected for the last row too: a source index past the end copies nothing but is
        // no failure.
        EXPECT_TRUE(target.InsertFrom(row.index, source, row.sourceIndex, row.count));
        std::vector<void*> expected;
        for (int i : row.expected)
            expected.push_back(P(i));
        EXPECT_EQ(Contents(target), expected) << row.index << "," << row.sourceIndex;
        EXPECT_EQ(source.GetCount(), 5u);
    }
}

TEST(PtrArrayTest, InsertFromItselfUsesTheOldContents) {
    EPtrArray array(1);  // every insertion reallocates
    Fill(array, 4);
    // All four pointers go in after the first one: 0, then 0 1 2 3, then 1 2 3. Reading the source
    // after the tail has moved, or from the buffer that was given up, would copy wrong pointers.
    ASSERT_TRUE(array.InsertFrom(1, array, 0, -1));
    EXPECT_EQ(Contents(array),
              (std::vector<void*>{P(0), P(0), P(1), P(2), P(3), P(1), P(2), P(3)}));
}

TEST(PtrArrayTest, MoveFromEmptiesTheSource) {
    EPtrArray source;
    Fill(source, 3);
    EPtrArray target;
    EXPECT_GE(target.Add(P(9)), 0);
    // The moved pointers keep their order and land ahead of P(9). The source ends up empty, so a
    // pointer is not left in both arrays.
    target.MoveFrom(0, source);
    EXPECT_EQ(Contents(target), (std::vector<void*>{P(0), P(1), P(2), P(9)}));
    EXPECT_EQ(source.GetCount(), 0u);
    target.MoveFrom(0, target);  // from itself: nothing to move
    EXPECT_EQ(target.GetCount(), 4u);
}

// ---- owning arrays ----

// Records every destruction; an element may remove others (or itself) from
// an array while it is destroyed, as tree nodes do.
struct Tracked : NBXObject {
    Tracked(std::map<int, int>& deaths, int id) : deaths(deaths), id(id) {}
    ~Tracked() override {
        ++deaths[id];
        if (array) {
            // The index is looked up anew for each entry because an earlier removal shifts the
            // later elements. An entry that has already left the array gives -1 and is skipped.
            // The pointer itself is not dereferenced here, so the list may name an object that is
            // already destroyed.
            for (Tracked* other : removeOnDeath) {
                const i32 at = array->IndexOf(other);
                if (at >= 0)
                    array->RemoveBetween(static_cast<u32>(at), 1);
            }
            for (Tracked* other : deleteOnDeath) {
                const i32 at = array->IndexOf(other);
                if (at >= 0)
                    array->DeleteAt(static_cast<u32>(at));
            }
        }
    }
    std::map<int, int>& deaths;
    int id;
    // While this is null, the destructor counts the death and does nothing more. Once set, the
    // array must still exist when the element dies.
    EObjArray<Tracked>* array = nullptr;
    std::vector<Tracked*> removeOnDeath;
    std::vector<Tracked*> deleteOnDeath;
};

TEST(ObjArrayTest, RemoveAllDeletesLastToFirstAndSkipsNulls) {
    std::vector<int> order;
    struct Ordered : NBXObject {
        Ordered(std::vector<int>& order, int id) : order(order), id(id) {}
        ~Ordered() override { order.push_back(id); }
        std::vector<int>& order;
        int id;
    };
    EObjArray<Ordered> array;
    EXPECT_GE(array.Add(new Ordered(order, 1)), 0);
    EXPECT_GE(array.Add(nullptr), 0);
    EXPECT_GE(array.Add(new Ordered(order, 2)), 0);
    EXPECT_GE(array.Add(new Ordered(order, 3)), 0);
    EXPECT_STREQ(array.GetClassName(), "EPtrArray");
    array.RemoveAll();
    EXPECT_EQ(order, (std::vector<int>{3, 2, 1}));
    EXPECT_EQ(array.GetCount(), 0u);
    // RemoveAll gives the buffer back as well, unlike RemoveBetween, which keeps the capacity.
    EXPECT_EQ(array.GetCapacity(), 0u);
}

TEST(ObjArrayTest, FirstElementRemovingTheSecondDeletesEachOnce) {
    std::map<int, int> deaths;
    {
        EObjArray<Tracked> array;
        auto* first = new Tracked(deaths, 1);
        auto* second = new Tracked(deaths, 2);
        first->array = &array;
        first->removeOnDeath.push_back(second);
        EXPECT_GE(array.Add(first), 0);
        // Removal runs from last to first, so the second element is gone before the first one dies
        // and looks for it. The lookup must then miss, or the second would be deleted twice.
        EXPECT_GE(array.Add(second), 0);
    }  // the destructor runs RemoveAll
    EXPECT_EQ(deaths, (std::map<int, int>{{1, 1}, {2, 1}}));
}

TEST(ObjArrayTest, LastElementDeletingEarlierOnesDeletesEachOnce) {
    std::map<int, int> deaths;
    EObjArray<Tracked> array;
    auto* child0 = new Tracked(deaths, 0);
    auto* child1 = new Tracked(deaths, 1);
    auto* parent = new Tracked(deaths, 2);
    parent->array = &array;
    // The parent sits last and dies first, and its destructor deletes both children while
    // RemoveAll is still running. RemoveAll has to go by the current count afterwards; walking on
    // with its old index would delete the children again.
    parent->deleteOnDeath = {child0, child1};
    EXPECT_GE(array.Add(child0), 0);
    EXPECT_GE(array.Add(child1), 0);
    EXPECT_GE(array.Add(parent), 0);
    array.RemoveAll();
    EXPECT_EQ(deaths, (std::map<int, int>{{0, 1}, {1, 1}, {2, 1}}));
    EXPECT_EQ(array.GetCount(), 0u);
}

TEST(ObjArrayTest, ElementRemovingItselfAndOthersInTheMiddle) {
    std::map<int, int> deaths;
    EObjArray<Tracked> array;
    std::vector<Tracked*> items;
    for (int i = 0; i < 6; ++i) {
        items.push_back(new Tracked(deaths, i));
        items.back()->array = &array;
        EXPECT_GE(array.Add(items.back()), 0);
    }
    // Element 3 deletes elements 0 and 1 and removes itself on its way out.
    items[3]->deleteOnDeath = {items[0], items[1]};
    items[3]->removeOnDeath = {items[3]};
    // Elements 5 and 4 go first. Element 3 then takes 0 and 1 with it, which moves element 2 from
    // index 2 to index 0, where RemoveAll must still find it.
    array.RemoveAll();
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(deaths[i], 1) << i;
}

TEST(ObjArrayTest, DeleteAtRemovesAndDeletesOne) {
    std::map<int, int> deaths;
    EObjArray<Tracked> array;
    EXPECT_GE(array.Add(new Tracked(deaths, 0)), 0);
    EXPECT_GE(array.Add(new Tracked(deaths, 1)), 0);
    array.DeleteAt(0);
    // One element is left at this point, so index 5 is past the end and nothing is deleted.
    array.DeleteAt(5);
    EXPECT_EQ(deaths, (std::map<int, int>{{0, 1}}));
    ASSERT_EQ(array.GetCount(), 1u);
    EXPECT_EQ(array[0]->id, 1);
}

TEST(ObjArrayTest, PlainRecordsAreDeletedToo) {
    // A local class cannot use automatic variables of the enclosing function, hence static. Record
    // has no base class and no virtual destructor, so the array must delete it as a Record.
    static int destroyed = 0;
    struct Record {
        ~Record() { ++destroyed; }
        int value = 0;
    };
    EObjArray<Record> array;
    for (int i = 0; i < 5; ++i)
        EXPECT_GE(array.Add(new Record{}), 0);
    array.RemoveAllRecords();
    EXPECT_EQ(destroyed, 5);
    EXPECT_EQ(array.GetCount(), 0u);
}

// ---- tag-sorted arrays ----

struct Value : NBXObject {
    Value(int& deaths, int number) : deaths(deaths), number(number) {}
    ~Value() override { ++deaths; }
    int& deaths;
    int number;
};

// The index must be in range, since the element is used unchecked. The text is copied by its
// stored length, not up to a terminator.
std::u16string TagAt(const EWStrTagArray<Value>& array, u32 index) {
    const auto* element = array.GetElement(index);
    return std::u16string(element->GetText(), element->GetLength());
}

TEST(TagSortArrayTest, KeepsTagsInOrderAndReplacesEqualOnes) {
    int deaths = 0;
    EWStrTagArray<Value> array;
    EXPECT_EQ(array.SetAt(u"b", new Value(deaths, 1)), 0);
    // SetAt returns the index where the tag ended up: "a" sorts ahead of "b" and pushes it to
    // index 1.
    EXPECT_EQ(array.SetAt(u"a", new Value(deaths, 2)), 0);
    EXPECT_EQ(array.SetAt(EWideString(u"c"), new Value(deaths, 3)), 2);
    ASSERT_EQ(array.GetCount(), 3u);
    EXPECT_EQ(TagAt(array, 0), u"a");
    EXPECT_EQ(TagAt(array, 1), u"b");
    EXPECT_EQ(TagAt(array, 2), u"c");

    EXPECT_EQ(array.SetAt(u"b", new Value(deaths, 4)), 1);
    EXPECT_EQ(deaths, 1);  // the old object of b
    EXPECT_EQ(array.GetCount(), 3u);
    ASSERT_NE(array.GetAt(u"b"), nullptr);
    EXPECT_EQ(array.GetAt(u"b")->number, 4);
    EXPECT_EQ(array.GetAt(u"d"), nullptr);
    EXPECT_EQ(array.GetAt(EWideString(u"a"))->number, 2);
    EXPECT_EQ(array.Find(u"c"), 2);
    EXPECT_STREQ(array.GetClassName(), "EPtrArray");

    // Setting the same object again keeps it alive.
    Value* same = array.GetAt(u"a");
    // Deleting the old object before storing the new one would destroy the very object being
    // stored, so SetAt has to notice that they are the same.
    EXPECT_EQ(array.SetAt(u"a", same), 0);
    EXPECT_EQ(deaths, 1);

    array.RemoveAll();
    // One death from the replaced object of "b" and three from the objects still held.
    EXPECT_EQ(deaths, 4);
    EXPECT_EQ(array.GetCount(), 0u);
}

TEST(TagSortArrayTest, OrderIsCaseSensitiveAndMatchesASortedList) {
    int deaths = 0;
    {
        EWStrTagArray<Value> array;
        const char16_t* names[] = {u"mid", u"Zeta", u"alpha", u"beta",  u"Alpha", u"zz",
                                   u"m",   u"",     u"mi",    u"beta2", u"B"};
        int number = 0;
        for (const char16_t* name : names)
            EXPECT_GE(array.SetAt(name, new Value(deaths, number++)), 0);
        // The order follows the character codes: capitals come before small letters, so "Zeta"
        // stands ahead of "alpha". A tag that begins another comes first, as with "m", "mi" and
        // "mid", and the empty tag leads.
        const std::vector<std::u16string> expected = {
            u"", u"Alpha", u"B", u"Zeta", u"alpha", u"beta", u"beta2", u"m", u"mi", u"mid", u"zz"};
        ASSERT_EQ(array.GetCount(), expected.size());
        for (u32 i = 0; i < expected.size(); ++i)
            EXPECT_EQ(TagAt(array, i), expected[i]);
        for (u32 i = 0; i < expected.size(); ++i) {
            EXPECT_EQ(array.Find(expected[i].c_str()), static_cast<i32>(i));
        }
        // Differs from both "Alpha" and "alpha" by case, so the lookup finds neither.
        EXPECT_EQ(array.GetAt(u"ALPHA"), nullptr);
    }
    EXPECT_EQ(deaths, 11);  // the destructor deletes every object
}

// ---- holder ----

TEST(ObjectHolderTest, SetDeletesThePreviousObject) {
    int deaths = 0;
    NBXObjectHolder holder;
    EXPECT_EQ(holder.Get(), nullptr);
    EXPECT_FALSE(holder.IsOwned());
    auto* first = new Value(deaths, 1);
    holder.Set(first);
    EXPECT_EQ(holder.Get(), first);
    EXPECT_TRUE(holder.IsOwned());
    holder.Set(new Value(deaths, 2));
    EXPECT_EQ(deaths, 1);
    // Setting null deletes the held object and clears the ownership flag, whereas Reset in the
    // next test deletes but leaves the flag set.
    holder.Set(nullptr);
    EXPECT_EQ(deaths, 2);
    EXPECT_FALSE(holder.IsOwned());
}

TEST(ObjectHolderTest, ResetDeletesAndKeepsTheFlag) {
    int deaths = 0;
    {
        NBXObjectHolder holder;
        holder.Set(new Value(deaths, 1));
        holder.Reset();
        EXPECT_EQ(deaths, 1);
        EXPECT_EQ(holder.Get(), nullptr);
        EXPECT_TRUE(holder.IsOwned());
        holder.Reset();  // nothing held: nothing happens
        EXPECT_EQ(deaths, 1);
        holder.Set(new Value(deaths, 2));
    }
    EXPECT_EQ(deaths, 2);  // an owned object goes with the holder
}

}  // namespace
