/*
 * Builds each script object with a noexcept operator new, so a failed allocation skips the
 * constructor and hands the null straight to the caller.
 */
#include "vm/object/object_factories.h"

#include "vm/object/buffer_object.h"
#include "vm/object/reference_object.h"

extern "C" {

ULCZerova2::Object* ulc_new_object_SSystem_Buffer(ULCZerova2Processor::Context*, u32) {
    return new ULCZerova2::BufferObject;
}

ULCZerova2::Object* ulc_new_object_SSystem_DualBuffer(ULCZerova2Processor::Context*, u32) {
    return new ULCZerova2::DualBufferObject;
}

ULCZerova2::Object* ulc_new_object_SSystem_Reference(ULCZerova2Processor::Context*, u32) {
    return new ULCZerova2::ReferenceObject;
}

}  // extern "C"
