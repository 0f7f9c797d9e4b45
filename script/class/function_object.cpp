// PLFunctionObject: a function with its ordered list of overloads.
#include "script/class/function_object.h"

#include "script/core/context.h"
#include "script/core/nesting_guard.h"

PL_IMPLEMENT_CLASS(PLFunctionObject, PLDynamicObject);

namespace Pellion {

PLFunctionObject::PLFunctionObject(PLClass* cls) : PLDynamicObject(cls, kTypeFunction) {}

PLFunctionObject::PLFunctionObject(PLFunctionPrototype* prototype, PLClass* cls)
    : PLDynamicObject(cls, kTypeFunction) {
    if (prototype)
        AddPrototype(prototype, true);
}

PLFunctionObject::PLFunctionObject(PLContext* ctx, PLFunctionObject& source)
    : PLDynamicObject(ctx, source), name_(source.name_), ownerClass_(source.ownerClass_) {
    for (u32 i = 0; i < source.prototypes_.GetLength(); ++i) {
        auto* copy = new PLFunctionPrototype(*source.prototypes_[i]);
        copy->SetFunction(this);
        if (prototypes_.Add(copy) < 0)
            continue;  // the array deleted the copy
        if (!default_)
            default_ = copy;
    }
}

PLFunctionObject::~PLFunctionObject() = default;

u32 PLFunctionObject::AddPrototype(PLFunctionPrototype* prototype, bool replace) {
    prototype->SetFunction(this);
    u32 at = prototypes_.GetLength();
    for (u32 i = 0; i < prototypes_.GetLength(); ++i) {
        if (prototypes_[i]->Equals(*prototype)) {
            at = i;
            break;
        }
    }
    if (at == prototypes_.GetLength()) {
        if (prototypes_.Add(prototype) < 0)
            return at;  // the array deleted the prototype
    } else if (replace) {
        if (prototypes_[at] == default_)
            default_ = nullptr;
        // A call of the replaced overload may be running (a native it
        // called declared the function again): the overload, its slot
        // program and compiled code stay while it may. Calls compiled to
        // reach it take the new one from now on.
        prototypes_[at]->Supersede();
        NBX_IGNORE_STATUS(retired_.Add(prototypes_.Detach(at)),
                          "only out of memory is it not kept (and then deleted)");
        FreeIdleRetired();
        if (!prototypes_.InsertAt(at, prototype))
            return at;  // the array deleted the prototype
    } else {
        delete prototype;
        return at;
    }
    if (!default_)
        default_ = prototype;
    return at;
}

PLFunctionPrototype* PLFunctionObject::FindPrototype(PLObject** arguments, u32 count) const {
    for (u32 i = 0; i < prototypes_.GetLength(); ++i) {
        if (prototypes_[i]->Accepts(arguments, count))
            return prototypes_[i];
    }
    return nullptr;
}

void PLFunctionObject::FreeIdleRetired() {
    for (u32 i = retired_.GetLength(); i-- > 0;) {
        PLFunctionPrototype* retired = retired_[i];
        if (!retired->IsPinned() && !PLNestingGuard::IsRunning(retired))
            retired_.RemoveAt(i);
    }
}

void PLFunctionObject::ReleasePrototypeScopes() {
    for (u32 i = 0; i < prototypes_.GetLength(); ++i)
        prototypes_[i]->SetScope(nullptr);
    for (u32 i = 0; i < retired_.GetLength(); ++i)
        retired_[i]->SetScope(nullptr);
}

void PLFunctionObject::RemovePrototype(u32 index) {
    if (index >= prototypes_.GetLength())
        return;
    if (prototypes_[index] == default_)
        default_ = nullptr;
    prototypes_.RemoveAt(index);
    if (!default_ && prototypes_.GetLength())
        default_ = prototypes_[0];
}

void PLFunctionObject::Reset(PLContext* ctx) {
    PLDynamicObject::Reset(ctx);
    prototypes_.RemoveAll();
    default_ = nullptr;
}

PLObject* PLFunctionObject::Clone(PLContext* ctx) {
    return new PLFunctionObject(ctx, *this);
}

PLObject* PLFunctionObject::Instantiate(PLContext* ctx) {
    return new PLFunctionObject(ctx, *this);
}

}  // namespace Pellion
