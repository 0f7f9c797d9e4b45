/*
 * Keeps a file's contents in one heap block, with a length, a position and a capacity guarded by
 * one lock. Write, Seek and SetEndOfFile may grow the block: Seek and SetEndOfFile go through
 * ExtendTo, which zero-fills, while Write calls Reserve and clears any gap itself. The length
 * stays within the capacity, but the position may lie beyond the length. Reserve and ExtendTo take
 * no lock, so their callers must hold it.
 */
#include "base/file/memory_file.h"

#include <algorithm>
#include <cstring>

#include "base/heap/heap.h"
#include "base/platform/platform.h"

NBX_IMPLEMENT_CLASS(EMemoryFile, NBXFileObject);

namespace {

constexpr u64 kMaxSize = 0xFFFFFFFFu;

u64 RoundToPage(u64 size) {
    return (size + 4095) & ~u64{4095};
}

}  // namespace

EMemoryFile::~EMemoryFile() {
    nbx::platform::CriticalSectionLock guard(lock_);
    // Every buffer this class holds is its own (see Write).
    if (buffer_)
        nbxHeapFree(nullptr, buffer_, 0);
}

NBXError EMemoryFile::Create(u32 capacity) {
    nbx::platform::CriticalSectionLock guard(lock_);
    if (buffer_)
        nbxHeapFree(nullptr, buffer_, 0);
    // The fields are cleared before the allocation, so a failure leaves an empty file rather than
    // a pointer to the freed block.
    buffer_ = nullptr;
    length_ = 0;
    position_ = 0;
    capacity_ = 0;
    openFlags_ = NBX_FILE_CREATE | NBX_FILE_READ | NBX_FILE_WRITE;
    if (capacity == 0)
        return NBX_SUCCESS;
    buffer_ = static_cast<unsigned char*>(nbxHeapAllocate(nullptr, capacity, 0));
    if (!buffer_)
        return NBX_FAILURE;
    capacity_ = capacity;
    return NBX_SUCCESS;
}

bool EMemoryFile::Reserve(u64 needed, u64 wanted) {
    if (needed <= capacity_)
        return true;
    if (needed > kMaxSize)
        return false;
    // The clamp needs needed <= kMaxSize, which the test above ensures. Rounding 0xFFFFFFFF up to
    // a page gives 0x100000000, which is cut back to 0xFFFFFFFF and so still fits capacity_.
    const u64 size = std::clamp(wanted, needed, kMaxSize);
    void* block = nbxHeapReallocate(nullptr, buffer_, static_cast<std::size_t>(size), 0);
    if (!block)
        return false;  // the old buffer is still intact
    buffer_ = static_cast<unsigned char*>(block);
    capacity_ = static_cast<u32>(size);
    return true;
}

bool EMemoryFile::ExtendTo(u32 newLength) {
    if (newLength <= length_)
        return true;
    if (!Reserve(newLength, RoundToPage(newLength)))
        return false;
    // Bytes past the length may hold old data: after a cut from 10 to 4, growing to 8 must clear
    // bytes 4 to 7.
    std::memset(buffer_ + length_, 0, newLength - length_);
    length_ = newLength;
    return true;
}

u32 EMemoryFile::Read(void* buffer, u32 bytes) {
    nbx::platform::CriticalSectionLock guard(lock_);
    // This test also keeps the subtraction below from wrapping. With length 10 and position 8, a
    // request for 5 bytes gets 2.
    if (position_ >= length_)
        return 0;
    const u32 count = std::min(bytes, length_ - position_);
    // A read of nothing touches neither block (the caller's may be null).
    if (count == 0)
        return 0;
    std::memcpy(buffer, buffer_ + position_, count);
    position_ += count;
    return count;
}

u32 EMemoryFile::Write(const void* buffer, u32 bytes) {
    nbx::platform::CriticalSectionLock guard(lock_);
    // Summed in 64 bits: 0xFFFFFFF0 + 0x20 gives 0x100000010 and is refused, where 32 bits would
    // wrap to 0x10.
    const u64 end = u64{position_} + bytes;
    if (end > kMaxSize)
        return 0;
    // With capacity and position 4096, writing 5000 bytes gives end 9096 and a wanted size of
    // 16384.
    if (end > capacity_) {
        // Room for this write and about as much again.
        const u64 wanted = (bytes + end + capacity_ / 2 + 4095) & ~u64{4095};
        if (!Reserve(end, wanted))
            return 0;
    }
    // Never created: the file takes its first buffer as its own, as after
    // Create(0), so that the buffer is freed with it.
    if (!openFlags_)
        openFlags_ = NBX_FILE_CREATE | NBX_FILE_READ | NBX_FILE_WRITE;
    // A position beyond the length leaves a gap that reads as zeros.
    if (position_ > length_)
        std::memset(buffer_ + length_, 0, position_ - length_);
    // A write of nothing may pass a null buffer, yet it still raises the length to a position that
    // lies beyond it.
    if (bytes)
        std::memcpy(buffer_ + position_, buffer, bytes);
    position_ = static_cast<u32>(end);
    if (position_ > length_)
        length_ = position_;
    return bytes;
}

u32 EMemoryFile::GetLength() {
    nbx::platform::CriticalSectionLock guard(lock_);
    return length_;
}

u32 EMemoryFile::GetPosition() {
    nbx::platform::CriticalSectionLock guard(lock_);
    return position_;
}

u32 EMemoryFile::GetCapacity() {
    nbx::platform::CriticalSectionLock guard(lock_);
    return capacity_;
}

u32 EMemoryFile::Seek(i32 offset, u32 origin) {
    nbx::platform::CriticalSectionLock guard(lock_);
    i64 target;
    switch (origin) {
        case NBX_SEEK_BEGIN:
            target = offset;
            break;
        case NBX_SEEK_CURRENT:
            target = i64{position_} + offset;
            break;
        case NBX_SEEK_END:
            target = i64{length_} + offset;
            break;
        default:
            return position_;
    }
    // Clamped while still signed: offset -150 from the end of a 100-byte file gives -50, which
    // becomes 0.
    target = std::clamp<i64>(target, 0, static_cast<i64>(kMaxSize));
    position_ = static_cast<u32>(target);
    // An owned buffer follows the position; a failed growth keeps the length.
    if (position_ > length_ && (openFlags_ & NBX_FILE_WRITE))
        NBX_IGNORE_STATUS(ExtendTo(position_), "a failed growth keeps the length");
    return position_;
}

NBXError EMemoryFile::SetEndOfFile() {
    nbx::platform::CriticalSectionLock guard(lock_);
    if (position_ > length_) {
        if (!openFlags_)
            openFlags_ = NBX_FILE_CREATE | NBX_FILE_READ | NBX_FILE_WRITE;
        return ExtendTo(position_) ? NBX_SUCCESS : NBX_FAILURE;
    }
    // Cutting the file keeps the buffer and its capacity, so later writes can reuse the room.
    length_ = position_;
    return NBX_SUCCESS;
}

NBXFileObject* EMemoryFile::Duplicate() {
    nbx::platform::CriticalSectionLock guard(lock_);
    auto* copy = new EMemoryFile;
    if (!copy)
        return nullptr;
    // An empty source passes too: Create(0) succeeds without a buffer and Write returns 0, which
    // equals the length.
    if (copy->Create(length_) != NBX_SUCCESS || copy->Write(buffer_, length_) != length_) {
        delete copy;
        return nullptr;
    }
    NBX_IGNORE_STATUS(copy->Seek(0, NBX_SEEK_BEGIN), "a memory file seeks to its start");
    return copy;
}
