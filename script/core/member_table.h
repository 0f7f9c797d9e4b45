// PLMemberTable: named members kept in ascending order of their names (UTF-16
// units, a prefix before its extensions), each name at most once, found by
// halving. Every entry holds one reference to its value (null allowed).
//
// The locked operations take the process-wide critical section and never
// hold it while a value's own operations run.
#pragma once

#include <atomic>

#include "base/types.h"
#include "runtime/memory/array.h"
#include "runtime/string/string.h"
#include "script/core/pl_object.h"

namespace SSystem {
class SFileInterface;
class SInputStream;
class SOutputStream;
class SXMLDocument;
}  // namespace SSystem

namespace Pellion {

// Where a name stands in a member table, remembered with the table's
// stamp (PLMemberTable::GetShape): it holds for every table that has that
// stamp. Threads that run the same code share hints, so the word is
// atomic; a stamp names one list of names only, so a word written by any
// thread is either right for the table now or ignored.
class PLNameHint {
public:
    std::atomic<u64> word{0};
};

// Where a name stood in the scopes of the frames nearest the top of a
// context, one hint per frame (the top frame first): a name token is read
// at the same nesting on every run, and the scopes of loops and of a
// function's locals keep their names from one run to the next.
struct PLScopeHints {
    static constexpr u32 kFrames = 4;
    PLNameHint frames[kFrames];
    // Where it stood among the machine's globals, reached as the first
    // parent of a frame's scope (a function's scope at the top level).
    PLNameHint global;
};

class PLMemberTable {
public:
    struct Entry {
        SSystem::SString name;
        PLObject* value = nullptr;
    };

    // Clearing keeps an entry buffer of at most this many entries, and at
    // most this many emptied entries.
    static constexpr u32 kKeptCapacity = 8;

    PLMemberTable() = default;
    // Clear, then the storage is freed.
    ~PLMemberTable();
    PLMemberTable(const PLMemberTable&) = delete;
    PLMemberTable& operator=(const PLMemberTable&) = delete;

    u32 GetCount() const { return entries_.GetLength(); }
    // The index-th entry in name order, or null.
    Entry* GetEntry(u32 index) const { return entries_.GetAt(index); }
    // Index of the name, or -1.
    int FindIndex(PLName name) const;
    // The same, answered from the hint while it holds, else searched and
    // remembered in the hint.
    int FindIndex(PLName name, PLNameHint& hint) const {
        const u64 word = hint.word.load(std::memory_order_relaxed);
        const u64 shape = shape_.load(std::memory_order_relaxed);
        if (shape < kStampLimit && (word >> 16) == shape) {
            const u64 at = word & kHintAbsent;
            return at == kHintAbsent ? -1 : static_cast<int>(at);
        }
        return SearchAndHint(name, hint);
    }
    // Whether the hint says the name is absent from the table as it is
    // now. Safe without the table's lock: while another thread changes the
    // table, the answer is right for the table before or after the change.
    [[gnu::always_inline]] bool HintSaysAbsent(const PLNameHint& hint) const {
        const u64 word = hint.word.load(std::memory_order_relaxed);
        const u64 shape = shape_.load(std::memory_order_relaxed);
        return shape < kStampLimit && (word >> 16) == shape && (word & kHintAbsent) == kHintAbsent;
    }
    // A stamp of the table's names: tables with one stamp hold the same
    // names. Every empty table has the same stamp, and tables filled with
    // the same names in the same order from empty mostly share their
    // stamps too (the scopes of calls and blocks, emptied and filled again
    // on every run, so that hints hold across runs and recursion).
    static constexpr u64 kEmptyShape = 1;
    u64 GetShape() const { return shape_.load(std::memory_order_relaxed); }
    // A stamp of the table's values, for a table that keeps one: from
    // KeepValueStamp on, every change of which value stands under which
    // name (a value replaced, added or taken out) gives the table a stamp
    // no table had before, after the change. So a value found between two
    // reads of one stamp is the table's value for that name for as long
    // as the table has that stamp. 0 for a table that keeps none.
    void KeepValueStamp();
    u64 GetValueStamp() const { return valueStamp_.load(std::memory_order_acquire); }
    // The value with a reference added; null when missing or null.
    PLObject* Find(PLName name) const;
    // Replaces (old value released through ctx) or inserts. Takes over the
    // caller's reference; answers the value with one more reference.
    PLObject* Set(PLContext* ctx, PLName name, PLObject* value);
    // Takes the entry out; its value's reference passes to the caller.
    PLObject* RemoveAt(u32 index);
    // Releases every value (PLObject::Release) and deletes every entry.
    void Clear();
    // The same, releasing through the context's pools.
    void ClearWithContext(PLContext* ctx);
    // Empties this table, then one entry per source entry: the value's
    // Clone (or Instantiate), carrying the source value's attribute word.
    void CloneFrom(PLContext* ctx, const PLMemberTable& source);
    void InstantiateFrom(PLContext* ctx, const PLMemberTable& source);
    // Empties this table, then one entry per named element of source: the
    // element's Instantiate (null stays null). With asVariables, under the
    // process-wide lock and each value the target of its name's variable
    // (SetAsVariableLocked).
    void AssignElementsOf(PLContext* ctx, PLObject* source, bool asVariables);
    // "\r\n" indent name " = " type " : " and the value's own dump.
    void Dump(SSystem::SFileInterface* stream, int level, const SSystem::SString& indent) const;

    // ---- serialised forms (script/serial) ----
    // u32 count, then per member its name (u32 length, UTF-16LE) and its
    // value as a framed record. 0, or 1 at the first member that fails.
    [[nodiscard]] NBXError WriteRecords(PLContext* ctx, SSystem::SOutputStream* stream) const;
    // Empties the table and reads it back: 0, or 1 when the bytes end early.
    [[nodiscard]] NBXError ReadRecords(PLContext* ctx, SSystem::SInputStream* stream);
    // Attribute "count" and one child "member" (attribute "id") per member.
    [[nodiscard]] NBXError WriteXML(PLContext* ctx, SSystem::SXMLDocument* element) const;
    // Empties the table and reads every "member" child; a name given twice
    // keeps the later value.
    [[nodiscard]] NBXError ReadXML(PLContext* ctx, SSystem::SXMLDocument* element);

    // ---- under the process-wide lock ----
    void ClearLocked();
    void CopyFromLocked(PLContext* ctx, const PLMemberTable& source, bool clone);
    PLObject* GetValueAtLocked(u32 index) const;
    bool GetNameAtLocked(u32 index, SSystem::SString& out) const;
    u32 GetCountLocked() const;
    PLObject* FindLocked(PLName name) const;
    // Stores the value as the target of the name's variable (a PLPointer
    // without declared class), making the variable when needed. Answers
    // the variable with a reference added.
    PLObject* SetAsVariableLocked(PLContext* ctx, PLName name, PLObject* value);

private:
    // Stamps are handed out below this, so that a hint word (stamp << 16 |
    // index) holds one; kHintAbsent as the index says the name is absent.
    static constexpr u64 kStampLimit = u64{1} << 48;
    static constexpr u64 kHintAbsent = 0xFFFF;

    // FindIndex(name), remembered in the hint.
    int SearchAndHint(PLName name, PLNameHint& hint) const;
    // Position of the name: found, or where it would be inserted.
    u32 Locate(PLName name, bool& found) const;
    void CopyFrom(PLContext* ctx, const PLMemberTable& source, bool clone);
    // Appends at the end (copies keep the source's order).
    void Append(PLName name, PLObject* value);

    // A new stamp for the table's names (after a removal or an append).
    void Reshape();
    // A new value stamp, when the table keeps one (after a change).
    void ValuesChanged() {
        if (valueStamp_.load(std::memory_order_relaxed))
            NewValueStamp();
    }
    void NewValueStamp();
    // The stamp after `name` was inserted in its place as `added`.
    void ReshapeAdding(const Entry& added, PLName name);
    // An entry named `name` (value null): a kept one when there is one.
    Entry* NewEntry(PLName name);
    // Keeps an emptied entry for NewEntry (at most kKeptCapacity), or
    // deletes it.
    void KeepOrDelete(Entry* entry);

    SSystem::SPointerArray<Entry> entries_;
    // Entries emptied by ClearWithContext, owned by the table.
    SSystem::SPointerArray<Entry> spare_;
    // Read without the lock by HintSaysAbsent.
    std::atomic<u64> shape_{kEmptyShape};
    std::atomic<u64> valueStamp_{0};
};

}  // namespace Pellion
