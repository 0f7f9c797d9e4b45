/*
 * Makes a script object stand in for its target by answering for itself first and passing the rest
 * on. Each forwarding call holds a ForwardStep on the stack, and the steps share a per-thread
 * depth counter that breaks circles. Saving stores a handle rather than the target. Loading is
 * split in two: Load keeps the handle, and AfterLoad turns it into an attachment once the heap's
 * objects exist.
 */
#include "vm/object/reference_object.h"

#include "vm/object/stream_io.h"
#include "vm/object/virtual_machine.h"

const NBXClassInfo ULCZerova2::ReferenceObject::classInfo = {"ULCZerova2::ReferenceObject",
                                                             &ULCZerova2::Object::classInfo,
                                                             &SSystem::SSyncReference::classInfo};

namespace ULCZerova2 {

namespace {

// References may point at references, even in a circle: forwarding stops
// after this many steps and answers as if there were no target.
constexpr int kMaxForwardDepth = 64;
// Per thread, so calls running on other threads do not use up this chain's steps.
thread_local int forwardDepth = 0;

class ForwardStep {
public:
    // Depths 0 to 63 are allowed and the next is refused. The counter rises even on refusal,
    // because the destructor lowers it unconditionally, also when an exception unwinds the call.
    ForwardStep() : allowed_(forwardDepth < kMaxForwardDepth) { ++forwardDepth; }
    ~ForwardStep() { --forwardDepth; }
    ForwardStep(const ForwardStep&) = delete;
    ForwardStep& operator=(const ForwardStep&) = delete;
    bool Allowed() const { return allowed_; }

private:
    bool allowed_;
};

bool OnObjectLine(const NBXClassInfo* record) {
    return record == &ReferenceObject::classInfo || nbxRecordIsKindOf(&Object::classInfo, record);
}

}  // namespace

Object* ReferenceObject::GetTargetObject() const {
    ForwardStep step;
    if (!step.Allowed())
        return nullptr;
    return SSystem::DynamicCast<Object>(GetTarget());
}

bool ReferenceObject::IsKindOf(const NBXClassInfo* record) const {
    if (nbxRecordIsKindOf(&classInfo, record))
        return true;
    ForwardStep step;
    SSystem::SObject* target = GetTarget();
    if (!step.Allowed() || !target)
        return false;
    try {
        return target->IsKindOf(record);
    } catch (...) {
        return false;
    }
}

// Casting to Object yields the reference itself, never the target. A Buffer record gets past both
// own tests, so the pointer returned then lies inside the target and is only good while that
// lives.
void* ReferenceObject::DynamicCast(const NBXClassInfo* record) {
    if (OnObjectLine(record))
        return static_cast<Object*>(this);
    if (nbxRecordIsKindOf(&SSystem::SSyncReference::classInfo, record))
        return static_cast<SSystem::SSyncReference*>(this);
    ForwardStep step;
    SSystem::SObject* target = GetTarget();
    if (!step.Allowed() || !target)
        return nullptr;
    try {
        return target->DynamicCast(record);
    } catch (...) {
        return nullptr;
    }
}

MemoryBlockInfo* ReferenceObject::QueryMemoryBlock(MemoryBlockInfo* info) {
    ForwardStep step;
    // GetTargetObject takes a second step for its own duration, so in a circle the 64th nested
    // call gets null and ends the chain.
    Object* target = step.Allowed() ? GetTargetObject() : nullptr;
    return target ? target->QueryMemoryBlock(info) : nullptr;
}

void* ReferenceObject::GetShadowBuffer(int index) {
    ForwardStep step;
    Object* target = step.Allowed() ? GetTargetObject() : nullptr;
    return target ? target->GetShadowBuffer(index) : nullptr;
}

const char16_t* ReferenceObject::GetScriptClassName() {
    return u"SSystem::Reference";
}

// A target that is not an Object counts as nothing to prepare here, though Save will refuse it.
NBXError ReferenceObject::PrepareSave(VirtualMachine* vm, Context* context) {
    ForwardStep step;
    Object* target = step.Allowed() ? GetTargetObject() : nullptr;
    if (!target)
        return 0;
    if (const char16_t* name = target->GetScriptClassName(); name && vm)
        vm->GetObjectImport(name);
    return target->PrepareSave(vm, context);
}

NBXError ReferenceObject::Save(SSystem::SFileInterface* stream, VirtualMachine*, Context*) {
    u32 targetHandle = 0;
    if (GetTarget()) {
        Object* target = GetTargetObject();
        // Zero already means no target, so a target without a handle must fail instead of being
        // saved as 0.
        if (!target || target->handle == 0)
            return 1;
        targetHandle = target->handle;
    }
    return WriteU32(stream, targetHandle) ? 0 : 1;
}

// The target may not have been created yet, so nothing is looked up here.
NBXError ReferenceObject::Load(SSystem::SFileInterface* stream, VirtualMachine*, Context*) {
    return ReadU32(stream, pendingHandle) ? 0 : 1;
}

NBXError ReferenceObject::AfterLoad(VirtualMachine* vm, Context*) {
    if (pendingHandle == 0 || !vm)
        return 0;
    // A handle that finds no object is not an error: nothing is attached and the load still
    // succeeds.
    if (Object* target = vm->GetObject(pendingHandle))
        Attach(target);
    return 0;
}

}  // namespace ULCZerova2
