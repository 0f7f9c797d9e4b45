// A file object over a growable byte string, for tests that need something
// to write a dump or a log to.
#pragma once

#include <algorithm>
#include <cstring>
#include <string>

#include "base/file/file_object.h"

// Reads and writes share one position, which may lie past the end of the data.
class TestMemoryFile final : public NBXFileObject {
public:
    NBXFileObject* Duplicate() override { return nullptr; }
    // Reads are cut at the end: with 10 bytes stored and the position at 8, a request for 5
    // returns 2.
    u32 Read(void* buffer, u32 bytes) override {
        if (position_ >= data_.size())
            return 0;
        const std::size_t n = std::min<std::size_t>(bytes, data_.size() - position_);
        std::memcpy(buffer, data_.data() + position_, n);
        position_ += n;
        return static_cast<u32>(n);
    }
    // Overwrites in place and grows only when needed. Writing 2 bytes at position 6 of a 4-byte
    // file makes it 8 bytes long, with zeros at 4 and 5.
    u32 Write(const void* buffer, u32 bytes) override {
        if (position_ + bytes > data_.size())
            data_.resize(position_ + bytes);
        std::memcpy(data_.data() + position_, buffer, bytes);
        position_ += bytes;
        ++writes_;
        return bytes;
    }
    u32 GetLength() override { return static_cast<u32>(data_.size()); }
    // An origin other than begin or current counts from the end. A target below zero leaves the
    // position unchanged, and the result is the position in force.
    u32 Seek(i32 offset, u32 origin) override {
        const i64 base = origin == NBX_SEEK_BEGIN     ? 0
                         : origin == NBX_SEEK_CURRENT ? static_cast<i64>(position_)
                                                      : static_cast<i64>(data_.size());
        const i64 target = base + offset;
        if (target >= 0)
            position_ = static_cast<std::size_t>(target);
        return static_cast<u32>(position_);
    }
    u32 GetPosition() override { return static_cast<u32>(position_); }

    const std::string& Text() const { return data_; }
    int WriteCount() const { return writes_; }

private:
    std::string data_;
    std::size_t position_ = 0;
    int writes_ = 0;
};
