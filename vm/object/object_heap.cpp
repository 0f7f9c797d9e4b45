/*
 * Keeps objects in a sparse array whose index forms the low 24 bits of each handle, so an object
 * must stay in its entry while its handle is in use. Adding searches circularly from the hint and
 * grows the array as it fills; removing pulls the hint back. Saving takes two passes: PrepareSave
 * registers the class names, then SaveRecord looks them up and writes the entries in order.
 * Loading empties the heap, rebuilds objects at their saved indexes, and leaves links between them
 * to a later AfterLoad pass.
 */
#include "vm/object/object_heap.h"

#include "runtime/file/stream.h"
#include "vm/object/stream_io.h"
#include "vm/object/virtual_machine.h"

NBX_IMPLEMENT_CLASS(ULCZerova2::ObjectHeap, ULCZerova2::Object);

namespace ULCZerova2 {

namespace {

// Entries of a loaded heap are made room for in steps, so that a claimed
// entry count costs memory only as its entries really arrive.
constexpr u32 kLoadStep = 4096;

}  // namespace

const char16_t* ObjectHeap::GetScriptClassName() {
    return u"ObjectHeap";
}

// Growth comes first, then a search from the hint to the end, then one from entry 0 up to the
// hint. If doubling fails or would pass kMaxEntries, the remaining free entries are still used,
// and the list grows by a single entry once none is left.
int ObjectHeap::AddObject(Object* object) {
    u32 length = GetLength();
    // An empty list passes this test as 0 >= 0 and grows to 16 entries. With 16 entries the limit
    // is 12, so the thirteenth object doubles the list to 32 and the search starts at entry 12.
    if (count >= length * 3 / 4) {
        const u32 grown = length ? length * 2 : 16;
        if (grown > length && grown <= kMaxEntries && SetLength(grown)) {
            length = grown;
            hint = count;
        }
    }
    if (hint >= length)
        hint = 0;
    u32 index = hint;
    if (index >= length || (*this)[index]) {
        u32 found = length;
        for (u32 i = index + 1; i < length; ++i)
            if (!(*this)[i]) {
                found = i;
                break;
            }
        if (found == length)
            for (u32 i = 0; i < length && i < index; ++i)
                if (!(*this)[i]) {
                    found = i;
                    break;
                }
        // The old length is the index of the entry about to be appended, so found is already right
        // once SetLength succeeds.
        if (found == length) {
            if (length >= kMaxEntries || !SetLength(length + 1))
                return -1;
            ++length;
        }
        index = found;
    }
    (*this)[index] = object;
    // The index stays below 2^24, so it cannot spill into the heap id: heap 7 with index 5 gives
    // 0x07000005.
    object->handle = MakeHandle(index);
    hint = index + 1;
    ++count;
    return static_cast<int>(index);
}

// The returned index can differ from the one asked for, when another object holds that entry.
// Placing an object where it already sits changes nothing.
int ObjectHeap::SetObjectAt(u32 index, Object* object) {
    if (index >= kMaxEntries)
        return -1;
    if (index < GetLength()) {
        Object* held = (*this)[index];
        if (held == object)
            return static_cast<int>(index);
        if (held)
            return AddObject(object);
    } else if (!SetLength(index + 1)) {
        return -1;
    }
    (*this)[index] = object;
    object->handle = MakeHandle(index);
    return static_cast<int>(index);
}

// Ownership passes to the caller, and the object keeps its old handle value.
Object* ObjectHeap::RemoveObjectAt(u32 index) {
    if (index >= kMaxEntries)
        return nullptr;
    if (index >= GetLength() && !SetLength(index + 1))
        return nullptr;
    Object* object = (*this)[index];
    (*this)[index] = nullptr;
    if (object) {
        --count;
        // Lowering the hint lets the next search start at the freed entry: with hint 9, removing
        // entry 4 sets it to 4. Freeing an entry above the hint leaves it alone.
        if (index < hint)
            hint = index;
    }
    return object;
}

// Deletion waits until the whole OnRelease pass is over, so an object being released can still
// reach the others in the heap.
void ObjectHeap::ReleaseAll(VirtualMachine* vm, Context* context) {
    for (u32 i = 0; i < GetLength(); ++i)
        if (Object* object = (*this)[i])
            object->OnRelease(vm, context);
    RemoveAll();
    count = 0;
    hint = 0;
}

// This must run before SaveRecord, which only looks class names up and drops objects whose class
// it cannot find. One failure does not stop the pass.
NBXError ObjectHeap::PrepareSave(VirtualMachine* vm, Context* context) {
    NBXError result = 0;
    for (u32 i = 0; i < GetLength(); ++i) {
        Object* object = (*this)[i];
        if (!object)
            continue;
        if (const char16_t* name = object->GetScriptClassName(); name && vm)
            vm->GetObjectImport(name);
        if (object->PrepareSave(vm, context) != 0)
            result = 1;
    }
    return result;
}

// Runs once the objects are in place, so one object can look up another at a higher index.
NBXError ObjectHeap::AfterLoad(VirtualMachine* vm, Context* context) {
    NBXError result = 0;
    for (u32 i = 0; i < GetLength(); ++i)
        if (Object* object = (*this)[i]; object && object->AfterLoad(vm, context) != 0)
            result = 1;
    return result;
}

NBXError ObjectHeap::Resume(VirtualMachine* vm, Context* context) {
    NBXError result = 0;
    for (u32 i = 0; i < GetLength(); ++i)
        if (Object* object = (*this)[i]; object && object->Resume(vm, context) != 0)
            result = 1;
    return result;
}

NBXError ObjectHeap::SaveObjects(SSystem::SFileInterface* stream, VirtualMachine* vm,
                                 Context* context) {
    return SaveRecord(stream, vm, context, false);
}

NBXError ObjectHeap::SaveObjectsState(SSystem::SFileInterface* stream, VirtualMachine* vm,
                                      Context* context) {
    return SaveRecord(stream, vm, context, true);
}

NBXError ObjectHeap::LoadObjects(SSystem::SFileInterface* stream, VirtualMachine* vm,
                                 Context* context) {
    return LoadRecord(stream, vm, context, false);
}

NBXError ObjectHeap::LoadObjectsState(SSystem::SFileInterface* stream, VirtualMachine* vm,
                                      Context* context) {
    return LoadRecord(stream, vm, context, true);
}

// Stream failures end the save at once, while an object's failure is remembered and the loop goes
// on. The state flag only picks SaveState over Save; the framing is the same. Sixteen empty
// entries take 16 header bytes plus 64, so 80 in all.
NBXError ObjectHeap::SaveRecord(SSystem::SFileInterface* stream, VirtualMachine* vm,
                                Context* context, bool state) {
    const u32 length = GetLength();
    if (!WriteU32(stream, kHeaderLength) || !WriteU32(stream, count) || !WriteU32(stream, hint) ||
        !WriteU32(stream, length))
        return 1;
    NBXError result = 0;
    for (u32 i = 0; i < length; ++i) {
        Object* object = (*this)[i];
        const char16_t* name = object ? object->GetScriptClassName() : nullptr;
        // Without a machine no class can be found, so objects are written as empty entries and the
        // result is 1.
        const int import = name && vm ? vm->FindObjectImport(name) : -1;
        if (!object || import < 0) {
            // An object whose class was never registered cannot be restored:
            // it is left out (the entry stays readable) and the save fails.
            if (object)
                result = 1;
            if (!WriteU32(stream, kEmptyEntry))
                return 1;
            continue;
        }
        if (!WriteU32(stream, static_cast<u32>(import)))
            return 1;
        const NBXError saved =
            state ? object->SaveState(stream, vm, context) : object->Save(stream, vm, context);
        if (saved != 0)
            result = 1;
    }
    return result;
}

NBXError ObjectHeap::LoadRecord(SSystem::SFileInterface* stream, VirtualMachine* vm,
                                Context* context, bool state) {
    // Clearing comes before any read, so even a bad header leaves the heap empty.
    ReleaseAll(vm, context);
    u32 headerLength = 0;
    u32 savedCount = 0;
    u32 savedHint = 0;
    u32 entries = 0;
    if (!ReadU32(stream, headerLength) || !ReadU32(stream, savedCount) ||
        !ReadU32(stream, savedHint) || !ReadU32(stream, entries))
        return 1;
    // A longer header is accepted and its extra fields skipped: a length of 20 skips 8 bytes
    // before the entries.
    if (headerLength > kHeaderLength && !SkipBytes(stream, headerLength - kHeaderLength))
        return 1;
    // Every entry takes at least its four-byte word.
    const u64 remaining = RemainingBytes(stream);
    if (entries > kMaxEntries || (remaining != kUnknownRemaining && u64{entries} * 4 > remaining))
        return 1;
    count = savedCount;
    hint = savedHint;
    u32 created = 0;
    NBXError result = 0;
    for (u32 i = 0; i < entries; ++i) {
        if (i >= GetLength()) {
            // For 10000 entries the list grows to 4096, then 8192, and last by 1808.
            const u32 step = entries - i < kLoadStep ? entries - i : kLoadStep;
            if (!SetLength(i + step)) {
                result = 1;
                break;
            }
        }
        u32 import = 0;
        if (!ReadU32(stream, import)) {
            result = 1;
            break;
        }
        if (import == kEmptyEntry)
            continue;
        Object* object = vm ? vm->NewObjectByImport(context, static_cast<int>(import)) : nullptr;
        if (!object) {
            // Records carry no length: nothing after an object that cannot
            // be made can be read.
            result = 1;
            break;
        }
        (*this)[i] = object;
        // Storing the object before reading its record leaves the heap owning it even if that read
        // fails. Reusing the saved index keeps saved handles valid for a heap of the same id.
        object->handle = MakeHandle(i);
        ++created;
        const NBXError loaded =
            state ? object->LoadState(stream, vm, context) : object->Load(stream, vm, context);
        if (loaded != 0) {
            // A record read only in part leaves the stream out of step.
            result = 1;
            break;
        }
    }
    // Replaces the saved count with the objects really made, including one whose own record failed
    // to load.
    count = created;
    return result;
}

}  // namespace ULCZerova2
