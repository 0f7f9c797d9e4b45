// The class objects of raw memory: ArrayBuffer (sizing constructor,
// length, memset, memmove) and the nine typed pointer classes Uint8Pointer
// .. Float64Pointer (constructors, getBuffer, getOffset, getBytes, length).
#pragma once

#include "script/class/class.h"

namespace Pellion {

class PLArrayBufferClass : public PLClass {
    PL_DECLARE_CLASS()

public:
    PLArrayBufferClass(PLClass* classOfClasses, PLName name) : PLClass(classOfClasses, name) {}

    void DeclareMembers(PLContext* ctx) override;
};

class PLTypedArrayPointerClass : public PLClass {
    PL_DECLARE_CLASS()

public:
    PLTypedArrayPointerClass(PLClass* classOfClasses, PLName name, u32 elementType)
        : PLClass(classOfClasses, name), elementType_(elementType) {}

    u32 GetElementType() const { return elementType_; }
    virtual u32 GetElementSize() const;
    virtual u32 GetElementAlignment() const;

    // Super class Object for Uint8Pointer, Uint8Pointer for the others.
    void Initialize(PLContext* ctx) override;
    void DeclareMembers(PLContext* ctx) override;
    // A typed variable is a null pointer of this class.
    PLObject* NewVariable(PLContext* ctx) override;

protected:
    u32 elementType_;
};

// The names of the nine pointer classes by element type.
const char16_t* TypedPointerClassName(u32 elementType);

}  // namespace Pellion
