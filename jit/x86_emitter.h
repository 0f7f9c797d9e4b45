// The x86-64 instruction encoder the assemblers write with: each call
// encodes one whole instruction and hands it to the output buffer in one
// Write, so a block change never splits an instruction. Memory operands are
// [base + index << scale + disp]; jumps and calls are the 32-bit relative
// forms, and answer the address of their displacement for patching.
#pragma once

#include <initializer_list>

#include "base/types.h"
#include "jit/code_buffer.h"

namespace ULCZerova2JIT::X86 {

enum Reg : int {
    RAX = 0,
    RCX,
    RDX,
    RBX,
    RSP,
    RBP,
    RSI,
    RDI,
    R8,
    R9,
    R10,
    R11,
    R12,
    R13,
    R14,
    R15,
};

// Condition codes of Jcc and SETcc.
enum Cond : int {
    kO = 0,
    kNO,
    kB,
    kAE,
    kE,
    kNE,
    kBE,
    kA,
    kS,
    kNS,
    kP,
    kNP,
    kL,
    kGE,
    kLE,
    kG,
};

// The group-1 arithmetic operations (ADD ... CMP), in their opcode order.
enum Alu : int { kAdd = 0, kOr, kAdc, kSbb, kAnd, kSub, kXor, kCmp };
// Shift operations: the ModRM reg field of C1 / D3.
enum Shift : int { kShl = 4, kShr = 5, kSar = 7 };
// Group-3 operations: the ModRM reg field of F7.
enum Unary : int { kNot = 2, kNeg = 3, kMul = 4, kDiv = 6, kIdiv = 7 };

struct Mem {
    int base;
    i32 disp = 0;
    int index = -1;
    int scale = 0;  // shift 0-3
};

class Emitter {
public:
    explicit Emitter(CodeBuffer* out = nullptr) : out_(out) {}
    void SetOutput(CodeBuffer* out) { out_ = out; }
    CodeBuffer* Output() const { return out_; }
    unsigned char* Here() { return out_->CurrentAddress(); }

    // The general form: [legacy prefix] [REX] opcode ModRM [SIB] [disp] [imm].
    // `prefix` 0 for none. Answers the address of the first immediate byte.
    unsigned char* RM(u8 prefix, bool w, std::initializer_list<u8> opcode, int reg, const Mem& m,
                      int immBytes = 0, i64 imm = 0);
    unsigned char* RR(u8 prefix, bool w, std::initializer_list<u8> opcode, int reg, int rm,
                      int immBytes = 0, i64 imm = 0);

    void MovLoad(bool w, int reg, const Mem& m) { RM(0, w, {0x8B}, reg, m); }
    void MovStore(bool w, const Mem& m, int reg) { RM(0, w, {0x89}, reg, m); }
    void MovStore16(const Mem& m, int reg) { RM(0x66, false, {0x89}, reg, m); }
    void MovStore8(const Mem& m, int reg) { RM(0, false, {0x88}, reg, m); }  // AL..BL
    void MovRR(bool w, int dst, int src) { RR(0, w, {0x89}, src, dst); }
    void MovImm(int reg, u64 value);
    void MovStoreImm(bool w, const Mem& m, i32 value) { RM(0, w, {0xC7}, 0, m, 4, value); }
    void Movzx8(int reg, const Mem& m) { RM(0, false, {0x0F, 0xB6}, reg, m); }
    void Movzx16(int reg, const Mem& m) { RM(0, false, {0x0F, 0xB7}, reg, m); }
    void Movsx8(int reg, const Mem& m) { RM(0, true, {0x0F, 0xBE}, reg, m); }
    void Movsx16(int reg, const Mem& m) { RM(0, true, {0x0F, 0xBF}, reg, m); }
    void Movsxd(int reg, const Mem& m) { RM(0, true, {0x63}, reg, m); }
    void MovsxdRR(int dst, int src) { RR(0, true, {0x63}, dst, src); }
    void Lea(int reg, const Mem& m) { RM(0, true, {0x8D}, reg, m); }

    void AluLoad(Alu op, bool w, int reg, const Mem& m) {
        RM(0, w, {static_cast<u8>(op * 8 + 3)}, reg, m);
    }
    void AluRR(Alu op, bool w, int dst, int src) {
        RR(0, w, {static_cast<u8>(op * 8 + 3)}, dst, src);
    }
    void AluImm(Alu op, bool w, int reg, i32 value);
    void AluStoreImm(Alu op, bool w, const Mem& m, i32 value);
    void LockOr(const Mem& m, i32 value) { RM(0xF0, false, {0x81}, kOr, m, 4, value); }

    void ShiftImm(Shift op, bool w, int reg, u8 count) { RR(0, w, {0xC1}, op, reg, 1, count); }
    void ShiftCl(Shift op, bool w, int reg) { RR(0, w, {0xD3}, op, reg); }
    void Group3(Unary op, bool w, int reg) { RR(0, w, {0xF7}, op, reg); }
    void Imul(int dst, int src) { RR(0, true, {0x0F, 0xAF}, dst, src); }
    void ImulImm(int dst, int src, i32 value) { RR(0, true, {0x69}, dst, src, 4, value); }
    void Cqo() { Raw({0x48, 0x99}); }
    void Setcc(Cond c, int reg) { RR(0, false, {0x0F, static_cast<u8>(0x90 + c)}, 0, reg); }
    void TestRR(bool w, int a, int b) { RR(0, w, {0x85}, b, a); }
    void TestImm(bool w, int reg, i32 value) { RR(0, w, {0xF7}, 0, reg, 4, value); }

    void Push(int reg);
    void Pop(int reg);
    void Ret() { Raw({0xC3}); }
    void CallReg(int reg) { RR(0, false, {0xFF}, 2, reg); }
    // MOV RAX, target; CALL RAX: routines may lie anywhere.
    void CallAbsolute(const void* target);

    // Jumps: answer the address of the 32-bit displacement; a null target
    // leaves it to PatchJump.
    unsigned char* Jmp(const void* target);
    unsigned char* Jcc(Cond c, const void* target);
    static void PatchJump(unsigned char* field, const void* target);

    // SSE2: xmm registers are numbers 0-15.
    void Sse(u8 prefix, u8 op, int xmm, const Mem& m, bool w = false) {
        RM(prefix, w, {0x0F, op}, xmm, m);
    }
    void SseRR(u8 prefix, u8 op, int xmm, int rm, bool w = false) {
        RR(prefix, w, {0x0F, op}, xmm, rm);
    }
    void Cmpsd(int xmm, int rm, u8 predicate) {
        RR(0xF2, false, {0x0F, 0xC2}, xmm, rm, 1, predicate);
    }
    void MovqToXmm(int xmm, int gpr) { RR(0x66, true, {0x0F, 0x6E}, xmm, gpr); }
    void MovqFromXmm(int gpr, int xmm) { RR(0x66, true, {0x0F, 0x7E}, xmm, gpr); }

    void Raw(std::initializer_list<u8> bytes);

private:
    unsigned char* Finish(unsigned char* bytes, int length, int immOffset);
    CodeBuffer* out_;
};

}  // namespace ULCZerova2JIT::X86
