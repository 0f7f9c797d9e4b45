/*
 * Implements an in-memory file whose read size, write room and seekability can be restricted,
 * together with a repeatable byte generator. Reads, writes and seeks share one position, and
 * duplicates share the underlying bytes.
 */
#include <algorithm>
#include <cstring>

#include "codec/tests/crypt_test_files.h"

NBX_IMPLEMENT_CLASS(crypt_test::MemoryFile, SSystem::SFileInterface);

namespace crypt_test {

u32 MemoryFile::Read(void* buffer, u32 bytes) {
    ++readCalls;
    // This check must come before the subtraction below, which is unsigned and would wrap if
    // another holder of the shared data had shrunk it under this position.
    if (position_ >= data_->size())
        return 0;
    u64 n = std::min<u64>(bytes, data_->size() - position_);
    if (readPiece_)
        n = std::min<u64>(n, readPiece_);
    std::memcpy(buffer, data_->data() + position_, n);
    position_ += n;
    return static_cast<u32>(n);
}

u32 MemoryFile::Write(const void* buffer, u32 bytes) {
    ++writeCalls;
    // The limit is an absolute file offset, not a size per call: with limit 5 and position 3, two
    // more bytes fit.
    const u64 room = writeLimit_ > position_ ? writeLimit_ - position_ : 0;
    const u64 n = std::min<u64>(bytes, room);
    if (position_ + n > data_->size())
        data_->resize(position_ + n);
    std::memcpy(data_->data() + position_, buffer, n);
    position_ += n;
    return static_cast<u32>(n);
}

SSystem::SFileInterface* MemoryFile::Duplicate() {
    MemoryFile* copy = new MemoryFile();
    if (copy) {
        // Both files now refer to the same bytes, so a write through one is visible through the
        // other.
        copy->data_ = data_;
        copy->seekable_ = seekable_;
        copy->readPiece_ = readPiece_;
    }
    return copy;
}

u64 MemoryFile::Seek(i64 offset, u32 origin) {
    if (!seekable_)
        return 0;
    i64 base = origin == SSystem::kSeekCurrent ? static_cast<i64>(position_)
               : origin == SSystem::kSeekEnd   ? static_cast<i64>(data_->size())
                                               : 0;
    // Clamping keeps the position between 0 and the current size, so seeking never creates a gap.
    i64 target = std::clamp<i64>(base + offset, 0, static_cast<i64>(data_->size()));
    position_ = static_cast<u64>(target);
    return position_;
}

NBXError MemoryFile::SetEndOfFile() {
    data_->resize(position_);
    return NBX_SUCCESS;
}

std::vector<u8> PatternBytes(std::size_t n, u32 seed) {
    std::vector<u8> bytes(n);
    // Without the added constant, seed 0 would give x = 0, a state the xorshift steps can never
    // leave.
    u32 x = seed * 2654435761u + 12345;
    for (auto& b : bytes) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        b = static_cast<u8>(x >> 11);
    }
    return bytes;
}

}  // namespace crypt_test
