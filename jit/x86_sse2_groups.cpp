// SSE2 forms of the extended groups 0xE1 (double functions), 0xE4 (single
// floats on a register's lane 0 or a pair's four lanes) and 0xE5 (pair
// masks and shuffles). Each gives its routine's bits: the routines follow
// the processor's NaN rules, the reciprocals divide 1.0 exactly (never
// RCPSS / RSQRTSS, which only approximate), and "greater" compares swap the
// operands of less-than so that a NaN gives 0. They work on the registers
// on the register cache (pairs at even registers as float vectors), or in
// the context when a pair starts at an odd register; XMM0-XMM2 are scratch.
#include "jit/x86_sse2_assembler.h"

namespace ULCZerova2JIT {

using namespace X86;

namespace {

// Opcode bytes after 0F.
constexpr u8 kMovups = 0x10;  // load; 0x11 stores
constexpr u8 kCvtps2dq = 0x5B;
constexpr u8 kCvtps2pd = 0x5A;

}  // namespace

void X86SSE2Assembler::LoadPair(int xmm, int n) {
    e_.Sse(0, kMovups, xmm, Reg(n));
}

void X86SSE2Assembler::StorePair(int n, int xmm) {
    e_.Sse(0, kMovups + 1, xmm, Reg(n));
}

void X86SSE2Assembler::FloatOnes(int xmm) {
    e_.MovImm(RAX, 0x3F800000);                        // 1.0f
    e_.SseRR(0x66, 0x6E, xmm, RAX);                    // MOVD
    e_.RR(0x66, false, {0x0F, 0x70}, xmm, xmm, 1, 0);  // PSHUFD: every lane
}

bool X86SSE2Assembler::DoubleFunctionForm(int sub, int d, int s) {
    switch (sub) {
        case 0x00:  // absolute value: the sign bit cleared
            e_.MovqFromXmm(RAX, In(s, false, 0));
            e_.RR(0, true, {0x0F, 0xBA}, 6, RAX, 1, 63);  // BTR RAX, 63
            e_.MovqToXmm(0, RAX);
            Out(d, false, 0, kDouble);
            return true;
        case 0x03:
            e_.SseRR(0xF2, 0x51, 0, In(s, false, 1));  // SQRTSD XMM0, r[s]
            Out(d, false, 0, kDouble);
            return true;
        case 0x0A:  // to the nearest integer, ties to even; indefinite outside
            e_.SseRR(0xF2, 0x2D, RAX, In(s, false, 1), true);  // CVTSD2SI RAX, r[s]
            e_.MovqToXmm(0, RAX);
            Out(d, false, 0, kInteger);
            return true;
        default:
            return false;
    }
}

bool X86SSE2Assembler::FloatForm(int sub, int d, int s) {
    // Scalar forms: lane 0 of r[d] from lane 0 of r[d] and r[s]; lane 1 of
    // r[d] stays.
    static constexpr u8 kScalar[10] = {0x58, 0x5C, 0x59, 0x5E, 0, 0, 0, 0, 0x5F, 0x5D};
    if (sub <= 0x09) {
        InTo(d, false, 0);
        if (kScalar[sub]) {
            e_.SseRR(0xF3, kScalar[sub], 0, In(s, false, 1));
        } else if (sub == 0x04) {
            e_.SseRR(0xF3, 0x51, 0, In(s, false, 1));  // SQRTSS
        } else if (sub == 0x07) {
            e_.SseRR(0x66, 0x76, 2, 2);                    // PCMPEQD: all ones
            e_.RR(0x66, false, {0x0F, 0x72}, 2, 2, 1, 1);  // PSRLD 1: 0x7FFFFFFF
            e_.SseRR(0, 0x54, 2, In(s, false, 1));         // ANDPS
            e_.SseRR(0xF3, kMovups, 0, 2);                 // MOVSS XMM0, XMM2 (lane 0 only)
        } else {
            // 1 / x or 1 / sqrt(x), divided exactly.
            const int xs = In(s, false, 1);
            e_.SseRR(0xF3, sub == 0x05 ? kMovups : 0x51, 1, xs);  // MOVSS / SQRTSS XMM1
            FloatOnes(2);
            e_.SseRR(0xF3, 0x5E, 2, 1);     // DIVSS XMM2, XMM1
            e_.SseRR(0xF3, kMovups, 0, 2);  // MOVSS XMM0, XMM2
        }
        Out(d, false, 0, kInteger);
        return true;
    }
    switch (sub) {
        case 0x10:  // ADDPS, SUBPS, MULPS, DIVPS
        case 0x11:
        case 0x12:
        case 0x13:
        case 0x18:  // MAXPS, MINPS
        case 0x19:
            InTo(d, true, 0);
            e_.SseRR(0, kScalar[sub - 0x10], 0, In(s, true, 1));
            break;
        case 0x14:
            e_.SseRR(0, 0x51, 0, In(s, true, 1));  // SQRTPS
            break;
        case 0x15:
        case 0x16: {
            const int xs = In(s, true, 1);
            if (sub == 0x16)
                e_.SseRR(0, 0x51, 1, xs);
            else if (xs != 1)
                e_.SseRR(0, 0x28, 1, xs);
            FloatOnes(0);
            e_.SseRR(0, 0x5E, 0, 1);  // DIVPS
            break;
        }
        case 0x17:
            e_.SseRR(0x66, 0x76, 0, 0);                    // PCMPEQD: all ones
            e_.RR(0x66, false, {0x0F, 0x72}, 2, 0, 1, 1);  // PSRLD 1: 0x7FFFFFFF
            e_.SseRR(0, 0x54, 0, In(s, true, 1));          // ANDPS
            break;
        case 0x20:  // CMPPS ne, eq, lt, le; gt and ge as lt and le swapped
        case 0x21:
        case 0x22:
        case 0x23:
        case 0x24:
        case 0x25: {
            static constexpr u8 kPredicate[6] = {4, 0, 1, 2, 1, 2};
            const bool swapped = sub >= 0x24;
            InTo(d, true, 0);
            InTo(s, true, 1);
            e_.RR(0, false, {0x0F, 0xC2}, swapped ? 1 : 0, swapped ? 0 : 1, 1,
                  kPredicate[sub - 0x20]);
            Out(d, true, swapped ? 1 : 0, kIntegerPair);
            return true;
        }
        case 0x28:
            Out(d, true, In(s, true, 0), kFloatVector);  // MOVAPS
            return true;
        case 0x29:  // ANDPS, ORPS, XORPS
        case 0x2A:
        case 0x2B: {
            static constexpr u8 kOp[3] = {0x54, 0x56, 0x57};
            InTo(d, true, 0);
            e_.SseRR(0, kOp[sub - 0x29], 0, In(s, true, 1));
            break;
        }
        case 0x30:  // two lanes (the upper two read as 0)
            LowIn(s, 1);
            e_.SseRR(0x66, kCvtps2dq, 0, 1);
            break;
        case 0x31:
            LowIn(s, 1);
            e_.SseRR(0, kCvtps2dq, 0, 1);  // CVTDQ2PS
            break;
        case 0x32:
            e_.SseRR(0x66, kCvtps2pd, 0, In(s, true, 1));  // CVTPD2PS: upper lanes 0
            break;
        case 0x33:
            LowIn(s, 1);
            e_.SseRR(0, kCvtps2pd, 0, 1);
            break;
        case 0x34:  // four rounded lanes saturated to words, then 8 zero bytes
            e_.SseRR(0x66, kCvtps2dq, 0, In(s, true, 1));
            e_.SseRR(0x66, 0xEF, 2, 2);  // PXOR
            e_.SseRR(0x66, 0x6B, 0, 2);  // PACKSSDW
            break;
        case 0x35:  // four words sign-extended to dwords, converted
            LowIn(s, 1);
            e_.SseRR(0x66, 0x61, 1, 1);                     // PUNPCKLWD
            e_.RR(0x66, false, {0x0F, 0x72}, 4, 1, 1, 16);  // PSRAD 16
            e_.SseRR(0, kCvtps2dq, 0, 1);
            break;
        case 0x36:
            e_.SseRR(0x66, kCvtps2dq, 0, In(s, true, 1));
            break;
        case 0x37:
            e_.SseRR(0, kCvtps2dq, 0, In(s, true, 1));
            break;
        default:
            return false;
    }
    Out(d, true, 0, kFloatVector);
    return true;
}

bool X86SSE2Assembler::PairMaskForm(int sub, int d, int s, u8 k) {
    if (sub == 0x00) {
        // Each bit from r[s] where the mask pair (at k & 0xFE) is set.
        InTo(d, true, 0);
        InTo(s, true, 1);
        InTo(k & 0xFE, true, 2);
        e_.SseRR(0x66, 0xDB, 1, 2);  // PAND
        e_.SseRR(0x66, 0xDF, 2, 0);  // PANDN
        e_.SseRR(0x66, 0xEB, 1, 2);  // POR
        Out(d, true, 1, kFloatVector);
        return true;
    }
    if (sub == 0x01) {
        e_.RR(0x66, false, {0x0F, 0x70}, 0, In(s, true, 1), 1, k);  // PSHUFD
        Out(d, true, 0, kIntegerPair);
        return true;
    }
    return false;
}

}  // namespace ULCZerova2JIT
