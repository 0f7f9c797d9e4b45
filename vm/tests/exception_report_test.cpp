// The unhandled-exception report: traces of one and ten levels, argument
// formatting, the object dump, and a handler that takes the exception.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/platform/platform.h"
#include "vm/machine/exception_report.h"
#include "vm/tests/support/machine_program.h"

namespace exception_report_test {
namespace {

using namespace ULCZerova2;
using namespace ULCZerova2Processor;
using ULCZerova2::Testing::MachineProgram;

// Runs small generated programs whose innermost function makes a syscall with no native registered
// for it, and checks what the unhandled-exception report writes. The report leaves by two routes:
// lines sent to the platform's debug output, which a hook appends to the vector this pointer
// names, and message boxes gathered in MachineProgram::Boxes(). RunReported connects both for a
// single call and returns the result as a Report. One test calls the argument and object
// formatters directly, and the last installs a handler that takes the exception before a box
// appears.
std::vector<std::string>* exception_report_lines = nullptr;
void ExceptionReportCapture(const char* text) {
    if (exception_report_lines)
        exception_report_lines->push_back(text);
}

u64 ExceptionReportBits(double x) {
    u64 b;
    std::memcpy(&b, &x, 8);
    return b;
}

// level0 calls level1 ... level9, which fails; every level sets up its
// frame with a block push of bp.
std::string Chain(int levels) {
    std::string s;
    for (int i = 0; i < levels; ++i) {
        s += ".function level" + std::to_string(i) + "\n";
        // The call sequence passes r1 as one 8-byte stack argument, which the caller drops with
        // add.sp 8 after the return.
        s += "level" + std::to_string(i) + ": push bp,1\n move bp,sp\n";
        if (i + 1 < levels)
            s += " push r1\n call level" + std::to_string(i + 1) + "\n add.sp 8\n";
        else
            s += " syscall Missing::Native\n";
        s += " pop bp,1\n ret\n.endfunction\n";
    }
    return s;
}

struct Report {
    std::vector<std::string> debug;
    std::u16string box;
};

Report RunReported(MachineProgram& p, const std::string& label, std::initializer_list<u64> args) {
    Report r;
    exception_report_lines = &r.debug;
    // The vector pointer is set before the hook goes in and cleared after the old hook is back, so
    // the hook has a live target for the whole call.
    auto previous = nbx::platform::SetDebugOutputHook(ExceptionReportCapture);
    MachineProgram::Boxes().clear();
    (void)p.Call(label, args);
    nbx::platform::SetDebugOutputHook(previous);
    exception_report_lines = nullptr;
    if (!MachineProgram::Boxes().empty())
        r.box = MachineProgram::Boxes().back();
    return r;
}

int TraceLines(const Report& r) {
    int n = 0;
    // The text " ) at " closes an argument list, so it marks trace lines and skips the headline.
    for (const std::string& line : r.debug)
        n += line.find(" ) at ") != std::string::npos;
    return n;
}

TEST(ReportTrace, OneLevelGivesOneLine) {
    MachineProgram p(Chain(1));
    ASSERT_TRUE(p.Ok()) << p.error;
    const Report r = RunReported(p, "level0", {});
    EXPECT_EQ(TraceLines(r), 1);
    EXPECT_EQ(r.debug.at(0), "unhandle exception error\n");
    EXPECT_NE(r.box.find(u"例外エラーが発生しました (01000000:"), std::u16string::npos);
    EXPECT_NE(
        r.box.find(u"system call empty vector (Missing::Native)\n\ncall trace;\nlevel0(  ) at "),
        std::u16string::npos);
    EXPECT_EQ(p.Ctx().LoadRunMode(), u32{kRunFinished});
}

TEST(ReportTrace, TenLevelsGiveEightLinesAndDotsInTheBox) {
    MachineProgram p(Chain(10));
    ASSERT_TRUE(p.Ok()) << p.error;
    // Each level pushes r1 unchanged, so 5 shows up as the argument of level1 to level9.
    p.Ctx().r[1] = 5;
    const Report r = RunReported(p, "level0", {});
    EXPECT_EQ(TraceLines(r), 10);
    int inBox = 0;
    for (std::size_t at = 0; (at = r.box.find(u" ) at ", at)) != std::u16string::npos; ++at)
        ++inBox;
    // The box keeps the innermost eight, level9 down to level2, while debug output gets all ten.
    EXPECT_EQ(inBox, 8);
    EXPECT_NE(r.box.find(u"level9( 5 ) at "), std::u16string::npos);
    EXPECT_NE(r.box.find(u"level2( 5 ) at 01000000:"), std::u16string::npos);
    EXPECT_EQ(r.box.find(u"level1("), std::u16string::npos);
    EXPECT_NE(r.box.find(u"..."), std::u16string::npos);
}

TEST(ReportArguments, NumbersRealsAndObjects) {
    MachineProgram p("f: ret\n");
    const u64 object = p.NewBlock(16);
    StandardVM* vm = p.vm;
    EXPECT_EQ(FormatArgument(vm, 5), "5");
    EXPECT_EQ(FormatArgument(vm, ~u64{0}), "-1");
    EXPECT_EQ(FormatArgument(vm, ExceptionReportBits(1.5)), "1.5");
    EXPECT_EQ(FormatArgument(vm, object + 4), "0x07000000:00000004");
    // This is -2^31 as a signed 64-bit value, printed as a sign and a hexadecimal magnitude.
    EXPECT_EQ(FormatArgument(vm, 0xFFFFFFFF80000000ull), "-0x80000000");
    EXPECT_EQ(FormatArgument(vm, 2000000), "0x1E8480");
    const std::string dump = DumpObject(vm, "tp", object + 8);
    // The nested find locates the second newline, so just the first two lines are compared.
    EXPECT_EQ(dump.substr(0, dump.find('\n', dump.find('\n') + 1)),
              "tp=07000000:00000008\nObject #07000000 : SSystem::Buffer; 00000000-00000010");
    EXPECT_NE(dump.find("\ntp+00 : 00 00 00 00 00 00 00 00 ?? ?? ?? ?? ?? ?? ?? ??\n"),
              std::string::npos);
    EXPECT_EQ(DumpObject(vm, "tp", 5), "");
}

class TakingHandler : public ExceptionHandler {
public:
    bool HandleException(VirtualMachine*, Context*, const char16_t* message) override {
        taken.push_back(message);
        return true;
    }
    std::vector<std::u16string> taken;
};

TEST(ReportHandler, AHandlerTakesIt) {
    MachineProgram p(Chain(1));
    TakingHandler handler;
    p.vm->exceptionHandler = &handler;
    const Report r = RunReported(p, "level0", {});
    EXPECT_TRUE(r.box.empty());
    ASSERT_EQ(handler.taken.size(), 1u);
    EXPECT_EQ(handler.taken[0], u"system call empty vector (Missing::Native)");
    // The handler is destroyed before p, so the machine must let go of it first.
    p.vm->exceptionHandler = nullptr;
}

}  // namespace
}  // namespace exception_report_test
