// Jumps, calls and returns, system calls, the stack instructions, the trap,
// no-operations and the native entry of compiled code.
#include <cstdint>
#include <cstring>

#include "vm/processor/dispatch.h"

namespace ULCZerova2Processor {

namespace {

void JumpRelative(Context* c) {
    const unsigned char* p = Fetch(c, 5);
    if (!p)
        return;
    c->SetIpOffset(c->IpOffset() + 5 + static_cast<u32>(Imm32(p + 1)));
}

void JumpRegister(Context* c) {
    const unsigned char* p = Fetch(c, 2);
    if (!p)
        return;
    JumpTo(c, c->r[p[1]]);
}

template <u64 Taken>
void ConditionalJump(Context* c) {
    const unsigned char* p = Fetch(c, 6);
    if (!p)
        return;
    const u32 next = c->IpOffset() + 6;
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
    const u64 ret = (c->ip & 0xFFFFFFFF00000000ull) | (c->IpOffset() + length);
    std::memcpy(slot, &ret, 8);
    c->SetSpOffset(sp);
    return true;
}

void CallAbsolute(Context* c) {
    const unsigned char* p = Fetch(c, 5);
    if (!p)
        return;
    const u32 target = nbxLoadLE32(p + 1);
    if (PushReturn(c, 5))
        c->SetIpOffset(target);
}

void CallRegister(Context* c) {
    const unsigned char* p = Fetch(c, 2);
    if (!p)
        return;
    const u64 target = c->r[p[1]];
    if (PushReturn(c, 2))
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
    c->SetSpOffset(c->SpOffset() + 8);
    JumpTo(c, target);
}

void SystemCallImmediate(Context* c) {
    const unsigned char* p = Fetch(c, 5);
    if (!p)
        return;
    c->nativeNumber = nbxLoadLE32(p + 1);
    Advance(c, 5);
    c->RaiseState(kStateSystemCall);
}

void SystemCallRegister(Context* c) {
    const unsigned char* p = Fetch(c, 2);
    if (!p)
        return;
    c->nativeNumber = static_cast<u32>(c->r[p[1]]);
    Advance(c, 2);
    c->RaiseState(kStateSystemCall);
}

void Push(Context* c) {
    const unsigned char* p = Fetch(c, 2);
    if (!p)
        return;
    const u32 sp = c->SpOffset() - 8;
    unsigned char* slot = StackSlot(c, sp, 8);
    if (!slot) {
        c->RaiseState(kStateStackExtension);
        return;
    }
    std::memcpy(slot, &c->r[p[1]], 8);
    c->SetSpOffset(sp);
    Advance(c, 2);
}

void Pop(Context* c) {
    const unsigned char* p = Fetch(c, 2);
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
    c->r[p[1]] = value;
    Advance(c, 2);
}

// push R, n and pop R, n: a range past r255 is no instruction.
void PushBlock(Context* c) {
    const unsigned char* p = Fetch(c, 3);
    if (!p)
        return;
    const u32 first = p[1];
    const u32 n = p[2];
    if (first + n > 256) {
        c->RaiseState(kStateIllegalInstruction);
        return;
    }
    const u32 sp = c->SpOffset() - 8 * n;
    unsigned char* slot = StackSlot(c, sp, 8 * n);
    if (!slot) {
        c->RaiseState(kStateStackExtension);
        return;
    }
    std::memcpy(slot, &c->r[first], 8 * n);
    c->SetSpOffset(sp);
    Advance(c, 3);
}

void PopBlock(Context* c) {
    const unsigned char* p = Fetch(c, 3);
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
    c->SetSpOffset(c->SpOffset() + 8 * n);
    Advance(c, 3);
}

void Hint(Context* c) {
    if (Fetch(c, 3))
        Advance(c, 3);
}

void Trap(Context* c) {
    c->RaiseState(kStateTrap);
}

void Nop(Context* c) {
    Advance(c, 1);
}

// Enters the compiled code of this instruction: the native-code table holds
// its offset from the module's code arena (0: none).
void NativeEntry(Context* c) {
    const u32 ip = c->IpOffset();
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
    reinterpret_cast<Handler>(address)(c);
}

}  // namespace

void InstallControlHandlers(Handler* table) {
    table[0xD0] = JumpRelative;
    table[0xD1] = JumpRegister;
    table[0xD2] = ConditionalJump<0>;
    table[0xD3] = ConditionalJump<1>;
    table[0xD4] = CallAbsolute;
    table[0xD5] = CallRegister;
    table[0xD6] = SystemCallImmediate;
    table[0xD7] = SystemCallRegister;
    table[0xD8] = Return;
    table[0xDC] = Push;
    table[0xDD] = Pop;
    table[0xDE] = PushBlock;
    table[0xDF] = PopBlock;
    table[0xE0] = Hint;
    table[0xFD] = Trap;
    table[0xFE] = Nop;
    table[0xFF] = NativeEntry;
}

}  // namespace ULCZerova2Processor
