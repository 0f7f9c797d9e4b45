// SProcedure and the SSyncProcedure handshake.
#include "runtime/thread/procedure.h"

#include <cstring>

namespace SSystem {

const NBXClassInfo SProcedure::classInfo = {"SSystem::SProcedure", nullptr, nullptr};

SProcedure::~SProcedure() = default;
void SProcedure::OnBegin() {}
void SProcedure::OnEnd() {}

// This record's name has no namespace.
const NBXClassInfo SSyncProcedure::classInfo = {"SSyncProcedure", &NBXObject::classInfo, nullptr};

// Matches by address or by equal class name, so a separate record carrying the same name also
// counts; null gives false.
bool IsProcedureClassRecord(const NBXClassInfo* record) {
    return record == &SProcedure::classInfo ||
           (record && record->className &&
            std::strcmp(record->className, SProcedure::classInfo.className) == 0);
}

SSyncProcedure::SSyncProcedure(SProcedure* wrapped, bool owns)
    : ownsProcedure(owns), procedure(wrapped) {
    // Without the event WaitForCompletion fails at once, as it should.
    NBX_IGNORE_STATUS(done.Create(true, false), "WaitForCompletion reports a missing event");
}

SSyncProcedure::~SSyncProcedure() {
    if (ownsProcedure)
        delete procedure;
}

NBXError SSyncProcedure::Run() {
    return procedure ? procedure->Run() : NBX_SUCCESS;
}

void SSyncProcedure::OnBegin() {
    if (procedure)
        procedure->OnBegin();
}

void SSyncProcedure::OnEnd() {
    if (procedure) {
        procedure->OnEnd();
        if (ownsProcedure) {
            delete procedure;
            // Cleared because the destructor deletes an owned procedure too and would otherwise
            // free it twice.
            procedure = nullptr;
        }
    }
    // Held from the signal until finished is stored: a woken waiter needs this lock to leave
    // WaitForCompletion, so it cannot miss finished.
    lock.Lock();
    NBX_IGNORE_STATUS(done.Set(), "without the event no waiter is left to wake");
    // If waiters are still counted, the last of them deletes instead.
    if (abandoned && waiters == 0) {
        lock.Unlock();
        delete this;
        return;
    }
    finished = true;
    lock.Unlock();
}

NBXError SSyncProcedure::WaitForCompletion(u64 milliseconds) {
    lock.Lock();
    ++waiters;
    lock.Unlock();
    const NBXError result = done.Wait(milliseconds);
    lock.Lock();
    const bool last = --waiters == 0;
    // After a time-out finished may still be false, and OnEnd then deletes. With two waiters on a
    // finished, abandoned object, the first leaves the count at 1 and the second, reaching 0,
    // deletes.
    if (last && finished && abandoned) {
        lock.Unlock();
        delete this;
        return result;
    }
    lock.Unlock();
    return result;
}

void SSyncProcedure::Abandon() {
    lock.Lock();
    abandoned = true;
    // Another thread may still be inside WaitForCompletion: the last waiter
    // deletes the object then.
    const bool deleteNow = finished && waiters == 0;
    lock.Unlock();
    // Tests only the local: once unlocked, the running side may already have deleted the object.
    if (deleteNow)
        delete this;
}

}  // namespace SSystem
