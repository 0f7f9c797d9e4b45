// The array classes: PLGenericArrayClass ("T[]", made on demand by the
// script machine, super class Array) and PLArrayClass ("Array") with the
// list members length, clear, indexOf, add, remove, push, pop, shift and
// unshift.
#pragma once

#include "script/class/class.h"

namespace Pellion {

class PLGenericArrayClass : public PLClass {
    PL_DECLARE_CLASS()

public:
    // Holds one reference to the element class.
    PLGenericArrayClass(PLClass* classOfClasses, PLName name, PLClass* elementClass);
    ~PLGenericArrayClass() override;

    PLClass* GetElementClass() const { return elementClass_; }
    bool IsArrayClass() const override { return true; }

    PLObject* Construct(PLContext* ctx, PLObject* arguments) override;
    bool CanAssign(PLObject* value, u32 mode) override;
    PLObject* ConvertValue(PLContext* ctx, PLObject* value, u32 mode) override;

protected:
    PLClass* elementClass_;
};

class PLArrayClass : public PLGenericArrayClass {
    PL_DECLARE_CLASS()

public:
    PLArrayClass(PLClass* classOfClasses, PLName name)
        : PLGenericArrayClass(classOfClasses, name, nullptr) {}

    void DeclareMembers(PLContext* ctx) override;
    // Declares indexOf .. unshift with the element type's name.
    virtual void DeclareElementMembers(PLContext* ctx);
};

// A generic array class also declares its element members: it is made from
// the array class's declarations with the element class's name.
void DeclareArrayElementMembers(PLClass* cls, PLContext* ctx, PLClass* elementClass);

}  // namespace Pellion
