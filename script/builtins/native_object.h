// PLNativeObject: a script object that wraps an engine object (type code
// 15) and keeps a list of other script objects alive as long as itself.
#pragma once

#include "runtime/memory/array.h"
#include "runtime/object/reference.h"
#include "script/core/generic_object.h"

namespace Pellion {

class PLNativeObject : public PLGenericObject {
    PL_DECLARE_CLASS()

public:
    // The engine object may be null.
    PLNativeObject(SSystem::SObject* engineObject, PLClass* cls);
    ~PLNativeObject() override;

    // Wraps a plain engine object in a smart object (which owns it) and
    // attaches the wrapper.
    void AttachNative(NBXObject* engineObject);
    // Attaches an engine object that lives by its own references.
    void AttachObject(SSystem::SObject* engineObject);
    // The attached object (a smart object stands for what it owns).
    SSystem::SObject* GetNative() const;
    void AddDependency(PLObject* object);
    void RemoveDependency(PLObject* object);
    PLObject* FindDependencyByNative(SSystem::SObject* engineObject) const;
    u32 GetDependencyCount() const { return dependencies_.GetLength(); }

    bool Equals(PLObject* other) override;
    void Reset(PLContext* ctx) override;
    PLObject* Clone(PLContext* ctx) override;
    PLObject* Instantiate(PLContext* ctx) override;

private:
    SSystem::SSyncReference native_;
    SSystem::SObjectArray<PLObjectHolder> dependencies_;
};

}  // namespace Pellion
