// Hex dump of process memory for the crash log.
#pragma once

#include "base/types.h"

class NBXFileObject;

// Width of a dump line's address field ("%016llXH" on x86-64), which is also
// the width the label of the line at offset 0 is right-aligned to.
inline constexpr int NBX_DUMP_ADDRESS_DIGITS = static_cast<int>(sizeof(void*) * 2);
inline constexpr int NBX_DUMP_LABEL_WIDTH = NBX_DUMP_ADDRESS_DIGITS + 1;

// Writes one line per 16 bytes from address + start up to below address + end
// (offsets step by 16 from start), then a blank line pair. The line at offset
// 0 shows the label instead of its address; labels longer than the address
// field are cut. Memory that cannot be read ends the dump early; nothing ever
// faults.
void nbxWriteMemoryDump(NBXFileObject& file, const void* address, const char* label, i32 start,
                        i32 end);
