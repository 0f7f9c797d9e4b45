// ULCZerova2JIT::CodeBuffer: generated machine code in blocks of executable
// memory. Every buffer of a module takes its blocks from one CodeArena, a
// single reserved range, so 32-bit relative jumps between the main and the
// side buffer always reach and the entry table can hold 32-bit offsets from
// the arena's base. The arena is read-write while code is written and turns
// read-execute at Finish; nothing writes code after that.
#pragma once

#include <cstddef>
#include <memory>
#include <vector>

#include "base/object/object.h"
#include "base/types.h"
#include "jit/executable_memory.h"

namespace ULCZerova2JIT {

class CodeArena {
public:
    // A read-write range of at least `size` bytes; Ok() is false when the
    // system refused it.
    explicit CodeArena(std::size_t size);
    ~CodeArena();
    CodeArena(const CodeArena&) = delete;
    CodeArena& operator=(const CodeArena&) = delete;

    bool Ok() const { return base_ != nullptr; }
    unsigned char* Base() const { return base_; }
    std::size_t Size() const { return size_; }
    // The next `size` bytes of the range (16-byte aligned), or null when
    // the range is used up or already finished.
    unsigned char* Take(std::size_t size);
    // Tells the system's unwinder the frame all code of the range runs in
    // (before anything is taken: the table takes the range's first bytes).
    void DescribeFrame(const CodeFrame& frame);
    // Turns the whole range read-execute; false when the system refused.
    [[nodiscard]] bool Finish();
    bool Finished() const { return finished_; }

private:
    unsigned char* base_ = nullptr;
    std::size_t size_ = 0;
    std::size_t used_ = 0;
    bool finished_ = false;
    void* unwindTable_ = nullptr;
};

class CodeBuffer : public NBXObject {
    NBX_DECLARE_CLASS()

public:
    static constexpr u32 kBlockSize = 65536;
    static constexpr u32 kMargin = 64;

    struct Block {
        unsigned char* data = nullptr;  // 16-byte aligned
        u32 usable = 0;
        u32 position = 0;
        u32 reserved = 0;  // bytes reserved at the top (constants)
    };

    explicit CodeBuffer(std::shared_ptr<CodeArena> arena);
    ~CodeBuffer() override;

    // The address the next byte goes to (opens the first block).
    unsigned char* CurrentAddress();
    // Copies the bytes at the current address; the next block is opened
    // (and linked with a jump) when the room falls to the margin.
    void Write(const void* bytes, u32 count);
    // `size` bytes at the top of the current block, aligned; null on failure.
    unsigned char* Reserve(u32 size, u32 alignment);
    // Opens a new block and links the current one to it.
    void NextBlock();
    // Turns the arena read-execute (once, for every buffer of it).
    [[nodiscard]] bool Finish();
    // True once a block could not be had: what was written since is lost
    // and the compiler stops.
    bool Failed() const { return failed_; }
    CodeArena& Arena() { return *arena_; }
    const std::vector<Block>& Blocks() const { return blocks_; }

protected:
    // Writes, at `from`, the jump that continues at `target` (5 bytes).
    virtual void LinkBlock(unsigned char* from, const unsigned char* target) = 0;

private:
    std::shared_ptr<CodeArena> arena_;
    std::vector<Block> blocks_;
    bool failed_ = false;
    unsigned char scratch_[kMargin * 2] = {};
};

// The x86 form: blocks are linked with JMP rel32.
class X86CodeBuffer : public CodeBuffer {
    NBX_DECLARE_CLASS()

public:
    using CodeBuffer::CodeBuffer;

protected:
    void LinkBlock(unsigned char* from, const unsigned char* target) override;
};

}  // namespace ULCZerova2JIT
