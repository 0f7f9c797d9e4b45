/*
 * Supplies the names the decoders print. Opcode names come straight from the instruction table,
 * while the groups 0xE0 to 0xE5 pick theirs by a second byte from six tables built together on
 * first use. A null result means that there is no name, and the caller chooses what to print
 * instead. Register names are written into a buffer the caller owns.
 */
#include "vm/disasm/mnemonics.h"

#include <array>
#include <cstdio>

#include "vm/processor/instruction_table.h"

namespace ULCZerova2 {

namespace {

using Table = std::array<const char*, 256>;

Table MakeE0() {
    // The empty braces set all 256 entries to null, so a sub-code not assigned below reads as
    // unnamed.
    Table t{};
    t[0x00] = "mfence";
    t[0x04] = "prefetch.tlb0";
    t[0x05] = "prefetch.tlb1";
    t[0x08] = "unfetch.tlb0";
    t[0x09] = "unfetch.tlb1";
    return t;
}

Table MakeE1() {
    Table t{};
    const char* names[] = {"fabs", "flog",  "fpow",  "fsqrt", "fsin",   "fcos",
                           "ftan", "fasin", "facos", "fatan", "fround", "ffloor"};
    for (int i = 0; i < 12; ++i)
        t[static_cast<std::size_t>(i)] = names[i];
    return t;
}

Table MakeE2() {
    Table t{};
    const char* adds[] = {"padd.ub", "padd.sb", "padd.b", "padd.uw", "padd.sw", "padd.w", "padd.d"};
    const char* subs[] = {"psub.ub", "psub.sb", "psub.b", "psub.uw", "psub.sw", "psub.w", "psub.d"};
    // The additions and subtractions share one order, 0x10 apart: i = 5 puts padd.w at 0x05 and
    // psub.w at 0x15.
    for (int i = 0; i < 7; ++i) {
        t[static_cast<std::size_t>(0x00 + i)] = adds[i];
        t[static_cast<std::size_t>(0x10 + i)] = subs[i];
    }
    t[0x20] = "psrl.w";
    t[0x21] = "psrl.d";
    t[0x28] = "psra.w";
    t[0x29] = "psra.d";
    t[0x30] = "psll.w";
    t[0x31] = "psll.d";
    static const char* const names[6][3] = {
        {"pcmp.ne.sb", "pcmp.ne.sw", "pcmp.ne.sd"}, {"pcmp.eq.sb", "pcmp.eq.sw", "pcmp.eq.sd"},
        {"pcmp.lt.sb", "pcmp.lt.sw", "pcmp.lt.sd"}, {"pcmp.le.sb", "pcmp.le.sw", "pcmp.le.sd"},
        {"pcmp.gt.sb", "pcmp.gt.sw", "pcmp.gt.sd"}, {"pcmp.ge.sb", "pcmp.ge.sw", "pcmp.ge.sd"}};
    // Each comparison takes a block of 8 sub-codes but fills only the first three, one per width:
    // c = 2, w = 1 gives 0x40 + 16 + 1 = 0x51, pcmp.lt.sw, and 0x53 to 0x57 stay null.
    for (int c = 0; c < 6; ++c)
        for (int w = 0; w < 3; ++w)
            t[static_cast<std::size_t>(0x40 + 8 * c + w)] = names[c][w];
    t[0x80] = "pmul.lw";
    t[0x81] = "pmul.hsw";
    t[0x82] = "pmul.husw";
    t[0x83] = "pmadd.wd";
    t[0x90] = "punpack.lbw";
    t[0x91] = "punpack.lwd";
    t[0x92] = "punpack.ldq";
    t[0xA0] = "pcvt.swb";
    t[0xA1] = "pcvt.uswb";
    t[0xA2] = "pcvt.sdw";
    return t;
}

// The shift names also occur in the 0xE2 group under other sub-codes (psrl.w is 0x20 there and
// 0x00 here), so a mnemonic alone does not identify the opcode.
Table MakeE3() {
    Table t{};
    t[0x00] = "psrl.w";
    t[0x01] = "psrl.d";
    t[0x08] = "psra.w";
    t[0x09] = "psra.d";
    t[0x10] = "psll.w";
    t[0x11] = "psll.d";
    t[0x20] = "pshuf.w";
    return t;
}

Table MakeE4() {
    Table t{};
    const char* scalar[] = {"fadd.32", "fsub.32",   "fmul.32", "fdiv.32", "fsqrt.32",
                            "frcp.32", "frsqrt.32", "fabs.32", "fmax.32", "fmin.32"};
    const char* vector[] = {"vadd.32", "vsub.32",   "vmul.32", "vdiv.32", "vsqrt.32",
                            "vrcp.32", "vrsqrt.32", "vabs.32", "vmax.32", "vmin.32"};
    // Both lists must keep the same order, since one index fills both: i = 4 puts fsqrt.32 at 0x04
    // and vsqrt.32 at 0x14.
    for (int i = 0; i < 10; ++i) {
        t[static_cast<std::size_t>(0x00 + i)] = scalar[i];
        t[static_cast<std::size_t>(0x10 + i)] = vector[i];
    }
    const char* compares[] = {"vcmp.ne.32", "vcmp.eq.32", "vcmp.lt.32",
                              "vcmp.le.32", "vcmp.gt.32", "vcmp.ge.32"};
    for (int i = 0; i < 6; ++i)
        t[static_cast<std::size_t>(0x20 + i)] = compares[i];
    t[0x28] = "vmove";
    t[0x29] = "vand";
    t[0x2A] = "vor";
    t[0x2B] = "vxor";
    const char* conversions[] = {"dcvt.f2i", "dcvt.i2f", "dcvt.d2f", "dcvt.f2d",
                                 "vcvt.f2w", "vcvt.w2f", "vcvt.f2i", "vcvt.i2f"};
    for (int i = 0; i < 8; ++i)
        t[static_cast<std::size_t>(0x30 + i)] = conversions[i];
    return t;
}

Table MakeE5() {
    Table t{};
    t[0x00] = "vmaskmove";
    t[0x01] = "vshuf.32";
    return t;
}

struct Tables {
    // The order is the opcode order, because SubcodeMnemonic indexes this array with opcode -
    // 0xE0.
    Table groups[6] = {MakeE0(), MakeE1(), MakeE2(), MakeE3(), MakeE4(), MakeE5()};
};

const Tables& TheTables() {
    // A function-local static is built once, on the first call, even when several threads arrive
    // together.
    static const Tables tables;
    return tables;
}

}  // namespace

const char* OpcodeMnemonic(u8 opcode) {
    return InstructionOf(opcode).mnemonic;
}

const char* SubcodeMnemonic(u8 opcode, u8 sub) {
    // Keeps the index within the six groups; any u8 sub-code fits the 256 entries.
    if (opcode < 0xE0 || opcode > 0xE5)
        return nullptr;
    return TheTables().groups[opcode - 0xE0][sub];
}

// Answers null for a register that goes by its number, which FormatRegister then prints as "r" and
// the number.
const char* RegisterAlias(u8 reg) {
    switch (reg) {
        case 0:
            return "acc";
        case 8:
            return "sp";
        case 9:
            return "bp";
        case 10:
            return "tp";
        case 13:
            return "xp";
        case 14:
            return "yp";
        case 15:
            return "zp";
        case 240:
            return "#zero";
        case 241:
            return "#one";
        case 242:
            return "#fill";
        case 243:
            return "#ffffffff";
        case 244:
            return "#ffff";
        case 245:
            return "#ff";
        case 249:
            return "#1.0";
        case 250:
            return "#pi";
        default:
            return nullptr;
    }
}

// The buffer must hold 12 bytes, the bound given for aliases. The longest alias, "#ffffffff",
// takes 10 with its terminator, and "r255" takes 5.
void FormatRegister(char* out, u8 reg) {
    if (const char* alias = RegisterAlias(reg))
        std::snprintf(out, 12, "%s", alias);
    else
        std::snprintf(out, 8, "r%d", reg);
}

}  // namespace ULCZerova2
