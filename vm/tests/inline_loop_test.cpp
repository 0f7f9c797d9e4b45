// The dispatch loop with its inline instruction forms against the loop of
// handler calls: each program runs in both, and the state bits, IP, every
// register and the stack must come out the same, at the edges where an
// inline form hands the instruction to its handler (the stack window's
// ends, the code image's end, another segment) as well as inside them.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "vm/processor/context_layout.h"
#include "vm/processor/dispatch.h"
#include "vm/processor/groups.h"
#include "vm/tests/support/program.h"

namespace inline_loop_test {
namespace {

using namespace ULCZerova2Processor;
using ULCZerova2::Testing::Program;

// The trap's own handler behind another address: a table that is not the
// program's, so the loop calls a handler for every instruction.
void TrapThroughTable(Context* c) {
    ProgramDispatchTable()[ULCZerova2::Op::kTrap](c);
}

struct Run {
    u32 flags = 0;
    u64 ip = 0;
    std::array<u64, 256> r{};
    std::vector<u8> stack;
};

struct Case {
    const char* code;
    std::vector<std::pair<u8, u64>> in;
    i64 spMove = 0;         // added to the starting SP (the window's top)
    bool atTheEnd = false;  // the trap is the image's last byte
    bool nativesInLoop = false;
};

// The module's global image: 64 bytes at this address.
constexpr u64 kGlobal = u64{4} << 56;

const char16_t* Sum(Context* c, const u64* args) {
    c->r[0] = args[0] + args[1];
    return nullptr;
}

const char16_t* Fail(Context*, const u64*) {
    return u"failed";
}

const char* const kPadding = ".byte 0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0\n";

Run RunCase(const Case& c, bool handlersOnly, std::string& error) {
    // Bytes after the trap: the inline forms run only with the longest
    // instruction's length left in the image.
    Program program(std::string(c.code) + "\nafter: .byte 0xFD\n" + (c.atTheEnd ? "" : kPadding) +
                        ".section global\ndata: .zero 64\n",
                    256, 256);
    Run run;
    if (!program.Ok()) {
        error = program.error;
        return run;
    }
    program.machine.AddNative(u"Test::Sum", Sum);
    program.machine.AddNative(u"Test::Fail", Fail);
    Context& context = program.Context();
    context.nativesInLoop = c.nativesInLoop ? 1 : 0;
    if (handlersOnly)
        context.dispatch[ULCZerova2::Op::kTrap] = TrapThroughTable;
    EXPECT_EQ(RunsProgramHandlers(&context), !handlersOnly);
    for (int i = 16; i < 32; ++i)
        context.r[i] = 0x1111111111111111ull * static_cast<u64>(i - 15);
    context.r[kRegSp] += static_cast<u64>(c.spMove);
    context.r[kRegBp] = context.r[kRegSp] - 64;
    for (const auto& [reg, value] : c.in)
        context.r[reg] = value;
    run.flags = program.RunFrom(0);
    run.ip = context.ip;
    for (std::size_t i = 0; i < 256; ++i)
        run.r[i] = context.r[i];
    ULCZerova2::BufferObject& s = program.shell->Stack();
    run.stack.assign(s.data, s.data + s.size);
    return run;
}

std::string Compare(const Case& c) {
    std::string error;
    const Run inline_ = RunCase(c, false, error);
    const Run handlers = RunCase(c, true, error);
    if (!error.empty())
        return error;
    std::string text;
    if (inline_.flags != handlers.flags)
        text += " flags " + std::to_string(inline_.flags) + "/" + std::to_string(handlers.flags);
    if (inline_.ip != handlers.ip)
        text += " ip " + std::to_string(inline_.ip) + "/" + std::to_string(handlers.ip);
    for (std::size_t i = 0; i < 256; ++i)
        if (inline_.r[i] != handlers.r[i])
            text += " r" + std::to_string(i);
    if (inline_.stack != handlers.stack)
        text += " stack";
    return text;
}

constexpr u64 kOtherSegment = u64{0x04000000} << 32;

TEST(InlineLoop, GivesTheHandlerLoopsResultsAtEveryEdge) {
    const Case cases[] = {
        // Register forms, constants and doubles with NaN payloads.
        {"move r1,r2\nadd r3,r1\nsub r4,r3\nmul r5,r4\nand r6,r5\nor r7,r6\nxor r16,r7",
         {{2, 0x123456789ull}}},
        {"add r1,r2,-7\nmul r3,r1,-3\nmove r4,0x8000000000000001\nmov.sx.dq r5,r4", {{2, 5}}},
        {"maskmove r1,r2,r3", {{1, 0x1111}, {2, 0x2222}, {3, 0x0F0F}}},
        // Shifts at and past the word's width, the one-register forms and
        // the narrow sign extensions.
        {"srl r1,r2,0\nsra r3,r2,63\nsll r4,r2,64\nsrl r5,r2,200\nsra r6,r2,64\n"
         "sll r7,r2,1\nsra r16,r17,255",
         {{2, 0x8000000000000F01ull}, {17, 0x4000000000000000ull}}},
        {"srl r1,r4\nsra r2,r5\nsll r3,r4\nmove r6,r2\nsra r6,r6",
         {{1, ~u64{0}}, {2, 0x8000000000000000ull}, {3, 5}, {4, 65}, {5, 127}}},
        {"neg r1\nnot r2\nfneg r3\nfneg r4\nneg r5\nmov.sx.wq r6,r7\nmov.sx.bq r16,r7\n"
         "mov.sx.wq r17,r18\nmov.sx.bq r18,r18",
         {{1, 5},
          {2, 0x0F},
          {3, 0x7FF0000000000001ull},
          {5, u64{1} << 63},
          {7, 0x1234567800008080ull},
          {18, 0x7F7F}}},
        {"move r240,r1\nmove r2,#zero", {{1, 9}}},
        {"fadd r1,r2\nfsub r3,r1\nfmul r4,r3\nfdiv r5,r4",
         {{1, 0x3FF8000000000000ull}, {2, 0x7FF0000000000001ull}, {4, 0x7FF8000000000123ull}}},
        {"fdiv r1,r2", {{1, 0x3FF0000000000000ull}, {2, 0}}},
        {"cmp.ne r1,r2\ncmp.eq r3,r2\ncmp.lt r4,r2\ncmp.le r5,r2\ncmp.gt r6,r2\ncmp.ge r7,r2\n"
         "cmp.c r16,r2\ncmp.cz r17,r2",
         {{1, 5}, {2, ~u64{0}}, {3, 5}, {4, 5}, {5, ~u64{0}}, {6, 5}, {7, 5}, {16, 5}, {17, 5}}},
        {"fcmp.ne r1,r2\nfcmp.eq r3,r2\nfcmp.lt r4,r2\nfcmp.le r5,r2\nfcmp.gt r6,r2\n"
         "fcmp.ge r7,r2",
         {{2, 0x7FF8000000000000ull}}},
        // Frame loads and stores of every type, inside and outside the window.
        {"store.64 [bp+8],r1\nstore.int32 [bp+16],r1\nstore.int16 [bp+20],r1\n"
         "store.int8 [bp+22],r1\nstore.float [bp+24],r2\nload.int32 r3,[bp+16]\n"
         "load.uint32 r4,[bp+16]\nload.int16 r5,[bp+20]\nload.uint16 r6,[bp+20]\n"
         "load.int8 r7,[bp+22]\nload.uint8 r16,[bp+22]\nload.float r17,[bp+24]\n"
         "load.64 r18,[bp+8]",
         {{1, 0xFFFFFFFF89ABCDEFull}, {2, 0x4005000000000000ull}}},
        {"load.64 r1,[bp+56]\nstore.int8 [bp+63],r2\nload.uint8 r3,[bp+63]", {{2, 0x1FF}}},
        {"store.64 [bp-192],r2\nload.64 r1,[bp-192]", {{2, 0x1234}}},
        {"load.64 r1,[bp+60]", {}},
        {"load.int32 r1,[bp+62]", {}},
        {"store.64 [bp+64],r1", {}},
        {"store.int8 [bp-193],r1", {}},
        {"load.64 r1,[bp+0]", {{9, 0}}},
        // The int32 forms at the frame's ends.
        {"store.int32 [bp+60],r1\nload.int32 r2,[bp+60]\nload.int32 r3,[bp-192]",
         {{1, 0x00000000F0000001ull}}},
        {"store.int32 [bp+61],r1", {}},
        {"load.int32 r1,[bp+61]", {}},
        {"store.int32 [bp-193],r1", {}},
        {"load.int32 r1,[bp-193]", {}},
        // Jumps both ways, a counted loop.
        {"move r1,4\nloop: add r2,r2,3\nadd r1,r1,-1\nmove r3,r1\ncmp.gt r3,#zero\n"
         "cjump r3,loop\ncnjump r3,done\nmove r4,1\ndone: jump end\nmove r5,1\nend: nop",
         {}},
        {"cjump r1,skip\nmove r2,1\nskip: cnjump r1,skip2\nmove r3,1\nskip2: nop", {{1, 3}}},
        {"cjump r1,skip\nmove r2,1\nskip: cnjump r1,skip2\nmove r3,1\nskip2: nop", {{1, 2}}},
        // Jumps to the image's last bytes, past its end, and displacements
        // that wrap IP's offset (jump -10 and jump +2^31-1 at offset 0, a
        // cjump of -16 at 6).
        {"cjump r1,last\nnop\nlast: move r2,r3", {{1, 1}, {3, 4}}, 0, true},
        {"jump last\nnop\nlast: move r2,r3", {{3, 4}}, 0, true},
        {".byte 0xD0,0xF6,0xFF,0xFF,0xFF", {}},
        {".byte 0xD0,0xFF,0xFF,0xFF,0x7F", {}},
        {"nop\nnop\nnop\nnop\nnop\nnop\n.byte 0xD3,1,0xF0,0xFF,0xFF,0xFF", {{1, 1}}},
        // Calls and returns: in the window, at its bottom, to another segment.
        {"call f\njump end\nf: push r1\npop r2\nret\nend: nop", {{1, 77}}},
        {"call r3\njump end\nf: move r4,1\nret\nend: nop", {{3, u64{kCodeHandle} << 32 | 7}}},
        {"call r3", {{3, kOtherSegment | 4}}},
        {"call f\nf: nop", {}, -256},
        {"ret", {}},
        {"push r1\nret", {{1, kOtherSegment}}},
        {"push r1\nret", {{1, ~u64{0}}}},
        // A call into a prologue (`push bp,2` and `move bp,sp`, run in the
        // call's step) with room for both words, for the return address
        // alone or for one word more, at the image's end, and calls into
        // code that only looks like it; an epilogue's `pop bp,2` and `ret`
        // (one step) back into the segment, to another one, to the host,
        // and with the return address past the window.
        {"call f\njump end\nf: push bp,2\nmove bp,sp\nadd.sp -8\nmove r1,bp\nmove sp,bp\n"
         "pop bp,2\nret\nend: nop",
         {{10, 55}}},
        // The frame's room after it (`add.sp`, in the same step): to the
        // window's base, past it, misaligned, upwards.
        {"call f\nf: push bp,2\nmove bp,sp\nadd.sp -232\nmove r1,sp", {}},
        {"call f\nf: push bp,2\nmove bp,sp\nadd.sp -240\nmove r1,sp", {}},
        {"call f\nf: push bp,2\nmove bp,sp\nadd.sp -4\nmove r1,sp", {}},
        {"call f\nf: push bp,2\nmove bp,sp\nadd.sp 16\nmove r1,sp", {}, -64},
        {"call f\nf: push bp,2\nmove bp,sp\nadd.sp 32\nmove r1,sp", {}, -16},
        {"call f\nf: push bp,2\nmove bp,sp\n.byte 0x9A,0xF8,0xFF", {}, 0, true},
        {"call f\nf: push bp,2\nmove bp,sp\n.byte 0x9A,0xF8,0xFF,0xFF", {}, 0, true},
        {"call f\nf: push bp,2\nmove bp,sp", {}, -248},
        {"call f\nf: push bp,2\nmove bp,sp", {}, -240},
        {"call f\nf: push bp,2\nmove bp,sp\nmove r1,sp", {}, -232},
        {"call f\nf: push bp,2\nmove bp,sp", {}, 0, true},
        {"call f\nnop\nf: push bp,2\nmove bp,r1\nmove r2,sp", {{1, 5}}},
        {"call f\nnop\nf: push bp,3\nmove bp,sp\nmove r2,sp", {}},
        {"call f\nnop\nf: push tp,2\nmove bp,sp\nmove r2,sp", {}},
        {"push r3\npush bp,2\nmove bp,#one\npop bp,2\nret\nnop\nafter2: move r1,bp",
         {{3, u64{kCodeHandle} << 32 | 14}}},
        {"push r3\npush bp,2\npop bp,2\nret", {{3, kOtherSegment | 4}}},
        {"push r3\npush bp,2\npop bp,2\nret", {{3, ~u64{0}}}},
        {"push bp,2\npop bp,2\nret", {}, -16},
        {"push bp,2\npop bp,2\nret", {}},
        {"push r3\npush r1,2\npop r1,2\nret", {{3, u64{kCodeHandle} << 32 | 9}, {1, 4}}},
        {"push r3\npush r1,2\npop r1,2\nnop\nret", {{3, u64{kCodeHandle} << 32 | 10}}},
        // The stack's ends, ranges past r255, ranges holding sp.
        {"push r1", {}, -256},
        {"push r1", {}, -248},
        {"pop r1", {}},
        {"push r1,3\npop r16,3", {{1, 1}, {2, 2}, {3, 3}}},
        {"push r1,3", {}, -240},
        {"push r250,10", {}},
        {"pop r250,10", {}, -128},
        {"push r5,4\npop r5,4", {}},
        {"push r8,2\nmove r3,sp\npop r7,2", {}},
        {"pop r8", {}, -8},
        {"push r8,3\npop r8,3", {}},
        // Ranges of two: at the window's ends, at r254 and past r255, with
        // sp among them.
        {"push r1,2\npop r16,2\npush r254,2\npop r3,2", {{1, 1}, {2, 2}, {254, 3}, {255, 4}}},
        {"push r1,2", {}, -248},
        {"push r1,2", {}, -240},
        {"pop r1,2", {}, -8},
        {"pop r1,2", {}, -16},
        {"push r255,2", {}},
        {"pop r255,2", {}, -16},
        {"push r7,2\npop r7,2\npush r8,2\npop r8,2", {}},
        {"add.sp -16\nadd.sp 8", {}},
        {"add.sp -4", {}},
        {"add.sp 8", {}},
        {"add.sp -264", {}},
        // The code image's end: the last instructions run through the
        // handlers, a cut one is illegal.
        {"move r1,r2\nmove r3,r1", {{2, 6}}, 0, true},
        {"nop\nnop\n.byte 0x9B,1,2,3", {}, 0, true},
        {"move r1,r2\n.byte 0x90,1", {{2, 6}}, 0, true},
        {"nop\nfsqrt r1,r2", {{2, 0x4010000000000000ull}}, 0, true},
        // The longest instruction one byte short of the end.
        {"nop\n.byte 0x9B,1,2,3,4,5,6,7", {}, 0, true},
        // General loads and stores: every type, faults (a load still writes
        // its 0 and IP moves on), a segment that takes no store.
        {"store.64 [r10+8],r1\nstore.int16 [r10+2],r1\nstore.float [r10+16],r2\n"
         "load.int32 r3,[r10+8]\nload.uint8 r4,[r10+2]\nload.int16 r5,[r10+2]\n"
         "load.float r6,[r10+16]\nload.64 r7,[r10]\nload.64 r16,[r11]",
         {{10, kGlobal},
          {11, kGlobal + 8},
          {1, 0x8899AABBCCDDEEFFull},
          {2, 0x3FF8000000000000ull}}},
        {"load.64 r1,[r10+60]\nmove r2,#one", {{10, kGlobal}, {1, 5}}},
        {"load.64 r1,[r10]\nmove r2,#one", {{10, kGlobal + 64}, {1, 5}}},
        {"store.64 [r10+64],r1\nmove r2,#one", {{10, kGlobal}}},
        {"store.int32 [r10],r1\nmove r2,#one", {{10, u64{kCodeHandle} << 32}}},
        {"load.64 r1,[r10]", {{10, 0}}},
        // With the segment in the caches: the other types, an access past
        // the block, a write where only the read cache holds the segment.
        {"load.64 r1,[r10]\nstore.uint32 [r10+4],r2\nstore.uint16 [r10+8],r2\n"
         "store.uint8 [r10+10],r2\nstore.int8 [r10+11],r2\nload.uint32 r3,[r10+4]\n"
         "load.uint16 r4,[r10+8]\nload.int8 r5,[r10+10]\nload.uint8 r6,[r10+11]\n"
         "store.float [r10+12],r7\nload.float r16,[r10+12]",
         {{10, kGlobal}, {2, 0x80818283F4F5F6F7ull}, {7, 0xBFF8000000000001ull}}},
        {"load.64 r1,[r10]\nload.64 r2,[r10+60]\nmove r3,#one", {{10, kGlobal}, {2, 5}}},
        {"store.64 [r10],r1\nstore.int16 [r10+63],r1\nmove r3,#one", {{10, kGlobal}}},
        {"load.64 r1,[r10]\nstore.int32 [r10],r1\nmove r2,#one", {{10, u64{kCodeHandle} << 32}}},
        // Natives inside the loop: with the slots a native may read in the
        // window, past it (the shell's), failing, and outside the loop.
        {"push r16,32\nsyscall Test::Sum\nmove r3,r0\nadd.sp 256", {}, 0, false, true},
        {"push r16,32\nsyscall Test::Fail\nmove r3,#one", {}, 0, false, true},
        {"push r16,31\nsyscall Test::Sum\nmove r3,#one", {}, 0, false, true},
        {"push r16,32\nsyscall Test::Sum\nmove r3,#one", {}, 0, false, false},
        // Instructions the loop always hands to a handler.
        {"div r1,r2\nmove r3,r1", {{1, 7}, {2, 0}}},
        {"neg r1\nmove r2,r1", {{1, 5}}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Compare(c), "") << c.code;
}

// Loops that come back through a `jump` run from their decoded ops (and
// their joined pairs) from the second pass on: each must give what the
// handler loop gives, when a conditional jump leaves the loop, when a
// frame access passes the frame's reach on some pass (the ops hand that
// instruction back with every one before it done), and when the loop
// holds an instruction that has no op.
TEST(InlineLoop, DecodedLoopsGiveTheHandlerLoopsResults) {
    // The compiler's `for` over an int with a long sum (its shape: the
    // register cache's moves, the frame's int32 and 64-bit slots, the
    // increment's sign extension, the condition's compare and exit).
    const std::string counted =
        "add r16,#zero,0\nstore.64 [bp-8],r16\nstore.int32 [bp-16],r16\n"
        "body: load.int32 r7,[bp-16]\nmove r16,r7\nload.64 r6,[bp-8]\nmove r17,r6\n"
        "add r17,r16\nmove r6,r17\nstore.64 [bp-8],r6\nload.int32 r7,[bp-16]\nmove r16,r7\n"
        "move r17,r7\nadd r17,#one\nmov.sx.dq r17,r17\nmove r7,r17\nstore.int32 [bp-16],r7\n"
        "load.int32 r7,[bp-16]\nadd r16,#zero,50\ncmp.gt r16,r7\ncnjump r16,done\njump body\n"
        "done: load.64 r1,[bp-8]";
    std::vector<Case> cases = {
        {counted.c_str(), {}},
        // Every register op and compare, the immediates, nops between.
        {"add r1,#zero,-5\nloop: add r2,r3\nsub r4,r2\nmul r5,r4\nand r6,r5\nor r7,r6\n"
         "xor r16,r7\nmov.sx.dq r17,r16\nnop\ncmp.ne r18,r2\ncmp.eq r19,r3\ncmp.lt r20,r4\n"
         "cmp.le r21,r5\ncmp.gt r22,r6\ncmp.ge r23,r7\ncmp.c r24,r16\ncmp.cz r25,r17\n"
         "add r26,r26,3\nmul r27,r27,-3\nadd r1,r1,1\nmove r28,r1\ncmp.lt r28,r29\n"
         "cnjump r28,done\njump loop\ndone: nop",
         {{3, 0x0123456789ABCDEFull}, {29, 12}}},
        // Joined pairs with nops between them, pairs that only look joined
        // (a move of another register after a load, a store of another
        // register after a move, a jump on another compare's result), and
        // a loop left by a cjump.
        {"loop: load.int32 r2,[bp-16]\nmove r3,r29\nadd r5,r5,1\nmove r4,r2\n"
         "store.int32 [bp-16],r5\nload.64 r6,[bp-24]\nmove r7,r6\nmove r6,r3\n"
         "store.64 [bp-24],r7\nmove r16,r5\ncmp.lt r16,r29\nmove r17,r16\ncmp.eq r18,r17\n"
         "cnjump r17,done\njump loop\ndone: nop",
         {{29, 15}, {5, 3}}},
        {"loop: load.int32 r2,[bp-16]\nnop\nmove r3,r2\nadd r3,r3,1\nmove r4,r3\nnop\nnop\n"
         "store.int32 [bp-16],r4\nload.64 r5,[bp-24]\nmove r6,r5\nadd r6,r3\nmove r7,r6\n"
         "store.64 [bp-24],r7\nmove r16,r3\ncmp.ge r16,r29\nnop\ncjump r16,done\njump loop\n"
         "done: nop",
         {{29, 40}}},
        // A branch taken every twelfth pass: the ops leave the loop there
        // and the loop is decoded again after it.
        {"loop: add r1,r1,1\nadd r3,r3,-1\nmove r4,r3\ncmp.eq r4,#zero\ncjump r4,reset\n"
         "back: move r5,r1\ncmp.lt r5,r29\ncnjump r5,done\njump loop\n"
         "reset: add r3,#zero,12\nadd r6,r6,1\njump back\ndone: nop",
         {{3, 12}, {29, 40}}},
        // The frame's reach passed on some pass, going down and going up,
        // by each frame op and by the joined ones (the move before a store
        // done, the store handed back).
        {"loop: add bp,bp,-16\nstore.int32 [bp+0],r1\nadd r1,r1,1\njump loop", {{1, 7}}},
        {"loop: add bp,bp,-16\nstore.64 [bp+0],r1\nadd r1,r1,1\njump loop", {{1, 7}}},
        {"loop: add bp,bp,-16\nload.int32 r2,[bp+0]\nadd r1,r2\njump loop", {}},
        {"loop: add bp,bp,-16\nload.64 r2,[bp+0]\nadd r1,r2\njump loop", {}},
        {"loop: add bp,bp,16\nload.int32 r2,[bp+0]\nmove r3,r2\nadd r1,r3\njump loop", {}},
        {"loop: add bp,bp,16\nload.64 r2,[bp+0]\nmove r3,r2\nadd r1,r3\njump loop", {}},
        {"loop: add bp,bp,12\nadd r1,r1,1\nmove r2,r1\nstore.int32 [bp+0],r2\njump loop", {}},
        {"loop: add bp,bp,-8\nadd r1,r1,1\nmove r2,r1\nnop\nstore.64 [bp+0],r2\njump loop", {}},
        {"loop: add bp,bp,-8\nadd r1,r1,1\nmove bp,bp\nstore.64 [bp+4],bp\njump loop", {}},
        // Loops with an instruction that has no op: a push, a frame type
        // of its own routine, a general load; and one of more ops than a
        // block holds.
        {"loop: push r1\npop r2\nadd r1,r1,1\nmove r3,r1\ncmp.lt r3,r29\ncnjump r3,done\n"
         "jump loop\ndone: nop",
         {{29, 9}}},
        {"loop: load.int8 r2,[bp-8]\nadd r1,r1,1\nmove r3,r1\ncmp.lt r3,r29\ncnjump r3,done\n"
         "jump loop\ndone: nop",
         {{29, 9}}},
        {"loop: load.64 r2,[r10]\nadd r1,r1,1\nmove r3,r1\ncmp.lt r3,r29\ncnjump r3,done\n"
         "jump loop\ndone: nop",
         {{10, kGlobal}, {29, 9}}},
    };
    std::string many = "loop: ";
    for (int i = 0; i < 70; ++i)
        many += "add r2,r2,1\n";
    many += "add r1,r1,1\nmove r3,r1\ncmp.lt r3,r29\ncnjump r3,done\njump loop\ndone: nop";
    cases.push_back({many.c_str(), {{29, 5}}});
    // Each compare joined with each conditional jump, on counts that cross
    // zero (signed and unsigned order differ there); a guard ends the loops
    // the joined pair would not leave.
    std::vector<std::string> joined;
    for (const char* compare :
         {"cmp.ne", "cmp.eq", "cmp.lt", "cmp.le", "cmp.gt", "cmp.ge", "cmp.c", "cmp.cz"}) {
        for (const char* jump : {"cjump", "cnjump"})
            joined.push_back(std::string("add r1,#zero,-4\nloop: add r1,r1,1\nmove r3,r1\n") +
                             "cmp.lt r3,r29\ncnjump r3,done\nmove r4,r1\n" + compare + " r4,r30\n" +
                             jump + " r4,done\njump loop\ndone: nop");
    }
    for (const std::string& code : joined)
        cases.push_back({code.c_str(), {{29, 20}, {30, 2}}});
    for (const Case& c : cases)
        EXPECT_EQ(Compare(c), "") << c.code;
}

// The program's segments loaded to run from its start (through the
// handlers alone when asked), and a copy of its code image for a test to
// put in place of the image.
std::vector<u8> LoadedImageCopy(Program& program, bool handlersOnly) {
    Context& context = program.Context();
    if (handlersOnly)
        context.dispatch[ULCZerova2::Op::kTrap] = TrapThroughTable;
    context.ip = u64{kCodeHandle} << 32;
    program.shell->LoadSegments();
    return std::vector<u8>(context.codeBase, context.codeBase + context.codeLength);
}

// A loop whose frame stores write its own code (a stack window over the
// code image): each pass stores the count into the immediate of its add,
// which the next pass adds. The loop runs through its instructions as
// they are then, never from ops decoded before the store.
TEST(InlineLoop, LoopsWritingTheirOwnCodeRunItAsWritten) {
    const auto run = [](bool handlersOnly) {
        struct Run result;  // (Run alone names the test's own Run here)
        Program program(std::string("loop: add r1,r1,1\nstore.int32 [bp+3],r1\nadd r2,r2,-1\n"
                                    "move r3,r2\ncmp.gt r3,#zero\ncnjump r3,done\njump loop\n"
                                    "done: nop\n") +
                        kPadding);
        EXPECT_TRUE(program.Ok()) << program.error;
        if (!program.Ok())
            return result;
        Context& context = program.Context();
        // The image in a buffer of its own, which is also the window.
        std::vector<u8> code = LoadedImageCopy(program, handlersOnly);
        context.codeBase = code.data();
        context.stackWindow.host = code.data();
        context.stackWindow.length = static_cast<u32>(code.size());
        context.r[kRegBp] = (context.r[kRegBp] & 0xFFFFFFFF00000000ull) | context.stackWindow.base;
        context.r[2] = 6;
        result.flags = context.ExecuteCore();
        result.ip = context.ip;
        for (std::size_t i = 0; i < 256; ++i)
            result.r[i] = context.r[i];
        result.stack = code;
        return result;
    };
    const auto inline_ = run(false);
    const auto handlers = run(true);
    EXPECT_EQ(inline_.flags, handlers.flags);
    EXPECT_EQ(inline_.ip, handlers.ip);
    EXPECT_EQ(inline_.r, handlers.r);
    EXPECT_EQ(inline_.stack, handlers.stack);
    // 1, then 1 + 1, 2 + 2, 4 + 4, ...: the stored counts were added.
    EXPECT_EQ(inline_.r[1], 32u);
}

// A stack window that ends at the top of the 32-bit offset space: a push
// at offset 0 or a pop that reaches it wraps SP's offset and keeps its
// segment half (the handlers' rule), where a move of SP as a whole word
// would carry into the segment half; SP's segment may also differ from the
// window's, which the handlers do not look at.
TEST(InlineLoop, StackFormsAtTheTopOfTheOffsetSpaceKeepSpsSegment) {
    struct TopCase {
        const char* code;
        u32 sp;            // SP's offset at the start
        u32 spHandle = 0;  // SP's segment half (0: the window's)
    };
    const TopCase cases[] = {
        {"push r1", 0},
        {"push r1", 8},
        {"push r1\npush r2\npop r3\npop r4", 0x10},
        {"pop r1", 0xFFFFFFF8u},
        {"pop r1\npop r2", 0xFFFFFFF0u},
        {"push r1,2", 0},
        {"push r1,2", 0x10},
        {"pop r1,2", 0xFFFFFFF0u},
        {"pop r1,2", 0xFFFFFFE8u},
        {"push r1,3\npop r16,3", 0},
        {"pop r16,3", 0xFFFFFFE8u},
        {"push r1,1\npop r3,1", 0},
        {"pop r3,1", 0xFFFFFFF8u},
        {"add.sp 8", 0xFFFFFFF8u},
        {"add.sp -8", 0},
        {"add.sp 16", 0xFFFFFFF0u},
        {"call f\njump end\nf: ret\nend: nop", 0},
        {"call f\njump end\nf: ret\nend: nop", 8},
        {"push r3\nret", 0},
        {"push r3\nret", 0xFFFFFFF8u},
        {"push r1\npop r2", 0x10, 0x07000001},
        {"pop r1", 0xFFFFFFF8u, 0x07000001},
        {"push r1,2\npop r3,2", 0x10, 0x07000001},
    };
    constexpr u32 kBase = 0xFFFFFF00u;
    const auto run = [](const TopCase& c, bool handlersOnly, std::string& error) {
        struct Run run;  // (Run alone names the test's own Run here)
        Program program(std::string(c.code) + "\nafter: .byte 0xFD\n" + kPadding, 256, 256);
        if (!program.Ok()) {
            error = program.error;
            return run;
        }
        Context& context = program.Context();
        if (handlersOnly)
            context.dispatch[ULCZerova2::Op::kTrap] = TrapThroughTable;
        for (int i = 1; i < 8; ++i)
            context.r[i] = 0x0101010101010101ull * static_cast<u64>(i);
        context.r[3] = u64{kCodeHandle} << 32 | program.Label("after");
        std::vector<u8> stack(256, 0xCC);
        context.ip = u64{kCodeHandle} << 32;
        program.shell->LoadSegments();
        const u32 windowHandle = context.stackWindow.handle;
        context.stackWindow.base = kBase;
        context.stackWindow.length = static_cast<u32>(stack.size());
        context.stackWindow.host = stack.data();
        const u32 spHandle = c.spHandle ? c.spHandle : windowHandle;
        context.r[kRegSp] = u64{spHandle} << 32 | c.sp;
        run.flags = context.ExecuteCore();
        run.ip = context.ip;
        for (std::size_t i = 0; i < 256; ++i)
            run.r[i] = context.r[i];
        run.stack = stack;
        return run;
    };
    for (const TopCase& c : cases) {
        std::string error;
        const auto inline_ = run(c, false, error);
        const auto handlers = run(c, true, error);
        ASSERT_EQ(error, "") << c.code;
        EXPECT_EQ(inline_.flags, handlers.flags) << c.code << " at " << std::hex << c.sp;
        EXPECT_EQ(inline_.ip, handlers.ip) << c.code << " at " << std::hex << c.sp;
        EXPECT_EQ(inline_.r, handlers.r) << c.code << " at " << std::hex << c.sp;
        EXPECT_EQ(inline_.stack, handlers.stack) << c.code << " at " << std::hex << c.sp;
    }
}

// A prologue's add.sp cut by the code image's end, with the byte past the
// end such that the cut instruction would be a valid one: the inline loop
// must not read it (the handler finds the instruction cut).
TEST(InlineLoop, ReadsNoCodeBytePastTheImage) {
    const auto run = [](bool handlersOnly) {
        std::pair<u32, u64> result{};
        Program program("call f\nf: push bp,2\nmove bp,sp\n.byte 0x9A,0xF8,0xFF,0xFF\n");
        EXPECT_TRUE(program.Ok()) << program.error;
        if (!program.Ok())
            return result;
        Context& context = program.Context();
        // The image, and 0xFF after it: the add.sp's last byte.
        std::vector<u8> code = LoadedImageCopy(program, handlersOnly);
        EXPECT_EQ(code.size(), 15u);
        code.push_back(0xFF);
        context.codeBase = code.data();
        context.codeLength = static_cast<u32>(code.size() - 1);
        result = {context.ExecuteCore(), context.r[kRegSp]};
        EXPECT_EQ(context.IpOffset(), 11u) << handlersOnly;
        return result;
    };
    const std::pair<u32, u64> inline_ = run(false);
    EXPECT_EQ(inline_.first, kStateIllegalInstruction);
    EXPECT_EQ(inline_, run(true));
}

// The double and packed groups run inline: every sub-code, the empty
// ones (illegal, IP on the instruction) among them, on NaN payloads,
// negatives, zeros and lanes at their edges; the destination and source
// the same register too.
TEST(InlineLoop, GroupsGiveTheHandlersResultsForEverySubCode) {
    const std::vector<std::pair<u8, u64>> inputs[] = {
        {{1, 0x4000000000000000ull}, {2, 0x4010000000000000ull}},
        {{1, 0xC008000000000000ull}, {2, 0xBFF0000000000000ull}},
        {{1, 0x7FF0000000000001ull}, {2, 0xFFF8000000000123ull}},
        {{1, 0x8000000000000000ull}, {2, 0x7FF0000000000000ull}},
        {{1, 0x7FFF8000FF0180FEull}, {2, 0x80017FFF01FF7F21ull}},
    };
    for (int group : {0xE1, 0xE2}) {
        const GroupRoutine* routines = group == 0xE1 ? GroupE1Routines() : GroupE2Routines();
        for (int sub = 0; sub < 256; ++sub) {
            // An empty sub-code once; the others on every input.
            const bool empty = routines[sub] == nullptr;
            for (const auto& in : inputs) {
                if (empty && &in != inputs)
                    break;
                for (int source : {2, 1}) {
                    const std::string code = ".byte " + std::to_string(group) + "," +
                                             std::to_string(sub) + ",1," + std::to_string(source) +
                                             "\nmove r3,r1";
                    const Case c{code.c_str(), in};
                    EXPECT_EQ(Compare(c), "") << code << " on " << std::hex << in[0].second;
                }
            }
        }
    }
}

// A loop in one module calling a function of another: the first call
// reaches it through the shell, which prepares its code segment; later
// calls and the returns switch segments inside the inline loop. The
// handler loop leaves for the shell at each of them; both end alike.
TEST(InlineLoop, SwitchesToPreparedCodeSegmentsAsTheShellDoes) {
    struct Result {
        const char16_t* message = u"unset";
        u64 ip = 0;
        std::array<u64, 8> r{};
        std::vector<u8> stack;
    };
    const auto run = [](bool handlersOnly, int calls) {
        Program program(std::string("loop: move r3,r6\ncall r3\nadd r2,r0\nadd r1,r1,-1\n"
                                    "move r4,r1\ncmp.gt r4,#zero\ncjump r4,loop\nret\n") +
                        kPadding);
        Program callee(std::string("f: add r0,r0,5\npush r0\npop r7\nmove r5,r3\nret\n") +
                       kPadding);
        Result result;
        EXPECT_TRUE(program.Ok() && callee.Ok()) << program.error << callee.error;
        if (!program.Ok() || !callee.Ok())
            return result;
        EXPECT_EQ(program.machine.AddModule(callee.module.get()), 0);
        Context& context = program.Context();
        if (handlersOnly)
            context.dispatch[ULCZerova2::Op::kTrap] = TrapThroughTable;
        context.r[1] = static_cast<u64>(calls);
        context.r[6] = u64{kCodeHandle | 1} << 32;
        result.message = program.shell->Call(0);
        result.ip = context.ip;
        for (std::size_t i = 0; i < result.r.size(); ++i)
            result.r[i] = context.r[i];
        ULCZerova2::BufferObject& s = program.shell->Stack();
        result.stack.assign(s.data, s.data + s.size);
        return result;
    };
    for (int calls : {1, 2, 5}) {
        const Result inline_ = run(false, calls);
        const Result handlers = run(true, calls);
        EXPECT_EQ(inline_.message, nullptr) << calls;
        EXPECT_EQ(handlers.message, nullptr) << calls;
        EXPECT_EQ(inline_.r[0], 5u * static_cast<u64>(calls)) << calls;
        EXPECT_EQ(inline_.r, handlers.r) << calls;
        EXPECT_EQ(inline_.ip, handlers.ip) << calls;
        EXPECT_EQ(inline_.stack, handlers.stack) << calls;
    }
}

TEST(InlineLoop, StopsBeforeAnInstructionWhenTheStopWordIsUp) {
    for (bool handlersOnly : {false, true}) {
        Program program("move r1,7\n.byte 0xFD\n");
        ASSERT_TRUE(program.Ok()) << program.error;
        Context& context = program.Context();
        if (handlersOnly)
            context.dispatch[ULCZerova2::Op::kTrap] = TrapThroughTable;
        std::atomic<u32> stop{kStateStopRequest};
        context.stopWord = &stop;
        EXPECT_EQ(program.RunFrom(0), kStateStopRequest) << handlersOnly;
        EXPECT_EQ(context.IpOffset(), 0u) << handlersOnly;
        EXPECT_EQ(context.r[1], 0u) << handlersOnly;
        context.stopWord = nullptr;
    }
}

// Loops of inline forms alone end when another thread raises the stop
// word: each goes back through a backward jump, a call or a return, where
// the loop reads the word (forward jumps and straight runs do not).
TEST(InlineLoop, EndlessLoopsStopWhenAnotherThreadRaisesTheStopWord) {
    const char* const loops[] = {
        "loop: add r1,r1,1\njump loop",
        "loop: add r1,r1,1\nmove r2,#one\ncjump r2,loop",
        "loop: add r1,r1,1\ncnjump r240,loop",
        "loop: add r1,r1,1\nmove r2,r1\ncmp.gt r2,#zero\ncnjump r2,loop\njump loop",
        "jump ahead\nback: add r1,r1,1\nahead: jump back",
        // A call backwards, its return address dropped; a return to the
        // code's start.
        "jump first\nloop: add.sp 8\nadd r1,r1,1\nfirst: call loop",
        "loop: add r1,r1,1\npush r3\nret",
    };
    for (const char* loop : loops) {
        for (bool handlersOnly : {false, true}) {
            // Under load the raiser may fire before the loop's first step
            // (the loop then stops before it, as it should, with r1 still
            // 0); a longer wait then shows the loop itself stopping.
            u64 steps = 0;
            for (int waitMs : {5, 50, 500}) {
                Program program(std::string(loop) + "\n" + kPadding);
                ASSERT_TRUE(program.Ok()) << program.error;
                Context& context = program.Context();
                if (handlersOnly)
                    context.dispatch[ULCZerova2::Op::kTrap] = TrapThroughTable;
                context.r[3] = u64{kCodeHandle} << 32;
                std::atomic<u32> stop{0};
                context.stopWord = &stop;
                std::thread raiser([&stop, waitMs] {
                    std::this_thread::sleep_for(std::chrono::milliseconds(waitMs));
                    stop.store(kStateStopRequest);
                });
                const u32 flags = program.RunFrom(0);
                raiser.join();
                EXPECT_EQ(flags, kStateStopRequest) << loop << handlersOnly;
                steps = context.r[1];
                context.stopWord = nullptr;
                if (steps > 0)
                    break;
            }
            EXPECT_GT(steps, 0u) << loop << handlersOnly;
        }
    }
}

TEST(InlineLoop, RunsOnlyForTheProgramsOwnTable) {
    Program program("nop\n");
    ASSERT_TRUE(program.Ok()) << program.error;
    Context& context = program.Context();
    EXPECT_TRUE(RunsProgramHandlers(&context));
    context.dispatch[0x91] = TrapThroughTable;
    EXPECT_FALSE(RunsProgramHandlers(&context));
    // The general loads and stores run the routines' first step inline:
    // only with the program's own routines.
    for (bool write : {false, true}) {
        Program other("nop\n");
        ASSERT_TRUE(other.Ok()) << other.error;
        Context& c = other.Context();
        EXPECT_TRUE(RunsProgramHandlers(&c));
        if (write)
            c.writeRoutines[3] = c.writeRoutines[2];
        else
            c.readRoutines[5] = c.readRoutines[1];
        EXPECT_FALSE(RunsProgramHandlers(&c)) << write;
    }
}

}  // namespace
}  // namespace inline_loop_test
