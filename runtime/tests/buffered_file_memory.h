// A memory file for the smart-file and buffered-file tests: it grows with
// writes, counts the calls that reach it, can refuse writes after a budget
// and reports its own deletion.
#pragma once

#include "runtime/tests/support/test_memory_file.h"

namespace buffered_file_test {

class MemoryFile : public nbx_test::TestMemoryFile {
public:
    using TestMemoryFile::TestMemoryFile;
    ~MemoryFile() override {
        if (deleted)
            *deleted = true;
    }

    u32 Read(void* buffer, u32 count) override {
        ++reads;
        return TestMemoryFile::Read(buffer, count);
    }
    u32 Write(const void* buffer, u32 count) override {
        ++writes;
        return TestMemoryFile::Write(buffer, count);
    }
    SSystem::SFileInterface* Duplicate() override {
        auto* copy = new MemoryFile(bytes);
        copy->position = position;
        return copy;
    }

    int reads = 0;
    int writes = 0;
    bool* deleted = nullptr;
};

}  // namespace buffered_file_test
