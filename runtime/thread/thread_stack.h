// Where the calling thread's stack ends: for the script nesting guard,
// which stops before the stack runs out, and for checks of a thread's size.
#pragma once

#include <cstddef>
#include <cstdint>

namespace SSystem {

// The lowest address of the calling thread's stack (the stack grows down
// towards it), or 0 when the system does not say.
std::uintptr_t CurrentThreadStackLow();

// The bytes of the calling thread's stack below the caller, or 0 when the
// system does not say where the stack ends.
std::size_t CurrentThreadStackLeft();

}  // namespace SSystem
