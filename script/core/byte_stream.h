// Memory streams of the object record form. The writer appends and can
// patch a length frame in place once its record is written. The reader
// keeps the end of the innermost open frame, so a nested record never reads
// past its parent's frame, and answers how many bytes are left for the
// count checks done before anything is allocated.
#pragma once

#include <vector>

#include "base/types.h"
#include "runtime/file/stream.h"

namespace Pellion {

class PLByteWriter : public SSystem::SOutputStream {
    NBX_DECLARE_CLASS()

public:
    // Records larger than this are refused (a structure that shares parts
    // can describe far more bytes than it holds).
    static constexpr u32 kMaxBytes = 256u << 20;

    PLByteWriter() = default;
    // Appends; a short count when the bound would be passed.
    u32 Write(const void* buffer, u32 bytes) override;

    u32 GetSize() const { return static_cast<u32>(bytes_.size()); }
    const std::vector<u8>& GetBytes() const { return bytes_; }
    void PatchU32(u32 at, u32 value);
    void Truncate(u32 size) { bytes_.resize(size); }

private:
    std::vector<u8> bytes_;
};

class PLByteReader : public SSystem::SInputStream {
    NBX_DECLARE_CLASS()

public:
    PLByteReader(const u8* data, u32 size) : data_(data), end_(size) {}
    // Up to the end of the innermost open frame.
    u32 Read(void* buffer, u32 bytes) override;

    u32 GetPosition() const { return position_; }
    u32 GetRemaining() const { return end_ - position_; }
    // Opens a frame of `length` bytes at the position. False (nothing
    // changed) when it does not fit in the bytes left.
    [[nodiscard]] bool EnterFrame(u32 length, u32& frameEnd, u32& outerEnd);
    // Moves past the frame, whatever was read of it, and restores the end.
    void LeaveFrame(u32 frameEnd, u32 outerEnd);
    // Moves to the end of the innermost frame.
    void SkipRest() { position_ = end_; }

private:
    const u8* data_;
    u32 position_ = 0;
    u32 end_;
};

// Little-endian helpers over any stream: false when the bytes are short.
[[nodiscard]] bool WriteU8(SSystem::SOutputStream* stream, u8 value);
[[nodiscard]] bool WriteU32(SSystem::SOutputStream* stream, u32 value);
[[nodiscard]] bool WriteU64(SSystem::SOutputStream* stream, u64 value);
[[nodiscard]] bool ReadU8(SSystem::SInputStream* stream, u8& value);
[[nodiscard]] bool ReadU32(SSystem::SInputStream* stream, u32& value);
[[nodiscard]] bool ReadU64(SSystem::SInputStream* stream, u64& value);
// How many bytes the stream still holds when it can tell (a PLByteReader),
// else the largest u32: counts are checked against it before allocating.
u32 BytesLeft(SSystem::SInputStream* stream);

}  // namespace Pellion
