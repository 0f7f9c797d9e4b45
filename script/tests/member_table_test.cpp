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

}  // namespace
