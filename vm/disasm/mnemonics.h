// The names of the bytecode's text form: opcode mnemonics (from the
// instruction list in instruction_table.h), the sub-code mnemonics of the
// groups 0xE0 to 0xE5 and the register names. Shared by the disassembler and
// the test assembler.
#pragma once

#include "base/types.h"

namespace ULCZerova2 {

// The mnemonic of an opcode, or null for 0x00-0x7F, the illegal opcodes,
// 0xFD, 0xFF and the group escapes 0xE0-0xE5.
const char* OpcodeMnemonic(u8 opcode);
// The mnemonic of a sub-code of group 0xE0..0xE5, or null for an empty entry
// (or another opcode).
const char* SubcodeMnemonic(u8 opcode, u8 sub);
// "acc", "sp", "bp", "tp", "xp", "yp", "zp", "#zero", "#one", "#fill",
// "#ffffffff", "#ffff", "#ff", "#1.0", "#pi", else null ("r%d").
const char* RegisterAlias(u8 reg);
// The register's text into out (at least 12 bytes).
void FormatRegister(char* out, u8 reg);

}  // namespace ULCZerova2
