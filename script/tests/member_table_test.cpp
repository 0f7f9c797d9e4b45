// The member table keeps its names in unit order, each once, and finds them
// by halving: checked against a sorted list of std::u16string under random
// inserts, removals, clears and look-ups, with names that share long prefixes and
// use units at both ends of the range.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "script/core/member_table.h"

namespace {

using Pellion::PLMemberTable;
using Pellion::PLName;
using Pellion::PLNameHint;

std::u16string RandomName(std::mt19937& random) {
    static const char16_t kUnits[] = {0, 1, u'a', u'b', 0x7FFF, 0x8000, 0xD800, 0xFFFF};
    std::u16string name(random() % 8, u'\0');
    for (char16_t& unit : name)
        unit = kUnits[random() % std::size(kUnits)];
    return name;
}

std::u16string NameAt(const PLMemberTable& table, u32 index) {
    const PLMemberTable::Entry* entry = table.GetEntry(index);
    return std::u16string(entry->name.GetText(), entry->name.GetLength());
}

// The model's index of the name, or -1.
int ModelIndex(const std::vector<std::u16string>& model, const std::u16string& name) {
    auto at = std::lower_bound(model.begin(), model.end(), name);
    return at != model.end() && *at == name ? static_cast<int>(at - model.begin()) : -1;
}

TEST(MemberTable, OrderAndLookupAgreeWithASortedList) {
    for (std::uint32_t seed : {1u, 7u, 12345u}) {
        SCOPED_TRACE(seed);
        std::mt19937 random(seed);
        PLMemberTable table;
        // A second table the same hints are asked of: a hint of one table
        // never answers for another.
        PLMemberTable other;
        EXPECT_EQ(other.Set(nullptr, PLName(u"a"), nullptr), nullptr);
        std::vector<std::u16string> model;
        std::map<std::u16string, PLNameHint> hints;
        for (int step = 0; step < 3000; ++step) {
            const std::u16string name = RandomName(random);
            const PLName view(name);
            if (step % 700 == 699) {
                // Emptied and filled again (a small buffer stays).
                table.Clear();
                model.clear();
            } else if (random() % 4 == 0 && !model.empty()) {
                const u32 index = static_cast<u32>(random() % model.size());
                EXPECT_EQ(table.RemoveAt(index), nullptr);
                model.erase(model.begin() + index);
            } else if (random() % 2 == 0) {
                EXPECT_EQ(table.Set(nullptr, view, nullptr), nullptr);
                if (ModelIndex(model, name) < 0)
                    model.insert(std::lower_bound(model.begin(), model.end(), name), name);
            }
            ASSERT_EQ(table.FindIndex(view), ModelIndex(model, name));
            ASSERT_EQ(table.GetCount(), model.size());
            // Hinted look-ups, asked twice (the second from the hint), of
            // this name and of an earlier one after the table changed.
            PLNameHint& hint = hints[name];
            ASSERT_EQ(table.FindIndex(view, hint), ModelIndex(model, name));
            ASSERT_EQ(table.FindIndex(view, hint), ModelIndex(model, name));
            ASSERT_EQ(other.FindIndex(view, hint), name == u"a" ? 0 : -1);
            const auto earlier = hints.begin();
            ASSERT_EQ(table.FindIndex(PLName(earlier->first), earlier->second),
                      ModelIndex(model, earlier->first));
        }
        for (u32 i = 0; i < table.GetCount(); ++i)
            EXPECT_EQ(NameAt(table, i), model[i]) << i;
        for (const std::u16string& name : model)
            EXPECT_EQ(table.FindIndex(PLName(name)), ModelIndex(model, name));
    }
}

// Tables emptied and filled again share stamps, so one hint serves them
// all: tables with one stamp hold the same names, and every hinted look-up
// agrees with the table's own model, over tables that are often cleared
// and filled from a few names (some longer than the names whose additions
// are shared).
TEST(MemberTable, TablesOfOneStampHoldTheSameNames) {
    const std::u16string kNames[] = {
        u"n", u"i", u"acc", u"", u"a_name_longer_than_twelve", u"a_name_longer_than_twelve_too"};
    std::mt19937 random(99);
    constexpr int kTables = 6;
    PLMemberTable tables[kTables];
    std::vector<std::u16string> models[kTables];
    std::map<std::u16string, PLNameHint> hints;
    int sharedPairs = 0;
    for (int step = 0; step < 20000; ++step) {
        const int t = static_cast<int>(random() % kTables);
        const std::u16string& name = kNames[random() % std::size(kNames)];
        std::vector<std::u16string>& model = models[t];
        const u32 choice = random() % 10;
        if (choice < 2) {
            tables[t].Clear();
            model.clear();
        } else if (choice == 2 && !model.empty()) {
            const u32 index = static_cast<u32>(random() % model.size());
            EXPECT_EQ(tables[t].RemoveAt(index), nullptr);
            model.erase(model.begin() + index);
        } else {
            EXPECT_EQ(tables[t].Set(nullptr, PLName(name), nullptr), nullptr);
            if (ModelIndex(model, name) < 0)
                model.insert(std::lower_bound(model.begin(), model.end(), name), name);
        }
        for (int u = 0; u < kTables; ++u) {
            for (const std::u16string& asked : kNames) {
                PLNameHint& hint = hints[asked];
                ASSERT_EQ(tables[u].FindIndex(PLName(asked), hint), ModelIndex(models[u], asked))
                    << step;
            }
            for (int v = u + 1; v < kTables; ++v) {
                if (tables[u].GetShape() != tables[v].GetShape())
                    continue;
                ASSERT_EQ(models[u], models[v]) << step;
                ++sharedPairs;
            }
        }
    }
    // The sharing happened (else the test checks nothing new).
    EXPECT_GT(sharedPairs, 1000);
}

}  // namespace
