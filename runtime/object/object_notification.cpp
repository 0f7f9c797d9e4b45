#include "runtime/object/object_notification.h"

#include "runtime/thread/process_locks.h"

const NBXClassInfo SSystem::SDependentNotification::classInfo = {
    "SSystem::SDependentNotification", &SSystem::SObject::classInfo, nullptr};
const NBXClassInfo SSystem::SDependentNotificationServer::classInfo = {
    "SSystem::SDependentNotificationServer", &SSystem::SDependentNotification::classInfo, nullptr};

namespace SSystem {

// ---- SDependentNotification ----

SDependentNotification::~SDependentNotification() {
    if (SDependentNotificationServer* owner = GetServer()) {
        owner->RemoveDependent(this);
    } else {
        // The server is gone: close the gap in what is left of its list.
        if (previous)
            previous->next = next;
        if (next)
            next->previous = previous;
        previous = next = nullptr;
    }
}

void SDependentNotification::Notify(SDependentNotificationServer*, i32) {}
void SDependentNotification::NotifyUpdate(SDependentNotificationServer*) {}
void SDependentNotification::NotifyRelease(SDependentNotificationServer*) {}

SDependentNotificationServer* SDependentNotification::GetServer() const {
    return SSystem::DynamicCast<SDependentNotificationServer>(server.GetTarget());
}

// ---- SDependentNotificationServer ----

void SDependentNotificationServer::Unlist(SDependentNotification* dependent) {
    if (first == dependent)
        first = dependent->next;
    if (dependent->previous)
        dependent->previous->next = dependent->next;
    if (dependent->next)
        dependent->next->previous = dependent->previous;
    dependent->previous = dependent->next = nullptr;
}

void SDependentNotificationServer::RemoveDependent(SDependentNotification* dependent) {
    if (!dependent || dependent->GetServer() != this)
        return;
    SCriticalSectionLock lock(ProcessCriticalSection);
    Unlist(dependent);
}

void SDependentNotificationServer::AddDependent(SDependentNotification* dependent) {
    if (!dependent || dependent == this)
        return;
    SCriticalSectionLock lock(ProcessCriticalSection);
    if (SDependentNotificationServer* old = dependent->GetServer())
        old->Unlist(dependent);
    dependent->server.Attach(this);
    SDependentNotification* last = first;
    while (last && last->next)
        last = last->next;
    dependent->previous = last;
    dependent->next = nullptr;
    if (last) {
        last->next = dependent;
    } else {
        first = dependent;
    }
}

void SDependentNotificationServer::Notify(SDependentNotificationServer*, i32 parameter) {
    Broadcast(Slot::Notify, parameter);
}

void SDependentNotificationServer::NotifyUpdate(SDependentNotificationServer*) {
    Broadcast(Slot::Update, 0);
}

void SDependentNotificationServer::NotifyRelease(SDependentNotificationServer*) {
    Broadcast(Slot::Release, 0);
}

// The list is read under the lock, which is left around every call into a
// dependent. References keep track of the current dependent and its
// successor: one destroyed meanwhile clears them, so the walk never touches
// freed memory. New references are attached inside the lock (which calls no
// hook); old ones are let go outside it, so a dependent told of its last
// reference may delete itself or call out.
void SDependentNotificationServer::Broadcast(Slot slot, i32 parameter) {
    SSmartReference<SDependentNotification> held[2];
    int current = 0;
    {
        SCriticalSectionLock lock(ProcessCriticalSection);
        held[current].Attach(first);
    }
    for (;;) {
        SSmartReference<SDependentNotification> following;
        SSmartReference<SDependentNotification> reaimed;
        SDependentNotification* dependent;
        {
            SCriticalSectionLock lock(ProcessCriticalSection);
            dependent = held[current].Get();
            if (!dependent)
                break;
            following.Attach(dependent->next);
        }
        switch (slot) {
            case Slot::Notify:
                dependent->Notify(this, parameter);
                break;
            case Slot::Update:
                dependent->NotifyUpdate(this);
                break;
            case Slot::Release:
                dependent->NotifyRelease(this);
                break;
        }
        {
            SCriticalSectionLock lock(ProcessCriticalSection);
            // Null when the successor was destroyed during the call: the walk
            // ends there.
            SDependentNotification* successor = following.Get();
            if (slot == Slot::Release) {
                if (SDependentNotification* live = held[current].Get()) {
                    reaimed.Attach(live->next);
                    successor = reaimed.Get();
                    if (live->GetServer() == this)
                        Unlist(live);
                }
            }
            held[1 - current].Attach(successor);
        }
        held[current].Detach();
        current = 1 - current;
    }
}

}  // namespace SSystem
