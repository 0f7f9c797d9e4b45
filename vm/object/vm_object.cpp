/*
 * Gives script objects neutral defaults: no memory, no shadow buffer, no class name, and save and
 * load passes that succeed without touching the stream. A subclass overrides just the steps it
 * takes part in.
 */
#include "vm/object/vm_object.h"

NBX_IMPLEMENT_CLASS(ULCZerova2::Object, SSystem::SObject);

namespace ULCZerova2 {

MemoryBlockInfo* Object::QueryMemoryBlock(MemoryBlockInfo*) {
    return nullptr;
}

void* Object::GetShadowBuffer(int) {
    return nullptr;
}

const char16_t* Object::GetScriptClassName() {
    return nullptr;
}

void Object::OnRelease(VirtualMachine*, Context*) {}

NBXError Object::PrepareSave(VirtualMachine*, Context*) {
    return 0;
}

NBXError Object::Save(SSystem::SFileInterface*, VirtualMachine*, Context*) {
    return 0;
}

// Goes through the virtual Save, so a subclass that overrides Save alone gets the same record in a
// snapshot; LoadState mirrors this with Load.
NBXError Object::SaveState(SSystem::SFileInterface* stream, VirtualMachine* vm, Context* context) {
    return Save(stream, vm, context);
}

NBXError Object::Load(SSystem::SFileInterface*, VirtualMachine*, Context*) {
    return 0;
}

NBXError Object::LoadState(SSystem::SFileInterface* stream, VirtualMachine* vm, Context* context) {
    return Load(stream, vm, context);
}

NBXError Object::AfterLoad(VirtualMachine*, Context*) {
    return 0;
}

NBXError Object::Resume(VirtualMachine*, Context*) {
    return 0;
}

}  // namespace ULCZerova2
