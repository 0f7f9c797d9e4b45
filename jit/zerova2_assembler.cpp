/*
 * Implements VM register operations as calls of runtime helpers, for targets that do not emit them
 * inline. Most operations pass a helper index and register numbers to HelperForm, which flushes
 * the target's cached state and calls through the helper table; extended groups go through
 * GroupRoutineOf and CallGroup instead. Divisions emit their divisor test ahead of the helper
 * call, so the exit is taken before the operation runs. The pin functions only keep records and
 * emit no code.
 */
#include "jit/zerova2_assembler.h"

#include <cstring>

#include "vm/processor/instruction_set.h"

namespace ULCZerova2JIT {

using namespace ULCZerova2Processor;

// Output starts in the main buffer. Both buffers are borrowed: the defaulted destructor deletes
// neither.
Zerova2Assembler::Zerova2Assembler(CodeBuffer* main, CodeBuffer* side)
    : output_(main),
      main_(main),
      side_(side),
      helpers_(HelperTable()),
      e1_(GroupE1Routines()),
      e2_(GroupE2Routines()),
      e3_(GroupE3Routines()),
      e4_(GroupE4Routines()),
      e5_(GroupE5Routines()) {
    // 0xFF marks a register with no pin, since the valid slots are 0 and 1.
    std::memset(pinMap, 0xFF, sizeof pinMap);
}

Zerova2Assembler::~Zerova2Assembler() = default;

void Zerova2Assembler::Move(int d, int s) {
    HelperForm(kHelperMove, d, s);
}
void Zerova2Assembler::MaskedMove(int d, int s, int mask) {
    // The mask is a third register, which HelperForm cannot pass, so the flush is done here.
    Flush();
    CallHelper3(helpers_[kHelperMaskedMove], d, s, mask);
}
void Zerova2Assembler::ConvertFloatToInt(int d, int s) {
    HelperForm(kHelperDoubleToInt, d, s);
}
void Zerova2Assembler::ConvertIntToFloat(int d, int s) {
    HelperForm(kHelperIntToDouble, d, s);
}
void Zerova2Assembler::ShiftRightImmediate(int d, int s, u32 count) {
    // No bit survives a shift of 64 or more, so the result is a plain zero and needs no helper.
    if (count >= 64)
        return LoadImmediate(d, 0);
    HelperForm(kHelperShiftRightValue, d, s, count);
}
void Zerova2Assembler::ShiftArithmeticImmediate(int d, int s, u32 count) {
    // Counts past 63 act like 63, which fills the result with the sign bit: a count of 70 on a
    // negative value gives -1.
    HelperForm(kHelperShiftArithmeticValue, d, s, count >= 64 ? 63 : count);
}
void Zerova2Assembler::ShiftLeftImmediate(int d, int s, u32 count) {
    if (count >= 64)
        return LoadImmediate(d, 0);
    HelperForm(kHelperShiftLeftValue, d, s, count);
}
void Zerova2Assembler::AddImmediate(int d, int s, i32 value) {
    // The value travels as its 32-bit pattern, so -1 arrives as 0xFFFFFFFF in the 64-bit extra
    // argument, not as 64 one bits.
    HelperForm(kHelperAddValue, d, s, static_cast<u32>(value));
}
void Zerova2Assembler::MultiplyImmediate(int d, int s, i32 value) {
    HelperForm(kHelperMultiplyValue, d, s, static_cast<u32>(value));
}
void Zerova2Assembler::Negate(int d) {
    HelperForm(kHelperNegate, d, d);
}
void Zerova2Assembler::Not(int d) {
    HelperForm(kHelperNot, d, d);
}
void Zerova2Assembler::NegateFloat(int d) {
    HelperForm(kHelperNegateDouble, d, d);
}
void Zerova2Assembler::Add(int d, int s) {
    HelperForm(kHelperAdd, d, s);
}
void Zerova2Assembler::Subtract(int d, int s) {
    HelperForm(kHelperSubtract, d, s);
}
void Zerova2Assembler::Multiply(int d, int s) {
    HelperForm(kHelperMultiply, d, s);
}
void Zerova2Assembler::Divide(const unsigned char* exit, int d, int s) {
    CheckDivisor(s, exit);
    HelperForm(kHelperDivide, d, s);
}
void Zerova2Assembler::Remainder(const unsigned char* exit, int d, int s) {
    CheckDivisor(s, exit);
    HelperForm(kHelperRemainder, d, s);
}
void Zerova2Assembler::And(int d, int s) {
    HelperForm(kHelperAnd, d, s);
}
void Zerova2Assembler::Or(int d, int s) {
    HelperForm(kHelperOr, d, s);
}
void Zerova2Assembler::Xor(int d, int s) {
    HelperForm(kHelperXor, d, s);
}
void Zerova2Assembler::ShiftRight(int d, int s) {
    HelperForm(kHelperShiftRight, d, s);
}
void Zerova2Assembler::ShiftArithmetic(int d, int s) {
    HelperForm(kHelperShiftArithmetic, d, s);
}
void Zerova2Assembler::ShiftLeft(int d, int s) {
    HelperForm(kHelperShiftLeft, d, s);
}
void Zerova2Assembler::SignExtend32(int d, int s) {
    HelperForm(kHelperSignExtend32, d, s);
}
void Zerova2Assembler::SignExtend16(int d, int s) {
    HelperForm(kHelperSignExtend16, d, s);
}
void Zerova2Assembler::SignExtend8(int d, int s) {
    HelperForm(kHelperSignExtend8, d, s);
}
void Zerova2Assembler::AddFloat(int d, int s) {
    HelperForm(kHelperAddDouble, d, s);
}
void Zerova2Assembler::SubtractFloat(int d, int s) {
    HelperForm(kHelperSubtractDouble, d, s);
}
void Zerova2Assembler::MultiplyFloat(int d, int s) {
    HelperForm(kHelperMultiplyDouble, d, s);
}
void Zerova2Assembler::DivideFloat(int d, int s) {
    HelperForm(kHelperDivideDouble, d, s);
}
void Zerova2Assembler::MultiplyWide(int d, int s) {
    HelperForm(kHelperMultiplyWide, d, s);
}
void Zerova2Assembler::MultiplyWideSigned(int d, int s) {
    HelperForm(kHelperMultiplyWideSigned, d, s);
}
void Zerova2Assembler::DivideNarrow(const unsigned char* exit, int d, int s) {
    // Only the low half of the divisor counts here: 0x100000000 passes CheckDivisor but takes this
    // exit.
    CheckDivisor32(s, exit);
    HelperForm(kHelperDivideNarrow, d, s);
}
void Zerova2Assembler::DivideNarrowSigned(const unsigned char* exit, int d, int s) {
    CheckDivisor32(s, exit);
    HelperForm(kHelperDivideNarrowSigned, d, s);
}
void Zerova2Assembler::RemainderNarrow(const unsigned char* exit, int d, int s) {
    CheckDivisor32(s, exit);
    HelperForm(kHelperRemainderNarrow, d, s);
}
void Zerova2Assembler::RemainderNarrowSigned(const unsigned char* exit, int d, int s) {
    CheckDivisor32(s, exit);
    HelperForm(kHelperRemainderNarrowSigned, d, s);
}
void Zerova2Assembler::Compare(int which, int d, int s) {
    // The helpers must stand in opcode order from kHelperNotEqual on, so which = 2 picks
    // less-than; which must be 0 to 7.
    HelperForm(kHelperNotEqual + which, d, s);
}
void Zerova2Assembler::CompareFloat(int which, int d, int s) {
    HelperForm(kHelperDoubleNotEqual + which, d, s);
}

const void* Zerova2Assembler::GroupRoutineOf(int group, int sub, int d, int s) const {
    switch (group) {
        case Op::kDoubleGroup:
            return reinterpret_cast<const void*>(e1_[sub]);
        case Op::kPackedGroup:
            return reinterpret_cast<const void*>(e2_[sub]);
        case Op::kPackedImmediateGroup:
            return reinterpret_cast<const void*>(e3_[sub]);
        case Op::kFloatGroup: {
            // The sub-code decides which operands are register pairs. A pair at n also uses r[n +
            // 1], so n = 255 is refused there, while a single operand may be r255.
            const u8 shape = GroupE4PairShape(static_cast<u8>(sub));
            if (((shape & kPairDestination) && d == 255) || ((shape & kPairSource) && s == 255))
                return nullptr;
            return reinterpret_cast<const void*>(e4_[sub]);
        }
        case Op::kPairGroup:
            if (d == 255 || s == 255)
                return nullptr;
            return reinterpret_cast<const void*>(e5_[sub]);
        default:
            return nullptr;
    }
}

bool Zerova2Assembler::Extended(int group, int sub, int d, int s, u8 immediate) {
    // Looked up before Flush, so that a false answer leaves nothing emitted.
    const void* routine = GroupRoutineOf(group, sub, d, s);
    if (!routine)
        return false;
    Flush();
    CallGroup(group, routine, d, s, immediate);
    return true;
}

void Zerova2Assembler::PinBase(int slot, int n) {
    if (slot < 0 || slot > 1)
        return;
    pinMap[n & 255] = static_cast<u8>(slot);
    pinnedRegister[slot] = n;
}

void Zerova2Assembler::UnpinBase(int slot, int n) {
    if (slot < 0 || slot > 1)
        return;
    // Each record is cleared only if it still matches, so a later pin survives: after PinBase(0,
    // 5) and PinBase(1, 5), UnpinBase(0, 5) frees slot 0 but pinMap[5] stays 1.
    if (pinnedRegister[slot] == n)
        pinnedRegister[slot] = -1;
    if (pinMap[n & 255] == slot)
        pinMap[n & 255] = 0xFF;
}

}  // namespace ULCZerova2JIT
