// The thread record: the stack as a buffer record, the registers, IP, the
// state, native number, a reserved word, the run mode saved by PrepareSave,
// the entry object, the phase, a reserved 0 and the table of named values.
#include <cstring>

#include "runtime/file/stream.h"
#include "runtime/thread/thread.h"
#include "vm/machine/thread_object.h"
#include "vm/object/stream_io.h"
#include "vm/object/virtual_machine.h"

namespace ULCZerova2 {

using namespace ULCZerova2Processor;

namespace {

constexpr u32 kNoThreadName = 0xFFFFFFFFu;

bool WriteName(SSystem::SFileInterface* out, const std::u16string& name) {
    return WriteU32(out, static_cast<u32>(name.size())) &&
           WriteExact(out, name.data(), static_cast<u32>(name.size() * 2));
}

bool ReadName(SSystem::SFileInterface* in, std::u16string& name) {
    u32 length = 0;
    if (!ReadU32(in, length))
        return false;
    name.clear();
    if (length == kNoThreadName)
        return true;
    const u64 left = RemainingBytes(in);
    if (u64{length} * 2 > (left == kUnknownRemaining ? u64{1} << 24 : left))
        return false;
    name.resize(length);
    return ReadExact(in, name.data(), length * 2);
}

}  // namespace

NBXError ThreadObject::PrepareSave(VirtualMachine*, Context*) {
    savedRunMode = Suspend();
    return 0;
}

NBXError ThreadObject::Save(SSystem::SFileInterface* stream, VirtualMachine*, Context*) {
    bool ok = Write(stream) == 0 && WriteExact(stream, context.r, sizeof context.r) &&
              WriteU64(stream, context.ip) && WriteU32(stream, context.LoadState()) &&
              WriteU32(stream, context.nativeNumber) && WriteU32(stream, context.nativesInLoop) &&
              WriteU32(stream, savedRunMode) && WriteU64(stream, entry) &&
              WriteU32(stream, phase.load()) && WriteU32(stream, 0) &&
              WriteU32(stream, static_cast<u32>(localStorage.size()));
    for (const auto& [name, value] : localStorage) {
        if (!ok)
            break;
        ok = WriteName(stream, name) && WriteU64(stream, value);
    }
    EndSuspend(savedRunMode);
    return ok ? 0 : 1;
}

NBXError ThreadObject::Load(SSystem::SFileInterface* stream, VirtualMachine* vm, Context*) {
    if (!Abort())
        return 1;
    context.Reset(u64{handle} << 32 | kStackEnd);
    context.machine = vm;
    context.thread = this;
    if (Read(stream) != 0)
        return 1;
    u64 ip = 0, savedEntry = 0;
    u32 state = 0, nativeNumber = 0, reserved = 0, mode = 0, savedPhase = 0, zero = 0, n = 0;
    if (!ReadExact(stream, context.r, sizeof context.r) || !ReadU64(stream, ip) ||
        !ReadU32(stream, state) || !ReadU32(stream, nativeNumber) || !ReadU32(stream, reserved) ||
        !ReadU32(stream, mode) || !ReadU64(stream, savedEntry) || !ReadU32(stream, savedPhase) ||
        !ReadU32(stream, zero) || !ReadU32(stream, n))
        return 1;
    context.ip = ip;
    context.StoreState(state & ~u32{kStateStopRequest});
    context.nativeNumber = nativeNumber;
    context.nativesInLoop = reserved;
    savedRunMode = mode;
    context.StoreRunMode(mode <= kRunSleeping ? mode : kRunFinished);
    entry = savedEntry;
    phase = savedPhase <= kPhaseFinalizer ? savedPhase : kPhaseIdle;
    // A body under way still has its one argument on the stack.
    frameArgumentSlots = phase == kPhaseBody ? 1 : 0;
    localStorage.clear();
    for (u32 i = 0; i < n; ++i) {
        std::u16string name;
        u64 value = 0;
        if (!ReadName(stream, name) || !ReadU64(stream, value))
            return 1;
        SetLocalStorage(name, value);
    }
    return 0;
}

NBXError ThreadObject::Resume(VirtualMachine* vm, Context*) {
    context.machine = vm;
    context.thread = this;
    // A context restored asleep by frames is a frame thread's: it goes on
    // when its driver continues it, on the driver's thread; a thread of its
    // own would run the same context at the same time as the driver. (A
    // free thread's frame sleep lasts only some turns of its run loop.)
    if (phase != kPhaseIdle && !osThread && context.LoadRunMode() != kRunSleeping)
        return StartOsThread();
    return 0;
}

}  // namespace ULCZerova2
