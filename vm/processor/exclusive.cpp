// The stop-the-world barrier. A holder sets the stop bit and waits until
// no context is inside its dispatch loop; contexts read the stop word
// before every instruction, so they leave before their next one, and wait
// for the run event before they enter again.
#include "vm/processor/exclusive.h"

#include <mutex>

#include "vm/processor/context_layout.h"

namespace ULCZerova2Processor {

namespace {

std::atomic<u32> stopWord{0};
std::atomic<u32> runningContexts{0};
std::atomic<u32> nesting{0};
std::atomic<u64> epoch{0};
// Orders the holders' changes of the nesting count and the stop bit: a
// holder counts itself before it waits, so another holder leaving can never
// clear the stop bit under it.
std::mutex bookkeeping;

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

std::atomic<u32>& StopWord() {
    return stopWord;
}

u64 ExclusiveEpoch() {
    return epoch.load();
}

u32 ExclusiveNesting() {
    return nesting.load();
}

SSystem::SSignalEvent& RunEvent() {
    return TheEvents().run;
}

SSystem::SSignalEvent& StopAcknowledgeEvent() {
    return TheEvents().acknowledge;
}

void EnterDispatch() {
    runningContexts.fetch_add(1);
}

void LeaveDispatch() {
    runningContexts.fetch_sub(1);
}

void EnterExclusive() {
    Events& events = TheEvents();
    {
        std::lock_guard<std::mutex> hold(bookkeeping);
        nesting.fetch_add(1);
        epoch.fetch_add(1);
        NBX_IGNORE_STATUS(events.run.Reset(),
                          "the counts and the stop word decide; the events only wake");
        stopWord.fetch_or(kStateStopRequest);
    }
    while (runningContexts.load() != 0) {
        if (events.acknowledge.Wait(10) == 0)
            NBX_IGNORE_STATUS(events.acknowledge.Reset(),
                              "the counts and the stop word decide; the events only wake");
        std::lock_guard<std::mutex> hold(bookkeeping);
        NBX_IGNORE_STATUS(events.run.Reset(),
                          "the counts and the stop word decide; the events only wake");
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
        NBX_IGNORE_STATUS(TheEvents().run.Set(),
                          "the counts and the stop word decide; the events only wake");
    }
}

}  // namespace ULCZerova2Processor
