// The escape opcodes 0xE1 to 0xE5: the sub-code selects a routine from its
// group's table. An empty entry, or a pair operand that would reach past
// r255, is an illegal instruction (IP unchanged).
#include "vm/processor/dispatch.h"
#include "vm/processor/groups.h"
#include "vm/processor/instruction_set.h"

namespace ULCZerova2Processor {

namespace {

template <const GroupRoutine* (*Table)()>
void Group(Context* c) {
    const unsigned char* p = Fetch(c, 4);
    if (!p)
        return;
    const GroupRoutine routine = Table()[p[1]];
    if (!routine) {
        c->RaiseState(kStateIllegalInstruction);
        return;
    }
    routine(&c->r[p[2]], &c->r[p[3]]);
    Advance(c, 4);
}

void GroupE3(Context* c) {
    const unsigned char* p = Fetch(c, 5);
    if (!p)
        return;
    const GroupImmediateRoutine routine = GroupE3Routines()[p[1]];
    if (!routine) {
        c->RaiseState(kStateIllegalInstruction);
        return;
    }
    routine(&c->r[p[2]], &c->r[p[3]], p[4]);
    Advance(c, 5);
}

void GroupE4(Context* c) {
    const unsigned char* p = Fetch(c, 4);
    if (!p)
        return;
    const GroupRoutine routine = GroupE4Routines()[p[1]];
    const u8 shape = GroupE4PairShape(p[1]);
    if (!routine || ((shape & kPairDestination) && p[2] == 255) ||
        ((shape & kPairSource) && p[3] == 255)) {
        c->RaiseState(kStateIllegalInstruction);
        return;
    }
    routine(&c->r[p[2]], &c->r[p[3]]);
    Advance(c, 4);
}

void GroupE5(Context* c) {
    const unsigned char* p = Fetch(c, 5);
    if (!p)
        return;
    const PairRoutine routine = GroupE5Routines()[p[1]];
    if (!routine || p[2] == 255 || p[3] == 255) {
        c->RaiseState(kStateIllegalInstruction);
        return;
    }
    routine(c, &c->r[p[2]], &c->r[p[3]], p[4]);
    Advance(c, 5);
}

}  // namespace

void InstallGroupHandlers(Handler* table) {
    table[0xE1] = Group<GroupE1Routines>;
    table[0xE2] = Group<GroupE2Routines>;
    table[0xE3] = GroupE3;
    table[0xE4] = GroupE4;
    table[0xE5] = GroupE5;
}

}  // namespace ULCZerova2Processor
