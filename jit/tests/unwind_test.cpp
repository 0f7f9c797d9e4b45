// An exception thrown by a routine that compiled code calls unwinds through
// the compiled frames to the interpreter's loop, which catches it and raises
// the illegal-instruction bit (without the unwind table, Win64's function
// table or the DWARF frame entries elsewhere, the system's unwinder cannot
// pass compiled code and the process ends).
#include <gtest/gtest.h>

#include <stdexcept>

#include "jit/jit_driver.h"
#include "vm/processor/context_layout.h"
#include "vm/tests/support/program.h"

namespace {

void Throw(ULCZerova2Processor::Context*) {
    throw std::runtime_error("from a handler");
}

TEST(JitUnwind, AnExceptionUnwindsThroughCompiledCode) {
    for (ULCZerova2JIT::JitMode mode :
         {ULCZerova2JIT::JitMode::kGeneric, ULCZerova2JIT::JitMode::kSSE2}) {
        ULCZerova2::Testing::Program program(
            ".function f, 0x20\nmove r2,5\nload.64 r3,[r10+8]\nadd r2,r2,1\npush: push r2,17\n"
            "move r2,#zero\nnop\nnop\nnop\n.endfunction\n.section global\ndata: .zero 64\n",
            4096, 4096);
        ASSERT_TRUE(program.Ok()) << program.error;
        ULCZerova2JIT::SetJitMode(mode);
        ULCZerova2JIT::CompileModule(*program.module, 0, ULCZerova2JIT::kFeatureSSE2, 0);
        ULCZerova2JIT::SetJitMode(ULCZerova2JIT::JitMode::kAuto);
        ASSERT_NE(program.module->codeImage.nativeCodeArena, nullptr);
        ULCZerova2Processor::Context& c = program.Context();
        c.r[10] = u64{4} << 56;
        c.dispatch[0xDE] = &Throw;  // a push of more registers than run inline
        const u32 flags = program.RunFrom(0);
        EXPECT_NE(flags & ULCZerova2Processor::kStateIllegalInstruction, 0u);
        EXPECT_EQ(c.r[2], 6u);
        EXPECT_EQ(c.IpOffset(), program.Label("push"));
    }
}

}  // namespace
