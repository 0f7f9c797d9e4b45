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
// The register cache keeps VM registers in XMM3-XMM11 across a run of the
// instructions compiled on it (double operations, moves and immediate loads
// of cached registers, the inline forms of the extended groups, fused
// pairs). An entry holds one register in its low lane (representation 0 or
// 1: an integer or a double; the high lane means nothing) or an even
// register n and n + 1 in its two lanes (2: two integers, 3: two doubles,
// 4: four floats). A register lives in one entry at most: an operation that
// needs a held register in the other shape splits a pair into two singles
// (PSHUFD) or joins two singles into a pair (PUNPCKLQDQ) in place. Values
// go back to the context (dirty entries only, a pair with one 16-byte
// store) before any other instruction, exit, jump, call or label, and are
// forgotten after any other instruction (it may call routines, which keep
// no XMM register). XMM0-XMM2 are scratch. Moves and immediate loads of
// registers the cache does not hold work on the generic assembler's held
// general registers; each register lives in one of the two at most.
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

    void BeginInstruction(u8 opcode, u32 ip, const unsigned char* next,
                          bool fused = false) override;
    void EndInstruction() override;
    void Flush() override;
    void ResetCache() override;
    void EnterLabel() override;
    void PrepareJump() override;
    void ForgetRegister(int n) override;
    void LeaveIfRaised(const unsigned char* exit) override;
    void Move(int d, int s) override;
    void LoadImmediate(int d, u64 value) override;
    void NegateFloat(int d) override;
    bool EmitPair(const unsigned char* first, const unsigned char* second) override;

    // How an XMM register holds VM registers.
    enum Representation : u8 {
        kInteger = 0,
        kDouble = 1,
        kIntegerPair = 2,
        kDoublePair = 3,
        kFloatVector = 4,
    };

private:
    struct CachedValue {
        int reg = -1;  // the VM register held (the first of a pair), -1 for none
        u8 representation = kInteger;
        bool dirty = false;
        bool pinned = false;  // read by the instruction being emitted: never evicted
        u32 used = 0;         // allocation clock when last used
        bool Pair() const { return representation >= kIntegerPair; }
        bool Holds(int n) const { return reg >= 0 && (n == reg || (Pair() && n == reg + 1)); }
    };
    static constexpr int kCacheFirst = 3;  // XMM3 ...
    static constexpr int kCacheCount = 9;  // ... XMM11

    // ---- the register cache (x86_sse2_cache.cpp) ----
    // The XMM register holding r[n] in its low lane (loaded when not held;
    // a held pair is split); pinned for the instruction.
    int Get(int n);
    // The XMM register holding r[n], r[n + 1] (n even; loaded or joined).
    int GetPair(int n);
    // The XMM register that receives a new value of r[n] (or of the pair at
    // n), marked dirty with representation t. Operands must have been read.
    int Claim(int n, u8 t = kInteger);
    int ClaimPair(int n, u8 t);
    // Takes r[n] out of the cache without storing it (it is overwritten).
    void Discard(int n);
    int Take();               // a free entry, a victim written back if needed
    int Find(int n) const;    // the entry holding r[n] in any shape, or -1
    int Single(int n) const;  // the entry holding r[n] alone, or -1
    void Split(int i);        // a pair entry into two singles
    void Join(int i, int n);  // entry i receives the pair at n from singles or memory
    void StoreEntry(int i);   // writes entry i back
    void FlushXmm();          // writes the changed entries back
    void Drop();
    // The instruction leaves the cache: written back, forgotten at its end.
    void LeaveCache();
    u8 RepresentationOf(int n, bool pair) const;

    // r[d] = r[d] op r[s] on the cache (66 0F op, or F2 0F op for doubles).
    void CachedForm(u8 prefix, u8 op, int d, int s);

    // Operands of the forms that work either on the cache or, when the
    // instruction left it, on the context: the XMM register holding r[n]
    // (pair: r[n], r[n + 1]), read-only; `scratch` when it had to be loaded.
    int In(int n, bool pair, int scratch);
    // The same copied into `scratch`, which the form may change.
    int InTo(int n, bool pair, int scratch);
    // r[n] alone in `scratch`, the upper 64 bits zero.
    void LowIn(int n, int scratch);
    // EAX = r[n]'s low 32 bits.
    void Low32ToEax(int n);
    // The result in XMM `x` becomes r[n] (pair: r[n], r[n + 1]).
    void Out(int n, bool pair, int x, u8 t);

    CachedValue cache_[kCacheCount];
    u8 representation_[256] = {};  // each register's last representation
    u32 clock_ = 0;
    bool onCache_ = false;        // the instruction being emitted works on the cache
    bool raisesNothing_ = false;  // its inline form sets no state bit

    // Inline forms of the extended groups; false (nothing emitted) for a
    // sub-code without one. `pair`: the fused form on r[d], r[d + 1].
    bool PackedForm(int sub, int d, int s, bool pair = false);
    bool PackedImmediateForm(int sub, int d, int s, u8 immediate, bool pair = false);
    bool DoubleFunctionForm(int sub, int d, int s);
    bool FloatForm(int sub, int d, int s);
    bool PairMaskForm(int sub, int d, int s, u8 k);
    bool EmitMemoryPair(const unsigned char* first, const unsigned char* second);
    // MOVUPS of the 16 bytes of r[n], r[n + 1] in the context.
    void LoadPair(int xmm, int n);
    void StorePair(int n, int xmm);
    // 1.0f in every lane (uses RAX).
    void FloatOnes(int xmm);
};

}  // namespace ULCZerova2JIT
