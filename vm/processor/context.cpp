// The context's own operations: reset, caches, the segment lookups, the
// memory routines of the eight operand types and the register dump.
#include <cstring>

#include "runtime/system/platform_utilities.h"
#include "runtime/thread/process_locks.h"
#include "vm/object/virtual_machine.h"
#include "vm/processor/dispatch.h"
#include "vm/processor/exclusive.h"
#include "vm/processor/operand_types.h"

namespace ULCZerova2Processor {

namespace {

// Fills `out` from the machine; false (and length and handle 0, so that
// every access through it faults) when the handle names no memory.
bool QueryMachine(Context* context, MemoryBlockInfo* out, u32 handle) {
    MemoryBlockInfo fresh = {};
    ULCZerova2::VirtualMachine* vm = context->machine;
    // A block that claims a length without host memory is refused, since an access would pass the
    // range check and use a null pointer. An empty block without host memory is accepted.
    if (!vm || !vm->QueryObjectMemory(&fresh, handle) || (fresh.length && !fresh.host)) {
        out->handle = 0;
        out->length = 0;
        return false;
    }
    // The caches compare this field with the requested handle, so it is set again whatever the
    // object's query left in it.
    fresh.handle = handle;
    *out = fresh;
    return true;
}

int CachedLookup(Context* context, MemoryBlockInfo* out, u32, u32 handle) {
    // The shift brings the low bits of the heap id into the index, so equal indexes in different
    // spaces spread out: 0x07000005 gives entry 29 and 0x08000005 gives entry 5.
    const u32 entry = (handle ^ (handle >> 21)) & 31;
    MemoryBlockInfo& cached = context->translationCache[entry];
    const u32 bit = 1u << entry;
    // Both tests are needed: ClearCaches resets only the valid bits here, so an old handle may
    // still match.
    if (cached.handle != handle || !(context->translationValid & bit)) {
        if (!QueryMachine(context, &cached, handle)) {
            context->translationValid &= ~bit;
            out->handle = 0;
            out->length = 0;
            return 0;
        }
        context->translationValid |= bit;
    }
    *out = cached;
    return 1;
}

// Asks the machine afresh under its lock and leaves the translation cache alone. A null machine is
// tolerated by the lock and then fails in QueryMachine.
int LockedTranslate(Context* context, MemoryBlockInfo* out, u32, u32 handle) {
    ULCZerova2::MachineLock hold(context->machine);
    return QueryMachine(context, out, handle) ? 1 : 0;
}

template <u32 T>
u64 ReadTyped(Context* context, u32 offset, u32 handle) {
    MemoryBlockInfo& d = context->readCache[handle & 3];
    // A matching handle alone counts as a hit, with no valid bit. Handle 0 therefore matches an
    // emptied entry, and its length of 0 makes the range check below raise the fault.
    if (d.handle != handle && !context->segmentLookup(context, &d, offset, handle)) {
        context->RaiseState(kStateReadFault);
        // The 0 is only a filler; the raised state bit is what marks the failure.
        return 0;
    }
    if (!ULCZerova2::BlockHolds(d, offset, kTypeSize[T])) {
        context->RaiseState(kStateReadFault);
        return 0;
    }
    // The offset is taken relative to the block's base: with base 0x100, offset 0x108 reads at
    // host + 8.
    return LoadOperand(d.host + (offset - d.base), T);
}

template <u32 T>
void WriteTyped(Context* context, u32 offset, u32 handle, u64 value) {
    // Writes have their own four entries, so a copy between two segments whose handles share the
    // low two bits does not evict one with the other.
    MemoryBlockInfo& d = context->writeCache[handle & 3];
    if (d.handle != handle && !context->segmentLookup(context, &d, offset, handle)) {
        context->RaiseState(kStateWriteFault);
        return;
    }
    if (!ULCZerova2::BlockHolds(d, offset, kTypeSize[T])) {
        context->RaiseState(kStateWriteFault);
        return;
    }
    StoreOperand(d.host + (offset - d.base), T, value);
}

constexpr ReadRoutine kReadRoutines[8] = {ReadTyped<0>, ReadTyped<1>, ReadTyped<2>, ReadTyped<3>,
                                          ReadTyped<4>, ReadTyped<5>, ReadTyped<6>, ReadTyped<7>};
// The unsigned types store the same bytes as the signed ones.
constexpr WriteRoutine kWriteRoutines[8] = {WriteTyped<0>, WriteTyped<1>, WriteTyped<2>,
                                            WriteTyped<3>, WriteTyped<4>, WriteTyped<1>,
                                            WriteTyped<2>, WriteTyped<3>};

}  // namespace

const ReadRoutine* ProgramReadRoutines() {
    return kReadRoutines;
}

const WriteRoutine* ProgramWriteRoutines() {
    return kWriteRoutines;
}

LookupRoutine DefaultSegmentLookup() {
    return CachedLookup;
}

LookupRoutine DefaultTranslate() {
    return LockedTranslate;
}

// The message pointer must be null or an owned array on entry, because SetMessage frees it. The
// machine, thread, plContext, sleepCount and dispatchSlot fields are not written here.
void Context::Reset(u64 initialSp) {
    std::memset(r, 0, sizeof r);
    r[kRegOne] = 1;
    r[kRegFill] = ~u64{0};
    r[kRegLow32] = 0xFFFFFFFFull;
    r[kRegLow16] = 0xFFFF;
    r[kRegLow8] = 0xFF;
    // Registers hold raw 64 bits, so this and the next constant are the bit patterns of the
    // doubles 1.0 and pi.
    r[kRegOnePointZero] = 0x3FF0000000000000ull;
    r[kRegPi] = 0x400921FB54442D18ull;
    r[kRegSp] = initialSp;
    // Only the segment half is replaced; an offset of 0x40 set earlier survives and IP becomes
    // 01000000:00000040.
    ip = (ip & 0xFFFFFFFFull) | u64{kCodeHandle} << 32;
    SetMessage(nullptr);
    StoreState(0);
    nativeNumber = 0;
    nativesInLoop = 0;
    StoreRunMode(kRunFinished);
    codeBase = nullptr;
    nativeTable = nullptr;
    codeArena = nullptr;
    codeLength = 0;
    nativeTableLength = 0;
    segmentLookup = CachedLookup;
    translate = LockedTranslate;
    stopWord = &StopWord();
    std::memset(&stackWindow, 0, sizeof stackWindow);
    std::memset(readCache, 0, sizeof readCache);
    std::memset(writeCache, 0, sizeof writeCache);
    translationValid = 0;
    std::memset(reserved0, 0, sizeof reserved0);
    std::memset(translationCache, 0, sizeof translationCache);
    std::memcpy(dispatch, ProgramDispatchTable(), sizeof dispatch);
    std::memcpy(readRoutines, kReadRoutines, sizeof readRoutines);
    std::memcpy(writeRoutines, kWriteRoutines, sizeof writeRoutines);
}

// Read and write entries must lose their handles, since ReadTyped and WriteTyped compare nothing
// else before using them. The translation cache needs only its mask cleared, because CachedLookup
// tests the bit as well.
void Context::ClearCaches() {
    for (int i = 0; i < 4; ++i) {
        readCache[i].handle = readCache[i].length = 0;
        writeCache[i].handle = writeCache[i].length = 0;
    }
    translationValid = 0;
}

void* Context::MapPointer(u64 address, u32 size) {
    MemoryBlockInfo info = {};
    const u32 offset = static_cast<u32>(address);
    // The high half names the segment and the low half the offset: 0x0700000500000010 is offset
    // 0x10 in handle 0x07000005.
    if (!translate || !translate(this, &info, offset, static_cast<u32>(address >> 32)))
        return nullptr;
    // The host test matters for an empty block, where a size of 0 would pass the range check with
    // no memory behind it.
    if (!info.host || !ULCZerova2::BlockHolds(info, offset, size))
        return nullptr;
    return info.host + (offset - info.base);
}

void Context::SetMessage(const char16_t* text) {
    if (!text) {
        delete[] message;
        message = nullptr;
        ClearState(kStateMessage);
        return;
    }
    // The text may be the message itself (a native hands back the text it
    // stored): copy before the old one goes.
    std::size_t n = 0;
    while (text[n])
        ++n;
    // One unit more than the length, so that the terminator is copied too.
    auto* copy = new char16_t[n + 1];
    std::memcpy(copy, text, (n + 1) * sizeof(char16_t));
    delete[] message;
    message = copy;
    // Raised after the pointer is stored, so that whoever sees the bit finds the new text in
    // place.
    RaiseState(kStateMessage);
}

u32 Context::SetRunMode(u32 mode) {
    u32 previous;
    {
        // Makes the load and the store one step among callers of this method, so each gets back
        // the mode its own call replaced.
        SSystem::SCriticalSectionLock hold(SSystem::ProcessCriticalSection);
        previous = LoadRunMode();
        StoreRunMode(mode);
    }
    // Follows the store, so that a loop stopped by this bit reads the new mode.
    RaiseState(kStateRunModeChange);
    return previous;
}

void Context::DumpRegisters() {
    SSystem::DebugPrint("ip=%08X:%08X\n", IpHandle(), IpOffset());
    for (int line = 0; line < 64; ++line) {
        const int n = line * 4;
        SSystem::DebugPrint("r%d=%08X:%08X r%d=%08X:%08X r%d=%08X:%08X r%d=%08X:%08X\n", n,
                            static_cast<u32>(r[n] >> 32), static_cast<u32>(r[n]), n + 1,
                            static_cast<u32>(r[n + 1] >> 32), static_cast<u32>(r[n + 1]), n + 2,
                            static_cast<u32>(r[n + 2] >> 32), static_cast<u32>(r[n + 2]), n + 3,
                            static_cast<u32>(r[n + 3] >> 32), static_cast<u32>(r[n + 3]));
    }
}

}  // namespace ULCZerova2Processor
