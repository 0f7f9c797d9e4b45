// Object monitors: enter, leave, wait and notify. The header fields are read
// and changed under the process-wide lock, which is never held while waiting.
#include "script/core/monitor.h"

#include "base/platform/platform.h"
#include "runtime/thread/process_locks.h"
#include "script/core/context.h"

namespace Pellion {

namespace {

// Gives script objects a re-entrant monitor made of an owner record and a linked list of events,
// both guarded by one process-wide lock. A thread that finds the monitor taken links an event from
// its own stack, drops the lock, sleeps, unlinks the event and tries again, so waking does not
// hand over ownership. Leaving or waiting clears the owner and wakes the enter waiters. NotifyAll
// takes the lock again while its callers hold it, so the lock must be re-entrant.
SSystem::SCriticalSection& Lock() {
    return SSystem::ProcessCriticalSection;
}

}  // namespace

NBXError PLObject::EnterMonitor(PLMonitorOwner* ownerRecord, PLContext* ctx) {
    Lock().Lock();
    while (monitorOwner_) {
        if (monitorOwner_->owner == ctx) {
            // Only the record of the first entry counts; the one passed with a nested entry stays
            // unused.
            ++monitorOwner_->count;
            Lock().Unlock();
            return 0;
        }
        Monitor waiter(Monitor::kWaitEnter);
        if (!waiter.Create(true, false)) {
            Lock().Unlock();
            return NBX_FAILURE;
        }
        // Linked in the same hold of the lock that saw an owner, so an exit cannot slip in between
        // and leave this thread asleep.
        waiter.next = monitorWaiters_;
        monitorWaiters_ = &waiter;
        Lock().Unlock();
        // A stop request ends the wait: the caller then skips its call.
        const NBXError result = ctx ? ctx->WaitInterruptible(&waiter, -1) : waiter.Wait(~u64{0});
        if (result != 0) {
            // The event is a local: it must be off the list before this scope ends, or a later
            // notify would follow a dangling pointer.
            RemoveWaiter(&waiter);
            return result == NBX_TIMEOUT ? NBX_FAILURE : result;
        }
        RemoveWaiter(&waiter);
        Lock().Lock();
    }
    ownerRecord->owner = ctx;
    ownerRecord->count = 1;
    // The record itself is linked, not copied, so it must outlive the matching ExitMonitor.
    monitorOwner_ = ownerRecord;
    Lock().Unlock();
    return 0;
}

bool PLObject::ExitMonitor(PLContext* ctx) {
    SSystem::SCriticalSectionLock lock(Lock());
    if (!monitorOwner_ || monitorOwner_->owner != ctx)
        return false;
    // After two entries the count is 2: the first exit leaves 1 and answers false, the second
    // reaches 0 and frees the monitor.
    if (--monitorOwner_->count > 0)
        return false;
    monitorOwner_ = nullptr;
    NotifyAll(Monitor::kWaitEnter);
    return true;
}

NBXError PLObject::WaitMonitor(PLContext* ctx, i64 timeout) {
    Lock().Lock();
    if (!monitorOwner_ || monitorOwner_->owner != ctx) {
        Lock().Unlock();
        ctx->RaiseError(u"オブジェクトモニタを所有していません", u"IllegalMonitorStateException");
        return NBX_FAILURE;
    }
    if (timeout < 0) {
        Lock().Unlock();
        ctx->RaiseError(u"タイムアウト時間が負数です", u"IllegalArgumentException");
        return NBX_FAILURE;
    }
    // The record keeps its count while unlinked: a monitor entered three times is freed at once
    // here and comes back with count 3.
    PLMonitorOwner* saved = monitorOwner_;
    monitorOwner_ = nullptr;
    NotifyAll(Monitor::kWaitEnter);
    Monitor notified(Monitor::kWaitNotify);
    if (!notified.Create(true, false)) {
        // The lock was held throughout, so nobody took the monitor meanwhile; the enter waiters
        // just woken find it owned and queue again.
        monitorOwner_ = saved;
        Lock().Unlock();
        return NBX_FAILURE;
    }
    notified.next = monitorWaiters_;
    monitorWaiters_ = &notified;
    Lock().Unlock();

    const NBXError result = ctx->WaitInterruptible(&notified, timeout == 0 ? -1 : timeout);
    RemoveWaiter(&notified);

    // Take the monitor back with the count it had; this wait is not ended
    // by a stop request, so the owner record is always restored.
    Lock().Lock();
    while (monitorOwner_) {
        Monitor entering(Monitor::kWaitEnter);
        if (!entering.Create(true, false)) {
            Lock().Unlock();
            // Returning without the monitor would break the caller's later ExitMonitor, so a
            // failed event only delays the next try.
            nbx::platform::SleepMilliseconds(1);
            Lock().Lock();
            continue;
        }
        entering.next = monitorWaiters_;
        monitorWaiters_ = &entering;
        Lock().Unlock();
        NBX_IGNORE_STATUS(entering.Wait(~u64{0}),
                          "an endless wait ends only when the waiter is set");
        RemoveWaiter(&entering);
        Lock().Lock();
    }
    monitorOwner_ = saved;
    Lock().Unlock();
    return result;
}

// New waiters go to the head of the list, so the latest one wakes first. With no notify waiter the
// call has no effect and is not remembered.
void PLObject::NotifyOne() {
    SSystem::SCriticalSectionLock lock(Lock());
    Monitor** link = &monitorWaiters_;
    while (Monitor* waiter = *link) {
        if (waiter->kind == Monitor::kWaitNotify) {
            *link = waiter->next;
            // Unlinked before it is set, so a second notify picks another waiter.
            waiter->next = nullptr;
            NBX_IGNORE_STATUS(waiter->Set(), "setting a made event does not fail");
            return;
        }
        link = &waiter->next;
    }
}

void PLObject::NotifyAll(u32 kind) {
    SSystem::SCriticalSectionLock lock(Lock());
    Monitor** link = &monitorWaiters_;
    while (Monitor* waiter = *link) {
        if (waiter->kind == kind) {
            *link = waiter->next;
            // The link stays where it is, since it already points at the next waiter.
            waiter->next = nullptr;
            NBX_IGNORE_STATUS(waiter->Set(), "setting a made event does not fail");
        } else {
            link = &waiter->next;
        }
    }
}

// Finds nothing when a notify already unlinked the event. Taking the lock still matters: it lets a
// notifier finish with the event before the owner destroys it.
void PLObject::RemoveWaiter(Monitor* event) {
    SSystem::SCriticalSectionLock lock(Lock());
    Monitor** link = &monitorWaiters_;
    while (Monitor* waiter = *link) {
        if (waiter == event) {
            *link = waiter->next;
            waiter->next = nullptr;
            NBX_IGNORE_STATUS(waiter->Set(), "setting a made event does not fail");
            return;
        }
        link = &waiter->next;
    }
}

PLContext* PLObject::GetMonitorOwner() {
    SSystem::SCriticalSectionLock lock(Lock());
    return monitorOwner_ ? monitorOwner_->owner : nullptr;
}

}  // namespace Pellion
