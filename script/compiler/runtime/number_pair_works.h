// The object works __npl_update_number_pair runs on a number made of a
// number pair: the assignment operators of objects in their list's order,
// then `++` and `--`.
#pragma once

#include "base/types.h"

namespace Pellion {

class PLContext;
class PLNumber;

// A new number holding the pair (form 0 a real of the value's bits, 1 an
// integer form of its low 32 bits): the class's fresh variable value (a
// class of no number: null), or without a class a plain number.
PLNumber* NumberOfPair(PLContext* ctx, u64 cls, u64 form, u64 value);

// The index of the native's work; -1 when it is none of them.
i32 NumberPairWorkIndex(const char16_t* native);

// The index of an operator of two objects that gives a new value among
// the works __npl_pair_operate runs; -1 when it is none of them.
i32 PairOperatorWorkIndex(const char16_t* native);

}  // namespace Pellion
