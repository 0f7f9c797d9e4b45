/*
 * Manages a resizable memory block with a size, a capacity and a base value, and a variant that
 * carries up to two shadow blocks beside it. Changes of capacity go through MoveBlock, and the
 * recorded capacity follows only once the block has really moved. Write and Read store a block as
 * size, base and bytes, to which the variant adds a flag word and its shadows. Functions with an
 * NBXError result answer 0 for success and 1 for failure.
 */
#include "vm/object/buffer.h"

#include <cstring>

#include "runtime/file/stream.h"
#include "runtime/object/allocator_hooks.h"
#include "vm/object/stream_io.h"

NBX_IMPLEMENT_CLASS(ULCZerova2::Buffer, NBXObject);
NBX_IMPLEMENT_CLASS(ULCZerova2::DualBuffer, ULCZerova2::Buffer);

namespace ULCZerova2 {

namespace {

// Records of unknown length are read in steps of this size, so that a
// claimed size only costs memory as its bytes really arrive.
constexpr u32 kReadStep = 1u << 20;

}  // namespace

Buffer::~Buffer() {
    if (data)
        nbx_stub_free(data);
}

void* Buffer::AllocateMemory(u32 bytes) {
    return nbx_stub_malloc(bytes);
}

void* Buffer::ReallocateMemory(void* block, u32 bytes) {
    return block ? nbx_stub_relloc(block, bytes) : nbx_stub_malloc(bytes);
}

void Buffer::FreeMemory(void* block) {
    if (block)
        nbx_stub_free(block);
}

// Replaces the caller's pointer only on success; after a failure it still holds the old block. A
// capacity of 0 is handled apart, because the null it leaves is a success and not a failed
// allocation.
bool Buffer::MoveBlock(unsigned char*& block, u32 newCapacity) {
    if (newCapacity == 0) {
        FreeMemory(block);
        block = nullptr;
        return true;
    }
    void* moved = ReallocateMemory(block, newCapacity);
    if (!moved)
        return false;
    block = static_cast<unsigned char*>(moved);
    return true;
}

NBXError Buffer::Allocate(u32 newSize, u32 newBase) {
    // The old contents go first, so this never preserves data, and a failure leaves the buffer
    // empty but with the new base.
    Free();
    base = newBase;
    if (newSize > kMaxSize)
        return 1;
    const u32 newCapacity = RoundCapacity(newSize);
    if (newCapacity) {
        data = static_cast<unsigned char*>(AllocateMemory(newCapacity));
        if (!data)
            return 1;
    }
    // Set only once the memory exists, so size never promises bytes that are not there.
    size = newSize;
    capacity = newCapacity;
    return 0;
}

NBXError Buffer::Resize(u32 newSize, u32 newBase) {
    if (newSize > kMaxSize)
        return 1;
    // Only growth moves the block. A smaller size keeps the memory and capacity for later use, and
    // a failed growth leaves size and base unchanged.
    if (capacity < newSize) {
        const u32 newCapacity = RoundCapacity(newSize);
        if (!MoveBlock(data, newCapacity))
            return 1;
        capacity = newCapacity;
    }
    size = newSize;
    base = newBase;
    return 0;
}

NBXError Buffer::SetCapacity(u32 n) {
    // A request below the current size succeeds without doing anything, so contents are never cut:
    // with size 100, asking for 40 changes nothing.
    if (n < size)
        return 0;
    if (n > kMaxSize)
        return 1;
    const u32 newCapacity = RoundCapacity(n);
    if (newCapacity == capacity)
        return 0;
    if (!MoveBlock(data, newCapacity))
        return 1;
    capacity = newCapacity;
    return 0;
}

void Buffer::Free() {
    FreeMemory(data);
    // Clearing the fields makes a second call harmless. The base is left as it was.
    data = nullptr;
    size = 0;
    capacity = 0;
}

NBXError Buffer::Write(SSystem::SFileInterface* stream) {
    if (size && !data)
        return 1;
    // Only size bytes follow these two words; the capacity is not stored and is worked out again
    // when reading.
    if (!WriteU32(stream, size) || !WriteU32(stream, base))
        return 1;
    return WriteExact(stream, data, size) ? 0 : 1;
}

NBXError Buffer::ReadContents(SSystem::SFileInterface* stream, u32 newSize, u32 newBase) {
    const u64 remaining = RemainingBytes(stream);
    if (remaining != kUnknownRemaining) {
        // A claimed size is refused before any memory is taken for it when the stream can tell how
        // much it has left.
        if (newSize > remaining)
            return 1;
        if (Allocate(newSize, newBase) != 0)
            return 1;
        return ReadExact(stream, data, newSize) ? 0 : 1;
    }
    // A stream that cannot tell its length: grow with what arrives.
    const u32 first = newSize < kReadStep ? newSize : kReadStep;
    if (Allocate(first, newBase) != 0)
        return 1;
    u32 done = 0;
    while (done < newSize) {
        const u32 step = newSize - done < kReadStep ? newSize - done : kReadStep;
        // The first step is already allocated, so growth begins with the second. For 2.5 MiB the
        // buffer is 1, then 2, then 2.5 MiB large, and a stream that ends early fails before the
        // next growth.
        if (done + step > size && Resize(done + step, newBase) != 0)
            return 1;
        if (!ReadExact(stream, data + done, step))
            return 1;
        done += step;
    }
    return 0;
}

NBXError Buffer::Read(SSystem::SFileInterface* stream) {
    u32 newSize = 0;
    u32 newBase = 0;
    if (!ReadU32(stream, newSize) || !ReadU32(stream, newBase))
        return 1;
    if (newSize == 0)
        return 0;
    return ReadContents(stream, newSize, newBase);
}

// ---- DualBuffer ----

DualBuffer::~DualBuffer() {
    // Only the shadows are freed here; ~Buffer runs afterwards and frees the main block.
    FreeMemory(shadow1);
    FreeMemory(shadow2);
    shadow1 = shadow2 = nullptr;
}

NBXError DualBuffer::ResizeShadows(u32 newCapacity) {
    NBXError result = 0;
    // A shadow that does not exist is skipped, not created. The second is still tried when the
    // first fails.
    if (shadow1 && !MoveBlock(shadow1, newCapacity))
        result = 1;
    if (shadow2 && !MoveBlock(shadow2, newCapacity))
        result = 1;
    return result;
}

NBXError DualBuffer::Resize(u32 newSize, u32 newBase) {
    if (newSize > kMaxSize)
        return 1;
    if (capacity < newSize) {
        // Shadows first: when the block then fails they are only larger.
        const u32 newCapacity = RoundCapacity(newSize);
        // Keeps the rule that an existing shadow is at least as large as capacity. If the main
        // block cannot move, the old capacity stays and the larger shadows still cover it.
        if (ResizeShadows(newCapacity) != 0 || !MoveBlock(data, newCapacity))
            return 1;
        capacity = newCapacity;
    }
    size = newSize;
    base = newBase;
    return 0;
}

NBXError DualBuffer::SetCapacity(u32 n) {
    if (n < size)
        return 0;
    if (n > kMaxSize)
        return 1;
    const u32 newCapacity = RoundCapacity(n);
    if (newCapacity == capacity)
        return 0;
    if (newCapacity > capacity) {
        if (ResizeShadows(newCapacity) != 0 || !MoveBlock(data, newCapacity))
            return 1;
        capacity = newCapacity;
        return 0;
    }
    // Shrinking: the block first, so that the shadows never become smaller.
    if (!MoveBlock(data, newCapacity))
        return 1;
    capacity = newCapacity;
    // A failure here is reported although the main block has already shrunk. The shadow that could
    // not move is merely larger than needed.
    return ResizeShadows(newCapacity);
}

void DualBuffer::Free() {
    FreeMemory(shadow1);
    FreeMemory(shadow2);
    shadow1 = shadow2 = nullptr;
    Buffer::Free();
}

NBXError DualBuffer::CreateShadows() {
    if (!data || shadow1)
        return 0;
    // Sized by capacity rather than size, so that a later Resize within the capacity need not
    // touch the shadows. Their bytes are not set here; the caller fills them.
    shadow1 = static_cast<unsigned char*>(AllocateMemory(capacity));
    if (!shadow1)
        return 1;
    if (!shadow2) {
        shadow2 = static_cast<unsigned char*>(AllocateMemory(capacity));
        if (!shadow2)
            return 1;
    }
    return 0;
}

NBXError DualBuffer::Write(SSystem::SFileInterface* stream) {
    if (Buffer::Write(stream) != 0)
        return 1;
    // Bit 0 stands for the first shadow and bit 1 for the second, so both give 3. Each shadow
    // present follows with size bytes, in that order.
    const u32 flags = (shadow1 ? 1u : 0u) | (shadow2 ? 2u : 0u);
    if (!WriteU32(stream, flags))
        return 1;
    if (shadow1 && !WriteExact(stream, shadow1, size))
        return 1;
    if (shadow2 && !WriteExact(stream, shadow2, size))
        return 1;
    return 0;
}

NBXError DualBuffer::Read(SSystem::SFileInterface* stream) {
    if (Buffer::Read(stream) != 0)
        return 1;
    u32 flags = 0;
    if (!ReadU32(stream, flags))
        return 1;
    if (!(flags & 1))
        return 0;
    // Checks for all shadow bytes before allocating: size 1000 with flags 3 needs 2000 more bytes.
    // The product is made in u64 so that doubling a large size cannot wrap.
    if (RemainingBytes(stream) < u64{size} * ((flags & 2) ? 2 : 1))
        return 1;
    // CreateShadows also answers 0 when there is no main block, so the pointer is tested as well
    // before it is read into.
    if (CreateShadows() != 0 || !shadow1)
        return 1;
    if (!ReadExact(stream, shadow1, size))
        return 1;
    if (flags & 2) {
        if (!shadow2 || !ReadExact(stream, shadow2, size))
            return 1;
    }
    return 0;
}

}  // namespace ULCZerova2
