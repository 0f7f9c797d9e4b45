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

// The frame compiled code runs in, for the system's unwinder: after the
// return address the entry pushes `saved` (register numbers, in push order),
// moves the stack pointer down by `frameBytes`, then stores the XMM
// registers `savedXmm` 16 bytes apart from [stack pointer + xmmOffset].
struct CodeFrame {
    const u8* saved;
    int savedCount;
    u32 frameBytes;
    const u8* savedXmm;
    int savedXmmCount;
    u32 xmmOffset;
};
// Bytes at the start of a range that RegisterUnwindTable fills (room for
// the entry stub's eight saved registers in either form).
inline constexpr std::size_t kUnwindTableBytes = 128;
// Describes every address of the range past its first kUnwindTableBytes as
// code running in `frame`, so that an exception thrown by a routine that
// compiled code called unwinds through it (the table is written into those
// first bytes, while the range is writable). Answers what
// UnregisterUnwindTable takes; null where no table is kept.
void* RegisterUnwindTable(unsigned char* range, std::size_t size, const CodeFrame& frame);
void UnregisterUnwindTable(void* table);

}  // namespace ULCZerova2JIT
