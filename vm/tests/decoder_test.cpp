// The decoder table: the byte examples of the bytecode's text form, kinds
// and register fields, lengths that agree with the interpreter, and text
// that is asked for per decode.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "vm/disasm/decoded_instruction.h"
#include "vm/disasm/listing.h"
#include "vm/processor/instruction_set.h"

namespace {

using ULCZerova2::DecodedInstruction;

// Instruction bytes are sent through the decoder table, indexed by their first byte, and the
// filled record is compared field by field. The flags go both ways: the caller asks for text in
// them, and the decoder gives back what it found. The record is filled with 0x5A beforehand, so a
// field the decoder leaves alone stands out. Table entries get no buffer length, so whole
// instructions must be passed here, while the tests on cut input and listings use the functions
// that take a size.
DecodedInstruction Decode(const std::vector<u8>& bytes, bool text = true) {
    DecodedInstruction r;
    std::memset(&r, 0x5A, sizeof r);
    r.flags = text ? u32{DecodedInstruction::kDecodeText} : 0u;
    ULCZerova2::DecoderTable()[bytes[0]](&r, bytes.data());
    return r;
}

// One expected decoding: the bytes going in, then the record's fields and text coming out.
struct Example {
    std::vector<u8> bytes;
    u32 length;
    u32 kind;
    // -1 stands for a register the instruction does not have. A loaded or computed result goes
    // into data, while a stored value is an operand: the store of r2 has c = 2 and data = -1.
    int a, b, c, data;
    const char* mnemonic;
    const char* operands;
};

TEST(DecoderExamples, BytesDecodeToTheirFieldsAndText) {
    // Immediates and displacements are little-endian and signed where the text shows a sign: FB FF
    // FF FF reads as -5. An unknown sub-operation, such as 0xE0 with 0x01, keeps its kind, length
    // and operands and loses only its name. A byte that is no instruction at all gets kind 11 and
    // length 1.
    const Example examples[] = {
        {{0x9B, 0x07, 0xEF, 0xCD, 0xAB, 0x89, 0x67, 0x45, 0x23, 0x01},
         10,
         2,
         -1,
         -1,
         -1,
         7,
         "move",
         "r7,0x0123456789ABCDEF"},
        {{0x81, 0x0A, 0x00, 0xF0, 0xFF, 0xFF, 0xFF},
         7,
         0,
         1,
         -1,
         -1,
         0,
         "load.int16",
         "acc,[r1-16]"},
        {{0x8B, 0x65, 0x05, 0x02, 0x08, 0x00, 0x00, 0x00},
         8,
         1,
         9,
         5,
         2,
         -1,
         "store.uint32",
         "[bp+r5*8+8],r2"},
        {{0xE5, 0x01, 0x04, 0x06, 0x1B}, 5, 10, 6, 27, -1, 4, "vshuf.32", "r4,r6,27"},
        // 0x82 with M = 0x8A and X = 0x83: int16 at r1 + r3 * 8.
        {{0x82, 0x8A, 0x83, 0x05}, 4, 0, 1, 3, -1, 5, "load.int16", "r5,[r1+r3*8]"},
        {{0x89, 0xE1, 0x05, 0x02, 0xF8, 0xFF, 0xFF, 0xFF},
         8,
         0,
         9,
         5,
         -1,
         2,
         "load.int32",
         "r2,[bp+r5*128-8]"},
        {{0x88, 0x48, 0x0E, 0x00, 0x00, 0x00, 0x00}, 7, 0, 9, -1, -1, 14, "load.64", "yp,[bp+0]"},
        {{0x84, 0x44, 0xF0}, 3, 1, 8, 240, -1, -1, "store.float", "[sp],#zero"},
        {{0x86, 0xFF, 0x7F, 0xFA}, 4, 1, 15, 127, 250, -1, "store.uint8", "[zp+r127*4],#pi"},
        {{0x90, 0x0D, 0xF9}, 3, 3, 249, -1, -1, 13, "move", "xp,#1.0"},
        {{0x94, 0x01, 0x02, 0xFF}, 4, 5, 2, -1, -1, 1, "srl", "r1,r2,-1"},
        {{0x97, 0x01, 0x02, 0x03}, 4, 6, 2, 3, -1, 1, "maskmove", "r1,r2,r3"},
        {{0x98, 0x0A, 0xF2, 0x00, 0x00, 0x00, 0x80},
         7,
         5,
         242,
         -1,
         -1,
         10,
         "add",
         "tp,#fill,-2147483648"},
        {{0x9A, 0xF0, 0xFF, 0xFF, 0xFF}, 5, 10, -1, -1, -1, -1, "add.sp", "-16"},
        {{0x9C, 0xF3}, 2, 8, 243, -1, -1, 243, "neg", "#ffffffff"},
        {{0xA3, 0xF4, 0xF5}, 3, 7, 244, 245, -1, 244, "div", "#ffff,#ff"},
        {{0xAD, 0x01, 0xF1}, 3, 4, 241, -1, -1, 1, "mov.sx.bq", "r1,#one"},
        {{0xD0, 0xFB, 0xFF, 0xFF, 0xFF}, 5, 9, -1, -1, -1, -1, "jump", "-5"},
        {{0xD2, 0x01, 0x0A, 0x00, 0x00, 0x00}, 6, 9, 1, -1, -1, -1, "cnjump", "r1,+10"},
        {{0xD5, 0x03}, 2, 9, 3, -1, -1, -1, "call", "r3"},
        {{0xD6, 0x07, 0x00, 0x00, 0x00}, 5, 9, -1, -1, -1, -1, "syscall", "7"},
        {{0xD8}, 1, 9, -1, -1, -1, -1, "ret", ""},
        {{0xDF, 0x10, 0x04}, 3, 10, -1, -1, -1, 16, "pop", "r16,4"},
        {{0xE0, 0x05, 0x07}, 3, 10, -1, -1, -1, -1, "prefetch.tlb1", "r7"},
        {{0xE0, 0x01, 0x07}, 3, 10, -1, -1, -1, -1, "???", "r7"},
        {{0xE3, 0x20, 0x01, 0x02, 0x1B}, 5, 10, -1, -1, -1, -1, "pshuf.w", "r1,r2,27"},
        {{0xE4, 0x34, 0x02, 0x04}, 4, 10, 4, -1, -1, 2, "vcvt.f2w", "r2,r4"},
        {{0xE5, 0x00, 0x02, 0x04, 0x06}, 5, 10, 4, 6, -1, 2, "vmaskmove", "r2,r4,r6"},
        {{0xFE}, 1, 10, -1, -1, -1, -1, "nop", ""},
        {{0xFD}, 1, 11, -1, -1, -1, -1, "???", ""},
        {{0x91}, 1, 11, -1, -1, -1, -1, "???", ""},
        {{0x42}, 1, 11, -1, -1, -1, -1, "???", ""},
        {{0xFF}, 1, 11, -1, -1, -1, -1, "???", ""},
    };
    for (const Example& e : examples) {
        const DecodedInstruction r = Decode(e.bytes);
        // The checks below do not say which row they belong to, so the expected text is added to
        // their failure output.
        SCOPED_TRACE(e.mnemonic + std::string(" ") + e.operands);
        EXPECT_EQ(r.length, e.length);
        EXPECT_EQ(r.kind, e.kind);
        EXPECT_EQ(r.registerA, e.a);
        EXPECT_EQ(r.registerB, e.b);
        EXPECT_EQ(r.registerC, e.c);
        EXPECT_EQ(r.dataRegister, e.data);
        EXPECT_STREQ(r.mnemonic, e.mnemonic);
        EXPECT_STREQ(r.operands, e.operands);
        // The field was filled with 0x5A, so the decoder has to write the zero itself.
        EXPECT_EQ(r.reserved, 0u);
        // The request for text is used up by the decode. Whoever reuses a record has to set it
        // again.
        EXPECT_EQ(r.flags & DecodedInstruction::kDecodeText, 0u);
    }
}

// The flags are compared as a whole, so this also shows that nothing else is set. Single pushes
// and pops are marked like those of a register range, and an ordinary add has no flag.
TEST(DecoderExamples, PushAndPopFlags) {
    EXPECT_EQ(Decode({0xDC, 1}).flags, u32{DecodedInstruction::kDecodePush});
    EXPECT_EQ(Decode({0xDE, 1, 2}).flags, u32{DecodedInstruction::kDecodePush});
    EXPECT_EQ(Decode({0xDD, 1}).flags, u32{DecodedInstruction::kDecodePop});
    EXPECT_EQ(Decode({0xDF, 1, 2}).flags, u32{DecodedInstruction::kDecodePop});
    EXPECT_EQ(Decode({0xA0, 1, 2}).flags, 0u);
}

// The same record is decoded into twice. Without a new request the registers change but the
// strings still describe the first instruction, so text may be read only after a decode that asked
// for it.
TEST(DecoderText, TextIsWrittenOnlyWhenAskedFor) {
    DecodedInstruction r = {};
    const u8 first[] = {0xA0, 1, 2};
    r.flags = DecodedInstruction::kDecodeText;
    ULCZerova2::DecoderTable()[first[0]](&r, first);
    EXPECT_STREQ(r.mnemonic, "add");
    const u8 second[] = {0xA1, 3, 4};
    r.flags = 0;
    ULCZerova2::DecoderTable()[second[0]](&r, second);
    EXPECT_EQ(r.registerA, 3);
    EXPECT_STREQ(r.mnemonic, "add");  // not rewritten
    EXPECT_STREQ(r.operands, "r1,r2");
}

// Every opcode decodes to the length the interpreter steps over.
TEST(DecoderLengths, AgreeWithTheInstructionSet) {
    for (int op = 0; op < 256; ++op) {
        // The operand bytes are zero and there is more room than the longest encodings need, so
        // the table entry can read its operands for every opcode.
        std::vector<u8> bytes(16, 0);
        bytes[0] = static_cast<u8>(op);
        const DecodedInstruction r = Decode(bytes, false);
        const u32 length = ULCZerova2Processor::InstructionLength(static_cast<u8>(op));
        // A length of 0 marks an opcode that is no instruction. 0xFD and 0xFF are excluded by hand
        // because the decoder treats them as data of length 1, whatever the interpreter's length
        // for them.
        const bool instruction = length && op != 0xFD && op != 0xFF;
        EXPECT_EQ(r.length, instruction ? length : 1u) << op;
        EXPECT_EQ(r.kind == DecodedInstruction::kKindNone, !instruction) << op;
    }
}

// A buffer that ends inside an instruction is never read past (the heap
// block is exactly as long as the bytes given).
TEST(DecoderLengths, CutInstructionsAreDecodedFromAPaddedCopy) {
    // The opcode needs ten bytes but only four are there.
    const u8 source[] = {0x9B, 0x01, 0x02, 0x03};
    std::vector<u8> exact(source, source + 4);
    DecodedInstruction r;
    // False reports the cut, yet the record is still filled in. The length is the full 10, and the
    // missing bytes count as zero: 02 03 followed by zeros gives 0x0302.
    EXPECT_FALSE(ULCZerova2::DecodeInstruction(&r, exact.data(), 4, true));
    EXPECT_EQ(r.length, 10u);
    EXPECT_STREQ(r.operands, "r1,0x0000000000000302");
    // The result is the same when only the opcode is present and no text is asked for.
    EXPECT_TRUE(ULCZerova2::DecodeInstruction(&r, exact.data(), 1, false) == false);
    u32 length = 0;
    EXPECT_EQ(ULCZerova2::ListInstruction(exact.data(), 4, &length),
              ".byte 0x9B, 0x01, 0x02, 0x03 ; cut off");
    // Unlike the decoder, the listing reports the bytes really used up, 4 instead of 10, so a
    // caller that advances by it stops at the end of the buffer.
    EXPECT_EQ(length, 4u);
}

TEST(DecoderListing, ListsInstructionsAndDataLines) {
    // The nine bytes split into 3 + 1 + 4 + 1. The unknown sub-operation 0x0C of 0xE1 still takes
    // its full four bytes, which keeps the listing in step so that the last byte is read as ret.
    const u8 code[] = {0xA0, 0x01, 0x02, 0x91, 0xE1, 0x0C, 0x01, 0x02, 0xD8};
    EXPECT_EQ(ULCZerova2::ListCode(code, sizeof code),
              "add r1,r2\n"
              ".byte 0x91 ; ???\n"
              ".byte 0xE1, 0x0C, 0x01, 0x02 ; ??? r1,r2\n"
              "ret\n");
}

}  // namespace
