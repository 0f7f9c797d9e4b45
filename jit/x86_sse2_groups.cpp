// SSE2 forms of the extended groups 0xE1 (double functions), 0xE4 (single
// floats on a register's lane 0 or a pair's four lanes) and 0xE5 (pair
// masks and shuffles). Each gives its routine's bits: the routines follow
// the processor's NaN rules, the reciprocals divide 1.0 exactly (never
// RCPSS / RSQRTSS, which only approximate), and "greater" compares swap the
// operands of less-than so that a NaN gives 0. They work on the registers
// in the context with the scratch registers XMM0-XMM2 (the register cache
// is flushed before these instructions).
#include "jit/x86_sse2_assembler.h"

namespace ULCZerova2JIT {

using namespace X86;

namespace {

// Opcode bytes after 0F.
constexpr u8 kMovups = 0x10;  // load; 0x11 stores
constexpr u8 kMovq = 0x7E;    // F3: load 64 bits, upper lanes zero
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
            e_.MovLoad(true, RAX, Reg(s));
            e_.RR(0, true, {0x0F, 0xBA}, 6, RAX, 1, 63);  // BTR RAX, 63
            e_.MovStore(true, Reg(d), RAX);
            return true;
        case 0x03:
            e_.Sse(0xF2, 0x51, 0, Reg(s));  // SQRTSD XMM0, [s]
            e_.Sse(0xF2, 0x11, 0, Reg(d));
            return true;
        case 0x0A:  // to the nearest integer, ties to even; indefinite outside
            e_.Sse(0xF2, 0x2D, RAX, Reg(s), true);  // CVTSD2SI RAX, [s]
            e_.MovStore(true, Reg(d), RAX);
            return true;
        default:
            return false;
    }
}

bool X86SSE2Assembler::FloatForm(int sub, int d, int s) {
    // Scalar forms: lane 0 of r[d] from lane 0 of r[d] and r[s]; lane 1 of
    // r[d] stays (a 64-bit load and store around a scalar operation).
    static constexpr u8 kScalar[10] = {0x58, 0x5C, 0x59, 0x5E, 0, 0, 0, 0, 0x5F, 0x5D};
    if (sub <= 0x09 && sub != 0x07) {
        e_.Sse(0xF3, kMovq, 0, Reg(d));
        if (kScalar[sub]) {
            e_.Sse(0xF3, kMovups, 1, Reg(s));  // MOVSS XMM1, [s]
            e_.SseRR(0xF3, kScalar[sub], 0, 1);
        } else if (sub == 0x04) {
            e_.Sse(0xF3, 0x51, 0, Reg(s));  // SQRTSS XMM0, [s]
        } else {
            // 1 / x or 1 / sqrt(x), divided exactly.
            e_.Sse(0xF3, sub == 0x05 ? kMovups : 0x51, 1, Reg(s));
            FloatOnes(2);
            e_.SseRR(0xF3, 0x5E, 2, 1);     // DIVSS XMM2, XMM1
            e_.SseRR(0xF3, kMovups, 0, 2);  // MOVSS XMM0, XMM2 (lane 0 only)
        }
        e_.Sse(0x66, 0xD6, 0, Reg(d));
        return true;
    }
    switch (sub) {
        case 0x07:
            e_.MovLoad(false, RAX, Reg(s));
            e_.AluImm(kAnd, false, RAX, 0x7FFFFFFF);
            e_.MovStore(false, Reg(d), RAX);
            return true;
        case 0x10:  // ADDPS, SUBPS, MULPS, DIVPS
        case 0x11:
        case 0x12:
        case 0x13:
        case 0x18:  // MAXPS, MINPS
        case 0x19:
            LoadPair(0, d);
            LoadPair(1, s);
            e_.SseRR(0, kScalar[sub - 0x10], 0, 1);
            break;
        case 0x14:
            LoadPair(1, s);
            e_.SseRR(0, 0x51, 0, 1);  // SQRTPS
            break;
        case 0x15:
        case 0x16:
            LoadPair(1, s);
            if (sub == 0x16)
                e_.SseRR(0, 0x51, 1, 1);
            FloatOnes(0);
            e_.SseRR(0, 0x5E, 0, 1);  // DIVPS
            break;
        case 0x17:
            LoadPair(1, s);
            e_.SseRR(0x66, 0x76, 0, 0);                    // PCMPEQD: all ones
            e_.RR(0x66, false, {0x0F, 0x72}, 2, 0, 1, 1);  // PSRLD 1: 0x7FFFFFFF
            e_.SseRR(0, 0x54, 0, 1);                       // ANDPS
            break;
        case 0x20:  // CMPPS ne, eq, lt, le; gt and ge as lt and le swapped
        case 0x21:
        case 0x22:
        case 0x23:
        case 0x24:
        case 0x25: {
            static constexpr u8 kPredicate[6] = {4, 0, 1, 2, 1, 2};
            const bool swapped = sub >= 0x24;
            LoadPair(0, d);
            LoadPair(1, s);
            e_.RR(0, false, {0x0F, 0xC2}, swapped ? 1 : 0, swapped ? 0 : 1, 1,
                  kPredicate[sub - 0x20]);
            StorePair(d, swapped ? 1 : 0);
            return true;
        }
        case 0x28:
            LoadPair(0, s);
            break;
        case 0x29:  // ANDPS, ORPS, XORPS
        case 0x2A:
        case 0x2B: {
            static constexpr u8 kOp[3] = {0x54, 0x56, 0x57};
            LoadPair(0, d);
            LoadPair(1, s);
            e_.SseRR(0, kOp[sub - 0x29], 0, 1);
            break;
        }
        case 0x30:  // two lanes (the upper two read as 0)
            e_.Sse(0xF3, kMovq, 1, Reg(s));
            e_.SseRR(0x66, kCvtps2dq, 0, 1);
            break;
        case 0x31:
            e_.Sse(0xF3, kMovq, 1, Reg(s));
            e_.SseRR(0, kCvtps2dq, 0, 1);  // CVTDQ2PS
            break;
        case 0x32:
            LoadPair(1, s);
            e_.SseRR(0x66, kCvtps2pd, 0, 1);  // CVTPD2PS: upper lanes 0
            break;
        case 0x33:
            e_.Sse(0xF3, kMovq, 1, Reg(s));
            e_.SseRR(0, kCvtps2pd, 0, 1);
            break;
        case 0x34:  // four rounded lanes saturated to words, then 8 zero bytes
            LoadPair(1, s);
            e_.SseRR(0x66, kCvtps2dq, 0, 1);
            e_.SseRR(0x66, 0xEF, 2, 2);  // PXOR
            e_.SseRR(0x66, 0x6B, 0, 2);  // PACKSSDW
            break;
        case 0x35:  // four words sign-extended to dwords, converted
            e_.Sse(0xF3, kMovq, 1, Reg(s));
            e_.SseRR(0x66, 0x61, 1, 1);                     // PUNPCKLWD
            e_.RR(0x66, false, {0x0F, 0x72}, 4, 1, 1, 16);  // PSRAD 16
            e_.SseRR(0, kCvtps2dq, 0, 1);
            break;
        case 0x36:
            LoadPair(1, s);
            e_.SseRR(0x66, kCvtps2dq, 0, 1);
            break;
        case 0x37:
            LoadPair(1, s);
            e_.SseRR(0, kCvtps2dq, 0, 1);
            break;
        default:
            return false;
    }
    StorePair(d, 0);
    return true;
}

bool X86SSE2Assembler::PairMaskForm(int sub, int d, int s, u8 k) {
    if (sub == 0x00) {
        // Each bit from r[s] where the mask pair (at k & 0xFE) is set.
        LoadPair(0, d);
        LoadPair(1, s);
        LoadPair(2, k & 0xFE);
        e_.SseRR(0x66, 0xDB, 1, 2);  // PAND
        e_.SseRR(0x66, 0xDF, 2, 0);  // PANDN
        e_.SseRR(0x66, 0xEB, 1, 2);  // POR
        StorePair(d, 1);
        return true;
    }
    if (sub == 0x01) {
        LoadPair(1, s);
        e_.RR(0x66, false, {0x0F, 0x70}, 0, 1, 1, k);  // PSHUFD
        StorePair(d, 0);
        return true;
    }
    return false;
}

}  // namespace ULCZerova2JIT
