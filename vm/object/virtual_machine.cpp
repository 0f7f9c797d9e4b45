/*
 * Turns script addresses into host memory and supplies the machine's default hooks. MapPointer
 * splits an address into handle and offset, then asks QueryObjectMemory, which finds the object
 * through GetObject and lets it describe its own block. The module and thread notifications do
 * nothing until a subclass overrides them.
 */
#include "vm/object/virtual_machine.h"

#include "runtime/file/environment.h"

NBX_IMPLEMENT_CLASS(ULCZerova2::VirtualMachine, ULCZerova2::Object);

namespace ULCZerova2 {

SSystem::SEnvironmentInterface* VirtualMachine::GetEnvironment() {
    return SSystem::GetCurrentEnvironment();
}

MemoryBlockInfo* VirtualMachine::QueryObjectMemory(MemoryBlockInfo* info, u32 handle) {
    Object* object = GetObject(handle);
    if (!object)
        return nullptr;
    info->handle = handle;
    return object->QueryMemoryBlock(info);
}

u32 VirtualMachine::OnTrap(Context* context, u32 flags) {
    context->ClearState(ULCZerova2Processor::kStateTrap);
    // The result comes from the caller's snapshot, so a bit another thread raises meanwhile stays
    // in the state word but is absent here.
    return flags & ~u32{ULCZerova2Processor::kStateTrap};
}

void VirtualMachine::OnModuleAdded(int, ExecutableModule*) {}
void VirtualMachine::OnModuleRemoved(int, ExecutableModule*) {}
void VirtualMachine::OnThreadAttached(ThreadObject*) {}
void VirtualMachine::OnThreadDetached(ThreadObject*) {}

void* VirtualMachine::MapPointer(u64 address, u32 bytes) {
    const u32 offset = static_cast<u32>(address);
    // Held from the lookup through the range check, as QueryObjectMemory takes no lock itself.
    MachineLock hold(this);
    MemoryBlockInfo info = {};
    if (!QueryObjectMemory(&info, static_cast<u32>(address >> 32)) || !info.host)
        return nullptr;
    if (!BlockHolds(info, offset, bytes))
        return nullptr;
    return info.host + (offset - info.base);
}

}  // namespace ULCZerova2
