// The opcodes 0x80 to 0xFF on a context: results written from the
// instruction set's rules, fault bits and where IP stands afterwards.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

#include "vm/processor/context_layout.h"
#include "vm/tests/support/program.h"

namespace interpreter_test {
namespace {

using namespace ULCZerova2Processor;
using ULCZerova2::Testing::Program;
using ULCZerova2::Testing::RegisterCase;
using ULCZerova2::Testing::RunRegisterCase;

// Registers hold raw 64-bit patterns, so a double goes in and is compared by its bits. That keeps
// NaN payloads and the sign of zero visible, which a floating comparison would lose.
u64 InterpreterF(double d) {
    return std::bit_cast<u64>(d);
}
// Serves both as the integer -1 and as the result of a compare that holds, which sets all 64 bits
// and not just bit 0.
constexpr u64 kInterpreterAll = ~u64{0};
// The most negative signed value. It is also what cvt.f2i gives for NaN and for values out of
// range, as the table below expects.
constexpr u64 kMin = u64{1} << 63;
const u64 kInterpreterNaN = InterpreterF(std::numeric_limits<double>::quiet_NaN());

// Each case lists the source line, the registers set beforehand and the registers expected
// afterwards. Where no state is given, as here, the case relies on the defaults of RegisterCase.
TEST(InterpreterRegisterOps, EveryRegisterOpcodeMatchesItsRule) {
    // Several rows pin a choice between two plausible rules. cvt.f2i rounds halves to even: 2.5
    // gives 2 and 3.5 gives 4. An immediate shift of 64 empties the register, but a count taken
    // from a register is reduced modulo 64, so 8 shifted right by 65 is 4. The .qd forms use only
    // the low half of the divisor: 10 mod 0x700000003 is 10 mod 3, which is 1. The minimum divided
    // by -1 wraps to itself with remainder 0. maskmove takes r2 where the mask r3 is set: 0x0202 |
    // 0x1010 is 0x1212.
    const RegisterCase cases[] = {
        {"move r1,r2", {{2, 5}}, {{1, 5}}},
        {"move r7,0x0123456789ABCDEF", {}, {{7, 0x0123456789ABCDEFull}}},
        {"cvt.f2i r1,r2", {{2, InterpreterF(2.5)}}, {{1, 2}}},
        {"cvt.f2i r1,r2", {{2, InterpreterF(3.5)}}, {{1, 4}}},
        {"cvt.f2i r1,r2", {{2, InterpreterF(-2.5)}}, {{1, static_cast<u64>(-2)}}},
        {"cvt.f2i r1,r2", {{2, kInterpreterNaN}}, {{1, kMin}}},
        {"cvt.f2i r1,r2", {{2, InterpreterF(1e300)}}, {{1, kMin}}},
        {"cvt.f2i r1,r2", {{2, InterpreterF(-9.3e18)}}, {{1, kMin}}},
        {"cvt.i2f r1,r2", {{2, static_cast<u64>(-3)}}, {{1, InterpreterF(-3.0)}}},
        {"srl r1,r2,4", {{2, 0xF0}}, {{1, 0x0F}}},
        {"srl r1,r2,64", {{2, kInterpreterAll}}, {{1, 0}}},
        {"srl r1,r2,-1", {{2, kInterpreterAll}}, {{1, 0}}},
        {"sra r1,r2,64", {{2, kMin}}, {{1, kInterpreterAll}}},
        {"sra r1,r2,64", {{2, 5}}, {{1, 0}}},
        {"sra r1,r2,4", {{2, static_cast<u64>(-32)}}, {{1, static_cast<u64>(-2)}}},
        {"sll r1,r2,64", {{2, 1}}, {{1, 0}}},
        {"sll r1,r2,63", {{2, 1}}, {{1, kMin}}},
        {"maskmove r1,r2,r3", {{1, 0x1111}, {2, 0x2222}, {3, 0x0F0F}}, {{1, 0x1212}}},
        {"add r1,r2,-1", {{2, 0}}, {{1, kInterpreterAll}}},
        {"mul r1,r2,-3", {{2, 7}}, {{1, static_cast<u64>(-21)}}},
        {"neg r1", {{1, 5}}, {{1, static_cast<u64>(-5)}}},
        {"neg r1", {{1, kMin}}, {{1, kMin}}},
        {"not r1", {{1, 0}}, {{1, kInterpreterAll}}},
        {"fneg r1", {{1, InterpreterF(1.5)}}, {{1, InterpreterF(-1.5)}}},
        {"add r1,r2", {{1, 0x7FFFFFFFFFFFFFFF}, {2, 1}}, {{1, kMin}}},
        {"sub r1,r2", {{1, 0}, {2, 1}}, {{1, kInterpreterAll}}},
        {"mul r1,r2", {{1, 0x100000000}, {2, 0x100000000}}, {{1, 0}}},
        {"div r1,r2", {{1, 7}, {2, static_cast<u64>(-2)}}, {{1, static_cast<u64>(-3)}}},
        {"div r1,r2", {{1, kMin}, {2, kInterpreterAll}}, {{1, kMin}}},
        {"mod r1,r2", {{1, static_cast<u64>(-7)}, {2, 2}}, {{1, kInterpreterAll}}},
        {"mod r1,r2", {{1, kMin}, {2, kInterpreterAll}}, {{1, 0}}},
        {"and r1,r2", {{1, 0xFF00}, {2, 0x0FF0}}, {{1, 0x0F00}}},
        {"or r1,r2", {{1, 0xFF00}, {2, 0x0FF0}}, {{1, 0xFFF0}}},
        {"xor r1,r2", {{1, 0xFF00}, {2, 0x0FF0}}, {{1, 0xF0F0}}},
        {"srl r1,r2", {{1, 8}, {2, 65}}, {{1, 4}}},
        {"sra r1,r2", {{1, kMin}, {2, 63}}, {{1, kInterpreterAll}}},
        {"sll r1,r2", {{1, 1}, {2, 64}}, {{1, 1}}},
        {"mov.sx.dq r1,r2", {{2, 0x80000000}}, {{1, 0xFFFFFFFF80000000ull}}},
        {"mov.sx.wq r1,r2", {{2, 0x1234FFFE}}, {{1, static_cast<u64>(-2)}}},
        {"mov.sx.bq r1,r2", {{2, 0x7F80}}, {{1, static_cast<u64>(-128)}}},
        {"fadd r1,r2",
         {{1, InterpreterF(1.5)}, {2, InterpreterF(2.25)}},
         {{1, InterpreterF(3.75)}}},
        {"fsub r1,r2",
         {{1, InterpreterF(1.5)}, {2, InterpreterF(2.25)}},
         {{1, InterpreterF(-0.75)}}},
        {"fmul r1,r2",
         {{1, InterpreterF(1.5)}, {2, InterpreterF(-2.0)}},
         {{1, InterpreterF(-3.0)}}},
        {"fdiv r1,r2",
         {{1, InterpreterF(1.0)}, {2, InterpreterF(0.0)}},
         {{1, InterpreterF(INFINITY)}}},
        // NaN operands: the left one's payload first, quieted, on every build.
        {"fadd r1,r2",
         {{1, InterpreterF(1.0)}, {2, 0x7FF0000000000001}},
         {{1, 0x7FF8000000000001}}},
        {"fmul r1,r2",
         {{1, 0x7FF8000000000002}, {2, 0x7FF8000000000003}},
         {{1, 0x7FF8000000000002}}},
        {"fadd r1,r2", {{1, 0xFFF0000000000005}, {2, kInterpreterNaN}}, {{1, 0xFFF8000000000005}}},
        {"mul.dq r1,r2", {{1, 0xAAAAFFFFFFFF}, {2, 0xFFFFFFFF}}, {{1, 0xFFFFFFFE00000001ull}}},
        {"imul.dq r1,r2", {{1, 0xFFFFFFFF}, {2, 0xFFFFFFFF}}, {{1, 1}}},
        {"imul.dq r1,r2", {{1, 0x80000000}, {2, 2}}, {{1, static_cast<u64>(-4294967296ll)}}},
        {"div.qd r1,r2", {{1, kInterpreterAll}, {2, 0x100000002}}, {{1, 0x7FFFFFFFFFFFFFFF}}},
        {"idiv.qd r1,r2", {{1, static_cast<u64>(-7)}, {2, 0xFFFFFFFE}}, {{1, 3}}},
        {"idiv.qd r1,r2", {{1, kMin}, {2, 0xFFFFFFFF}}, {{1, kMin}}},
        {"mod.qd r1,r2", {{1, 10}, {2, 0x700000003}}, {{1, 1}}},
        {"imod.qd r1,r2", {{1, static_cast<u64>(-7)}, {2, 2}}, {{1, kInterpreterAll}}},
        {"imod.qd r1,r2", {{1, kMin}, {2, 0xFFFFFFFF}}, {{1, 0}}},
        {"cmp.ne r1,r2", {{1, 1}, {2, 2}}, {{1, kInterpreterAll}}},
        {"cmp.eq r1,r2", {{1, 1}, {2, 2}}, {{1, 0}}},
        {"cmp.lt r1,r2", {{1, kInterpreterAll}, {2, 0}}, {{1, kInterpreterAll}}},
        {"cmp.le r1,r2", {{1, 3}, {2, 3}}, {{1, kInterpreterAll}}},
        {"cmp.gt r1,r2", {{1, kInterpreterAll}, {2, 0}}, {{1, 0}}},
        {"cmp.ge r1,r2", {{1, 0}, {2, kInterpreterAll}}, {{1, kInterpreterAll}}},
        {"cmp.c r1,r2", {{1, kInterpreterAll}, {2, 0}}, {{1, 0}}},
        {"cmp.cz r1,r2", {{1, 0}, {2, 0}}, {{1, kInterpreterAll}}},
        {"fcmp.ne r1,r2", {{1, kInterpreterNaN}, {2, kInterpreterNaN}}, {{1, kInterpreterAll}}},
        {"fcmp.ne r1,r2", {{1, InterpreterF(1.0)}, {2, InterpreterF(1.0)}}, {{1, 0}}},
        {"fcmp.eq r1,r2", {{1, kInterpreterNaN}, {2, kInterpreterNaN}}, {{1, 0}}},
        {"fcmp.eq r1,r2",
         {{1, InterpreterF(0.0)}, {2, InterpreterF(-0.0)}},
         {{1, kInterpreterAll}}},
        {"fcmp.lt r1,r2", {{1, kInterpreterNaN}, {2, InterpreterF(1.0)}}, {{1, 0}}},
        {"fcmp.lt r1,r2",
         {{1, InterpreterF(-1.0)}, {2, InterpreterF(1.0)}},
         {{1, kInterpreterAll}}},
        {"fcmp.le r1,r2", {{1, InterpreterF(1.0)}, {2, kInterpreterNaN}}, {{1, 0}}},
        {"fcmp.gt r1,r2", {{1, kInterpreterNaN}, {2, InterpreterF(1.0)}}, {{1, 0}}},
        {"fcmp.ge r1,r2", {{1, InterpreterF(2.0)}, {2, InterpreterF(2.0)}}, {{1, kInterpreterAll}}},
        {"nop", {}, {}},
        {"mfence r5", {}, {}},
        {".byte 0xE0, 0x77, 0x05", {}, {}},
    };
    // RunRegisterCase returns an empty string on a match, so a failing row prints its own
    // description of the mismatch.
    for (const RegisterCase& c : cases)
        EXPECT_EQ(RunRegisterCase(c), "");
}

// The two extra fields are the expected state bit and the expected IP offset. An offset of 0 means
// the instruction has not been stepped over.
TEST(InterpreterFaults, FaultsSetTheirBitAndKeepIpWhereTheRulesSay) {
    // The div.qd row has a divisor register that is not zero, 0x500000000, but its low half is,
    // and that is the half that counts. In the register-range rows, push r255,2 would need r256,
    // and pop r250,7 would run from r250 to r256.
    const RegisterCase cases[] = {
        // Division by zero: D and IP unchanged.
        {"div r1,r2", {{1, 9}, {2, 0}}, {{1, 9}}, kStateDivideByZero, 0},
        {"mod r1,r2", {{1, 9}, {2, 0}}, {{1, 9}}, kStateDivideByZero, 0},
        {"div.qd r1,r2", {{1, 9}, {2, 0x500000000}}, {{1, 9}}, kStateDivideByZero, 0},
        {"idiv.qd r1,r2", {{1, 9}, {2, 0}}, {{1, 9}}, kStateDivideByZero, 0},
        {"mod.qd r1,r2", {{1, 9}, {2, 0}}, {{1, 9}}, kStateDivideByZero, 0},
        {"imod.qd r1,r2", {{1, 9}, {2, 0}}, {{1, 9}}, kStateDivideByZero, 0},
        // Object mode and illegal opcodes: IP unchanged.
        {".byte 0x42", {}, {}, kStateObjectMode, 0},
        {".byte 0x91", {}, {}, kStateIllegalInstruction, 0},
        {".byte 0xE6", {}, {}, kStateIllegalInstruction, 0},
        {".byte 0xFC", {}, {}, kStateIllegalInstruction, 0},
        // The trap stays on its byte.
        {".byte 0xFD", {}, {}, kStateTrap, 0},
        // push/pop R, n past r255 are no instructions.
        {"push r255,2", {}, {}, kStateIllegalInstruction, 0},
        {"pop r250,7", {}, {}, kStateIllegalInstruction, 0},
        // A native entry without compiled code.
        {".byte 0xFF", {}, {}, kStateIllegalInstruction, 0},
        // An unknown extended sub-code.
        {".byte 0xE1, 0x0C, 1, 2", {}, {}, kStateIllegalInstruction, 0},
    };
    for (const RegisterCase& c : cases)
        EXPECT_EQ(RunRegisterCase(c), "");
}

// Runs each illegal opcode as a one-byte program, so this covers what the interpreter does with
// it, whereas the table tests cover only how it is listed.
TEST(InterpreterFaults, EveryIllegalOpcodeStopsOnItself) {
    int illegal = 0;
    // The loop ends at 0xFC because 0xFD, 0xFE and 0xFF are instructions.
    for (int op = 0x80; op <= 0xFC; ++op) {
        // The illegal opcodes are written out here and not taken from the instruction list, so the
        // two can disagree. An opcode that becomes an instruction has to be removed here and from
        // the count below.
        const bool listed = (op >= 0x8C && op <= 0x8F) || op == 0x91 || op == 0x9F || op == 0xAE ||
                            op == 0xAF || (op >= 0xB4 && op <= 0xB7) || op == 0xBE || op == 0xBF ||
                            op == 0xCE || op == 0xCF || (op >= 0xD9 && op <= 0xDB) || op >= 0xE6;
        if (!listed)
            continue;
        ++illegal;
        RegisterCase c{".byte " + std::to_string(op), {}, {}, kStateIllegalInstruction, 0};
        EXPECT_EQ(RunRegisterCase(c), "") << op;
    }
    // The count guards the condition above: 4 + 1 + 1 + 2 + 4 + 2 + 2 + 3, and 23 from 0xE6 to
    // 0xFC, make 42.
    EXPECT_EQ(illegal, 42);
}

// An instruction that does not fit in the code image is illegal and never
// read past; so is IP beyond the image.
TEST(InterpreterFaults, CutInstructionsAndIpOutsideTheImageAreIllegal) {
    // Each tail is shorter than its opcode's length: 0x9B needs 10 bytes and gets 3, and 0x88
    // needs 7 and gets 6, so being a single byte short is covered too.
    for (const char* tail : {".byte 0x9B, 0x01, 0x02", ".byte 0x81, 0x08", ".byte 0xE5, 0x01, 4",
                             ".byte 0xD0", ".byte 0x88, 0x00, 0x01, 0x02, 0x03, 0x04"}) {
        // The complete 3-byte move in front puts the cut instruction at offset 3, at the very end
        // of the image. That way a handler has to compare against the remaining bytes and not
        // against the size of the whole image.
        Program program(std::string("move r1,r1\nedge: ") + tail);
        ASSERT_TRUE(program.Ok()) << program.error;
        const u32 edge = program.Label("edge");
        EXPECT_EQ(program.RunFrom(edge), u32{kStateIllegalInstruction}) << tail;
        EXPECT_EQ(program.Context().IpOffset(), edge);
    }
    // The image is one byte long, so offset 1 is the first one outside it. The second run starts
    // far beyond the end.
    Program program("nop");
    ASSERT_TRUE(program.Ok());
    EXPECT_EQ(program.RunFrom(1), u32{kStateIllegalInstruction});
    EXPECT_EQ(program.RunFrom(0x7FFFFFFF), u32{kStateIllegalInstruction});
}

// Every path ends on a trap of its own, and a trap leaves IP on its byte, so the final IP tells
// which way was taken. The 0x91 after the first jump would stop the run as illegal if that jump
// fell through, and the trap after cjump would catch a run in which neither condition was met.
TEST(InterpreterControl, JumpsAndConditionalJumps) {
    const char* source =
        "start: jump over\n"
        "       .byte 0x91\n"
        "over:  cnjump r1,zero\n"
        "       cjump r1,one\n"
        "       .byte 0xFD\n"
        "zero:  .byte 0xFD\n"
        "one:   .byte 0xFD\n";
    Program program(source);
    ASSERT_TRUE(program.Ok()) << program.error;
    Context& c = program.Context();
    // cnjump jumps when the condition is false and cjump when it is true, so 0 must end at "zero"
    // and all ones, the compare result for true, at "one".
    c.r[1] = 0;
    EXPECT_EQ(program.RunFrom(0), u32{kStateTrap});
    EXPECT_EQ(c.IpOffset(), program.Label("zero"));
    c.r[1] = kInterpreterAll;
    EXPECT_EQ(program.RunFrom(0), u32{kStateTrap});
    EXPECT_EQ(c.IpOffset(), program.Label("one"));
    // Bit 0 alone decides.
    c.r[1] = 2;
    EXPECT_EQ(program.RunFrom(0), u32{kStateTrap});
    EXPECT_EQ(c.IpOffset(), program.Label("zero"));
}

TEST(InterpreterControl, CallPushesTheReturnAddressAndRetPopsIt) {
    // The padding places the function at a round offset: 5 bytes of call, 1 of trap and 0xFA zeros
    // make 0x100. The call uses that number directly, so the label is asserted before the run.
    Program program(
        "       call 0x100\n"
        "back:  .byte 0xFD\n"
        "       .zero 0xFA\n"
        "func:  ret\n");
    ASSERT_TRUE(program.Ok()) << program.error;
    ASSERT_EQ(program.Label("func"), 0x100u);
    Context& c = program.Context();
    const u32 sp = c.SpOffset();
    EXPECT_EQ(program.RunFrom(0), u32{kStateTrap});
    EXPECT_EQ(c.IpOffset(), program.Label("back"));
    // A pop only moves SP and leaves the bytes in place, which is why the return address can still
    // be inspected after ret.
    EXPECT_EQ(c.SpOffset(), sp);
    // The slot below SP still holds the pushed {5, code handle}.
    u64 pushed;
    // SP is an offset within the stack segment, which does not start at 0, so the base has to be
    // subtracted to index the host buffer.
    std::memcpy(&pushed, program.shell->Stack().data + (sp - 8 - program.shell->Stack().base), 8);
    EXPECT_EQ(pushed, u64{kCodeHandle} << 32 | 5);
}

TEST(InterpreterControl, FarJumpsRaiseTheBitWhenTheSegmentChanges) {
    // The offsets used below follow from the lengths: jump r1 at 0, the trap at 2, call r1 at 3
    // and ret at 5.
    Program program("jump r1\n.byte 0xFD\ncall r1\nret\n");
    ASSERT_TRUE(program.Ok());
    Context& c = program.Context();
    // A code address in a register has the segment handle in its high half and the offset in its
    // low half.
    c.r[1] = u64{kCodeHandle} << 32 | 2;
    EXPECT_EQ(program.RunFrom(0), u32{kStateTrap});  // same segment: no far jump
    EXPECT_EQ(c.IpOffset(), 2u);
    // Any handle other than that of the running code will do. IP must then hold the complete
    // target, handle included, so that the caller of the interpreter can see where to continue.
    c.r[1] = u64{0x01000001} << 32 | 8;
    EXPECT_EQ(program.RunFrom(0), u32{kStateFarJump});
    EXPECT_EQ(c.ip, c.r[1]);
    // call R to another segment pushes the return address first.
    EXPECT_EQ(program.RunFrom(3), u32{kStateFarJump});
    // ret to the host's address: a far jump whenever the handle differs.
    const u32 sp = c.SpOffset();
    c.r[2] = kReturnToHost;
    // Builds by hand the frame that ret expects: SP goes down one 8-byte slot and the host's
    // return address is written there. ret must take it off again and leave SP at the value just
    // saved.
    c.SetSpOffset(sp - 8);
    std::memcpy(program.shell->Stack().data + (sp - 8 - program.shell->Stack().base), &c.r[2], 8);
    EXPECT_EQ(program.RunFrom(5), u32{kStateFarJump});
    EXPECT_EQ(c.ip, kReturnToHost);
    EXPECT_EQ(c.SpOffset(), sp);
}

// The first two runs check the state only. The number is read from a separate program, because a
// RegisterCase describes registers and not nativeNumber.
TEST(InterpreterControl, SystemCallsStopWithTheNativeNumber) {
    const RegisterCase cases[] = {
        {"syscall 0x12345678", {}, {}, kStateSystemCall},
        {"syscall r3", {{3, 0xABCD00000042}}, {}, kStateSystemCall},
    };
    EXPECT_EQ(RunRegisterCase(cases[0]), "");
    EXPECT_EQ(RunRegisterCase(cases[1]), "");
    Program program("syscall r3");
    program.Context().r[3] = 0xABCD00000042;
    program.RunFrom(0);
    // Only the low 32 bits of the register select the call: 0xABCD00000042 gives 0x42.
    EXPECT_EQ(program.Context().nativeNumber, 0x42u);
}

TEST(InterpreterStack, PushesAndPops) {
    // Two programs in one image, each ended by a trap. The first takes 2 + 2 + 1 bytes, so the
    // second starts at offset 5.
    Program program("push r250\npop acc\n.byte 0xFD\npush r1,3\npop r10,3\n.byte 0xFD\n");
    ASSERT_TRUE(program.Ok());
    Context& c = program.Context();
    const u32 sp = c.SpOffset();
    EXPECT_EQ(program.RunFrom(0), u32{kStateTrap});
    // The test never writes r250, so this value is one the context already holds. acc is another
    // name for r0.
    EXPECT_EQ(c.r[0], 0x400921FB54442D18ull);
    EXPECT_EQ(c.SpOffset(), sp);
    c.r[1] = 11;
    c.r[2] = 22;
    c.r[3] = 33;
    EXPECT_EQ(program.RunFrom(5), u32{kStateTrap});
    // A multiple pop must restore the order of the multiple push: r1, r2 and r3 arrive in r10, r11
    // and r12. Three different values make a reversed order visible.
    EXPECT_EQ(c.r[10], 11u);
    EXPECT_EQ(c.r[11], 22u);
    EXPECT_EQ(c.r[12], 33u);
    EXPECT_EQ(c.SpOffset(), sp);
}

TEST(InterpreterStack, NoRoomMeansExtensionAndEmptyStackMeansReadFault) {
    // The stack has room for exactly two 8-byte slots. The instructions start at 0 (push), 2
    // (pop), 4 (ret), 5 (call), 10 (push of two) and 13 (pop of two), and the loops below use
    // these numbers.
    Program program("push r1\npop r1\nret\ncall 0\npush r1,2\npop r1,2\n", 16);
    ASSERT_TRUE(program.Ok());
    Context& c = program.Context();
    const u32 top = c.SpOffset();
    // A full window: pushes and calls ask for extension, nothing changes.
    c.SetSpOffset(top - 16);
    for (u32 at : {0u, 5u, 10u}) {
        EXPECT_EQ(program.RunFrom(at), u32{kStateStackExtension}) << at;
        EXPECT_EQ(c.IpOffset(), at);
        EXPECT_EQ(c.SpOffset(), top - 16);
    }
    // One slot is free but the push needs two, so it has to be refused as a whole.
    c.SetSpOffset(top - 8);
    EXPECT_EQ(program.RunFrom(10), u32{kStateStackExtension});
    // At the top: pops and ret read outside the window.
    c.SetSpOffset(top);
    for (u32 at : {2u, 4u, 13u}) {
        EXPECT_EQ(program.RunFrom(at), u32{kStateReadFault}) << at;
        EXPECT_EQ(c.IpOffset(), at);
        EXPECT_EQ(c.SpOffset(), top);
    }
}

TEST(InterpreterStack, AddSpChecksTheWindowAfterMoving) {
    // Each add.sp is 5 bytes long, so the three start at 0, 5 and 10.
    Program program("add.sp 8\nadd.sp 4\nadd.sp 64\n", 32);
    ASSERT_TRUE(program.Ok());
    Context& c = program.Context();
    const u32 top = c.SpOffset();
    // Starting 16 below the top, the first step reaches top - 8 and the second top - 4. Both are
    // inside the window, so only the alignment can stop the run.
    c.SetSpOffset(top - 16);
    // add.sp 8 passes; add.sp 4 leaves SP off the 8-byte grid, with SP and
    // IP already updated.
    EXPECT_EQ(program.RunFrom(0), u32{kStateMisalignedStack});
    EXPECT_EQ(c.IpOffset(), 10u);
    EXPECT_EQ(c.SpOffset(), top - 4);
    // From top - 16, adding 64 gives top + 48, which is outside the window. The new SP is kept
    // although the state reports it.
    c.SetSpOffset(top - 16);
    EXPECT_EQ(program.RunFrom(10), u32{kStateStackExtension});
    EXPECT_EQ(c.SpOffset(), top + 48);
}

// A native entry: the table holds offsets from the module's code arena.
void CompiledStub(Context* c) {
    c->r[1] = 0xC0DE;
    c->SetIpOffset(c->IpOffset() + 1);
}

TEST(InterpreterControl, NativeEntryCallsTheRoutineOfTheTable) {
    Program program(".byte 0xFF\n.byte 0xFD\n");
    ASSERT_TRUE(program.Ok());
    // The offset table does not exist until the shadows are created, so this has to come before
    // the write to shadow1. A result of 0 means success.
    ASSERT_EQ(program.module->codeImage.CreateShadows(), 0);
    // Any offset other than 0 would do, since 0 marks an entry without compiled code. It goes into
    // the first slot because the 0xFF byte is at code offset 0.
    const u32 entry = 0x40;
    std::memcpy(program.module->codeImage.shadow1, &entry, 4);
    // The arena address is chosen backwards: the interpreter adds the entry to it, so the stub's
    // address minus 0x40 makes the sum land on the stub.
    program.module->codeImage.nativeCodeArena = reinterpret_cast<const unsigned char*>(
        reinterpret_cast<std::uintptr_t>(&CompiledStub) - entry);
    EXPECT_EQ(program.RunFrom(0), u32{kStateTrap});
    EXPECT_EQ(program.Context().r[1], 0xC0DEu);
    EXPECT_EQ(program.Context().IpOffset(), 1u);
    // A zero entry is no compiled code.
    std::memset(program.module->codeImage.shadow1, 0, 4);
    EXPECT_EQ(program.RunFrom(0), u32{kStateIllegalInstruction});
}

// ---- memory ----

// Data in the global image (space 4, module 0).
constexpr u64 kGlobal = u64{4} << 56;

// The bytes of the first value are, from offset 0, FC FD FE FF 01 7F FF 80. Every narrow slice at
// offset 0 has its top bit set, so signed and unsigned loads give different results. Offset 4 has
// a positive byte and offset 7 the negative 0x80.
TEST(InterpreterMemory, GeneralLoadsWidenByType) {
    const char* data =
        ".section global\n"
        "value: .u64 0x80FF7F01FFFEFDFC\n"
        "real:  .u32 0x3FC00000\n";  // 1.5f
    const struct {
        const char* code;
        u64 expected;
    } cases[] = {
        {"load.64 r2,[r1]", 0x80FF7F01FFFEFDFCull},
        {"load.int32 r2,[r1]", 0xFFFFFFFFFFFEFDFCull},
        {"load.int16 r2,[r1]", 0xFFFFFFFFFFFFFDFCull},
        {"load.int8 r2,[r1]", 0xFFFFFFFFFFFFFFFCull},
        {"load.uint32 r2,[r1]", 0xFFFEFDFCull},
        {"load.uint16 r2,[r1]", 0xFDFC},
        {"load.uint8 r2,[r1]", 0xFC},
        {"load.int8 r2,[r1+4]", 0x01},
        {"load.int8 r2,[r1+7]", 0xFFFFFFFFFFFFFF80ull},
        {"load.float r2,[r1+8]", InterpreterF(1.5)},
    };
    for (const auto& c : cases) {
        // Every case gets a program of its own, with its load at code offset 0 and a trap behind
        // it, so a load that faults shows up as a different state.
        Program program(std::string(".section code\n") + c.code + "\n.byte 0xFD\n" + data);
        ASSERT_TRUE(program.Ok()) << program.error;
        program.Context().r[1] = kGlobal;
        EXPECT_EQ(program.RunFrom(0), u32{kStateTrap}) << c.code;
        EXPECT_EQ(program.Context().r[2], c.expected) << c.code;
    }
}

// With r3 = 2 the byte-coded load reads at 2 * 8 = 16, where 0x8001 lies, and widens it with its
// sign. The next reads at 2 * 4 + 4 = 12, taking four zero bytes and then the low half of the
// third value, hence 0x0000800100000000.
TEST(InterpreterMemory, IndexedForms) {
    // 0x82 with M = 0x8A (type 2, base r1, scale bit 1) and X = 0x83 (index
    // r3, scale bit 0): a sign-extended 16-bit value at r1 + r3 * 8.
    Program program(
        ".byte 0x82, 0x8A, 0x83, 0x05\n"
        "load.64 r6,[r1+r3*4+4]\n"
        "store.int16 [r1+r3*2-2],r7\n"
        "store.64 [r1+r3*1],r7\n"
        ".byte 0xFD\n"
        ".section global\n"
        ".u64 0, 0, 0x8001, 0x1122334455667788\n");
    ASSERT_TRUE(program.Ok()) << program.error;
    Context& c = program.Context();
    c.r[1] = kGlobal;
    c.r[3] = 2;
    c.r[7] = 0xABCD;
    EXPECT_EQ(program.RunFrom(0), u32{kStateTrap});
    EXPECT_EQ(c.r[5], 0xFFFFFFFFFFFF8001ull);
    EXPECT_EQ(c.r[6], 0x0000800100000000ull);
    const unsigned char* g = program.module->globalImage.data;
    // Both stores address offset 2, as 2 * 2 - 2 and as 2 * 1. Bytes 2 and 3 therefore hold 0xABCD
    // with the low byte first.
    EXPECT_EQ(g[2], 0xCD);
    EXPECT_EQ(g[3], 0xAB);
}

// The stores are laid side by side, so one that wrote too many bytes would spill into a neighbour.
// Each integer form keeps the low bytes of the register, and store.float converts the double in r3
// to single precision.
TEST(InterpreterMemory, StoresNarrowByType) {
    Program program(
        "store.64 [r1],r2\n"
        "store.int32 [r1+8],r2\n"
        "store.uint16 [r1+12],r2\n"
        "store.uint8 [r1+14],r2\n"
        "store.float [r1+16],r3\n"
        ".byte 0xFD\n"
        ".section global\n.zero 24\n");
    ASSERT_TRUE(program.Ok()) << program.error;
    Context& c = program.Context();
    c.r[1] = kGlobal;
    c.r[2] = 0x1122334455667788;
    c.r[3] = InterpreterF(-2.0);
    EXPECT_EQ(program.RunFrom(0), u32{kStateTrap});
    const unsigned char* g = program.module->globalImage.data;
    u64 q;
    std::memcpy(&q, g, 8);
    EXPECT_EQ(q, 0x1122334455667788ull);
    u32 d;
    std::memcpy(&d, g + 8, 4);
    EXPECT_EQ(d, 0x55667788u);
    EXPECT_EQ(g[12], 0x88);
    EXPECT_EQ(g[13], 0x77);
    EXPECT_EQ(g[14], 0x88);
    // The one-byte store at 14 must leave the next byte at its initial zero.
    EXPECT_EQ(g[15], 0);
    float f;
    std::memcpy(&f, g + 16, 4);
    EXPECT_EQ(f, -2.0f);
}

TEST(InterpreterMemory, BoundsOfASegment) {
    Program program(
        "load.int32 r2,[r1]\n.byte 0xFD\nstore.int32 [r1],r2\n.byte 0xFD\n"
        ".section global\n.zero 16\n");
    ASSERT_TRUE(program.Ok());
    Context& c = program.Context();
    // Ending exactly at the end is valid; one byte further faults.
    c.r[1] = kGlobal | 12;
    EXPECT_EQ(program.RunFrom(0), u32{kStateTrap});
    c.r[1] = kGlobal | 13;
    // A marker that differs from 0, so that the zero written by the faulting load can be told from
    // a register left alone.
    c.r[2] = 77;
    EXPECT_EQ(program.RunFrom(0), u32{kStateReadFault});
    EXPECT_EQ(c.r[2], 0u);        // a faulting load writes 0
    EXPECT_EQ(c.IpOffset(), 3u);  // and IP moves past it
    EXPECT_EQ(program.RunFrom(4), u32{kStateWriteFault});
    EXPECT_EQ(c.IpOffset(), 7u);
    // No segment at all.
    c.r[1] = u64{0x02000000} << 32;
    c.r[2] = 77;
    EXPECT_EQ(program.RunFrom(0), u32{kStateReadFault});
    EXPECT_EQ(c.r[2], 0u);
    // Below the base of a segment that does not start at 0 (the stack),
    // even when the end of the access lies inside it.
    const ULCZerova2::BufferObject& stack = program.shell->Stack();
    // The 4 bytes start 2 below the base and end 2 above it, so a check of the end alone would let
    // them through. The run after it starts exactly at the base and must succeed.
    c.r[1] = u64{stack.handle} << 32 | (stack.base - 2);
    EXPECT_EQ(program.RunFrom(0), u32{kStateReadFault});
    c.r[1] = u64{stack.handle} << 32 | stack.base;
    EXPECT_EQ(program.RunFrom(0), u32{kStateTrap});
}

TEST(InterpreterMemory, FrameFormsUseTheStackWindow) {
    Program program(
        "store.64 [bp-8],r2\n"
        "load.int32 r3,[bp-8]\n"
        "store.uint16 [bp+r4*8-16],r2\n"
        "load.uint16 r5,[bp+r4*8-16]\n"
        ".byte 0xFD\n"
        "load.64 r6,[bp+8]\n"
        "store.64 [bp+r4*128+0],r2\n",
        64);
    ASSERT_TRUE(program.Ok()) << program.error;
    Context& c = program.Context();
    const u32 top = c.SpOffset();
    // SP starts at the top of the window, so negative displacements from BP fall inside it. With
    // r4 = 1 the indexed form gives 8 - 16 = -8, the same slot as the plain one.
    c.r[kRegBp] = c.r[kRegSp];
    c.r[2] = 0xFFFFFFFF87654321;
    c.r[4] = 1;
    EXPECT_EQ(program.RunFrom(0), u32{kStateTrap});
    EXPECT_EQ(c.r[3], 0xFFFFFFFF87654321ull);
    EXPECT_EQ(c.r[5], 0x4321u);
    // Outside the window: the bit, no register written, IP unchanged.
    const u32 faultAt = 7 + 7 + 8 + 8 + 1;
    // Unlike the general loads, which write 0 and step past, a frame load that faults must leave
    // this marker and IP as they were.
    c.r[6] = 55;
    EXPECT_EQ(program.RunFrom(faultAt), u32{kStateReadFault});
    EXPECT_EQ(c.r[6], 55u);
    EXPECT_EQ(c.IpOffset(), faultAt);
    // BP moves to the low end of the 64-byte window, so 1 * 128 reaches 64 bytes past the top. The
    // fault has to come from the scaled index, since BP itself is in range.
    c.r[kRegBp] = u64{top - 64};
    EXPECT_EQ(program.RunFrom(faultAt + 7), u32{kStateWriteFault});
    EXPECT_EQ(c.IpOffset(), faultAt + 7);
}

}  // namespace
}  // namespace interpreter_test
