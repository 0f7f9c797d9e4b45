// The escape opcodes 0xE1 to 0xE5: the sub-code selects a routine from its
// group's table. An empty entry, or a pair operand that would reach past
// r255, is an illegal instruction (IP unchanged).
#include "vm/processor/dispatch.h"
#include "vm/processor/groups.h"
#include "vm/processor/instruction_set.h"

namespace ULCZerova2Processor {

namespace {

// Runs the instructions that need a second lookup: after the opcode has chosen a handler, the byte
// behind it picks a routine from that group's table. Routines get pointers straight into c->r, so
// they change registers in place, and both pointers may name the same register. Each handler
// checks the entry and any pair operands before the call and advances IP after it.
template <const GroupRoutine* (*Table)()>
void Group(Context* c) {
    constexpr u32 kBytes = kLengthOf<ULCZerova2::OperandShape::kSubRegisters>;
    const unsigned char* p = Fetch(c, kBytes);
    if (!p)
        return;
    const GroupRoutine routine = Table()[p[1]];
    if (!routine) {
        c->RaiseState(kStateIllegalInstruction);
        return;
    }
    routine(&c->r[p[2]], &c->r[p[3]]);
    Advance(c, kBytes);
}

void GroupE3(Context* c) {
    constexpr u32 kBytes = kLengthOf<ULCZerova2::OperandShape::kSubRegistersImm8>;
    const unsigned char* p = Fetch(c, kBytes);
    if (!p)
        return;
    const GroupImmediateRoutine routine = GroupE3Routines()[p[1]];
    if (!routine) {
        c->RaiseState(kStateIllegalInstruction);
        return;
    }
    // The fifth byte is handed over raw, so its range is the routine's concern.
    routine(&c->r[p[2]], &c->r[p[3]], p[4]);
    Advance(c, kBytes);
}

void GroupE4(Context* c) {
    constexpr u32 kBytes = kLengthOf<ULCZerova2::OperandShape::kSubPairs>;
    const unsigned char* p = Fetch(c, kBytes);
    if (!p)
        return;
    const GroupRoutine routine = GroupE4Routines()[p[1]];
    // The shape tells which operands are pairs. A pair takes r[n] and r[n + 1], so 255 is refused
    // for it, while a single operand may still be r255.
    const u8 shape = GroupE4PairShape(p[1]);
    if (!routine || ((shape & kPairDestination) && p[2] == 255) ||
        ((shape & kPairSource) && p[3] == 255)) {
        c->RaiseState(kStateIllegalInstruction);
        return;
    }
    routine(&c->r[p[2]], &c->r[p[3]]);
    Advance(c, kBytes);
}

void GroupE5(Context* c) {
    constexpr u32 kBytes = kLengthOf<ULCZerova2::OperandShape::kSubPairsByte>;
    const unsigned char* p = Fetch(c, kBytes);
    if (!p)
        return;
    const PairRoutine routine = GroupE5Routines()[p[1]];
    // Both operands are pairs for every sub-code here, so no shape is consulted.
    if (!routine || p[2] == 255 || p[3] == 255) {
        c->RaiseState(kStateIllegalInstruction);
        return;
    }
    // The routine also receives the context, and IP advances whatever it does there.
    routine(c, &c->r[p[2]], &c->r[p[3]], p[4]);
    Advance(c, kBytes);
}

}  // namespace

void InstallGroupHandlers(Handler* table) {
    namespace Op = ULCZerova2::Op;
    table[Op::kDoubleGroup] = Group<GroupE1Routines>;
    table[Op::kPackedGroup] = Group<GroupE2Routines>;
    table[Op::kPackedImmediateGroup] = GroupE3;
    table[Op::kFloatGroup] = GroupE4;
    table[Op::kPairGroup] = GroupE5;
}

}  // namespace ULCZerova2Processor
