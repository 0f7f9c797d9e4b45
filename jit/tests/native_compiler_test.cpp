// The native compiler's own rules: which instructions become entry points,
// rejected functions, the exits' IPs, the stop request reaching a compiled
// loop, W^X of the code arena, and the pair rule.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "base/byte_order.h"
#include "jit/executable_memory.h"
#include "jit/native_compiler.h"
#include "jit/tests/support/differential.h"
#include "jit/x86_sse2_assembler.h"
#include "vm/disasm/decoded_instruction.h"
#include "vm/processor/exclusive.h"
#include "vm/tools/assembler.h"

namespace native_compiler_test {
namespace {

using namespace ULCZerova2JIT;
using ULCZerova2::Testing::Program;
namespace P = ULCZerova2Processor;

std::string Wrap(const std::string& body) {
    return ".function f, 0x20\n" + body + "\n.endfunction\nafter: .byte 0xFD\n";
}

// Compiles a program's module; answers the patched positions.
std::vector<u32> Patched(Program& program) {
    CompileModule(*program.module, 0, kFeatureSSE2, 0);
    std::vector<u32> at;
    const auto& image = program.module->codeImage;
    for (u32 i = 0; image.shadow1 && i + 4 <= image.size; ++i)
        if (nbxLoadLE32(image.shadow1 + i) != 0 && image.data[i] == 0xFF)
            at.push_back(i);
    return at;
}

TEST(JitCompiler, EntryPointsFollowTheBlockRules) {
    const struct {
        const char* body;
        std::vector<u32> entries;
    } cases[] = {
        // One 3-byte instruction: p + 4 passes the end, no entry.
        {"move r1,r2", {}},
        // A trap anywhere leaves the whole function to the interpreter.
        {"move r1,r2\nnop\nnop\n.byte 0xFD\nnop", {}},
        // After an unconditional jump the next instruction starts a block;
        // after a conditional one it does not.
        {"move r1,r2\njump x\nx: move r3,r4\nnop\nnop\nnop", {0, 8}},
        {"move r1,r2\ncjump r1,x\nx: move r3,r4\nnop\nnop\nnop", {0, 9}},
        {"move r1,r2\ncjump r1,y\nmove r3,r4\ny: nop\nnop\nnop\nnop", {0, 12}},
        // Two block starts 3 bytes apart: the second is not patched and the
        // instruction after it becomes the candidate.
        {"ret\nx: move r1,r2\nmove r3,r4\nnop\nnop\nnop\njump x", {0, 4}},
    };
    for (const auto& c : cases) {
        Program program(Wrap(c.body));
        ASSERT_TRUE(program.Ok()) << program.error;
        EXPECT_EQ(Patched(program), c.entries) << c.body;
    }
}

TEST(JitCompiler, ExitsLeaveIpWhereTheInterpreterDoes) {
    Program program(Wrap("nop\nnop\nnop\nnop\ndiv r1,r2\ndiv.qd r3,r4\nnop\nnop"));
    ASSERT_TRUE(program.Ok());
    ASSERT_FALSE(Patched(program).empty());
    P::Context& c = program.Context();
    c.r[1] = 5;
    c.r[2] = 0;
    EXPECT_EQ(program.RunFrom(0), u32{P::kStateDivideByZero});
    EXPECT_EQ(c.IpOffset(), 4u);
    c.r[2] = 1;
    c.r[4] = 0x100000000;  // a zero low half
    EXPECT_EQ(program.RunFrom(0), u32{P::kStateDivideByZero});
    EXPECT_EQ(c.IpOffset(), 7u);
}

// The count a running loop has reached: r1, or (for a loop that keeps r1
// in a machine register) the copy it stores at bp.
u64 LoopCount(P::Context& c) {
    const u64 inRegister = std::atomic_ref<u64>(c.r[1]).load(std::memory_order_relaxed);
    const u32 at = static_cast<u32>(c.r[9]) - c.stackWindow.base;
    if (!c.stackWindow.host || at + 8 > c.stackWindow.length)
        return inRegister;
    auto* slot = reinterpret_cast<u64*>(c.stackWindow.host + at);
    return std::max(inRegister, std::atomic_ref<u64>(*slot).load(std::memory_order_relaxed));
}

TEST(JitCompiler, StopRequestReachesACompiledLoop) {
    // Loops closed by a backward jump (r1 in a machine register across it),
    // by a return and by a jump through a register (r4 holds the loop's
    // address): the last two never pass through the interpreter.
    for (const char* body : {"loop: add r1,#one\nstore.64 [bp+0],r1\njump loop",
                             "loop: add r1,#one\npush r4\nret", "loop: add r1,#one\njump r4"}) {
        Program program(Wrap(body));
        ASSERT_TRUE(program.Ok());
        ASSERT_FALSE(Patched(program).empty());
        program.Context().r[4] = u64{P::kCodeHandle} << 32;
        program.Context().r[9] = program.Context().r[8] - 64;
        std::atomic<bool> done{false};
        u32 flags = 0;
        std::thread runner([&] {
            flags = program.RunFrom(0);
            done = true;
        });
        while (LoopCount(program.Context()) < 1000)
            std::this_thread::yield();
        const auto asked = std::chrono::steady_clock::now();
        program.Context().RaiseState(P::kStateStopRequest);
        while (!done && std::chrono::steady_clock::now() - asked < std::chrono::seconds(5))
            std::this_thread::yield();
        const auto took = std::chrono::steady_clock::now() - asked;
        if (!done)
            program.Context().StoreState(P::kStateStopRequest);
        runner.join();
        // The loop answers where it closes: IP on the loop's first
        // instruction. (How soon is a matter for the benchmark machine, not
        // a timed test on a shared one.)
        EXPECT_TRUE(flags & P::kStateStopRequest) << body;
        EXPECT_LT(took, std::chrono::seconds(5)) << body;
        EXPECT_EQ(program.Context().IpOffset(), 0u) << body;
        // The exit writes the held count back: the context's r1 is the copy's.
        EXPECT_EQ(program.Context().r[1], LoopCount(program.Context())) << body;
    }
}

TEST(JitCompiler, NoCodePageIsWritableAfterFinish) {
    Program program(Wrap("move r1,r2\nnop\nnop\nnop"));
    ASSERT_TRUE(program.Ok());
    ASSERT_FALSE(Patched(program).empty());
    auto* buffer = static_cast<CodeBuffer*>(program.module->nativeCode[0]);
    ASSERT_NE(buffer, nullptr);
    EXPECT_TRUE(buffer->Arena().Finished());
    EXPECT_FALSE(IsRangeWritable(buffer->Arena().Base(), buffer->Arena().Size()));
}

TEST(JitCompiler, AFullBlockContinuesInTheNextThroughAJump) {
    auto arena = std::make_shared<CodeArena>(4 * CodeBuffer::kBlockSize);
    X86CodeBuffer buffer(arena);
    const unsigned char nops[16] = {0x90, 0x90, 0x90, 0x90, 0x90, 0x90, 0x90, 0x90,
                                    0x90, 0x90, 0x90, 0x90, 0x90, 0x90, 0x90, 0x90};
    for (u32 i = 0; i < CodeBuffer::kBlockSize / 16; ++i)
        buffer.Write(nops, 16);
    ASSERT_EQ(buffer.Blocks().size(), 2u);
    const CodeBuffer::Block& first = buffer.Blocks()[0];
    const unsigned char* jump = first.data + first.position - 5;
    EXPECT_EQ(jump[0], 0xE9);
    const i32 disp = static_cast<i32>(nbxLoadLE32(jump + 1));
    EXPECT_EQ(jump + 5 + disp, buffer.Blocks()[1].data);
    EXPECT_FALSE(buffer.Failed());
    // A used-up arena stops the buffer instead of writing past it.
    for (u32 i = 0; i < 4 * CodeBuffer::kBlockSize / 16; ++i)
        buffer.Write(nops, 16);
    EXPECT_TRUE(buffer.Failed());
}

TEST(JitCompiler, FusiblePairs) {
    const struct {
        const char* code;
        bool fusible;
    } cases[] = {
        {"load.64 r4,[r10+16]\nload.64 r5,[r10+24]", true},
        {"load.64 r5,[r10+16]\nload.64 r6,[r10+24]", false},
        {"load.64 r4,[r10+16]\nload.64 r5,[r10+32]", false},
        {"load.int32 r4,[r10+16]\nload.int32 r5,[r10+24]", false},
        {"load.uint32 r4,[r10+16]\nmove r5,#zero", true},
        {"add r2,r4\nadd r3,r5", true},
        {"add r2,r4\nsub r3,r5", false},
        {"srl r2,r4,3\nsrl r3,r5,3", true},
        {"srl r2,r4,3\nsrl r3,r5,4", false},
        {"srl r2,r7\nsrl r3,r7", true},
        {"psrl.w r2,r7\npsrl.w r3,r7", true},
        {"padd.w r2,r4\npadd.w r3,r5", true},
    };
    for (const auto& c : cases) {
        std::string error;
        std::vector<u8> code = ULCZerova2::Tools::AssembleCode(c.code, &error);
        ASSERT_TRUE(error.empty()) << error;
        ULCZerova2::DecodedInstruction d;
        ASSERT_TRUE(
            ULCZerova2::DecodeInstruction(&d, code.data(), static_cast<u32>(code.size()), false));
        NativeCompiler compiler;
        EXPECT_EQ(compiler.IsFusiblePair(d, code.data()), c.fusible) << c.code;
    }
}

// `code` compiled as one function with the SSE2 (or generic) assembler.
struct CompiledFunction {
    std::vector<u8> bytes;
    std::vector<u8> table;
    std::shared_ptr<CodeArena> arena = std::make_shared<CodeArena>(4 * CodeBuffer::kBlockSize);
    X86CodeBuffer mainBuffer{arena};
    X86CodeBuffer sideBuffer{arena};
    std::unique_ptr<X86GenericAssembler> main;
    std::unique_ptr<X86GenericAssembler> side;
    NativeCompiler compiler;

    CompiledFunction(const char* code, bool sse2) {
        std::string error;
        bytes = ULCZerova2::Tools::AssembleCode(code, &error);
        EXPECT_TRUE(error.empty()) << error;
        table.resize(bytes.size());
        if (sse2) {
            main = std::make_unique<X86SSE2Assembler>(&mainBuffer, &sideBuffer);
            side = std::make_unique<X86SSE2Assembler>(&sideBuffer, nullptr);
        } else {
            main = std::make_unique<X86GenericAssembler>(&mainBuffer, &sideBuffer);
            side = std::make_unique<X86GenericAssembler>(&sideBuffer, nullptr);
        }
        side->EmitEpilogueRoutine();
        main->epilogue = side->epilogue;
        main->enterAtIp = side->enterAtIp;
        compiler.Attach(main.get(), side.get());
        compiler.SetArenaBase(arena->Base());
        compiler.SetFunction(bytes.data(), table.data(), 0, static_cast<u32>(bytes.size()));
        EXPECT_TRUE(compiler.Analyse());
        EXPECT_TRUE(compiler.Compile());
    }
};

// The positions of the pairs emitted as one operation.
std::vector<u32> FusedPositions(const char* code, bool sse2) {
    CompiledFunction f(code, sse2);
    return f.compiler.FusedPositions();
}

// The targets inside loops whose registers stay in machine registers.
std::vector<u32> MappedTargets(const char* code) {
    CompiledFunction f(code, true);
    std::vector<u32> at;
    for (const auto& t : f.compiler.Targets())
        if (t.mapped)
            at.push_back(t.position);
    return at;
}

// A loop maps its registers when every instruction on a way round it
// keeps to the held registers: a call or a system call anywhere in it (a
// block it jumps forward to included) keeps its labels cold.
TEST(JitCompiler, LoopsOfHeldInstructionsMapTheirRegisters) {
    const struct {
        const char* code;
        std::vector<u32> mapped;
    } cases[] = {
        {"loop: add r1,#one\nmove r2,r1\ncmp.lt r2,r3\ncjump r2,loop\nret", {0}},
        {"loop: add r1,#one\nsyscall 3\nmove r2,r1\ncmp.lt r2,r3\ncjump r2,loop\nret", {}},
        // The header, the step and the body of a counted loop (positions
        // 0, 17 and 31); then the same with a system call in the body.
        {"cond: move r2,r1\ncmp.lt r2,r3\ncnjump r2,done\njump body\n"
         "step: add r1,#one\nnop\nnop\nnop\nnop\nnop\nnop\njump cond\n"
         "body: add r4,r1\nnop\njump step\ndone: ret",
         {0, 17, 31}},
        {"cond: move r2,r1\ncmp.lt r2,r3\ncnjump r2,done\njump body\n"
         "step: add r1,#one\nnop\nnop\nnop\nnop\nnop\nnop\njump cond\n"
         "body: add r4,r1\nsyscall 3\njump step\ndone: ret",
         {}},
        {"loop: add r1,#one\ncall sub\ncjump r1,loop\nret\nsub: ret", {}},
        // A loop entered in its middle (a counted loop that tests its
        // condition before the first pass and again after each step): the
        // code before it that leads in (a system call there) is no part of
        // it. Step at 22, body at 37.
        {"syscall 3\nmove r2,r1\ncmp.lt r2,r3\ncnjump r2,done\njump body\n"
         "step: add r1,#one\nmove r2,r1\ncmp.lt r2,r3\ncnjump r2,done\n"
         "body: add r4,r1\nnop\njump step\ndone: ret",
         {22, 37}},
        {"syscall 3\nmove r2,r1\ncmp.lt r2,r3\ncnjump r2,done\njump body\n"
         "step: add r1,#one\nmove r2,r1\ncmp.lt r2,r3\ncnjump r2,done\n"
         "body: add r4,r1\nsyscall 3\njump step\ndone: ret",
         {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MappedTargets(c.code), c.mapped) << c.code;
}

TEST(JitCompiler, SSE2CodeFusesPairsWhoseHalvesAreIndependent) {
    const struct {
        const char* code;
        std::vector<u32> fused;
    } cases[] = {
        {"add r2,r4\nadd r3,r5\nnop\nnop", {0}},
        {"load.64 r4,[r10+16]\nload.64 r5,[r10+24]\nnop", {0}},
        {"load.uint32 r4,[r10+16]\nmove r5,#zero\nnop", {0}},
        {"nop\nfadd r2,r4\nfadd r3,r5\nstore.64 [r11],r2\nstore.64 [r11+8],r3", {1, 7}},
        // The first writes what the second reads.
        {"load.64 r10,[r10+0]\nload.64 r11,[r10+8]\nnop", {}},
        {"srl r2,r2\nsrl r3,r2\nnop", {}},
        // No lane-wise SSE2 form.
        {"mul r2,r4\nmul r3,r5\nnop", {}},
        // The second instruction is a jump target.
        {"add r2,r4\nx: add r3,r5\ncjump r1,x", {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FusedPositions(c.code, true), c.fused) << c.code;
        EXPECT_EQ(FusedPositions(c.code, false), std::vector<u32>{}) << c.code;
    }
}

TEST(JitCompiler, AnalyseFindsTargetsAndTheFrameRange) {
    std::string error;
    std::vector<u8> code = ULCZerova2::Tools::AssembleCode(
        "load.64 r1,[bp-16]\nstore.int8 [bp+40],r1\nx: cjump r1,x\nret\nnop", &error);
    ASSERT_TRUE(error.empty()) << error;
    std::vector<u8> table(code.size());
    NativeCompiler compiler;
    compiler.SetFunction(code.data(), table.data(), 0, static_cast<u32>(code.size()));
    ASSERT_TRUE(compiler.Analyse());
    EXPECT_TRUE(compiler.HasBpAccesses());
    EXPECT_EQ(compiler.BpLow(), -16);
    EXPECT_EQ(compiler.BpHigh(), 41);
    std::vector<u32> targets;
    for (const auto& t : compiler.Targets())
        targets.push_back(t.position);
    EXPECT_EQ(targets, (std::vector<u32>{14, 21}));
    // A cut last instruction rejects the function.
    compiler.SetFunction(code.data(), table.data(), 0, 16);
    EXPECT_FALSE(compiler.Analyse());
    EXPECT_TRUE(compiler.Rejected());
}

}  // namespace
}  // namespace native_compiler_test
