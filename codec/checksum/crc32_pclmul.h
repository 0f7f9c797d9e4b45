// CRC-32 by carry-less multiplication (PCLMULQDQ): folds 64 bytes per step
// and reduces to the same register the table code computes. Used for long
// buffers on processors that have the instruction.
#pragma once

#include <cstddef>

#include "base/types.h"

namespace ZerovaCL::crc32_pclmul {

inline constexpr std::size_t kMinimumLength = 64;

// True when the processor has PCLMULQDQ and SSE4.1 (asked once).
bool IsAvailable();

// The register after n bytes (n >= kMinimumLength and a multiple of 16),
// starting from `state`; only call when IsAvailable().
u32 Update(u32 state, const u8* bytes, std::size_t n);

}  // namespace ZerovaCL::crc32_pclmul
