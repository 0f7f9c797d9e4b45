// The per-thread named-object table, kept in ThreadObjectTableSlot.
#include "runtime/thread/thread_object_table.h"

#include <algorithm>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "runtime/thread/thread.h"

namespace SSystem {

namespace {

using Entry = std::pair<std::u16string, NBXObject*>;
using Table = std::vector<Entry>;

// Keeps a vector of name and object pairs, sorted by name, for each thread; it hangs off a
// thread-local slot, so access takes no lock. The first non-null object stored creates the table,
// and SThread's entry frees it after the procedure's OnEnd. Objects are plain pointers and are not
// deleted with the table.
Table* CurrentTable() {
    if (ThreadObjectTableSlot == nbx::platform::kNoTlsSlot)
        return nullptr;
    return static_cast<Table*>(nbx::platform::TlsGet(ThreadObjectTableSlot));
}

// Gives the first entry whose name is not less than the key: the match, or else the place where an
// insert keeps the order. Callers must still check for the end and compare the name.
Table::iterator Find(Table& table, const std::u16string& name) {
    return std::lower_bound(
        table.begin(), table.end(), name,
        [](const Entry& entry, const std::u16string& key) { return entry.first < key; });
}

}  // namespace

NBXObject* GetThreadObject(const char16_t* name) {
    Table* table = CurrentTable();
    if (!table || !name)
        return nullptr;
    const std::u16string key(name);
    auto it = Find(*table, key);
    return it != table->end() && it->first == key ? it->second : nullptr;
}

bool SetThreadObject(const char16_t* name, NBXObject* object) {
    if (!name || ThreadObjectTableSlot == nbx::platform::kNoTlsSlot)
        return false;
    try {
        Table* table = CurrentTable();
        if (!table) {
            // A null object means removal, and without a table there is nothing to remove, so none
            // is allocated.
            if (!object)
                return true;
            table = new Table;
            nbx::platform::TlsSet(ThreadObjectTableSlot, table);
        }
        const std::u16string key(name);
        auto it = Find(*table, key);
        const bool found = it != table->end() && it->first == key;
        if (!object) {
            if (found)
                table->erase(it);
        } else if (found) {
            it->second = object;
        } else {
            table->insert(it, Entry(key, object));
        }
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

NBXObject* GetThreadObjectSavingMapper() {
    return GetThreadObject(u"ZGLObjectSavingMapper");
}

void FreeThreadObjectTable() {
    Table* table = CurrentTable();
    if (!table)
        return;
    // Cleared before the delete, so a later lookup or a second call finds no table instead of a
    // freed one.
    nbx::platform::TlsSet(ThreadObjectTableSlot, nullptr);
    delete table;
}

}  // namespace SSystem
