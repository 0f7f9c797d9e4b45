// `this` of a method native: the object of the handle in the high half of
// argument 0, found under the machine's lock and cast to the native's class.
#pragma once

#include "vm/object/virtual_machine.h"

namespace ULCZerova2 {

template <class T>
T* ThisObject(Context* context, u64 reference) {
    VirtualMachine* vm = context ? context->machine : nullptr;
    if (!vm)
        return nullptr;
    MachineLock hold(vm);
    Object* object = vm->GetObject(static_cast<u32>(reference >> 32));
    return object ? static_cast<T*>(object->DynamicCast(&T::classInfo)) : nullptr;
}

}  // namespace ULCZerova2
