// The lengths and legality of opcodes as the interpreter asks for them (read
// from the instruction list in instruction_table.h), and which operands of
// the float group name register pairs.
#pragma once

#include "base/types.h"

namespace ULCZerova2Processor {

// Bytes of the instruction of an opcode; 0 for opcodes that are no
// instruction (0x00-0x7F object mode, the illegal opcodes). The trap 0xFD
// and the native entry 0xFF are one byte.
u32 InstructionLength(u8 opcode);
// True for 0x8C-0x8F, 0x91, 0x9F, 0xAE, 0xAF, 0xB4-0xB7, 0xBE, 0xBF, 0xCE,
// 0xCF, 0xD9-0xDB and 0xE6-0xFC.
bool IsIllegalOpcode(u8 opcode);

// Operands of the extended groups that name a register pair (r[n], r[n+1]).
enum : u8 {
    kPairDestination = 0x1,
    kPairSource = 0x2,
};
// For group 0xE4: which operands of a sub-code are pairs. 0xE5 always uses
// pairs for both.
u8 GroupE4PairShape(u8 sub);

}  // namespace ULCZerova2Processor
