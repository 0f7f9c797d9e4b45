// ULCZerova2::ObjectHeap: the owning list of objects of one handle space
// (7, 8 or 9). It places objects in free entries (kept at most three
// quarters full, searched from a hint), hands out their handles
// (heapId << 24 | index), and saves and restores all its objects as one
// record:
//   u32 header length (12), u32 count, u32 hint, u32 entries,
//   then per entry u32 0xFFFFFFFF (empty) or the u32 class import index
//   followed by the object's own record.
#pragma once

#include "base/types.h"
#include "runtime/memory/array.h"
#include "vm/object/vm_object.h"

namespace ULCZerova2 {

class ObjectHeap : public Object, public SSystem::SObjectArray<Object> {
    NBX_DECLARE_CLASS()

public:
    static constexpr u32 kEmptyEntry = 0xFFFFFFFFu;
    static constexpr u32 kHeaderLength = 12;
    // Indexes are 24 bits: a heap never holds more entries.
    static constexpr u32 kMaxEntries = 1u << 24;

    explicit ObjectHeap(u32 id = 7) : heapId(id) {}
    ~ObjectHeap() override = default;

    const char16_t* GetScriptClassName() override;
    // Registers every object's class with the machine and prepares it; 1
    // when any object failed.
    [[nodiscard]] NBXError PrepareSave(VirtualMachine* vm, Context* context) override;
    [[nodiscard]] NBXError AfterLoad(VirtualMachine* vm, Context* context) override;
    [[nodiscard]] NBXError Resume(VirtualMachine* vm, Context* context) override;

    [[nodiscard]] virtual NBXError SaveObjects(SSystem::SFileInterface* stream, VirtualMachine* vm,
                                               Context* context);
    [[nodiscard]] virtual NBXError SaveObjectsState(SSystem::SFileInterface* stream,
                                                    VirtualMachine* vm, Context* context);
    // Releases everything, then reads the record. Entry counts are held
    // against 2^24 and the stream; an entry whose class cannot be made, or
    // whose record cannot be read, ends the load with 1 (the objects read so
    // far stay).
    [[nodiscard]] virtual NBXError LoadObjects(SSystem::SFileInterface* stream, VirtualMachine* vm,
                                               Context* context);
    [[nodiscard]] virtual NBXError LoadObjectsState(SSystem::SFileInterface* stream,
                                                    VirtualMachine* vm, Context* context);

    // Places the object in a free entry, sets its handle and returns the
    // index; -1 when the heap cannot hold another entry.
    int AddObject(Object* object);
    // Places the object at `index` (growing the list; count and hint stay)
    // unless another object holds it, in which case AddObject decides.
    int SetObjectAt(u32 index, Object* object);
    // Takes the object out of its entry without deleting it (null for an
    // empty entry).
    Object* RemoveObjectAt(u32 index);
    // OnRelease on every object in index order, then deletes them all.
    void ReleaseAll(VirtualMachine* vm, Context* context);

    u32 MakeHandle(u32 index) const { return heapId << 24 | index; }

    u32 count = 0;  // objects present
    u32 hint = 0;   // where the next search for a free entry starts
    u32 heapId;

private:
    [[nodiscard]] NBXError SaveRecord(SSystem::SFileInterface* stream, VirtualMachine* vm,
                                      Context* context, bool state);
    [[nodiscard]] NBXError LoadRecord(SSystem::SFileInterface* stream, VirtualMachine* vm,
                                      Context* context, bool state);
};

}  // namespace ULCZerova2
