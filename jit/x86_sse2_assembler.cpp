#include "jit/x86_sse2_assembler.h"

namespace ULCZerova2JIT {

using namespace X86;

void X86SSE2Assembler::ScalarForm(u8 op, int d, int s) {
    e_.Sse(0xF2, 0x10, 0, Reg(d));  // MOVSD XMM0, [d]
    e_.Sse(0xF2, op, 0, Reg(s));    // op XMM0, [s]
    e_.Sse(0xF2, 0x11, 0, Reg(d));  // MOVSD [d], XMM0
}

void X86SSE2Assembler::AddFloat(int d, int s) {
    ScalarForm(0x58, d, s);
}
void X86SSE2Assembler::SubtractFloat(int d, int s) {
    ScalarForm(0x5C, d, s);
}
void X86SSE2Assembler::MultiplyFloat(int d, int s) {
    ScalarForm(0x59, d, s);
}
void X86SSE2Assembler::DivideFloat(int d, int s) {
    ScalarForm(0x5E, d, s);
}

void X86SSE2Assembler::ConvertFloatToInt(int d, int s) {
    e_.Sse(0xF2, 0x2D, RAX, Reg(s), true);  // CVTSD2SI RAX, [s]
    e_.MovStore(true, Reg(d), RAX);
}

void X86SSE2Assembler::ConvertIntToFloat(int d, int s) {
    e_.SseRR(0x66, 0xEF, 0, 0);           // PXOR XMM0, XMM0 (no false dependency)
    e_.Sse(0xF2, 0x2A, 0, Reg(s), true);  // CVTSI2SD XMM0, QWORD [s]
    e_.Sse(0xF2, 0x11, 0, Reg(d));
}

void X86SSE2Assembler::CompareFloat(int which, int d, int s) {
    // ne, eq, lt, le as CMPSD predicates 4, 0, 1, 2 on (d, s); gt and ge as
    // lt and le on (s, d), which are false for a NaN as the rules ask.
    static constexpr u8 kPredicate[6] = {4, 0, 1, 2, 1, 2};
    const bool swap = which >= 4;
    e_.Sse(0xF2, 0x10, 0, Reg(swap ? s : d));
    e_.Sse(0xF2, 0x10, 1, Reg(swap ? d : s));
    e_.Cmpsd(0, 1, kPredicate[which]);
    e_.Sse(0xF2, 0x11, 0, Reg(d));
}

}  // namespace ULCZerova2JIT
