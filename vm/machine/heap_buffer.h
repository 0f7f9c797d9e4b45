// ULCZerova2::HeapBuffer: one block of script memory run as a small-block
// heap (SHeapMemory) under its own lock, and ULCZerova2::HeapBufferObject,
// the "SSystem::HeapBuffer" object the machine registers for it so that
// script addresses reach the bytes and the heap is saved with the object
// heap. The machine's allocator takes its small allocations from these.
//
// Saved form: u32 heap size, u32 base, the whole block, u32 free-list
// cursor (0xFFFFFFFF: none), u32 0.
#pragma once

#include "base/platform/export.h"
#include "runtime/memory/heap_memory.h"
#include "runtime/thread/sync.h"
#include "vm/object/buffer_object.h"

namespace ULCZerova2 {

class HeapBuffer : public Buffer {
    NBX_DECLARE_CLASS()

public:
    HeapBuffer() = default;
    ~HeapBuffer() override;

    // A fresh heap of size rounded up to 8 (at least 32) with one free
    // block; 1 when there is no memory (the buffer is then empty).
    [[nodiscard]] virtual NBXError Create(u32 heapSize, u32 newBase);
    [[nodiscard]] virtual NBXError Save(SSystem::SFileInterface* stream);
    // Reads what Save wrote. The heap's bytes come from outside: they are
    // checked whole before the heap is used; damaged ones give 1 and an
    // empty buffer.
    [[nodiscard]] virtual NBXError Load(SSystem::SFileInterface* stream);
    [[nodiscard]] virtual bool HeapAllocate(u32* offset, u32 bytes);
    [[nodiscard]] virtual bool HeapReallocate(u32* offset, u32 bytes);
    virtual void HeapFree(u32 offset);
    // The data size of the allocation at offset, 0 when none is there.
    virtual u32 GetBlockSize(u32 offset);
    virtual bool IsEmpty();

    void Free() override;

private:
    SSystem::SHeapMemory heap_;
    SSystem::SCriticalSection lock_;
};

class HeapBufferObject : public Object, public HeapBuffer {
public:
    static const NBXClassInfo classInfo;
    const NBXClassInfo* GetClassInfo() const override { return &classInfo; }
    const char* GetClassName() const override { return classInfo.className; }
    bool IsKindOf(const NBXClassInfo* record) const override;
    void* DynamicCast(const NBXClassInfo* record) override;
    ULC_OBJECT_HEAP_OPERATORS()

    MemoryBlockInfo* QueryMemoryBlock(MemoryBlockInfo* info) override;
    const char16_t* GetScriptClassName() override;
    // Both bases save and load: the heap's record and the object's entry.
    using HeapBuffer::Load;
    using HeapBuffer::Save;
    NBXError Save(SSystem::SFileInterface* stream, VirtualMachine* vm, Context* context) override;
    NBXError Load(SSystem::SFileInterface* stream, VirtualMachine* vm, Context* context) override;
};

}  // namespace ULCZerova2

extern "C" NBX_EXPORT ULCZerova2::Object* ulc_new_object_SSystem_HeapBuffer(
    ULCZerova2Processor::Context* context, u32 classIndex);
