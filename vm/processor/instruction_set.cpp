#include "vm/processor/instruction_set.h"

#include <array>

namespace ULCZerova2Processor {

namespace {

constexpr std::array<u8, 256> MakeLengths() {
    std::array<u8, 256> t{};
    auto set = [&t](int first, int last, u8 length) {
        for (int op = first; op <= last; ++op)
            t[static_cast<std::size_t>(op)] = length;
    };
    set(0x80, 0x80, 3);
    set(0x81, 0x81, 7);
    set(0x82, 0x82, 4);
    set(0x83, 0x83, 8);
    set(0x84, 0x84, 3);
    set(0x85, 0x85, 7);
    set(0x86, 0x86, 4);
    set(0x87, 0x87, 8);
    set(0x88, 0x88, 7);
    set(0x89, 0x89, 8);
    set(0x8A, 0x8A, 7);
    set(0x8B, 0x8B, 8);
    set(0x90, 0x90, 3);
    set(0x92, 0x93, 3);
    set(0x94, 0x97, 4);
    set(0x98, 0x99, 7);
    set(0x9A, 0x9A, 5);
    set(0x9B, 0x9B, 10);
    set(0x9C, 0x9E, 2);
    set(0xA0, 0xAD, 3);
    set(0xB0, 0xB3, 3);
    set(0xB8, 0xBD, 3);
    set(0xC0, 0xCD, 3);
    set(0xD0, 0xD0, 5);
    set(0xD1, 0xD1, 2);
    set(0xD2, 0xD3, 6);
    set(0xD4, 0xD4, 5);
    set(0xD5, 0xD5, 2);
    set(0xD6, 0xD6, 5);
    set(0xD7, 0xD7, 2);
    set(0xD8, 0xD8, 1);
    set(0xDC, 0xDD, 2);
    set(0xDE, 0xDF, 3);
    set(0xE0, 0xE0, 3);
    set(0xE1, 0xE2, 4);
    set(0xE3, 0xE3, 5);
    set(0xE4, 0xE4, 4);
    set(0xE5, 0xE5, 5);
    set(0xFD, 0xFF, 1);
    return t;
}

constexpr std::array<u8, 256> kLengths = MakeLengths();

constexpr std::array<u8, 256> MakeE4Shapes() {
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
    return kLengths[opcode];
}

bool IsIllegalOpcode(u8 opcode) {
    return opcode >= 0x80 && kLengths[opcode] == 0;
}

u8 GroupE4PairShape(u8 sub) {
    return kE4Shapes[sub];
}

}  // namespace ULCZerova2Processor
