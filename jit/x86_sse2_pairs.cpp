// Fused pairs in SSE2 code: two neighbouring instructions doing the same
// 64-bit operation on registers n, n + 1 (and m, m + 1) become one 128-bit
// operation on one XMM register of the cache holding the pair (a load or
// store pair works on the context). A pair is fused only when
// the result equals the two instructions run one after the other: a load
// whose base or index is its own first destination, or a shift whose count
// register is that destination, stays two instructions, and so do the
// operations SSE2 has no lane-wise form for (64-bit multiplies, arithmetic
// shifts, signed compares, narrowing packs and unpacks).
#include "base/byte_order.h"
#include "jit/x86_sse2_assembler.h"

namespace ULCZerova2JIT {

using namespace X86;

namespace {

i32 PairImm32(const unsigned char* p) {
    return static_cast<i32>(nbxLoadLE32(p));
}

constexpr u8 kMovdquLoad = 0x6F;   // F3 0F 6F
constexpr u8 kMovdquStore = 0x7F;  // F3 0F 7F

// 66 0F op xmm0, xmm1 forms of the two-register instructions.
u8 PairAluOp(u8 opcode) {
    switch (opcode) {
        case Op::kAdd:
            return 0xD4;  // PADDQ
        case Op::kSub:
            return 0xFB;  // PSUBQ
        case Op::kAnd:
            return 0xDB;  // PAND
        case Op::kOr:
            return 0xEB;  // POR
        case Op::kXor:
            return 0xEF;  // PXOR
        case Op::kFAdd:
            return 0x58;  // ADDPD
        case Op::kFSub:
            return 0x5C;  // SUBPD
        case Op::kFMul:
            return 0x59;  // MULPD
        case Op::kFDiv:
            return 0x5E;  // DIVPD
        default:
            return 0;
    }
}

// A general 64-bit (or uint32-plus-zero) load or store pair.
struct MemoryPair {
    bool store;
    bool zeroUpper;  // load.uint32 then move of the zero register
    int data, base, index, scale;
    i32 disp;
};

MemoryPair DecodeMemoryPair(const unsigned char* b, const unsigned char* n) {
    const ULCZerova2::InstructionInfo& form = ULCZerova2::InstructionOf(b[0]);
    const bool indexed = ULCZerova2::HasIndexByte(form.shape);
    const u8 m = b[1];
    MemoryPair pair;
    pair.store = form.group == ULCZerova2::InstructionGroup::kStore;
    pair.zeroUpper = n[0] == Op::kMove;
    pair.base = (m >> 3) & 15;
    pair.index = indexed ? (b[2] & 0x7F) : -1;
    pair.scale = indexed ? (((m >> 7) << 1) | (b[2] >> 7)) : 0;
    pair.data = b[indexed ? 3 : 2];
    pair.disp = ULCZerova2::HasDisplacement(form.shape) ? PairImm32(b + (indexed ? 4 : 3)) : 0;
    return pair;
}

}  // namespace

bool X86SSE2Assembler::EmitPair(const unsigned char* b, const unsigned char* n) {
    const u8 op = b[0];
    if (op >= Op::kLoad && op <= Op::kStoreIndexDisp)
        return EmitMemoryPair(b, n);
    if (op == Op::kPackedGroup) {
        // A shift count register that the first instruction writes moves
        // the second's count.
        if (b[1] >= 0x20 && b[1] <= 0x37 && b[3] == b[2])
            return false;
        return PackedForm(b[1], b[2], b[3], true);
    }
    if (op == Op::kPackedImmediateGroup)
        return PackedImmediateForm(b[1], b[2], b[3], b[4], true);
    const int d = b[1];
    const int s = b[2];
    const u8 alu = PairAluOp(op);
    const bool cmpEq = op == Op::kCmpNe || op == Op::kCmpEq;
    const bool cmpFloat = op >= Op::kFCmpNe && op <= Op::kFCmpGe;
    const bool shiftImm = op == Op::kSrlImmediate || op == Op::kSllImmediate;
    // A count register that the first shift writes moves the second's count.
    const bool shiftReg = (op == Op::kSrl || op == Op::kSll) && s != d;
    if (!(alu || op == Op::kMove || op == Op::kMaskMove || op == Op::kAddImmediate || cmpEq ||
          cmpFloat || shiftImm || shiftReg))
        return false;
    const u8 t = op >= Op::kFAdd && op <= Op::kFDiv ? kDoublePair : kIntegerPair;
    if (op == Op::kMove) {
        // The pair copied as it is.
        Out(d, true, In(s, true, 0), RepresentationOf(s, true));
        return true;
    }
    // Operations of r[s] alone copy it; the others r[d] first.
    InTo(op == Op::kAddImmediate || shiftImm ? s : d, true, 0);
    if (alu) {
        e_.SseRR(0x66, alu, 0, In(s, true, 1));
    } else if (op == Op::kMaskMove) {  // (d AND NOT mask) OR (s AND mask)
        InTo(s, true, 1);
        InTo(b[3], true, 2);
        e_.SseRR(0x66, 0xDB, 1, 2);  // PAND
        e_.SseRR(0x66, 0xDF, 2, 0);  // PANDN
        e_.SseRR(0x66, 0xEB, 1, 2);  // POR
        Out(d, true, 1, kIntegerPair);
        return true;
    } else if (op == Op::kAddImmediate) {
        e_.MovImm(RAX, static_cast<u64>(static_cast<i64>(PairImm32(b + 3))));
        e_.MovqToXmm(1, RAX);
        e_.SseRR(0x66, 0x6C, 1, 1);  // PUNPCKLQDQ: both lanes
        e_.SseRR(0x66, 0xD4, 0, 1);  // PADDQ
    } else if (cmpEq) {
        // Both dwords of a lane equal: PCMPEQD, the lane's halves swapped, AND.
        e_.SseRR(0x66, 0x76, 0, In(s, true, 1));
        e_.RR(0x66, false, {0x0F, 0x70}, 1, 0, 1, 0xB1);  // PSHUFD
        e_.SseRR(0x66, 0xDB, 0, 1);
        if (op == Op::kCmpNe) {
            e_.SseRR(0x66, 0x76, 2, 2);
            e_.SseRR(0x66, 0xEF, 0, 2);
        }
    } else if (cmpFloat) {
        // ne, eq, lt, le; gt and ge as lt and le swapped (a NaN gives 0).
        static constexpr u8 kPredicate[6] = {4, 0, 1, 2, 1, 2};
        const bool swapped = op >= Op::kFCmpGt;
        InTo(s, true, 1);
        e_.RR(0x66, false, {0x0F, 0xC2}, swapped ? 1 : 0, swapped ? 0 : 1, 1,
              kPredicate[op - Op::kFCmpNe]);
        Out(d, true, swapped ? 1 : 0, kIntegerPair);
        return true;
    } else if (shiftImm) {
        // PSRLQ / PSLLQ: counts of 64 and more give 0, as the instructions do.
        e_.RR(0x66, false, {0x0F, 0x73}, op == Op::kSrlImmediate ? 2 : 6, 0, 1, b[3]);
    } else {
        // The count register's low 6 bits in both lanes' shift.
        Low32ToEax(s);
        e_.AluImm(kAnd, false, RAX, 63);
        e_.SseRR(0x66, 0x6E, 1, RAX);
        e_.SseRR(0x66, op == Op::kSrl ? 0xD3 : 0xF3, 0, 1);  // PSRLQ / PSLLQ
    }
    Out(d, true, 0, t);
    return true;
}

bool X86SSE2Assembler::EmitMemoryPair(const unsigned char* b, const unsigned char* n) {
    const MemoryPair pair = DecodeMemoryPair(b, n);
    // A load into its own base or index changes the second address.
    if (!pair.store && (pair.base == pair.data || pair.index == pair.data))
        return false;
    const i64 low = pair.disp;
    const i64 high = low + (pair.zeroUpper ? 4 : 16);
    if (low < -kCacheLimit || high > kCacheLimit)
        return false;
    LeaveCache();
    const int host = AcquireBase(pair.base, pair.index, pair.scale, low, high);
    const Mem at{host, pair.disp};
    if (pair.store) {
        e_.Sse(0xF3, kMovdquLoad, 0, Reg(pair.data));
        e_.Sse(0xF3, kMovdquStore, 0, at);
    } else {
        if (pair.zeroUpper) {
            // The second instruction copies the zero register, whatever
            // the program left in it.
            e_.Sse(0x66, 0x6E, 0, at);         // MOVD
            e_.Sse(0xF3, 0x7E, 1, Reg(n[2]));  // MOVQ
            e_.SseRR(0x66, 0x6C, 0, 1);        // PUNPCKLQDQ
        } else
            e_.Sse(0xF3, kMovdquLoad, 0, at);
        e_.Sse(0xF3, kMovdquStore, 0, Reg(pair.data));
    }
    return true;
}

}  // namespace ULCZerova2JIT
