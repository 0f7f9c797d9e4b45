// PLMemberTable: a sorted list of (name, value) entries.
#include "script/core/member_table.h"

#include "runtime/file/stream.h"
#include "runtime/string/text_encoding.h"
#include "runtime/thread/process_locks.h"
#include "script/core/context.h"
#include "script/core/reference.h"

namespace Pellion {

namespace {

// Orders names unit by unit; a prefix sorts before its extensions.
int CompareNames(const SSystem::SString& a, PLName b) {
    const u32 n = a.GetLength();
    const char16_t* text = a.GetText();
    const size_t m = b.size();
    for (size_t i = 0; i < n && i < m; ++i) {
        if (text[i] != b[i])
            return text[i] < b[i] ? -1 : 1;
    }
    if (n == m)
        return 0;
    return n < m ? -1 : 1;
}

// Stamps are handed out in blocks per thread.
constexpr u64 kStampBlock = 1 << 12;
std::atomic<u64> gNextStampBlock{PLMemberTable::kEmptyShape + 1};

u64 NewStamp() {
    thread_local u64 next = 0;
    thread_local u64 end = 0;
    if (next == end) {
        next = gNextStampBlock.fetch_add(kStampBlock, std::memory_order_relaxed);
        end = next + kStampBlock;
    }
    return next++;
}

// The stamps that adding a name to a table of a stamp gave, remembered per
// thread (no lock): tables that add the same names from empty on then
// meet the same stamps. Two threads may give one list of names two
// stamps; a stamp still names one list only.
constexpr size_t kSharedNameLength = 12;
constexpr u32 kRememberedAdditions = 128;
struct Addition {
    u64 from = 0;  // no table has stamp 0
    u64 to = 0;
    size_t length = 0;
    char16_t name[kSharedNameLength] = {};
};
constinit thread_local Addition tAdditions[kRememberedAdditions];

u64 StampAfterAdding(u64 from, PLName name) {
    const size_t length = name.size();
    if (length > kSharedNameLength)
        return NewStamp();
    u64 hash = from;
    for (size_t i = 0; i < length; ++i)
        hash = hash * 31 + name[i];
    static_assert(kRememberedAdditions == 128);
    Addition& addition = tAdditions[(hash * 0x9E3779B97F4A7C15ull) >> 57];
    if (addition.from == from && addition.length == length) {
        size_t same = 0;
        while (same < length && addition.name[same] == name[same])
            ++same;
        if (same == length)
            return addition.to;
    }
    addition.from = from;
    addition.to = NewStamp();
    addition.length = length;
    for (size_t i = 0; i < length; ++i)
        addition.name[i] = name[i];
    return addition.to;
}

void ReleaseThrough(PLContext* ctx, PLObject* value) {
    if (ctx)
        ctx->ReleaseObject(value);
    else
        PLObject::Release(value);
}

}  // namespace

PLMemberTable::~PLMemberTable() {
    Clear();
    for (u32 i = 0; i < spare_.GetLength(); ++i)
        delete spare_[i];
}

PLMemberTable::Entry* PLMemberTable::NewEntry(PLName name) {
    const int length = static_cast<int>(name.size());
    const u32 spares = spare_.GetLength();
    if (spares) {
        Entry* entry = spare_[spares - 1];
        NBX_IGNORE_STATUS(spare_.SetLength(spares - 1), "shrinking never fails");
        // A scope filled again mostly adds the names it held before.
        if (CompareNames(entry->name, name) == 0 || entry->name.Assign(name.data(), length) ||
            length == 0)
            return entry;
        delete entry;
    }
    auto* entry = new Entry;
    entry->name = SSystem::SString(name.data(), length);
    return entry;
}

void PLMemberTable::KeepOrDelete(Entry* entry) {
    entry->value = nullptr;
    if (spare_.GetLength() >= kKeptCapacity || spare_.Add(entry) < 0)
        delete entry;
}

u32 PLMemberTable::Locate(PLName name, bool& found) const {
    u32 low = 0;
    u32 high = entries_.GetLength();
    while (low < high) {
        const u32 mid = low + (high - low) / 2;
        const int order = CompareNames(entries_[mid]->name, name);
        if (order == 0) {
            found = true;
            return mid;
        }
        if (order < 0)
            low = mid + 1;
        else
            high = mid;
    }
    found = false;
    return low;
}

void PLMemberTable::KeepValueStamp() {
    NewValueStamp();
}

void PLMemberTable::NewValueStamp() {
    // Unique across tables: a stamp remembered for one table never holds
    // for another.
    static std::atomic<u64> next{1};
    valueStamp_.store(next.fetch_add(1, std::memory_order_relaxed), std::memory_order_release);
}

void PLMemberTable::Reshape() {
    shape_.store(NewStamp(), std::memory_order_relaxed);
}

void PLMemberTable::ReshapeAdding(const Entry& added, PLName name) {
    // An entry whose name could not be copied (no memory) holds other
    // names than the stamp would say.
    const u64 from = shape_.load(std::memory_order_relaxed);
    shape_.store(added.name.GetLength() == name.size() ? StampAfterAdding(from, name) : NewStamp(),
                 std::memory_order_relaxed);
}

int PLMemberTable::SearchAndHint(PLName name, PLNameHint& hint) const {
    const u64 shape = shape_.load(std::memory_order_relaxed);
    const int at = FindIndex(name);
    if (shape < kStampLimit && GetCount() < kHintAbsent)
        hint.word.store(shape << 16 | (at < 0 ? kHintAbsent : static_cast<u64>(at)),
                        std::memory_order_relaxed);
    return at;
}

int PLMemberTable::FindIndex(PLName name) const {
    bool found = false;
    const u32 at = Locate(name, found);
    return found ? static_cast<int>(at) : -1;
}

PLObject* PLMemberTable::Find(PLName name) const {
    const int at = FindIndex(name);
    if (at < 0)
        return nullptr;
    PLObject* value = entries_[static_cast<u32>(at)]->value;
    PLObject::AddRef(value);
    return value;
}

PLObject* PLMemberTable::Set(PLContext* ctx, PLName name, PLObject* value) {
    bool found = false;
    const u32 at = Locate(name, found);
    if (found) {
        PLObject* old = entries_[at]->value;
        entries_[at]->value = value;
        ValuesChanged();
        ReleaseThrough(ctx, old);
    } else {
        Entry* entry = NewEntry(name);
        entry->value = value;
        if (!entries_.InsertAt(at, entry)) {
            delete entry;
            ReleaseThrough(ctx, value);
            return nullptr;
        }
        ReshapeAdding(*entry, name);
        ValuesChanged();
    }
    PLObject::AddRef(value);
    return value;
}

void PLMemberTable::Append(PLName name, PLObject* value) {
    auto* entry = new Entry;
    entry->name = SSystem::SString(name.data(), static_cast<int>(name.size()));
    entry->value = value;
    if (entries_.Add(entry) < 0) {
        delete entry;
        PLObject::Release(value);
        return;
    }
    Reshape();
    ValuesChanged();
}

PLObject* PLMemberTable::RemoveAt(u32 index) {
    Entry* entry = entries_.GetAt(index);
    if (!entry)
        return nullptr;
    entries_.RemoveAt(index);
    Reshape();
    ValuesChanged();
    PLObject* value = entry->value;
    delete entry;
    return value;
}

void PLMemberTable::Clear() {
    ClearWithContext(nullptr);
}

void PLMemberTable::ClearWithContext(PLContext* ctx) {
    // Take the entries out first: a value's release may look at this table.
    SSystem::SPointerArray<Entry> taken(std::move(entries_));
    entries_ = SSystem::SPointerArray<Entry>();
    shape_.store(kEmptyShape, std::memory_order_relaxed);
    ValuesChanged();
    for (u32 i = 0; i < taken.GetLength(); ++i) {
        ReleaseThrough(ctx, taken[i]->value);
        KeepOrDelete(taken[i]);
    }
    // A small buffer stays for the next entries, and a few entries with
    // their name buffers: the scopes of calls and blocks are emptied and
    // filled again on every run.
    if (entries_.GetCapacity() == 0 && taken.GetCapacity() <= kKeptCapacity) {
        NBX_IGNORE_STATUS(taken.SetLength(0), "shrinking never fails");
        entries_ = std::move(taken);
    }
}

void PLMemberTable::CopyFrom(PLContext* ctx, const PLMemberTable& source, bool clone) {
    ClearWithContext(ctx);
    for (u32 i = 0; i < source.GetCount(); ++i) {
        const Entry* from = source.entries_[i];
        PLObject* copy = nullptr;
        if (from->value) {
            copy = clone ? from->value->Clone(ctx) : from->value->Instantiate(ctx);
            if (copy)
                copy->SetAttributes(from->value->GetAttributes());
        }
        Append(NameOf(from->name), copy);
    }
}

void PLMemberTable::AssignElementsOf(PLContext* ctx, PLObject* source, bool asVariables) {
    if (asVariables)
        ClearLocked();
    else
        ClearWithContext(ctx);
    const u32 count = source->GetElementCount();
    for (u32 i = 0; i < count; ++i) {
        SSystem::SString name;
        if (!source->GetElementName(i, name))
            continue;
        PLObject* value = source->GetElementAt(ctx, i);
        PLObject* copy = value ? value->Instantiate(ctx) : nullptr;
        ctx->ReleaseObject(value);
        ctx->ReleaseObject(asVariables ? SetAsVariableLocked(ctx, NameOf(name), copy)
                                       : Set(ctx, NameOf(name), copy));
    }
}

void PLMemberTable::CloneFrom(PLContext* ctx, const PLMemberTable& source) {
    CopyFrom(ctx, source, true);
}

void PLMemberTable::InstantiateFrom(PLContext* ctx, const PLMemberTable& source) {
    CopyFrom(ctx, source, false);
}

void PLMemberTable::Dump(SSystem::SFileInterface* stream, int level,
                         const SSystem::SString& indent) const {
    if (!stream)
        return;
    SSystem::SString deeper(indent);
    deeper += u"\t";
    for (u32 i = 0; i < entries_.GetLength(); ++i) {
        const Entry* entry = entries_[i];
        SSystem::SString line(u"\r\n");
        line += indent;
        line += entry->name;
        line += u" = ";
        if (entry->value) {
            const char16_t* type = entry->value->GetTypeName();
            line += type ? type : u"";
            line += u" : ";
            PLObject::WriteDumpText(stream, line);
            entry->value->Dump(stream, level, deeper);
        } else {
            line += u" : null";
            PLObject::WriteDumpText(stream, line);
        }
    }
}

// ---- locked forms ----

void PLMemberTable::ClearLocked() {
    SSystem::SPointerArray<Entry> taken;
    {
        SSystem::SCriticalSectionLock lock(SSystem::ProcessCriticalSection);
        taken = std::move(entries_);
        entries_ = SSystem::SPointerArray<Entry>();
        shape_.store(kEmptyShape, std::memory_order_relaxed);
        ValuesChanged();
    }
    for (u32 i = 0; i < taken.GetLength(); ++i) {
        PLObject::Release(taken[i]->value);
        delete taken[i];
    }
}

void PLMemberTable::CopyFromLocked(PLContext* ctx, const PLMemberTable& source, bool clone) {
    ClearLocked();
    SSystem::ProcessCriticalSection.Lock();
    for (u32 i = 0; i < source.entries_.GetLength(); ++i) {
        const Entry* from = source.entries_[i];
        SSystem::SString name(from->name);
        PLObject* value = from->value;
        PLObject::AddRef(value);
        SSystem::ProcessCriticalSection.Unlock();
        PLObject* copy = nullptr;
        if (value)
            copy = clone ? value->Clone(ctx) : value->Instantiate(ctx);
        ReleaseThrough(ctx, value);
        SSystem::ProcessCriticalSection.Lock();
        Append(NameOf(name), copy);
    }
    SSystem::ProcessCriticalSection.Unlock();
}

PLObject* PLMemberTable::GetValueAtLocked(u32 index) const {
    SSystem::SCriticalSectionLock lock(SSystem::ProcessCriticalSection);
    Entry* entry = entries_.GetAt(index);
    if (!entry)
        return nullptr;
    PLObject::AddRef(entry->value);
    return entry->value;
}

bool PLMemberTable::GetNameAtLocked(u32 index, SSystem::SString& out) const {
    SSystem::SCriticalSectionLock lock(SSystem::ProcessCriticalSection);
    Entry* entry = entries_.GetAt(index);
    if (!entry)
        return false;
    out = entry->name;
    return true;
}

u32 PLMemberTable::GetCountLocked() const {
    SSystem::SCriticalSectionLock lock(SSystem::ProcessCriticalSection);
    return entries_.GetLength();
}

PLObject* PLMemberTable::FindLocked(PLName name) const {
    SSystem::SCriticalSectionLock lock(SSystem::ProcessCriticalSection);
    return Find(name);
}

PLObject* PLMemberTable::SetAsVariableLocked(PLContext* ctx, PLName name, PLObject* value) {
    // A variable holds a final value, never another variable: no loops.
    if (value && (value->GetTypeCode() == kTypeReference || value->GetTypeCode() == kTypePointer)) {
        PLObject* target = value->Dereference();
        PLObject::AddRef(target);
        ReleaseThrough(ctx, value);
        value = target;
    }
    // The variable is made outside the lock: the factory may run a reset.
    PLObject* fresh = ctx->NewPointer(nullptr, nullptr);
    PLObject* dropped = nullptr;
    PLObject* variable = nullptr;
    {
        SSystem::SCriticalSectionLock lock(SSystem::ProcessCriticalSection);
        bool found = false;
        const u32 at = Locate(name, found);
        PLPointer* pointer = nullptr;
        if (found && entries_[at]->value)
            pointer =
                static_cast<PLPointer*>(entries_[at]->value->DynamicCast(&PLPointer::classInfo));
        if (pointer) {
            dropped = pointer->ExchangeTarget(value);
            variable = pointer;
        } else if (fresh) {
            static_cast<PLPointer*>(fresh)->ExchangeTarget(value);
            if (found) {
                dropped = entries_[at]->value;
                entries_[at]->value = fresh;
                ValuesChanged();
                variable = fresh;
                fresh = nullptr;
            } else {
                auto* entry = new Entry;
                entry->name = SSystem::SString(name.data(), static_cast<int>(name.size()));
                entry->value = fresh;
                if (entries_.InsertAt(at, entry)) {
                    ReshapeAdding(*entry, name);
                    ValuesChanged();
                    variable = fresh;
                    fresh = nullptr;
                } else {
                    delete entry;
                }
            }
        } else {
            dropped = value;
        }
        PLObject::AddRef(variable);
    }
    ReleaseThrough(ctx, dropped);
    ReleaseThrough(ctx, fresh);
    return variable;
}

}  // namespace Pellion
