// A context shell for tests: its stack is a buffer object in heap 7 whose
// script offsets end at 16 MiB, growing downwards (doubling up to a limit)
// when the shell is asked to extend it.
#pragma once

#include <initializer_list>

#include "vm/object/buffer_object.h"
#include "vm/processor/context_shell.h"
#include "vm/tests/support/test_machine.h"

namespace ULCZerova2::Testing {

class TestShell : public ULCZerova2Processor::ContextShell {
public:
    static constexpr u32 kStackEnd = 16u << 20;

    explicit TestShell(TestMachine& machine, u32 stackSize = 4096, u32 maxStack = 1u << 20);

    u32 ExtendStack(u32 flags) override;

    // Resets the context with SP at the top of the stack.
    void ResetContext();
    // Calls the function at a code offset of a module with arguments.
    const char16_t* Call(u32 offset, u32 module = 0, std::initializer_list<u64> args = {});
    u32 StackHandle() const { return stack_->handle; }
    BufferObject& Stack() { return *stack_; }
    u32 extensions = 0;

private:
    TestMachine& machine_;
    BufferObject* stack_;  // owned by heap 7
    u32 maxStack_;
};

}  // namespace ULCZerova2::Testing
