// Bytecode as text, one instruction a line: "mnemonic operands". Bytes
// that are no instruction (kind 11, or a group sub-code without a name) are
// listed as ".byte" lines with the decoder's text in a comment, so that a
// listing reads back through the assembler to the same bytes.
#pragma once

#include <string>

#include "base/types.h"
#include "vm/disasm/decoded_instruction.h"

namespace ULCZerova2 {

// The text of one decoded instruction ("load.int16 acc,[r1-16]").
std::string FormatInstruction(const DecodedInstruction& record);
// One line for the instruction at `bytes` (with `available` bytes left);
// *length receives the bytes it covers.
std::string ListInstruction(const unsigned char* bytes, u32 available, u32* length);
// Every instruction of the code, one line each.
std::string ListCode(const unsigned char* code, u32 size);

}  // namespace ULCZerova2
