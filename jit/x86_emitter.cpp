/*
 * Turns instruction requests into x86-64 machine bytes, building each instruction in a small local
 * array that Finish passes to the output buffer in one piece. RM encodes forms with a memory
 * operand and RR those between registers; the named instructions go through these two, or through
 * Raw or Finish where no ModRM byte is needed. The address handed back points at the immediate or
 * jump displacement inside the written code, so a caller can change it afterwards, as PatchJump
 * does. An output buffer must be set before anything is emitted.
 */
#include "jit/x86_emitter.h"

#include "base/byte_order.h"

namespace ULCZerova2JIT::X86 {

namespace {

// The processor sign-extends one-byte immediates and displacements, so 127 fits while 200 would be
// read back as -56 and needs four bytes.
bool FitsI8(i64 v) {
    return v >= -128 && v <= 127;
}

// Writes the REX byte when needed; answers the bytes written.
int Rex(unsigned char* p, bool w, int reg, int index, int base) {
    // Bit 3 of each register number moves into REX. Loading 64 bits into R12 from [RBX] gives 0x48
    // | 4 = 0x4C. The sign of the index is tested first because -1, for no index, has bit 3 set as
    // well.
    const int r = (w ? 8 : 0) | ((reg & 8) ? 4 : 0) | ((index >= 0 && (index & 8)) ? 2 : 0) |
                  ((base & 8) ? 1 : 0);
    if (!r)
        return 0;
    *p = static_cast<unsigned char>(0x40 | r);
    return 1;
}

int Immediate(unsigned char* p, int bytes, i64 value) {
    for (int i = 0; i < bytes; ++i)
        p[i] = static_cast<unsigned char>(static_cast<u64>(value) >> (8 * i));
    return bytes;
}

}  // namespace

unsigned char* Emitter::Finish(unsigned char* bytes, int length, int immOffset) {
    unsigned char* start = out_->CurrentAddress();
    out_->Write(bytes, static_cast<u32>(length));
    return start + immOffset;
}

unsigned char* Emitter::RM(u8 prefix, bool w, std::initializer_list<u8> opcode, int reg,
                           const Mem& m, int immBytes, i64 imm) {
    unsigned char b[24];
    int n = 0;
    if (prefix)
        b[n++] = prefix;
    n += Rex(b + n, w, reg, m.index, m.base);
    for (u8 op : opcode)
        b[n++] = op;
    const int base = m.base & 7;
    // A base whose low bits are 4 (RSP, R12) needs a SIB byte even without an index; index number
    // 4 in that byte then means none.
    const bool sib = m.index >= 0 || base == 4;
    int mod;
    // Low bits 5 (RBP, R13) with mod 0 would mean something other than [base], so these bases get
    // a zero displacement byte.
    if (m.disp == 0 && base != 5)
        mod = 0;
    else if (FitsI8(m.disp))
        mod = 1;
    else
        mod = 2;
    b[n++] = static_cast<unsigned char>(mod << 6 | (reg & 7) << 3 | (sib ? 4 : base));
    if (sib) {
        const int index = m.index >= 0 ? (m.index & 7) : 4;
        b[n++] = static_cast<unsigned char>((m.index >= 0 ? m.scale : 0) << 6 | index << 3 | base);
    }
    if (mod == 1)
        b[n++] = static_cast<unsigned char>(m.disp);
    else if (mod == 2)
        n += Immediate(b + n, 4, m.disp);
    const int immAt = n;
    n += Immediate(b + n, immBytes, imm);
    return Finish(b, n, immAt);
}

unsigned char* Emitter::RR(u8 prefix, bool w, std::initializer_list<u8> opcode, int reg, int rm,
                           int immBytes, i64 imm) {
    unsigned char b[24];
    int n = 0;
    if (prefix)
        b[n++] = prefix;
    n += Rex(b + n, w, reg, -1, rm);
    for (u8 op : opcode)
        b[n++] = op;
    b[n++] = static_cast<unsigned char>(0xC0 | (reg & 7) << 3 | (rm & 7));
    const int immAt = n;
    n += Immediate(b + n, immBytes, imm);
    return Finish(b, n, immAt);
}

void Emitter::MovImm(int reg, u64 value) {
    unsigned char b[10];
    int n = 0;
    // Writing a 32-bit register clears its upper half, so values up to 0xFFFFFFFF take 5 or 6
    // bytes instead of 10.
    if (value <= 0xFFFFFFFFu) {
        if (reg & 8)
            b[n++] = 0x41;
        b[n++] = static_cast<unsigned char>(0xB8 + (reg & 7));
        n += Immediate(b + n, 4, static_cast<i64>(value));
    } else {
        b[n++] = static_cast<unsigned char>(0x48 | ((reg & 8) ? 1 : 0));
        b[n++] = static_cast<unsigned char>(0xB8 + (reg & 7));
        n += Immediate(b + n, 8, static_cast<i64>(value));
    }
    Finish(b, n, 0);
}

void Emitter::AluImm(Alu op, bool w, int reg, i32 value) {
    if (FitsI8(value))
        RR(0, w, {0x83}, op, reg, 1, value);
    else
        RR(0, w, {0x81}, op, reg, 4, value);
}

void Emitter::AluStoreImm(Alu op, bool w, const Mem& m, i32 value) {
    if (FitsI8(value))
        RM(0, w, {0x83}, op, m, 1, value);
    else
        RM(0, w, {0x81}, op, m, 4, value);
}

void Emitter::Push(int reg) {
    if (reg & 8)
        Raw({0x41, static_cast<u8>(0x50 + (reg & 7))});
    else
        Raw({static_cast<u8>(0x50 + reg)});
}

void Emitter::Pop(int reg) {
    if (reg & 8)
        Raw({0x41, static_cast<u8>(0x58 + (reg & 7))});
    else
        Raw({static_cast<u8>(0x58 + reg)});
}

void Emitter::CallAbsolute(const void* target) {
    MovImm(RAX, reinterpret_cast<u64>(target));
    CallReg(RAX);
}

unsigned char* Emitter::Jmp(const void* target) {
    unsigned char b[5] = {0xE9, 0, 0, 0, 0};
    unsigned char* field = Finish(b, 5, 1);
    if (target)
        PatchJump(field, target);
    return field;
}

unsigned char* Emitter::Jcc(Cond c, const void* target) {
    unsigned char b[6] = {0x0F, static_cast<unsigned char>(0x80 + c), 0, 0, 0, 0};
    unsigned char* field = Finish(b, 6, 2);
    if (target)
        PatchJump(field, target);
    return field;
}

// The processor counts from the end of the 4-byte field, which is also the end of the jump. The
// difference is cut to 32 bits, so the target must lie within 2 GB of it.
void Emitter::PatchJump(unsigned char* field, const void* target) {
    const auto to = reinterpret_cast<std::intptr_t>(target);
    const auto from = reinterpret_cast<std::intptr_t>(field) + 4;
    nbxStoreLE32(field, static_cast<u32>(to - from));
}

void Emitter::Raw(std::initializer_list<u8> bytes) {
    unsigned char b[16];
    int n = 0;
    for (u8 x : bytes)
        b[n++] = x;
    Finish(b, n, 0);
}

}  // namespace ULCZerova2JIT::X86
