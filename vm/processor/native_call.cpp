// Natives called from inside the dispatch loop: a native call costs a
// function call and the barrier's count, not a trip through the shell with
// its state-word changes, segment checks and the compiled code's frame.
#include <cstdint>

#include "vm/object/virtual_machine.h"
#include "vm/processor/dispatch.h"
#include "vm/processor/exclusive.h"

namespace ULCZerova2Processor {

u32 CallNativeInLoop(Context* c) {
    const MemoryBlockInfo& w = c->stackWindow;
    const u32 relative = c->SpOffset() - w.base;
    // The native reads kNativeArgumentSlots slots at SP: when fewer lie in
    // the window (or SP is not aligned) the shell hands it a padded copy.
    if (!c->machine || !w.host || w.handle != c->SpHandle() ||
        u64{relative} + sizeof(u64) * kNativeArgumentSlots > w.length ||
        reinterpret_cast<std::uintptr_t>(w.host + relative) % alignof(u64) != 0) {
        c->RaiseState(kStateSystemCall);
        return c->LoadState();
    }
    const auto* args = reinterpret_cast<const u64*>(w.host + relative);
    const u32 ipOffset = c->IpOffset();
    const u32 ipHandle = c->IpHandle();
    const unsigned char* code = c->codeBase;
    const u32 stackHandle = w.handle;
    const u64 epoch = ExclusiveEpoch();
    // Outside the count while the native runs: it may wait, or hold the
    // barrier itself. The slot is this thread's; a nested run of this
    // context inside the native puts it back when it ends, and a native
    // that cleared the context's word left the thread's slot as it was.
    DispatchSlot* slot = c->dispatchSlot ? c->dispatchSlot : ThisThreadDispatchSlot();
    LeaveDispatch(slot);
    const char16_t* message = c->machine->SystemCall(c, c->nativeNumber, args);
    EnterDispatch(slot);
    if (message) {
        c->SetMessage(message);
        return c->LoadState();
    }
    if (const u32 f = c->LoadState() | c->stopWord->load(std::memory_order_acquire))
        return f;
    // A barrier between the calls, or a native that ran this context
    // elsewhere, may have moved what the prepared segments point at.
    if (ExclusiveEpoch() != epoch || c->IpOffset() != ipOffset || c->IpHandle() != ipHandle ||
        c->codeBase != code || c->stackWindow.handle != stackHandle ||
        c->SpHandle() != stackHandle) {
        c->RaiseState(kStateFarJump);
        return c->LoadState();
    }
    return 0;
}

}  // namespace ULCZerova2Processor
