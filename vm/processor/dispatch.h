// The program's tables that every context copies at reset, and the pieces
// of the dispatch loop the shell and the handler files share.
#pragma once

#include "base/byte_order.h"
#include "vm/processor/context_layout.h"
#include "vm/processor/instruction_table.h"

namespace ULCZerova2Processor {

const Handler* ProgramDispatchTable();
const ReadRoutine* ProgramReadRoutines();
const WriteRoutine* ProgramWriteRoutines();
LookupRoutine DefaultSegmentLookup();
LookupRoutine DefaultTranslate();

// A code segment the shell prepared: its image, native-code table and
// arena.
struct PreparedCode {
    u32 handle = 0;
    u32 length = 0;
    u32 nativeTableLength = 0;
    const unsigned char* base = nullptr;
    const unsigned char* nativeTable = nullptr;
    const unsigned char* arena = nullptr;
};

// The code segments the shell prepared in the barrier epoch the loop runs
// in: a far call or return to one of them (SP's segment still the stack
// window's) switches IP's segment inside the loop, as the shell would
// after the far jump. No barrier passes while the loop runs.
struct PreparedCodes {
    const PreparedCode* entries = nullptr;
    u32 count = 0;
};

// The dispatch loop for a context whose code segment and stack window were
// prepared after the barrier epoch `epoch` was read: when a barrier came in
// between, the loop is not run and the stop request is answered, so that
// the caller prepares the context again. `programHandlers` is what
// RunsProgramHandlers answered for the context: a caller that enters the
// loop again and again asks once.
u32 ExecuteCoreSince(Context* context, u64 epoch, bool programHandlers,
                     const PreparedCodes* prepared = nullptr);

// True when the context's handler table and memory routines are the
// program's: its loop runs the frequent instructions inline. A context
// whose table was changed (a test's counting or throwing handler, say) runs
// every instruction through it.
bool RunsProgramHandlers(const Context* context);

// The dispatch loop for a context that runs the program's own handlers
// (switching among `prepared` on far calls and returns when not null):
// the frequent instructions inline, the others through their handlers;
// the same results, state bits and IP as a loop of handler calls.
u32 RunInlineLoop(Context* context, const PreparedCodes* prepared);

// A syscall's native (number in nativeNumber, IP past the syscall) run
// from inside the dispatch loop: the context leaves the barrier's count
// around the call, as the shell's round trip would, but keeps its prepared
// segments when nothing moved them. 0: the loop goes on at IP. Otherwise
// the loop must end with the state bits raised: the system-call bit when
// the shell serves the call itself (arguments reaching past the stack
// window, no machine), the message of a failed native, whatever the native
// raised, or the far-jump bit when a barrier or the native moved IP's or
// SP's segment, so the shell prepares them again.
u32 CallNativeInLoop(Context* context);

// Handler tables filled by each handler file.
void InstallMemoryHandlers(Handler* table);
void InstallArithmeticHandlers(Handler* table);
void InstallControlHandlers(Handler* table);
void InstallGroupHandlers(Handler* table);

// ---- shared by the handler files ----

// gcc merges the forms' identical endings into one shared jump, which the
// processor then predicts for all instructions at once: keep them apart.
#if defined(__GNUC__) && !defined(__clang__)
#define NBX_SEPARATE_ENDINGS __attribute__((optimize("no-crossjumping", "no-gcse")))
#else
#define NBX_SEPARATE_ENDINGS
#endif

// The length of the instructions of an operand shape.
template <ULCZerova2::OperandShape Shape>
inline constexpr u32 kLengthOf = 1 + ULCZerova2::OperandBytes(Shape);

// The instruction's bytes when `length` bytes lie inside the code image;
// otherwise the illegal-instruction bit, IP unchanged, and null.
inline const unsigned char* Fetch(Context* c, u32 length) {
    const u32 ip = c->IpOffset();
    if (u64{ip} + length > c->codeLength) {
        c->RaiseState(kStateIllegalInstruction);
        return nullptr;
    }
    return c->codeBase + ip;
}

inline void Advance(Context* c, u32 length) {
    c->SetIpOffset(c->IpOffset() + length);
}

inline i32 Imm32(const unsigned char* p) {
    return static_cast<i32>(nbxLoadLE32(p));
}

// Host address of `bytes` at a stack offset inside the stack window
// (offset - base read unsigned), or null.
inline unsigned char* StackSlot(Context* c, u32 offset, u32 bytes) {
    const MemoryBlockInfo& w = c->stackWindow;
    const u32 relative = offset - w.base;
    if (!w.host || u64{relative} + bytes > w.length)
        return nullptr;
    return w.host + relative;
}

// Sets IP to a full address, raising the far-jump bit when the segment
// changes.
inline void JumpTo(Context* c, u64 target) {
    const u32 oldHandle = c->IpHandle();
    c->ip = target;
    if (static_cast<u32>(target >> 32) != oldHandle)
        c->RaiseState(kStateFarJump);
}

}  // namespace ULCZerova2Processor
