// A memory file for tests of the stored forms: it grows with writes, can cut
// writes short after a budget of bytes (a full disk), and can refuse to seek
// (a pipe or socket) in the two ways streams do: reporting position 0 and
// ignoring every seek, or counting positions but refusing to move.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <limits>
#include <utility>
#include <vector>

#include "runtime/file/stream.h"

namespace nbx_test {

class TestMemoryFile : public SSystem::SFileInterface {
public:
    enum class Seeking {
        Free,          // an ordinary seekable file
        NoPosition,    // not seekable, every position is 0, seeks give 0
        RefusesMoves,  // positions count, but seeks stay where they are
    };

    TestMemoryFile() = default;
    explicit TestMemoryFile(std::vector<unsigned char> contents) : bytes(std::move(contents)) {}

    u32 Read(void* buffer, u32 count) override {
        const std::size_t n =
            position < bytes.size() ? std::min<std::size_t>(count, bytes.size() - position) : 0;
        if (n)
            std::memcpy(buffer, bytes.data() + position, n);
        position += n;
        return static_cast<u32>(n);
    }
    u32 Write(const void* buffer, u32 count) override {
        const std::size_t n = std::min<std::size_t>(count, writeBudget);
        writeBudget -= n;
        if (position + n > bytes.size())
            bytes.resize(position + n);
        if (n)
            std::memcpy(bytes.data() + position, buffer, n);
        position += n;
        return static_cast<u32>(n);
    }
    SSystem::SFileInterface* Duplicate() override {
        auto* copy = new TestMemoryFile(bytes);
        if (copy) {
            copy->position = position;
            copy->seeking = seeking;
        }
        return copy;
    }
    bool IsSeekable() override { return seeking == Seeking::Free; }
    u64 GetLength() override { return seeking == Seeking::NoPosition ? 0 : bytes.size(); }
    u64 Seek(i64 offset, u32 origin) override {
        if (seeking == Seeking::NoPosition)
            return 0;
        if (seeking == Seeking::RefusesMoves)
            return position;
        const i64 base = origin == SSystem::kSeekCurrent ? static_cast<i64>(position)
                         : origin == SSystem::kSeekEnd   ? static_cast<i64>(bytes.size())
                                                         : 0;
        const i64 target = base + offset;
        position = target < 0 ? 0 : static_cast<std::size_t>(target);
        return position;
    }
    u64 GetPosition() override { return seeking == Seeking::NoPosition ? 0 : position; }
    [[nodiscard]] NBXError SetEndOfFile() override {
        bytes.resize(position);
        return 0;
    }

    std::vector<unsigned char> bytes;
    std::size_t position = 0;
    std::size_t writeBudget = std::numeric_limits<std::size_t>::max();
    Seeking seeking = Seeking::Free;
};

}  // namespace nbx_test
