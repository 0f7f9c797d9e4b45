// SObject: the root of the runtime layer's classes. An object knows every
// reference that points to it (reference.h): they form a chain whose head is
// the newest. There is no counter; destroying an object clears all of its
// references, and the last reference to let go tells the object through
// OnLastReferenceReleased. Objects are owned and deleted by whoever created
// them, except SSmartObject, which deletes itself (and what it holds) when
// its last reference goes.
#pragma once

#include "base/object/object.h"

namespace SSystem {

class SReference;

class SObject : public NBXObject {
    NBX_DECLARE_CLASS()

public:
    SObject() = default;
    // Clears every reference to this object (no hook is called).
    ~SObject() override;
    SObject(const SObject&) = delete;
    SObject& operator=(const SObject&) = delete;

    // Called when the last reference detaches; nothing by default.
    virtual void OnLastReferenceReleased() {}

    // Deleting destructor.
    void DeleteThis() { delete this; }

    // The most recently attached reference, or null. Reading the chain of an
    // object shared between threads needs ProcessCriticalSection.
    SReference* GetHeadReference() const { return head; }

private:
    friend class SReference;
    friend class SSyncReference;

    SReference* head = nullptr;
};

// Owns a plain engine object and lives as long as references point to it:
// when the last one detaches it deletes itself and the object. Create it
// with new and attach a reference at once (one that never had a reference
// lives on). Kind-of questions and casts it cannot answer itself go to the
// object it holds.
class SSmartObject : public SObject {
public:
    explicit SSmartObject(NBXObject* object) : object(object) {}
    ~SSmartObject() override;

    static const NBXClassInfo classInfo;
    const NBXClassInfo* GetClassInfo() const override { return &classInfo; }
    const char* GetClassName() const override { return classInfo.className; }
    bool IsKindOf(const NBXClassInfo* record) const override;
    void* DynamicCast(const NBXClassInfo* record) override;

    void OnLastReferenceReleased() override;

    NBXObject* GetObject() const { return object; }
    // Hands the owned object to the caller and leaves this one empty.
    NBXObject* TakeObject() {
        NBXObject* taken = object;
        object = nullptr;
        return taken;
    }

private:
    NBXObject* object;
};

}  // namespace SSystem
