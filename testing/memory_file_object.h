// A base-library file object over bytes in memory, for tests, fuzz targets
// and benchmarks that hand a reader its input or catch a writer's output.
// Writes land at the position and grow the bytes; reads can be handed out in
// small pieces, writes cut short after a number of bytes, and the length
// hidden or overstated, to stage what real files and streams do.
#pragma once

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/file/file_object.h"

namespace nbx_test {

class MemoryFileObject final : public NBXFileObject {
public:
    MemoryFileObject() = default;
    explicit MemoryFileObject(std::vector<u8> bytes) : bytes_(std::move(bytes)) {}
    MemoryFileObject(const void* data, std::size_t size)
        : bytes_(static_cast<const u8*>(data), static_cast<const u8*>(data) + size) {}
    explicit MemoryFileObject(std::string_view text) : MemoryFileObject(text.data(), text.size()) {}

    NBXFileObject* Duplicate() override { return nullptr; }
    u32 Read(void* buffer, u32 bytes) override {
        ++reads_;
        if (position_ >= bytes_.size())
            return 0;
        const std::size_t n = std::min<std::size_t>({bytes, bytes_.size() - position_, readPiece});
        std::memcpy(buffer, bytes_.data() + position_, n);
        position_ += n;
        return static_cast<u32>(n);
    }
    u32 Write(const void* buffer, u32 bytes) override {
        ++writes_;
        const std::size_t n = std::min<std::size_t>(bytes, writeBudget);
        writeBudget -= n;
        const u8* from = static_cast<const u8*>(buffer);
        if (position_ == bytes_.size()) {
            bytes_.insert(bytes_.end(), from, from + n);  // the common case, copied once
        } else {
            if (position_ + n > bytes_.size())
                bytes_.resize(position_ + n);
            if (n)
                std::memcpy(bytes_.data() + position_, from, n);
        }
        position_ += n;
        return static_cast<u32>(n);
    }
    u32 GetLength() override { return claimedLength.value_or(static_cast<u32>(bytes_.size())); }
    u32 Seek(i32 offset, u32 origin) override {
        const i64 base = origin == NBX_SEEK_BEGIN     ? 0
                         : origin == NBX_SEEK_CURRENT ? static_cast<i64>(position_)
                                                      : static_cast<i64>(bytes_.size());
        const i64 target = base + offset;
        if (target >= 0)
            position_ = static_cast<std::size_t>(target);
        return static_cast<u32>(position_);
    }
    u32 GetPosition() override { return static_cast<u32>(position_); }

    const std::vector<u8>& Bytes() const { return bytes_; }
    // Empties the file and rewinds it, keeping the memory for the next use.
    void Clear() {
        bytes_.clear();
        position_ = 0;
    }
    std::string Text() const { return std::string(bytes_.begin(), bytes_.end()); }
    int ReadCount() const { return reads_; }
    int WriteCount() const { return writes_; }

    // Reads hand out at most this many bytes at a time.
    std::size_t readPiece = ~std::size_t{0};
    // Writes take at most this many more bytes in all.
    std::size_t writeBudget = ~std::size_t{0};
    // The length reported instead of the true one: 0 as for a stream, or
    // more than there is, as a lying file does.
    std::optional<u32> claimedLength;

private:
    std::vector<u8> bytes_;
    std::size_t position_ = 0;
    int reads_ = 0;
    int writes_ = 0;
};

}  // namespace nbx_test
