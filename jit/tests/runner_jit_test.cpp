// A program started on a machine with the native compiler installed: its
// marked function runs as compiled code and gives the interpreter's result.
#include <gtest/gtest.h>

#include "jit/jit_driver.h"
#include "vm/module/executable_module.h"
#include "vm/tests/support/program.h"
#include "vm/tools/assembler.h"
#include "vm/tools/module_runner.h"
#include "vm/tools/module_writer.h"

namespace runner_jit_test {
namespace {

using namespace ULCZerova2;

// main sums 1..1000 in a loop; the loop's entry is patched when compiled.
constexpr const char* kRunnerJitSource =
    ".main main\n.function main, 0x20\n"
    "main: move r1,#zero\n move acc,#zero\n move r3,1000\n"
    "loop: add r1,#one\n add acc,r1\n move r2,r1\n cmp.lt r2,r3\n cjump r2,loop\n ret\n"
    ".endfunction\n";

struct Outcome {
    Tools::RunResult result;
    bool compiled = false;
};

Outcome RunWith(ULCZerova2JIT::JitMode mode) {
    const Tools::Assembly a = Tools::Assemble(kRunnerJitSource);
    EXPECT_TRUE(a.Ok()) << a.ErrorText();
    auto module = Testing::LoadModuleBytes(Tools::ModuleBytes(a.image));
    if (!module)
        return {};
    ULCZerova2JIT::InstallNativeCompiler();
    ULCZerova2JIT::SetJitMode(mode);
    Outcome run;
    run.result = Tools::RunModule(*module, ULCZerova2JIT::kFeatureSSE2);
    run.compiled = module->codeImage.nativeCodeArena != nullptr;
    ULCZerova2JIT::SetJitMode(ULCZerova2JIT::JitMode::kAuto);
    SetNativeCompiler(nullptr);
    return run;
}

TEST(JitRunner, MarkedFunctionsRunCompiledWithTheInterpretersResult) {
    for (ULCZerova2JIT::JitMode mode : {ULCZerova2JIT::JitMode::kOff, ULCZerova2JIT::JitMode::kAuto,
                                        ULCZerova2JIT::JitMode::kGeneric}) {
        const Outcome run = RunWith(mode);
        EXPECT_TRUE(run.result.ran);
        EXPECT_EQ(run.result.result, 500500u);
        EXPECT_EQ(run.result.messages, "");
        EXPECT_EQ(run.compiled, mode != ULCZerova2JIT::JitMode::kOff);
    }
}

}  // namespace
}  // namespace runner_jit_test
