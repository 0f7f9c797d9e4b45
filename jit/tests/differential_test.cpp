// Compiled code against the interpreter: a table of instruction sequences
// and random programs, each run interpreted, with the generic assembler and
// with the SSE2 assembler; registers, state word, IP and memory must agree.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdio>
#include <initializer_list>
#include <limits>

#include "jit/tests/support/differential.h"

namespace {

using ULCZerova2JIT::Testing::CompareForms;
using ULCZerova2JIT::Testing::Inputs;

u64 F(double d) {
    return std::bit_cast<u64>(d);
}
constexpr u64 kAll = ~u64{0};
constexpr u64 kMin = u64{1} << 63;
const u64 kNaN = F(std::numeric_limits<double>::quiet_NaN());
constexpr u64 kGlobal = ULCZerova2JIT::Testing::kGlobalBase;

struct Case {
    const char* code;
    Inputs in;
};

TEST(JitDifferential, EveryOpcodeGivesTheInterpretersResults) {
    const Case cases[] = {
        {"move r1,r2", {{2, 5}}},
        {"move r7,0x0123456789ABCDEF", {}},
        {"cvt.f2i r1,r2", {{2, F(2.5)}}},
        {"cvt.f2i r1,r2", {{2, F(3.5)}}},
        {"cvt.f2i r1,r2", {{2, F(-2.5)}}},
        {"cvt.f2i r1,r2", {{2, kNaN}}},
        {"cvt.f2i r1,r2", {{2, F(1e300)}}},
        {"cvt.f2i r1,r2", {{2, F(-9.3e18)}}},
        {"cvt.i2f r1,r2", {{2, static_cast<u64>(-3)}}},
        {"cvt.i2f r1,r2", {{2, 0x7FFFFFFFFFFFFFFFull}}},
        {"srl r1,r2,4", {{2, 0xF0}}},
        {"srl r1,r2,64", {{2, kAll}}},
        {"srl r1,r2,-1", {{2, kAll}}},
        {"sra r1,r2,64", {{2, kMin}}},
        {"sra r1,r2,40", {{2, kMin}}},
        {"sra r1,r2,4", {{2, static_cast<u64>(-32)}}},
        {"sll r1,r2,64", {{2, 1}}},
        {"sll r1,r2,63", {{2, 1}}},
        {"maskmove r1,r2,r3", {{1, 0x1111}, {2, 0x2222}, {3, 0x0F0F}}},
        {"maskmove r1,r1,r1", {{1, 0x1234}}},
        {"add r1,r2,-1", {{2, 0}}},
        {"mul r1,r2,-3", {{2, 7}}},
        {"neg r1", {{1, kMin}}},
        {"not r1", {{1, 0}}},
        {"fneg r1", {{1, F(0.0)}}},
        {"add r1,r2", {{1, 0x7FFFFFFFFFFFFFFF}, {2, 1}}},
        {"sub r1,r2", {{1, 0}, {2, 1}}},
        {"mul r1,r2", {{1, 0x100000001}, {2, 0x100000003}}},
        {"div r1,r2", {{1, 7}, {2, static_cast<u64>(-2)}}},
        {"div r1,r2", {{1, kMin}, {2, kAll}}},
        {"div r1,r2", {{1, 9}, {2, 0}}},
        {"mod r1,r2", {{1, static_cast<u64>(-7)}, {2, 2}}},
        {"mod r1,r2", {{1, kMin}, {2, kAll}}},
        {"mod r1,r2", {{1, 9}, {2, 0}}},
        {"and r1,r2", {{1, 0xFF00}, {2, 0x0FF0}}},
        {"or r1,r2", {{1, 0xFF00}, {2, 0x0FF0}}},
        {"xor r1,r2", {{1, 0xFF00}, {2, 0x0FF0}}},
        {"srl r1,r2", {{1, 8}, {2, 65}}},
        {"sra r1,r2", {{1, kMin}, {2, 63}}},
        {"sll r1,r2", {{1, 1}, {2, 64}}},
        {"mov.sx.dq r1,r2", {{2, 0x80000000}}},
        {"mov.sx.wq r1,r2", {{2, 0x1234FFFE}}},
        {"mov.sx.bq r1,r2", {{2, 0x7F80}}},
        {"fadd r1,r2", {{1, F(1.5)}, {2, F(2.25)}}},
        {"fadd r1,r2", {{1, kNaN}, {2, 0x7FF8000000000123ull}}},
        {"fadd r1,r2", {{1, F(1.0)}, {2, 0x7FF0000000000001ull}}},
        {"fmul r1,r2", {{1, 0x7FF8000000000002ull}, {2, 0x7FF8000000000003ull}}},
        {"fmul r1,r2", {{1, F(2.0)}, {2, 0xFFF8000000000007ull}}},
        {"fsub r1,r2", {{1, 0x7FF0000000000009ull}, {2, kNaN}}},
        {"fdiv r1,r2", {{1, F(2.0)}, {2, 0x7FF0000000000009ull}}},
        {"fsub r1,r2", {{1, F(1.5)}, {2, F(2.25)}}},
        {"fmul r1,r2", {{1, F(1.5)}, {2, F(-2.0)}}},
        {"fdiv r1,r2", {{1, F(1.0)}, {2, F(0.0)}}},
        {"fdiv r1,r2", {{1, F(0.0)}, {2, F(0.0)}}},
        {"mul.dq r1,r2", {{1, 0xAAAAFFFFFFFF}, {2, 0xFFFFFFFF}}},
        {"imul.dq r1,r2", {{1, 0x80000000}, {2, 2}}},
        {"div.qd r1,r2", {{1, kAll}, {2, 0x100000002}}},
        {"div.qd r1,r2", {{1, 0x100000000}, {2, 1}}},
        {"div.qd r1,r2", {{1, 5}, {2, 0x100000000}}},
        {"idiv.qd r1,r2", {{1, static_cast<u64>(-7)}, {2, 0xFFFFFFFE}}},
        {"idiv.qd r1,r2", {{1, kMin}, {2, 0xFFFFFFFF}}},
        {"mod.qd r1,r2", {{1, 10}, {2, 0x700000003}}},
        {"imod.qd r1,r2", {{1, kMin}, {2, 0xFFFFFFFF}}},
        {"imod.qd r1,r2", {{1, 3}, {2, 0}}},
        {"cmp.ne r1,r2", {{1, 1}, {2, 2}}},
        {"cmp.eq r1,r2", {{1, 1}, {2, 1}}},
        {"cmp.lt r1,r2", {{1, kAll}, {2, 0}}},
        {"cmp.le r1,r2", {{1, 3}, {2, 3}}},
        {"cmp.gt r1,r2", {{1, kAll}, {2, 0}}},
        {"cmp.ge r1,r2", {{1, 0}, {2, kAll}}},
        {"cmp.c r1,r2", {{1, kAll}, {2, 0}}},
        {"cmp.cz r1,r2", {{1, 0}, {2, 0}}},
        {"fcmp.ne r1,r2", {{1, kNaN}, {2, kNaN}}},
        {"fcmp.eq r1,r2", {{1, F(0.0)}, {2, F(-0.0)}}},
        {"fcmp.lt r1,r2", {{1, kNaN}, {2, F(1.0)}}},
        {"fcmp.le r1,r2", {{1, F(1.0)}, {2, kNaN}}},
        {"fcmp.gt r1,r2", {{1, kNaN}, {2, F(1.0)}}},
        {"fcmp.gt r1,r2", {{1, F(2.0)}, {2, F(1.0)}}},
        {"fcmp.ge r1,r2", {{1, F(1.0)}, {2, kNaN}}},
        {"fcmp.ge r1,r2", {{1, F(2.0)}, {2, F(2.0)}}},
        {"nop\nnop\nnop\nnop", {}},
        // Values kept in XMM registers: more registers than the cache holds
        // (dirty ones evicted), results read by memory accesses, helpers,
        // division exits and the next loop iteration.
        {"move r1,r2\nfadd r1,r2\nmove r3,r1\nfmul r3,r3\nmove r4,r3\nfsub r4,r1\n"
         "move r5,r4\nmove r6,r5\nmove r7,r6\nmove r12,r7\nmove r14,r12\nmove r0,r14\n"
         "fdiv r0,r2\nadd r1,r0\nxor r2,r1\nand r3,r2\nor r4,r3\nsub r5,r4",
         {{2, F(1.5)}}},
        {"move r10,r11\nadd r10,#one\nsub r10,#one\nload.64 r2,[r10+8]", {}},
        {"fadd r1,r2\nfsqrt r3,r1", {{1, F(2.0)}, {2, F(7.0)}}},
        {"move r2,r1\nmove r5,0\ndiv r3,r4", {{1, 9}, {3, 5}, {4, 0}, {5, 3}}},
        {"move r2,0x3FF0000000000000\nfcmp.gt r2,r2\nmove r3,r1\nfcmp.ge r3,r1\nfneg r1",
         {{1, kNaN}}},
        {"move r5,#zero\nmove r6,#zero\nmove r7,0xBFE0000000000000\n"
         "move r12,0x3FE0000000000000\nloop: move r13,r5\nfmul r13,r5\nmove r14,r6\n"
         "fmul r14,r6\nfsub r13,r14\nfadd r13,r7\nfmul r6,r5\nfadd r6,r6\nfadd r6,r12\n"
         "move r5,r13\nadd r1,#one\nmove r4,r1\ncmp.lt r4,r3\ncjump r4,loop",
         {{1, 0}, {3, 7}}},
        {"move r2,r3\ncjump r1,skip\nmove r2,r4\nskip: move r5,r2", {{1, 1}, {3, 3}, {4, 4}}},
        {"move r2,r3\ncjump r1,skip\nmove r2,r4\nskip: move r5,r2", {{1, 0}, {3, 3}, {4, 4}}},
        {"move r2,r3\nstore.64 [r10+0],r2\nmove r2,r4\nload.64 r6,[r10+0]", {{3, 3}, {4, 4}}},
        // Memory: the global image through r10, faults, frames and the stack.
        {"load.64 r2,[r10+8]", {}},
        {"load.int32 r2,[r10+r3*4]", {{3, 5}}},
        {"load.int16 r2,[r10+1]", {}},
        {"load.int8 r2,[r10+100]", {}},
        {"load.uint32 r2,[r10+200]", {}},
        {"load.uint16 r2,[r10+2]", {}},
        {"load.uint8 r2,[r10+255]", {}},
        {"load.float r2,[r10+16]", {}},
        {"load.64 r2,[r10+508]", {{2, 77}}},
        {"load.64 r2,[r10-8]", {{2, 77}}},
        {"load.64 r2,[r3]", {{3, 0x0700000500000000ull}, {2, 77}}},
        {"store.64 [r10+8],r2", {{2, 0x1122334455667788}}},
        {"store.int32 [r10+r3*8+4],r2", {{2, kAll}, {3, 3}}},
        {"store.int16 [r10+6],r2", {{2, kAll}}},
        {"store.int8 [r10+511],r2", {{2, kAll}}},
        {"store.float [r10+20],r2", {{2, F(1.0 / 3.0)}}},
        {"store.64 [r10+505],r2", {{2, 1}}},
        // Accesses sharing one translated base: a later access out of range
        // (the first runs as the interpreter runs it), the base or its index
        // written between, a negative displacement, an offset range that
        // crosses into the next handle, a copy loop running off the end.
        {"load.64 r2,[r10+0]\nload.64 r3,[r10+600]\nload.64 r4,[r10+8]", {{3, 9}}},
        {"load.64 r2,[r10+8]\nadd r10,r10,8\nload.64 r3,[r10+8]", {}},
        {"load.64 r10,[r10+0]\nload.64 r3,[r10+8]", {{3, 9}}},
        {"store.64 [r10+8],r2\nload.int32 r3,[r10+12]\nload.uint8 r4,[r10+511]", {{2, kAll}}},
        {"load.64 r2,[r11-64]\nload.64 r3,[r11+440]\nload.64 r4,[r11-72]", {}},
        {"load.64 r2,[r10+r3*8]\nload.64 r4,[r10+r3*8+8]", {{3, 62}}},
        {"load.64 r2,[r10+r3*8]\nmove r3,#one\nload.64 r4,[r10+r3*8]", {{3, 5}}},
        {"load.64 r2,[r3+8]\nload.64 r4,[r3+16]", {{3, kGlobal - 8}}},
        {"load.64 r2,[r3+0]\nload.64 r4,[r3+8]", {{3, kGlobal + 0xFFFFFFF8}}},
        {"cjump r5,skip\nload.64 r2,[r10+0]\nskip: load.64 r3,[r10+1000]", {{5, 1}}},
        {"loop: load.64 r2,[r10+0]\nstore.64 [r11+0],r2\nadd r10,r10,8\nadd r11,r11,8\n"
         "add r3,r3,-1\nmove r4,r3\ncmp.gt r4,#zero\ncjump r4,loop",
         {{3, 60}}},
        {"load.64 r2,[r10+8]\nload.64 r3,[r11+8]\nload.64 r4,[r12+8]\nload.64 r5,[r10+16]",
         {{12, kGlobal + 128}}},
        {"load.64 r2,[bp+8]", {}},
        {"load.64 r2,[bp+100000]", {{2, 5}}},
        {"store.int32 [bp-8],r2", {{2, 0xABCDEF}}},
        {"store.64 [bp+r3*8+0],r2", {{2, 0xABCDEF}, {3, 2}}},
        {"push r2\npop r3", {{2, 0x55}}},
        {"push r1,3\npop r4,3", {{1, 1}, {2, 2}, {3, 3}}},
        // Stack instructions compiled inline: sp itself pushed and popped,
        // the window's ends, an illegal range, a range run by the handler.
        {"push r8\npop r3", {}},
        {"push r1\npop r8\nmove r4,r8", {{1, 0x1234567800000010}}},
        {"pop r2,5", {{2, 77}}},
        {"push r1\n.byte 0xDF,8,1\nmove r4,r8", {{1, 0x1234567800000010}}},
        {"push r1,0\npop r1,0", {}},
        {"push r250,6\npop r2,6", {}},
        {"push r6,3\npop r7,3", {{6, 6}, {7, 7}}},
        {".byte 0xDE,252,5", {}},
        {"push r0,17\npop r20,17", {{0, 1}, {16, 16}}},
        {"add.sp -4080\npush r1\npush r1,2\npush r1\nmove r5,r8", {{1, 9}}},
        {"add.sp 4088\npop r1\npop r2", {{2, 77}}},
        {"add.sp -8\nadd.sp 4", {}},
        // Loads and stores through sp right after the stack instructions
        // and a call's return moved it (sp's halves read apart).
        {"push r2\nstore.64 [sp],r3\nload.64 r4,[sp+0]\npop r5", {{2, 1}, {3, 0x77}}},
        {"push r2,2\nadd.sp 8\nload.64 r4,[sp]\nstore.int32 [sp-8],r3\npop r5\nload.64 r6,[sp-16]",
         {{2, 5}, {3, 0x1234}}},
        {"call sub\nload.64 r5,[sp-8]\njump end\nsub: push r2\npop r3\nret\nend: nop", {{2, 9}}},
        // sp's high half (the segment) counts: sp pointed into the globals.
        {"store.64 [sp+8],r3\nload.int32 r4,[sp+4]", {{8, kGlobal + 64}, {3, 0x77}}},
        {"add.sp 8", {}},
        {"add.sp -100000", {}},
        // Control flow.
        {"move r1,#zero\nloop: add r1,#one\nmove r2,r1\ncmp.lt r2,r3\ncjump r2,loop", {{3, 100}}},
        {"cnjump r1,skip\nmove r2,#one\nskip: nop\nnop\nnop", {{1, 0}}},
        {"cjump r1,skip\nmove r2,#one\nskip: nop\nnop\nnop", {{1, 0}}},
        {"jump over\nmove r2,#one\nover: move r3,#one\nnop\nnop", {}},
        {"call sub\nmove r5,#one\njump end\nsub: move r6,#one\nret\nend: nop\nnop\nnop", {}},
        {"syscall 3", {}},
        {"jump r4", {{4, u64{0x01000000} << 32 | 0x7FFF}}},
        // Extended groups, an illegal sub-code among them.
        {"fsqrt r1,r2", {{2, F(2.0)}}},
        {"padd.w r2,r4", {{2, 0x7FFF00010002FFFF}, {3, 5}, {4, 0x0001000100010001}, {5, 7}}},
        {"psra.d r2,r4,3", {{2, 0x80000000FFFFFFF0}, {4, 0x1234}}},
        {"fadd.32 r2,r4", {{2, 0x3F8000003F800000}, {4, 0x4000000040000000}}},
        {".byte 0xE1,0xEE,1,2", {}},
        {".byte 0xE4,0xFE,1,2", {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CompareForms(std::string(c.code) + "\nnop\nnop\nnop", c.in), "") << c.code;
}

// bp-relative accesses go through bp's host address while the function's
// whole frame range lies inside the stack window; otherwise each access
// checks itself, so only an access that really runs out of range faults.
// bp starts 64 bytes below the window's top, 4032 above its base.
TEST(JitDifferential, FrameAccessesGiveTheInterpretersResults) {
    const Case cases[] = {
        {"load.64 r2,[bp+8]\nstore.64 [bp+16],r2\nload.int32 r3,[bp-8]\nstore.int8 [bp+63],r4",
         {{4, kAll}}},
        // The range leaves the window but the access out of it does not run.
        {"load.64 r2,[bp+8]\ncjump r5,skip\nload.64 r3,[bp+100000]\nskip: load.64 r4,[bp+0]",
         {{5, 1}}},
        {"load.64 r2,[bp+8]\ncjump r5,skip\nload.64 r3,[bp+100000]\nskip: load.64 r4,[bp+0]",
         {{5, 0}}},
        // bp moved to the window's ends: the access at its edge passes, the
        // one past it faults with nothing written.
        {"add r9,r9,-4032\nload.64 r2,[bp+0]\nstore.64 [bp-8],r2\nload.64 r3,[bp+8]", {}},
        {"add r9,r9,64\nload.64 r2,[bp-8]\nstore.64 [bp+0],r2", {}},
        {"add r9,r9,60\nload.int32 r2,[bp+0]\nload.int32 r3,[bp+4]", {}},
        // bp written between accesses of one block, or loaded from the frame.
        {"load.64 r2,[bp+8]\nadd r9,r9,-4032\nload.64 r3,[bp+8]\nload.64 r4,[bp-8]", {}},
        {"store.64 [bp+8],r5\nload.64 r9,[bp+8]\nload.64 r2,[bp+0]", {{5, 0}}},
        {"push r9\nadd r9,r9,-5000\nload.64 r2,[bp+8]\npop r9\nload.64 r3,[bp+8]", {}},
        // bp's high half set; below the window's base by a wrapping amount.
        {"load.64 r2,[bp+8]\nload.64 r3,[bp-8]", {{9, u64{7} << 32}}},
        {"add r9,r9,-4040\nload.64 r2,[bp+16]\nload.64 r3,[bp+0]", {}},
        // Displacements at the ends of the 32-bit range.
        {"load.64 r2,[bp+8]\nload.64 r3,[bp+2147483644]", {}},
        {"load.64 r2,[bp+8]\nload.64 r3,[bp-2147483648]", {}},
        // A loop over the frame: each iteration is a block of its own.
        {"loop: load.64 r2,[bp+0]\nadd r2,r1\nstore.64 [bp+0],r2\nadd r9,r9,8\n"
         "add r3,r3,-1\nmove r4,r3\ncmp.gt r4,#zero\ncjump r4,loop",
         {{1, 3}, {3, 12}}},
        // Jumps hand the frame's host address to the block they reach when
        // bp stays, and not when it moved before the jump.
        {"loop: load.64 r2,[bp+0]\nadd r2,r1\nstore.64 [bp+0],r2\nadd r3,r3,-1\n"
         "move r4,r3\ncmp.gt r4,#zero\ncjump r4,loop\nload.64 r5,[bp+0]",
         {{1, 3}, {3, 12}}},
        {"load.64 r2,[bp+8]\nadd r9,r9,-8\njump next\nnop\nnext: load.64 r3,[bp+8]\n"
         "store.64 [bp+0],r1",
         {{1, 5}}},
        {"load.64 r2,[bp+8]\nadd r9,r9,-5000\ncjump r5,next\nnop\nnext: load.64 r3,[bp+8]",
         {{5, 1}}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CompareForms(std::string(c.code) + "\nnop\nnop\nnop", c.in), "") << c.code;
}

// Integer runs keep VM registers in machine registers: more of them than
// the five held (the changed ones evicted), frame faults and exits with
// changed registers not yet written back, sp and bp written on the way,
// byte stores from each held register, compares read by the branch after
// them (and by others), moves into and out of the SSE2 cache.
TEST(JitDifferential, HeldRegistersGiveTheInterpretersResults) {
    const Case cases[] = {
        // The shape of a script's counted loop: i and s in the frame.
        {"store.64 [bp-8],#zero\nstore.int32 [bp-16],#zero\ncond: load.int32 r7,[bp-16]\n"
         "move r16,r7\nadd r17,#zero,100\ncmp.lt r16,r17\ncnjump r16,done\njump body\n"
         "step: load.int32 r7,[bp-16]\nmove r16,r7\nmove r17,r7\nadd r17,#one\n"
         "mov.sx.dq r17,r17\nmove r7,r17\nstore.int32 [bp-16],r7\njump cond\n"
         "body: load.int32 r7,[bp-16]\nmove r16,r7\nload.64 r6,[bp-8]\nmove r17,r6\n"
         "add r17,r16\nmove r6,r17\nstore.64 [bp-8],r6\njump step\ndone: load.64 r0,[bp-8]",
         {}},
        {"move r1,r2\nadd r3,r1\nmove r4,r3\nxor r5,r4\nsub r6,r5\nor r7,r6\nmul r12,r7\n"
         "and r14,r12\nadd r1,r14\nmove r0,r1",
         {{2, 3}, {3, 4}, {5, 5}, {6, 6}, {7, 7}, {12, 9}, {14, kAll}}},
        {"move r1,r2\nadd r3,r1\nmove r4,r3\nxor r5,r4\nsub r6,r5\nadd r9,r9,64\n"
         "store.64 [bp+0],r1",
         {{2, 3}, {3, 4}, {5, 5}, {6, 6}}},
        {"add r2,r2\nmove r3,r2\nadd r9,r9,64\nload.64 r2,[bp+0]", {{2, 7}}},
        {"add r2,r2\nmove r3,r2\nadd r9,r9,64\nload.64 r2,[bp-8]\nload.int8 r3,[bp+0]", {{2, 7}}},
        {"move r9,r8\nadd r9,r9,-32\nstore.64 [bp+8],r1\nload.64 r2,[bp+8]", {{1, 0x77}}},
        {"move r1,r8\nadd r8,r8,-16\npush r1\npop r2\nmove r3,r8", {}},
        {"move r1,r2\nmove r3,r2\nmove r4,r2\nmove r5,r2\nmove r6,r2\nstore.int8 [bp+0],r1\n"
         "store.uint8 [bp+1],r3\nstore.int8 [bp+2],r4\nstore.int8 [bp+3],r5\n"
         "store.int8 [bp+4],r6\nstore.int16 [bp+6],r3\nstore.int32 [bp+8],r4\n"
         "load.64 r7,[bp+0]\nload.int8 r12,[bp+0]\nload.uint16 r14,[bp+6]",
         {{2, 0x1234567890ABCDEFull}}},
        {"move r1,r2\nmov.sx.bq r3,r1\nmov.sx.wq r4,r1\nmov.sx.dq r5,r1\nmove r6,r1\n"
         "mov.sx.bq r7,r6\nmov.sx.wq r12,r5\nsll r14,r1,4\nsrl r0,r1,70\nsra r1,r1,3",
         {{2, 0x8000FF80FF80FF80ull}}},
        {"cmp.lt r1,r2\ncnjump r1,skip\nmove r3,#one\nskip: move r4,r1", {{1, 1}, {2, 2}}},
        {"cmp.lt r1,r2\ncnjump r1,skip\nmove r3,#one\nskip: move r4,r1", {{1, 2}, {2, 1}}},
        {"cmp.c r1,r2\ncjump r1,skip\nmove r3,#one\nskip: move r4,r1", {{1, 1}, {2, 2}}},
        {"cmp.ge r1,r2\ncjump r2,skip\nmove r3,#one\nskip: move r4,r1", {{1, 1}, {2, 2}}},
        {"cmp.eq r1,r2\nmove r5,r1\ncjump r1,skip\nmove r3,#one\nskip: move r4,r1",
         {{1, 2}, {2, 2}}},
        {"move r3,#zero\nloop: add r3,r3,1\nmove r4,r3\ncmp.lt r4,r5\ncjump r4,loop", {{5, 40}}},
        {"move r3,#zero\nloop: add r3,r3,1\nmove r4,r3\ncmp.ge r4,r5\ncnjump r4,loop", {{5, 40}}},
        // Held registers and the SSE2 cache handing values to each other.
        {"add r2,r3\nmove r5,r2\nfmul r5,r5\nadd r2,r5", {{2, F(1.5)}, {3, 0}}},
        {"fadd r1,r2\nmove r1,5\nadd r1,r3\nmove r6,r1", {{1, F(1.0)}, {2, F(2.0)}, {3, 4}}},
        {"move r1,r2\nfadd r1,r2\nadd r1,r4\nmove r3,r1\nfsub r3,r2", {{2, F(2.5)}, {4, 1}}},
        {"load.64 r2,[bp+8]\nadd r2,r2\nload.float r3,[bp+0]\nstore.float [bp+8],r3\nmove r4,r2",
         {}},
        {"add r1,r2\nload.64 r3,[bp+r4*8+0]\nmove r5,r1", {{2, 3}, {4, 1}}},
        {"add r1,r2\nload.64 r3,[r10+8]\nmove r5,r1\ndiv r5,r6", {{2, 3}, {6, 0}}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CompareForms(std::string(c.code) + "\nnop\nnop\nnop", c.in), "") << c.code;
}

// Loops made only of instructions on the held registers keep their most
// used VM registers in machine registers across jumps and labels: more
// registers than are mapped, a loop entered through a register jump (the
// interpreter's entry loads them), a fault inside the loop, doubles before
// and after it, exits forward and out of the function.
TEST(JitDifferential, MappedLoopsGiveTheInterpretersResults) {
    const Case cases[] = {
        // A loop entered in its middle: its body first, then the step and
        // the condition again; zero passes too.
        {"move r4,#zero\nmove r2,r1\ncmp.lt r2,r3\ncnjump r2,done\njump body\n"
         "step: add r1,#one\nmove r2,r1\ncmp.lt r2,r3\ncnjump r2,done\n"
         "body: add r4,r1\nxor r5,r4\njump step\ndone: move r0,r4",
         {{1, 3}, {3, 40}, {5, 7}}},
        {"move r4,#zero\nmove r2,r1\ncmp.lt r2,r3\ncnjump r2,done\njump body\n"
         "step: add r1,#one\nmove r2,r1\ncmp.lt r2,r3\ncnjump r2,done\n"
         "body: add r4,r1\nxor r5,r4\njump step\ndone: move r0,r4",
         {{1, 50}, {3, 40}, {5, 7}}},
        {"loop: add r1,#one\nadd r2,r1\nadd r3,r2\nxor r4,r3\nsub r5,r4\nor r6,r5\nand r7,r6\n"
         "add r12,r7\nmove r13,r1\ncmp.lt r13,r14\ncjump r13,loop\nmove r0,r12",
         {{1, 0}, {2, 1}, {14, 50}}},
        {"jump r4\nnop\nnop\nnop\nloop: add r1,#one\nmove r2,r1\ncmp.lt r2,r3\ncjump r2,loop\n"
         "move r5,r1",
         {{4, u64{0x01000000} << 32 | 5}, {3, 30}}},
        {"move r5,r1\nfadd r5,r6\nloop: add r1,#one\nmove r2,r1\ncmp.lt r2,r3\ncjump r2,loop\n"
         "fmul r5,r1\nmove r7,r5",
         {{1, 0}, {3, 25}, {6, F(0.5)}}},
        {"loop: load.64 r2,[bp+0]\nadd r2,r1\nstore.64 [bp+0],r2\nadd r9,r9,16\nadd r3,r3,-1\n"
         "move r4,r3\ncmp.gt r4,#zero\ncjump r4,loop",
         {{1, 3}, {3, 12}}},
        {"loop: add r1,#one\nmove r2,r1\ncmp.eq r2,r3\ncjump r2,out\nmove r2,r1\ncmp.lt r2,r5\n"
         "cjump r2,loop\nout: store.64 [r10+0],r1\nload.64 r6,[r10+0]",
         {{3, 17}, {5, 40}}},
        {"loop: add r1,#one\nmove r2,r1\ncmp.lt r2,r3\ncnjump r2,done\njump loop\ndone: add r1,r1\n"
         "push r1\npop r6",
         {{3, 9}}},
        {"loop: add r1,#one\nmove r2,r1\ncmp.ge r2,r3\ncjump r2,after\njump loop", {{3, 9}}},
        {"loop: add r1,r3\nstore.int8 [bp+0],r1\nload.uint8 r2,[bp+0]\nmove r4,r2\n"
         "cmp.lt r4,r5\ncjump r4,loop",
         {{1, 0}, {3, 7}, {5, 200}}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CompareForms(std::string(c.code) + "\nnop\nnop\nnop", c.in), "") << c.code;
}

// Calls, returns, jumps through registers and system calls compiled
// inline: returns into patched instructions (entered directly), into
// unpatched ones, into the middle of an instruction, out of the image, into
// another segment and to the host; stack slots outside the window.
TEST(JitDifferential, CallsAndReturnsGiveTheInterpretersResults) {
    constexpr u64 kCode = u64{0x01000000} << 32;
    const Case cases[] = {
        // A recursive sum: every return lands on a patched instruction.
        {"call sum\njump end\n"
         "sum: move r2,r1\ncmp.gt r2,#zero\ncnjump r2,zero\npush r1\nadd r1,r1,-1\n"
         "call sum\npop r1\nadd r0,r1\nret\n"
         "zero: move r0,#zero\nret\nend: nop",
         {{1, 10}}},
        // push r4 (0), ret (2), nop (3), move (4): 3 is a block start too
        // close to 0 to be patched, 4 is patched, 5 is inside the move.
        {"push r4\nret\nnop\nmove r5,#one\nnop", {{4, kCode | 3}}},
        {"push r4\nret\nnop\nmove r5,#one\nnop", {{4, kCode | 4}}},
        {"push r4\nret\nnop\nmove r5,#one\nnop", {{4, kCode | 5}}},
        {"push r4\nret\nnop\nmove r5,#one\nnop", {{4, kCode | 0x7FFFFF}}},
        {"push r4\nret\nnop\nmove r5,#one\nnop", {{4, (u64{2} << 56) | 4}}},
        {"push r4\nret\nnop\nmove r5,#one\nnop", {{4, kAll}}},
        // sp's slot at the window's top, below its base, misaligned.
        {"ret\nnop\nnop\nnop", {}},
        {"add.sp -4092\nret\nnop", {}},
        {"add.sp 4\nret\nnop\nnop", {}},
        // No room for the return address, just enough room.
        {"add.sp -4096\ncall sub\nsub: move r5,#one\nnop", {}},
        {"add.sp -4088\ncall sub\nnop\nsub: move r5,#one\nnop", {}},
        {"add.sp -4096\ncall r4\nnop", {{4, kCode | 0x20}}},
        // Calls through registers: the target read before the push (sp
        // itself), inside the function, unpatched, another segment.
        {"call r8\nnop\nnop", {}},
        {"call r4\nnop\nnop\nnop\nnop\nmove r5,#one\nret", {{4, kCode | 6}}},
        {"call r4\nnop\nnop\nnop\nnop\nmove r5,#one\nret", {{4, kCode | 7}}},
        {"call r4\nnop\nnop", {{4, (u64{5} << 56) | 16}}},
        // A loop closed through a jump to a register.
        {"add r1,r1,-1\nmove r2,r1\ncmp.gt r2,#zero\ncnjump r2,end\njump r4\nend: nop",
         {{1, 50}, {4, kCode}}},
        {"jump r4\nnop\nmove r5,#one\nnop", {{4, kCode | 3}}},
        {"syscall 7\nnop", {}},
        {"syscall r3\nnop", {{3, 0x1234567800000042}}},
        // sp read whole (both halves) right after a push or pop stored its
        // low half alone.
        {"push r1\nmove r2,r8\npop r3\nmove r4,r8\nmove r9,r8", {{1, 7}}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CompareForms(std::string(c.code) + "\nnop\nnop\nnop", c.in), "") << c.code;
}

// Every packed-integer sub-code that SSE2 code compiles inline, on lanes at
// the saturation, sign and shift-count edges.
TEST(JitDifferential, PackedIntegerFormsGiveTheRoutinesResults) {
    static constexpr int kE2[] = {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x10, 0x11, 0x12,
                                  0x13, 0x14, 0x15, 0x16, 0x20, 0x21, 0x28, 0x29, 0x30, 0x31,
                                  0x40, 0x41, 0x42, 0x48, 0x49, 0x4A, 0x50, 0x51, 0x52, 0x58,
                                  0x59, 0x5A, 0x60, 0x61, 0x62, 0x68, 0x69, 0x6A, 0x80, 0x81,
                                  0x82, 0x83, 0x90, 0x91, 0x92, 0xA0, 0xA1, 0xA2};
    const Inputs kOperands[] = {
        {{2, 0x7FFF8000FF0180FE}, {4, 0x80017FFF01FF7F80}},
        {{2, 0x00FF7F80FFFF0001}, {4, 0x00FF7F80FFFE0011}},
        {{2, 0x8000000080000000}, {4, 0x8000800080008000}},
        {{2, 0x123456789ABCDEF0}, {4, 0x21}},
        {{2, 0x123456789ABCDEF0}, {4, 0xFFFFFFFFFFFFFFF3}},
    };
    char line[64];
    for (int sub : kE2) {
        for (const Inputs& in : kOperands) {
            std::snprintf(line, sizeof line, ".byte 0xE2,%d,2,4\n.byte 0xE2,%d,4,4", sub, sub);
            EXPECT_EQ(CompareForms(std::string(line) + "\nnop\nnop\nnop", in, true, false), "")
                << line;
        }
    }
    for (int sub : {0x00, 0x01, 0x08, 0x09, 0x10, 0x11, 0x20}) {
        for (int immediate : {0, 3, 17, 33, 0xC9}) {
            std::snprintf(line, sizeof line, ".byte 0xE3,%d,2,4,%d", sub, immediate);
            EXPECT_EQ(
                CompareForms(std::string(line) + "\nnop\nnop\nnop", kOperands[0], true, false), "")
                << line;
        }
    }
}

// The SSE2 forms of the double functions, the single-float group and the
// pair masks against their routines: NaN payloads (signalling ones too),
// signed zeros, infinities, conversion and saturation edges, operands that
// overlap and pairs at odd registers.
TEST(JitDifferential, FloatGroupFormsGiveTheRoutinesResults) {
    const u64 kSignalling = 0x7FF0000000000001ull;
    for (int sub : {0x00, 0x03, 0x0A, 0x0B}) {
        for (u64 v : std::initializer_list<u64>{
                 F(2.0), F(-4.0), kSignalling, u64{0xFFF8000000000123}, F(-0.0),
                 u64{0x7FF0000000000000}, F(2.5), F(-2.5), F(1e300), F(9.3e18)}) {
            char line[64];
            std::snprintf(line, sizeof line, ".byte 0xE1,%d,1,2", sub);
            EXPECT_EQ(CompareForms(std::string(line) + "\nnop\nnop\nnop", {{2, v}}, true, false),
                      "")
                << line << " of " << std::hex << v;
        }
    }
    // Float lanes, lowest first in each register.
    const Inputs kFloats[] = {
        // 1.5, pi | -2.5, 0 | 2, -1 | -0, infinity
        {{2, 0x40490FDB3FC00000},
         {3, 0x00000000C0200000},
         {4, 0xBF80000040000000},
         {5, 0x7F80000080000000}},
        // quiet and signalling NaNs with payloads, either sign, against numbers
        {{2, 0x7F8123457FC12345},
         {3, 0x3F800000FFC00001},
         {4, 0x7FC543217F800007},
         {5, 0xBF8000007FC00000}},
        // 2^31, 1.5 | -2^31, 2.5 | 32768, -32768 | 32767, -1.5
        {{2, 0x4F0000003FC00000},
         {3, 0xCF00000040200000},
         {4, 0x47000000C7000000},
         {5, 0x46FFFE00BFC00000}},
        // doubles for the narrowing conversion; a denormal float
        {{2, 0x0000000100000003}, {3, 0x8000000180400000}, {4, F(1e300)}, {5, F(1.0 / 3.0)}},
    };
    static constexpr int kE4[] = {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09,
                                  0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0x18, 0x19,
                                  0x20, 0x21, 0x22, 0x23, 0x24, 0x25, 0x28, 0x29, 0x2A, 0x2B,
                                  0x30, 0x31, 0x32, 0x33, 0x34, 0x35, 0x36, 0x37};
    static constexpr int kOperands[][2] = {{2, 4}, {3, 3}, {5, 2}};
    char line[96];
    for (int sub : kE4) {
        for (const auto& ds : kOperands) {
            for (const Inputs& in : kFloats) {
                std::snprintf(line, sizeof line, ".byte 0xE4,%d,%d,%d", sub, ds[0], ds[1]);
                EXPECT_EQ(CompareForms(std::string(line) + "\nnop\nnop\nnop", in, true, false), "")
                    << line;
            }
        }
    }
    for (int sub : {0x00, 0x01}) {
        for (int k : {0x00, 0x1B, 0x05, 0xC9, 0xFE}) {
            for (const auto& ds : kOperands) {
                std::snprintf(line, sizeof line, ".byte 0xE5,%d,%d,%d,%d", sub, ds[0], ds[1], k);
                EXPECT_EQ(
                    CompareForms(std::string(line) + "\nnop\nnop\nnop", kFloats[1], true, false),
                    "")
                    << line;
            }
        }
    }
}

// Neighbouring instructions on an even/odd register pair, which SSE2 code
// does as one operation, and the pairs it must not fuse (the first
// instruction writes what the second reads).
TEST(JitDifferential, FusedPairsGiveTheInterpretersResults) {
    const Inputs kPair = {{2, 0x8000000000000001},
                          {3, F(1.5)},
                          {4, 0x7FFFFFFFFFFFFFFF},
                          {5, kNaN},
                          {6, 0x00FF00FF00FF00FF},
                          {7, 0x0F0F0F0FF0F0F0F0},
                          {12, 3}};
    const Case cases[] = {
        {"move r2,r4\nmove r3,r5", kPair},
        {"add r2,r4\nadd r3,r5", kPair},
        {"sub r2,r4\nsub r3,r5", kPair},
        {"and r2,r6\nand r3,r7", kPair},
        {"or r2,r6\nor r3,r7", kPair},
        {"xor r2,r6\nxor r3,r7", kPair},
        {"mul r2,r4\nmul r3,r5", kPair},
        {"fadd r2,r4\nfadd r3,r5", kPair},
        {"fsub r2,r2\nfsub r3,r3", kPair},
        {"fmul r4,r2\nfmul r5,r3", kPair},
        {"fdiv r2,r4\nfdiv r3,r5", kPair},
        {"cmp.eq r2,r2\ncmp.eq r3,r5", kPair},
        {"cmp.ne r2,r4\ncmp.ne r3,r3", kPair},
        {"cmp.lt r2,r4\ncmp.lt r3,r5", kPair},
        {"fcmp.gt r4,r2\nfcmp.gt r5,r3", kPair},
        {"fcmp.ge r2,r4\nfcmp.ge r3,r5", kPair},
        {"fcmp.ne r2,r4\nfcmp.ne r3,r5", kPair},
        {"srl r2,r4,3\nsrl r3,r5,3", kPair},
        {"srl r2,r4,64\nsrl r3,r5,64", kPair},
        {"sll r2,r4,63\nsll r3,r5,63", kPair},
        {"sra r2,r4,7\nsra r3,r5,7", kPair},
        {"srl r2,r12\nsrl r3,r12", {{2, kAll}, {3, kMin}, {12, 65}}},
        {"sll r2,r12\nsll r3,r12", {{2, kAll}, {3, 1}, {12, 63}}},
        {"srl r2,r2\nsrl r3,r2", {{2, 0x81}, {3, kAll}}},
        {"maskmove r2,r4,r6\nmaskmove r3,r5,r7", kPair},
        {"add r2,r4,-5\nadd r3,r5,-5", kPair},
        {"mul r2,r4,3\nmul r3,r5,3", kPair},
        // Memory pairs: in range, at the end of the image, the second half
        // out of range (the first runs), a load into its own base or index.
        {"load.64 r4,[r10+16]\nload.64 r5,[r10+24]", {}},
        {"load.64 r4,[r10]\nload.64 r5,[r10+8]", {}},
        {"load.64 r4,[r10+496]\nload.64 r5,[r10+504]", {}},
        {"load.64 r4,[r10+500]\nload.64 r5,[r10+508]", {{5, 77}}},
        {"load.64 r4,[r10-8]\nload.64 r5,[r10+0]", {{4, 77}}},
        {"load.64 r10,[r10+0]\nload.64 r11,[r10+8]", {}},
        {"load.64 r4,[r10+r12*8]\nload.64 r5,[r10+r12*8+8]", {{12, 3}}},
        {"load.64 r4,[r10+r4*8+8]\nload.64 r5,[r10+r4*8+16]", {{4, 2}}},
        {"load.64 r4,[r10+16]\nload.64 r5,[r10+24]\nload.64 r6,[r10+32]\n"
         "load.64 r7,[r10+40]",
         {}},
        {"store.64 [r10+8],r2\nstore.64 [r10+16],r3", kPair},
        {"store.64 [r10+504],r2\nstore.64 [r10+512],r3", kPair},
        {"store.64 [r11],r2\nstore.64 [r11+8],r3\nload.64 r6,[r11+4]", kPair},
        {"load.uint32 r4,[r10+12]\nmove r5,#zero", {}},
        {".byte 0x90,240,2\nload.uint32 r4,[r10+12]\nmove r5,#zero\n.byte 0x90,240,241\n"
         ".byte 0x94,240,240,64",
         kPair},
        {"load.uint32 r4,[r10+510]\nmove r5,#zero", {{5, 77}}},
        // Packed groups: lanes across the pair, a shared count register (the
        // first destination too), the word shuffle of both halves.
        {"padd.w r2,r4\npadd.w r3,r5", kPair},
        {".byte 0xE2,0x40,2,6\n.byte 0xE2,0x40,3,7", kPair},
        {".byte 0xE2,0x83,2,6\n.byte 0xE2,0x83,3,7", kPair},
        {".byte 0xE2,0xA0,2,6\n.byte 0xE2,0xA0,3,7", kPair},
        {".byte 0xE2,0x90,2,6\n.byte 0xE2,0x90,3,7", kPair},
        {"psrl.w r2,r12\npsrl.w r3,r12", kPair},
        {"psrl.w r2,r2\npsrl.w r3,r2", {{2, 0x0003000300030003}, {3, kAll}}},
        {".byte 0xE3,0x20,2,6,0x1B\n.byte 0xE3,0x20,3,7,0x1B", kPair},
        {".byte 0xE3,0x09,2,6,5\n.byte 0xE3,0x09,3,7,5", kPair},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CompareForms(std::string(c.code) + "\nnop\nnop\nnop", c.in), "") << c.code;
}

// Registers SSE2 code keeps in XMM registers across instructions: pairs of
// integers or doubles and float vectors, split into singles and joined
// again, overwritten, aliased, evicted, and the cache left through every
// kind of exit.
TEST(JitDifferential, CachedPairsAndVectorsGiveTheInterpretersResults) {
    const Inputs kIn = {{0, F(0.75)},
                        {1, F(-3.0)},
                        {2, 0x40490FDB3FC00000},
                        {3, F(1.5)},
                        {4, 0xBF80000040000000},
                        {5, kNaN},
                        {6, 0x7F8123457FC12345},
                        {7, F(-0.0)},
                        {12, 0}};
    // A run leaving r2..r7 cached: a vector, a split half, a fused pair.
    const std::string run =
        ".byte 0xE4,0x10,2,4\nfadd r3,r0\nadd r6,r4\nadd r7,r5\n.byte 0xE4,0x12,4,2\n";
    struct Run {
        std::string code;
        Inputs in;
    };
    const Run cases[] = {
        // Pairs and vectors kept across several instructions.
        {"fadd r2,r4\nfadd r3,r5\nfmul r2,r4\nfmul r3,r5\nfsub r2,r6\nfsub r3,r7", kIn},
        {"add r2,r4\nadd r3,r5\nxor r2,r6\nxor r3,r7\nmove r4,r2\nmove r5,r3\n"
         "sub r4,r2\nsub r5,r3",
         kIn},
        {".byte 0xE4,0x10,2,4\n.byte 0xE4,0x12,2,2\n.byte 0xE4,0x14,4,2\n"
         ".byte 0xE4,0x20,6,4\n.byte 0xE5,0,2,4,6\n.byte 0xE4,0x28,0,2",
         kIn},
        // One register in several shapes: a pair split into singles and
        // joined again, from one cached half (either) or two.
        {"add r2,r4\nadd r3,r5\nfadd r3,r6\nfmul r2,r3\nfadd r2,r4\nfadd r3,r5", kIn},
        {".byte 0xE4,0x10,2,4\nfadd r2,r6\n.byte 0xE4,0x00,3,5\n.byte 0xE4,0x11,2,4", kIn},
        {"fadd r2,r4\nmove r3,r6\nfadd r3,r5\nfmul r2,r4\nfmul r3,r5", kIn},
        {"fneg r3\n.byte 0xE4,0x10,4,2\nfneg r5", kIn},
        {"fneg r2\n.byte 0xE4,0x10,4,2\nfneg r4", kIn},
        {".byte 0xE1,3,3,5\n.byte 0xE4,0x33,2,3\n.byte 0xE4,0x30,4,4\n.byte 0xE4,0x35,6,2", kIn},
        {".byte 0xE4,0x10,2,4\n.byte 0xE4,0x01,3,2\n.byte 0xE4,0x07,2,3\n.byte 0xE4,0x05,4,3", kIn},
        {"fadd r2,r4\nfadd r3,r5\n.byte 0xE1,0,3,2\n.byte 0xE1,10,2,3\nadd r2,r3", kIn},
        {"fadd r2,r4\nfadd r3,r5\nmove r3,0x4000000000000000\nfmul r2,r3", kIn},
        {"fadd r2,r4\nfadd r3,r5\nmove r2,r6\nfadd r3,r3", kIn},
        {"padd.w r2,r4\npadd.w r3,r5\n.byte 0xE2,0x02,2,6\npsrl.w r2,r3\npsrl.w r3,r3",
         {{2, 0x0001000200030004}, {3, 0x0005000600070008}, {4, 5}, {5, 0x30}, {6, kAll}}},
        {".byte 0xE3,0x20,2,2,0x1B\n.byte 0xE3,0x20,3,3,0x1B\nfadd r2,r3\n.byte 0xE3,0x09,4,2,3",
         kIn},
        {"move r4,r2\nmove r5,r3\nfadd r4,r2\n.byte 0xE4,0x10,4,2", kIn},
        // Operands that alias: the mask is the destination or the source, a
        // vector with itself, a conversion reading the pair's high half.
        {"maskmove r2,r4,r2\nmaskmove r3,r5,r3\n.byte 0xE5,0,2,4,2\n.byte 0xE5,0,4,4,4", kIn},
        {".byte 0xE4,0x10,2,2\n.byte 0xE4,0x33,2,3\n.byte 0xE5,1,2,2,0x1B", kIn},
        // More registers than XMM registers: dirty pairs and singles evicted.
        {".byte 0xE4,0x10,16,2\n.byte 0xE4,0x10,18,4\n.byte 0xE4,0x12,20,16\n"
         ".byte 0xE4,0x12,22,18\nfadd r1,r3\nfadd r5,r7\nfmul r24,r1\nfmul r25,r5\n"
         "fadd r26,r24\nfadd r27,r25\n.byte 0xE4,0x11,16,22\n.byte 0xE4,0x11,24,26\n"
         "fadd r0,r17\nfadd r28,r19",
         kIn},
        // Exits with registers cached: a faulting load, a store and an
        // address of cached registers, a loop and a branch, a call, a
        // system call, an illegal sub-code, a division by zero, a pair at
        // an odd register, the stack, memory pairs, the function's end.
        {run + "load.64 r1,[r10+600]\nfadd r2,r3", kIn},
        {run + "store.64 [r10+8],r3\nload.64 r0,[r10+8]", kIn},
        {"move r4,r10\nmove r5,r11\nload.64 r0,[r4+8]\nload.64 r1,[r5+8]", kIn},
        {"fadd r2,r3\ncjump r12,skip\nfadd r2,r2\nskip: fadd r2,r4\nfadd r3,r5", kIn},
        {"loop: fadd r2,r4\nfadd r3,r5\n.byte 0xE4,0x12,2,4\nadd r1,r1,-1\nmove r0,r1\n"
         "cmp.gt r0,#zero\ncjump r0,loop",
         {{1, 5}, {2, F(1.25)}, {3, F(2.0)}, {4, F(0.5)}, {5, F(-1.0)}}},
        {run + "call sub\nfadd r2,r3\njump end\nsub: .byte 0xE4,0x10,2,4\nfadd r3,r3\nret\n"
               "end: nop",
         kIn},
        {run + "syscall 7", kIn},
        {run + ".byte 0xE4,0xFF,2,4", kIn},
        {run + ".byte 0xE5,7,2,4,0", kIn},
        {run + ".byte 0xA3,2,12", kIn},
        {run + ".byte 0xE4,0x10,3,5\nfadd r2,r3\n.byte 0xE4,0x11,2,4", kIn},
        {run + "push r3\npop r6\nfadd r6,r2", kIn},
        {run + "load.64 r4,[r10+16]\nload.64 r5,[r10+24]\nfadd r4,r2", kIn},
        {run + "store.64 [r10+8],r2\nstore.64 [r10+16],r3\nload.64 r0,[r10+12]", kIn},
        {run, kIn},
    };
    for (const Run& c : cases)
        EXPECT_EQ(CompareForms(c.code + "\nnop\nnop\nnop", c.in), "") << c.code;
}

// The watch behind every run: an endless program is stopped, interpreted
// or compiled; a run that ends is never stopped, not by the deadline of a
// run before it either (the short run's deadline passes while the counting
// run runs; whether the short run itself beat its millisecond is up to the
// machine's load, so it is not asked); a deadline earlier than the one the
// watch sleeps until is kept (else the last run here waits out the ten
// minutes of the one before it, past the test's time-out).
TEST(JitDifferential, TheWatchStopsOnlyARunPastItsTime) {
    using std::chrono::milliseconds;
    using ULCZerova2JIT::JitMode;
    using ULCZerova2JIT::Testing::RunProgram;
    const std::string endless = "loop: jump loop\nnop\nnop\nnop";
    const std::string counting =
        "move r1,#zero\nloop: add r1,#one\nmove r2,r1\ncmp.lt r2,r3\ncjump r2,loop\n"
        "nop\nnop\nnop";
    for (JitMode mode : {JitMode::kOff, JitMode::kSSE2}) {
        const auto stopped = RunProgram(endless, mode, {}, 4096, milliseconds(20));
        EXPECT_TRUE(stopped.ok && stopped.stopped) << static_cast<int>(mode);
    }
    (void)RunProgram("nop\nnop\nnop", JitMode::kOff, {}, 4096, milliseconds(1));
    const auto counted =
        RunProgram(counting, JitMode::kOff, {{3, 2000000}}, 4096, milliseconds(600000));
    EXPECT_FALSE(counted.stopped);
    EXPECT_EQ(counted.r[1], 2000000u);
    EXPECT_TRUE(RunProgram(endless, JitMode::kOff, {}, 4096, milliseconds(20)).stopped);
}

TEST(JitDifferential, RandomProgramsAgree) {
    std::mt19937_64 g(21);
    for (int i = 0; i < 300; ++i) {
        const std::string program =
            ULCZerova2JIT::Testing::RandomProgram(g, 4 + static_cast<int>(g() % 24));
        const Inputs in = ULCZerova2JIT::Testing::RandomInputs(g);
        const std::string d = CompareForms(program, in, false);
        ASSERT_EQ(d, "") << program;
    }
}

}  // namespace
