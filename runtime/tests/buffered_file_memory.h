// A memory file for the smart-file and buffered-file tests: it grows with
// writes, counts the calls that reach it, can refuse writes after a budget
// and reports its own deletion.
#pragma once

#include <algorithm>
#include <cstring>
#include <vector>

#include "runtime/file/stream.h"

namespace buffered_file_test {

class MemoryFile : public SSystem::SFileInterface {
public:
    MemoryFile() = default;
    explicit MemoryFile(std::vector<unsigned char> contents) : bytes(std::move(contents)) {}
    ~MemoryFile() override {
        if (deleted)
            *deleted = true;
    }

    u32 Read(void* buffer, u32 count) override {
        ++reads;
        const std::size_t n =
            position < bytes.size() ? std::min<std::size_t>(count, bytes.size() - position) : 0;
        if (n)
            std::memcpy(buffer, bytes.data() + position, n);
        position += n;
        return static_cast<u32>(n);
    }
    u32 Write(const void* buffer, u32 count) override {
        ++writes;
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
        auto* copy = new MemoryFile(bytes);
        copy->position = position;
        return copy;
    }
    bool IsSeekable() override { return true; }
    u64 GetLength() override { return bytes.size(); }
    u64 Seek(i64 offset, u32 origin) override {
        const i64 base = origin == SSystem::kSeekCurrent ? static_cast<i64>(position)
                         : origin == SSystem::kSeekEnd   ? static_cast<i64>(bytes.size())
                                                         : 0;
        const i64 target = base + offset;
        position = target < 0 ? 0 : static_cast<std::size_t>(target);
        return position;
    }
    u64 GetPosition() override { return position; }
    NBXError SetEndOfFile() override {
        bytes.resize(position);
        return 0;
    }

    std::vector<unsigned char> bytes;
    std::size_t position = 0;
    std::size_t writeBudget = static_cast<std::size_t>(-1);
    int reads = 0;
    int writes = 0;
    bool* deleted = nullptr;
};

}  // namespace buffered_file_test
