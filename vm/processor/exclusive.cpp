// The stop-the-world barrier. A holder sets the stop bit and waits until
// no context is inside its dispatch loop; contexts read the stop word
// before every instruction, so they leave before their next one, and wait
// for the run event before they enter again.
//
// Entering and leaving a loop happens around every native call, so it must
// not cost a locked instruction on a shared word. Each thread counts its
// own loops in a slot of its own with plain stores; the holder, after
// setting the stop bit, passes a process-wide memory barrier and then reads
// every slot. A thread whose entering store the holder missed therefore
// reads the stop bit after it (the two sides of Dekker's handshake, with the
// fence moved to the rare side).
#include "vm/processor/exclusive.h"

#include <algorithm>
#include <mutex>
#include <thread>
#include <vector>

#include "base/thread/process_barrier.h"
#include "vm/processor/context_layout.h"

namespace ULCZerova2Processor {

namespace {

std::atomic<u32> stopWord{0};
std::atomic<u32> nesting{0};
std::atomic<u64> epoch{0};
// Orders the holders' changes of the nesting count and the stop bit: a
// holder counts itself before it waits, so another holder leaving can never
// clear the stop bit under it. Also orders a waiting context's reset of the
// run event against the last leave's set.
std::mutex bookkeeping;
// The run event was reset for a waiting context during the present hold:
// the last leave sets it again. (Guarded by bookkeeping.)
bool runEventReset = false;

struct Events {
    SSystem::SSignalEvent run;
    SSystem::SSignalEvent acknowledge;
    Events() {
        // Manual reset; contexts may run until a barrier is entered.
        NBX_IGNORE_STATUS(run.Create(true, true),
                          "the counts and the stop word decide; the events only wake");
        NBX_IGNORE_STATUS(acknowledge.Create(true, false),
                          "the counts and the stop word decide; the events only wake");
    }
};

Events& TheEvents() {
    // Made on first use and never destroyed: script threads may still wait
    // on them while the program exits.
    static Events* events = new Events;
    return *events;
}

}  // namespace

struct DispatchSlot {
    std::atomic<u32> depth{0};
    // Without a process-wide barrier the thread fences after entering.
    bool fenced = false;
};

namespace {

struct SlotRegistry {
    std::mutex lock;
    std::vector<DispatchSlot*> slots;
};

SlotRegistry& Registry() {
    // Never destroyed: threads end (and unregister) while the program exits.
    static SlotRegistry* registry = new SlotRegistry;
    return *registry;
}

DispatchSlot* RegisteredSlot() {
    auto* slot = new DispatchSlot;
    slot->fenced = !nbxProcessWideBarrierAvailable();
    SlotRegistry& registry = Registry();
    std::lock_guard<std::mutex> hold(registry.lock);
    registry.slots.push_back(slot);
    return slot;
}

// The thread's slot, and whether its owner below has already removed it.
// Plain thread-locals stay readable until the thread ends, after the
// thread's objects are destroyed: code that runs then (a thread-local made
// before the slot, a static object's destructor on the main thread at exit)
// still stops other threads' loops through the barrier.
thread_local DispatchSlot* tSlot = nullptr;
thread_local bool tSlotRemoved = false;

// Removes the thread's slot when the thread's objects are destroyed; a
// thread ends outside every dispatch loop.
class ThreadSlotOwner {
public:
    void Own() {}
    ~ThreadSlotOwner() {
        DispatchSlot* slot = tSlot;
        tSlot = nullptr;
        tSlotRemoved = true;
        if (!slot)
            return;
        SlotRegistry& registry = Registry();
        {
            std::lock_guard<std::mutex> hold(registry.lock);
            std::erase(registry.slots, slot);
        }
        delete slot;
    }
};

thread_local ThreadSlotOwner tSlotOwner;

DispatchSlot* ThreadSlot() {
    if (tSlot)
        return tSlot;
    tSlot = RegisteredSlot();
    // Past its owner's end the thread keeps this slot registered for good:
    // outside a loop its count is 0, which every holder reads as idle.
    if (!tSlotRemoved)
        tSlotOwner.Own();
    return tSlot;
}

// The loops under way on every thread. Called after the stop bit is set.
u32 RunningContexts() {
    SlotRegistry& registry = Registry();
    const DispatchSlot* own = ThreadSlot();
    for (;;) {
        {
            std::lock_guard<std::mutex> hold(registry.lock);
            // A thread registered after this check reads the stop bit after
            // taking the lock this holds now, so only threads already known
            // need the barrier; the holder's own loops are counted directly.
            const bool others = registry.slots.size() > 1 || registry.slots.front() != own;
            if (!others)
                return own->depth.load(std::memory_order_relaxed);
        }
        // Outside the lock: the barrier interrupts the other threads, and one
        // of them may be registering.
        if (nbxProcessWideBarrier() || !nbxProcessWideBarrierAvailable())
            break;
        std::this_thread::yield();  // refused this time: ask again
    }
    std::lock_guard<std::mutex> hold(registry.lock);
    u32 running = 0;
    for (const DispatchSlot* slot : registry.slots)
        running += slot->depth.load(std::memory_order_acquire);
    return running;
}

}  // namespace

DispatchSlot* ThisThreadDispatchSlot() {
    return ThreadSlot();
}

std::atomic<u32>& StopWord() {
    return stopWord;
}

u64 ExclusiveEpoch() {
    return epoch.load();
}

u32 ExclusiveNesting() {
    return nesting.load();
}

SSystem::SSignalEvent* RunEventWhileHeld() {
    std::lock_guard<std::mutex> hold(bookkeeping);
    if (nesting.load() == 0)
        return nullptr;
    Events& events = TheEvents();
    if (!runEventReset) {
        NBX_IGNORE_STATUS(events.run.Reset(),
                          "the counts and the stop word decide; the events only wake");
        runEventReset = true;
    }
    return &events.run;
}

SSystem::SSignalEvent& StopAcknowledgeEvent() {
    return TheEvents().acknowledge;
}

void EnterDispatch(DispatchSlot* slot) {
    // The store must be seen before the caller reads the stop word: the
    // holder's process-wide barrier orders it, or, where there is none, a
    // locked change (a full fence on x86-64).
    if (slot->fenced) {
        slot->depth.fetch_add(1, std::memory_order_seq_cst);
        return;
    }
    slot->depth.store(slot->depth.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
    std::atomic_signal_fence(std::memory_order_seq_cst);
}

void LeaveDispatch(DispatchSlot* slot) {
    // Release: what the loop wrote is visible to a holder that reads 0.
    slot->depth.store(slot->depth.load(std::memory_order_relaxed) - 1, std::memory_order_release);
    // A holder waiting for this thread would otherwise notice the leave
    // only at its next poll, 10 ms on.
    if (stopWord.load(std::memory_order_relaxed) & kStateStopRequest)
        NBX_IGNORE_STATUS(TheEvents().acknowledge.Set(),
                          "the counts and the stop word decide; the events only wake");
}

void EnterExclusive() {
    Events& events = TheEvents();
    {
        std::lock_guard<std::mutex> hold(bookkeeping);
        nesting.fetch_add(1);
        epoch.fetch_add(1);
        stopWord.fetch_or(kStateStopRequest);
    }
    while (RunningContexts() != 0) {
        if (events.acknowledge.Wait(10) == 0)
            NBX_IGNORE_STATUS(events.acknowledge.Reset(),
                              "the counts and the stop word decide; the events only wake");
        std::lock_guard<std::mutex> hold(bookkeeping);
        stopWord.fetch_or(kStateStopRequest);
    }
}

void LeaveExclusive() {
    std::lock_guard<std::mutex> hold(bookkeeping);
    if (nesting.load() == 0)
        return;  // not held: nothing to leave
    if (nesting.fetch_sub(1) == 1) {
        epoch.fetch_add(1);
        stopWord.fetch_and(~u32{kStateStopRequest});
        if (runEventReset) {
            runEventReset = false;
            NBX_IGNORE_STATUS(TheEvents().run.Set(),
                              "the counts and the stop word decide; the events only wake");
        }
    }
}

}  // namespace ULCZerova2Processor
