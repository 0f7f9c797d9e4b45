/*
 * Resolves mangled names to natives and object factories that are linked into the program. Two
 * sources are searched in order: a built-in table made from the export lists, then the tables that
 * other libraries registered, in order of registration. Each table is sorted by name so it can be
 * searched by halves. The built-in tables are built on first use and do not change afterwards, so
 * they are read without a lock; the registered ones can grow and are guarded by a mutex.
 */
#include "vm/machine/native_tables.h"

#include <algorithm>
#include <mutex>
#include <string_view>
#include <vector>

namespace ULCZerova2 {

namespace {

// Pasting the entry onto the prefix gives the exported function, and the empty u literal joined to
// the quoted name makes it UTF-16. One list entry thus yields both name and function, and they
// cannot drift apart.
#define ULC_NATIVE_ENTRY(name) {u"" #name, ulc_nakedcall_##name},
#define ULC_FACTORY_ENTRY(name) {u"" #name, ulc_new_object_##name},

template <class Entry, std::size_t N>
std::vector<Entry> Sorted(const Entry (&list)[N]) {
    std::vector<Entry> table(list, list + N);
    // Compared as views so that the order goes by the text. Search relies on this same order.
    std::sort(table.begin(), table.end(), [](const Entry& a, const Entry& b) {
        return std::u16string_view(a.name) < std::u16string_view(b.name);
    });
    return table;
}

const std::vector<StaticNative>& NativeTable() {
    static const StaticNative list[] = {ULC_EXPORTED_NATIVES(ULC_NATIVE_ENTRY)};
    static const std::vector<StaticNative> table = Sorted(list);
    return table;
}

// The lists libraries above this one registered, each sorted by name.
template <class Entry>
struct RegisteredLists {
    std::mutex lock;
    std::vector<const Entry*> lists;
    std::vector<std::vector<Entry>> tables;

    void Add(const Entry* list, u32 count) {
        std::lock_guard<std::mutex> hold(lock);
        // A list is known by its address, not its contents, so registering the same array again
        // does nothing.
        if (std::find(lists.begin(), lists.end(), list) != lists.end())
            return;
        std::vector<Entry> table(list, list + count);
        std::sort(table.begin(), table.end(), [](const Entry& a, const Entry& b) {
            return std::u16string_view(a.name) < std::u16string_view(b.name);
        });
        lists.push_back(list);
        tables.push_back(std::move(table));
    }
};

// There is one instance for each entry type. Being local to the function, it is built on first
// call, so a library may register from its own static initializers whatever order those run in.
template <class Entry>
RegisteredLists<Entry>& Registered() {
    static RegisteredLists<Entry> registered;
    return registered;
}

const std::vector<StaticFactory>& FactoryTable() {
    static const StaticFactory list[] = {ULC_EXPORTED_FACTORIES(ULC_FACTORY_ENTRY)};
    static const std::vector<StaticFactory> table = Sorted(list);
    return table;
}

template <class Entry>
const Entry* Search(const std::vector<Entry>& table, const char16_t* name) {
    const std::u16string_view key(name);
    auto it = std::lower_bound(table.begin(), table.end(), key,
                               [](const Entry& e, std::u16string_view k) { return e.name < k; });
    // lower_bound gives the first name not less than the key, which may be a different name or the
    // end, so equality is tested here. name must not be null, as its length is measured.
    return it != table.end() && std::u16string_view(it->name) == key ? &*it : nullptr;
}

}  // namespace

NativeFunction FindStaticNative(const char16_t* mangledName) {
    // A built-in name wins over a registered one, and among registered lists the earliest wins.
    if (const StaticNative* e = Search(NativeTable(), mangledName))
        return e->function;
    RegisteredLists<StaticNative>& registered = Registered<StaticNative>();
    std::lock_guard<std::mutex> hold(registered.lock);
    for (const std::vector<StaticNative>& table : registered.tables)
        if (const StaticNative* e = Search(table, mangledName))
            return e->function;
    return nullptr;
}

void RegisterStaticNatives(const StaticNative* list, u32 count) {
    Registered<StaticNative>().Add(list, count);
}

void RegisterStaticFactories(const StaticFactory* list, u32 count) {
    Registered<StaticFactory>().Add(list, count);
}

ObjectFactory FindStaticFactory(const char16_t* mangledName) {
    if (const StaticFactory* e = Search(FactoryTable(), mangledName))
        return e->factory;
    RegisteredLists<StaticFactory>& registered = Registered<StaticFactory>();
    std::lock_guard<std::mutex> hold(registered.lock);
    for (const std::vector<StaticFactory>& table : registered.tables)
        if (const StaticFactory* e = Search(table, mangledName))
            return e->factory;
    return nullptr;
}

// Covers the built-in table only, sorted by name; registered lists are not included. The pointer
// stays valid until the program's statics are destroyed.
const StaticNative* StaticNatives(u32* count) {
    *count = static_cast<u32>(NativeTable().size());
    return NativeTable().data();
}

const StaticFactory* StaticFactories(u32* count) {
    *count = static_cast<u32>(FactoryTable().size());
    return FactoryTable().data();
}

}  // namespace ULCZerova2
