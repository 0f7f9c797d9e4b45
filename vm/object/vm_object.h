// ULCZerova2::Object: the root of every native object a compiled script can
// hold. A script reaches it through its handle (heap id << 24 | index); the
// object answers the memory it lends to scripts, names its script class and
// takes part in the save, load and re-link passes the object heap drives:
//   saving:  PrepareSave over every object, then Save (or SaveState);
//   loading: Load (or LoadState) over every object, then AfterLoad, then
//            Resume.
#pragma once

#include "base/types.h"
#include "runtime/object/object.h"
#include "vm/processor/context_layout.h"

namespace SSystem {
class SFileInterface;
}

namespace ULCZerova2 {

using ULCZerova2Processor::Context;

class Object : public SSystem::SObject {
    NBX_DECLARE_CLASS()

public:
    Object() = default;
    ~Object() override = default;

    // The memory scripts may address: fills base, length and host of `info`
    // (whose handle the machine has set) and returns it; null for none.
    virtual MemoryBlockInfo* QueryMemoryBlock(MemoryBlockInfo* info);
    // A shadow area of the object's memory, or null.
    virtual void* GetShadowBuffer(int index);
    // The script class name ("SSystem::Buffer"); null for the root.
    virtual const char16_t* GetScriptClassName();
    // Called just before the machine deletes the object.
    virtual void OnRelease(VirtualMachine* vm, Context* context);
    [[nodiscard]] virtual NBXError PrepareSave(VirtualMachine* vm, Context* context);
    // Writes the object's record; 0 success. The base writes nothing.
    [[nodiscard]] virtual NBXError Save(SSystem::SFileInterface* stream, VirtualMachine* vm,
                                        Context* context);
    // A state snapshot; by default the same as Save.
    [[nodiscard]] virtual NBXError SaveState(SSystem::SFileInterface* stream, VirtualMachine* vm,
                                             Context* context);
    [[nodiscard]] virtual NBXError Load(SSystem::SFileInterface* stream, VirtualMachine* vm,
                                        Context* context);
    [[nodiscard]] virtual NBXError LoadState(SSystem::SFileInterface* stream, VirtualMachine* vm,
                                             Context* context);
    [[nodiscard]] virtual NBXError AfterLoad(VirtualMachine* vm, Context* context);
    [[nodiscard]] virtual NBXError Resume(VirtualMachine* vm, Context* context);

    // Heap id << 24 | index; 0 while the object is in no heap. Only the
    // object heap writes it.
    u32 handle = 0;
};

}  // namespace ULCZerova2
