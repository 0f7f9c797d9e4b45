// The runner: initialiser then main on a thread object, main's result, and
// an unhandled exception's report.
#include <gtest/gtest.h>

#include "vm/tests/support/program.h"
#include "vm/tools/assembler.h"
#include "vm/tools/module_runner.h"
#include "vm/tools/module_writer.h"

namespace {

using namespace ULCZerova2;

std::unique_ptr<ExecutableModule> Module(const char* source) {
    const Tools::Assembly a = Tools::Assemble(source);
    EXPECT_TRUE(a.Ok()) << a.ErrorText();
    return Testing::LoadModuleBytes(Tools::ModuleBytes(a.image));
}

TEST(ModuleRunner, InitialiserThenMain) {
    auto module = Module(
        ".init init\n.main main\n"
        "init: move r1,@global:word\n store.64 [r1],#one\n ret\n"
        "main: move r1,@global:word\n load.64 acc,[r1]\n ret\n"
        ".section global\nword: .u64 0\n");
    ASSERT_NE(module, nullptr);
    const Tools::RunResult run = Tools::RunModule(*module);
    EXPECT_TRUE(run.ran);
    EXPECT_EQ(run.result, 1u);
    EXPECT_EQ(run.messages, "");
}

TEST(ModuleRunner, AnExceptionIsReported) {
    auto module =
        Module(".main main\n.function main\nmain: syscall No::Such\n ret\n.endfunction\n");
    ASSERT_NE(module, nullptr);
    const Tools::RunResult run = Tools::RunModule(*module);
    EXPECT_TRUE(run.ran);
    EXPECT_NE(run.messages.find("system call empty vector (No::Such)"), std::string::npos);
    EXPECT_NE(run.messages.find("call trace;\nmain(  ) at 01000000:"), std::string::npos);
}

}  // namespace
