// The root classes every other class stands on: Object, HashMap and its
// typed variants HashMap<T>, Class, var, Function and the function types
// Function<...>.
#pragma once

#include "script/class/class.h"

namespace Pellion {

// "Object": finalize, equals, toString, getClass, notify, notifyAll, wait.
class PLGenricObjectClass : public PLClass {
    PL_DECLARE_CLASS()

public:
    using PLClass::PLClass;
    void DeclareMembers(PLContext* ctx) override;
};

// "HashMap": instances are dynamic objects whose members are the entries.
class PLDynamicObjectClass : public PLClass {
    PL_DECLARE_CLASS()

public:
    using PLClass::PLClass;
    void DeclareMembers(PLContext* ctx) override;
};

// "HashMap<T>": a map whose values are converted to T.
class PLGenericHashMapClass : public PLDynamicObjectClass {
    PL_DECLARE_CLASS()

public:
    // Holds one reference to the value class.
    PLGenericHashMapClass(PLClass* classOfClasses, PLName name, PLClass* valueClass);
    ~PLGenericHashMapClass() override;

    PLClass* GetValueClass() const { return valueClass_; }
    // Made with HashMap as its super class, it still declares its own
    // members (the constructor that gives a map its element class).
    void Initialize(PLContext* ctx) override;
    void DeclareMembers(PLContext* ctx) override;

private:
    PLClass* valueClass_;
};

// "Class": the class of class objects; one member, getName.
class PLClassClass : public PLClass {
    PL_DECLARE_CLASS()

public:
    using PLClass::PLClass;
    void DeclareMembers(PLContext* ctx) override;
};

// "var": the type of untyped variables; accepts every value as it is.
class PLAbstractPointerClass : public PLClass {
    PL_DECLARE_CLASS()

public:
    using PLClass::PLClass;
    PLObject* Construct(PLContext* ctx, PLObject* arguments) override;
    PLObject* NewVariable(PLContext* ctx) override;
    bool CanAssign(PLObject* value, u32 mode) override;
    PLObject* ConvertValue(PLContext* ctx, PLObject* value, u32 mode) override;
};

// "Function" (super class HashMap) and the function types made on demand.
class PLFunctionClass : public PLClass {
    PL_DECLARE_CLASS()

public:
    PLFunctionClass(PLClass* classOfClasses, PLName name) : PLClass(classOfClasses, name) {}
    void Initialize(PLContext* ctx) override;
    PLFunctionPrototype* GetPrototype() const { return prototype_; }

protected:
    PLFunctionPrototype* prototype_ = nullptr;  // not owned here
};

class PLGenericFunctionClass : public PLFunctionClass {
    PL_DECLARE_CLASS()

public:
    // Keeps a copy of the prototype of its own.
    PLGenericFunctionClass(PLClass* classOfClasses, PLName name,
                           const PLFunctionPrototype* prototype);
    ~PLGenericFunctionClass() override;
    void Initialize(PLContext* ctx) override;

private:
    PLFunctionPrototype* ownedCopy_ = nullptr;
};

}  // namespace Pellion
