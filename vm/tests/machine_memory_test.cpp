// Script memory: shared heap blocks up to the limit, own blocks above it,
// the size of a new block, reallocation in place and into an own block,
// releasing emptied blocks, the buffer descriptor, and what free releases.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "runtime/file/environment.h"
#include "vm/machine/heap_buffer.h"
#include "vm/machine/thread_object.h"
#include "vm/machine/vm_buffer_descriptor.h"
#include "vm/tests/support/machine_program.h"

namespace machine_memory_test {
namespace {

using namespace ULCZerova2;

class LimitVM : public StandardVM {
public:
    explicit LimitVM(u32 limit) : limit_(limit) {}
    u32 GetMaxHeapBlock() override { return limit_; }

private:
    u32 limit_;
};

HeapBufferObject* Shared(StandardVM& vm, u64 address) {
    Object* o = vm.GetObject(static_cast<u32>(address >> 32));
    return o ? static_cast<HeapBufferObject*>(o->DynamicCast(&HeapBufferObject::classInfo))
             : nullptr;
}

TEST(MachineMemory, TheLimitAndOneByteMore) {
    StandardVM vm;
    const u64 shared = vm.AllocateMemory(1024, 0);
    ASSERT_NE(Shared(vm, shared), nullptr);
    EXPECT_EQ(shared >> 56, 7u);
    EXPECT_EQ(Shared(vm, shared)->size, 61440u);
    const u64 own = vm.AllocateMemory(1025, 0);
    EXPECT_EQ(static_cast<u32>(own), 0u);
    EXPECT_EQ(Shared(vm, own), nullptr);
    ASSERT_NE(vm.MapPointer(own, 1025), nullptr);
    EXPECT_EQ(vm.MapPointer(own, 1026), nullptr);
    // Kind 2: the second pool and heap 8.
    EXPECT_EQ(vm.AllocateMemory(16, 2) >> 56, 8u);
    // Small allocations share the current block.
    const u64 next = vm.AllocateMemory(8, 0);
    EXPECT_EQ(next >> 32, shared >> 32);
}

// An environment that answers the machine's questions from fields: its
// sizes, its base folder and one file it knows.
class SizedEnvironment : public SSystem::SEnvironmentInterface {
public:
    SSystem::SFileInterface* OpenFile(const char16_t*, u32) override { return nullptr; }
    SSystem::SFileOpener* GetSaveDirectoryOpener() override { return nullptr; }
    u32 GetArchiveCount() override { return 0; }
    SSystem::SFileOpener* GetArchive(u32) override { return nullptr; }
    bool GetMachineSizes(MachineSizes& out) override {
        out = sizes;
        return true;
    }
    void MakeBasePath(SSystem::SString& out, const char16_t* relative) override {
        out = (std::u16string(u"C:\\game\\") + relative).c_str();
    }
    NBXError GetFileInfo(const char16_t* path, SSystem::SFileState& out) override {
        if (std::u16string(path) != u"known.bin")
            return NBX_FAILURE;
        out.size = 77;
        return NBX_SUCCESS;
    }
    MachineSizes sizes;
};

// An environment without settings: the machine keeps its own defaults.
class PlainEnvironment : public SizedEnvironment {
public:
    bool GetMachineSizes(MachineSizes&) override { return false; }
};

TEST(MachineMemory, TheEnvironmentSetsTheLimitAndTheSizes) {
    SizedEnvironment env;
    env.sizes = {2048, 8192, 16384};
    StandardVM vm;
    vm.SetEnvironment(&env);
    EXPECT_EQ(vm.GetDefaultStackSize(), 16384u);
    EXPECT_EQ(vm.GetDefaultHeapSize(), 8192u);
    const u64 shared = vm.AllocateMemory(2048, 0);
    ASSERT_NE(Shared(vm, shared), nullptr);
    EXPECT_EQ(Shared(vm, shared)->size, 8192u);
    EXPECT_EQ(static_cast<u32>(vm.AllocateMemory(2049, 0)), 0u);  // a block of its own
    EXPECT_EQ(Shared(vm, vm.AllocateMemory(2049, 0)), nullptr);
    // Base paths and file states come from the environment.
    SSystem::SString path;
    EXPECT_EQ(std::u16string(vm.MakeBasePath(path, u"data\\a.bin").GetText()),
              u"C:\\game\\data\\a.bin");
    SSystem::SFileState state{};
    ASSERT_EQ(vm.GetFileInfo(u"known.bin", state), 0);
    EXPECT_EQ(state.size, 77u);
    // An environment without settings: 1024, 61440 and 4096.
    PlainEnvironment plain;
    vm.SetEnvironment(&plain);
    EXPECT_EQ(vm.GetMaxHeapBlock(), 1024u);
    EXPECT_EQ(vm.GetDefaultHeapSize(), 61440u);
    EXPECT_EQ(vm.GetDefaultStackSize(), 4096u);
    // Without an environment: the same, and the path unchanged.
    vm.SetEnvironment(nullptr);
    EXPECT_EQ(std::u16string(vm.MakeBasePath(path, u"data\\a.bin").GetText()), u"data\\a.bin");
    EXPECT_EQ(vm.GetMaxHeapBlock(), 1024u);
    EXPECT_EQ(vm.GetDefaultHeapSize(), 61440u);
    EXPECT_EQ(vm.GetDefaultStackSize(), 4096u);
}

TEST(MachineMemory, ALargeFirstRequestSizesItsBlock) {
    LimitVM vm(65536);
    const u64 at = vm.AllocateMemory(61300, 0);
    ASSERT_NE(Shared(vm, at), nullptr);
    EXPECT_EQ(Shared(vm, at)->size, 61696u);
}

TEST(MachineMemory, ReallocationInPlaceIntoOwnBlocksAndFromNothing) {
    StandardVM vm;
    const u64 fresh = vm.ReallocateMemory(0, 40);
    EXPECT_NE(Shared(vm, fresh), nullptr);
    const u64 a = vm.AllocateMemory(16, 0);
    auto* bytes = static_cast<u8*>(vm.MapPointer(a, 16));
    for (u8 i = 0; i < 16; ++i)
        bytes[i] = static_cast<u8>(i + 1);
    const u64 grown = vm.ReallocateMemory(a, 32);
    EXPECT_EQ(grown >> 32, a >> 32);  // still in the shared block
    const u64 moved = vm.ReallocateMemory(grown, 4000);
    ASSERT_NE(moved, 0u);
    EXPECT_EQ(static_cast<u32>(moved), 0u);
    EXPECT_NE(moved >> 32, a >> 32);
    bytes = static_cast<u8*>(vm.MapPointer(moved, 4000));
    ASSERT_NE(bytes, nullptr);
    for (u8 i = 0; i < 16; ++i)
        EXPECT_EQ(bytes[i], i + 1);
    // An own block resizes in place, keeping its address.
    EXPECT_EQ(vm.ReallocateMemory(moved, 8000), moved);
    EXPECT_NE(vm.MapPointer(moved, 8000), nullptr);
    EXPECT_EQ(vm.ReallocateMemory(0x01000000ull << 32, 8), 0u);
}

TEST(MachineMemory, TheLastFreeReleasesTheBlock) {
    StandardVM vm;
    const u64 a = vm.AllocateMemory(16, 0);
    const u64 b = vm.AllocateMemory(16, 0);
    vm.FreeMemory(a, nullptr);
    EXPECT_NE(Shared(vm, b), nullptr);
    vm.FreeMemory(b, nullptr);
    EXPECT_EQ(Shared(vm, b), nullptr);
    // The pool drops the released handle and makes a new block.
    EXPECT_NE(Shared(vm, vm.AllocateMemory(16, 0)), nullptr);
}

TEST(MachineMemory, FreeReleasesOnlyMemoryBlocks) {
    StandardVM vm;
    auto* thread = new ThreadObject;
    const u64 t = vm.NewReference(thread, 1);
    vm.FreeMemory(t, nullptr);
    EXPECT_EQ(vm.GetObject(static_cast<u32>(t >> 32)), thread);
    const u64 own = vm.AllocateMemory(5000, 0);
    vm.FreeMemory(own, nullptr);
    EXPECT_EQ(vm.GetObject(static_cast<u32>(own >> 32)), nullptr);
}

TEST(MachineMemory, BufferDescriptorReallocates) {
    StandardVM vm;
    VMBufferDescriptor d = {};
    auto* p = static_cast<char16_t*>(d.Reallocate(6, 2, &vm));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(d.length, 6u);
    EXPECT_EQ(d.capacity, 6u);
    std::memcpy(p, u"hello", 12);
    const u64 first = d.address;
    p = static_cast<char16_t*>(d.Reallocate(3000, 2, &vm));
    ASSERT_NE(p, nullptr);
    EXPECT_NE(d.address, first);
    EXPECT_EQ(std::u16string(p), u"hello");
    EXPECT_EQ(d.Reallocate(0x80000000u, 4, &vm), nullptr);
}

}  // namespace
}  // namespace machine_memory_test
