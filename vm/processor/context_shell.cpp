/*
 * Turns a context's IP and SP into the pointers the interpreter needs, runs it, and serves
 * whatever made it stop. Control goes from Execute to Run to RunLoop, which reads the barrier
 * epoch, prepares or reuses segments, enters the dispatch loop and passes the returned flags
 * through the On... handlers and ExtendStack. A handler gets the pending flags and returns those
 * still open, so zero means interpretation goes on. Code segments prepared in one epoch are
 * remembered and reused only while that epoch lasts. Methods returning text use null for "no
 * exception", and calls from native code build their frame on the script stack before entering
 * Execute.
 */
#include "vm/processor/context_shell.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "base/platform/platform.h"
#include "runtime/object/object_cast.h"
#include "runtime/system/platform_utilities.h"
#include "vm/object/buffer_object.h"
#include "vm/object/virtual_machine.h"
#include "vm/processor/dispatch.h"
#include "vm/processor/exclusive.h"

NBX_IMPLEMENT_CLASS(ULCZerova2Processor::ContextShell, NBXObject);

namespace ULCZerova2Processor {

namespace {

// GetExceptionMessage tests four of these by name and takes divide by zero as what is left, so a
// bit added here needs its own test there.
constexpr u32 kFaultBits = kStateReadFault | kStateWriteFault | kStateStackOverflow |
                           kStateIllegalInstruction | kStateDivideByZero;

const char16_t kMessageStackExtension[] = u"処理されないスタック拡張例外が発生しました";
const char16_t kMessageFarJump[] = u"処理されない far jump 例外が発生しました";
const char16_t kMessageObjectMode[] = u"object mode 例外が発生しました";
const char16_t kMessageSystemCall[] = u"処理されないシステムコール例外が発生しました";
const char16_t kMessageReadFault[] = u"メモリ読み込み例外が発生しました";
const char16_t kMessageWriteFault[] = u"メモリ書き出し例外が発生しました";
const char16_t kMessageStackOverflow[] = u"スタックオーバーフロー例外が発生しました";
const char16_t kMessageIllegal[] = u"不正な命令が実行されました";
const char16_t kMessageDivideByZero[] = u"ゼロ除算例外が発生しました";
const char16_t kMessageNoMachine[] = u"仮想マシンが見つかりません";
const char16_t kMessageBadIp[] = u"命令ポインタが不正です";
const char16_t kMessageNoStack[] = u"スタックオーバーフローが発生しました";

constexpr u64 kSystemMessageRecord = 0xFFFFFFFF80000000ull;  // code 0x80000000, extra all ones

// The argument slots a native reads: the window's own bytes at SP when they
// hold every slot a native may read and are aligned, else those bytes copied
// into `padded` with zeros after them, so no native reads past the window.
const u64* NativeArguments(const u8* at, u32 held, u64 (&padded)[kNativeArgumentSlots]) {
    if (held >= sizeof padded && reinterpret_cast<std::uintptr_t>(at) % alignof(u64) == 0)
        return reinterpret_cast<const u64*>(at);
    std::memset(padded, 0, sizeof padded);
    // A misaligned window can hold more than the array, hence the cap. With held = 5, the first
    // five bytes of slot 0 are copied and everything after them stays zero.
    std::memcpy(padded, at, std::min<std::size_t>(held, sizeof padded));
    return padded;
}

}  // namespace

ContextShell::ContextShell() {
    // The context points at the same stop word that RunLoop reads before each pass.
    context.stopWord = &StopWord();
}

ContextShell::~ContextShell() {
    context.SetMessage(nullptr);
}

int ContextShell::LoadSegments() {
    Context& c = context;
    c.ClearCaches();
    // Everything derived from IP is reset first, so a failed lookup leaves no pointer into an
    // earlier segment: with length 0 Fetch refuses every instruction, and with a null base
    // KeepPreparedCode stores nothing.
    c.codeBase = nullptr;
    c.nativeTable = nullptr;
    c.codeArena = nullptr;
    c.codeLength = 0;
    c.nativeTableLength = 0;
    // Fault bits are cleared here; a run-mode change another thread asked
    // for meanwhile must survive, or the loop would never stop for it.
    c.ClearState(~u32{kStateRunModeChange});
    // The far-jump bit is set in advance and cleared only once a usable code object is found, so
    // no machine, no object and a failed query all end with it raised.
    c.RaiseState(kStateFarJump);
    ULCZerova2::MachineLock hold(c.machine);
    if (c.machine) {
        ULCZerova2::Object* code = c.machine->GetObject(c.IpHandle());
        MemoryBlockInfo info = {};
        // An empty block is accepted even without a host address. The far-jump bit is then
        // cleared, and Fetch reports an illegal instruction because no byte lies inside the image.
        if (code && code->QueryMemoryBlock(&info) && (info.host || info.length == 0)) {
            c.codeBase = info.host;
            c.codeLength = info.length;
            c.nativeTable = static_cast<const unsigned char*>(code->GetShadowBuffer(0));
            if (c.nativeTable) {
                // The table's length and the arena come only from a DualBufferObject; for another
                // kind of object they keep the zero and null set above.
                if (auto* image = SSystem::DynamicCast<ULCZerova2::DualBufferObject>(code)) {
                    c.nativeTableLength = image->capacity;
                    c.codeArena = image->nativeCodeArena;
                }
            }
            c.ClearState(kStateFarJump);
        }
    }
    // The stack window is looked up under the machine's lock too: a barrier
    // holder may be changing the tables while this context is outside its
    // loop.
    const u64 sp = c.r[kRegSp];
    // SP holds the segment handle in its upper 32 bits and the offset in the lower:
    // 0x0000000500000FF0 is offset 0xFF0 in segment 5.
    return c.segmentLookup(&c, &c.stackWindow, static_cast<u32>(sp), static_cast<u32>(sp >> 32));
}

// Only SP's handle is compared, since moving SP within its segment leaves the window valid. The
// code is compared by handle and base, because the dispatch loop can switch to another prepared
// segment without updating preparedCode_; RunLoop then prepares again.
bool ContextShell::SegmentsStand(u64 epoch) const {
    const Context& c = context;
    return preparedEpoch_ == epoch && c.codeBase && c.codeBase == preparedCode_ &&
           c.IpHandle() == preparedCodeHandle_ && c.stackWindow.host &&
           c.stackWindow.handle == static_cast<u32>(c.r[kRegSp] >> 32);
}

void ContextShell::KeepPreparedCode(u64 epoch) {
    const Context& c = context;
    if (!c.codeBase || (c.LoadState() & kStateFarJump))
        return;
    // Entries from an earlier epoch may point at memory that has since moved, so all are dropped
    // before the first one of a new epoch is stored.
    if (preparedCodesEpoch_ != epoch) {
        for (PreparedCode& entry : preparedCodes_)
            entry = PreparedCode{};
        preparedCodesEpoch_ = epoch;
    }
    PreparedCode* slot = nullptr;
    // A handle already present is overwritten in place, so no handle occupies two entries.
    for (PreparedCode& entry : preparedCodes_) {
        if (entry.base && entry.handle == c.IpHandle())
            slot = &entry;
    }
    if (!slot) {
        // New handles go round the ring: with four entries, the fifth distinct segment of an epoch
        // replaces the first. The index need not restart with the epoch, as the oldest entry is
        // still the one replaced.
        slot = &preparedCodes_[preparedCodesNext_];
        preparedCodesNext_ = (preparedCodesNext_ + 1) % kPreparedCodes;
    }
    *slot = PreparedCode{c.IpHandle(), c.codeLength,  c.nativeTableLength,
                         c.codeBase,   c.nativeTable, c.codeArena};
}

bool ContextShell::IsPreparedCode(u64 epoch) const {
    if (preparedCodesEpoch_ != epoch)
        return false;
    for (const PreparedCode& entry : preparedCodes_) {
        if (entry.base && entry.handle == context.IpHandle())
            return true;
    }
    return false;
}

// All conditions are tested before the context is written, so on false RunLoop can fall back to
// LoadSegments with nothing half switched. On success the caches are kept, unlike in LoadSegments.
bool ContextShell::SwitchPreparedCode(u64 epoch) {
    Context& c = context;
    // The stack window and the caches of the last preparation hold while
    // no barrier has passed and SP stays in its segment.
    if (preparedEpoch_ != epoch || preparedCodesEpoch_ != epoch || !c.stackWindow.host ||
        c.stackWindow.handle != static_cast<u32>(c.r[kRegSp] >> 32))
        return false;
    for (const PreparedCode& entry : preparedCodes_) {
        if (!entry.base || entry.handle != c.IpHandle())
            continue;
        c.codeBase = entry.base;
        c.codeLength = entry.length;
        c.nativeTable = entry.nativeTable;
        c.nativeTableLength = entry.nativeTableLength;
        c.codeArena = entry.arena;
        c.ClearState(kStateFarJump);
        return true;
    }
    return false;
}

u32 ContextShell::Run() {
    Context& c = context;
    // A context still asleep returns 0 with its run mode untouched, so Execute ends with null and
    // the next call counts one more frame.
    if (c.LoadRunMode() == kRunSleeping && CountSleepFrame() == 5)
        return 0;
    c.StoreRunMode(kRunRunning);
    return RunLoop();
}

u32 ContextShell::RunLoop() {
    Context& c = context;
    // Tables are set before a run: asked once, not at every far jump.
    const bool programHandlers = RunsProgramHandlers(&c);
    // Both start false, so the first preparation of a run goes through LoadSegments, which also
    // clears state bits left by an earlier run.
    bool afterNative = false;
    bool afterFarJump = false;
    for (;;) {
        u32 f;
        // A pending stop request is answered before any segment is touched, because the barrier's
        // holder may be moving them.
        const u32 stop = StopWord().load();
        if (stop & kStateStopRequest) {
            f = stop;
        } else {
            // The epoch must be read before the segments are derived. If a barrier passes in
            // between, ExecuteCoreSince sees the older number and does not run on outdated
            // pointers.
            const u64 epoch = ExclusiveEpoch();
            // Segment memory moves and tables change only inside the
            // barrier, which advances the epoch: after a native that
            // entered none and left IP's and SP's segments as they were,
            // the code base, stack window and caches still hold; after a
            // far jump to a code segment prepared in this epoch, they hold
            // with that segment's code.
            if (!(afterNative && SegmentsStand(epoch))) {
                if (afterFarJump && SwitchPreparedCode(epoch)) {
                    // preparedEpoch_ needs no update here: SwitchPreparedCode succeeds only when
                    // it already equals this epoch.
                    preparedCode_ = c.codeBase;
                    preparedCodeHandle_ = c.IpHandle();
                } else {
                    LoadSegments();
                    preparedEpoch_ = epoch;
                    preparedCode_ = c.codeBase;
                    preparedCodeHandle_ = c.IpHandle();
                    KeepPreparedCode(epoch);
                }
            }
            // The loop switches between this epoch's prepared code
            // segments itself, as SwitchPreparedCode would.
            const bool switchable = preparedEpoch_ == epoch && preparedCodesEpoch_ == epoch;
            const PreparedCodes prepared{preparedCodes_, kPreparedCodes};
            // When KeepPreparedCode stored nothing, the entries may still belong to an earlier
            // epoch; null then keeps the loop from switching to them.
            f = ExecuteCoreSince(&c, epoch, programHandlers, switchable ? &prepared : nullptr);
        }
        afterNative = false;
        // The shortcut is taken only when the far jump was the sole flag; if another bit came with
        // it, the next pass does not use SwitchPreparedCode.
        afterFarJump = f == kStateFarJump;
        if (f & kStateServiceMask) {
            if (f & kStateStopRequest) {
                f = OnStopRequest(f);
                if (f == 0)
                    continue;
            }
            if (f & kStateSystemCall) {
                f = OnSystemCall(f);
                if (f == 0) {
                    afterNative = true;
                    continue;
                }
            }
            if (f & kStateStackExtension)
                f = ExtendStack(f);
            if (f & kStateFarJump)
                f = OnFarJump(f);
            if (f & kStateRunModeChange) {
                // This bit only gets the context out of the dispatch loop; the mode itself is read
                // below. It has to be cleared here because LoadSegments deliberately leaves it
                // set.
                c.ClearState(kStateRunModeChange);
                f &= ~u32{kStateRunModeChange};
            }
            if (f & kStateTrap) {
                const u64 trapAt = c.ip;
                f = OnTrap(f);
                // A trap nobody moved past would run again forever: it is
                // an illegal instruction instead.
                const u32 ip = c.IpOffset();
                // The base and the bounds are tested before the byte at IP is read. A context
                // whose run mode was changed by OnTrap is not turned into a fault; it leaves at
                // the run-mode test below.
                if (!(f & kStateTrap) && c.ip == trapAt && c.LoadRunMode() == kRunRunning &&
                    !(c.LoadState() & kStateTrap) && c.codeBase && ip < c.codeLength &&
                    c.codeBase[ip] == 0xFD) {
                    c.RaiseState(kStateIllegalInstruction);
                    f |= kStateIllegalInstruction;
                }
            }
            if (c.LoadRunMode() != kRunRunning)
                return f;
        }
        if (f == 0)
            continue;
        return f;
    }
}

const char16_t* ContextShell::Execute() {
    Context& c = context;
    // Where the last exception was raised to: a fault there, before IP has
    // moved, means the frame's handler cannot run at all, and raising into
    // the same frame again would go round for ever.
    bool raised = false;
    u64 raisedTo = 0;
    for (;;) {
        const u32 f = Run();
        const char16_t* m = GetExceptionMessage(f);
        if (m) {
            // For example, when the handler's segment does not exist, OnFarJump reports a bad IP
            // while IP still equals raisedTo, so the message goes to the caller instead of being
            // raised again.
            if (raised && c.ip == raisedTo)
                return m;
            if (const char16_t* r = RaiseException(m))
                return r;
            raised = true;
            raisedTo = c.ip;
        } else {
            if (f & kStateServiceMask)
                return nullptr;
            // Once the wait is over the run mode is read again below: a resumed context goes round
            // to Run, one in another mode leaves.
            if (c.LoadRunMode() == kRunSuspended && WaitWhileSuspended() == 2)
                return nullptr;
        }
        if (c.LoadRunMode() != kRunRunning)
            return nullptr;
    }
}

const char16_t* ContextShell::GetExceptionMessage(u32 flags) {
    // The tests in this block count only when bits 4 to 27 are all clear. Flags 0x402, a stack
    // overflow with a far jump pending, therefore give the overflow message.
    if (!(flags & 0x0FFFFFF0u)) {
        if (flags & kStateStackExtension)
            return kMessageStackExtension;
        if (flags & kStateFarJump)
            return kMessageFarJump;
        if (flags & kStateObjectMode)
            return kMessageObjectMode;
        if (flags & kStateSystemCall)
            return kMessageSystemCall;
        return nullptr;
    }
    if (flags & kFaultBits) {
        if (flags & kStateReadFault)
            return kMessageReadFault;
        if (flags & kStateWriteFault)
            return kMessageWriteFault;
        if (flags & kStateStackOverflow)
            return kMessageStackOverflow;
        if (flags & kStateIllegalInstruction)
            return kMessageIllegal;
        return kMessageDivideByZero;
    }
    if (flags & kStateMessage)
        return context.message;
    return nullptr;
}

const char16_t* ContextShell::RaiseException(const char16_t* message) {
    Context& c = context;
    const u64 xp = c.r[kRegXp];
    MemoryBlockInfo frame = {};
    const u32 offset = static_cast<u32>(xp);
    // The frame must be readable for 16 bytes, and its first 8 hold the handler's full address.
    // Handing the message back means "not taken", and no register has been changed by then.
    if (!c.translate || !c.translate(&c, &frame, offset, static_cast<u32>(xp >> 32)) ||
        !frame.host || !ULCZerova2::BlockHolds(frame, offset, 16))
        return message;
    u64 handler;
    std::memcpy(&handler, frame.host + (offset - frame.base), 8);
    u64 reference = 0;
    if (message && c.machine) {
        std::size_t units = 0;
        while (message[units])
            ++units;
        // The terminating NUL is counted: three characters need 8 bytes.
        const u32 bytes = static_cast<u32>((units + 1) * sizeof(char16_t));
        auto* text = new ULCZerova2::BufferObject;
        if (text && text->Allocate(bytes, 0) == 0) {
            std::memcpy(text->data, message, bytes);
            // The buffer is allocated and filled beforehand, so other contexts are held only while
            // the reference is made. The barrier also advances the epoch, which makes the next
            // pass prepare the segments again.
            EnterExclusive();
            reference = c.machine->NewReference(text, 1);
            LeaveExclusive();
        } else {
            // Without memory for the text the exception is still raised, with a reference of 0.
            delete text;
        }
    }
    c.r[kRegException] = kSystemMessageRecord;
    c.r[kRegException + 1] = reference;
    c.r[kRegException + 2] = 0;
    c.r[kRegException + 3] = 0;
    JumpTo(&c, handler);
    return nullptr;
}

// Blocks the calling thread until the run mode changes. This implementation answers only 0; the 2
// that makes Execute give up can come only from an override.
int ContextShell::WaitWhileSuspended() {
    while (context.LoadRunMode() == kRunSuspended)
        nbx::platform::SleepMilliseconds(10);
    return 0;
}

// A negative count sleeps without end. A count of 3 goes to 2 and 1, answering 5 each time, then
// to 0, answering 0: two frames are skipped and the third runs.
int ContextShell::CountSleepFrame() {
    i64& count = context.sleepCount;
    if (count < 0)
        return 5;
    if (count > 0)
        --count;
    return count <= 0 ? 0 : 5;
}

u32 ContextShell::OnStopRequest(u32 flags) {
    Context& c = context;
    NBX_IGNORE_STATUS(StopAcknowledgeEvent().Set(),
                      "the barrier counts contexts; this only wakes it");
    // A null event means that there is nothing to wait for any more, so the context goes straight
    // on.
    if (SSystem::SSignalEvent* run = RunEventWhileHeld()) {
        if (c.machine) {
            c.machine->WaitWhileRunning(&c, run, ~u64{0});
        } else {
            // Without a machine the wait is cut into 10 ms pieces, so a run mode changed meanwhile
            // ends it even if the event is never set.
            while (c.LoadRunMode() == kRunRunning)
                if (run->Wait(10) == 0)
                    break;
        }
    }
    // The state is read after the wait, so bits raised while the context was held are served too.
    // If nothing remains, RunLoop goes round and reads the stop word again.
    return (flags | c.LoadState()) & ~u32{kStateStopRequest};
}

u32 ContextShell::OnSystemCall(u32 flags) {
    Context& c = context;
    c.ClearState(kStateSystemCall);
    flags &= ~u32{kStateSystemCall};
    const char16_t* message;
    u64 padded[kNativeArgumentSlots];
    if (!c.machine) {
        message = kMessageNoMachine;
    } else {
        // The arguments start at SP, which must lie in the stack window.
        const MemoryBlockInfo& w = c.stackWindow;
        // The subtraction is unsigned, so an SP below the window also fails the test: base 0x1000
        // and SP 0xFF0 give 0xFFFFFFF0. SP exactly at the end is allowed, and the native then
        // reads only zeros.
        const u32 relative = c.SpOffset() - w.base;
        if (!w.host || relative > w.length) {
            c.RaiseState(kStateReadFault);
            return flags | kStateReadFault;
        }
        message = c.machine->SystemCall(
            &c, c.nativeNumber, NativeArguments(w.host + relative, w.length - relative, padded));
    }
    // Bits raised during the call are merged in, so RunLoop serves them in the same pass: a far
    // jump raised by the native reaches OnFarJump next.
    if (!message)
        return flags | c.LoadState();
    c.SetMessage(message);
    return flags | kStateMessage;
}

u32 ContextShell::OnFarJump(u32 flags) {
    Context& c = context;
    // CallFunction pushes this value as the return address, so reaching it means the called
    // function has returned. It is tested before the lookups, which would treat it as an ordinary
    // segment address.
    if (c.ip == kReturnToHost) {
        c.StoreRunMode(kRunFinished);
        c.ClearState(kStateFarJump);
        return flags & ~u32{kStateFarJump};
    }
    // A prepared segment is known to exist, which saves the machine's lock. Only the flag is
    // settled here; the switch itself happens at the top of the next RunLoop pass.
    if (IsPreparedCode(ExclusiveEpoch())) {
        c.ClearState(kStateFarJump);
        return flags & ~u32{kStateFarJump};
    }
    if (c.machine) {
        ULCZerova2::MachineLock hold(c.machine);
        if (c.machine->GetObject(c.IpHandle())) {
            c.ClearState(kStateFarJump);
            return flags & ~u32{kStateFarJump};
        }
    }
    c.SetMessage(kMessageBadIp);
    return (flags & ~u32{kStateFarJump | kStateMessage}) | kStateMessage;
}

u32 ContextShell::OnTrap(u32 flags) {
    Context& c = context;
    if (c.machine)
        return c.machine->OnTrap(&c, flags);
    // With no machine the trap is dropped and IP stays put; if it still stands on a 0xFD byte,
    // RunLoop makes it an illegal instruction.
    c.ClearState(kStateTrap);
    return flags & ~u32{kStateTrap};
}

// The arguments are pushed first and the return address last, so at entry SP points at the return
// address and args[0] lies at SP + 8. A null result says only that no exception escaped: the
// function may be asleep or suspended, which the run mode tells.
const char16_t* ContextShell::CallFunction(u32 offset, u32 handle, const u64* args, int count) {
    Context& c = context;
    if (const char16_t* m = PushValues(args, count))
        return m;
    const u64 ret = kReturnToHost;
    if (const char16_t* m = PushValues(&ret, 1)) {
        // The arguments are already on the stack when the return address does not fit, so they are
        // taken off again.
        if (count > 0)
            FreeStack(count);
        return m;
    }
    // No far-jump bit is needed, since the run about to start derives its segments from IP anyway.
    c.ip = u64{handle} << 32 | offset;
    if (const char16_t* m = Execute()) {
        if (c.machine)
            c.machine->ReportUnhandledException(&c, m);
        return m;
    }
    // Only a finished call gives its argument slots back, 24 bytes for three; one that will be
    // continued still needs them.
    if (c.LoadRunMode() == kRunFinished && count > 0)
        c.SetSpOffset(c.SpOffset() + 8 * static_cast<u32>(count));
    return nullptr;
}

const char16_t* ContextShell::CallVirtual(u32 objectOffset, u32 objectHandle, int slot,
                                          const u64* args, int count) {
    Context& c = context;
    // Two reads lead to the function: the object's first 8 bytes are the address of its table, and
    // the table holds one 8-byte address per slot. A failed read is only logged, and the null
    // returned then looks the same as a completed call.
    const void* object = c.MapPointer(u64{objectHandle} << 32 | objectOffset, 8);
    if (!object) {
        SSystem::DebugPrint("invalid object %08X:%08X to call virtual #%d\n", objectHandle,
                            objectOffset, slot);
        return nullptr;
    }
    u64 table;
    std::memcpy(&table, object, 8);
    const void* entry = c.MapPointer(table + static_cast<u64>(i64{slot} * 8), 8);
    if (!entry) {
        SSystem::DebugPrint("invalid index %08X:%08X to call virtual #%d\n", objectHandle,
                            objectOffset, slot);
        return nullptr;
    }
    u64 function;
    std::memcpy(&function, entry, 8);
    // The object's address is not added to the arguments; a caller whose function expects it must
    // put it in args.
    return CallFunction(static_cast<u32>(function), static_cast<u32>(function >> 32), args, count);
}

const char16_t* ContextShell::AllocateStack(void** out, int count) {
    // *out is left unwritten here, so callers must deal with a count of zero themselves, as
    // PushValues and PushBytes do.
    if (count <= 0)
        return nullptr;
    Context& c = context;
    // The size is computed in 64 bits: a count of 0x20000000 gives 0x100000000, which exceeds
    // every offset, where 32 bits would wrap to 0 and pass.
    const u64 bytes = u64{8} * static_cast<u32>(count);
    const u32 oldSp = c.SpOffset();
    if (bytes > oldSp) {
        // The new top would wrap below offset 0: no window can hold it.
        *out = nullptr;
        return kMessageNoStack;
    }
    // SP is lowered before the mapping is tried, because ExtendStack receives only flags and has
    // to find the wanted top in the context.
    c.SetSpOffset(oldSp - static_cast<u32>(bytes));
    if (void* p = c.MapPointer(c.r[kRegSp], static_cast<u32>(bytes))) {
        *out = p;
        return nullptr;
    }
    *out = nullptr;
    const u32 f = ExtendStack(kStateStackExtension);
    void* p =
        (f & kStateStackOverflow) ? nullptr : c.MapPointer(c.r[kRegSp], static_cast<u32>(bytes));
    if (!p) {
        // A failed allocation puts SP back, so the caller has nothing to undo.
        c.SetSpOffset(oldSp);
        return kMessageNoStack;
    }
    *out = p;
    return nullptr;
}

// The result is in bytes, not slots: freeing 3 slots returns 24.
int ContextShell::FreeStack(int count) {
    context.SetSpOffset(context.SpOffset() + 8 * static_cast<u32>(count));
    return 8 * count;
}

const char16_t* ContextShell::PushValues(const u64* values, int count) {
    if (count <= 0)
        return nullptr;
    void* top = nullptr;
    if (const char16_t* m = AllocateStack(&top, count))
        return m;
    std::memcpy(top, values, 8 * static_cast<std::size_t>(count));
    return nullptr;
}

const char16_t* ContextShell::PushBytes(int* slots, const void* data, u32 size) {
    // Rounds up to whole slots, so 9 bytes take 2. The sum is 64-bit, so a size near the 32-bit
    // limit does not wrap to a small count.
    const u64 n = (u64{size} + 7) / 8;
    void* top = nullptr;
    if (n) {
        if (const char16_t* m = AllocateStack(&top, static_cast<int>(n)))
            return m;
        // Clearing first gives the unused tail of the last slot a defined value.
        std::memset(top, 0, n * 8);
        std::memcpy(top, data, size);
    }
    if (slots)
        *slots = static_cast<int>(n);
    return nullptr;
}

const char16_t* ContextShell::PushString(int* slots, const char16_t* text, int length) {
    // length matters only as zero or not; otherwise the text is measured up to its NUL, which it
    // must have. Four characters plus the NUL are 10 bytes and take two slots.
    if (length == 0 || !text || !text[0]) {
        const u64 zero = 0;
        return PushBytes(slots, &zero, 8);
    }
    std::size_t units = 0;
    while (text[units])
        ++units;
    return PushBytes(slots, text, static_cast<u32>((units + 1) * sizeof(char16_t)));
}

}  // namespace ULCZerova2Processor
