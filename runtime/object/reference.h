// References to SObjects. Each object's references form a doubly linked
// chain, newest first. A reference answers kind-of questions and casts for
// its own classes and forwards every other one to its target, so a cast
// through a reference yields the target.
//
//   SReference          unsynchronised: for chains only one thread touches
//   SSyncReference      attach and detach inside ProcessCriticalSection
//   SSmartReference<T>  an SSyncReference with typed access
//
// A plain SReference and an SSyncReference must not share one target's
// chain under concurrent use: only the synchronised form takes the lock.
#pragma once

#include "runtime/object/object.h"
#include "runtime/object/object_cast.h"

namespace SSystem {

class SReference : public SObject {
public:
    SReference() = default;
    // Unlinks (the target is told when this was its last reference).
    ~SReference() override;
    SReference(const SReference&) = delete;
    SReference& operator=(const SReference&) = delete;

    static const NBXClassInfo classInfo;
    const NBXClassInfo* GetClassInfo() const override { return &classInfo; }
    const char* GetClassName() const override { return classInfo.className; }
    // Own records first, then the target's answer (false/null without one).
    bool IsKindOf(const NBXClassInfo* record) const override;
    void* DynamicCast(const NBXClassInfo* record) override;

    // Links in at the head of the new target's chain, detaching from the old
    // one first. Nothing when the target is unchanged; null only detaches.
    virtual void Attach(SObject* newTarget);
    // Unlinks; when this was the target's only reference, the target's
    // OnLastReferenceReleased runs as the last step.
    virtual void Detach();
    // Clears this reference and every one after it in the chain, calling no
    // hook. Run by the target's destructor on the chain's head.
    virtual void DetachAll();

    SObject* GetTarget() const { return target; }
    SReference* GetPrevious() const { return previous; }
    SReference* GetNext() const { return next; }

protected:
    // Links in at the head of the chain of `newTarget` (not null; this
    // reference is detached).
    void LinkTo(SObject* newTarget);
    // Unlinks from the chain; returns the old target when this was its only
    // reference (whose hook is then due), else null.
    SObject* Unlink();
    void ClearChainFromHere();

private:
    SObject* target = nullptr;
    SReference* previous = nullptr;
    SReference* next = nullptr;
};

class SSyncReference : public SReference {
public:
    SSyncReference() = default;
    // Attaches to `object` inside the critical section.
    explicit SSyncReference(SObject* object);
    ~SSyncReference() override;

    static const NBXClassInfo classInfo;
    const NBXClassInfo* GetClassInfo() const override { return &classInfo; }
    const char* GetClassName() const override { return classInfo.className; }

    // The same operations inside ProcessCriticalSection. A target's
    // OnLastReferenceReleased always runs after the lock is left, so it may
    // delete itself or call out.
    void Attach(SObject* newTarget) override;
    void Detach() override;
    void DetachAll() override;
};

// A synchronised reference to a T (a class derived from SObject with its own
// class record). It has no record of its own: it reports SSyncReference's.
template <class T>
class SSmartReference : public SSyncReference {
public:
    SSmartReference() = default;
    SSmartReference(T* object) : SSyncReference(object) {}
    SSmartReference(const SSmartReference& other) : SSyncReference(other.GetTarget()) {}
    SSmartReference& operator=(const SSmartReference& other) {
        Attach(other.GetTarget());
        return *this;
    }
    SSmartReference& operator=(T* object) {
        Attach(object);
        return *this;
    }

    // The locked attach; returns the object.
    [[nodiscard]] T* Assign(T* object) {
        Attach(object);
        return object;
    }

    // The target as a T, or null when it is gone or of another class.
    T* Get() const { return SSystem::DynamicCast<T>(GetTarget()); }
    T* operator->() const { return Get(); }
    explicit operator bool() const { return Get() != nullptr; }
};

}  // namespace SSystem
