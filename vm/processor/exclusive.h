// The program-wide execution words behind the stop-the-world barrier: the
// stop word, the count of contexts inside a dispatch loop, the barrier's
// nesting, the run event (set: contexts may run) and the stop-acknowledge
// event. Used by the dispatch loop and the context shell.
#pragma once

#include <atomic>

#include "base/types.h"
#include "runtime/thread/sync.h"

namespace ULCZerova2Processor {

std::atomic<u32>& StopWord();
// Changes whenever a barrier is entered and when the last one is left, so
// a context that prepared its caches outside the loop can tell whether a
// barrier came between.
u64 ExclusiveEpoch();
u32 ExclusiveNesting();
// The event a stopped context waits on until the barrier is left, reset
// for that wait; null when the barrier is no longer held (nothing to wait
// for). The barrier touches the event only for holds that a context waits
// on: under wine each change of an event is a call to the wine server.
SSystem::SSignalEvent* RunEventWhileHeld();
SSystem::SSignalEvent& StopAcknowledgeEvent();

// The count of dispatch loops one thread is inside, which the barrier waits
// on: written only by that thread, without a locked instruction, and read
// by the barrier after a process-wide memory barrier (or, where the system
// has none, with a fence on the thread's side).
struct DispatchSlot;

// The calling thread's slot, made and registered on its first use and
// unregistered when the thread ends.
DispatchSlot* ThisThreadDispatchSlot();

// Entry to and exit from a dispatch loop on the slot's own thread. After
// entering, the caller must read the stop word (and the epoch where it
// prepared caches) before it executes anything.
void EnterDispatch(DispatchSlot* slot);
void LeaveDispatch(DispatchSlot* slot);

}  // namespace ULCZerova2Processor
