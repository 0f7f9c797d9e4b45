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
SSystem::SSignalEvent& RunEvent();
SSystem::SSignalEvent& StopAcknowledgeEvent();

// Entry to and exit from a dispatch loop (the count the barrier waits on).
void EnterDispatch();
void LeaveDispatch();

}  // namespace ULCZerova2Processor
