// The encoder's bytes read back by the system disassembler (objdump): each
// form must decode to the instruction meant, registers and displacements
// included (R12/R13 bases, SIB, 8/32-bit displacements, REX forms).
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "jit/x86_emitter.h"
#include "testing/scratch_folder.h"

namespace {

using namespace ULCZerova2JIT;
using namespace ULCZerova2JIT::X86;

// objdump's text of one instruction at offset 0, spaces squeezed.
std::string Disassemble(const unsigned char* bytes, std::size_t n) {
    // The folder is static, so the calls of one run share it and reuse a single file name; each
    // call hands over its own bytes before objdump reads them.
    static const nbx_test::ScratchFolder folder(u"nbx_jit_emitter");
    const std::string path = (folder.Folder() / "instruction.bin").string();
    nbx_test::ScratchFolder::WriteFile(path,
                                       std::string_view(reinterpret_cast<const char*>(bytes), n));
    // Raw bytes carry no header, so the machine has to be named; the Intel syntax is the one the
    // expected texts are written in.
    const std::string command = "objdump -D -b binary -mi386:x86-64 -M intel " + path;
    // If popen fails the pipe is null, the loop below is skipped and the answer is an empty
    // string, which matches none of the expected texts.
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    std::string text;
    char line[512];
    while (pipe && std::fgets(line, sizeof line, pipe.get())) {
        std::string l = line;
        // The line of offset 0 is the one that counts. objdump carries the bytes of a long
        // instruction, such as the ten of movabs, over to a further line with its own offset.
        if (l.rfind("   0:", 0) != 0)
            continue;
        // "   0:\t48 8b 43 08 \tmov    rax,QWORD PTR [rbx+0x8]"
        const auto tab = l.find('\t', l.find('\t') + 1);
        text = l.substr(tab + 1);
    }
    // objdump pads the mnemonic with spaces, so runs become one space and the ends are trimmed:
    // "mov    rax,rbx" turns into "mov rax,rbx".
    std::string squeezed;
    for (char ch : text) {
        if (ch == '\n')
            continue;
        if (ch == ' ' && (squeezed.empty() || squeezed.back() == ' '))
            continue;
        squeezed += ch;
    }
    while (!squeezed.empty() && squeezed.back() == ' ')
        squeezed.pop_back();
    return squeezed;
}

TEST(X86Emitter, FormsDecodeToTheirInstructions) {
    const struct {
        std::function<void(Emitter&)> emit;
        const char* text;
    } cases[] = {
        {[](Emitter& e) {
             // A displacement of 8 fits a signed byte and takes the short form.
             e.MovLoad(true, RAX, Mem{RBX, 8});
         },
         "mov rax,QWORD PTR [rbx+0x8]"},
        {[](Emitter& e) {
             // 0x7F8 is 2040, above 127, so it needs four displacement bytes; R12 as the
             // destination needs a REX bit.
             e.MovLoad(true, R12, Mem{RBX, 0x7F8});
         },
         "mov r12,QWORD PTR [rbx+0x7f8]"},
        {[](Emitter& e) {
             e.MovStore(false, Mem{RBX, 5552}, RCX);
         },
         "mov DWORD PTR [rbx+0x15b0],ecx"},
        {[](Emitter& e) {
             // The low three bits of R12 are 4, as for RSP, and in ModRM that number announces a
             // SIB byte, so this base cannot do without one.
             e.MovLoad(true, RAX, Mem{R12, 0});
         },
         "mov rax,QWORD PTR [r12]"},
        {[](Emitter& e) {
             // The low three bits of R13 are 5, which without a displacement would mean an address
             // relative to RIP; a zero byte is therefore encoded, and the disassembler shows it as
             // +0x0.
             e.MovLoad(true, RAX, Mem{R13, 0});
         },
         "mov rax,QWORD PTR [r13+0x0]"},
        {[](Emitter& e) {
             e.Lea(R11, Mem{RBX, 4384, RCX, 0});
         },
         "lea r11,[rbx+rcx*1+0x1120]"},
        {[](Emitter& e) {
             // The scale is a shift count: 3 stands for a factor of 8.
             e.Lea(RAX, Mem{RCX, -8, R9, 3});
         },
         "lea rax,[rcx+r9*8-0x8]"},
        {[](Emitter& e) {
             e.MovStore16(Mem{RCX, 0}, RAX);
         },
         "mov WORD PTR [rcx],ax"},
        {[](Emitter& e) {
             e.MovStore8(Mem{RCX, 0}, RAX);
         },
         "mov BYTE PTR [rcx],al"},
        {[](Emitter& e) { e.MovImm(RAX, 0x123456789ull); }, "movabs rax,0x123456789"},
        {[](Emitter& e) { e.MovImm(R9, 7); }, "mov r9d,0x7"},
        {[](Emitter& e) {
             e.MovStoreImm(true, Mem{RBX, 16}, -1);
         },
         "mov QWORD PTR [rbx+0x10],0xffffffffffffffff"},
        {[](Emitter& e) {
             e.Movsxd(RAX, Mem{RBX, 8});
         },
         "movsxd rax,DWORD PTR [rbx+0x8]"},
        {[](Emitter& e) {
             e.Movsx8(RAX, Mem{RCX, 0});
         },
         "movsx rax,BYTE PTR [rcx]"},
        {[](Emitter& e) {
             e.Movzx16(RAX, Mem{RCX, 0});
         },
         "movzx eax,WORD PTR [rcx]"},
        {[](Emitter& e) { e.AluImm(kAdd, true, R12, 200); }, "add r12,0xc8"},
        {[](Emitter& e) { e.AluImm(kCmp, true, RCX, -1); }, "cmp rcx,0xffffffffffffffff"},
        {[](Emitter& e) {
             e.AluLoad(kSub, false, RCX, Mem{R11, 4});
         },
         "sub ecx,DWORD PTR [r11+0x4]"},
        {[](Emitter& e) {
             e.LockOr(Mem{RBX, 5560}, 0x100);
         },
         "lock or DWORD PTR [rbx+0x15b8],0x100"},
        {[](Emitter& e) { e.ShiftImm(kSar, true, RAX, 40); }, "sar rax,0x28"},
        {[](Emitter& e) { e.ShiftCl(kShl, true, RAX); }, "shl rax,cl"},
        {[](Emitter& e) { e.Group3(kIdiv, true, RCX); }, "idiv rcx"},
        {[](Emitter& e) { e.ImulImm(RAX, RAX, -3); }, "imul rax,rax,0xfffffffffffffffd"},
        {[](Emitter& e) { e.Setcc(kLE, RCX); }, "setle cl"},
        {[](Emitter& e) { e.Push(R12); }, "push r12"},
        {[](Emitter& e) { e.CallReg(RAX); }, "call rax"},
        {[](Emitter& e) {
             e.Sse(0xF2, 0x58, 0, Mem{RBX, 8});
         },
         "addsd xmm0,QWORD PTR [rbx+0x8]"},
        {[](Emitter& e) {
             // The last argument sets REX.W, which has to follow the F2 prefix; it makes the
             // integer result 64 bits wide.
             e.Sse(0xF2, 0x2D, RAX, Mem{RBX, 8}, true);
         },
         "cvtsd2si rax,QWORD PTR [rbx+0x8]"},
        {[](Emitter& e) {
             e.Sse(0xF3, 0x5A, 0, Mem{RCX, 0});
         },
         "cvtss2sd xmm0,DWORD PTR [rcx]"},
        {[](Emitter& e) { e.Cmpsd(0, 1, 2); }, "cmplesd xmm0,xmm1"},
        {[](Emitter& e) { e.MovqToXmm(3, R10); }, "movq xmm3,r10"},
        // The register cache's moves, splits and joins, on XMM8-XMM11 too.
        {[](Emitter& e) {
             e.RR(0x66, false, {0x0F, 0x70}, 11, 3, 1, 0xEE);
         },
         "pshufd xmm11,xmm3,0xee"},
        {[](Emitter& e) { e.SseRR(0x66, 0x6C, 9, 10); }, "punpcklqdq xmm9,xmm10"},
        {[](Emitter& e) {
             e.Sse(0, 0x16, 8, Mem{RBX, 24});
         },
         "movhps xmm8,QWORD PTR [rbx+0x18]"},
        {[](Emitter& e) { e.SseRR(0x66, 0x7E, 10, RAX); }, "movd eax,xmm10"},
        {[](Emitter& e) { e.SseRR(0xF3, 0x7E, 0, 9); }, "movq xmm0,xmm9"},
        {[](Emitter& e) {
             // In a store the XMM register still goes into the reg field, so the operand order of
             // the call is that of a load.
             e.Sse(0xF3, 0x7F, 11, Mem{RBX, 16});
         },
         "movdqu XMMWORD PTR [rbx+0x10],xmm11"},
        {[](Emitter& e) {
             e.Sse(0x66, 0x10, 3, Mem{RBX, 32});
         },
         "movupd xmm3,XMMWORD PTR [rbx+0x20]"},
    };
    for (const auto& c : cases) {
        // A fresh arena and buffer for each case keep the instruction's bytes in one piece between
        // `start` and the end address read after emitting.
        X86CodeBuffer buffer(std::make_shared<CodeArena>(CodeBuffer::kBlockSize));
        Emitter e(&buffer);
        unsigned char* start = e.Here();
        c.emit(e);
        EXPECT_EQ(Disassemble(start, static_cast<std::size_t>(e.Here() - start)), c.text) << c.text;
    }
}

// The jump takes 6 bytes and the two NOPs follow it, so the target lies at 8 and the displacement
// is 8 - 6 = 2. objdump counts the file from 0 and prints the target, not the displacement.
TEST(X86Emitter, JumpsPatchToTheirTargets) {
    auto arena = std::make_shared<CodeArena>(1 << 20);
    X86CodeBuffer buffer(arena);
    Emitter e(&buffer);
    unsigned char* start = e.Here();
    unsigned char* field = e.Jcc(kNE, nullptr);
    e.Raw({0x90, 0x90});
    Emitter::PatchJump(field, e.Here());
    // Just the 6 bytes of the jump are passed on, without the NOPs.
    EXPECT_EQ(Disassemble(start, 6), "jne 0x8");
}

}  // namespace
