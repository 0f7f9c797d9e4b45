// The test assembler and the module writer against the decoder and the
// loader: every opcode and sub-code assembles to bytes that decode to the
// same text, a module of all of them survives writer -> loader ->
// disassembler, and a module listing assembles back to the same file.
#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "vm/disasm/decoded_instruction.h"
#include "vm/disasm/listing.h"
#include "vm/disasm/mnemonics.h"
#include "vm/processor/instruction_set.h"
#include "vm/processor/operand_types.h"
#include "vm/tests/support/program.h"
#include "vm/tools/assembler.h"
#include "vm/tools/module_listing.h"
#include "vm/tools/module_writer.h"

namespace assembler_test {
namespace {

using namespace ULCZerova2;
using namespace ULCZerova2::Tools;

// One line of text for every instruction form: each opcode, each operand
// type of the memory forms, every named sub-code of the groups.
std::vector<std::string> EveryInstruction() {
    // The tests compare this text with what FormatInstruction and ListCode print, so a line must
    // be spelled exactly as the disassembler writes it: "+10" keeps its sign, a large constant
    // keeps its hexadecimal digits, and registers with a name go by that name.
    std::vector<std::string> lines;
    // Eight type names times the twelve lines below give 96 lines; a name is also what the text
    // carries for its 3-bit type code.
    for (const char* type : ULCZerova2Processor::kTypeName) {
        const std::string t = type;
        lines.push_back("load." + t + " r2,[r1]");
        lines.push_back("load." + t + " acc,[r1-16]");
        lines.push_back("load." + t + " r5,[r1+r3*8]");
        lines.push_back("load." + t + " r5,[zp+r127*2+100]");
        // A zero displacement is written out here, while "[r1]" above and "[sp]" below have none.
        // Both spellings have to come back unchanged.
        lines.push_back("load." + t + " yp,[bp+0]");
        lines.push_back("load." + t + " r2,[bp+r200*128-8]");
        lines.push_back("store." + t + " [sp],#zero");
        // 2147483647 is 2^31-1, the largest signed 32-bit displacement; the indexed store below
        // takes the smallest, -2^31. A wrong sign or width in the encoding would show in the
        // printed number.
        lines.push_back("store." + t + " [r1+2147483647],r2");
        lines.push_back("store." + t + " [r1+r3*1],r2");
        lines.push_back("store." + t + " [r1+r3*4-2147483648],r2");
        lines.push_back("store." + t + " [bp-16],r2");
        lines.push_back("store." + t + " [bp+r5*8+8],r2");
    }
    // The forms without an operand type. Shift counts -1 and 64 lie outside 0..63 on purpose: they
    // must be kept as written, not masked to the word size. Jump distances are given as plain
    // signed numbers, so their text does not depend on where the line lands in the code.
    for (const char* line : {"move r1,r2",
                             "move r7,0x0123456789ABCDEF",
                             "cvt.f2i r1,r2",
                             "cvt.i2f r1,r2",
                             "srl r1,r2,-1",
                             "sra r1,r2,63",
                             "sll r1,r2,64",
                             "maskmove r1,r2,r3",
                             "add tp,#fill,-2147483648",
                             "mul r1,r2,7",
                             "add.sp -16",
                             "neg #ffffffff",
                             "not r1",
                             "fneg r1",
                             "add r1,r2",
                             "sub r1,r2",
                             "mul r1,r2",
                             "div #ffff,#ff",
                             "mod r1,r2",
                             "and r1,r2",
                             "or r1,r2",
                             "xor r1,r2",
                             "srl r1,r2",
                             "sra r1,r2",
                             "sll r1,r2",
                             "mov.sx.dq r1,r2",
                             "mov.sx.wq r1,r2",
                             "mov.sx.bq r1,#one",
                             "fadd r1,r2",
                             "fsub r1,r2",
                             "fmul r1,r2",
                             "fdiv r1,r2",
                             "mul.dq r1,r2",
                             "imul.dq r1,r2",
                             "div.qd r1,r2",
                             "idiv.qd r1,r2",
                             "mod.qd r1,r2",
                             "imod.qd r1,r2",
                             "cmp.ne r1,r2",
                             "cmp.eq r1,r2",
                             "cmp.lt r1,r2",
                             "cmp.le r1,r2",
                             "cmp.gt r1,r2",
                             "cmp.ge r1,r2",
                             "cmp.c r1,r2",
                             "cmp.cz r1,r2",
                             "fcmp.ne r1,r2",
                             "fcmp.eq r1,r2",
                             "fcmp.lt r1,r2",
                             "fcmp.le r1,r2",
                             "fcmp.gt r1,r2",
                             "fcmp.ge xp,#1.0",
                             "jump -5",
                             "jump r1",
                             "cnjump r1,+10",
                             "cjump r1,-6",
                             "call 256",
                             "call r3",
                             "syscall 7",
                             "syscall r1",
                             "ret",
                             "push r1",
                             "pop r1",
                             "push r1,3",
                             "pop r16,4",
                             "nop"})
        lines.push_back(line);
    // Asking the mnemonic table about all 256 sub-codes of the six group opcodes means that a
    // newly named sub-code gets a line here by itself. Its operands must then fit the shape its
    // group has in the switch, or the round trip fails.
    for (int op = 0xE0; op <= 0xE5; ++op) {
        for (int sub = 0; sub < 256; ++sub) {
            const char* name = SubcodeMnemonic(static_cast<u8>(op), static_cast<u8>(sub));
            if (!name)
                continue;
            const std::string n = name;
            // The operand shape goes by group: 0xE0 takes one register, 0xE3 two registers and a
            // number, 0xE5 three registers for sub-code 0 and otherwise two registers and a
            // number, and the remaining groups two registers.
            switch (op) {
                case 0xE0:
                    lines.push_back(n + " r7");
                    break;
                case 0xE3:
                    lines.push_back(n + " r1,r2,-3");
                    break;
                case 0xE5:
                    lines.push_back(n + (sub == 0 ? " r2,r4,r6" : " r4,r6,27"));
                    break;
                default:
                    lines.push_back(n + " r1,r2");
                    break;
            }
        }
    }
    return lines;
}

// Takes each line through the assembler, the decoder and the formatter, and notes the opcodes and
// sub-codes met on the way. The loops after it use those notes to prove that EveryInstruction left
// nothing out.
TEST(AssemblerInstructions, EveryFormAssemblesToBytesThatDecodeToItsText) {
    std::set<int> opcodes;
    std::set<int> subcodes;
    for (const std::string& line : EveryInstruction()) {
        std::string error;
        const std::vector<u8> bytes = AssembleCode(line, &error);
        // An empty result is how AssembleCode reports failure. The test stops here, because the
        // decoder below needs real bytes and the notes read the first of them.
        ASSERT_FALSE(bytes.empty()) << line << ": " << error;
        DecodedInstruction r;
        ASSERT_TRUE(DecodeInstruction(&r, bytes.data(), static_cast<u32>(bytes.size()), true));
        // The decoder has to use up exactly the bytes the assembler produced; otherwise, in a
        // longer run of code, the next instruction would be read from the wrong place.
        EXPECT_EQ(r.length, bytes.size()) << line;
        EXPECT_EQ(FormatInstruction(r), line);
        opcodes.insert(bytes[0]);
        // Only the group opcodes have a sub-code in their second byte; elsewhere that byte belongs
        // to the operands. The key joins the two, so opcode 0xE3 with sub-code 5 is noted as
        // 0xE305.
        if (bytes[0] >= 0xE0 && bytes[0] <= 0xE5)
            subcodes.insert(bytes[0] << 8 | bytes[1]);
    }
    // Every instruction opcode (all but the trap and the native entry, which
    // have no text) and every named sub-code.
    for (int op = 0x80; op < 0xFD; ++op) {
        // A length of 0 marks a byte that is no instruction, so gaps in the opcode range are
        // skipped instead of being reported as not covered.
        if (ULCZerova2Processor::InstructionLength(static_cast<u8>(op))) {
            EXPECT_TRUE(opcodes.count(op)) << op;
        }
    }
    // 0xFE lies beyond the loop's bound and is checked by itself; 0xFD and 0xFF are the two values
    // from 0x80 up that are not looked at.
    EXPECT_TRUE(opcodes.count(0xFE));
    int named = 0;
    for (int op = 0xE0; op <= 0xE5; ++op)
        for (int sub = 0; sub < 256; ++sub)
            if (SubcodeMnemonic(static_cast<u8>(op), static_cast<u8>(sub))) {
                ++named;
                EXPECT_TRUE(subcodes.count(op << 8 | sub)) << op << "/" << sub;
            }  // named sub-codes only
    // The loop proved that the named sub-codes were all met. Equal counts add the reverse: no line
    // assembled to a sub-code without a name.
    EXPECT_EQ(subcodes.size(), static_cast<std::size_t>(named));
}

TEST(AssemblerInstructions, LabelsAndByNameOperands) {
    // The code offsets checked below follow from the instruction lengths: jump at 0, cjump at 5,
    // call at 11, the three syscalls at 16, 21 and 26, the class reference at 31, func at 35 and
    // end at 45. Inserting or reordering a line shifts them all.
    const Assembly a = Assemble(
        "start: jump end\n"
        "       cjump r1,start\n"
        "       call func\n"
        "       syscall SSystem::Thread::Wait\n"
        "       syscall Other\n"
        "       syscall SSystem::Thread::Wait\n"
        "       .classref SSystem::Buffer\n"
        "func:  move r1,@global:data\n"
        "end:   ret\n"
        ".section global\n"
        ".zero 8\n"
        "data:  .u64 @code:func, $\n");
    ASSERT_TRUE(a.Ok()) << a.ErrorText();
    const std::vector<u8>& code = a.image.code;
    // jump end: rel32 from the next instruction (5) to end (45).
    EXPECT_EQ(code[0], 0xD0);
    EXPECT_EQ(code[1], 40);
    // cjump r1,start: -11 from its end.
    EXPECT_EQ(static_cast<i8>(code[7]), -11);
    EXPECT_EQ(code[12], 35);  // call func (absolute)
    // Natives are numbered in the order of their first use, and a repeated name shares its number:
    // three syscalls give two entries.
    EXPECT_EQ(a.image.natives, (std::vector<std::u16string>{u"SSystem::Thread::Wait", u"Other"}));
    // The positions are those of the operands, one byte after the syscall opcodes at 16, 21 and
    // 26. The repeated name is listed again, since its operand needs its own entry.
    EXPECT_EQ(a.image.nativeReferences, (std::vector<u32>{17, 22, 27}));
    EXPECT_EQ(code[22], 1);
    EXPECT_EQ(code[27], 0);
    EXPECT_EQ(a.image.classes, (std::vector<std::u16string>{u"SSystem::Buffer"}));
    // The class reference has no opcode before it: its four bytes start right at 31, and func
    // follows at 35.
    EXPECT_EQ(a.image.classReferences, (std::vector<u32>{31}));
    // move r1,@global:data: space 4, offset 8.
    EXPECT_EQ(code[35], 0x9B);
    // The 64-bit operand starts at 37, after the opcode at 35 and the register byte at 36, lowest
    // byte first.
    u64 address = 0;
    for (int i = 0; i < 8; ++i)
        address |= u64{code[37 + i]} << (8 * i);
    EXPECT_EQ(address, (u64{4} << 56) | 8);
    // Eight zero bytes and two 64-bit words. The first word, at 8, holds the address of func
    // (offset 35); the second, at 16, holds $, which stays 8 for the whole directive and does not
    // move on to 16.
    ASSERT_EQ(a.image.global.size(), 24u);
    EXPECT_EQ(a.image.global[8], 35);
    EXPECT_EQ(a.image.global[15], 0x01);  // handle space 1
    EXPECT_EQ(a.image.global[16], 8);     // $ = where .u64 started
}

TEST(AssemblerInstructions, ErrorsNameTheLine) {
    const Assembly a = Assemble("nop\nload.int16 r1,[r20]\nfrobnicate r1\njump nowhere\n");
    ASSERT_EQ(a.errors.size(), 3u);
    EXPECT_EQ(a.errors[0].line, 2u);
    EXPECT_EQ(a.errors[1].line, 3u);
    EXPECT_EQ(a.errors[2].line, 4u);
    // 256 no longer fits the shift count, although -1 and 64 are accepted in EveryInstruction. The
    // next line tries 2^32, one more than 32 bits can hold.
    EXPECT_FALSE(Assemble("srl r1,r2,256").Ok());
    EXPECT_FALSE(Assemble("add r1,r2,0x100000000").Ok());
    EXPECT_FALSE(Assemble("load.int33 r1,[r2]").Ok());
    // A label may be defined once; a second definition is an error even though nothing jumps to
    // it.
    EXPECT_FALSE(Assemble("x: nop\nx: nop").Ok());
}

// The last line gets its newline too, so that the result can be compared directly with ListCode's
// text and placed before a directive.
std::string Join(const std::vector<std::string>& lines) {
    std::string text;
    for (const auto& line : lines)
        text += line + "\n";
    return text;
}

// Unlike the single-line test, this one decodes the instructions back to back: a wrong length
// anywhere would garble the lines after it.
TEST(AssemblerModules, EveryInstructionSurvivesWriterLoaderAndDisassembler) {
    const std::vector<std::string> lines = EveryInstruction();
    const Assembly a = Assemble(".function everything, 0x20\n" + Join(lines) + ".endfunction\n");
    ASSERT_TRUE(a.Ok()) << a.ErrorText();
    auto module = Testing::LoadModuleBytes(ModuleBytes(a.image));
    ASSERT_TRUE(module);
    ASSERT_EQ(module->functions.size(), 1u);
    // The module has a single function and no code outside it, so the function must span the whole
    // code image.
    EXPECT_EQ(module->functions[0].codeSize, module->codeImage.size);
    EXPECT_EQ(module->functions[0].flags, 0x20u);
    EXPECT_EQ(ListCode(module->codeImage.data, module->codeImage.size), Join(lines));
}

// A module with every directive, its functions in name order (the order the
// loader keeps): assembler -> file -> loader -> listing -> assembler gives
// back the same file.
TEST(AssemblerModules, ListingAssemblesBackToTheSameFile) {
    // The relocation at start+2 points at the 64-bit operand of the move, behind its opcode and
    // register byte. In the imports, $-8 means the last eight bytes before the directive, which
    // are the operand of the preceding move; an instruction put between the two would make the
    // import point elsewhere.
    const char* source =
        ".header 0, 0x11\n.header 3, 0x33\n.header 4, 8192\n.header 8, 7\n"
        ".main start\n.init init\n"
        ".class SSystem::Buffer\n.native \"名前\"\n"
        ".extern helper, 0x20\n"
        ".function init\n"
        "init:  ret\n"
        ".endfunction\n"
        ".function main, 0x20\n"
        "start: move r1,@global:var\n"
        "       .reloc B, start+2\n"
        "       move r2,0\n"
        "       .import H, helper, $-8\n"
        "       move r3,0\n"
        "       .import E, counter, $-8\n"
        "       .classref SSystem::Reference\n"
        "       syscall SSystem::Thread::Wait\n"
        "       .byte 0x91, 0xE1, 0x0C, 1, 2\n"
        "       ret\n"
        ".endfunction\n"
        ".subrecord 5, 1, 2, 3\n"
        ".initfunc init\n.termfunc init\n"
        ".symbol counter, 0x1234, @global:var\n"
        ".reloc A, 0\n.reloc C, 2\n.reloc D, 12\n"
        ".import F, x, 0, 4\n.import G, y, 8\n"
        ".refclass 0\n.refnative 1\n"
        ".section global\nvar: .u64 99\n"
        ".section const\n.utf16z \"abc\"\n"
        ".section shared\n.byte 1, 2, 3\n";
    const Assembly a = Assemble(source);
    ASSERT_TRUE(a.Ok()) << a.ErrorText();
    const std::vector<u8> bytes = ModuleBytes(a.image);
    auto module = Testing::LoadModuleBytes(bytes);
    ASSERT_TRUE(module);
    // Fields 6 and 7 are not set by a .header line: they come from .main and .init. The labels
    // start and init stand first in their functions, so the fields must equal the functions' code
    // offsets.
    EXPECT_EQ(module->header[6], module->FindFunction(u"main")->codeOffset);
    EXPECT_EQ(module->header[7], module->FindFunction(u"init")->codeOffset);
    // The listing is made from the loaded module and not from a.image, so that anything the loader
    // drops or alters shows up as a difference in the final bytes.
    const std::string listing = ListModule(ReadModuleImage(*module));
    const Assembly again = Assemble(listing);
    ASSERT_TRUE(again.Ok()) << again.ErrorText() << listing;
    // The files are compared, not the sources, because a listing may spell the same module
    // differently from the text above. On failure the listing is printed to show what was lost.
    EXPECT_EQ(ModuleBytes(again.image), bytes) << listing;
}

}  // namespace
}  // namespace assembler_test
