/*
 * Answers opcode queries by table lookup: length and legality come from the shared instruction
 * list, the pair operands of group 0xE4 from a table built here at compile time.
 */
#include "vm/processor/instruction_set.h"

#include <array>

#include "vm/processor/instruction_table.h"

namespace ULCZerova2Processor {

namespace {

constexpr std::array<u8, 256> MakeE4Shapes() {
    // Zeroed first, so a sub-code not set below, such as 0x1A, reports no pairs rather than an
    // error.
    std::array<u8, 256> t{};
    for (int sub = 0x10; sub <= 0x19; ++sub)
        t[static_cast<std::size_t>(sub)] = kPairDestination | kPairSource;
    for (int sub = 0x20; sub <= 0x25; ++sub)
        t[static_cast<std::size_t>(sub)] = kPairDestination | kPairSource;
    for (int sub = 0x28; sub <= 0x2B; ++sub)
        t[static_cast<std::size_t>(sub)] = kPairDestination | kPairSource;
    t[0x30] = kPairDestination;
    t[0x31] = kPairDestination;
    t[0x32] = kPairDestination | kPairSource;
    t[0x33] = kPairDestination;
    t[0x34] = kPairDestination | kPairSource;
    t[0x35] = kPairDestination;
    t[0x36] = kPairDestination | kPairSource;
    t[0x37] = kPairDestination | kPairSource;
    return t;
}

constexpr std::array<u8, 256> kE4Shapes = MakeE4Shapes();

}  // namespace

u32 InstructionLength(u8 opcode) {
    return ULCZerova2::InstructionOf(opcode).length;
}

// False for 0x00-0x7F as well, though their length is 0: a zero length alone does not mean
// illegal.
bool IsIllegalOpcode(u8 opcode) {
    return ULCZerova2::InstructionOf(opcode).group == ULCZerova2::InstructionGroup::kIllegal;
}

u8 GroupE4PairShape(u8 sub) {
    // A u8 cannot index past the 256 entries.
    return kE4Shapes[sub];
}

}  // namespace ULCZerova2Processor
