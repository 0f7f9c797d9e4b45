/*
 * Runs a small-block heap inside a single buffer of script memory. Buffer owns the bytes and heap_
 * keeps its bookkeeping over them, so heap_ is attached after the block is allocated and detached
 * before it is released. Create or Load must succeed before allocations can; until then they fail.
 * Allocations are handed out as offsets rather than pointers, which lets Save write the block as
 * it stands and Load take it up again. The object class at the end adds the script-visible side
 * and passes saving and loading on to the heap.
 */
#include "vm/machine/heap_buffer.h"

#include "runtime/file/file.h"
#include "vm/object/stream_io.h"

NBX_IMPLEMENT_CLASS(ULCZerova2::HeapBuffer, ULCZerova2::Buffer);
const NBXClassInfo ULCZerova2::HeapBufferObject::classInfo = {"ULCZerova2::HeapBufferObject",
                                                              &ULCZerova2::Object::classInfo,
                                                              &ULCZerova2::HeapBuffer::classInfo};

namespace ULCZerova2 {

using SSystem::SHeapMemory;

HeapBuffer::~HeapBuffer() {
    heap_.Detach();
}

// The heap lets go first, so it never refers to a block Buffer has already released.
void HeapBuffer::Free() {
    heap_.Detach();
    Buffer::Free();
}

// The old heap is gone even when this fails, so a failed call leaves an empty buffer, not the
// previous one.
NBXError HeapBuffer::Create(u32 heapSize, u32 newBase) {
    Free();
    const u32 m = SHeapMemory::GetHeapSize(heapSize);
    if (m == 0 || Allocate(m, newBase) != 0)
        return 1;
    if (!heap_.Initialize(data, m)) {
        Free();
        return 1;
    }
    return 0;
}

// An empty buffer still writes all four numbers, 16 bytes with no block between them, so Load can
// read both cases the same way.
NBXError HeapBuffer::Save(SSystem::SFileInterface* stream) {
    const u32 cursor = data ? heap_.GetFreeListOffset() : SHeapMemory::kNoOffset;
    if (!WriteU32(stream, size) || !WriteU32(stream, base))
        return 1;
    if (size && !WriteExact(stream, data, size))
        return 1;
    return WriteU32(stream, cursor) && WriteU32(stream, 0) ? 0 : 1;
}

NBXError HeapBuffer::Load(SSystem::SFileInterface* stream) {
    u32 length = 0, newBase = 0;
    if (!ReadU32(stream, length) || !ReadU32(stream, newBase))
        return 1;
    // The old heap is dropped only once both leading numbers have been read. A stream that ends
    // before that leaves the buffer untouched; any later failure leaves it empty.
    Free();
    if (length != 0) {
        // The saved size is already a heap size; anything else was not
        // written by Save. Held against the stream before it is allocated.
        const u64 left = RemainingBytes(stream);
        // The 8 is for the cursor and the reserved word after the block: a length of 64 needs 72
        // bytes left. The sum is made in 64 bits so a length near the 32-bit limit cannot wrap.
        if (SHeapMemory::GetHeapSize(length) != length ||
            (left != kUnknownRemaining && left < u64{length} + 8))
            return 1;
        if (Allocate(length, newBase) != 0)
            return 1;
        if (!ReadExact(stream, data, length)) {
            Free();
            return 1;
        }
    }
    // Read for an empty heap too, so that the stream stands at the end of the record. The reserved
    // word is not looked at.
    u32 cursor = 0, reserved = 0;
    if (!ReadU32(stream, cursor) || !ReadU32(stream, reserved)) {
        Free();
        return 1;
    }
    if (length != 0 && !heap_.Attach(data, length, cursor)) {
        Free();
        return 1;
    }
    return 0;
}

// offset is written only on success; a buffer without a block fails like a full one.
bool HeapBuffer::HeapAllocate(u32* offset, u32 bytes) {
    SSystem::SCriticalSectionLock hold(lock_);
    const u32 at = data ? heap_.Allocate(bytes) : SHeapMemory::kNoOffset;
    if (at == SHeapMemory::kNoOffset)
        return false;
    *offset = at;
    return true;
}

bool HeapBuffer::HeapReallocate(u32* offset, u32 bytes) {
    SSystem::SCriticalSectionLock hold(lock_);
    const u32 at = data ? heap_.Reallocate(*offset, bytes) : SHeapMemory::kNoOffset;
    if (at == SHeapMemory::kNoOffset)
        return false;
    *offset = at;
    return true;
}

void HeapBuffer::HeapFree(u32 offset) {
    SSystem::SCriticalSectionLock hold(lock_);
    if (data)
        heap_.Free(offset);
}

u32 HeapBuffer::GetBlockSize(u32 offset) {
    return data ? heap_.GetBlockSize(offset) : 0;
}

bool HeapBuffer::IsEmpty() {
    SSystem::SCriticalSectionLock hold(lock_);
    return !data || heap_.IsEmpty();
}

bool HeapBufferObject::IsKindOf(const NBXClassInfo* record) const {
    return nbxRecordIsKindOf(&classInfo, record);
}

// The two bases lie at different addresses and the result is an untyped pointer, so each branch
// converts to the base asked for. Object is tested first and therefore also answers for this class
// itself and for Object's own ancestors.
void* HeapBufferObject::DynamicCast(const NBXClassInfo* record) {
    if (record == &classInfo || nbxRecordIsKindOf(&Object::classInfo, record))
        return static_cast<Object*>(this);
    if (nbxRecordIsKindOf(&HeapBuffer::classInfo, record))
        return static_cast<HeapBuffer*>(this);
    return nullptr;
}

MemoryBlockInfo* HeapBufferObject::QueryMemoryBlock(MemoryBlockInfo* info) {
    return DescribeBuffer(*this, info);
}

const char16_t* HeapBufferObject::GetScriptClassName() {
    return u"SSystem::HeapBuffer";
}

NBXError HeapBufferObject::Save(SSystem::SFileInterface* stream, VirtualMachine*, Context*) {
    return HeapBuffer::Save(stream);
}

NBXError HeapBufferObject::Load(SSystem::SFileInterface* stream, VirtualMachine*, Context*) {
    return HeapBuffer::Load(stream);
}

}  // namespace ULCZerova2

extern "C" ULCZerova2::Object* ulc_new_object_SSystem_HeapBuffer(ULCZerova2Processor::Context*,
                                                                 u32) {
    return new ULCZerova2::HeapBufferObject;
}
