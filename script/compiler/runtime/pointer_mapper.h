// Pellion::PLPointerMapper: the machine object through which compiled code
// addresses the bytes of a script ArrayBuffer. A script pointer is a machine
// address whose high half is the mapper's handle and whose low half is a
// byte offset inside the mapped range; memory instructions reach the bytes
// through QueryMemoryBlock. The pointer count counts the copies compiled
// code holds; the last release removes the mapper from the object heap,
// which deletes it and releases the buffer.
#pragma once

#include <atomic>

#include "vm/object/buffer_object.h"
#include "vm/object/vm_object.h"

namespace ULCZerova2 {
class VirtualMachine;
}

namespace Pellion {

class PLArrayBuffer;

class PLPointerMapper : public ULCZerova2::Object {
    NBX_DECLARE_CLASS()

public:
    ULC_OBJECT_HEAP_OPERATORS()

    // Takes over one reference of the buffer.
    PLPointerMapper(PLArrayBuffer* buffer, u32 offset, u32 length);
    ~PLPointerMapper() override;

    // Base 0, the mapped length, the buffer's bytes from the offset; null
    // without a buffer. A buffer whose view shrank since lends only what it
    // still holds.
    ULCZerova2::MemoryBlockInfo* QueryMemoryBlock(ULCZerova2::MemoryBlockInfo* info) override;
    const char16_t* GetScriptClassName() override { return u"PointerMapper"; }

    PLArrayBuffer* GetBuffer() const { return buffer_; }
    u32 GetOffset() const { return offset_; }
    u32 GetLength() const { return length_; }
    i32 GetPointerCount() const { return pointerCount_.load(std::memory_order_acquire); }
    void AddPointer() { pointerCount_.fetch_add(1, std::memory_order_acq_rel); }
    // The count after the release.
    i32 ReleasePointer() { return pointerCount_.fetch_sub(1, std::memory_order_acq_rel) - 1; }

private:
    PLArrayBuffer* buffer_;
    u32 offset_;
    u32 length_;
    std::atomic<i32> pointerCount_{1};
};

// A new mapper over the buffer's bytes (taking over one reference of the
// buffer), registered in the machine's object heap: its script pointer, or
// 0 when there is no buffer or machine.
u64 NewScriptPointer(ULCZerova2::VirtualMachine* vm, PLArrayBuffer* buffer, u32 offset, u32 length);
// The mapper of a script pointer, or null (no object, or not a mapper).
// Looked up under the machine's lock; the caller holds a pointer count.
PLPointerMapper* FindPointerMapper(ULCZerova2::VirtualMachine* vm, u64 pointer);
// One copy fewer; the last removes the mapper from the heap.
void ReleaseScriptPointer(ULCZerova2Processor::Context* context, u64 pointer);

}  // namespace Pellion
