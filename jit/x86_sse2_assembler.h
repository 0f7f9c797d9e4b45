// ULCZerova2JIT::X86SSE2Assembler: the generic x86-64 assembler with the
// double operations compiled inline with SSE2 instead of helper calls:
// arithmetic, comparisons (NaN-correct predicates: greater and greater-or-
// equal swap the operands and test less / less-or-equal), conversions
// (CVTSD2SI / CVTSI2SD, which round to nearest even and give the
// interpreter's indefinite value out of range) and negation, and the packed
// integer operations of groups 0xE2 and 0xE3 (adds, subtracts, compares,
// multiplies, unpacks, packs, shifts, the word shuffle) as one SSE2
// instruction on the register's 64 bits. Only XMM0-XMM5 are used: they are
// scratch in both host conventions.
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

private:
    void ScalarForm(u8 op, int d, int s);
    bool PackedForm(int sub, int d, int s);
    bool PackedImmediateForm(int sub, int d, int s, u8 immediate);
};

}  // namespace ULCZerova2JIT
