// The standard machine's script memory: small requests from shared heap
// blocks (one pool per kind, the current block tried first), larger ones
// from a buffer object of their own. Every result is a script address,
// the block's handle in the high half.
#include <algorithm>
#include <cstring>

#include "vm/machine/heap_buffer.h"
#include "vm/machine/standard_vm.h"
#include "vm/machine/thread_object.h"
#include "vm/machine/vm_buffer_descriptor.h"
#include "vm/processor/exclusive.h"

namespace ULCZerova2 {

using namespace ULCZerova2Processor;

// Looks a handle up and returns null both when it names nothing and when its object is of another
// class. The callers in this file hold the machine lock across the call and their use of the
// block.
HeapBufferObject* StandardVM::SharedBlock(u32 handle) {
    Object* object = GetObject(handle);
    return object
               ? static_cast<HeapBufferObject*>(object->DynamicCast(&HeapBufferObject::classInfo))
               : nullptr;
}

// Tries the pool's current block, then the other blocks in order, and only then makes a new one.
// Kind 2 uses pool 1 and any other kind pool 0. The script address puts the block's handle above
// the offset found inside it; 0 means no memory.
u64 StandardVM::AllocateShared(u32 bytes, u32 kind) {
    MemoryPool& pool = memoryPools_[kind == 2 ? 1 : 0];
    u32 offset = 0;
    {
        MachineLock hold(this);
        if (pool.current) {
            HeapBufferObject* block = SharedBlock(pool.current);
            if (block && block->HeapAllocate(&offset, bytes))
                return u64{pool.current} << 32 | offset;
            // Full or gone: the scan below picks the next current block, or a new block takes its
            // place.
            pool.current = 0;
        }
        for (std::size_t i = 0; i < pool.blocks.size();) {
            const u32 h = pool.blocks[i];
            HeapBufferObject* block = SharedBlock(h);
            if (!block) {
                // Released since: dropped on the way.
                pool.blocks.erase(pool.blocks.begin() + static_cast<std::ptrdiff_t>(i));
                continue;
            }
            // The first block with room becomes the current one, so the next request starts there
            // instead of repeating the scan.
            if (block->HeapAllocate(&offset, bytes)) {
                pool.current = h;
                return u64{h} << 32 | offset;
            }
            ++i;
        }
    }
    // The new block is at least 256 bytes larger than the request. With a default of 1024, a
    // request of 1000 needs 1256, so the size is (1000 + 512) rounded down to a multiple of 256,
    // which is 1280. The sums are 64 bits wide so that adding the margin cannot wrap.
    const u32 defaultSize = GetDefaultHeapSize();
    const u32 heapSize = defaultSize < u64{bytes} + 256
                             ? static_cast<u32>((u64{bytes} + 512) & ~u64{255})
                             : defaultSize;
    auto* block = new HeapBufferObject;
    if (!block)
        return 0;
    // The request is served before the block gets a handle or enters the pool, so no other thread
    // can take the space first.
    if (block->Create(heapSize, 0) != 0 || !block->HeapAllocate(&offset, bytes)) {
        delete block;
        return 0;
    }
    const u64 reference = NewReference(block, kind);
    if (!reference) {
        delete block;
        return 0;
    }
    MachineLock hold(this);
    pool.blocks.push_back(static_cast<u32>(reference >> 32));
    pool.current = static_cast<u32>(reference >> 32);
    // The new reference has a low half of 0, so the offset can be merged in.
    return reference | offset;
}

u64 StandardVM::AllocateMemory(u32 bytes, u32 kind) {
    if (kind == 0)
        kind = defaultKind;
    if (bytes <= GetMaxHeapBlock())
        return AllocateShared(bytes, kind);
    auto* own = new BufferObject;
    if (!own)
        return 0;
    if (own->Allocate(bytes, 0) != 0) {
        delete own;
        return 0;
    }
    // Own buffers are handed out zeroed, and the clearing happens before a handle makes the memory
    // reachable.
    std::memset(own->data, 0, bytes);
    const u64 reference = NewReference(own, kind);
    if (!reference)
        delete own;
    return reference;
}

u64 StandardVM::ReallocateMemory(u64 address, u32 bytes) {
    if (address == 0)
        return AllocateMemory(bytes, 0);
    const u32 handle = static_cast<u32>(address >> 32);
    u32 offset = static_cast<u32>(address);
    BufferObject* moved = nullptr;
    {
        MachineLock hold(this);
        Object* object = GetObject(handle);
        if (!object)
            return 0;
        if (HeapBufferObject* block = SharedBlock(handle)) {
            // A size of 0 means the offset is not the start of a live allocation, so nothing is
            // resized.
            const u32 oldSize = block->GetBlockSize(offset);
            if (oldSize == 0)
                return 0;
            // A shared block keeps its handle, but the offset may change, so the caller must use
            // the returned address. A request that is too large or does not fit moves to a buffer
            // of its own.
            if (bytes <= GetMaxHeapBlock() && block->HeapReallocate(&offset, bytes))
                return u64{handle} << 32 | offset;
            moved = new BufferObject;
            if (!moved || moved->Allocate(bytes, 0) != 0) {
                delete moved;
                return 0;
            }
            // Clearing first leaves the grown part zero: going from 100 to 5000 bytes copies 100
            // and leaves 4900 zeros.
            std::memset(moved->data, 0, bytes);
            std::memcpy(moved->data, block->data + offset, std::min(oldSize, bytes));
            block->HeapFree(offset);
        } else if (!object->DynamicCast(&BufferObject::classInfo) ||
                   object->DynamicCast(&ThreadObject::classInfo)) {
            // A thread object descends from BufferObject and would pass the first test, so it is
            // excluded by the second: its stack is not script memory to be resized.
            return 0;
        }
    }
    if (moved) {
        // The moved memory stays in the kind of heap it came from, told by the top byte of the old
        // handle.
        const u64 reference = NewReference(moved, handle >> 24 == kSpaceSharedHeap ? 2 : 1);
        if (!reference)
            delete moved;
        return reference;
    }
    // An own block: resized inside the barrier, running code holds its
    // host address.
    EnterExclusive();
    EnterLock();
    // Looked up again because the machine lock was dropped in between and the handle may have been
    // released.
    Object* object = GetObject(handle);
    auto* own = object ? static_cast<BufferObject*>(object->DynamicCast(&BufferObject::classInfo))
                       : nullptr;
    bool ok = false;
    if (own) {
        const u32 oldSize = own->size;
        ok = own->Resize(bytes, 0) == 0;
        if (ok && bytes > oldSize)
            std::memset(own->data + oldSize, 0, bytes - oldSize);
    }
    LeaveLock();
    LeaveExclusive();
    // An own block keeps its handle and offset, so success returns the address it was given.
    return ok ? address : 0;
}

// Frees a piece of a shared block, or a whole buffer by its handle. The choice is made under the
// lock, the release itself after it is dropped.
void StandardVM::FreeMemory(u64 address, Context* context) {
    const u32 handle = static_cast<u32>(address >> 32);
    bool release = false;
    {
        MachineLock hold(this);
        Object* object = GetObject(handle);
        if (!object)
            return;
        if (HeapBufferObject* block = SharedBlock(handle)) {
            block->HeapFree(static_cast<u32>(address));
            if (!block->IsEmpty())
                return;
            const MemoryPool& pool = memoryPools_[handle >> 24 == kSpaceSharedHeap ? 1 : 0];
            HeapBufferObject* current = pool.current ? SharedBlock(pool.current) : nullptr;
            // An emptied block is kept only while the pool's current block is a different one that
            // is still in use. If it is the current block itself, or the current one is missing or
            // empty, it goes.
            release = !(current && current != block && !current->IsEmpty());
        } else {
            // Only memory blocks: buffers and dual buffers, never a thread's
            // stack or any other object.
            release = object->DynamicCast(&BufferObject::classInfo) != nullptr &&
                      object->DynamicCast(&ThreadObject::classInfo) == nullptr;
            release = release || object->DynamicCast(&DualBufferObject::classInfo) != nullptr;
        }
    }
    // The mask drops the offset, leaving the reference to the block as a whole.
    if (release)
        ReleaseReference(address & 0xFFFFFFFF00000000ull, context);
}

void* VMBufferDescriptor::Reallocate(u32 count, u32 elementSize, VirtualMachine* vm) {
    // Multiplied in 64 bits so that an oversized request is seen: 0x40000000 elements of 4 bytes
    // make 4 GiB, one past the limit, and the descriptor stays unchanged.
    const u64 bytes = u64{count} * elementSize;
    if (bytes > 0xFFFFFFFFu)
        return nullptr;
    const u64 newAddress = address ? vm->ReallocateMemory(address, static_cast<u32>(bytes))
                                   : vm->AllocateMemory(static_cast<u32>(bytes), 0);
    address = newAddress;
    length = count;
    capacity = count;
    return newAddress ? vm->MapPointer(newAddress, static_cast<u32>(bytes)) : nullptr;
}

}  // namespace ULCZerova2
