/*
 * Gives a test a context with a stack of its own and lets that stack grow on demand. The
 * constructor allocates the buffer, registers it in heap 7 to obtain a handle, and only then
 * resets the context, whose stack pointer is built from that handle. ExtendStack doubles the
 * buffer until the limit is reached.
 */
#include "vm/tests/support/test_shell.h"

#include <cstring>
#include <vector>

#include "vm/processor/exclusive.h"

namespace ULCZerova2::Testing {

using namespace ULCZerova2Processor;

TestShell::TestShell(TestMachine& machine, u32 stackSize, u32 maxStack)
    : machine_(machine), stack_(new BufferObject), maxStack_(maxStack) {
    (void)stack_->Allocate(stackSize, kStackEnd - stackSize);
    std::memset(stack_->data, 0, stackSize);
    machine.NewReference(stack_, 1);
    context.machine = &machine;
    ResetContext();
}

void TestShell::ResetContext() {
    context.Reset(u64{stack_->handle} << 32 | kStackEnd);
}

u32 TestShell::ExtendStack(u32 flags) {
    context.ClearState(kStateStackExtension);
    const u32 oldSize = stack_->size;
    // Exceeding the limit raises an overflow instead; the old stack stays as it is.
    if (oldSize * 2 > maxStack_) {
        context.RaiseState(kStateStackOverflow);
        return flags | kStateStackOverflow;
    }
    const u32 newSize = oldSize * 2;
    EnterExclusive();
    machine_.EnterLock();
    // The contents move to the upper end, so script addresses stay valid. Growing from 4096 to
    // 8192 lowers the base by 4096 and moves the old bytes up by 4096 in the buffer.
    std::vector<unsigned char> old(stack_->data, stack_->data + oldSize);
    const bool grown = stack_->Resize(newSize, kStackEnd - newSize) == 0;
    if (grown) {
        std::memset(stack_->data, 0, newSize - oldSize);
        std::memcpy(stack_->data + (newSize - oldSize), old.data(), oldSize);
    }
    machine_.LeaveLock();
    LeaveExclusive();
    if (!grown) {
        context.RaiseState(kStateStackOverflow);
        return flags | kStateStackOverflow;
    }
    ++extensions;
    return flags & ~u32{kStateStackExtension};
}

const char16_t* TestShell::Call(u32 offset, u32 module, std::initializer_list<u64> args) {
    return CallFunction(offset, kCodeHandle | module, args.begin(), static_cast<int>(args.size()));
}

}  // namespace ULCZerova2::Testing
