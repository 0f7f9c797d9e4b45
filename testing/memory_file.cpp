/*
 * Reads and writes copy between the caller's buffer and a shared byte vector at this object's own
 * position. A transfer is first trimmed by the staged limits, and the caller learns of it from the
 * shorter count returned. Duplicates hold the same vector, so a write or truncation through one
 * shows in the others.
 */
#include "testing/memory_file.h"

#include <algorithm>
#include <cstring>

NBX_IMPLEMENT_CLASS(nbx_test::MemoryFile, SSystem::SFileInterface);

namespace nbx_test {

MemoryFile::~MemoryFile() {
    if (deleted_)
        *deleted_ = true;
}

u32 MemoryFile::Read(void* buffer, u32 bytes) {
    ++readCalls;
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
    // With a limit of 10 and a position of 8, a write of 5 takes 2 bytes. Past the limit the
    // unsigned difference would wrap, hence the test.
    const u64 room = writeLimit_ > position_ ? writeLimit_ - position_ : 0;
    const u64 n = std::min<u64>({u64{bytes}, room, writeBudget_});
    writeBudget_ -= n;
    if (position_ + n > data_->size())
        data_->resize(position_ + n);
    if (n)
        std::memcpy(data_->data() + position_, buffer, n);
    position_ += n;
    return static_cast<u32>(n);
}

SSystem::SFileInterface* MemoryFile::Duplicate() {
    MemoryFile* copy = new MemoryFile();
    if (copy) {
        // Write limits, call counts and the deletion flag are not passed on; the copy starts with
        // the defaults.
        copy->data_ = data_;
        copy->position_ = position_;
        copy->seeking_ = seeking_;
        copy->hidesLength_ = hidesLength_;
        copy->readPiece_ = readPiece_;
    }
    return copy;
}

u64 MemoryFile::Seek(i64 offset, u32 origin) {
    if (seeking_ == Seeking::NoPosition)
        return 0;
    if (seeking_ == Seeking::RefusesMoves)
        return position_;
    i64 base = origin == SSystem::kSeekCurrent ? static_cast<i64>(position_)
               : origin == SSystem::kSeekEnd   ? static_cast<i64>(data_->size())
                                               : 0;
    // As on a disk file, the position may pass the end; a write there fills
    // the gap with zeros.
    position_ = static_cast<u64>(std::max<i64>(base + offset, 0));
    return position_;
}

NBXError MemoryFile::SetEndOfFile() {
    data_->resize(position_);
    return NBX_SUCCESS;
}

}  // namespace nbx_test
