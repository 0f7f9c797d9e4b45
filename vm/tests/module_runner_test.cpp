// The runner: initialiser then main on a thread object, main's result, and
// an unhandled exception's report.
#include <gtest/gtest.h>

#include "vm/tests/support/program.h"
#include "vm/tools/assembler.h"
#include "vm/tools/module_runner.h"
#include "vm/tools/module_writer.h"

namespace module_runner_test {
namespace {

using namespace ULCZerova2;

// An assembly error is noted but does not stop here, because a function that returns a value
// cannot use ASSERT. Callers check the pointer, which is null when the loader refuses the bytes.
std::unique_ptr<ExecutableModule> Module(const char* source) {
    const Tools::Assembly a = Tools::Assemble(source);
    EXPECT_TRUE(a.Ok()) << a.ErrorText();
    return Testing::LoadModuleBytes(Tools::ModuleBytes(a.image));
}

TEST(ModuleRunner, InitialiserThenMain) {
    // The global word starts at zero and main returns what it finds there, so the result 1 proves
    // that the initialiser ran first and on the same memory.
    auto module = Module(
        ".init init\n.main main\n"
        "init: move r1,@global:word\n store.64 [r1],#one\n ret\n"
        "main: move r1,@global:word\n load.64 acc,[r1]\n ret\n"
        ".section global\nword: .u64 0\n");
    ASSERT_NE(module, nullptr);
    const Tools::RunResult run = Tools::RunModule(*module);
    EXPECT_TRUE(run.ran);
    EXPECT_FALSE(run.raised);
    EXPECT_EQ(run.result, 1u);
    EXPECT_EQ(run.ExitValue(), 1u);
    EXPECT_EQ(run.messages, "");
}

TEST(ModuleRunner, AnInitialiserThatRaisesStopsBeforeMain) {
    // The two sources differ only in the directive that names the initialiser. Byte 0xFD is no
    // valid instruction, so either one raises at its first step.
    for (const char* source : {".initfunc bad\nbad: .byte 0xFD\n ret\n.main main\nmain: ret\n",
                               ".init bad\nbad: .byte 0xFD\n ret\n.main main\nmain: ret\n"}) {
        SCOPED_TRACE(source);
        auto module = Module(source);
        ASSERT_NE(module, nullptr);
        const Tools::RunResult run = Tools::RunModule(*module);
        EXPECT_TRUE(run.initialiserRaised);
        EXPECT_FALSE(run.ran);
        EXPECT_NE(run.messages.find("不正な命令が実行されました"), std::string::npos);
    }
}

TEST(ModuleRunner, AnExceptionIsReported) {
    // The .function and .endfunction pair records the name and extent of main, which lets the call
    // trace below print it.
    auto module = Module(
        ".main main\n.function main\nmain: move acc,0x77\n syscall No::Such\n ret\n"
        ".endfunction\n");
    ASSERT_NE(module, nullptr);
    const Tools::RunResult run = Tools::RunModule(*module);
    EXPECT_TRUE(run.ran);
    EXPECT_TRUE(run.raised);
    EXPECT_FALSE(run.initialiserRaised);
    // r0 where main raised, and the exit value apart from it.
    EXPECT_EQ(run.result, 0x77u);
    // After an exception the exit value is 1 whatever r0 holds, here 0x77; after a normal run it
    // was main's own result.
    EXPECT_EQ(run.ExitValue(), 1u);
    EXPECT_NE(run.messages.find("system call empty vector (No::Such)"), std::string::npos);
    EXPECT_NE(run.messages.find("call trace;\nmain(  ) at 01000000:"), std::string::npos);
}

}  // namespace
}  // namespace module_runner_test
