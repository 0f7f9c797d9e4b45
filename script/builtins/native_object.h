// PLNativeObject: a script object that wraps an engine object (type code
// 15) and keeps a list of other script objects alive as long as itself.
#pragma once

#include "runtime/memory/array.h"
#include "runtime/object/reference.h"
#include "script/core/context.h"
#include "script/core/generic_object.h"

namespace ZerovaGL {
class ZGLImageObject;
}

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
    // The same as the base library sees it: also an owned engine object
    // that is no SObject (a cipher stream); null when there is none.
    NBXObject* GetNativeObject() const;
    // The engine object down-cast to the record's class (the sub-object the
    // record names), or null.
    void* CastNative(const NBXClassInfo* record) const;
    // The engine object handed to the caller: an owned one leaves its smart
    // object empty (the caller owns it now); a borrowed one stays attached.
    NBXObject* TakeNative();
    // True when the wrapper owns its engine object through a smart object.
    bool OwnsNative() const;
    // What the wrapper's reference holds: the smart object of an owned
    // engine object, else the engine object (null when empty). Another
    // reference to it keeps an owned engine object alive.
    SSystem::SObject* GetAttached() const;
    // The this-check of a native-backed class: the engine object of `self`
    // as T, or null after raising `message` (unless an exception is
    // already pending).
    template <class T>
    static T* CastThis(PLContext* ctx, PLObject* self, const char16_t* message) {
        auto* wrapper = AsWrapper(self);
        auto* engine = wrapper ? static_cast<T*>(wrapper->CastNative(&T::classInfo)) : nullptr;
        if (!engine && !ctx->HasPendingException())
            ctx->RaiseError(message);
        return engine;
    }
    // `self` as a wrapper, or null.
    static PLNativeObject* AsWrapper(PLObject* self);
    // The engine object behind a script value (a wrapper, its smart object
    // unwrapped) down-cast to T, or null; raises nothing.
    template <class T>
    static T* NativeAs(PLObject* value) {
        PLNativeObject* wrapper = AsWrapper(value);
        return wrapper ? static_cast<T*>(wrapper->CastNative(&T::classInfo)) : nullptr;
    }
    // A new "Image" wrapper owning the engine image through a new smart
    // object; null (the image deleted) when the class is missing.
    static PLNativeObject* NewImage(PLContext* ctx, ZerovaGL::ZGLImageObject* image);
    // The check of a constructor: `self` as a wrapper, or null after
    // raising `message` (unless an exception is already pending).
    static PLNativeObject* CastInitThis(PLContext* ctx, PLObject* self, const char16_t* message) {
        PLNativeObject* wrapper = AsWrapper(self);
        if (!wrapper && !ctx->HasPendingException())
            ctx->RaiseError(message);
        return wrapper;
    }
    void AddDependency(PLObject* object);
    void RemoveDependency(PLObject* object);
    PLObject* FindDependencyByNative(SSystem::SObject* engineObject) const;
    // The first dependency that is of the script class (or derived from
    // it), not referenced; null when none is.
    PLObject* FindDependencyOfClass(const PLClass* cls) const;
    u32 GetDependencyCount() const { return dependencies_.GetLength(); }

    bool Equals(PLObject* other) override;
    void Reset(PLContext* ctx) override;
    PLObject* Clone(PLContext* ctx) override;
    PLObject* Instantiate(PLContext* ctx) override;

private:
    // Attaches the target (null detaches), noting whether it is borrowed.
    void Attach(SSystem::SObject* target);
    // Lets go of the engine object; a borrowed one under the graphics lock.
    void DetachNative();

    SSystem::SSyncReference native_;
    // The reference holds an engine object that lives by its owner, not a
    // smart object of this wrapper.
    bool borrowed_ = false;
    SSystem::SObjectArray<PLObjectHolder> dependencies_;
};

}  // namespace Pellion
