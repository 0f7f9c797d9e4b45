// ULCZerova2::DecodedInstruction and the table of 256 decoders: one routine
// per opcode reads one instruction and fills the record with its length,
// its kind, the registers it names and, on request, its text. The JIT walks
// function bodies with it; the text serves debugging output and the test
// assembler reads the same syntax back.
#pragma once

#include "base/types.h"

namespace ULCZerova2 {

struct DecodedInstruction {
    // Bits of `flags`: the caller sets kDecodeText to ask for text (every
    // decoder clears it); decoders set kDecodePush and kDecodePop.
    enum : u32 {
        kDecodePush = 0x10,
        kDecodePop = 0x20,
        kDecodeText = 0x10000,
    };
    // Kinds.
    enum : u32 {
        kKindLoad = 0,
        kKindStore = 1,
        kKindMoveImmediate = 2,
        kKindMove = 3,
        kKindConversion = 4,
        kKindImmediateOperation = 5,
        kKindSelect = 6,
        kKindTwoRegister = 7,
        kKindOneRegister = 8,
        kKindControl = 9,
        kKindOther = 10,
        kKindNone = 11,
    };

    u32 flags;
    u32 kind;
    u32 length;
    i32 registerA;
    i32 registerB;
    i32 registerC;
    i32 dataRegister;  // written, or for stores read as the value; -1 for none
    u32 reserved;
    char mnemonic[32];
    char operands[64];
};

// Reads the instruction at `bytes`, which must hold its whole length
// (1 to 10 bytes); never reads beyond it.
using Decoder = void (*)(DecodedInstruction* record, const unsigned char* bytes);
const Decoder* DecoderTable();

// Decodes from a buffer of `available` bytes: an instruction that would
// run past them is decoded from a zero-padded copy and the result is false
// (the record still says the length the opcode needs).
bool DecodeInstruction(DecodedInstruction* record, const unsigned char* bytes, u32 available,
                       bool withText);

}  // namespace ULCZerova2
