#include "jit/x86_sse2_assembler.h"

namespace ULCZerova2JIT {

using namespace X86;

namespace {

// How an 0xE2 sub-code maps onto one SSE2 instruction (66 0F op) on XMM0
// (r[d]) and XMM1 (r[s]): the operand order, a negation of the mask, the
// two registers joined first (narrowing packs), a shift count from r[s]
// masked to the lane.
enum PackedShape : u8 { kPlain, kSwapped, kNegated, kSwappedNegated, kJoined, kShiftCount };

struct PackedOp {
    u8 sub;
    u8 op;
    PackedShape shape;
    u8 countMask = 0;
};

// The 0xE2 sub-codes compiled inline.
constexpr PackedOp kPackedOps[] = {
    // Adds and subtracts: saturating unsigned, saturating signed, wrapping.
    {0x00, 0xDC, kPlain},
    {0x01, 0xEC, kPlain},
    {0x02, 0xFC, kPlain},
    {0x03, 0xDD, kPlain},
    {0x04, 0xED, kPlain},
    {0x05, 0xFD, kPlain},
    {0x06, 0xFE, kPlain},
    {0x10, 0xD8, kPlain},
    {0x11, 0xE8, kPlain},
    {0x12, 0xF8, kPlain},
    {0x13, 0xD9, kPlain},
    {0x14, 0xE9, kPlain},
    {0x15, 0xF9, kPlain},
    {0x16, 0xFA, kPlain},
    // Shifts by r[s]: PSRLW/D, PSRAW/D, PSLLW/D.
    {0x20, 0xD1, kShiftCount, 15},
    {0x21, 0xD2, kShiftCount, 31},
    {0x28, 0xE1, kShiftCount, 15},
    {0x29, 0xE2, kShiftCount, 31},
    {0x30, 0xF1, kShiftCount, 15},
    {0x31, 0xF2, kShiftCount, 31},
    // Compares on signed lanes from PCMPEQB/W/D and PCMPGTB/W/D:
    // ne, eq, lt, le, gt, ge.
    {0x40, 0x74, kNegated},
    {0x41, 0x75, kNegated},
    {0x42, 0x76, kNegated},
    {0x48, 0x74, kPlain},
    {0x49, 0x75, kPlain},
    {0x4A, 0x76, kPlain},
    {0x50, 0x64, kSwapped},
    {0x51, 0x65, kSwapped},
    {0x52, 0x66, kSwapped},
    {0x58, 0x64, kNegated},
    {0x59, 0x65, kNegated},
    {0x5A, 0x66, kNegated},
    {0x60, 0x64, kPlain},
    {0x61, 0x65, kPlain},
    {0x62, 0x66, kPlain},
    {0x68, 0x64, kSwappedNegated},
    {0x69, 0x65, kSwappedNegated},
    {0x6A, 0x66, kSwappedNegated},
    // PMULLW, PMULHW, PMULHUW, PMADDWD.
    {0x80, 0xD5, kPlain},
    {0x81, 0xE5, kPlain},
    {0x82, 0xE4, kPlain},
    {0x83, 0xF5, kPlain},
    // The low lanes interleaved: PUNPCKLBW, PUNPCKLWD, PUNPCKLDQ.
    {0x90, 0x60, kPlain},
    {0x91, 0x61, kPlain},
    {0x92, 0x62, kPlain},
    // Narrowing packs of r[d]'s lanes then r[s]'s: PACKSSWB, PACKUSWB, PACKSSDW.
    {0xA0, 0x63, kJoined},
    {0xA1, 0x67, kJoined},
    {0xA2, 0x6B, kJoined},
};

}  // namespace

// ---- the register cache ----

namespace {

// The double operations that read their registers from the cache.
bool ReadsDoubles(u8 op) {
    return op == 0x9E || (op >= 0xB0 && op <= 0xB3) || (op >= 0xC8 && op <= 0xCD);
}

}  // namespace

void X86SSE2Assembler::CachedForm(u8 prefix, u8 op, int d, int s) {
    const int xs = Get(s);
    const int xd = Get(d);
    e_.SseRR(prefix, op, xd, xs);
    Claim(d, kDouble);
}

void X86SSE2Assembler::Move(int d, int s) {
    if (d == s)
        return;
    // A value in the context stays there unless the next instruction's
    // double operation reads the copy: integer code keeps to the general
    // registers.
    if (Find(s) < 0 && !(next_ && ReadsDoubles(next_[0]) &&
                         (next_[1] == d || (next_[0] != 0x9E && next_[2] == d)))) {
        Discard(d);
        return X86GenericAssembler::Move(d, s);
    }
    SettleHeld(s);
    DiscardHeld(d);
    const int xs = Get(s);
    e_.SseRR(0, 0x28, Claim(d, RepresentationOf(s, false)), xs);  // MOVAPS
}

void X86SSE2Assembler::LoadImmediate(int d, u64 value) {
    if (Find(d) < 0)
        return X86GenericAssembler::LoadImmediate(d, value);
    DiscardHeld(d);
    const int xd = Claim(d, kInteger);
    if (!value) {
        e_.SseRR(0x66, 0xEF, xd, xd);  // PXOR
        return;
    }
    e_.MovImm(RAX, value);
    e_.MovqToXmm(xd, RAX);
}

void X86SSE2Assembler::NegateFloat(int d) {
    const int xd = Get(d);
    e_.MovqFromXmm(RAX, xd);
    e_.RR(0, true, {0x0F, 0xBA}, 7, RAX, 1, 63);  // BTC RAX, 63
    e_.MovqToXmm(xd, RAX);
    Claim(d, kDouble);
}

// ---- doubles ----

void X86SSE2Assembler::AddFloat(int d, int s) {
    CachedForm(0xF2, 0x58, d, s);
}
void X86SSE2Assembler::SubtractFloat(int d, int s) {
    CachedForm(0xF2, 0x5C, d, s);
}
void X86SSE2Assembler::MultiplyFloat(int d, int s) {
    CachedForm(0xF2, 0x59, d, s);
}
void X86SSE2Assembler::DivideFloat(int d, int s) {
    CachedForm(0xF2, 0x5E, d, s);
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

bool X86SSE2Assembler::Extended(int group, int sub, int d, int s, u8 immediate) {
    if (!GroupRoutineOf(group, sub, d, s)) {
        LeaveCache();  // the interpreter's handler raises the illegal instruction
        return false;
    }
    // Pairs of the cache start at even registers: a float vector or pair
    // operand at an odd one is worked on in the context.
    const bool vector = (group == 0xE4 && sub >= 0x10) || group == 0xE5;
    if (vector && ((d | s) & 1))
        LeaveCache();
    bool done = false;
    switch (group) {
        case 0xE1:
            done = DoubleFunctionForm(sub, d, s);
            break;
        case 0xE2:
            done = PackedForm(sub, d, s);
            break;
        case 0xE3:
            done = PackedImmediateForm(sub, d, s, immediate);
            break;
        case 0xE4:
            done = FloatForm(sub, d, s);
            break;
        case 0xE5:
            done = PairMaskForm(sub, d, s, immediate);
            raisesNothing_ = done;
            break;
        default:
            break;
    }
    if (done)
        return true;
    LeaveCache();
    return X86GenericAssembler::Extended(group, sub, d, s, immediate);
}

bool X86SSE2Assembler::PackedForm(int sub, int d, int s, bool pair) {
    const PackedOp* found = nullptr;
    for (const PackedOp& op : kPackedOps)
        found = op.sub == sub ? &op : found;
    // The joined and interleaving forms take lanes across the two halves
    // of a 128-bit register: a pair is not one such operation.
    if (!found || (pair && (found->shape == kJoined || (sub >= 0x90 && sub <= 0x92))))
        return false;
    const PackedOp& p = *found;
    // Operands: r[d] (and r[d + 1]) in XMM0, r[s] (and r[s + 1]) in XMM1.
    InTo(d, pair, 0);
    int result = 0;
    switch (p.shape) {
        case kShiftCount:
            Low32ToEax(s);
            e_.AluImm(kAnd, false, RAX, p.countMask);
            e_.SseRR(0x66, 0x6E, 1, RAX);  // MOVD XMM1, EAX
            e_.SseRR(0x66, p.op, 0, 1);
            break;
        case kJoined:
            e_.SseRR(0x66, 0x6C, 0, In(s, false, 1));  // PUNPCKLQDQ: r[s] in the high lane
            e_.SseRR(0x66, p.op, 0, 0);
            break;
        default: {
            const bool swapped = p.shape == kSwapped || p.shape == kSwappedNegated;
            const int xs = swapped ? InTo(s, pair, 1) : In(s, pair, 1);
            result = swapped ? 1 : 0;
            e_.SseRR(0x66, p.op, result, swapped ? 0 : xs);
            if (p.shape == kNegated || p.shape == kSwappedNegated) {
                e_.SseRR(0x66, 0x76, 2, 2);  // PCMPEQD XMM2, XMM2: all ones
                e_.SseRR(0x66, 0xEF, result, 2);
            }
            break;
        }
    }
    Out(d, pair, result, pair ? kIntegerPair : kInteger);
    return true;
}

bool X86SSE2Assembler::PackedImmediateForm(int sub, int d, int s, u8 immediate, bool pair) {
    // Shifts by the immediate masked to the lane: 66 0F 71 (words) or 72
    // (dwords) with /2 logical right, /4 arithmetic right, /6 left.
    struct Shift {
        int sub;
        u8 op;
        u8 kind;
        u8 mask;
    };
    static constexpr Shift kShifts[] = {{0x00, 0x71, 2, 15}, {0x01, 0x72, 2, 31},
                                        {0x08, 0x71, 4, 15}, {0x09, 0x72, 4, 31},
                                        {0x10, 0x71, 6, 15}, {0x11, 0x72, 6, 31}};
    const Shift* shift = nullptr;
    for (const Shift& candidate : kShifts)
        shift = candidate.sub == sub ? &candidate : shift;
    if (sub != 0x20 && !shift)
        return false;
    if (sub == 0x20) {
        // PSHUFLW XMM0, r[s], imm; a pair's high lane by PSHUFHW.
        e_.RR(0xF2, false, {0x0F, 0x70}, 0, In(s, pair, 1), 1, immediate);
        if (pair)
            e_.RR(0xF3, false, {0x0F, 0x70}, 0, 0, 1, immediate);
    } else {
        InTo(s, pair, 0);
        e_.RR(0x66, false, {0x0F, shift->op}, shift->kind, 0, 1, immediate & shift->mask);
    }
    Out(d, pair, 0, pair ? kIntegerPair : kInteger);
    return true;
}

void X86SSE2Assembler::CompareFloat(int which, int d, int s) {
    // ne, eq, lt, le as CMPSD predicates 4, 0, 1, 2 on (d, s); gt and ge as
    // lt and le on (s, d), which are false for a NaN as the rules ask.
    static constexpr u8 kPredicate[6] = {4, 0, 1, 2, 1, 2};
    const int xs = Get(s);
    const int xd = Get(d);
    if (which < 4) {
        e_.Cmpsd(xd, xs, kPredicate[which]);
    } else {
        e_.SseRR(0, 0x28, 0, xs);  // MOVAPS XMM0, xs
        e_.Cmpsd(0, xd, kPredicate[which]);
        e_.SseRR(0, 0x28, xd, 0);
    }
    Claim(d, kInteger);
}

}  // namespace ULCZerova2JIT
