/*
 * Lends the bytes of a script array buffer to the machine through a heap object and counts the
 * script pointers to it. Creating a pointer hands the mapper one buffer reference. A release finds
 * the mapper again from the pointer, lowers its count and, at zero, has the machine drop it.
 */
#include "script/compiler/runtime/pointer_mapper.h"

#include "script/builtins/memory/array_buffer.h"
#include "vm/object/virtual_machine.h"

NBX_IMPLEMENT_CLASS(Pellion::PLPointerMapper, ULCZerova2::Object);

namespace Pellion {

PLPointerMapper::PLPointerMapper(PLArrayBuffer* buffer, u32 offset, u32 length)
    : buffer_(buffer), offset_(offset), length_(length) {}

PLPointerMapper::~PLPointerMapper() {
    PLObject::Release(buffer_);
}

ULCZerova2::MemoryBlockInfo* PLPointerMapper::QueryMemoryBlock(ULCZerova2::MemoryBlockInfo* info) {
    if (!buffer_)
        return nullptr;
    u32 available = 0;
    u8* data = buffer_->WindowUpTo(offset_, length_, available);
    info->base = 0;
    info->length = data ? available : 0;
    info->host = data;
    return info;
}

u64 NewScriptPointer(ULCZerova2::VirtualMachine* vm, PLArrayBuffer* buffer, u32 offset,
                     u32 length) {
    if (!buffer || !vm) {
        // The caller's reference was handed over with the call, so it is given back even when no
        // mapper is made.
        PLObject::Release(buffer);
        return 0;
    }
    auto* mapper = new PLPointerMapper(buffer, offset, length);
    // Registering may move segment tables: the machine does it inside the
    // stop-the-world barrier.
    const u64 pointer = vm->NewReference(mapper, 0);
    // Without a registration the heap does not own the mapper; deleting it here also releases the
    // buffer through the destructor.
    if (!pointer)
        delete mapper;
    return pointer;
}

PLPointerMapper* FindPointerMapper(ULCZerova2::VirtualMachine* vm, u64 pointer) {
    if (!vm || !pointer)
        return nullptr;
    ULCZerova2::MachineLock hold(vm);
    // Pointer 0x0000000500000010 looks up handle 5; the offset 0x10 plays no part.
    ULCZerova2::Object* object = vm->GetObject(static_cast<u32>(pointer >> 32));
    return object ? static_cast<PLPointerMapper*>(object->DynamicCast(&PLPointerMapper::classInfo))
                  : nullptr;
}

void ReleaseScriptPointer(ULCZerova2Processor::Context* context, u64 pointer) {
    ULCZerova2::VirtualMachine* vm = context->machine;
    PLPointerMapper* mapper = FindPointerMapper(vm, pointer);
    // With two copies, the first release returns 1 and keeps the mapper; the second returns 0 and
    // removes it.
    if (mapper && mapper->ReleasePointer() == 0)
        vm->ReleaseReference(pointer, context);
}

}  // namespace Pellion
