// The one list of the bytecode's instructions: for each opcode its name in
// code, its mnemonic, its length in bytes, the shape of its operand bytes
// and its group. The interpreter's lengths, the decoder's routines and
// mnemonics, the test assembler's forms, the compiler's opcode names and the
// JIT's cases all read it. Opcodes it does not list are no instruction: the
// object-mode opcodes 0x00-0x7F and the illegal ones.
#pragma once

#include <array>

#include "base/types.h"

namespace ULCZerova2 {

// The operand bytes after the opcode, in order: D destination, S source, R
// and K registers, M the mode byte and X the index byte of the memory forms,
// sub the sub-code of an extended group.
enum class OperandShape : u8 {
    kNone,              // -
    kMemory,            // M, D|S
    kMemoryDisp,        // M, D|S, disp32
    kMemoryIndex,       // M, X, D|S
    kMemoryIndexDisp,   // M, X, D|S, disp32
    kFrame,             // M, D|S, disp32; the base is bp
    kFrameIndex,        // M, X, D|S, disp32; the base is bp, X a whole register
    kRegister,          // R
    kRegisters,         // D, S
    kRegistersImm8,     // D, S, imm8
    kRegistersImm32,    // D, S, imm32
    kThreeRegisters,    // D, S, K
    kRegisterImm64,     // D, imm64
    kImm32,             // imm32
    kRel32,             // rel32: from the next instruction
    kAbs32,             // abs32: an offset in the current code segment
    kNativeNumber,      // imm32: the number of a native
    kRegisterRel32,     // R, rel32
    kRegisterCount,     // R, n
    kSubRegister,       // sub, R
    kSubRegisters,      // sub, D, S
    kSubRegistersImm8,  // sub, D, S, imm8
    kSubPairs,          // sub, D, S: registers, or the pairs starting there
    kSubPairsByte,      // sub, D, S, K: pairs, and K a register or a number
};

// Operand bytes of a shape (the instruction is one byte longer).
constexpr u32 OperandBytes(OperandShape shape) {
    switch (shape) {
        case OperandShape::kNone:
            return 0;
        case OperandShape::kRegister:
            return 1;
        case OperandShape::kMemory:
        case OperandShape::kRegisters:
        case OperandShape::kRegisterCount:
        case OperandShape::kSubRegister:
            return 2;
        case OperandShape::kMemoryIndex:
        case OperandShape::kRegistersImm8:
        case OperandShape::kThreeRegisters:
        case OperandShape::kSubRegisters:
        case OperandShape::kSubPairs:
            return 3;
        case OperandShape::kImm32:
        case OperandShape::kRel32:
        case OperandShape::kAbs32:
        case OperandShape::kNativeNumber:
        case OperandShape::kSubRegistersImm8:
        case OperandShape::kSubPairsByte:
            return 4;
        case OperandShape::kRegisterRel32:
            return 5;
        case OperandShape::kMemoryDisp:
        case OperandShape::kFrame:
        case OperandShape::kRegistersImm32:
            return 6;
        case OperandShape::kMemoryIndexDisp:
        case OperandShape::kFrameIndex:
            return 7;
        case OperandShape::kRegisterImm64:
            return 9;
    }
    return 0;
}

// The parts of the memory forms: an index byte X, a disp32.
constexpr bool HasIndexByte(OperandShape shape) {
    return shape == OperandShape::kMemoryIndex || shape == OperandShape::kMemoryIndexDisp ||
           shape == OperandShape::kFrameIndex;
}
constexpr bool HasDisplacement(OperandShape shape) {
    return shape == OperandShape::kMemoryDisp || shape == OperandShape::kMemoryIndexDisp ||
           shape == OperandShape::kFrame || shape == OperandShape::kFrameIndex;
}

// What an instruction does, as far as its readers tell instructions apart.
// The first two are the opcodes the list leaves out.
enum class InstructionGroup : u8 {
    kObjectMode,          // 0x00-0x7F
    kIllegal,             // an unlisted opcode from 0x80
    kLoad,                // D = memory
    kStore,               // memory = S
    kMoveImmediate,       // D = imm64
    kMove,                // D = S
    kConversion,          // D = S converted
    kImmediateOperation,  // D = S op immediate
    kSelect,              // D from S and K under a mask
    kTwoRegister,         // D = D op S
    kOneRegister,         // R = op R
    kControl,             // jumps, calls, system calls, return
    kPush,                // moves sp down
    kPop,                 // moves sp up
    kExtended,            // a group selected by its sub-code
    kOther,               // add.sp, nop
    kTrap,                // 0xFD
    kNativeEntry,         // 0xFF: enters compiled code
};

// X(name, opcode, mnemonic, bytes, shape, group). The mnemonic is null
// where the text form has none: the extended groups print their sub-code's
// mnemonic, the trap and the native entry none.
#define NBX_ZEROVA2_INSTRUCTIONS(X)                                         \
    X(Load, 0x80, "load", 3, kMemory, kLoad)                                \
    X(LoadDisp, 0x81, "load", 7, kMemoryDisp, kLoad)                        \
    X(LoadIndex, 0x82, "load", 4, kMemoryIndex, kLoad)                      \
    X(LoadIndexDisp, 0x83, "load", 8, kMemoryIndexDisp, kLoad)              \
    X(Store, 0x84, "store", 3, kMemory, kStore)                             \
    X(StoreDisp, 0x85, "store", 7, kMemoryDisp, kStore)                     \
    X(StoreIndex, 0x86, "store", 4, kMemoryIndex, kStore)                   \
    X(StoreIndexDisp, 0x87, "store", 8, kMemoryIndexDisp, kStore)           \
    X(LoadFrame, 0x88, "load", 7, kFrame, kLoad)                            \
    X(LoadFrameIndex, 0x89, "load", 8, kFrameIndex, kLoad)                  \
    X(StoreFrame, 0x8A, "store", 7, kFrame, kStore)                         \
    X(StoreFrameIndex, 0x8B, "store", 8, kFrameIndex, kStore)               \
    X(Move, 0x90, "move", 3, kRegisters, kMove)                             \
    X(CvtF2I, 0x92, "cvt.f2i", 3, kRegisters, kConversion)                  \
    X(CvtI2F, 0x93, "cvt.i2f", 3, kRegisters, kConversion)                  \
    X(SrlImmediate, 0x94, "srl", 4, kRegistersImm8, kImmediateOperation)    \
    X(SraImmediate, 0x95, "sra", 4, kRegistersImm8, kImmediateOperation)    \
    X(SllImmediate, 0x96, "sll", 4, kRegistersImm8, kImmediateOperation)    \
    X(MaskMove, 0x97, "maskmove", 4, kThreeRegisters, kSelect)              \
    X(AddImmediate, 0x98, "add", 7, kRegistersImm32, kImmediateOperation)   \
    X(MulImmediate, 0x99, "mul", 7, kRegistersImm32, kImmediateOperation)   \
    X(AddSp, 0x9A, "add.sp", 5, kImm32, kOther)                             \
    X(MoveImmediate, 0x9B, "move", 10, kRegisterImm64, kMoveImmediate)      \
    X(Neg, 0x9C, "neg", 2, kRegister, kOneRegister)                         \
    X(Not, 0x9D, "not", 2, kRegister, kOneRegister)                         \
    X(FNeg, 0x9E, "fneg", 2, kRegister, kOneRegister)                       \
    X(Add, 0xA0, "add", 3, kRegisters, kTwoRegister)                        \
    X(Sub, 0xA1, "sub", 3, kRegisters, kTwoRegister)                        \
    X(Mul, 0xA2, "mul", 3, kRegisters, kTwoRegister)                        \
    X(Div, 0xA3, "div", 3, kRegisters, kTwoRegister)                        \
    X(Mod, 0xA4, "mod", 3, kRegisters, kTwoRegister)                        \
    X(And, 0xA5, "and", 3, kRegisters, kTwoRegister)                        \
    X(Or, 0xA6, "or", 3, kRegisters, kTwoRegister)                          \
    X(Xor, 0xA7, "xor", 3, kRegisters, kTwoRegister)                        \
    X(Srl, 0xA8, "srl", 3, kRegisters, kTwoRegister)                        \
    X(Sra, 0xA9, "sra", 3, kRegisters, kTwoRegister)                        \
    X(Sll, 0xAA, "sll", 3, kRegisters, kTwoRegister)                        \
    X(MovSxDq, 0xAB, "mov.sx.dq", 3, kRegisters, kConversion)               \
    X(MovSxWq, 0xAC, "mov.sx.wq", 3, kRegisters, kConversion)               \
    X(MovSxBq, 0xAD, "mov.sx.bq", 3, kRegisters, kConversion)               \
    X(FAdd, 0xB0, "fadd", 3, kRegisters, kTwoRegister)                      \
    X(FSub, 0xB1, "fsub", 3, kRegisters, kTwoRegister)                      \
    X(FMul, 0xB2, "fmul", 3, kRegisters, kTwoRegister)                      \
    X(FDiv, 0xB3, "fdiv", 3, kRegisters, kTwoRegister)                      \
    X(MulDq, 0xB8, "mul.dq", 3, kRegisters, kTwoRegister)                   \
    X(IMulDq, 0xB9, "imul.dq", 3, kRegisters, kTwoRegister)                 \
    X(DivQd, 0xBA, "div.qd", 3, kRegisters, kTwoRegister)                   \
    X(IDivQd, 0xBB, "idiv.qd", 3, kRegisters, kTwoRegister)                 \
    X(ModQd, 0xBC, "mod.qd", 3, kRegisters, kTwoRegister)                   \
    X(IModQd, 0xBD, "imod.qd", 3, kRegisters, kTwoRegister)                 \
    X(CmpNe, 0xC0, "cmp.ne", 3, kRegisters, kTwoRegister)                   \
    X(CmpEq, 0xC1, "cmp.eq", 3, kRegisters, kTwoRegister)                   \
    X(CmpLt, 0xC2, "cmp.lt", 3, kRegisters, kTwoRegister)                   \
    X(CmpLe, 0xC3, "cmp.le", 3, kRegisters, kTwoRegister)                   \
    X(CmpGt, 0xC4, "cmp.gt", 3, kRegisters, kTwoRegister)                   \
    X(CmpGe, 0xC5, "cmp.ge", 3, kRegisters, kTwoRegister)                   \
    X(CmpC, 0xC6, "cmp.c", 3, kRegisters, kTwoRegister)                     \
    X(CmpCz, 0xC7, "cmp.cz", 3, kRegisters, kTwoRegister)                   \
    X(FCmpNe, 0xC8, "fcmp.ne", 3, kRegisters, kTwoRegister)                 \
    X(FCmpEq, 0xC9, "fcmp.eq", 3, kRegisters, kTwoRegister)                 \
    X(FCmpLt, 0xCA, "fcmp.lt", 3, kRegisters, kTwoRegister)                 \
    X(FCmpLe, 0xCB, "fcmp.le", 3, kRegisters, kTwoRegister)                 \
    X(FCmpGt, 0xCC, "fcmp.gt", 3, kRegisters, kTwoRegister)                 \
    X(FCmpGe, 0xCD, "fcmp.ge", 3, kRegisters, kTwoRegister)                 \
    X(Jump, 0xD0, "jump", 5, kRel32, kControl)                              \
    X(JumpRegister, 0xD1, "jump", 2, kRegister, kControl)                   \
    X(JumpIfClear, 0xD2, "cnjump", 6, kRegisterRel32, kControl)             \
    X(JumpIfSet, 0xD3, "cjump", 6, kRegisterRel32, kControl)                \
    X(Call, 0xD4, "call", 5, kAbs32, kControl)                              \
    X(CallRegister, 0xD5, "call", 2, kRegister, kControl)                   \
    X(Syscall, 0xD6, "syscall", 5, kNativeNumber, kControl)                 \
    X(SyscallRegister, 0xD7, "syscall", 2, kRegister, kControl)             \
    X(Ret, 0xD8, "ret", 1, kNone, kControl)                                 \
    X(Push, 0xDC, "push", 2, kRegister, kPush)                              \
    X(Pop, 0xDD, "pop", 2, kRegister, kPop)                                 \
    X(PushRange, 0xDE, "push", 3, kRegisterCount, kPush)                    \
    X(PopRange, 0xDF, "pop", 3, kRegisterCount, kPop)                       \
    X(HintGroup, 0xE0, nullptr, 3, kSubRegister, kExtended)                 \
    X(DoubleGroup, 0xE1, nullptr, 4, kSubRegisters, kExtended)              \
    X(PackedGroup, 0xE2, nullptr, 4, kSubRegisters, kExtended)              \
    X(PackedImmediateGroup, 0xE3, nullptr, 5, kSubRegistersImm8, kExtended) \
    X(FloatGroup, 0xE4, nullptr, 4, kSubPairs, kExtended)                   \
    X(PairGroup, 0xE5, nullptr, 5, kSubPairsByte, kExtended)                \
    X(Trap, 0xFD, nullptr, 1, kNone, kTrap)                                 \
    X(Nop, 0xFE, "nop", 1, kNone, kOther)                                   \
    X(NativeEntry, 0xFF, nullptr, 1, kNone, kNativeEntry)

// The opcodes by name: Op::kLoadDisp is 0x81.
namespace Op {
#define NBX_ZEROVA2_OPCODE_CONSTANT(name, opcode, mnemonic, bytes, shape, group) \
    inline constexpr u8 k##name = opcode;
NBX_ZEROVA2_INSTRUCTIONS(NBX_ZEROVA2_OPCODE_CONSTANT)
#undef NBX_ZEROVA2_OPCODE_CONSTANT
}  // namespace Op

struct InstructionInfo {
    u8 opcode;
    const char* name;      // the name in code, "LoadDisp"; null when unlisted
    const char* mnemonic;  // null: see the list
    u8 length;             // 0 for an opcode that is no instruction
    OperandShape shape;
    InstructionGroup group;
};

inline constexpr InstructionInfo kInstructionList[] = {
#define NBX_ZEROVA2_INSTRUCTION_INFO(name, opcode, mnemonic, bytes, shape, group) \
    {opcode, #name, mnemonic, bytes, OperandShape::shape, InstructionGroup::group},
    NBX_ZEROVA2_INSTRUCTIONS(NBX_ZEROVA2_INSTRUCTION_INFO)
#undef NBX_ZEROVA2_INSTRUCTION_INFO
};

namespace instruction_table_detail {

constexpr bool ListIsSound() {
    int previous = 0x7F;
    for (const InstructionInfo& i : kInstructionList) {
        if (i.opcode <= previous || i.length != 1 + OperandBytes(i.shape))
            return false;
        previous = i.opcode;
    }
    return true;
}
static_assert(ListIsSound(), "opcodes ascend from 0x80 and each length fits its operands");

constexpr std::array<InstructionInfo, 256> MakeTable() {
    std::array<InstructionInfo, 256> t{};
    for (int op = 0; op < 256; ++op) {
        const InstructionGroup none =
            op < 0x80 ? InstructionGroup::kObjectMode : InstructionGroup::kIllegal;
        t[static_cast<std::size_t>(op)] =
            InstructionInfo{static_cast<u8>(op), nullptr, nullptr, 0, OperandShape::kNone, none};
    }
    for (const InstructionInfo& i : kInstructionList)
        t[i.opcode] = i;
    return t;
}

inline constexpr std::array<InstructionInfo, 256> kTable = MakeTable();

}  // namespace instruction_table_detail

// The record of any opcode; an unlisted one has length 0, no name and no
// mnemonic, the shape kNone and the group kObjectMode or kIllegal.
constexpr const InstructionInfo& InstructionOf(u8 opcode) {
    return instruction_table_detail::kTable[opcode];
}

}  // namespace ULCZerova2
