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

// The general forms 0x80-0x87: M, [X,] the register, [disp32]. A faulting
// load still writes 0 (the routine's answer) and IP moves on.
template <bool Store, bool Indexed, bool HasDisp>
void General(Context* c) {
    using S = ULCZerova2::OperandShape;
    constexpr u32 kLength = kLengthOf < Indexed ? (HasDisp ? S::kMemoryIndexDisp : S::kMemoryIndex)
                                                : (HasDisp ? S::kMemoryDisp : S::kMemory) > ;
    const unsigned char* p = Fetch(c, kLength);
    if (!p)
        return;
    const u8 m = p[1];
    u64 address = BaseOf(c, m);
    if constexpr (Indexed)
        address += IndexOf(c, m, p[2]);
    if constexpr (HasDisp)
        address += static_cast<u64>(i64{Imm32(p + (Indexed ? 4 : 3))});
    const u8 reg = p[Indexed ? 3 : 2];
    if constexpr (Store)
        Write(c, m, address, c->r[reg]);
    else
        c->r[reg] = Read(c, m, address);
    Advance(c, kLength);
}

// Frame forms: a 32-bit offset from bp on the stack window; the offset
// minus the window's base must be non-negative and leave room for the
// operand. A fault writes no register and leaves IP on the instruction.
inline unsigned char* FrameOperand(Context* c, u32 offset, u8 m) {
    const MemoryBlockInfo& w = c->stackWindow;
    if (!w.host || !ULCZerova2::BlockHolds(w, offset, kTypeSize[m & 7]))
        return nullptr;
    return w.host + (offset - w.base);
}

template <bool Store, bool Indexed>
void Frame(Context* c) {
    using S = ULCZerova2::OperandShape;
    constexpr u32 kLength = kLengthOf < Indexed ? S::kFrameIndex : S::kFrame > ;
    const unsigned char* p = Fetch(c, kLength);
    if (!p)
        return;
    const u8 m = p[1];
    u32 offset = static_cast<u32>(c->r[kRegBp]) + static_cast<u32>(Imm32(p + kLength - 4));
    if constexpr (Indexed)
        offset += static_cast<u32>(c->r[p[2]]) << (m >> 5);
    unsigned char* slot = FrameOperand(c, offset, m);
    if (!slot) {
        c->RaiseState(Store ? kStateWriteFault : kStateReadFault);
        return;
    }
    const u8 reg = p[Indexed ? 3 : 2];
    if constexpr (Store)
        StoreOperand(slot, m & 7, c->r[reg]);
    else
        c->r[reg] = LoadOperand(slot, m & 7);
    Advance(c, kLength);
}

}  // namespace

void InstallMemoryHandlers(Handler* table) {
    namespace Op = ULCZerova2::Op;
    table[Op::kLoad] = General<false, false, false>;
    table[Op::kLoadDisp] = General<false, false, true>;
    table[Op::kLoadIndex] = General<false, true, false>;
    table[Op::kLoadIndexDisp] = General<false, true, true>;
    table[Op::kStore] = General<true, false, false>;
    table[Op::kStoreDisp] = General<true, false, true>;
    table[Op::kStoreIndex] = General<true, true, false>;
    table[Op::kStoreIndexDisp] = General<true, true, true>;
    table[Op::kLoadFrame] = Frame<false, false>;
    table[Op::kLoadFrameIndex] = Frame<false, true>;
    table[Op::kStoreFrame] = Frame<true, false>;
    table[Op::kStoreFrameIndex] = Frame<true, true>;
}

}  // namespace ULCZerova2Processor
