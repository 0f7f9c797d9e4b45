// How the interpreter refuses a bad access through a typed pointer or a
// structure, so that compiled code refuses it in the same words.
#pragma once

#include "base/types.h"

namespace Pellion {

// What a memory access through a script pointer reaches.
enum PointerAccess : u32 {
    kAccessNone = 0,
    kAccessElement = 1,  // an element of a typed pointer or of a structure array
    kAccessMember = 2,   // a field of a structure
    // The range check of a pointer moved by `+`, `-`, `+=` or `-=`.
    kAccessStepAdd = 3,
    kAccessStepSubtract = 4,
    kAccessStepAddAssign = 5,
    kAccessStepSubtractAssign = 6,
};

// The count of a bound access that keeps the whole range from the
// pointer on (a structure assigned to one of its class keeps its window).
constexpr u32 kBoundToTheEnd = 0xFFFFFFFFu;

struct PointerRefusal {
    const char16_t* message = nullptr;         // null: no refusal of the kind
    const char16_t* exceptionClass = nullptr;  // null: the default class
};

// The refusal of an access of the kind at byte `offset` of a window of
// `length` bytes that does not hold it. An element starting inside the
// window or right at its end is the one at the element count, which the
// interpreter refuses as out of bounds; one further on, or before the
// window (an offset of 2^31 and up), has an index past the subscript
// limit.
// A pointer moved out of its range is refused by the operator that moved
// it, whatever the offset.
PointerRefusal RefuseAccess(u32 kind, u32 offset, u32 length);

}  // namespace Pellion
