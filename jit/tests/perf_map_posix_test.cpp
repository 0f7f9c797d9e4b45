// The perf map of compiled code: with NBX_JIT_PERF_MAP naming a file, the
// JIT driver appends one line per compiled instruction, named after its
// function, its offset and its text, over code ranges that do not
// overlap; without the variable nothing is written.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "jit/jit_driver.h"
#include "jit/perf_map.h"
#include "testing/scratch_folder.h"
#include "vm/disasm/listing.h"
#include "vm/tests/support/program.h"

namespace {

using namespace ULCZerova2JIT;

// One parsed line of the map. ReadMap fills these from the file in file order, ExpectedNames lists
// the same instructions from the bytecode, and the first test compares the two index by index, so
// both must keep code order.
struct MapLine {
    unsigned long long start = 0;
    unsigned long long size = 0;
    std::string name;
};

// A file that can't be opened gives an empty list, which the caller sees as a wrong line count.
std::vector<MapLine> ReadMap(const std::string& path) {
    std::vector<MapLine> lines;
    std::ifstream in(path);
    std::string text;
    while (std::getline(in, text)) {
        std::istringstream fields(text);
        MapLine line;
        // std::hex stays set on the stream, so both numbers are read as hexadecimal without a
        // prefix: "7f00ab12 2a" gives a size of 42.
        fields >> std::hex >> line.start >> line.size;
        // The name holds spaces itself, so the rest of the line is taken whole once the separating
        // blank is skipped.
        std::getline(fields >> std::ws, line.name);
        lines.push_back(line);
    }
    return lines;
}

// "zvm f+0x<offset> <text>" for each instruction of the code, in order.
std::vector<std::string> ExpectedNames(const std::vector<unsigned char>& code) {
    std::vector<std::string> names;
    for (u32 at = 0; at < code.size();) {
        u32 length = 0;
        const std::string text = ULCZerova2::ListInstruction(
            code.data() + at, static_cast<u32>(code.size()) - at, &length);
        std::ostringstream name;
        name << "zvm f+0x" << std::hex << at << " " << text;
        names.push_back(name.str());
        // A length of zero still moves on by one byte, otherwise the loop would never end.
        at += length > 0 ? length : 1;
    }
    return names;
}

// Sets the variable for one scope, or removes it when given null. The environment belongs to the
// whole process, so the scope must enclose the call that reads it.
class PerfMapVariable {
public:
    explicit PerfMapVariable(const char* value) {
        if (value)
            setenv("NBX_JIT_PERF_MAP", value, 1);
        else
            unsetenv("NBX_JIT_PERF_MAP");
    }
    ~PerfMapVariable() { unsetenv("NBX_JIT_PERF_MAP"); }
};

TEST(PerfMap, LinesNameEveryCompiledInstructionOverItsOwnCode) {
    const nbx_test::ScratchFolder folder(u"nbx_perf_map");
    const std::string path = (folder.Folder() / "perf.map").string();
    // No two neighbours form a fused pair.
    const char* body =
        "move r1,#one\nadd r1,r1,5\nloop: add r1,#one\nmove r2,r1\ncmp.lt r2,r3\n"
        "cjump r2,loop\nfsqrt r4,r5\nstore.64 [bp-8],r1\nload.64 r6,[bp-8]\nret";
    ULCZerova2::Testing::Program program(std::string(".function f, 0x20\n") + body +
                                         "\n.endfunction\n");
    ASSERT_TRUE(program.Ok()) << program.error;
    const ULCZerova2::DualBufferObject& image = program.module->codeImage;
    // Copied before compiling, because compiling may patch loop entries in the image and the
    // listing needs the original bytes.
    const std::vector<unsigned char> code(image.data, image.data + image.size);
    {
        PerfMapVariable variable(path.c_str());
        CompileModule(*program.module, 0, kFeatureSSE2, 0);
    }
    ASSERT_NE(program.module->codeImage.nativeCodeArena, nullptr);
    const std::vector<MapLine> lines = ReadMap(path);
    const std::vector<std::string> expected = ExpectedNames(code);
    ASSERT_EQ(lines.size(), expected.size());
    for (std::size_t i = 0; i < lines.size(); ++i) {
        SCOPED_TRACE(lines[i].name);
        EXPECT_EQ(lines[i].name, expected[i]);
        EXPECT_GT(lines[i].size, 0u);
        if (i > 0) {
            // Gaps are allowed but overlap is not: after start 0x100 and size 0x10 the next line
            // may start at 0x110 or later.
            EXPECT_GE(lines[i].start, lines[i - 1].start + lines[i - 1].size);
        }
    }

    // Another module compiled without the variable adds nothing.
    ULCZerova2::Testing::Program other(std::string(".function f, 0x20\n") + body +
                                       "\n.endfunction\n");
    ASSERT_TRUE(other.Ok()) << other.error;
    {
        PerfMapVariable variable(nullptr);
        CompileModule(*other.module, 0, kFeatureSSE2, 0);
    }
    // The map is appended to, so a second write would show up as extra lines.
    EXPECT_EQ(ReadMap(path).size(), lines.size());
}

TEST(PerfMap, PathAndLineForms) {
    {
        PerfMapVariable variable(nullptr);
        EXPECT_EQ(PerfMapPath(), "");
    }
    {
        PerfMapVariable variable("1");
        // The value 1 selects the path where perf itself looks for a process's JIT symbols.
        EXPECT_EQ(PerfMapPath(), "/tmp/perf-" + std::to_string(getpid()) + ".map");
    }
    {
        PerfMapVariable variable("/somewhere/code.map");
        EXPECT_EQ(PerfMapPath(), "/somewhere/code.map");
    }
    // An invented address that is only formatted, never read through.
    const auto* at = reinterpret_cast<const unsigned char*>(std::uintptr_t{0x7f00ab12});
    EXPECT_EQ(PerfMapLine(at, 0x2a, "zvm g+0x10 nop"), "7f00ab12 2a zvm g+0x10 nop\n");
    EXPECT_FALSE(AppendPerfMap("", "x\n"));
}

}  // namespace
