/*
 * Keeps the doubly linked chain that joins an object to its references. LinkTo, Unlink and
 * ClearChainFromHere do the pointer work and neither lock nor call a hook. Unlink hands back a
 * target that has lost its last reference, and its caller then runs the hook, which the
 * synchronised class does after leaving the lock.
 */
#include "runtime/object/reference.h"

#include "runtime/thread/process_locks.h"

const NBXClassInfo SSystem::SReference::classInfo = {"SSystem::SReference",
                                                     &SSystem::SObject::classInfo, nullptr};
const NBXClassInfo SSystem::SSyncReference::classInfo = {"SSystem::SSyncReference",
                                                         &SSystem::SReference::classInfo, nullptr};

namespace SSystem {

// ---- SReference ----

SReference::~SReference() {
    if (SObject* last = Unlink())
        last->OnLastReferenceReleased();
}

bool SReference::IsKindOf(const NBXClassInfo* record) const {
    if (nbxRecordIsKindOf(GetClassInfo(), record))
        return true;
    return target && target->IsKindOf(record);
}

void* SReference::DynamicCast(const NBXClassInfo* record) {
    if (nbxRecordIsKindOf(GetClassInfo(), record))
        return this;
    return target ? target->DynamicCast(record) : nullptr;
}

void SReference::LinkTo(SObject* newTarget) {
    SReference* oldHead = newTarget->head;
    if (oldHead)
        oldHead->previous = this;
    next = oldHead;
    previous = nullptr;
    target = newTarget;
    newTarget->head = this;
}

SObject* SReference::Unlink() {
    SObject* oldTarget = target;
    if (!oldTarget)
        return nullptr;
    // Must be read before the links are cleared below: a reference with no neighbour on either
    // side is the whole chain.
    const bool only = !previous && !next;
    SReference* const oldPrevious = previous;
    if (oldPrevious) {
        oldPrevious->next = next;
        previous = nullptr;
    } else {
        // Without a predecessor this is the head, so the successor takes its place, or null when
        // the chain is now empty.
        oldTarget->head = next;
    }
    if (next) {
        next->previous = oldPrevious;
        next = nullptr;
    }
    target = nullptr;
    return only ? oldTarget : nullptr;
}

void SReference::ClearChainFromHere() {
    // Cut the chain in front of this reference so that the target's chain
    // stays exact when this is not its head.
    if (previous) {
        previous->next = nullptr;
    } else if (target && target->head == this) {
        target->head = nullptr;
    }
    SReference* reference = this;
    while (reference) {
        // Saved before the links are wiped, or the walk would lose the rest of the chain.
        SReference* following = reference->next;
        reference->target = nullptr;
        reference->previous = nullptr;
        reference->next = nullptr;
        reference = following;
    }
}

void SReference::Attach(SObject* newTarget) {
    // Detaching first and linking again could release the target's last reference, and its hook
    // might delete the object about to be linked.
    if (newTarget == target)
        return;
    if (target)
        Detach();
    if (newTarget)
        LinkTo(newTarget);
}

void SReference::Detach() {
    if (SObject* last = Unlink())
        last->OnLastReferenceReleased();
}

void SReference::DetachAll() {
    ClearChainFromHere();
}

// ---- SSyncReference ----

SSyncReference::SSyncReference(SObject* object) {
    if (!object)
        return;
    SCriticalSectionLock lock(ProcessCriticalSection);
    LinkTo(object);
}

SSyncReference::~SSyncReference() {
    // The locked form; the SReference destructor then finds nothing to do.
    SSyncReference::Detach();
}

void SSyncReference::Attach(SObject* newTarget) {
    SObject* released = nullptr;
    {
        SCriticalSectionLock lock(ProcessCriticalSection);
        if (newTarget == GetTarget())
            return;
        // Unlinking comes first because LinkTo overwrites both neighbour pointers. The new link is
        // already in place when the old target's hook runs.
        released = Unlink();
        if (newTarget)
            LinkTo(newTarget);
    }
    // The old target hears of its last reference only after the lock is
    // left, so that its hook may take other locks or call out.
    if (released)
        released->OnLastReferenceReleased();
}

void SSyncReference::Detach() {
    SObject* released = nullptr;
    {
        SCriticalSectionLock lock(ProcessCriticalSection);
        released = Unlink();
    }
    if (released)
        released->OnLastReferenceReleased();
}

void SSyncReference::DetachAll() {
    // The destructor of SObject already holds this section when it calls here, so the section must
    // let its own thread enter again.
    SCriticalSectionLock lock(ProcessCriticalSection);
    ClearChainFromHere();
}

}  // namespace SSystem
