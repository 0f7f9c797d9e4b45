// Sync objects over reference-counted records with a mutex and a condition
// variable.
#include <chrono>
#include <new>

#include "base/thread/sync_handle_posix.h"
#include "base/thread/sync_object.h"

namespace nbx::sync_posix {

void Retain(NBXHandle handle) {
    // Relaxed order is enough: the caller's own reference already keeps the count above zero.
    ToWaitable(handle)->references.fetch_add(1, std::memory_order_relaxed);
}

void Release(NBXHandle handle) {
    Waitable* record = ToWaitable(handle);
    // fetch_sub returns the count before the subtraction, so 1 means the last user.
    // Acquire-release makes the other users' writes visible before the delete.
    if (record->references.fetch_sub(1, std::memory_order_acq_rel) == 1)
        delete record;
}

void Signal(NBXHandle handle) {
    Waitable* record = ToWaitable(handle);
    std::lock_guard<std::mutex> guard(record->mutex);
    record->signalled = true;
    // Wakes all, but with an auto-reset event the first waiter to retake the mutex clears the flag
    // and the others wait on.
    record->changed.notify_all();
}

}  // namespace nbx::sync_posix

using namespace nbx::sync_posix;

void NBXSyncObject::Close() {
    if (handle_) {
        Release(handle_);
        handle_ = nullptr;
    }
}

NBXError NBXSyncObject::Wait(u32 milliseconds) {
    if (!handle_)
        return NBX_FAILURE;
    Waitable* record = ToWaitable(handle_);
    std::unique_lock<std::mutex> lock(record->mutex);
    // Tested before sleeping and after each wake, so a signalled record returns at once.
    auto ready = [record] { return record->signalled; };
    // Taken as a number, 0xFFFFFFFF milliseconds would run out after about 49.7 days.
    if (milliseconds == NBX_INFINITE) {
        record->changed.wait(lock, ready);
    } else if (!record->changed.wait_for(lock, std::chrono::milliseconds(milliseconds), ready)) {
        return NBX_TIMEOUT;
    }
    if (!record->manualReset)
        record->signalled = false;
    return NBX_SUCCESS;
}

NBXError NBXEventObject::Create(bool manualReset, bool initialState) {
    // Done first, so a failed allocation leaves no handle.
    Close();
    auto* record = new (std::nothrow) Waitable;
    if (!record)
        return NBX_FAILURE;
    record->manualReset = manualReset;
    record->signalled = initialState;
    handle_ = record;
    return NBX_SUCCESS;
}

NBXError NBXEventObject::Set() {
    if (!handle_)
        return NBX_FAILURE;
    // The reference keeps the record alive should the waiter close it as soon
    // as it wakes.
    NBXHandle handle = handle_;
    Retain(handle);
    Signal(handle);
    Release(handle);
    return NBX_SUCCESS;
}

NBXError NBXEventObject::Reset() {
    if (!handle_)
        return NBX_FAILURE;
    Waitable* record = ToWaitable(handle_);
    // A waiter woken but not yet holding the mutex finds the flag cleared and waits on.
    std::lock_guard<std::mutex> guard(record->mutex);
    record->signalled = false;
    return NBX_SUCCESS;
}
