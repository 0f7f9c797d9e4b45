// The class objects of the scalar values: Number, float and double
// (PLNumberClass), Integer, byte, short, char, int and long (PLIntegerClass,
// each with its integer type) and boolean (PLBooleanClass).
#pragma once

#include "script/class/class.h"

namespace Pellion {

// Declares three class objects with one contract: each builds a value from constructor arguments,
// makes a fresh variable, says whether a value can be assigned under a given mode, and converts it
// under the same mode. The number and integer classes also declare script members, while the
// boolean class keeps the base behaviour there. One integer class serves several script types,
// told apart by the integer type handed to its constructor.
class PLNumberClass : public PLClass {
    PL_DECLARE_CLASS()

public:
    PLNumberClass(PLClass* classOfClasses, PLName name) : PLClass(classOfClasses, name) {}

    void DeclareMembers(PLContext* ctx) override;
    PLObject* Construct(PLContext* ctx, PLObject* arguments) override;
    PLObject* NewVariable(PLContext* ctx) override;
    bool CanAssign(PLObject* value, u32 mode) override;
    PLObject* ConvertValue(PLContext* ctx, PLObject* value, u32 mode) override;
};

class PLIntegerClass : public PLClass {
    PL_DECLARE_CLASS()

public:
    PLIntegerClass(PLClass* classOfClasses, PLName name, u32 integerType)
        : PLClass(classOfClasses, name), integerType_(integerType) {}

    u32 GetIntegerType() const { return integerType_; }

    void DeclareMembers(PLContext* ctx) override;
    PLObject* Construct(PLContext* ctx, PLObject* arguments) override;
    PLObject* NewVariable(PLContext* ctx) override;
    bool CanAssign(PLObject* value, u32 mode) override;
    PLObject* ConvertValue(PLContext* ctx, PLObject* value, u32 mode) override;

private:
    // Given at construction; together with the name it is what distinguishes one instance of this
    // class from another.
    u32 integerType_;
};

class PLBooleanClass : public PLClass {
    PL_DECLARE_CLASS()

public:
    PLBooleanClass(PLClass* classOfClasses, PLName name) : PLClass(classOfClasses, name) {}

    PLObject* Construct(PLContext* ctx, PLObject* arguments) override;
    PLObject* NewVariable(PLContext* ctx) override;
    bool CanAssign(PLObject* value, u32 mode) override;
    PLObject* ConvertValue(PLContext* ctx, PLObject* value, u32 mode) override;
};

}  // namespace Pellion
