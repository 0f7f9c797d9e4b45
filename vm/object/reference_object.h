// "SSystem::Reference": a script object that refers to another engine
// object. It passes every type test and cast of its target, lends the
// target's memory, and saves the target's handle, re-attaching to the
// object of that handle after a load.
#pragma once

#include "runtime/object/reference.h"
#include "vm/object/buffer_object.h"
#include "vm/object/vm_object.h"

namespace ULCZerova2 {

class ReferenceObject : public Object, public SSystem::SSyncReference {
public:
    static const NBXClassInfo classInfo;
    const NBXClassInfo* GetClassInfo() const override { return &classInfo; }
    const char* GetClassName() const override { return classInfo.className; }
    // Own records, then SSyncReference's, then the target's answer.
    bool IsKindOf(const NBXClassInfo* record) const override;
    void* DynamicCast(const NBXClassInfo* record) override;
    ULC_OBJECT_HEAP_OPERATORS()

    ReferenceObject() = default;
    ~ReferenceObject() override = default;

    // Both SObject bases declare the hook; neither acts on it.
    void OnLastReferenceReleased() override {}

    // Forwarded to the target when it is an Object.
    MemoryBlockInfo* QueryMemoryBlock(MemoryBlockInfo* info) override;
    void* GetShadowBuffer(int index) override;
    const char16_t* GetScriptClassName() override;
    // Registers the target's class with the machine, then forwards.
    [[nodiscard]] NBXError PrepareSave(VirtualMachine* vm, Context* context) override;
    // One u32: the target's handle, 0 without a target. Fails (writing
    // nothing) when the target lives in no heap.
    [[nodiscard]] NBXError Save(SSystem::SFileInterface* stream, VirtualMachine* vm,
                                Context* context) override;
    // Reads the handle into pendingHandle.
    [[nodiscard]] NBXError Load(SSystem::SFileInterface* stream, VirtualMachine* vm,
                                Context* context) override;
    // Attaches to the object of pendingHandle when there is one.
    [[nodiscard]] NBXError AfterLoad(VirtualMachine* vm, Context* context) override;

    // The target as a machine object, or null.
    Object* GetTargetObject() const;

    u32 pendingHandle = 0;
};

}  // namespace ULCZerova2
