/*
 * Turns bytecode into text, one line per instruction. ListCode walks the buffer and steps by the
 * length that ListInstruction reports, while ListInstruction chooses between the decoded text and
 * a line of raw bytes.
 */
#include "vm/disasm/listing.h"

#include <cstdio>
#include <cstring>

namespace ULCZerova2 {

std::string FormatInstruction(const DecodedInstruction& record) {
    std::string text = record.mnemonic;
    if (record.operands[0]) {
        text += ' ';
        text += record.operands;
    }
    return text;
}

std::string ListInstruction(const unsigned char* bytes, u32 available, u32* length) {
    DecodedInstruction record = {};
    const bool fits = DecodeInstruction(&record, bytes, available, true);
    const bool named = record.kind != DecodedInstruction::kKindNone &&
                       std::strncmp(record.mnemonic, "???", 3) != 0;
    if (fits && named) {
        *length = record.length;
        return FormatInstruction(record);
    }
    // Not an instruction (or cut off by the end): its bytes as data.
    const u32 n = fits ? record.length : available;
    std::string text = ".byte ";
    char piece[8];
    // For a cut-off instruction n is the bytes left, not the length the opcode needs, so the loop
    // stays inside the buffer.
    for (u32 i = 0; i < n; ++i) {
        std::snprintf(piece, sizeof piece, i ? ", 0x%02X" : "0x%02X", bytes[i]);
        text += piece;
    }
    text += " ; ";
    text += fits ? FormatInstruction(record) : "cut off";
    *length = n;
    return text;
}

std::string ListCode(const unsigned char* code, u32 size) {
    std::string text;
    u32 at = 0;
    while (at < size) {
        u32 length = 1;
        text += ListInstruction(code + at, size - at, &length);
        text += '\n';
        // A step of at least one byte guarantees that the loop ends.
        at += length ? length : 1;
    }
    return text;
}

}  // namespace ULCZerova2
