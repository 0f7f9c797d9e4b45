// Little-endian records on the runtime layer's streams, for the machine's
// save and load passes and the module reader. Every helper reports whether
// all bytes moved; a short count is the caller's failure.
#pragma once

#include "base/types.h"
#include "runtime/file/stream.h"

namespace ULCZerova2 {

// Reads exactly n bytes, gathering a stream that delivers in pieces; false
// when it ends first.
[[nodiscard]] bool ReadExact(SSystem::SInputStream* in, void* buffer, u32 bytes);
[[nodiscard]] bool WriteExact(SSystem::SOutputStream* out, const void* buffer, u32 bytes);
[[nodiscard]] bool ReadU32(SSystem::SInputStream* in, u32& value);
[[nodiscard]] bool ReadU64(SSystem::SInputStream* in, u64& value);
[[nodiscard]] bool WriteU32(SSystem::SOutputStream* out, u32 value);
[[nodiscard]] bool WriteU64(SSystem::SOutputStream* out, u64 value);

// Bytes left in a seekable file from its position; kUnknownRemaining for a
// stream that cannot tell. Counts from outside are held against it before
// anything is allocated for them.
inline constexpr u64 kUnknownRemaining = ~u64{0};
u64 RemainingBytes(SSystem::SFileInterface* file);
// Moves past n bytes: a seek where the file can, else reads them away.
[[nodiscard]] bool SkipBytes(SSystem::SFileInterface* file, u64 bytes);

}  // namespace ULCZerova2
