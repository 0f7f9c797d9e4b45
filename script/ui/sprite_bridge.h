// What the sprite bridges share: script objects that are at the same time
// engine listeners (timers, mouse and key listeners), and the call of one
// engine event into the script method of the same name.
//
// Lifetime: the engine refers to the listener part through synchronised
// references. A bridge whose last script reference goes first takes the
// graphics lock and clears those references, before anything of it is torn
// down: the window thread, which calls listeners only with that lock held,
// can then neither be inside a call of the dying object nor find it again.
// A call holds a reference of its own, so a script that drops the last
// other reference from inside its event method finishes the call first;
// a bridge whose count already reached zero is not called at all.
#pragma once

#include <cstdint>

#include "base/object/two_base_class.h"
#include "runtime/object/reference.h"
#include "runtime/thread/process_locks.h"
#include "runtime/thread/sync.h"
#include "script/core/context.h"
#include "script/core/generic_object.h"
#include "sprite/core/sprite_lock.h"

namespace ZerovaGL {
class ZGLSprite;
}

namespace Pellion {

class PLFunctionObject;
class PLMachineServices;

// One engine event run as a call of a script method in a context of the
// bridge's machine, as a new one is (TakeCallContext). The method is looked up in the function
// table of the object's class; arguments are added in order; whatever the call raised dies with the
// context.
class PLBridgeCall {
public:
    static constexpr u32 kMaxArguments = 6;

    PLBridgeCall(PLMachineServices* machine, PLObject* self, PLName method);
    // Releases the arguments, the result, the function and the call's
    // reference to the object (which may be the last one), then the context.
    ~PLBridgeCall();
    PLBridgeCall(const PLBridgeCall&) = delete;
    PLBridgeCall& operator=(const PLBridgeCall&) = delete;

    // False when the class has no method of the name, or the object is
    // being released: nothing is called.
    bool HasMethod() const { return function_ != nullptr; }
    PLContext& Context() { return *ctx_; }

    // Each takes a new value; a value that could not be made fails the
    // call (nothing is called).
    void AddValue(PLObject* value);
    // A new "Sprite" wrapper that borrows the engine sprite.
    void AddSprite(ZerovaGL::ZGLSprite* sprite);
    void AddNumber(double value) { AddValue(ctx_->NewNumber(value)); }
    void AddInteger(i64 value) { AddValue(ctx_->NewInteger(value, 7)); }
    void AddBoolean(bool value) { AddValue(ctx_->NewBoolean(value)); }
    void AddString(const SSystem::SString& text) { AddValue(ctx_->NewString(text)); }

    // Runs the overload that accepts the arguments. A list that matches none
    // raises "関数の呼び出しで引数がプロトタイプに一致しません" in the call's
    // context. The returned value stays the call's; null for no value, also
    // when the method raised. The method runs once however often this is
    // asked.
    PLObject* Invoke();
    // Invoke and the truth value of its result (false for no value).
    bool Answer();

private:
    PLMachineServices* machine_;
    // The machine's call context (or one of its own without a machine).
    PLContext* ctx_;
    PLObject* self_ = nullptr;
    PLFunctionObject* function_ = nullptr;
    PLObject* args_[kMaxArguments] = {};
    u32 count_ = 0;
    bool failed_ = false;
    bool invoked_ = false;
    PLObject* result_ = nullptr;
};

// Runs an event answer without letting a C++ exception reach the window
// thread that dispatches it: the engine then gets `fallback`.
template <class Answer, class Result>
Result RunBridgeEvent(Result fallback, Answer&& answer) noexcept {
    try {
        return answer();
    } catch (...) {
        return fallback;
    }
}

// The shared part of a bridge class `Derived` whose engine part is
// `Engine`. `Derived` declares its record with PL_DECLARE_BRIDGE_CLASS()
// and defines it with PL_IMPLEMENT_BRIDGE_CLASS; its constructor takes
// (machine, class).
template <class Derived, class Engine>
class PLSpriteBridge : public PLGenericObject, public Engine {
public:
    PLSpriteBridge(PLMachineServices* machine, PLClass* cls)
        : PLGenericObject(cls, kTypeGenericObject), machine_(machine) {}
    ~PLSpriteBridge() override {
        ZerovaGL::SpriteDestructionLock lock;
        DetachFromEngine();
    }

    using EnginePart = Engine;

    PLMachineServices* GetMachine() const { return machine_; }
    Engine* GetEnginePart() { return this; }

    // The script's last release: the engine lets go first (see above).
    bool Finalize(PLContext* ctx) override {
        {
            ZerovaGL::SpriteLock lock;
            DetachFromEngine();
        }
        return PLGenericObject::Finalize(ctx);
    }
    // New bridges of the same class with the member table copied: a clone
    // for this object's machine, an instance for the context's.
    PLObject* Clone(PLContext* ctx) override {
        auto* copy = new Derived(machine_, GetOwnClass());
        copy->GetMembers().CloneFrom(ctx, GetMembers());
        return copy;
    }
    PLObject* Instantiate(PLContext* ctx) override {
        auto* copy = new Derived(ctx->GetMachine(), GetOwnClass());
        copy->GetMembers().InstantiateFrom(ctx, GetMembers());
        return copy;
    }

    // A bridge down-cast from a script value (dereferenced), or null.
    static Derived* FromValue(PLObject* value) {
        PLObject* target = value ? value->Dereference() : nullptr;
        // The own record answers with the script object's part.
        void* part = target ? target->DynamicCast(&Derived::classInfo) : nullptr;
        return part ? static_cast<Derived*>(static_cast<PLGenericObject*>(part)) : nullptr;
    }

private:
    // Clears every engine reference to the listener part.
    void DetachFromEngine() {
        SSystem::SCriticalSectionLock lock(SSystem::ProcessCriticalSection);
        if (SSystem::SReference* head = static_cast<Engine*>(this)->GetHeadReference())
            head->DetachAll();
    }

    PLMachineServices* machine_;
};

}  // namespace Pellion

// The record and class-information overrides of a bridge class: the
// script records (PLGenericObject's chain, the class's own record) answer
// with the script object, the engine records of the listener class with
// the listener part.
#define PL_DECLARE_BRIDGE_CLASS() NBX_DECLARE_CLASS_OF_TWO_BASES(PLGenericObject, EnginePart)

// The record of a bridge class, naming both of its bases.
#define PL_IMPLEMENT_BRIDGE_CLASS(Class)                                       \
    NBX_IMPLEMENT_CLASS_OF_TWO_BASES(Pellion::Class, Pellion::PLGenericObject, \
                                     Pellion::Class::EnginePart)
