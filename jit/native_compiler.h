// ULCZerova2JIT::NativeCompiler: translates the bytecode of one script
// function into x86-64 code. Analyse walks the function and finds the jump
// targets; Compile drives the main assembler (the function's code, in one
// contiguous run) and the side assembler (entry stubs and exits), then
// patches an 0xFF over the opcode of every entry point and stores the entry
// stub's offset from the code arena in the native-code table, so the
// interpreter enters compiled code by itself. Compiled code gives exactly
// the interpreter's registers, memory, state bits and IP: what it does not
// compile inline it runs through the interpreter's own handlers, and every
// exit leaves IP where the interpreter would.
#pragma once

#include <vector>

#include "base/types.h"
#include "jit/zerova2_assembler.h"
#include "vm/disasm/decoded_instruction.h"

namespace ULCZerova2JIT {

class NativeCompiler {
public:
    struct JumpLabel {
        unsigned char* address = nullptr;    // bound machine-code address
        std::vector<unsigned char*> fixups;  // rel32 fields that jump to it
        // Past the frame host's loading: jumps from code that holds it for
        // the same bp come in here.
        unsigned char* warmAddress = nullptr;
        std::vector<unsigned char*> warmFixups;
    };
    struct JumpTarget {
        u32 position;
        JumpLabel label;
        // Inside a loop whose registers stay mapped: every way in brings them.
        bool mapped = false;
    };

    NativeCompiler() = default;
    virtual ~NativeCompiler();
    NativeCompiler(const NativeCompiler&) = delete;
    NativeCompiler& operator=(const NativeCompiler&) = delete;

    virtual void Attach(Zerova2Assembler* main, Zerova2Assembler* side);
    // The function's first byte in the running code image and in the
    // native-code table (`arenaBase` is what the table's offsets count from).
    virtual void SetFunction(unsigned char* bytecode, unsigned char* entryTable, u32 offset,
                             u32 length);
    [[nodiscard]] virtual bool Analyse();
    // Emits the function and patches it; false (nothing patched) when the
    // code buffers ran out of room. Does nothing for a rejected function.
    [[nodiscard]] virtual bool Compile();
    // Whether this instruction and the next do the same 64-bit operation on
    // an even/odd register pair (one 128-bit operation).
    virtual bool IsFusiblePair(const ULCZerova2::DecodedInstruction& first,
                               const unsigned char* bytes);

    void SetArenaBase(const unsigned char* base) { arenaBase_ = base; }
    const std::vector<JumpTarget>& Targets() const { return targets_; }
    bool Rejected() const { return rejected_; }
    bool HasBpAccesses() const { return hasBpAccesses_; }
    i32 BpLow() const { return bpLow_; }
    i32 BpHigh() const { return bpHigh_; }
    // Positions that received an entry point in the last Compile.
    const std::vector<u32>& EntryPositions() const { return entries_; }
    // Positions of the first instructions of the pairs the last Compile
    // emitted as one operation.
    const std::vector<u32>& FusedPositions() const { return fused_; }
    // Where the main code of each instruction the last Compile emitted lies
    // (kept only while SetRecordCode(true)): for profilers' code maps.
    struct InstructionCode {
        u32 position;  // in the function
        const unsigned char* start;
        u32 size;
    };
    void SetRecordCode(bool record) { recordCode_ = record; }
    const std::vector<InstructionCode>& InstructionCodes() const { return codes_; }

private:
    JumpTarget* FindTarget(u32 position);
    void AddTarget(u32 position);
    // Emits one instruction; true when the next one starts a block.
    bool EmitInstruction(u32 p, const unsigned char* bytes, u32 length);
    // Emits the instruction at p fused with the next one when they form a
    // pair the main assembler does as one operation; `advance` then covers
    // both.
    bool EmitPairAt(u32 p, const ULCZerova2::DecodedInstruction& first, u32& advance);
    // The VM registers that stay in machine registers across the jumps and
    // labels of this function's loops made only of instructions the main
    // assembler keeps in registers; marks those loops' targets mapped.
    std::vector<int> ChooseMapped();
    // Forgets what the main assembler cached of the registers `b` writes.
    void ForgetWritten(const unsigned char* b);
    // A jump (conditional when `reg` >= 0) to the instruction pointer `target`.
    void EmitJumpTo(u32 ip, u32 target, bool backward, int reg, bool whenSet);

    Zerova2Assembler* main_ = nullptr;
    Zerova2Assembler* side_ = nullptr;
    unsigned char* bytecode_ = nullptr;
    unsigned char* entryTable_ = nullptr;
    const unsigned char* arenaBase_ = nullptr;
    u32 offset_ = 0;
    u32 length_ = 0;
    std::vector<JumpTarget> targets_;  // sorted by position
    std::vector<bool> starts_;         // instruction starts
    std::vector<u32> entries_;
    std::vector<u32> fused_;
    std::vector<InstructionCode> codes_;
    bool recordCode_ = false;
    bool hasBpAccesses_ = false;
    i32 bpLow_ = 0;
    i32 bpHigh_ = 0;
    bool rejected_ = false;
};

}  // namespace ULCZerova2JIT
