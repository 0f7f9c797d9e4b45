// The exported factories of the buffer and reference script classes. A
// factory takes the calling context and the class index (neither is read
// here), builds one object in its default state on the library heap and
// returns it unregistered, or null when memory runs out.
#pragma once

#include "base/platform/export.h"
#include "base/types.h"
#include "vm/object/vm_object.h"

extern "C" {

NBX_EXPORT ULCZerova2::Object* ulc_new_object_SSystem_Buffer(ULCZerova2Processor::Context* context,
                                                             u32 classIndex);
NBX_EXPORT ULCZerova2::Object* ulc_new_object_SSystem_DualBuffer(
    ULCZerova2Processor::Context* context, u32 classIndex);
NBX_EXPORT ULCZerova2::Object* ulc_new_object_SSystem_Reference(
    ULCZerova2Processor::Context* context, u32 classIndex);

}  // extern "C"

namespace ULCZerova2 {

// The signature every ulc_new_object_ factory has.
using ObjectFactory = Object* (*)(ULCZerova2Processor::Context* context, u32 classIndex);

}  // namespace ULCZerova2
