// Where the calling thread's stack ends, for the nesting guard.
#pragma once

#include <cstdint>

namespace Pellion {

// The lowest address of the calling thread's stack (the stack grows down
// towards it), or 0 when the system does not say.
std::uintptr_t CurrentThreadStackLow();

}  // namespace Pellion
