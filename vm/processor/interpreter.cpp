// The dispatch loop and the program's dispatch table.
#include <array>
#include <cstring>

#include "runtime/system/platform_utilities.h"
#include "vm/processor/dispatch.h"
#include "vm/processor/exclusive.h"

namespace ULCZerova2Processor {

namespace {

void ObjectMode(Context* c) {
    c->RaiseState(kStateObjectMode);
}

void Illegal(Context* c) {
    c->RaiseState(kStateIllegalInstruction);
}

std::array<Handler, 256> MakeTable() {
    std::array<Handler, 256> table{};
    for (int op = 0; op < 0x80; ++op)
        table[static_cast<std::size_t>(op)] = ObjectMode;
    for (int op = 0x80; op < 0x100; ++op)
        table[static_cast<std::size_t>(op)] = Illegal;
    InstallMemoryHandlers(table.data());
    InstallArithmeticHandlers(table.data());
    InstallControlHandlers(table.data());
    InstallGroupHandlers(table.data());
    return table;
}

// Runs until the state word or the stop word is not zero; with `inlineForms`
// the frequent instructions run inside the loop.
u32 RunLoop(Context* c, bool inlineForms, const PreparedCodes* prepared) {
    try {
        if (inlineForms)
            return RunInlineLoop(c, prepared);
        for (;;) {
            const u32 f = c->LoadState() | c->stopWord->load(std::memory_order_acquire);
            if (f)
                return f;
            const u32 ip = c->IpOffset();
            if (ip >= c->codeLength) {
                // IP outside the code image: never read past it.
                c->RaiseState(kStateIllegalInstruction);
                continue;
            }
            c->dispatch[c->codeBase[ip]](c);
        }
    } catch (...) {
        SSystem::DebugPrint("exception in Context::ExecuteCore\n");
        c->RaiseState(kStateIllegalInstruction);
        return c->LoadState();
    }
}

}  // namespace

const Handler* ProgramDispatchTable() {
    static const std::array<Handler, 256> table = MakeTable();
    return table.data();
}

bool RunsProgramHandlers(const Context* c) {
    return std::memcmp(c->dispatch, ProgramDispatchTable(), sizeof c->dispatch) == 0 &&
           std::memcmp(c->readRoutines, ProgramReadRoutines(), sizeof c->readRoutines) == 0 &&
           std::memcmp(c->writeRoutines, ProgramWriteRoutines(), sizeof c->writeRoutines) == 0;
}

namespace {

// Runs the loop with the calling thread's dispatch slot in the context, for
// the natives it calls; a nested run on the same thread keeps the slot.
// The scope leaves the slot it entered, never the one the context holds
// then: a native may have cleared or replaced that word meanwhile.
class DispatchScope {
public:
    explicit DispatchScope(Context* c)
        : c_(c), slot_(ThisThreadDispatchSlot()), outer_(c->dispatchSlot) {
        c->dispatchSlot = slot_;
        EnterDispatch(slot_);
    }
    ~DispatchScope() {
        LeaveDispatch(slot_);
        c_->dispatchSlot = outer_;
    }
    DispatchScope(const DispatchScope&) = delete;
    DispatchScope& operator=(const DispatchScope&) = delete;

private:
    Context* c_;
    DispatchSlot* slot_;
    DispatchSlot* outer_;
};

}  // namespace

u32 Context::ExecuteCore() {
    if (!stopWord)
        stopWord = &StopWord();
    DispatchScope inside(this);
    return RunLoop(this, RunsProgramHandlers(this), nullptr);
}

u32 ExecuteCoreSince(Context* c, u64 epoch, bool programHandlers, const PreparedCodes* prepared) {
    if (!c->stopWord)
        c->stopWord = &StopWord();
    DispatchScope inside(c);
    if (ExclusiveEpoch() != epoch) {
        // A barrier came between the preparation and the entry: its changes
        // may have moved what the caches point at.
        return StopWord().load() | kStateStopRequest;
    }
    return RunLoop(c, programHandlers, prepared);
}

}  // namespace ULCZerova2Processor
