// Executable memory for compiled code, behind the platform: a range is
// reserved and committed read-write while code is written into it, then
// turned read-execute once (W^X: no page is ever writable and executable).
#pragma once

#include <cstddef>

#include "base/types.h"

namespace ULCZerova2JIT {

// The system's page size.
std::size_t ExecutablePageSize();
// A read-write range of `size` bytes (a whole number of pages); null when
// the system refuses.
void* AllocateExecutableRange(std::size_t size);
// Turns the range read-execute; false when the system refuses.
[[nodiscard]] bool ProtectExecutableRange(void* address, std::size_t size);
void FreeExecutableRange(void* address, std::size_t size);
// True when some page of the range can be written (tests of W^X).
bool IsRangeWritable(const void* address, std::size_t size);

}  // namespace ULCZerova2JIT
