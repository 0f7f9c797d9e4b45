// The instruction list against a literal model of the written instruction
// set (mnemonic and length of every opcode), and the program's dispatch
// table against the list: every listed opcode has a handler of its own, every
// other opcode the illegal or the object-mode one.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>

#include "vm/processor/dispatch.h"
#include "vm/processor/instruction_table.h"

namespace {

using ULCZerova2::InstructionGroup;
using ULCZerova2::InstructionOf;

// A default entry, with a null mnemonic and length 0, stands for an opcode that is not an
// instruction. Length 0 is the marker the first test goes by, because some real instructions have
// a null mnemonic too.
struct Model {
    const char* mnemonic;
    u32 length;
};

// Builds the expected table by hand, indexed by opcode, without consulting InstructionOf, so that
// a slip in the list cannot hide in its own test. Opcodes that are never set keep length 0.
std::array<Model, 256> WrittenInstructionSet() {
    std::array<Model, 256> t{};
    // Both ends of the range are included. The counter is an int, so a range that ends at 0xFF
    // still terminates, where an 8-bit counter would wrap to 0.
    auto set = [&t](int first, int last, const char* mnemonic, u32 length) {
        for (int op = first; op <= last; ++op)
            t[static_cast<std::size_t>(op)] = {mnemonic, length};
    };
    set(0x80, 0x80, "load", 3);
    set(0x81, 0x81, "load", 7);
    set(0x82, 0x82, "load", 4);
    set(0x83, 0x83, "load", 8);
    set(0x84, 0x84, "store", 3);
    set(0x85, 0x85, "store", 7);
    set(0x86, 0x86, "store", 4);
    set(0x87, 0x87, "store", 8);
    set(0x88, 0x88, "load", 7);
    set(0x89, 0x89, "load", 8);
    set(0x8A, 0x8A, "store", 7);
    set(0x8B, 0x8B, "store", 8);
    set(0x90, 0x90, "move", 3);
    set(0x92, 0x92, "cvt.f2i", 3);
    set(0x93, 0x93, "cvt.i2f", 3);
    set(0x94, 0x94, "srl", 4);
    set(0x95, 0x95, "sra", 4);
    set(0x96, 0x96, "sll", 4);
    set(0x97, 0x97, "maskmove", 4);
    set(0x98, 0x98, "add", 7);
    set(0x99, 0x99, "mul", 7);
    set(0x9A, 0x9A, "add.sp", 5);
    set(0x9B, 0x9B, "move", 10);
    set(0x9C, 0x9C, "neg", 2);
    set(0x9D, 0x9D, "not", 2);
    set(0x9E, 0x9E, "fneg", 2);
    // Position is encoding: the entry at index i belongs to opcode 0xA0 + i, so "srl" at index 8
    // is 0xA8. Inserting a name in the middle would shift every later one, and the loop bound has
    // to match the number of names.
    const char* alu[] = {"add", "sub", "mul", "div", "mod",       "and",       "or",
                         "xor", "srl", "sra", "sll", "mov.sx.dq", "mov.sx.wq", "mov.sx.bq"};
    for (int i = 0; i < 14; ++i)
        set(0xA0 + i, 0xA0 + i, alu[i], 3);
    const char* floats[] = {"fadd", "fsub", "fmul", "fdiv"};
    for (int i = 0; i < 4; ++i)
        set(0xB0 + i, 0xB0 + i, floats[i], 3);
    // These six fill 0xB8 to 0xBD. 0xB4 to 0xB7 before them and 0xBE and 0xBF after them stay
    // unlisted.
    const char* wide[] = {"mul.dq", "imul.dq", "div.qd", "idiv.qd", "mod.qd", "imod.qd"};
    for (int i = 0; i < 6; ++i)
        set(0xB8 + i, 0xB8 + i, wide[i], 3);
    // The integer compares come first and the floating ones start at index 8, so "fcmp.ne" is 0xC8
    // and the last, "fcmp.ge", is 0xCD.
    const char* compares[] = {"cmp.ne",  "cmp.eq",  "cmp.lt",  "cmp.le",  "cmp.gt",
                              "cmp.ge",  "cmp.c",   "cmp.cz",  "fcmp.ne", "fcmp.eq",
                              "fcmp.lt", "fcmp.le", "fcmp.gt", "fcmp.ge"};
    for (int i = 0; i < 14; ++i)
        set(0xC0 + i, 0xC0 + i, compares[i], 3);
    set(0xD0, 0xD0, "jump", 5);
    set(0xD1, 0xD1, "jump", 2);
    set(0xD2, 0xD2, "cnjump", 6);
    set(0xD3, 0xD3, "cjump", 6);
    set(0xD4, 0xD4, "call", 5);
    set(0xD5, 0xD5, "call", 2);
    set(0xD6, 0xD6, "syscall", 5);
    set(0xD7, 0xD7, "syscall", 2);
    set(0xD8, 0xD8, "ret", 1);
    set(0xDC, 0xDC, "push", 2);
    set(0xDD, 0xDD, "pop", 2);
    set(0xDE, 0xDE, "push", 3);
    set(0xDF, 0xDF, "pop", 3);
    // The groups print their sub-code's mnemonic; the trap and the native
    // entry have none.
    set(0xE0, 0xE0, nullptr, 3);
    set(0xE1, 0xE2, nullptr, 4);
    set(0xE3, 0xE3, nullptr, 5);
    set(0xE4, 0xE4, nullptr, 4);
    set(0xE5, 0xE5, nullptr, 5);
    set(0xFD, 0xFD, nullptr, 1);
    set(0xFE, 0xFE, "nop", 1);
    set(0xFF, 0xFF, nullptr, 1);
    return t;
}

TEST(InstructionTable, EveryOpcodeHasItsWrittenMnemonicAndLength) {
    const std::array<Model, 256> model = WrittenInstructionSet();
    int instructions = 0;
    for (int op = 0; op < 256; ++op) {
        const ULCZerova2::InstructionInfo& info = InstructionOf(static_cast<u8>(op));
        const Model& m = model[static_cast<std::size_t>(op)];
        EXPECT_EQ(info.opcode, op);
        EXPECT_EQ(info.length, m.length) << op;
        // A std::string must not be built from a null pointer, so a missing mnemonic is compared
        // as "-" on both sides.
        EXPECT_EQ(std::string(info.mnemonic ? info.mnemonic : "-"),
                  std::string(m.mnemonic ? m.mnemonic : "-"))
            << op;
        // The name is separate from the mnemonic: 0xE0 has length 3 and no mnemonic, yet it must
        // have a name.
        EXPECT_EQ(info.name != nullptr, m.length != 0) << op;
        if (m.length)
            ++instructions;
        else
            EXPECT_EQ(info.group,
                      op < 0x80 ? InstructionGroup::kObjectMode : InstructionGroup::kIllegal)
                << op;
    }
    // 128 opcodes from 0x80, of which 42 are illegal.
    EXPECT_EQ(instructions, 128 - 42);
}

// A handler of its own means here one that is neither of the two shared handlers. Those are
// sampled from one known opcode each: 0x00 from the object-mode half and 0x91 from the unlisted
// ones.
TEST(InstructionTable, DispatchGivesEveryListedOpcodeAHandlerOfItsOwn) {
    const ULCZerova2Processor::Handler* dispatch = ULCZerova2Processor::ProgramDispatchTable();
    const ULCZerova2Processor::Handler objectMode = dispatch[0x00];
    const ULCZerova2Processor::Handler illegal = dispatch[0x91];
    // If the two samples were the same handler, the comparisons in the loop could not tell the
    // groups apart, so the test stops here.
    ASSERT_NE(objectMode, illegal);
    for (int op = 0; op < 256; ++op) {
        const InstructionGroup group = InstructionOf(static_cast<u8>(op)).group;
        // Comparing two truth values checks both directions: an object-mode opcode must have the
        // shared handler, and no other opcode may have it.
        EXPECT_EQ(dispatch[op] == objectMode, group == InstructionGroup::kObjectMode) << op;
        EXPECT_EQ(dispatch[op] == illegal, group == InstructionGroup::kIllegal) << op;
    }
}

}  // namespace
