// The module maker's instruction forms, checked byte by byte and read back
// through the machine's disassembler, its constant image, native imports,
// relocations and position table.
#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <functional>
#include <numbers>
#include <string>
#include <vector>

#include "script/compiler/emit/module_maker.h"
#include "script/compiler/tests/support/compiler_test_support.h"

namespace {

using ULCZerova2::ExecutableModuleMaker;
namespace Reg = ULCZerova2::Reg;
using compiler_test::CodeBytes;
using compiler_test::Joined;
using compiler_test::Listing;

// One row of the encoding table. The row's emitter runs on a new maker, and the result is held
// against both `bytes` and `text`, so a form that has the expected bytes but decodes differently,
// or the reverse, still fails.
struct EmitCase {
    const char* name;
    // Takes the maker by reference and may emit several instructions. The rows pass generic
    // lambdas, which std::function instantiates for ExecutableModuleMaker.
    std::function<void(ExecutableModuleMaker&)> emit;
    // The complete code, immediates with their low byte first. Empty when the form must emit
    // nothing, as for a move of a register to itself.
    std::vector<u8> bytes;
    // Several instructions are joined by "; ", and no instructions give an empty text.
    const char* text;  // the disassembler's listing
};

// Turns bytes into text so that a failed comparison prints both sequences in hex. Each byte adds
// two digits and a space, so {0x90, 3} gives "90 03 " with the space at the end; both sides of a
// comparison have to go through this function.
std::string Hex(const std::vector<u8>& bytes) {
    std::string text;
    // Room for two digits, the space and the terminating zero.
    char piece[4];
    for (u8 b : bytes) {
        std::snprintf(piece, sizeof piece, "%02X ", b);
        text += piece;
    }
    return text;
}

// The rows pin down which form is chosen as well as its bytes. Integers 0, 1 and -1 are moves from
// constant registers, other values from -0x7FFFFFFF to 0x7FFFFFFF are a 7-byte add to #zero, and
// the rest take a 10-byte move with a 64-bit immediate. -0x80000000 belongs to the last group
// although it would fit in 32 signed bits. For reals, only 0, 1 and the exact bits of pi have a
// short form.
TEST(EmitModuleMaker, FormsEncodeAndReadBack) {
    // In the general loads and stores the second byte is base * 8 + type: base r1 with type 3
    // gives 0x0B. That leaves no room for a base such as r20, which is therefore encoded as the
    // index over zp, as in [zp+r20*1]. bp has opcodes of its own, which carry a displacement even
    // when it is 0. Jump displacements count from the end of the instruction, so a 5-byte jump at
    // offset 0 back to 0 holds -5 and a 6-byte conditional one -6.
    const EmitCase cases[] = {
        {"integer 0", [](auto& m) { m.EmitMoveInteger(3, 0); }, {0x90, 3, 0xF0}, "move r3,#zero"},
        {"integer 1", [](auto& m) { m.EmitMoveInteger(3, 1); }, {0x90, 3, 0xF1}, "move r3,#one"},
        {"integer -1", [](auto& m) { m.EmitMoveInteger(3, -1); }, {0x90, 3, 0xF2}, "move r3,#fill"},
        {"integer 0x7FFFFFFF",
         [](auto& m) { m.EmitMoveInteger(16, 0x7FFFFFFF); },
         {0x98, 16, 0xF0, 0xFF, 0xFF, 0xFF, 0x7F},
         "add r16,#zero,2147483647"},
        {"integer -0x7FFFFFFF",
         [](auto& m) { m.EmitMoveInteger(16, -0x7FFFFFFF); },
         {0x98, 16, 0xF0, 0x01, 0x00, 0x00, 0x80},
         "add r16,#zero,-2147483647"},
        {"integer -0x80000000",
         [](auto& m) { m.EmitMoveInteger(16, -0x80000000ll); },
         {0x9B, 16, 0x00, 0x00, 0x00, 0x80, 0xFF, 0xFF, 0xFF, 0xFF},
         "move r16,0xFFFFFFFF80000000"},
        {"integer 2^40",
         [](auto& m) { m.EmitMoveInteger(0, i64{1} << 40); },
         {0x9B, 0, 0, 0, 0, 0, 0x00, 0x01, 0, 0},
         "move acc,0x0000010000000000"},
        {"real 0", [](auto& m) { m.EmitMoveReal(5, 0.0); }, {0x90, 5, 0xF0}, "move r5,#zero"},
        {"real -0", [](auto& m) { m.EmitMoveReal(5, -0.0); }, {0x90, 5, 0xF0}, "move r5,#zero"},
        {"real 1", [](auto& m) { m.EmitMoveReal(5, 1.0); }, {0x90, 5, 0xF9}, "move r5,#1.0"},
        {"real pi",
         [](auto& m) { m.EmitMoveReal(5, std::numbers::pi); },
         {0x90, 5, 0xFA},
         "move r5,#pi"},
        // A constant near pi keeps its own bits.
        {"real near pi",
         [](auto& m) { m.EmitMoveReal(5, 3.14159265358979); },
         {0x9B, 5, 0x11, 0x2D, 0x44, 0x54, 0xFB, 0x21, 0x09, 0x40},
         "move r5,0x400921FB54442D11"},
        {"real NaN",
         [](auto& m) { m.EmitMoveReal(5, std::bit_cast<double>(0x7FF8000000000001ull)); },
         {0x9B, 5, 0x01, 0, 0, 0, 0, 0, 0xF8, 0x7F},
         "move r5,0x7FF8000000000001"},
        {"real 2.5",
         [](auto& m) { m.EmitMoveReal(5, 2.5); },
         {0x9B, 5, 0, 0, 0, 0, 0, 0, 0x04, 0x40},
         "move r5,0x4004000000000000"},
        {"load bp, no index, disp 0",
         [](auto& m) { m.EmitLoad(3, 1, Reg::kBp, 0); },
         {0x88, 0x01, 3, 0, 0, 0, 0},
         "load.int32 r3,[bp+0]"},
        {"load bp, index",
         [](auto& m) { m.EmitLoad(3, 0, Reg::kBp, -8, 20); },
         {0x89, 0x00, 20, 3, 0xF8, 0xFF, 0xFF, 0xFF},
         "load.64 r3,[bp+r20*1-8]"},
        {"load r20 disp 0",
         [](auto& m) { m.EmitLoad(4, 2, 20, 0); },
         {0x82, 0x7A, 20, 4},
         "load.int16 r4,[zp+r20*1]"},
        {"load r20 disp 16",
         [](auto& m) { m.EmitLoad(4, 7, 20, 16); },
         {0x83, 0x7F, 20, 4, 16, 0, 0, 0},
         "load.uint8 r4,[zp+r20*1+16]"},
        {"load r1 disp 0",
         [](auto& m) { m.EmitLoad(0, 3, 1, 0); },
         {0x80, 0x0B, 0},
         "load.int8 acc,[r1]"},
        {"load sp disp 24",
         [](auto& m) { m.EmitLoad(0, 0, Reg::kSp, 24); },
         {0x81, 0x40, 0, 24, 0, 0, 0},
         "load.64 acc,[sp+24]"},
        {"load r14 (yp) index r3",
         [](auto& m) { m.EmitLoad(2, 0, Reg::kYp, 0, 3); },
         {0x82, 0x70, 3, 2},
         "load.64 r2,[yp+r3*1]"},
        {"load r2 index r3 disp -4",
         [](auto& m) { m.EmitLoad(5, 5, 2, -4, 3); },
         {0x83, 0x15, 3, 5, 0xFC, 0xFF, 0xFF, 0xFF},
         "load.uint32 r5,[r2+r3*1-4]"},
        {"store bp",
         [](auto& m) { m.EmitStore(Reg::kZero, 0, Reg::kBp, -8); },
         {0x8A, 0x00, 0xF0, 0xF8, 0xFF, 0xFF, 0xFF},
         "store.64 [bp-8],#zero"},
        {"store r30 disp 0",
         [](auto& m) { m.EmitStore(2, 4, 30, 0); },
         {0x86, 0x7C, 30, 2},
         "store.float [zp+r30*1],r2"},
        {"store r30 disp 8",
         [](auto& m) { m.EmitStore(2, 6, 30, 8); },
         {0x87, 0x7E, 30, 2, 8, 0, 0, 0},
         "store.uint16 [zp+r30*1+8],r2"},
        {"store r0",
         [](auto& m) { m.EmitStore(17, 0, 0, 0); },
         {0x84, 0x00, 17},
         "store.64 [acc],r17"},
        {"store r1 disp 12",
         [](auto& m) { m.EmitStore(17, 1, 1, 12); },
         {0x85, 0x09, 17, 12, 0, 0, 0},
         "store.int32 [r1+12],r17"},
        {"move", [](auto& m) { m.EmitMove(1, 16); }, {0x90, 1, 16}, "move r1,r16"},
        {"move to itself", [](auto& m) { m.EmitMove(16, 16); }, {}, ""},
        {"move imm64",
         [](auto& m) { m.EmitMoveImmediate64(7, 0x0123456789ABCDEFull); },
         {0x9B, 0x07, 0xEF, 0xCD, 0xAB, 0x89, 0x67, 0x45, 0x23, 0x01},
         "move r7,0x0123456789ABCDEF"},
        {"add imm",
         [](auto& m) { m.EmitAddImmediate(Reg::kYp, Reg::kBp, -24); },
         {0x98, 14, 9, 0xE8, 0xFF, 0xFF, 0xFF},
         "add yp,bp,-24"},
        {"mul imm",
         [](auto& m) { m.EmitMulImmediate(16, 17, 12); },
         {0x99, 16, 17, 12, 0, 0, 0},
         "mul r16,r17,12"},
        {"add.sp", [](auto& m) { (void)m.EmitAddSp(16); }, {0x9A, 16, 0, 0, 0}, "add.sp 16"},
        {"push", [](auto& m) { m.EmitPush(0); }, {0xDC, 0}, "push acc"},
        {"push range", [](auto& m) { m.EmitPushRange(16, 3); }, {0xDE, 16, 3}, "push r16,3"},
        {"pop", [](auto& m) { m.EmitPop(17); }, {0xDD, 17}, "pop r17"},
        {"jump back to 0",
         [](auto& m) { (void)m.EmitJump(0); },
         {0xD0, 0xFB, 0xFF, 0xFF, 0xFF},
         "jump -5"},
        {"cjump to 0",
         [](auto& m) { (void)m.EmitConditionalJump(16, 0); },
         {0xD3, 16, 0xFA, 0xFF, 0xFF, 0xFF},
         "cjump r16,-6"},
        {"cnjump placeholder",
         [](auto& m) { (void)m.EmitForwardConditionalNotJump(16); },
         {0xD2, 16, 0xFA, 0xFF, 0xFF, 0xFF},
         "cnjump r16,-6"},
        {"extended",
         [](auto& m) { m.EmitExtended(0x03, 16, 17); },
         {0xE1, 0x03, 16, 17},
         "fsqrt r16,r17"},
        {"emit2..4",
         [](auto& m) {
             // The raw emitters append one to four bytes as given and choose no form, so the four
             // calls make four instructions of 1, 2, 3 and 4 bytes.
             m.Emit1(0xD8);
             m.Emit2(0x9C, 16);
             m.Emit3(0xC1, 16, 0xF0);
             // The last operand is wider than a byte and only its low eight bits are written:
             // 0x112 becomes 0x12, which reads back as r18.
             m.Emit4(0x97, 16, 17, 0x112);
         },
         {0xD8, 0x9C, 16, 0xC1, 16, 0xF0, 0x97, 16, 17, 0x12},
         "ret; neg r16; cmp.eq r16,#zero; maskmove r16,r17,r18"},
    };
    for (const EmitCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A new maker for each row puts the form at offset 0, which the displacements expected of
        // the jump rows depend on.
        ExecutableModuleMaker maker;
        c.emit(maker);
        EXPECT_EQ(Hex(CodeBytes(maker)), Hex(c.bytes));
        // The position has to advance by exactly the bytes written, since jump targets,
        // relocations and position records are all offsets taken from it.
        EXPECT_EQ(maker.GetCodePosition(), c.bytes.size());
        // Every form reads back as whole instructions covering the bytes.
        EXPECT_EQ(Joined(Listing(maker)), c.text);
    }
}

// The expected image shows the layout: the UTF-16 text followed by four zero bytes, starting at an
// even offset. "ab" takes 4 + 4 = 8 bytes, so "" starts at 8 and ends at 12. Equal texts are not
// shared; the second "ab" gets a copy of its own.
TEST(EmitModuleMaker, StringConstantsGoToEvenOffsetsOfTheConstantImage) {
    ExecutableModuleMaker maker;
    // A null text is the zero register, with no constant and no relocation. It differs from the
    // empty text below, which has an address in the image.
    maker.EmitMoveStringAddress(nullptr);
    EXPECT_EQ(Hex(CodeBytes(maker)), Hex({0x90, 0x00, 0xF0}));
    EXPECT_TRUE(maker.relocB.empty());
    EXPECT_EQ(maker.constImage.size, 0u);

    maker.EmitMoveStringAddress(u"ab");
    maker.EmitMoveStringAddress(u"");
    // An odd length (a byte written by another hand) is padded with a zero.
    ASSERT_EQ(maker.constImage.Resize(maker.constImage.size + 1, 0), 0);
    // The image is now 13 bytes long and this is byte 12. The nonzero value shows that the padding
    // is added after it and does not overwrite it.
    maker.constImage.data[maker.constImage.size - 1] = 0xEE;
    maker.EmitMoveStringAddress(u"ab");
    const std::vector<u8> constants(maker.constImage.data,
                                    maker.constImage.data + maker.constImage.size);
    EXPECT_EQ(Hex(constants), Hex({'a',  0, 'b', 0, 0, 0, 0, 0,     // "ab" at 0
                                   0,    0, 0,   0,                 // "" at 8
                                   0xEE, 0,                         // the odd byte, then padding
                                   'a',  0, 'b', 0, 0, 0, 0, 0}));  // "ab" again, at 14
    // The address immediates are 0x0500000000000000 plus the offset in the constant image, here 0,
    // 8 and 14 (0xE).
    EXPECT_EQ(Joined(Listing(maker)),
              "move acc,#zero; move acc,0x0500000000000000; move acc,0x0500000000000008; "
              "move acc,0x050000000000000E");
    // The immediates' offsets, for registration to patch.
    EXPECT_EQ(maker.relocB, (std::vector<u32>{5, 15, 25}));
}

// An import index is given at the first use of a name and reused afterwards, so the third syscall
// refers to index 0 again. The reference list still gets an entry for each syscall, because every
// operand is a separate place in the code.
TEST(EmitModuleMaker, OneImportPerNativeAndOneReferencePerSyscall) {
    ExecutableModuleMaker maker;
    maker.EmitSyscall(u"__npl_release_ref");
    maker.EmitPush(0);
    maker.EmitSyscall(u"__npl_add_ref");
    maker.EmitSyscall(u"__npl_release_ref");
    EXPECT_EQ(Hex(CodeBytes(maker)),
              Hex({0xD6, 0, 0, 0, 0, 0xDC, 0, 0xD6, 1, 0, 0, 0, 0xD6, 0, 0, 0, 0}));
    ASSERT_EQ(maker.nativeImports.GetCount(), 2u);
    EXPECT_EQ(maker.nativeImports.GetAt(0), SSystem::SString(u"__npl_release_ref"));
    EXPECT_EQ(maker.nativeImports.GetAt(1), SSystem::SString(u"__npl_add_ref"));
    // Offsets of the 32-bit operands, one byte past each opcode: the syscalls start at 0, 7 and
    // 12.
    EXPECT_EQ(maker.nativeReferences, (std::vector<u32>{1, 8, 13}));
    EXPECT_EQ(maker.GetNativeImportIndex(u"__npl_add_ref"), 1u);
    // A name not met before gets the next index even though no syscall was emitted for it. This
    // comes after the check for two imports.
    EXPECT_EQ(maker.GetNativeImportIndex(u"__npl_is_exception"), 2u);
    EXPECT_EQ(Joined(Listing(maker)), "syscall 0; push acc; syscall 1; syscall 0");
}

// The emitters return different kinds of offset, and each patch function needs its own kind. A
// jump returns the end of its instruction, from which its displacement counts; EmitAddSp returns
// the place of its immediate.
TEST(EmitModuleMaker, ForwardJumpsAndStackImmediatesArePatchedInPlace) {
    ExecutableModuleMaker maker;
    const u32 exit = maker.EmitForwardConditionalNotJump(16);
    const u32 frame = maker.EmitAddSp(0);
    const u32 back = maker.EmitJump(0);
    maker.EmitPush(16);
    const u32 end = maker.GetCodePosition();
    // The end is at 18 and the jump's instruction ends at 6, so the displacement becomes 18 - 6 =
    // +12.
    maker.PatchJump(exit, end);
    // Written as the unsigned word of the same bits, which the machine reads as a signed immediate
    // of -48.
    maker.PatchWord(frame, static_cast<u32>(-48));
    // Patching rewrites bytes that exist already and must not move the place where the next
    // instruction goes.
    EXPECT_EQ(maker.GetCodePosition(), end);
    EXPECT_EQ(exit, 6u);
    EXPECT_EQ(frame, 7u);
    EXPECT_EQ(back, 16u);
    EXPECT_EQ(Joined(Listing(maker)), "cnjump r16,+12; add.sp -48; jump -16; push r16");
}

// Discarding cuts the code back to an earlier offset and reports whether it did. A refusal has to
// leave the code untouched, because the caller then goes on with what was emitted.
TEST(EmitModuleMaker, CodeIsDiscardedOnlyWhenNothingRefersIntoIt) {
    ExecutableModuleMaker maker;
    maker.EmitPush(16);
    const u32 kept = maker.GetCodePosition();
    maker.EmitMove(17, 16);
    maker.EmitPop(18);
    ASSERT_TRUE(maker.DiscardCodeFrom(kept));
    EXPECT_EQ(maker.GetCodePosition(), kept);
    // The image itself shrinks together with the position; otherwise the dropped instructions
    // would still be part of the code.
    EXPECT_EQ(maker.codeImage.size, kept);
    // A position record at the point stays and marks what comes next.
    int node = 0;
    maker.AddSourcePosition(kept, &node, 3);
    maker.EmitMove(19, 16);
    EXPECT_EQ(Joined(Listing(maker)), "push r16; move r19,r16");
    // A syscall, a position record past the point, a call site or an
    // access site there: nothing is dropped.
    const auto refused = [&maker](const char* what, auto record) {
        SCOPED_TRACE(what);
        const u32 from = maker.GetCodePosition();
        maker.EmitMove(20, 16);
        record(maker.GetCodePosition());
        maker.EmitMove(21, 16);
        const u32 end = maker.GetCodePosition();
        EXPECT_FALSE(maker.DiscardCodeFrom(from));
        EXPECT_EQ(maker.GetCodePosition(), end);
        EXPECT_EQ(maker.codeImage.size, end);
    };
    refused("syscall", [&maker](u32) { maker.EmitSyscall(u"__npl_add_ref"); });
    refused("position", [&maker, &node](u32 at) { maker.AddSourcePosition(at, &node, 4); });
    refused("call site", [&maker](u32 at) { maker.AddCallSite({at, 16}); });
    // A register move is 3 bytes long, so at - 3 is the start of the range and the site spans
    // exactly the first move.
    refused("access site", [&maker](u32 at) { maker.AddAccessSite({at - 3, at, 1, 16, 0}); });
    // Not at the end of the code (a patch in progress): nothing either.
    const u32 end = maker.GetCodePosition();
    EXPECT_FALSE(maker.DiscardCodeFrom(end + 1));
}

TEST(EmitModuleMaker, PositionTableKeepsOffsetOrderAndOrderOfAddition) {
    ExecutableModuleMaker maker;
    // With an empty table there is no record to fall back on, so the lookup gives null.
    EXPECT_EQ(maker.FindSourcePosition(0), nullptr);
    // Only the addresses matter, as identities of the nodes; the values are never read.
    int nodes[3];
    maker.AddSourcePosition(10, &nodes[0], 100);
    maker.AddSourcePosition(5, &nodes[1], 50);
    maker.AddSourcePosition(10, &nodes[2], 101);
    const auto& table = maker.GetSourcePositions();
    ASSERT_EQ(table.size(), 3u);
    EXPECT_EQ(table[0].codeOffset, 5u);
    EXPECT_EQ(table[1].index, 100u);
    EXPECT_EQ(table[2].index, 101u);
    EXPECT_EQ(table[2].node, &nodes[2]);
    // A record added below the last one goes before every later offset.
    maker.AddSourcePosition(7, &nodes[0], 70);
    // As a signed number this offset would be -16 and would sort before all the others; it has to
    // come last.
    maker.AddSourcePosition(0xFFFFFFF0u, &nodes[0], 1);  // offsets compare unsigned
    maker.AddSourcePosition(10, &nodes[0], 102);
    // A lookup gives the last record at or below the offset, and among equal offsets the one added
    // last: 9 finds the record at 7, and 10 finds index 102, not 100 or 101. An offset below the
    // first record, such as 3, gives that first record.
    const struct {
        u32 offset;
        u32 index;
    } lookups[] = {{3, 50},         {5, 50},   {6, 50},   {7, 70},
                   {9, 70},         {10, 102}, {11, 102}, {0xFFFFFFEFu, 102},
                   {0xFFFFFFFFu, 1}};
    std::vector<u32> order;
    for (const auto& record : maker.GetSourcePositions())
        order.push_back(record.index);
    EXPECT_EQ(order, (std::vector<u32>{50, 70, 100, 101, 102, 1}));
    for (const auto& lookup : lookups) {
        const auto* found = maker.FindSourcePosition(lookup.offset);
        ASSERT_NE(found, nullptr) << lookup.offset;
        EXPECT_EQ(found->index, lookup.index) << lookup.offset;
    }
}

// The bytes mean on the machine what they mean to the compiler: constants
// reach their registers and a text is read back through its relocated
// constant-image address.
TEST(EmitModuleMaker, EmittedConstantsRunOnTheMachine) {
    ExecutableModuleMaker maker;
    const i64 integers[] = {
        0, 1, -1, 0x7FFFFFFF, -0x7FFFFFFF, -0x80000000ll, 0x80000000ll, i64{1} << 40, INT64_MIN};
    const double reals[] = {0.0,
                            -0.0,
                            1.0,
                            std::numbers::pi,
                            3.14159265358979,
                            -2.5,
                            std::bit_cast<double>(0x7FF8000000000001ull)};
    // The nine integers go to r16 to r24 and the seven reals to r25 to r31, so r40 is free for the
    // loaded character.
    u32 r = 16;
    for (i64 v : integers)
        maker.EmitMoveInteger(r++, v);
    for (double x : reals)
        maker.EmitMoveReal(r++, x);
    maker.EmitMoveStringAddress(u"hi");
    maker.EmitMoveStringAddress(u"yo");
    // Both text addresses go to acc, so it now points at "yo", and the second UTF-16 unit is 2
    // bytes in. "yo" lies at offset 8 of the constant image, so the read depends on the offset as
    // well as on the image's base.
    maker.EmitLoad(40, 6, Reg::kAcc, 2);  // 'o' as uint16
    maker.Emit1(ULCZerova2::Op::kRet);

    compiler_test::MakerRunner runner(maker);
    // Anything but null stops the test here, since the registers would then say nothing about the
    // constants.
    ASSERT_EQ(runner.Call(0), nullptr);
    const u64* regs = runner.Context().r;
    // Back to the first register, so that the loops below read in the order in which the constants
    // were emitted.
    r = 16;
    for (i64 v : integers)
        EXPECT_EQ(regs[r++], static_cast<u64>(v)) << v;
    for (double x : reals) {
        // -0.0 becomes +0.0 (#zero); every other constant keeps its bits.
        const double expected = x == 0.0 ? 0.0 : x;
        // Compared as bits: a NaN is unequal to itself as a double, and -0.0 would pass as equal
        // to 0.0.
        EXPECT_EQ(regs[r++], std::bit_cast<u64>(expected)) << std::bit_cast<u64>(x);
    }
    EXPECT_EQ(regs[40], u64{u'o'});
}

}  // namespace
