// Loads and stores: the general forms through the read and write routines
// (any segment, through the caches) and the frame forms on the stack
// window.
#include "vm/processor/dispatch.h"
#include "vm/processor/operand_types.h"

namespace ULCZerova2Processor {

namespace {

// Address of the general forms: r[base] + (r[index] << s) + sx(disp).
inline u64 BaseOf(const Context* c, u8 m) {
    return c->r[(m >> 3) & 15];
}
inline u64 IndexOf(const Context* c, u8 m, u8 x) {
    const u32 s = ((m >> 7) << 1) | (x >> 7);
    return c->r[x & 0x7F] << s;
}

inline u64 Read(Context* c, u8 m, u64 address) {
    return c->readRoutines[m & 7](c, static_cast<u32>(address), static_cast<u32>(address >> 32));
}
inline void Write(Context* c, u8 m, u64 address, u64 value) {
    c->writeRoutines[m & 7](c, static_cast<u32>(address), static_cast<u32>(address >> 32), value);
}

void Load80(Context* c) {
    const unsigned char* p = Fetch(c, 3);
    if (!p)
        return;
    c->r[p[2]] = Read(c, p[1], BaseOf(c, p[1]));
    Advance(c, 3);
}

void Load81(Context* c) {
    const unsigned char* p = Fetch(c, 7);
    if (!p)
        return;
    c->r[p[2]] = Read(c, p[1], BaseOf(c, p[1]) + static_cast<u64>(i64{Imm32(p + 3)}));
    Advance(c, 7);
}

void Load82(Context* c) {
    const unsigned char* p = Fetch(c, 4);
    if (!p)
        return;
    c->r[p[3]] = Read(c, p[1], BaseOf(c, p[1]) + IndexOf(c, p[1], p[2]));
    Advance(c, 4);
}

void Load83(Context* c) {
    const unsigned char* p = Fetch(c, 8);
    if (!p)
        return;
    c->r[p[3]] = Read(c, p[1], BaseOf(c, p[1]) + IndexOf(c, p[1], p[2]) +
                                   static_cast<u64>(i64{Imm32(p + 4)}));
    Advance(c, 8);
}

void Store84(Context* c) {
    const unsigned char* p = Fetch(c, 3);
    if (!p)
        return;
    Write(c, p[1], BaseOf(c, p[1]), c->r[p[2]]);
    Advance(c, 3);
}

void Store85(Context* c) {
    const unsigned char* p = Fetch(c, 7);
    if (!p)
        return;
    Write(c, p[1], BaseOf(c, p[1]) + static_cast<u64>(i64{Imm32(p + 3)}), c->r[p[2]]);
    Advance(c, 7);
}

void Store86(Context* c) {
    const unsigned char* p = Fetch(c, 4);
    if (!p)
        return;
    Write(c, p[1], BaseOf(c, p[1]) + IndexOf(c, p[1], p[2]), c->r[p[3]]);
    Advance(c, 4);
}

void Store87(Context* c) {
    const unsigned char* p = Fetch(c, 8);
    if (!p)
        return;
    Write(c, p[1],
          BaseOf(c, p[1]) + IndexOf(c, p[1], p[2]) + static_cast<u64>(i64{Imm32(p + 4)}),
          c->r[p[3]]);
    Advance(c, 8);
}

// Frame forms: a 32-bit offset from bp on the stack window; the offset
// minus the window's base must be non-negative and leave room for the
// operand.
inline unsigned char* FrameOperand(Context* c, u32 offset, u8 m) {
    const MemoryBlockInfo& w = c->stackWindow;
    if (!w.host || !ULCZerova2::BlockHolds(w, offset, kTypeSize[m & 7]))
        return nullptr;
    return w.host + (offset - w.base);
}

inline u32 Bp(const Context* c) {
    return static_cast<u32>(c->r[kRegBp]);
}

void Load88(Context* c) {
    const unsigned char* p = Fetch(c, 7);
    if (!p)
        return;
    unsigned char* slot = FrameOperand(c, Bp(c) + static_cast<u32>(Imm32(p + 3)), p[1]);
    if (!slot) {
        c->RaiseState(kStateReadFault);
        return;
    }
    c->r[p[2]] = LoadOperand(slot, p[1] & 7);
    Advance(c, 7);
}

void Load89(Context* c) {
    const unsigned char* p = Fetch(c, 8);
    if (!p)
        return;
    const u32 index = static_cast<u32>(c->r[p[2]]) << (p[1] >> 5);
    unsigned char* slot = FrameOperand(c, Bp(c) + index + static_cast<u32>(Imm32(p + 4)), p[1]);
    if (!slot) {
        c->RaiseState(kStateReadFault);
        return;
    }
    c->r[p[3]] = LoadOperand(slot, p[1] & 7);
    Advance(c, 8);
}

void Store8A(Context* c) {
    const unsigned char* p = Fetch(c, 7);
    if (!p)
        return;
    unsigned char* slot = FrameOperand(c, Bp(c) + static_cast<u32>(Imm32(p + 3)), p[1]);
    if (!slot) {
        c->RaiseState(kStateWriteFault);
        return;
    }
    StoreOperand(slot, p[1] & 7, c->r[p[2]]);
    Advance(c, 7);
}

void Store8B(Context* c) {
    const unsigned char* p = Fetch(c, 8);
    if (!p)
        return;
    const u32 index = static_cast<u32>(c->r[p[2]]) << (p[1] >> 5);
    unsigned char* slot = FrameOperand(c, Bp(c) + index + static_cast<u32>(Imm32(p + 4)), p[1]);
    if (!slot) {
        c->RaiseState(kStateWriteFault);
        return;
    }
    StoreOperand(slot, p[1] & 7, c->r[p[3]]);
    Advance(c, 8);
}

}  // namespace

void InstallMemoryHandlers(Handler* table) {
    table[0x80] = Load80;
    table[0x81] = Load81;
    table[0x82] = Load82;
    table[0x83] = Load83;
    table[0x84] = Store84;
    table[0x85] = Store85;
    table[0x86] = Store86;
    table[0x87] = Store87;
    table[0x88] = Load88;
    table[0x89] = Load89;
    table[0x8A] = Store8A;
    table[0x8B] = Store8B;
}

}  // namespace ULCZerova2Processor
