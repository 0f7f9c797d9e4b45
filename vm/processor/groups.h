// The extended instruction groups 0xE1 to 0xE5: one routine per sub-code,
// in five tables of 256 entries (null: the sub-code is illegal). The
// interpreter calls them; compiled code uses the same tables for the
// sub-codes it does not translate inline. Routines read every operand
// before they write the destination, so operands may overlap.
#pragma once

#include "vm/processor/context_layout.h"

namespace ULCZerova2Processor {

// 0xE1 (double functions), 0xE2 (packed integers), 0xE4 (single floats):
// the destination and source registers (or the pairs starting at them).
using GroupRoutine = void (*)(u64* d, const u64* s);
// 0xE3 (shifts and shuffle by immediate).
using GroupImmediateRoutine = void (*)(u64* d, const u64* s, u8 immediate);
// 0xE5 (pair masks and shuffles): the context, the pairs at D and S, K.
using PairRoutine = void (*)(Context* context, u64* d, const u64* s, u8 k);

const GroupRoutine* GroupE1Routines();
const GroupRoutine* GroupE2Routines();
const GroupImmediateRoutine* GroupE3Routines();
const GroupRoutine* GroupE4Routines();
const PairRoutine* GroupE5Routines();

}  // namespace ULCZerova2Processor
