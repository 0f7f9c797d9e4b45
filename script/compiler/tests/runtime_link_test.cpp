// The natives of compiled code take raw host addresses: only modules made
// in this process reach them, whether by import or by a raw native number.
#include <gtest/gtest.h>

#include <string>

#include "script/compiler/tests/support/runtime_module.h"
#include "script/compiler/tests/support/runtime_world.h"
#include "vm/machine/thread_object.h"

namespace {

using runtime_test::AssembleInProcess;
using runtime_test::RuntimeWorld;

const std::u16string kRefused = ULCZerova2::kRefusedNativeImportMessage;

TEST(RuntimeLink, AModuleFromAFileThatImportsANativeOfCompiledCodeIsRefused) {
    ULCZerova2::Testing::MachineProgram file("f: syscall __npl_is_exception\n ret\n");
    EXPECT_EQ(file.error, "an initialiser failed: " + runtime_test::Utf8(kRefused.c_str()));
    EXPECT_EQ(file.module->moduleNumber, -1);
    EXPECT_EQ(file.module->FindRefusedNativeImport(), std::u16string(u"__npl_is_exception"));
    for (ULCZerova2::ExecutableModule* m : file.vm->modules)
        EXPECT_EQ(m, nullptr);
    // Other natives stay open to it.
    ULCZerova2::Testing::MachineProgram plain(
        "f: syscall SSystem::Thread::GetCurrentThread\n ret\n");
    EXPECT_TRUE(plain.Ok()) << plain.error;
}

TEST(RuntimeLink, AModuleMadeInProcessBindsThemAndAFileModuleCannotBorrowTheNumber) {
    // The in-process module comes first: its import takes native number 0.
    RuntimeWorld w("g: ret\n");
    runtime_test::AssembledModule made = AssembleInProcess("f: syscall __npl_is_exception\n ret\n");
    ASSERT_TRUE(made.error.empty()) << made.error;
    EXPECT_EQ(made.module->FindRefusedNativeImport(), nullptr);
    ULCZerova2::StandardVM& vm = *w.program.vm;
    ASSERT_EQ(vm.AddModuleWith(vm.GetAuxContext(), made.module.get(), -1), nullptr);
    auto& thread = w.program.Thread();
    const u64 f = made.Address("f");
    thread.context.r[0] = 5;
    ASSERT_EQ(thread.Call(static_cast<u32>(f), static_cast<u32>(f >> 32), nullptr, 0), nullptr);
    EXPECT_EQ(thread.context.r[0], 0u);  // no exception pending

    // A module from a file names number 0 without importing it.
    ULCZerova2::Testing::MachineProgram raw("h: syscall 0\n ret\n", &vm);
    ASSERT_TRUE(raw.Ok()) << raw.error;
    const char16_t* m = raw.Call("h");
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(std::u16string(m), kRefused);
    vm.RemoveModule(made.module.get());
}

}  // namespace
