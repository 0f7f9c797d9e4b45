// PLNativeObject: a script object wrapping an engine object.
#include "script/builtins/native_object.h"

#include "graphics/object/image_object.h"
#include "runtime/object/object.h"
#include "runtime/thread/process_locks.h"
#include "script/class/class.h"
#include "script/core/context.h"

// Ties a script object to an engine object through native_, which holds either a smart object
// owning the engine object or the engine object itself, borrowed. Attach and DetachNative are the
// two places that change it, and they keep borrowed_ in step. The accessors read the target under
// ProcessCriticalSection and then look at its exact class to decide whether to unwrap it.
// Dependencies are script objects held by reference, apart from the engine object, and are dropped
// after it on destruction.
PL_IMPLEMENT_CLASS(PLNativeObject, PLGenericObject);

namespace Pellion {

PLNativeObject::PLNativeObject(SSystem::SObject* engineObject, PLClass* cls)
    : PLGenericObject(cls, kTypeOther) {
    if (engineObject)
        Attach(engineObject);
}

PLNativeObject::~PLNativeObject() {
    // The engine object first: it may still use what a dependency keeps
    // alive (a stream writes its buffer to the file of the object it was
    // made from).
    DetachNative();
    dependencies_.RemoveAll();
}

void PLNativeObject::Attach(SSystem::SObject* target) {
    // The target is alive here (the caller holds it): its class tells
    // whether this wrapper owns it.
    const bool borrowed = target && target->GetClassInfo() != &SSystem::SSmartObject::classInfo;
    // DetachNative picks its locking by the old target's borrowed_, so the flag may change only
    // after it has run.
    DetachNative();
    native_.Attach(target);
    borrowed_ = borrowed;
}

void PLNativeObject::DetachNative() {
    // An owned or empty wrapper skips the graphics lock, which is there for objects that another
    // owner may be deleting.
    if (!borrowed_) {
        native_.Detach();
        return;
    }
    // A borrowed engine object dies with its owner, the graphics objects
    // under the graphics lock (a sprite's finished action on the window
    // thread): letting go of it under the same lock keeps the detach, and
    // the reference's hook on the old target, apart from its deletion.
    SSystem::ProcessLockScope lock;
    native_.Detach();
    borrowed_ = false;
}

void PLNativeObject::AttachNative(NBXObject* engineObject) {
    // The fresh smart object becomes the owner, so an engine object that already has one must not
    // be passed again. Its exact class is what makes Attach count it as owned. Null just detaches
    // the old target.
    Attach(engineObject ? new SSystem::SSmartObject(engineObject) : nullptr);
}

void PLNativeObject::AttachObject(SSystem::SObject* engineObject) {
    Attach(engineObject);
}

SSystem::SObject* PLNativeObject::GetNative() const {
    SSystem::SObject* target = nullptr;
    {
        SSystem::SCriticalSectionLock lock(SSystem::ProcessCriticalSection);
        target = native_.GetTarget();
    }
    if (!target)
        return nullptr;
    // Only the exact class SSmartObject is unwrapped. An object of a class derived from it stands
    // for itself, in line with Attach, which treats it as borrowed.
    if (target->IsKindOf(&SSystem::SSmartObject::classInfo) &&
        target->GetClassInfo() == &SSystem::SSmartObject::classInfo) {
        NBXObject* owned = static_cast<SSystem::SSmartObject*>(target)->GetObject();
        // An owned engine object that is no SObject gives null here; GetNativeObject still returns
        // it.
        return owned ? static_cast<SSystem::SObject*>(
                           owned->DynamicCast(&SSystem::SObject::classInfo))
                     : nullptr;
    }
    return target;
}

NBXObject* PLNativeObject::GetNativeObject() const {
    SSystem::SObject* target = nullptr;
    {
        SSystem::SCriticalSectionLock lock(SSystem::ProcessCriticalSection);
        target = native_.GetTarget();
    }
    if (target && target->GetClassInfo() == &SSystem::SSmartObject::classInfo)
        return static_cast<SSystem::SSmartObject*>(target)->GetObject();
    return target;
}

void* PLNativeObject::CastNative(const NBXClassInfo* record) const {
    // Starts from GetNativeObject so that owned objects outside the SObject classes can be cast
    // too. The result already points at the sub-object for the record and may only be cast to that
    // record's class, as CastThis and NativeAs do.
    NBXObject* engine = GetNativeObject();
    return engine ? engine->DynamicCast(record) : nullptr;
}

SSystem::SObject* PLNativeObject::GetAttached() const {
    SSystem::SCriticalSectionLock lock(SSystem::ProcessCriticalSection);
    return native_.GetTarget();
}

bool PLNativeObject::OwnsNative() const {
    SSystem::SCriticalSectionLock lock(SSystem::ProcessCriticalSection);
    SSystem::SObject* target = native_.GetTarget();
    return target && target->GetClassInfo() == &SSystem::SSmartObject::classInfo;
}

NBXObject* PLNativeObject::TakeNative() {
    SSystem::SObject* target = nullptr;
    {
        SSystem::SCriticalSectionLock lock(SSystem::ProcessCriticalSection);
        target = native_.GetTarget();
    }
    if (target && target->GetClassInfo() == &SSystem::SSmartObject::classInfo)
        return static_cast<SSystem::SSmartObject*>(target)->TakeObject();
    return target;
}

PLNativeObject* PLNativeObject::NewImage(PLContext* ctx, ZerovaGL::ZGLImageObject* image) {
    PLClass* cls = ctx->FindClass(u"Image");
    if (!cls) {
        // The image belongs to this function from the call on, so after a null result the caller
        // must not touch it. Deleting it needs the full class, hence the include of
        // image_object.h.
        delete image;
        return nullptr;
    }
    // Built empty and filled by AttachNative: handing the image to the constructor would attach it
    // as borrowed, and nothing here would own it.
    auto* wrapper = new PLNativeObject(nullptr, cls);
    wrapper->AttachNative(image);
    return wrapper;
}

PLNativeObject* PLNativeObject::AsWrapper(PLObject* self) {
    PLObject* target = self ? self->Dereference() : nullptr;
    return target ? static_cast<PLNativeObject*>(target->DynamicCast(&PLNativeObject::classInfo))
                  : nullptr;
}

PLObject* PLNativeObject::FindDependencyOfClass(const PLClass* cls) const {
    for (u32 i = 0; i < dependencies_.GetLength(); ++i) {
        PLObject* dependency = dependencies_[i]->Get();
        PLClass* own = dependency ? dependency->GetOwnClass() : nullptr;
        // A dependency without a class is passed over, and a null cls matches none.
        if (own && cls && own->IsKindOfClass(cls))
            return dependency;
    }
    return nullptr;
}

void PLNativeObject::AddDependency(PLObject* object) {
    if (!object)
        return;
    // This reference belongs to the holder from here on. Duplicates are not looked for: an object
    // added twice takes two removals.
    object->AddRef();
    NBX_IGNORE_STATUS(dependencies_.Add(new PLObjectHolder(object)),
                      "on failure the array deletes the holder, which drops the reference");
}

void PLNativeObject::RemoveDependency(PLObject* object) {
    for (u32 i = 0; i < dependencies_.GetLength(); ++i) {
        if (dependencies_[i]->Get() == object) {
            // Removing shifts the later entries, so the loop ends right here; only the first entry
            // for the object goes.
            dependencies_.RemoveAt(i);
            return;
        }
    }
}

PLObject* PLNativeObject::FindDependencyByNative(SSystem::SObject* engineObject) const {
    for (u32 i = 0; i < dependencies_.GetLength(); ++i) {
        PLObject* dependency = dependencies_[i]->Get();
        auto* wrapper =
            static_cast<PLNativeObject*>(dependency->DynamicCast(&PLNativeObject::classInfo));
        // Compared by engine object, so a different wrapper of the same one is found too. The
        // result carries no added reference.
        if (wrapper && wrapper->GetNative() == engineObject)
            return dependency;
    }
    return nullptr;
}

bool PLNativeObject::Equals(PLObject* other) {
    PLObject* target = other ? other->Dereference() : nullptr;
    // Null equals a wrapper whose GetNative is null, just as a null script value would.
    if (!target)
        return GetNative() == nullptr;
    if (target == this)
        return true;
    auto* wrapper = static_cast<PLNativeObject*>(target->DynamicCast(&PLNativeObject::classInfo));
    // Identity is that of the engine object: a wrapper and its clone are equal although they are
    // two script objects.
    return wrapper && wrapper->GetNative() == GetNative();
}

void PLNativeObject::Reset(PLContext*) {
    // Only the engine object is let go; dependencies stay until they are removed or the wrapper is
    // destroyed.
    DetachNative();
    SetAttributes(0);
}

PLObject* PLNativeObject::Clone(PLContext*) {
    SSystem::SObject* target = nullptr;
    {
        SSystem::SCriticalSectionLock lock(SSystem::ProcessCriticalSection);
        target = native_.GetTarget();
    }
    // The clone attaches the same target, so an owned engine object is shared through its smart
    // object and lives until the last wrapper lets go. The constructor works out borrowed_ anew,
    // and the dependency list starts empty.
    return new PLNativeObject(target, GetOwnClass());
}

PLObject* PLNativeObject::Instantiate(PLContext* ctx) {
    // A new instance shares the engine object as well; neither way copies it.
    return Clone(ctx);
}

}  // namespace Pellion
