// ULCZerova2::VMBufferDescriptor: the 16-byte record in script memory
// through which natives hand variable-length results (texts, arrays) to
// compiled code.
#pragma once

#include <cstddef>

#include "base/types.h"

namespace ULCZerova2 {

class VirtualMachine;

struct VMBufferDescriptor {
    u64 address;   // script address of the elements, 0 for none
    u32 length;    // elements
    u32 capacity;  // elements the block holds

    // (Re)allocates count * elementSize bytes (a new block with the default
    // kind when address is 0), sets length and capacity to count, and
    // answers the elements' host address or null.
    void* Reallocate(u32 count, u32 elementSize, VirtualMachine* vm);
};
static_assert(sizeof(VMBufferDescriptor) == 16);
static_assert(offsetof(VMBufferDescriptor, length) == 8);

}  // namespace ULCZerova2
