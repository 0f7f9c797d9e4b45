// The stack heap: memory handed out in order from a chain of chunks and taken
// back all at once or down to a mark. One thread at a time.
#include <algorithm>
#include <cstdint>

#include "base/heap/heap.h"
#include "base/heap/heap_internal.h"
#include "base/platform/platform.h"

namespace heap_stack {
using namespace nbx::heap;

namespace {

NBXStackHeapChunk* NewChunk(std::size_t bytes, std::size_t growSize) {
    void* memory = nbx::platform::AllocatePages(bytes);
    if (!memory)
        return nullptr;
    auto* chunk = static_cast<NBXStackHeapChunk*>(memory);
    chunk->next = nullptr;
    chunk->current = chunk;
    chunk->growSize = growSize;
    chunk->dataStart = static_cast<unsigned char*>(memory) + kChunkHeaderSize;
    chunk->capacity = bytes - kChunkHeaderSize;
    chunk->used = 0;
    return chunk;
}

void ReleaseChunk(NBXStackHeapChunk* chunk) {
    nbx::platform::FreePages(chunk, chunk->capacity + kChunkHeaderSize);
}

}  // namespace
}  // namespace heap_stack

extern "C" {

NBXStackHeap nbxStackHeapCreate(std::size_t size, std::size_t growSize, u32) {
    using namespace heap_stack;
    if (size > kMaxRequest || growSize > kMaxRequest)
        return nullptr;
    return NewChunk(size ? RoundUp(size, kPageSize) : kDefaultSize,
                    growSize ? growSize : kDefaultSize);
}

void* nbxStackHeapAllocate(NBXStackHeap heap, std::size_t size) {
    using namespace heap_stack;
    if (!heap || size > kMaxRequest)
        return nullptr;
    size = RoundUp(size, kUnit);
    NBXStackHeapChunk* current = heap->current;
    if (current->capacity - current->used >= size) {
        unsigned char* address = current->dataStart + current->used;
        current->used += size;
        return address;
    }
    // Earlier chunks are not used again until the heap is emptied. When the
    // system refuses a chunk the caller gets null and the chain is unchanged.
    std::size_t bytes = RoundUp(std::max(current->growSize, size + kChunkHeaderSize), kPageSize);
    NBXStackHeapChunk* chunk = NewChunk(bytes, current->growSize);
    if (!chunk)
        return nullptr;
    chunk->next = current->next;
    current->next = chunk;
    heap->current = chunk;
    chunk->used = size;
    return chunk->dataStart;
}

void nbxStackHeapLeave(NBXStackHeap heap, void* mark) {
    using namespace heap_stack;
    if (!heap)
        return;
    NBXStackHeapChunk* current = heap->current;
    auto address = reinterpret_cast<std::uintptr_t>(mark);
    auto start = reinterpret_cast<std::uintptr_t>(current->dataStart);
    if (address >= start && address < start + current->used && (address & (kUnit - 1)) == 0) {
        current->used = address - start;
    }
}

void nbxStackHeapFree(NBXStackHeap heap) {
    using namespace heap_stack;
    if (!heap)
        return;
    for (NBXStackHeapChunk* chunk = heap->next; chunk;) {
        NBXStackHeapChunk* next = chunk->next;
        ReleaseChunk(chunk);
        chunk = next;
    }
    heap->next = nullptr;
    heap->current = heap;
    heap->used = 0;
}

void nbxStackHeapDestroy(NBXStackHeap heap) {
    using namespace heap_stack;
    if (!heap)
        return;
    nbxStackHeapFree(heap);
    ReleaseChunk(heap);
}

}  // extern "C"
