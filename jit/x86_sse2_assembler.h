// ULCZerova2JIT::X86SSE2Assembler: the generic x86-64 assembler with the
// double operations compiled inline with SSE2 instead of helper calls:
// arithmetic, comparisons (NaN-correct predicates: greater and greater-or-
// equal swap the operands and test less / less-or-equal), conversions
// (CVTSD2SI / CVTSI2SD, which round to nearest even and give the
// interpreter's indefinite value out of range) and negation, and the packed
// integer operations of groups 0xE2 and 0xE3 (adds, subtracts, compares,
// multiplies, unpacks, packs, shifts, the word shuffle) as one SSE2
// instruction on the register's 64 bits.
//
// The register cache: the double operations keep their VM registers in
// XMM3-XMM11 (the low lane, the register's 64 bits) across a run of them
// and of moves and immediate loads (which work in XMM form on registers
// already cached or read by the next instruction's double operation, in
// the context on the others, so integer code keeps to the general
// registers); the values go back to the context (dirty ones only) before
// any other instruction, exit, jump or label, and are forgotten after any
// other instruction (it may call routines, which keep no XMM register).
// XMM0-XMM2 are scratch.
#pragma once

#include "jit/x86_generic_assembler.h"

namespace ULCZerova2JIT {

class X86SSE2Assembler : public X86GenericAssembler {
public:
    using X86GenericAssembler::X86GenericAssembler;

    void ConvertFloatToInt(int d, int s) override;
    void ConvertIntToFloat(int d, int s) override;
    void AddFloat(int d, int s) override;
    void SubtractFloat(int d, int s) override;
    void MultiplyFloat(int d, int s) override;
    void DivideFloat(int d, int s) override;
    void CompareFloat(int which, int d, int s) override;
    bool Extended(int group, int sub, int d, int s, u8 immediate) override;

    void BeginInstruction(u8 opcode, u32 ip, const unsigned char* next) override;
    void EndInstruction() override;
    void Flush() override;
    void ResetCache() override;
    void ForgetRegister(int n) override;
    void Move(int d, int s) override;
    void LoadImmediate(int d, u64 value) override;
    void NegateFloat(int d) override;
    bool EmitPair(const unsigned char* first, const unsigned char* second) override;

private:
    struct CachedValue {
        int reg = -1;  // the VM register held, -1 for none
        bool dirty = false;
        u32 used = 0;
    };
    static constexpr int kCacheFirst = 3;  // XMM3 ...
    static constexpr int kCacheCount = 9;  // ... XMM11
    // The XMM register holding r[n], loaded when not cached; `avoid` is an
    // XMM register the instruction holds already (never evicted).
    int Get(int n, int avoid = -1);
    // The XMM register that receives a new value of r[n] (dirty).
    int Claim(int n, int avoid = -1);
    int Take(int avoid);
    int Find(int n) const;  // the cache entry holding r[n], or -1
    void Drop();
    // r[d] = r[d] op r[s] on the cache (66 0F op, or F2 0F op for doubles).
    void CachedForm(u8 prefix, u8 op, int d, int s);

    CachedValue cache_[kCacheCount];
    u32 clock_ = 0;
    bool onCache_ = false;  // the instruction being emitted works on the cache

    // Inline forms of the extended groups; false (nothing emitted) for a
    // sub-code without one. `pair`: the fused form on r[d], r[d + 1].
    bool PackedForm(int sub, int d, int s, bool pair = false);
    bool PackedImmediateForm(int sub, int d, int s, u8 immediate, bool pair = false);
    bool DoubleFunctionForm(int sub, int d, int s);
    bool FloatForm(int sub, int d, int s);
    bool PairMaskForm(int sub, int d, int s, u8 k);
    bool EmitMemoryPair(const unsigned char* first, const unsigned char* second);
    // Flushes the register cache; the instruction works on the context.
    void StartPair();
    // MOVUPS of the 16 bytes of r[n], r[n + 1].
    void LoadPair(int xmm, int n);
    void StorePair(int n, int xmm);
    // 1.0f in every lane (uses RAX).
    void FloatOnes(int xmm);
};

}  // namespace ULCZerova2JIT
