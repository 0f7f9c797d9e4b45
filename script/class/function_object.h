// PLFunctionObject: a function with an ordered list of overloads (type code
// 11). A call takes the first overload that accepts its arguments; a
// redeclaration with the same signature replaces an overload in place (the
// replaced one lives on while calls of it may still run).
#pragma once

#include "runtime/memory/array.h"
#include "script/class/dynamic_object.h"
#include "script/class/function_prototype.h"

namespace Pellion {

class PLVirtualMachine;

class PLFunctionObject : public PLDynamicObject {
    PL_DECLARE_CLASS()

public:
    explicit PLFunctionObject(PLClass* cls);
    // With one prototype, which is also the default.
    PLFunctionObject(PLFunctionPrototype* prototype, PLClass* cls);
    // Members cloned, name, owner and every prototype copied.
    PLFunctionObject(PLContext* ctx, PLFunctionObject& source);
    ~PLFunctionObject() override;

    // Index of the stored overload (see the replace rule above).
    u32 AddPrototype(PLFunctionPrototype* prototype, bool replace);
    PLFunctionPrototype* FindPrototype(PLObject** arguments, u32 count) const;
    // Drops the scopes the prototypes captured (breaks cycles at shutdown).
    void ReleasePrototypeScopes();

    const char16_t* GetTypeName() override { return u"Function"; }
    void Reset(PLContext* ctx) override;
    PLObject* Clone(PLContext* ctx) override;
    PLObject* Instantiate(PLContext* ctx) override;

    const SSystem::SString& GetName() const { return name_; }
    void SetName(PLName name) {
        name_ = SSystem::SString(name.data(), static_cast<int>(name.size()));
    }
    PLClass* GetOwnerClass() const { return ownerClass_; }
    void SetOwnerClass(PLClass* cls) { ownerClass_ = cls; }
    PLFunctionPrototype* GetDefaultPrototype() const { return default_; }
    u32 GetPrototypeCount() const { return prototypes_.GetLength(); }
    PLFunctionPrototype* GetPrototype(u32 index) const { return prototypes_.GetAt(index); }
    // Removes the overload at the index (deleted).
    void RemovePrototype(u32 index);
    // Overloads replaced by a redeclaration and kept so far.
    u32 GetRetiredCount() const { return retired_.GetLength(); }

    // The script machine that tracks this function for shutdown, or null.

private:
    SSystem::SString name_;
    PLClass* ownerClass_ = nullptr;
    PLFunctionPrototype* default_ = nullptr;
    SSystem::SObjectArray<PLFunctionPrototype> prototypes_;
    // Overloads replaced by a redeclaration, kept for the calls of them
    // that may still run: one a script call on this thread runs, or one
    // compiled code runs or names (pinned). A function is declared again
    // while no other thread calls it.
    SSystem::SObjectArray<PLFunctionPrototype> retired_;
    // Deletes the retired overloads that none of those keeps.
    void FreeIdleRetired();

    // Links of the machine's list of script functions.
};

}  // namespace Pellion
