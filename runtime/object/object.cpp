/*
 * Ends the life of objects together with the references that point to them. A dying SObject clears
 * its remaining chain, while SSmartObject deletes itself on its last release and passes unanswered
 * class questions to the object it holds.
 */
#include "runtime/object/object.h"

#include "runtime/object/reference.h"
#include "runtime/thread/process_locks.h"

const NBXClassInfo SSystem::SObject::classInfo = {"SSystem::SObject", &NBXObject::classInfo,
                                                  nullptr};
const NBXClassInfo SSystem::SSmartObject::classInfo = {"SSystem::SSmartObject",
                                                       &SSystem::SObject::classInfo, nullptr};

namespace SSystem {

SObject::~SObject() {
    if (!head)
        return;
    // Under the lock: a synchronised reference of this chain may be
    // detaching on another thread while the object goes away.
    SCriticalSectionLock lock(ProcessCriticalSection);
    // Tested again because a reference on another thread may have unlinked itself before the lock
    // was gained.
    if (head)
        head->DetachAll();
    head = nullptr;
}

SSmartObject::~SSmartObject() {
    // TakeObject leaves null here, and deleting null does nothing.
    delete object;
    object = nullptr;
}

bool SSmartObject::IsKindOf(const NBXClassInfo* record) const {
    if (nbxRecordIsKindOf(&classInfo, record))
        return true;
    return object && object->IsKindOf(record);
}

void* SSmartObject::DynamicCast(const NBXClassInfo* record) {
    if (nbxRecordIsKindOf(&classInfo, record))
        return this;
    return object ? object->DynamicCast(record) : nullptr;
}

void SSmartObject::OnLastReferenceReleased() {
    delete this;
}

}  // namespace SSystem
