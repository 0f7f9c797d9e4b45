// The waitable record behind an NBXHandle on POSIX systems (included only by
// the _posix.cpp files of the sync objects and threads).
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>

#include "base/thread/sync_object.h"
#include "base/types.h"

namespace nbx::sync_posix {

// A message posted to a thread's own queue (fields as the Win32 message's).
struct QueuedMessage {
    void* hwnd;
    u32 message;
    std::uintptr_t wParam;
    std::intptr_t lParam;
};

struct Waitable {
    // Events are reset by a successful wait unless manual-reset; a thread's
    // record is signalled once, when the thread has ended.
    bool manualReset = true;
    bool signalled = false;
    std::mutex mutex;
    std::condition_variable changed;
    std::atomic<int> references{1};

    // Thread records only.
    bool isThread = false;
    u32 exitCode = 0;
    std::deque<QueuedMessage> messages;
};

inline Waitable* ToWaitable(NBXHandle handle) {
    return static_cast<Waitable*>(handle);
}

// Counted users of a record; the last release deletes it.
void Retain(NBXHandle handle);
void Release(NBXHandle handle);

// Marks the record signalled and wakes every waiter.
void Signal(NBXHandle handle);

}  // namespace nbx::sync_posix
