// Jumps, calls and returns, system calls, the stack instructions, the trap,
// no-operations and the native entry of compiled code.
#include <cstdint>
#include <cstring>

#include "vm/processor/dispatch.h"

namespace ULCZerova2Processor {

namespace {

// Moves IP and SP for jumps, calls, returns, pushes and pops, and hands control to natives and
// compiled code. Branches set IP themselves, while the straight-line handlers end in Advance.
// Stack words are reached through StackSlot, whose null becomes a stack-extension bit for a push
// and a read fault for a pop, raised before SP or IP changes so that the instruction can run
// again. Calls share PushReturn, whose word Return later takes back as a full 64-bit target.
void JumpRelative(Context* c) {
    constexpr u32 kBytes = kLengthOf<ULCZerova2::OperandShape::kRel32>;
    const unsigned char* p = Fetch(c, kBytes);
    if (!p)
        return;
    // The displacement counts from the next instruction and the sum wraps at 2^32: with a length
    // of 5, a displacement of -5 jumps to itself.
    c->SetIpOffset(c->IpOffset() + kBytes + static_cast<u32>(Imm32(p + 1)));
}

void JumpRegister(Context* c) {
    constexpr u32 kBytes = kLengthOf<ULCZerova2::OperandShape::kRegister>;
    const unsigned char* p = Fetch(c, kBytes);
    if (!p)
        return;
    // The register holds a whole 64-bit address, segment half included, unlike the 32-bit offsets
    // of the other jumps.
    JumpTo(c, c->r[p[1]]);
}

// Only bit 0 of the register decides, so 2 counts as clear and an all-ones comparison result as
// set.
template <u64 Taken>
void ConditionalJump(Context* c) {
    constexpr u32 kBytes = kLengthOf<ULCZerova2::OperandShape::kRegisterRel32>;
    const unsigned char* p = Fetch(c, kBytes);
    if (!p)
        return;
    const u32 next = c->IpOffset() + kBytes;
    c->SetIpOffset((c->r[p[1]] & 1) == Taken ? next + static_cast<u32>(Imm32(p + 2)) : next);
}

// Pushes the return address; false (stack extension, nothing changed)
// when the window has no room below SP.
bool PushReturn(Context* c, u32 length) {
    const u32 sp = c->SpOffset() - 8;
    unsigned char* slot = StackSlot(c, sp, 8);
    if (!slot) {
        c->RaiseState(kStateStackExtension);
        return false;
    }
    // The return address keeps IP's segment half, so a return can cross back after a call into
    // another segment: IP 0x300000010 with length 5 gives 0x300000015.
    const u64 ret = (c->ip & 0xFFFFFFFF00000000ull) | (c->IpOffset() + length);
    std::memcpy(slot, &ret, 8);
    c->SetSpOffset(sp);
    return true;
}

void CallAbsolute(Context* c) {
    constexpr u32 kBytes = kLengthOf<ULCZerova2::OperandShape::kAbs32>;
    const unsigned char* p = Fetch(c, kBytes);
    if (!p)
        return;
    // The operand is an absolute offset in the current segment, not a displacement.
    const u32 target = nbxLoadLE32(p + 1);
    if (PushReturn(c, kBytes))
        c->SetIpOffset(target);
}

void CallRegister(Context* c) {
    constexpr u32 kBytes = kLengthOf<ULCZerova2::OperandShape::kRegister>;
    const unsigned char* p = Fetch(c, kBytes);
    if (!p)
        return;
    // The target is read before the push, since PushReturn lowers SP and the register named may be
    // SP itself.
    const u64 target = c->r[p[1]];
    if (PushReturn(c, kBytes))
        JumpTo(c, target);
}

void Return(Context* c) {
    unsigned char* slot = StackSlot(c, c->SpOffset(), 8);
    if (!slot) {
        c->RaiseState(kStateReadFault);
        return;
    }
    u64 target;
    std::memcpy(&target, slot, 8);
    // SP gives up the word before the jump, so code at the target starts with the return address
    // already popped.
    c->SetSpOffset(c->SpOffset() + 8);
    JumpTo(c, target);
}

// The native of a syscall: here when the context runs natives inside the
// loop, else by the shell once the loop has stopped for the bit.
void RequestNative(Context* c) {
    if (c->nativesInLoop)
        (void)CallNativeInLoop(c);
    else
        c->RaiseState(kStateSystemCall);
}

void SystemCallImmediate(Context* c) {
    constexpr u32 kBytes = kLengthOf<ULCZerova2::OperandShape::kNativeNumber>;
    const unsigned char* p = Fetch(c, kBytes);
    if (!p)
        return;
    c->nativeNumber = nbxLoadLE32(p + 1);
    // The number is stored and IP moved past the instruction before the request, so execution
    // resumes after the syscall whether the native runs here or once the loop has stopped.
    Advance(c, kBytes);
    RequestNative(c);
}

void SystemCallRegister(Context* c) {
    constexpr u32 kBytes = kLengthOf<ULCZerova2::OperandShape::kRegister>;
    const unsigned char* p = Fetch(c, kBytes);
    if (!p)
        return;
    // Only the low 32 bits of the register select the native.
    c->nativeNumber = static_cast<u32>(c->r[p[1]]);
    Advance(c, kBytes);
    RequestNative(c);
}

void Push(Context* c) {
    constexpr u32 kBytes = kLengthOf<ULCZerova2::OperandShape::kRegister>;
    const unsigned char* p = Fetch(c, kBytes);
    if (!p)
        return;
    const u32 sp = c->SpOffset() - 8;
    unsigned char* slot = StackSlot(c, sp, 8);
    if (!slot) {
        c->RaiseState(kStateStackExtension);
        return;
    }
    // The value is stored before SP moves, so pushing SP stores its old value.
    std::memcpy(slot, &c->r[p[1]], 8);
    c->SetSpOffset(sp);
    Advance(c, kBytes);
}

void Pop(Context* c) {
    constexpr u32 kBytes = kLengthOf<ULCZerova2::OperandShape::kRegister>;
    const unsigned char* p = Fetch(c, kBytes);
    if (!p)
        return;
    unsigned char* slot = StackSlot(c, c->SpOffset(), 8);
    if (!slot) {
        c->RaiseState(kStateReadFault);
        return;
    }
    u64 value;
    std::memcpy(&value, slot, 8);
    c->SetSpOffset(c->SpOffset() + 8);
    // Written after SP is raised, so popping into SP leaves the loaded word there, not the
    // incremented offset.
    c->r[p[1]] = value;
    Advance(c, kBytes);
}

// push R, n and pop R, n: a range past r255 is no instruction.
void PushBlock(Context* c) {
    constexpr u32 kBytes = kLengthOf<ULCZerova2::OperandShape::kRegisterCount>;
    const unsigned char* p = Fetch(c, kBytes);
    if (!p)
        return;
    const u32 first = p[1];
    const u32 n = p[2];
    // first = 254 with n = 2 ends exactly at r255 and passes; first = 255 with n = 2 does not.
    if (first + n > 256) {
        c->RaiseState(kStateIllegalInstruction);
        return;
    }
    // The registers go down as one block with the lowest number at the lowest address: two
    // registers pushed at SP 0x100 land at 0xF0 and 0xF8. PopBlock relies on this layout.
    const u32 sp = c->SpOffset() - 8 * n;
    unsigned char* slot = StackSlot(c, sp, 8 * n);
    if (!slot) {
        c->RaiseState(kStateStackExtension);
        return;
    }
    std::memcpy(slot, &c->r[first], 8 * n);
    c->SetSpOffset(sp);
    Advance(c, kBytes);
}

void PopBlock(Context* c) {
    constexpr u32 kBytes = kLengthOf<ULCZerova2::OperandShape::kRegisterCount>;
    const unsigned char* p = Fetch(c, kBytes);
    if (!p)
        return;
    const u32 first = p[1];
    const u32 n = p[2];
    if (first + n > 256) {
        c->RaiseState(kStateIllegalInstruction);
        return;
    }
    unsigned char* slot = StackSlot(c, c->SpOffset(), 8 * n);
    if (!slot) {
        c->RaiseState(kStateReadFault);
        return;
    }
    std::memmove(&c->r[first], slot, 8 * n);
    // SP is read again after the copy: when the range includes SP, 8 * n is added to the offset
    // just loaded. Single Pop differs, as there the loaded word stands unchanged.
    c->SetSpOffset(c->SpOffset() + 8 * n);
    Advance(c, kBytes);
}

// Has no effect beyond skipping its bytes, but still fetches them so that a hint cut off by the
// end of the code is not stepped over.
void Hint(Context* c) {
    constexpr u32 kBytes = kLengthOf<ULCZerova2::OperandShape::kSubRegister>;
    if (Fetch(c, kBytes))
        Advance(c, kBytes);
}

// IP stays on the trap, so whoever handles the bit sees the address of the instruction itself.
void Trap(Context* c) {
    c->RaiseState(kStateTrap);
}

void Nop(Context* c) {
    constexpr u32 kBytes = kLengthOf<ULCZerova2::OperandShape::kNone>;
    Advance(c, kBytes);
}

// Enters the compiled code of this instruction: the native-code table holds
// its offset from the module's code arena (0: none).
void NativeEntry(Context* c) {
    const u32 ip = c->IpOffset();
    // The table is indexed by the byte offset of the instruction and the entry takes 4 bytes: IP
    // 16 reads bytes 16 to 19. The sum is made in 64 bits so that an IP near 2^32 cannot wrap past
    // the length check.
    if (!c->nativeTable || !c->codeArena || u64{ip} + 4 > c->nativeTableLength) {
        c->RaiseState(kStateIllegalInstruction);
        return;
    }
    const u32 entry = nbxLoadLE32(c->nativeTable + ip);
    if (entry == 0) {
        c->RaiseState(kStateIllegalInstruction);
        return;
    }
    const auto address = reinterpret_cast<std::uintptr_t>(c->codeArena) + entry;
    // The compiled code is called with a handler's signature. Nothing here advances IP, so moving
    // it is left to that code.
    reinterpret_cast<Handler>(address)(c);
}

}  // namespace

// The template argument is the value of bit 0 that takes the jump: 0 for kJumpIfClear, 1 for
// kJumpIfSet.
void InstallControlHandlers(Handler* table) {
    namespace Op = ULCZerova2::Op;
    table[Op::kJump] = JumpRelative;
    table[Op::kJumpRegister] = JumpRegister;
    table[Op::kJumpIfClear] = ConditionalJump<0>;
    table[Op::kJumpIfSet] = ConditionalJump<1>;
    table[Op::kCall] = CallAbsolute;
    table[Op::kCallRegister] = CallRegister;
    table[Op::kSyscall] = SystemCallImmediate;
    table[Op::kSyscallRegister] = SystemCallRegister;
    table[Op::kRet] = Return;
    table[Op::kPush] = Push;
    table[Op::kPop] = Pop;
    table[Op::kPushRange] = PushBlock;
    table[Op::kPopRange] = PopBlock;
    table[Op::kHintGroup] = Hint;
    table[Op::kTrap] = Trap;
    table[Op::kNop] = Nop;
    table[Op::kNativeEntry] = NativeEntry;
}

}  // namespace ULCZerova2Processor
