// What the host joins: a standard machine on the program's environment
// (the settings' block limit, heap and stack sizes and base folder reach the
// machine through the runtime's environment interface), and the update
// check's package conditions evaluated by the script language once an
// environment machine exists.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "environment/core/environment.h"
#include "environment/tests/support/versions_text.h"
#include "environment/update/version_condition.h"
#include "host/environment_vm.h"
#include "vm/machine/heap_buffer.h"
#include "vm/machine/standard_vm.h"

namespace host_wiring_test {
namespace {

using namespace ULCZerova2;

HeapBufferObject* Shared(StandardVM& vm, u64 address) {
    Object* o = vm.GetObject(static_cast<u32>(address >> 32));
    return o ? static_cast<HeapBufferObject*>(o->DynamicCast(&HeapBufferObject::classInfo))
             : nullptr;
}

TEST(MachineOnEnvironment, TheEnvironmentSetsTheLimitAndTheSizes) {
    SSystem::SEnvironment env;
    env.SetMaxHeapBlock(2048);
    env.SetHeapSize(8192);
    env.SetInitStackSize(16384);
    StandardVM vm;
    vm.SetEnvironment(&env);
    EXPECT_EQ(vm.GetDefaultStackSize(), 16384u);
    const u64 shared = vm.AllocateMemory(2048, 0);
    ASSERT_NE(Shared(vm, shared), nullptr);
    EXPECT_EQ(Shared(vm, shared)->size, 8192u);
    EXPECT_EQ(static_cast<u32>(vm.AllocateMemory(2049, 0)), 0u);  // a block of its own
    EXPECT_EQ(Shared(vm, vm.AllocateMemory(2049, 0)), nullptr);
    // Base paths come from the environment's base folder.
    env.SetBaseFolder(u"C:\\game");
    SSystem::SString path;
    EXPECT_EQ(std::u16string(vm.MakeBasePath(path, u"data\\a.bin").GetText()),
              u"C:\\game\\data\\a.bin");
    // Without an environment: 1024, 61440 and 4096, and the path unchanged.
    vm.SetEnvironment(nullptr);
    EXPECT_EQ(std::u16string(vm.MakeBasePath(path, u"data\\a.bin").GetText()), u"data\\a.bin");
    EXPECT_EQ(vm.GetMaxHeapBlock(), 1024u);
    EXPECT_EQ(vm.GetDefaultHeapSize(), 61440u);
    EXPECT_EQ(vm.GetDefaultStackSize(), 4096u);
}

TEST(HostedConditions, TheEnvironmentMachineInstallsTheScriptEvaluator) {
    ZerovaGL::SetVersionConditionEvaluator(nullptr);
    const std::string document =
        "<versions><package display_name=\"loop\" condition=\"(function() { while (true) {} "
        "})()\"/><package display_name=\"below\" condition=\"version &lt; 5 "
        "&amp;&amp; &quot;a&quot; + 1 == &quot;a1&quot;\"/></versions>";
    EXPECT_TRUE(environment_test::Applying(document, 3).empty());
    {
        EnvironmentVM machine;
        EXPECT_EQ(environment_test::Applying(document, 3), std::vector<std::u16string>{u"below"});
        EXPECT_TRUE(environment_test::Applying(document, 5).empty());
    }
    ZerovaGL::SetVersionConditionEvaluator(nullptr);
}

}  // namespace
}  // namespace host_wiring_test
