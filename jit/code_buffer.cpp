/*
 * Hands out pieces of one executable range and fills them, with code growing up from the bottom of
 * a block and reserved constants growing down from its top. A buffer opens its first block on
 * first use and another when room runs low, joining the two with a jump so that execution runs on.
 * A frame has to be described before the first block is taken, and no block can be taken after
 * Finish. Failure sticks: a buffer that was refused a block never writes again.
 */
#include "jit/code_buffer.h"

#include <cstring>

#include "base/byte_order.h"
#include "jit/executable_memory.h"

NBX_IMPLEMENT_CLASS(ULCZerova2JIT::CodeBuffer, NBXObject);
// The x86 buffer reports its base class's name.
const NBXClassInfo ULCZerova2JIT::X86CodeBuffer::classInfo = {
    "ULCZerova2JIT::CodeBuffer", &ULCZerova2JIT::CodeBuffer::classInfo, nullptr};

namespace ULCZerova2JIT {

namespace {

std::size_t RoundUp(std::size_t value, std::size_t unit) {
    return (value + unit - 1) / unit * unit;
}

}  // namespace

CodeArena::CodeArena(std::size_t size) {
    size_ = RoundUp(size ? size : 1, ExecutablePageSize());
    base_ = static_cast<unsigned char*>(AllocateExecutableRange(size_));
    if (!base_)
        size_ = 0;
}

CodeArena::~CodeArena() {
    // The table lies inside the range, so it is unregistered while that memory still exists.
    UnregisterUnwindTable(unwindTable_);
    FreeExecutableRange(base_, size_);
}

void CodeArena::DescribeFrame(const CodeFrame& frame) {
    if (!base_ || used_ || finished_)
        return;
    used_ = kUnwindTableBytes;
    unwindTable_ = RegisterUnwindTable(base_, size_, frame);
}

unsigned char* CodeArena::Take(std::size_t size) {
    size = RoundUp(size, 16);
    // used_ never passes size_, so the subtraction cannot wrap.
    if (!base_ || finished_ || size > size_ - used_)
        return nullptr;
    unsigned char* p = base_ + used_;
    used_ += size;
    return p;
}

bool CodeArena::Finish() {
    if (finished_)
        return true;
    if (!base_ || !ProtectExecutableRange(base_, size_))
        return false;
    finished_ = true;
    return true;
}

CodeBuffer::CodeBuffer(std::shared_ptr<CodeArena> arena) : arena_(std::move(arena)) {}

CodeBuffer::~CodeBuffer() = default;

unsigned char* CodeBuffer::CurrentAddress() {
    if (blocks_.empty())
        NextBlock();
    // After a failure callers still get an address inside this object, not null.
    if (failed_)
        return scratch_;
    const Block& b = blocks_.back();
    return b.data + b.position;
}

void CodeBuffer::Write(const void* bytes, u32 count) {
    if (blocks_.empty())
        NextBlock();
    if (failed_ || count > kMargin)
        return void(failed_ = true);
    Block& b = blocks_.back();
    std::memcpy(b.data + b.position, bytes, count);
    b.position += count;
    if (b.usable - b.reserved - b.position <= kMargin)
        NextBlock();
}

unsigned char* CodeBuffer::Reserve(u32 size, u32 alignment) {
    if (blocks_.empty())
        NextBlock();
    if (failed_)
        return nullptr;
    Block* b = &blocks_.back();
    u32 top = b->reserved + size;
    // Rounding the distance from the block's end aligns the address, as the end is itself 16-byte
    // aligned: 4 bytes already reserved plus 16 at alignment 16 give 20, rounded to 32, so the
    // answer is data + 65504.
    top = static_cast<u32>(RoundUp(top, alignment ? alignment : 1));
    if (b->usable - b->position <= top + kMargin) {
        NextBlock();
        if (failed_)
            return nullptr;
        b = &blocks_.back();
        top = static_cast<u32>(RoundUp(size, alignment ? alignment : 1));
    }
    b->reserved = top;
    return b->data + b->usable - top;
}

void CodeBuffer::NextBlock() {
    if (failed_)
        return;
    unsigned char* data = arena_->Take(kBlockSize);
    if (!data) {
        failed_ = true;
        return;
    }
    if (!blocks_.empty()) {
        Block& old = blocks_.back();
        LinkBlock(old.data + old.position, data);
        old.position += 5;
    }
    blocks_.push_back(Block{data, kBlockSize, 0, 0});
}

bool CodeBuffer::Finish() {
    return arena_->Finish();
}

void X86CodeBuffer::LinkBlock(unsigned char* from, const unsigned char* target) {
    from[0] = 0xE9;
    // The displacement counts from the end of the 5-byte jump: a target 136 bytes past `from` is
    // stored as 131.
    nbxStoreLE32(from + 1, static_cast<u32>(target - (from + 5)));
}

}  // namespace ULCZerova2JIT
