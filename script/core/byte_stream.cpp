/*
 * Moves integers in and out of byte streams, low byte first, and backs the two stream interfaces
 * with memory. The integer helpers see only the abstract Write and Read, so a short transfer
 * reaches their caller as false. A reader bounds every Read by one current end; opening a frame
 * pulls that end in, and the caller keeps the old end and hands it back on leaving, so frames must
 * be left innermost first.
 */
#include "script/core/byte_stream.h"

#include <cstring>

namespace Pellion {

NBX_IMPLEMENT_CLASS(PLByteWriter, SSystem::SOutputStream);
NBX_IMPLEMENT_CLASS(PLByteReader, SSystem::SInputStream);

u32 PLByteWriter::Write(const void* buffer, u32 bytes) {
    const u64 size = bytes_.size();
    // The sum is taken in 64 bits, so it cannot wrap. A write that passes the bound appends
    // nothing, not a part.
    if (size + bytes > kMaxBytes)
        return 0;
    const auto* from = static_cast<const u8*>(buffer);
    bytes_.insert(bytes_.end(), from, from + bytes);
    return bytes;
}

void PLByteWriter::PatchU32(u32 at, u32 value) {
    // Widened for the same reason: in 32 bits, 0xFFFFFFFE + 4 would wrap to 2 and pass.
    if (u64{at} + 4 > bytes_.size())
        return;
    for (int i = 0; i < 4; ++i)
        bytes_[at + i] = static_cast<u8>(value >> (8 * i));
}

u32 PLByteReader::Read(void* buffer, u32 bytes) {
    const u32 count = bytes < GetRemaining() ? bytes : GetRemaining();
    if (count)
        std::memcpy(buffer, data_ + position_, count);
    position_ += count;
    return count;
}

bool PLByteReader::EnterFrame(u32 length, u32& frameEnd, u32& outerEnd) {
    // Compared with the bytes left, so that position_ + length below cannot overflow or pass end_.
    if (length > GetRemaining())
        return false;
    outerEnd = end_;
    frameEnd = position_ + length;
    end_ = frameEnd;
    return true;
}

void PLByteReader::LeaveFrame(u32 frameEnd, u32 outerEnd) {
    position_ = frameEnd;
    end_ = outerEnd;
}

bool WriteU8(SSystem::SOutputStream* stream, u8 value) {
    return stream->Write(&value, 1) == 1;
}

bool WriteU32(SSystem::SOutputStream* stream, u32 value) {
    u8 bytes[4];
    for (int i = 0; i < 4; ++i)
        bytes[i] = static_cast<u8>(value >> (8 * i));
    return stream->Write(bytes, 4) == 4;
}

bool WriteU64(SSystem::SOutputStream* stream, u64 value) {
    u8 bytes[8];
    for (int i = 0; i < 8; ++i)
        bytes[i] = static_cast<u8>(value >> (8 * i));
    return stream->Write(bytes, 8) == 8;
}

namespace {

// Reads exactly `count` bytes, allowing the stream to deliver them in parts.
bool ReadExactly(SSystem::SInputStream* stream, u8* out, u32 count) {
    u32 have = 0;
    while (have < count) {
        const u32 got = stream->Read(out + have, count - have);
        // Zero bytes means no more will come; without this exit the loop would never end.
        if (got == 0)
            return false;
        have += got;
    }
    return true;
}

}  // namespace

bool ReadU8(SSystem::SInputStream* stream, u8& value) {
    return ReadExactly(stream, &value, 1);
}

bool ReadU32(SSystem::SInputStream* stream, u32& value) {
    u8 bytes[4];
    if (!ReadExactly(stream, bytes, 4))
        return false;
    value = 0;
    // Bytes 04 03 02 01 give 0x01020304, the reverse of WriteU32 and PatchU32.
    for (int i = 0; i < 4; ++i)
        value |= u32{bytes[i]} << (8 * i);
    return true;
}

bool ReadU64(SSystem::SInputStream* stream, u64& value) {
    u8 bytes[8];
    if (!ReadExactly(stream, bytes, 8))
        return false;
    value = 0;
    for (int i = 0; i < 8; ++i)
        value |= u64{bytes[i]} << (8 * i);
    return true;
}

u32 BytesLeft(SSystem::SInputStream* stream) {
    auto* reader = static_cast<PLByteReader*>(stream->DynamicCast(&PLByteReader::classInfo));
    return reader ? reader->GetRemaining() : 0xFFFFFFFFu;
}

}  // namespace Pellion
